// The simple player library through its AV_PLAYER_ exports: the plug-in by
// extension, the time range, null handles, the log (levels, no password),
// the exported names, and under an X display a recording of our .dat writer
// played into a plain X11 window with its states, seek, volume and captures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "miniplayer/MiniPlayer.h"
#include "platform/Codepage.h"
#include "platform/ProgramDir.h"
#include "platform/X11Window.h"
#include "playcore/ColourGroup.h"
#include "recplug_common/RecordingFormats.h"
#include "support/CommandOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
// Last: Xlib's macros would clash with the names above.
#include "support/X11Grab.h"

namespace fs = std::filesystem;
using lunoq::test::TempDir;

namespace {

bool HasDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// Keeps the bytes as they are, so tests can look for \r\n. A file that cannot be opened reads as
// an empty string, which would satisfy a check that some text is absent.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private program folder with LOG.ini at the level and the log folder the
// library writes into.
class MiniPlayerLog : public ::testing::Test {
 protected:
  // LOG.ini, the folder and the variable are all in place before the log is reset. The temporary
  // stream closes at the end of its statement, so the level is written out by then. Call this
  // before a test's first AV_PLAYER_ call.
  void UseLevel(int level) {
    std::ofstream(m_program / "LOG.ini") << "[LOG]\nLEVEL=" << level << "\n";
    // The folder carries the running test program's file name. Path() is joined without a
    // separator, so it is relied on to end in a slash.
    m_logFolder = m_program.Path() + "log/" + fs::path(lunoq::ExecutablePath()).filename().string() + "/";
    fs::create_directories(m_logFolder);
    setenv("LUNOQ_PROGRAM_DIR", m_program.Path().c_str(), 1);
    miniplayer::ResetLogForTests();
  }
  void TearDown() override {
    unsetenv("LUNOQ_PROGRAM_DIR");
    miniplayer::ResetLogForTests();
  }
  std::string Log() const { return ReadText(m_logFolder + "miniplayer.txt"); }

  TempDir m_program;
  std::string m_logFolder;
};

}  // namespace

TEST(MiniPlayerFactory, ExtensionTable) {
  // The extension is what follows the last dot of the last path component, in either case: a.b.dat
  // counts as .dat, while the dot in /r.dat/noextension belongs to a folder. The whole extension
  // must match, as .264 and .H264 lead to different plug-ins.
  const struct {
    const char* path;
    const char* plugin;
  } cases[] = {
      {"/r/a.avi", "recplug_avi.so"},
      {"/r/a.ASF", "recplug_asf.so"},
      {"/r/a.264", "recplug_asf.so"},
      {"/r/a.mp4", "recplug_mp4.so"},
      {"/r/a.Flv", "recplug_flv.so"},
      {"/r/a.dat", "recplug_dat.so"},
      {"/r/a.mdv", "recplug_mdv.so"},
      {"/r/a.grec", "recplug_ttx.so"},
      {"/r/CH1.H264", "recplug_auds.so"},
      {"/r/a.b.dat", "recplug_dat.so"},
      {"/r/noextension", ""},
      {"/r.dat/noextension", ""},
      {"/r/a.", ""},
      {"/r/a.mov", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(miniplayer::FactoryForPath(c.path), c.plugin) << c.path;
}

// The player takes every catalogued format, in either case, to the
// catalog's plug-in.
TEST(MiniPlayerFactory, AgreesWithTheFormatCatalog) {
  for (const lunoq::RecordingFormat& f : lunoq::kRecordingFormats) {
    std::string upper = f.extension;
    // toupper takes an unsigned char value; a negative char passed straight in would be undefined
    // behaviour.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(miniplayer::FactoryForPath(std::string("/r/a") + f.extension), f.plugin) << f.extension;
    EXPECT_EQ(miniplayer::FactoryForPath("/r/A" + upper), f.plugin) << upper;
  }
}

TEST(MiniPlayerTimeRange, EndIsBeginsLocalMidnightPlusTimeOfDayAndDuration) {
  {
    // Scoped to the inner block, so the zone is already put back when the last tzset of this test
    // runs; without that call the C library could keep Berlin's rules for later tests.
    lunoq::test::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    // Builds the file information from a start and a duration in milliseconds. The day of the week
    // stays 0, yet the end below must carry the right one, so it has to be worked out and not
    // copied.
    auto info = [](int y, int mo, int d, int h, int mi, int s, int durationMs) {
      AVFILEFileInfo_S i{};
      i.stStart = {
          static_cast<uint16_t>(y),  static_cast<uint16_t>(mo), 0, static_cast<uint16_t>(d), static_cast<uint16_t>(h),
          static_cast<uint16_t>(mi), static_cast<uint16_t>(s),  0};
      i.nDuration = durationMs;
      return i;
    };
    lunoq::SystemTime begin{}, end{};
    // 23:30 is 84,600 seconds after midnight; one more hour makes 88,200, which is a day and 1,800
    // seconds, so the end is 00:30 on the 3rd.
    ASSERT_TRUE(miniplayer::TimeRangeOf(info(2024, 1, 2, 23, 30, 0, 3600000), &begin, &end));
    EXPECT_EQ(begin.wHour, 23);
    EXPECT_EQ(end.wYear, 2024);
    EXPECT_EQ(end.wMonth, 1);
    EXPECT_EQ(end.wDay, 3);
    EXPECT_EQ(end.wHour, 0);
    EXPECT_EQ(end.wMinute, 30);
    EXPECT_EQ(end.wDayOfWeek, 3);  // a Wednesday
    // Across the change to summer time (31 March 2024, 02:00 → 03:00): calendar arithmetic from midnight.
    ASSERT_TRUE(miniplayer::TimeRangeOf(info(2024, 3, 31, 1, 0, 0, 2 * 3600000), nullptr, &end));
    // 01:00 plus two hours is 10,800 seconds after midnight. The clock skips from 02:00 to 03:00
    // on the way, so it shows 04:00, not 03:00. The begin pointer may be null when only the end is
    // wanted.
    EXPECT_EQ(end.wHour, 4);
    // Implausible or pre-1970 beginnings.
    EXPECT_FALSE(miniplayer::TimeRangeOf(info(1969, 12, 31, 23, 0, 0, 0), &begin, &end));
    // In each of these four a single field lies just outside its range, so each limit is tested
    // alone.
    EXPECT_FALSE(miniplayer::TimeRangeOf(info(2024, 13, 1, 0, 0, 0, 0), &begin, &end));
    EXPECT_FALSE(miniplayer::TimeRangeOf(info(2024, 1, 0, 0, 0, 0, 0), &begin, &end));
    EXPECT_FALSE(miniplayer::TimeRangeOf(info(2024, 1, 1, 24, 0, 0, 0), &begin, &end));
    EXPECT_FALSE(miniplayer::TimeRangeOf(info(2024, 1, 1, 0, 60, 0, 0), &begin, &end));
  }
  tzset();
}

TEST(MiniPlayerHandles, NullHandleFailsWithOne) {
  int v = 7, w = 7, h = 7;
  lunoq::SystemTime t{};
  EXPECT_EQ(AV_PLAYER_Close(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_Play(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_Pause(nullptr, 1), 1);
  EXPECT_EQ(AV_PLAYER_Stop(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_GetPlayState(nullptr, &v), 1);
  EXPECT_EQ(AV_PLAYER_SetPlayTime(nullptr, 10), 1);
  EXPECT_EQ(AV_PLAYER_GetPlayTime(nullptr, &v), 1);
  EXPECT_EQ(AV_PLAYER_GetTimeRange(nullptr, &t, &t), 1);
  EXPECT_EQ(AV_PLAYER_OpenSound(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_CloseSound(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_SetVolume(nullptr, 30), 1);
  EXPECT_EQ(AV_PLAYER_GetVolume(nullptr, &v), 1);
  EXPECT_EQ(AV_PLAYER_GetVideoSize(nullptr, &w, &h), 1);
  EXPECT_EQ(AV_PLAYER_ResizeVideoWnd(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_CaptureImage(nullptr, 0, L"/tmp/x.bmp"), 1);
  EXPECT_EQ(AV_PLAYER_GetFirstFrameBmp(nullptr, L"/tmp/x.bmp"), 1);
  // v still holds the 7 it started with, so the three getters that were given it wrote nothing
  // when they failed.
  EXPECT_EQ(v, 7);
  EXPECT_EQ(AV_PLAYER_Open(nullptr, L"/r/a.dat", L"", nullptr), 1);
}

TEST_F(MiniPlayerLog, LevelOneLogsEveryCallWithoutThePassword) {
  UseLevel(1);
  miniplayer::CAVPlayer* player = nullptr;
  // The path has no extension, so the open ends at the plug-in lookup and needs neither a file nor
  // a window.
  EXPECT_EQ(AV_PLAYER_Open(&player, L"/nowhere/recording", L"a-secret-password", nullptr), 1);
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(AV_PLAYER_Close(nullptr), 1);
  EXPECT_EQ(AV_PLAYER_ResizeVideoWnd(nullptr), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("AV_PLAYER_Open: szFilePath=/nowhere/recording\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("AV_PLAYER_Open: GetFactory failed\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("AV_PLAYER_Close(handle=(nil), thread="), std::string::npos) << log;
  EXPECT_NE(log.find("AV_PLAYER_ResizeVideoWnd, Invalid Player object."), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((m_logFolder + "miniplayer.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MiniPlayerLog, LevelTwoWritesNothing) {
  UseLevel(2);
  miniplayer::CAVPlayer* player = nullptr;
  EXPECT_EQ(AV_PLAYER_Open(&player, L"/nowhere/recording", L"", nullptr), 1);
  // UseLevel has already made the folder, so a missing file means that nothing was logged and not
  // that there was nowhere to write.
  EXPECT_FALSE(fs::exists(m_logFolder + "miniplayer.txt"));
}

TEST(MiniPlayerLibrary, ExportsExactlyTheNineteenNames) {
  const std::string library = std::string(LUNOQ_PROGRAM_FOLDER) + "/libminiplayer.so";
  // nm prints an address, a kind and a name for each defined symbol, three words that the loop
  // below reads as a group. --defined-only matters: an undefined symbol has no address and would
  // shift the groups.
  const std::string out = lunoq::test::CommandOutput("nm -D --defined-only '" + library + "'");
  std::set<std::string> functions;
  std::istringstream lines(out);
  std::string address, kind, name;
  // Strong text symbols only: weak ones are the C++ library's template copies.
  while (lines >> address >> kind >> name) {
    if (kind == "T") functions.insert(name);
  }
  const std::set<std::string> expected = {"AV_PLAYER_Init",
                                          "AV_PLAYER_Uninit",
                                          "AV_PLAYER_Open",
                                          "AV_PLAYER_Close",
                                          "AV_PLAYER_Play",
                                          "AV_PLAYER_Pause",
                                          "AV_PLAYER_Stop",
                                          "AV_PLAYER_GetPlayState",
                                          "AV_PLAYER_SetPlayTime",
                                          "AV_PLAYER_GetPlayTime",
                                          "AV_PLAYER_GetTimeRange",
                                          "AV_PLAYER_OpenSound",
                                          "AV_PLAYER_CloseSound",
                                          "AV_PLAYER_SetVolume",
                                          "AV_PLAYER_GetVolume",
                                          "AV_PLAYER_GetVideoSize",
                                          "AV_PLAYER_ResizeVideoWnd",
                                          "AV_PLAYER_CaptureImage",
                                          "AV_PLAYER_GetFirstFrameBmp"};
  // Comparing whole sets fails on an extra function as well as on a missing one, and on empty
  // output.
  EXPECT_EQ(functions, expected) << out;
}

// ---- Playing into an X11 window ----

namespace {

constexpr int kW = 320, kH = 240;

class MiniPlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest still runs TearDown after a skip, which is why that one looks at m_dpy before it
    // touches anything.
    if (!HasDisplay()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
    for (const char* plugin : {"recplug_dat.so"}) {
      // The program folder is switched to the private one below, so the plug-in has to be there. A
      // test with another format would need its plug-in listed too.
      fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/" + plugin, m_program / plugin);
    }
    setenv("LUNOQ_PROGRAM_DIR", m_program.Path().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    m_dpy = XOpenDisplay(nullptr);
    ASSERT_NE(m_dpy, nullptr);
    m_xid = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 700, 20, kW, kH, 0, 0, 0);
    XMapWindow(m_dpy, m_xid);
    // Waits until the X server has carried out the requests, so the window exists for other
    // connections before its id is handed on.
    XSync(m_dpy, False);
    m_window = std::make_unique<lunoq::X11Window>(m_xid);
    ASSERT_TRUE(m_window->Valid());
    ASSERT_EQ(AV_PLAYER_Init(), 0);
  }
  void TearDown() override {
    if (!m_dpy) return;
    // Goes from the user to what it uses: the player library is shut down first, then the wrapper
    // lets go, then the window is destroyed and last its connection closes.
    AV_PLAYER_Uninit();
    m_window->Forget();
    m_window.reset();
    XDestroyWindow(m_dpy, m_xid);
    XCloseDisplay(m_dpy);
    unsetenv("LUNOQ_PROGRAM_DIR");
  }
  // A failing call is recorded but does not end the test; the caller then compares whatever is in
  // state, -1 if nothing was written.
  int State(miniplayer::CAVPlayer* player) {
    int state = -1;
    EXPECT_EQ(AV_PLAYER_GetPlayState(player, &state), 0);
    return state;
  }
  // Waits (bounded) until the window shows mostly the colour.
  double WaitForColour(lunoq::test::Rgb colour) {
    double share = 0;
    // At most 200 rounds of 50 ms, about 10 seconds plus the grabbing. A share that stays too
    // small is still returned, so the caller can report it.
    for (int attempt = 0; attempt < 200 && share < 0.8; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      share = lunoq::test::ColourShare(lunoq::test::GrabWindow(m_xid, kW, kH), colour);
    }
    return share;
  }

  TempDir m_program;
  TempDir m_data;
  Display* m_dpy = nullptr;
  Window m_xid = 0;
  std::unique_ptr<lunoq::X11Window> m_window;
};

}  // namespace

TEST_F(MiniPlayerWindow, DatRecordingPlaysToItsEndWithStatesSeekVolumeAndCaptures) {
  lunoq::test::ColourGroupSpec spec;
  spec.channels = 2;  // channel 1 is green
  spec.seconds = 2;
  spec.width = kW;
  spec.height = kH;
  std::string error;
  const auto paths = lunoq::test::WriteColourGroup(m_data.Path(), spec, &error);
  ASSERT_EQ(paths.size(), 2u) << error;
  const lunoq::test::ChannelColour& green = lunoq::test::kChannelColours[1];

  miniplayer::CAVPlayer* player = nullptr;
  ASSERT_EQ(AV_PLAYER_Open(&player, lunoq::Utf8ToWide(paths[1]).c_str(), L"", m_window.get()), 0);
  EXPECT_STREQ(player->m_szFactory, "recplug_dat.so");
  EXPECT_EQ(State(player), AV_PLAYER_STATE_STOPPED);

  lunoq::SystemTime begin{}, end{};
  EXPECT_EQ(AV_PLAYER_GetTimeRange(player, &begin, &end), 0);
  EXPECT_EQ(begin.wYear, 2023);
  EXPECT_EQ(begin.wHour, 10);
  EXPECT_EQ(begin.wMinute, 20);
  EXPECT_EQ(begin.wSecond, 30);

  EXPECT_EQ(AV_PLAYER_SetVolume(player, 30), 0);
  int volume = 0;
  EXPECT_EQ(AV_PLAYER_GetVolume(player, &volume), 0);
  EXPECT_EQ(volume, 30);

  ASSERT_EQ(AV_PLAYER_Play(player), 0);
  EXPECT_EQ(State(player), AV_PLAYER_STATE_PLAYING);
  // The state is playing right after Play, but the picture may arrive later, so the window is
  // polled. The size is asked for after that, when a picture has been shown.
  EXPECT_GE(WaitForColour({green.r, green.g, green.b}), 0.8) << "the window does not show the recording";
  int w = 0, h = 0;
  EXPECT_EQ(AV_PLAYER_GetVideoSize(player, &w, &h), 0);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);

  EXPECT_EQ(AV_PLAYER_Pause(player, 1), 0);
  EXPECT_EQ(State(player), AV_PLAYER_STATE_PAUSED);
  // Captures of the picture shown: files other tools read, of the picture's size and colour.
  const std::string bmp = m_data.Path() + "shot.bmp", jpeg = m_data.Path() + "shot.jpg";
  EXPECT_EQ(AV_PLAYER_CaptureImage(player, AV_PLAYER_CAPTURE_BMP, lunoq::Utf8ToWide(bmp).c_str()), 0);
  EXPECT_EQ(AV_PLAYER_CaptureImage(player, AV_PLAYER_CAPTURE_JPEG, lunoq::Utf8ToWide(jpeg).c_str()), 0);
  EXPECT_EQ(AV_PLAYER_CaptureImage(player, 2, lunoq::Utf8ToWide(m_data.Path() + "shot.png").c_str()), 1);
  for (const std::string& file : {bmp, jpeg}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(
        lunoq::test::CommandOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'"),
        "320,240\n");
    // The mean colour as ffmpeg decodes the file, against the channel's colour.
    const std::string mean = lunoq::test::CommandOutput(
        "ffmpeg -v error -i '" + file + "' -vf scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
    // ffmpeg averages the picture into one pixel and od prints its three bytes as decimal numbers.
    // No output leaves the values at -1.
    std::istringstream in(mean);
    int r = -1, g = -1, b = -1;
    in >> r >> g >> b;
    EXPECT_TRUE(lunoq::test::NearRgb({r, g, b}, {green.r, green.g, green.b}, 70)) << r << " " << g << " " << b;
  }
  EXPECT_EQ(AV_PLAYER_GetFirstFrameBmp(player, lunoq::Utf8ToWide(m_data.Path() + "first.bmp").c_str()), 0);
  EXPECT_TRUE(fs::exists(m_data.Path() + "first.bmp"));

  EXPECT_EQ(AV_PLAYER_Pause(player, 0), 0);
  EXPECT_EQ(State(player), AV_PLAYER_STATE_PLAYING);
  // One second into a two-second recording, so about one second is left to play.
  EXPECT_EQ(AV_PLAYER_SetPlayTime(player, 1000), 0);

  // The engine's end of play turns the state to 4; playing again gives 1.
  int state = -1;
  // Waits for at most 600 rounds of 50 ms, 30 seconds, far longer than the rest of the recording
  // takes.
  for (int i = 0; i < 600 && state != AV_PLAYER_STATE_ENDED; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state = State(player);
  }
  EXPECT_EQ(state, AV_PLAYER_STATE_ENDED);
  int ms = -1;
  // The end of play keeps a position instead of going back to 0.
  EXPECT_EQ(AV_PLAYER_GetPlayTime(player, &ms), 0);
  EXPECT_GT(ms, 0);
  EXPECT_EQ(AV_PLAYER_Play(player), 0);
  EXPECT_EQ(State(player), AV_PLAYER_STATE_PLAYING);

  EXPECT_EQ(AV_PLAYER_Stop(player), 0);
  EXPECT_EQ(State(player), AV_PLAYER_STATE_STOPPED);
  EXPECT_EQ(AV_PLAYER_Close(player), 0);
}

TEST_F(MiniPlayerWindow, MissingOrUnknownFileKeepsNoHandle) {
  miniplayer::CAVPlayer* player = nullptr;
  // This name has a known extension, so the test asks only for a code other than 0, while the name
  // without an extension must give exactly 1. Either way no handle is left to close.
  EXPECT_NE(AV_PLAYER_Open(&player, lunoq::Utf8ToWide(m_data.Path() + "missing.dat").c_str(), L"", m_window.get()), 0);
  EXPECT_EQ(player, nullptr);
  EXPECT_EQ(AV_PLAYER_Open(&player, L"/r/noextension", L"", m_window.get()), 1);
  EXPECT_EQ(player, nullptr);
}
