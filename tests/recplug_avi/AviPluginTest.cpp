// recplug_avi.so through its 34 exports: a table of recordings of our own
// writer walked with the shared harness, passwords and the open-file cache,
// the standard-AVI fallback, sound files, name rules, "recfilelist"
// grouping, the event search and the writer exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "recplug_avi/AviRecTestSupport.h"
#include "recplug_avi/FileAvi.h"
#include "recplug_avi/FileSearchAvi.h"
#include "recplug_common/AVFileDefine.h"
#include "datcore/LunoqLog.h"
#include "support/LibrarySymbols.h"
#include "support/PluginHarness.h"
#include "support/PluginHost.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

using namespace avirectest;
using lunoq::avigen::AviClose;
using lunoq::avigen::AviFixtureOptions;
using lunoq::avigen::AviWrittenFrame;
using lunoq::test::PluginHost;
using lunoq::test::PluginWalk;
using lunoq::test::TempDir;
using lunoq::test::WalkOptions;
using lunoq::test::WalkPluginFile;

namespace {

// The built plug-in library is loaded once for the whole suite and each test calls it through its
// function table, as a player would. Recordings go into the test's own directory, while the
// program directory with Player.ini is shared, so a test that puts a file there must remove it
// again. Most tests write a file with known frames, walk it with the harness and compare. The
// static pointers are set in SetUpTestSuite and must not be used before it.
class AviPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_programDir = new TempDir;
    // The settings are written before the library is loaded, so they are in place whenever it
    // first looks for them.
    std::ofstream(s_programDir->Path() + "Player.ini") << "[Config]\nIsReadFileInfo=1\n";
    s_host = new PluginHost("recplug_avi.so", s_programDir->Path());
  }
  static void TearDownTestSuite() {
    // The host was given the directory's path, so it goes first and the directory after it.
    delete s_host;
    delete s_programDir;
  }
  void SetUp() override {
    AviFileSetTrace(false);
    // A fatal failure in SetUp keeps the test body from running, so no test calls through a table
    // that was not loaded.
    ASSERT_TRUE(s_host->Loaded()) << s_host->Error() << s_host->Missing();
    if (SharedFrames().empty()) GTEST_SKIP() << "no H.264 encoder";
  }
  const lunoq::test::PluginApi& Api() { return s_host->Api(); }
  std::string Write(const std::string& name, const AviFixtureOptions& o, std::vector<AviWrittenFrame>* w = nullptr) {
    const std::string path = dir / name;
    std::string error;
    // A function that returns a value cannot use ASSERT, so a failed write is recorded here and
    // the path is returned all the same. The test then fails again at its open.
    EXPECT_TRUE(lunoq::avigen::WriteRecorderAvi(path, o, w, &error)) << error;
    return path;
  }
  static TempDir* s_programDir;
  static PluginHost* s_host;
  TempDir dir;
};
TempDir* AviPlugin::s_programDir = nullptr;
PluginHost* AviPlugin::s_host = nullptr;

// Payloads are kept in every walk because the tests compare frame bytes. The passwords are offered
// in the order given, and check 0 asks for an open that does not verify them.
WalkOptions Walk(std::vector<std::string> passwords = {}, int check = 1) {
  WalkOptions w;
  w.passwords = std::move(passwords);
  w.checkPassword = check;
  w.keepPayloads = true;
  return w;
}

TEST_F(AviPlugin, RecordingsOfEveryKindComeBackThroughTheExports) {
  // The columns say how the file is written, what the caller offers and what must come back. Open
  // answers 0 for success and 2 for a password that does not fit. The last row opens without a
  // check, so the walk succeeds but its key frames stay enciphered.
  struct Case {
    const char* name;
    AviClose close;
    int tracks;
    const char* password;  // written with
    std::vector<std::string> offered;
    int check;
    int open;
    bool deciphered;
  } cases[] = {
      {"closed", AviClose::kIdx1, 1, "", {}, 1, 0, true},
      {"no idx1", AviClose::kNoIdx1, 1, "", {}, 1, 0, true},
      {"unfinished", AviClose::kUnfinished, 1, "", {}, 1, 0, true},
      {"eight tracks", AviClose::kIdx1, 8, "", {}, 1, 0, true},
      {"video only", AviClose::kIdx1, 0, "", {}, 1, 0, true},
      {"encrypted, right password second", AviClose::kIdx1, 1, "abc123", {"nope", "abc123"}, 1, 0, true},
      {"encrypted, wrong password", AviClose::kIdx1, 1, "abc123", {"abc12"}, 1, 2, false},
      {"encrypted, no check", AviClose::kIdx1, 1, "abc123", {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviFixtureOptions o = Options();
    o.close = c.close;
    o.audioTracks = c.tracks;
    o.password = c.password;
    std::vector<AviWrittenFrame> written;
    // The case number in the name gives every row its own path, so no row can meet a recording
    // that an earlier one left open or cached.
    const std::string path =
        Write(std::string("N20230915-102030-CH2_") + std::to_string(&c - cases) + ".avi", o, &written);
    const PluginWalk walk = WalkPluginFile(Api(), path, Walk(c.offered, c.check));
    EXPECT_FALSE(lunoq::test::WalkFaults(walk));
    // The separate check must give the same answer as the open, for a wrong password too.
    EXPECT_EQ(walk.checkResult, c.open);
    ASSERT_EQ(walk.openResult, c.open);
    if (c.open != 0) continue;
    // Header facts.
    EXPECT_EQ(walk.video.nWidth, 176);
    EXPECT_EQ(walk.video.nHeight, 144);
    EXPECT_DOUBLE_EQ(walk.video.dFrameRate, 25.0);
    EXPECT_STREQ(walk.video.szCodec, "H264");
    EXPECT_EQ(walk.fileInfo.stStart.wYear, 2023);
    EXPECT_EQ(walk.fileInfo.stStart.wHour, 10);
    EXPECT_EQ(walk.fileInfo.stStart.wSecond, 30);
    EXPECT_EQ(walk.fileInfo.nDuration, 1000);
    // CH2 in the name is channel 1, as channels are counted from zero.
    EXPECT_EQ(walk.fileInfo.nChannel, 1);
    EXPECT_EQ(walk.fileInfo.llFirstTime, o.startTime);
    EXPECT_EQ(walk.terminalResult, 0);
    EXPECT_STREQ(walk.terminal.szText[0], "LUNOQ-TEST");
    EXPECT_EQ(walk.ioResult, 0);
    EXPECT_STREQ(walk.io.szName[0], "door");
    EXPECT_EQ(walk.hasGps, 1);
    // The flag tells whether the recording is encrypted, not whether it was unlocked, so it must
    // also be set in the row that opened without a check.
    EXPECT_EQ((walk.encrypt.byFlags & 0x80) != 0, *c.password != '\0');

    // Every frame, in order: video as written (deciphered when unlocked),
    // first-track audio, converted side data stamped with the video time.
    std::vector<const AviWrittenFrame*> expected;
    for (const AviWrittenFrame& f : written)
      if (f.type != kAviRecAudio || f.track == 0) expected.push_back(&f);
    ASSERT_EQ(walk.frames.size(), expected.size());
    // Audio and side data are expected with the time of the video frame delivered just before
    // them, so the loop carries that time along.
    int64_t lastVideo = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const AviWrittenFrame& w = *expected[i];
      const auto& g = walk.frames[i];
      SCOPED_TRACE(i);
      if (w.type == kAviRecVideo) {
        EXPECT_EQ(g.kind, w.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO);
        EXPECT_EQ(g.time, w.time);
        // Encryption covers the key frames alone. Other video frames must equal what was written
        // even when the recording is still locked, and a locked key frame must differ from it.
        if (!w.key || c.deciphered) {
          EXPECT_EQ(g.data, w.data);
        } else {
          EXPECT_NE(g.data, w.data);
        }
        lastVideo = w.time;
      } else if (w.type == kAviRecAudio) {
        EXPECT_EQ(g.kind, AVFILE_FRAME_AUDIO);
        EXPECT_EQ(g.audioCodec, AVFILE_DAT_AUDIO_CODEC);
        EXPECT_EQ(g.data, w.data);
        EXPECT_EQ(g.time, lastVideo);
      } else if (w.type == kAviRecSideData) {
        EXPECT_EQ(g.kind, AVFILE_FRAME_SIDEDATA);
        EXPECT_EQ(g.time, lastVideo);
        // The expected bytes come from running the written block through the shared converter. The
        // buffer starts at the largest possible size and is cut to the length the converter
        // reports.
        std::vector<uint8_t> want(SIDEDATA_MAX_FRAME);
        size_t n = 0;
        ASSERT_TRUE(BuildSideDataFrame(w.data.data(), w.data.size(), want.data(), want.size(), &n, true));
        want.resize(n);
        EXPECT_EQ(g.data, want) << "GPS turns the unit inversion on";
      }
    }
    EXPECT_EQ(walk.forwardTimes, (std::vector<int64_t>{o.startTime, o.startTime + 1000000}));
    EXPECT_EQ(walk.seekResults.front(), 0);
  }
}

TEST_F(AviPlugin, AWrongPasswordNeverOpensACachedRecording) {
  AviFixtureOptions o = Options();
  o.password = "abc123";
  o.frames = 10;
  const std::string path = Write("N20230915-102030-CH1_c.avi", o);
  const auto entry = [](const char* text) {
    // Zeroing the entry and bounding the copy keep the text terminated inside its field whatever
    // its length.
    AVFILEPassword_S p{};
    std::snprintf(p.szPassword, sizeof p.szPassword, "%s", text);
    return p;
  };
  // The wrong password is the right one plus a character, so a comparison that stopped at the
  // shorter length would let it in.
  const AVFILEPassword_S right = entry("abc123"), wrong = entry("abc1234");
  AVFILEHANDLE first = nullptr, second = nullptr, third = nullptr;
  // This handle stays open through the next calls, so each of them meets the recording while it is
  // already unlocked in the cache.
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &right, 1, 1, &first), 0);
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &wrong, 1, 1, &second), 2);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &second), 2);
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &second), 2) << "no check, no key";
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &right, 1, 1, &third), 0);
  EXPECT_EQ(third, first) << "the same object, shared";
  // Two successful opens returned one handle, so it is closed twice, and both closes must answer
  // 0.
  EXPECT_EQ(Api().AVFILE_FECloseFile(third), 0);
  EXPECT_EQ(Api().AVFILE_FECloseFile(first), 0);
  // Closed: a wrong password still answers 2, and stays out of the cache.
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &wrong, 1, 1, &second), 2);
  // Repeating the wrong password matters: if the first failed open had left its object in the
  // cache, this one could find it and succeed.
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &wrong, 1, 1, &second), 2);
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, &right, 1, 1, &first), 0);
  Api().AVFILE_FECloseFile(first);
}

TEST_F(AviPlugin, PasswordIndexRecordingsOpenWithTheIndexFileOrACandidate) {
  AviFixtureOptions o = Options();
  o.passwordIndex = 7;
  o.password = "abc";
  std::vector<AviWrittenFrame> written;
  const std::string path = Write("N20230915-102030-CH1_i.avi", o, &written);
  // The index file is looked for in the program directory and not beside the recording, so the
  // cases write it there.
  const std::string index = s_programDir->Path() + "PwdIdx.dat";
  // The recording names password number 7. In the first row " 7 = abc " must match after its
  // blanks are dropped and the two comment lines are passed over. In the second the index file
  // opens the recording although the caller offers a wrong password. "7a" does not count as 7, so
  // that row answers 2.
  struct Case {
    const char* name;
    const char* pwdIdx;  // null: no file
    std::vector<std::string> offered;
    int open;
  } cases[] = {
      {"index file", "# comment\n// other\n 7 = abc \n", {}, 0},
      {"index file, later line wins", "7=zzz\n7=abc\n", {"wrong"}, 0},
      {"letter in the index part", "7a=abc\n", {}, 2},
      {"no file, right candidate second", nullptr, {"wrong", "abc"}, 0},
      {"no file, wrong candidates", nullptr, {"abcd", "ab"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the previous case has to go before the rows with a null text run, since those
    // test the candidates alone.
    std::filesystem::remove(index);
    if (c.pwdIdx) std::ofstream(index) << c.pwdIdx;
    // A new name for each case: nothing of the case before is cached.
    const std::string copy = dir / ("N20230915-102030-CH1_i" + std::to_string(&c - cases) + ".avi");
    std::filesystem::copy_file(path, copy);
    const PluginWalk walk = WalkPluginFile(Api(), copy, Walk(c.offered));
    ASSERT_EQ(walk.openResult, c.open);
    if (c.open != 0) continue;
    // Both bits are expected here: 0x80 marks an encrypted recording, and 0x40 is set as well for
    // this one with a password index.
    EXPECT_EQ(walk.encrypt.byFlags & 0xC0, 0xC0);
    // This is a position in written, which also holds audio and side data. It moves on to the next
    // video entry for each video frame read, so the two lists are compared picture by picture.
    size_t video = 0;
    for (const auto& f : walk.frames) {
      if (f.kind != AVFILE_FRAME_VIDEO_KEY && f.kind != AVFILE_FRAME_VIDEO) continue;
      while (video < written.size() && written[video].type != kAviRecVideo) ++video;
      // Without this stop, a walk that gave too many video frames would index past the end of
      // written.
      ASSERT_LT(video, written.size());
      EXPECT_EQ(f.data, written[video].data) << "deciphered key frames equal the originals";
      ++video;
    }
  }
  // The program directory outlives this test, so a file left here would still be found by tests
  // that run later.
  std::filesystem::remove(index);
}

TEST_F(AviPlugin, StandardAviPlaysThroughAvicore) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg tools missing";
  const std::string plain = dir / "plain.avi";
  lunoq::test::CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 " +
                             Quote(plain) + " 2>&1");
  // The recorder library must refuse the file first. That refusal shows that the frames counted
  // below came through the fallback.
  EXPECT_EQ(AviFileOpenInput(plain.c_str(), 1), nullptr) << "not a recording of the recorders";
  const PluginWalk walk = WalkPluginFile(Api(), plain, Walk());
  ASSERT_EQ(walk.openResult, 0);
  // One second at 25 frames a second gives 25 pictures, and key and other frames are added because
  // the encoder decides which are which.
  EXPECT_EQ(walk.Count(AVFILE_FRAME_VIDEO_KEY) + walk.Count(AVFILE_FRAME_VIDEO), 25u);
  EXPECT_EQ(walk.terminalResult, 1) << "avicore gives no extended header";
  EXPECT_EQ(walk.hasGps, 0);
  EXPECT_EQ(walk.encrypt.byFlags, 0);
}

TEST_F(AviPlugin, SoundFileBesideTheRecordings) {
  // RIFF length 52036 at 5200 bytes a second: 10 s.
  std::string wav(44 + 52000, '\0');
  // The lambda keeps a reference to wav, so it can also patch the header again later for the
  // second file.
  const auto put32 = [&wav](size_t at, uint32_t v) { std::memcpy(wav.data() + at, &v, 4); };
  std::memcpy(wav.data(), "RIFF", 4);
  put32(4, 52036);
  std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  const uint16_t one = 1;
  std::memcpy(wav.data() + 20, &one, 2);
  std::memcpy(wav.data() + 22, &one, 2);
  put32(24, 8000);
  // This byte rate is what the length is worked out from. It does not follow from the sample rate
  // of 8000, so the test would notice if the sample rate were used instead.
  put32(28, 5200);
  std::memcpy(wav.data() + 36, "data", 4);
  // Every sound byte holds the low eight bits of its own file offset, so the first byte of a frame
  // tells where the seek landed.
  for (size_t i = 44; i < wav.size(); ++i) wav[i] = static_cast<char>(i);
  const std::string path = dir.Write("N20230915-102030-CH1_s.wav", wav);
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &h), 0);
  AVFILEFileInfo_S info{};
  Api().AVFILE_FEGetFileInfo(h, &info);
  EXPECT_EQ(info.nDuration, 10000);
  EXPECT_EQ(info.stStart.wMinute, 20);
  EXPECT_EQ(Api().AVFILE_FESeekIFrame(h, 2500000), 0);
  AVFILEFrame_S frame{}, second{};
  ASSERT_EQ(Api().AVFILE_FEReadFrame(h, &frame, &second), 0);
  // At 5200 bytes a second, 208 bytes are 40 ms of sound, and the codec field repeats that frame
  // size.
  EXPECT_EQ(frame.nLength, 208);
  EXPECT_EQ(frame.nAudioCodec, 208);
  EXPECT_EQ(frame.llTime, 0);
  // The seek to 2.5 s goes down to whole seconds: 2 * 5200 = 10400 sound bytes, plus the 44 of the
  // header, is offset 10444, whose low byte is 204. The exact position would be 13044, with low
  // byte 244.
  EXPECT_EQ(frame.pData[0], static_cast<uint8_t>(10444));
  Api().AVFILE_FECloseFile(h);
  // A file declaring 16000 bytes a second lasts a third as long.
  put32(28, 16000);
  const std::string fast = dir.Write("N20230915-102030-CH1_f.wav", wav);
  ASSERT_EQ(Api().AVFILE_FEOpenFile(fast.c_str(), 0, nullptr, 0, 1, &h), 0);
  Api().AVFILE_FEGetFileInfo(h, &info);
  // Both files hold the same 52000 sound bytes, and 52000 / 16000 is 3.25 s.
  EXPECT_EQ(info.nDuration, 3250);
  Api().AVFILE_FECloseFile(h);
}

TEST_F(AviPlugin, AudioCodesSeeksAndTheMatchSearch) {
  // Audio codes from the AVI audio format (through avicore_special).
  struct Audio {
    int format;
    int bitrate;
    int32_t type;
    int32_t subType;
  } audio[] = {{6, 64, AVFILE_AUDIO_TYPE_G711A, 1}, {7, 64, AVFILE_AUDIO_TYPE_G711U, 1},
               {8, 32, AVFILE_AUDIO_TYPE_G726, 4},  {8, 40, AVFILE_AUDIO_TYPE_G726, 1},
               {8, 16, AVFILE_AUDIO_TYPE_G726, 2},  {0x45, 64, AVFILE_AUDIO_TYPE_AVI, 1}};
  for (const Audio& a : audio) {
    SCOPED_TRACE(a.format * 1000 + a.bitrate);
    AviFixtureOptions o = Options();
    o.frames = 5;
    o.audioFormat = a.format;
    o.audioBitrate = a.bitrate;
    const std::string path = Write("N20230915-102030-CH1_a" + std::to_string(&a - audio) + ".avi", o);
    AVFILEHANDLE h = nullptr;
    ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &h), 0);
    uint8_t wave[20];
    // Type and subtype start at -1, a value no row expects, so a call that fills in nothing fails
    // the comparison.
    int32_t frameBytes = 0, type = -1, subType = -1;
    Api().AVFILE_FEGetWaveFormat(h, wave, &frameBytes, &type, &subType);
    EXPECT_EQ(type, a.type);
    EXPECT_EQ(subType, a.subType);
    Api().AVFILE_FECloseFile(h);
  }

  // A recording without key frames: the seek reports the library's failure.
  AviFixtureOptions none = Options();
  // All five frames are written from this single non-key picture. The options keep just a pointer
  // to the vector, so it must stay alive until the file is written.
  std::vector<lunoq::datgen::EncodedFrame> inter(1, SharedFrames()[1]);
  none.encoded = &inter;
  none.frames = 5;
  const std::string noKeys = Write("N20230915-102030-CH1_k.avi", none);
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(Api().AVFILE_FEOpenFile(noKeys.c_str(), 0, nullptr, 0, 1, &h), 0);
  // The test asks for failure but leaves the code open, since it is passed on from the library.
  EXPECT_NE(Api().AVFILE_FESeekIFrame(h, none.startTime), 0);
  Api().AVFILE_FECloseFile(h);
  AviFixtureOptions keyed = Options();
  keyed.frames = 60;
  const std::string withKeys = Write("N20230915-102030-CH2_k.avi", keyed);
  ASSERT_EQ(Api().AVFILE_FEOpenFile(withKeys.c_str(), 0, nullptr, 0, 1, &h), 0);
  EXPECT_EQ(Api().AVFILE_FESeekIFrame(h, keyed.startTime + 1500000), 0);
  // The key frames are one second apart, so 1.5 s settles on the one at 1 s, and the call returns
  // that frame's time instead of a status.
  EXPECT_EQ(Api().AVFILE_FESeekIFrameAndGetPts(h, keyed.startTime + 1500000), keyed.startTime + 1000000);
  Api().AVFILE_FECloseFile(h);

  // The match search reports the group of the path.
  std::vector<AVFILEGroupItem_S> groups;
  // The user value carries the address of the vector through the C interface. A lambda without
  // captures converts to the plain function pointer the export takes, and copying the item keeps
  // it after the callback returns.
  const auto callback = [](const AVFILEGroupItem_S* g, intptr_t user) -> int32_t {
    reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user)->push_back(*g);
    return 0;
  };
  EXPECT_EQ(Api().AVFILE_SearchMatchFile(withKeys.c_str(), reinterpret_cast<intptr_t>(&groups), callback), 0);
  ASSERT_EQ(groups.size(), 1u);
  bool holds = false;
  for (int i = 0; i < groups[0].nCount; ++i) holds |= withKeys == groups[0].szFiles[i];
  EXPECT_TRUE(holds);
}

TEST(AviLibraries, ExportExactlyTheirInterfaces) {
  const std::string folder = std::string(LUNOQ_PROGRAM_FOLDER) + "/";
  const std::set<std::string> plugin = lunoq::test::DefinedFunctions(folder + "recplug_avi.so");
  // The sets must be equal, so an extra function that slips out of the library fails the test just
  // as a missing one does.
  EXPECT_EQ(plugin, std::set<std::string>(std::begin(kAVFileExportNames), std::end(kAVFileExportNames)));
  const std::set<std::string> special = lunoq::test::DefinedFunctions(folder + "avicore_special.so");
  const std::set<std::string> normal = lunoq::test::DefinedFunctions(folder + "avicore.so");
  EXPECT_EQ(special, normal) << "the same functions as avicore";
  // Two empty lists would also compare equal, so one known name proves that symbols were really
  // read.
  EXPECT_EQ(special.count("AW_SetBit"), 1u);
}

TEST(AviNameRules, ChannelAlarmAndTime) {
  // In the first row the field 3 marks an alarm and the 7 is taken as the channel unchanged, while
  // CH12 becomes 11. The two names ending in C12345 differ in one character, and the 'A' in its
  // place is what makes the second an alarm.
  struct Case {
    const char* name;
    int channel;  // -1: no channel
    bool alarm;
  } cases[] = {
      {"DAT-20230915-102030-102130-3-7.avi", 7, true}, {"DAT-20230915-102030-102130-4.avi", 0, false},
      {"N20230915-102030-CH12_x.avi", 11, false},      {"0123456789012345678C012345.avi", 0, false},
      {"01234567890123456789012345.avi", 0, false},    {"N20230915-1020300000C12345.avi", 0, false},
      {"N20230915-10203000A0C12345.avi", 0, true},     {"XXXXXXXX-0123456789012345678901234567890123456.avi", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    const int channel = AviNameChannel(c.name, &found);
    EXPECT_EQ(found ? channel : -1, c.channel);
    EXPECT_EQ(AviNameIsAlarm(c.name), c.alarm);
  }
  // Lengths of the positional rules.
  struct Positional {
    std::string name;
    int channel;
  } positional[] = {{std::string(19, 'a') + "C" + std::string(6, 'b'), 11},
                    {std::string(19, 'a') + "07" + std::string(6, 'b'), 6},
                    {std::string(33, 'a') + "4" + std::string(7, 'b'), 3},
                    {std::string(33, 'a') + "12" + std::string(7, 'b'), 11}};
  for (const Positional& p : positional) {
    bool found = false;
    EXPECT_EQ(AviNameChannel(p.name, &found), p.channel) << p.name.size();
  }
  CFileSearchAvi search;
  lunoq::SystemTime t{};
  ASSERT_TRUE(search.GetFileTime("/x/N20230915-102030-CH12_x.avi", &t));
  EXPECT_EQ(t.wYear, 2023);
  EXPECT_EQ(t.wMonth, 9);
  EXPECT_EQ(t.wMinute, 20);
  // Upper case counts as the extension too, but it has to stand at the very end, so a name with
  // something after it is not claimed.
  EXPECT_TRUE(search.CheckFileName("/x/A.AVI"));
  EXPECT_FALSE(search.CheckFileName("/x/A.avi.tmp"));
  double fps = 0;
  // The folder does not exist, so the rate can come from the name alone.
  ASSERT_TRUE(search.GetFileFrameRate("/missing/N20230915-1020300000P.avi", &fps));
  EXPECT_DOUBLE_EQ(fps, 25.0);  // 'P' as a base-36 digit
}

// A "recfilelist" record in its current form.
std::string ListRecord(const std::string& name, uint32_t start, uint32_t end, uint8_t channelPlusOne, uint8_t alarm,
                       size_t length = 712) {
  // The record starts as zeros, so each field not set below reads as zero. The length must be at
  // least 116, because the last field written ends there.
  std::string r(length, '\0');
  const uint32_t marker = CFileSearchAvi::kRecordMarker;
  std::memcpy(r.data(), &marker, 4);
  // At most 95 bytes are copied from offset 4, which leaves a zero after even the longest name.
  std::memcpy(r.data() + 4, name.data(), std::min<size_t>(name.size(), 95));
  std::memcpy(r.data() + 104, &start, 4);
  r[109] = static_cast<char>(alarm);
  r[110] = static_cast<char>(channelPlusOne);
  std::memcpy(r.data() + 112, &end, 4);
  return r;
}

TEST_F(AviPlugin, RecFileListGivesGroupTimesAndChannels) {
  AviFixtureOptions o = Options();
  o.frames = 10;
  const std::string folder = dir.Path();
  Write("N20230915-102030-CH1_a.avi", o);
  Write("N20230915-102030-CH2_b.avi", o);
  std::string list(200, '\0');
  // One at offset 4 is the second word of the list header, stored behind the magic number.
  const uint32_t magic = CFileSearchAvi::kListMagic, one = 1;
  std::memcpy(list.data(), &magic, 4);
  std::memcpy(list.data() + 4, &one, 4);
  // The header holds the day for the whole list as three bytes, with the year counted from 2000.
  // The records then need only a time within that day.
  list[33] = 23;
  list[34] = 9;
  list[35] = 15;
  // Times in the list are seconds since midnight: 36000 + 1200 + 30 = 37230 for 10:20:30.
  const uint32_t start = 10 * 3600 + 20 * 60 + 30;
  list += ListRecord("sd/N20230915-102030-CH1_a.avi", start, start + 60, 5, 1);
  // This record stands between the two that count, so the reader has to get past a length it does
  // not know and still find the next one.
  list += ListRecord("N20230915-102030-CH9_z.avi", start, start + 60, 1, 0, 800);  // another length: skipped
  list += ListRecord("N20230915-102030-CH2_b.avi", start, start + 5, 6, 0, 172);   // old form, 5 s: not trusted
  dir.Write("recfilelist", list);

  struct Found {
    std::vector<AVFILEGroupItem_S> groups;
  } found;
  const auto callback = [](const AVFILEGroupItem_S* g, intptr_t user) -> int32_t {
    reinterpret_cast<Found*>(user)->groups.push_back(*g);
    return 0;
  };
  ASSERT_EQ(Api().AVFILE_SearchFile(folder.c_str(), reinterpret_cast<intptr_t>(&found), callback), 0);
  ASSERT_EQ(found.groups.size(), 1u);
  const AVFILEGroupItem_S& g = found.groups[0];
  ASSERT_EQ(g.nCount, 2);
  // The file itself holds only ten frames, so the minute must come from the list. The 5 s of the
  // old-form record do not shorten it.
  EXPECT_EQ(g.nDuration, 60000);
  EXPECT_EQ(g.stStart.wYear, 2023);
  EXPECT_EQ(g.stStart.wHour, 10);
  // Each member is reduced to its name and channel * 10 + alarm. For the first file 5 - 1 = 4 and
  // alarm 1 give 41, although CH1 in its name would mean channel 0, so the list wins over the
  // name.
  std::vector<std::pair<std::string, int>> members;
  for (int i = 0; i < g.nCount; ++i)
    members.push_back({std::filesystem::path(g.szFiles[i]).filename().string(), g.nChannels[i] * 10 + g.nFlags[i]});
  // The order of files inside a group is not part of what is tested, so the members are sorted
  // before they are compared.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members[0], (std::pair<std::string, int>{"N20230915-102030-CH1_a.avi", 41}));
  EXPECT_EQ(members[1], (std::pair<std::string, int>{"N20230915-102030-CH2_b.avi", 50}));
}

// The events are copied as they arrive and returned in that order, which the tests below rely on.
std::vector<AVFILEEventItem_S> Events(const lunoq::test::PluginApi& api, const std::string& folder) {
  std::vector<AVFILEEventItem_S> events;
  api.AVFILE_SearchEvent(folder.c_str(), reinterpret_cast<intptr_t>(&events),
                         [](const AVFILEEventItem_S* e, intptr_t user) {
                           reinterpret_cast<std::vector<AVFILEEventItem_S>*>(user)->push_back(*e);
                         });
  return events;
}

TEST_F(AviPlugin, EventSearchOverTheRecorderLogs) {
  using namespace lunoq::datgen;
  lunoq::SystemTime t{};
  t.wYear = 2023, t.wMonth = 9, t.wDay = 15, t.wHour = 10, t.wMinute = 20, t.wSecond = 30;
  ASSERT_TRUE(Write3515AlarmLog(dir / "Alarm_0001.bin", {{t, 1, 2}, {t, 2, 1}}));
  ASSERT_TRUE(Write3515OperateLog(dir / "Operate_0001.bin", {{t, 0x20001, 0}}));
  // Without "lunoq.log": the .bin logs, alarms first; the same events the log reader gives.
  std::vector<AVFILEEventItem_S> want;
  // The wanted list comes from running the log reader directly on each file in this order, so the
  // test checks what the search adds: which files it takes and in which sequence.
  for (const char* name : {"Alarm_0001.bin", "Operate_0001.bin"}) {
    CLunoq3515Log reader;
    reader.SetCallback([](const AVFILEEventItem_S* e,
                          intptr_t user) { reinterpret_cast<std::vector<AVFILEEventItem_S>*>(user)->push_back(*e); },
                       reinterpret_cast<intptr_t>(&want));
    reader.Parse((dir / name).c_str());
  }
  // If the reader gave nothing, the comparison below would pass without testing anything.
  ASSERT_FALSE(want.empty());
  const auto got = Events(Api(), dir.Path());
  ASSERT_EQ(got.size(), want.size());
  // Whole items are compared byte for byte, so unused bytes have to be filled the same way on both
  // sides.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof got[i]), 0) << i;

  // With "lunoq.log" the .bin logs are ignored.
  ASSERT_TRUE(
      Write3512Log(dir / "lunoq.log", {{t, CLunoq3512Log::kTypeOperation, 1}, {t, CLunoq3512Log::kTypeSystem, 2}}));
  const auto only = Events(Api(), dir.Path());
  // The two .bin logs are still in the folder, so a count of exactly two shows that they were left
  // alone.
  ASSERT_EQ(only.size(), 2u);
  // Both the type and the entry's own number show in the code: the operation entry with 1 gives
  // 2001, the system entry with 2 gives 3002.
  EXPECT_EQ(only[0].nCode, 2001);
  EXPECT_EQ(only[1].nCode, 3002);
}

TEST_F(AviPlugin, WriterExportsMakeARecordingThePluginReads) {
  // The last extension is what counts, so a name ending in ".tmp" gets no writer, while the
  // upper-case ".AVI" below does.
  EXPECT_EQ(Api().AVFILE_InitWriteFile((dir / "x.avi.tmp").c_str()), nullptr);
  const std::string path = dir / "N20230915-102030-CH1_w.AVI";
  AVFILEWRITERHANDLE w = Api().AVFILE_InitWriteFile(path.c_str());
  ASSERT_NE(w, nullptr);
  // The parameters cross the interface as plain byte blocks, so the offsets are part of the
  // contract: width at 0, height at 4, rate at 16 and the codec name at 28.
  uint8_t video[64] = {};
  const int32_t width = 176, height = 144;
  const uint32_t fps = 25;
  std::memcpy(video, &width, 4);
  std::memcpy(video + 4, &height, 4);
  std::memcpy(video + 16, &fps, 4);
  std::memcpy(video + 28, "H264", 4);
  EXPECT_EQ(Api().AVFILE_WriteFileVideoParam(w, video, sizeof video), 0);
  // The audio block has its own layout: channels at 0, sample rate at 4, bit rate at 12 and bits
  // per sample at 14.
  uint8_t audio[16] = {};
  const int32_t channels = 1, rate = 8000;
  const uint16_t bitrate = 64, bits = 16;
  std::memcpy(audio, &channels, 4);
  std::memcpy(audio + 4, &rate, 4);
  std::memcpy(audio + 12, &bitrate, 2);
  std::memcpy(audio + 14, &bits, 2);
  EXPECT_EQ(Api().AVFILE_WriteFileAudioParam(w, audio, 16), 0);
  EXPECT_EQ(Api().AVFILE_WriteFileHeadParam(w, 0, 0), 0);
  // This is 10:20:30 UTC on 15 September 2023, the same moment as in the file name.
  const int64_t t0 = 1694773230LL * 1000000;
  for (int i = 0; i < 30; ++i) {
    const auto& f = SharedFrames()[static_cast<size_t>(i)];
    EXPECT_EQ(Api().AVFILE_WriteFileWriteFrame(w, f.data.data(), static_cast<int32_t>(f.data.size()),
                                               f.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, t0 + i * 40000),
              0);
    const uint8_t sound[160] = {1, 2, 3};
    // The answer for sound is not checked at the call. The 30 audio frames counted after reading
    // the file back cover it.
    Api().AVFILE_WriteFileWriteFrame(w, sound, 160, AVFILE_FRAME_AUDIO, t0 + i * 40000);
  }
  // The file is read back only after this close, which completes it.
  EXPECT_EQ(Api().AVFILE_WriteFileCloseFile(w), 0);
  EXPECT_EQ(Api().AVFILE_WriteFileCloseFile(nullptr), 1);
  EXPECT_EQ(lunoq::test::ReadFileBytes(path).substr(88, 4), "wkp2") << "written through avicore_special with idx1";
  const PluginWalk walk = WalkPluginFile(Api(), path, Walk());
  ASSERT_EQ(walk.openResult, 0);
  EXPECT_EQ(walk.Count(AVFILE_FRAME_VIDEO_KEY) + walk.Count(AVFILE_FRAME_VIDEO), 30u);
  EXPECT_EQ(walk.Count(AVFILE_FRAME_AUDIO), 30u);
  EXPECT_EQ(walk.audio.nFormat, 0x45);
  // A name beginning with 'I' is written through avicore.
  const std::string viaNormal = dir / "I20230915-102030.avi";
  w = Api().AVFILE_InitWriteFile(viaNormal.c_str());
  ASSERT_NE(w, nullptr);
  Api().AVFILE_WriteFileVideoParam(w, video, sizeof video);
  const auto& key = SharedFrames()[0];
  Api().AVFILE_WriteFileWriteFrame(w, key.data.data(), static_cast<int32_t>(key.data.size()), AVFILE_FRAME_VIDEO_KEY,
                                   t0);
  Api().AVFILE_WriteFileCloseFile(w);
  // Three letters are compared, not four, so the mark is ruled out whatever digit follows it.
  EXPECT_NE(lunoq::test::ReadFileBytes(viaNormal).substr(88, 3), "wkp");
}

TEST_F(AviPlugin, DamagedAndMutatedRecordingsAreWalkedSafely) {
  // The harness walk over damaged copies and byte-mutated copies of a
  // closed and an unfinished recording: no fault, no change to the file.
  AviFixtureOptions o = Options();
  o.frames = 20;
  o.alarms = true;
  const std::string closed = Write("closed.avi", o);
  o.close = AviClose::kUnfinished;
  const std::string open = Write("open.avi", o);
  using lunoq::avigen::AviDamage;
  // A new number for every copy means a new path, so nothing cached from an earlier damaged file
  // can answer for this one.
  int index = 0;
  auto walk = [&](const std::string& bytes) {
    const std::string path = dir.Write("N20230915-102030-CH1_d" + std::to_string(index++) + ".avi", bytes);
    // The recordings are written without this password. It gives the walk something to try when
    // damaged bytes claim that the file is encrypted.
    const PluginWalk w = WalkPluginFile(Api(), path, Walk({"secret"}));
    EXPECT_FALSE(lunoq::test::WalkFaults(w)) << path;
    EXPECT_EQ(lunoq::test::ReadFileBytes(path), bytes) << path;
  };
  for (const std::string& source : {closed, open}) {
    for (AviDamage d :
         {AviDamage::kTruncateHalf, AviDamage::kBadStateTag, AviDamage::kHugeHdrl, AviDamage::kPageTableGarbage,
          AviDamage::kBadKeyIndex, AviDamage::kZeroedHeader, AviDamage::kHugeChunkLength}) {
      const std::string damaged = dir / "damaged.avi";
      // An unfinished recording has no key index to damage.
      if (!lunoq::avigen::DamageCopy(source, damaged, d)) continue;
      walk(lunoq::test::ReadFileBytes(damaged));
    }
    const std::string original = lunoq::test::ReadFileBytes(source);
    // The fixed start value makes every run change the same bytes, so a failure can be repeated.
    // The unsigned arithmetic wraps around, which the generator relies on.
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (int m = 0; m < 12; ++m) {
      // Each round starts from the original again, so a file never carries more than eight changed
      // bytes.
      std::string bytes = original;
      // Header region first, then anywhere.
      const size_t span = m < 6 ? std::min<size_t>(2304, bytes.size()) : bytes.size();
      for (int k = 0; k < 8; ++k) bytes[next() % span] = static_cast<char>(next() >> 24);
      walk(bytes);
    }
  }
}

TEST(AviSideData, SectionsAreReadInOrderInsideThePayload) {
  lunoq::datgen::RecorderSideSample s;
  // The section that the converter skips is included so that the GPS section can be found only by
  // stepping over it by its length.
  s.hasGSensor = s.hasSkipped = s.hasGps = true;
  s.gsensor[0] = 11;
  s.gpsSpeedUnitCode = 0;
  s.gpsSpeed = 77;
  s.latitude = 22.5;
  s.longitude = 113.25;
  const std::vector<uint8_t> payload = lunoq::datgen::BuildRecorderSideBlock(s);
  for (bool formatFlag : {false, true}) {
    SCOPED_TRACE(formatFlag);
    std::vector<uint8_t> out(SIDEDATA_MAX_FRAME);
    int n = 0;
    ASSERT_TRUE(CFileAvi::ConvertSideData(payload.data(), static_cast<int>(payload.size()), formatFlag, out.data(),
                                          static_cast<int>(out.size()), &n));
    // A 4-byte head, 24 bytes of acceleration and 44 of GPS make 72. The skipped section adds
    // neither bytes nor a type bit.
    EXPECT_EQ(n, 72);
    AVFILESideData_S head{};
    std::memcpy(&head, out.data(), 4);
    EXPECT_EQ(head.usDataType, SIDEDATA_GSENSOR | SIDEDATA_GPS);
    EXPECT_EQ(head.usDataLen, 72);
    ST_BFrameGps gps{};
    // GPS follows the head and the acceleration, so it starts at 4 + 24 = 28. The copy avoids
    // reading the structure in place at an offset that may not suit it.
    std::memcpy(&gps, out.data() + 28, sizeof gps);
    EXPECT_EQ(gps.bGpsValid, 1);
    EXPECT_EQ(gps.usSpeed, 77);
    EXPECT_NEAR(gps.lat, 22.5, 1e-6);
    EXPECT_NEAR(gps.lng, 113.25, 1e-6);
    EXPECT_EQ(gps.cSpeedUnit, formatFlag ? 1 : 0) << "the unit code inverted only for the flagged recordings";
  }
  // A payload cut inside the GPS section keeps the sections before it.
  std::vector<uint8_t> out(SIDEDATA_MAX_FRAME);
  int n = 0;
  // Forty bytes end inside the GPS section. The call still succeeds and gives the head and the
  // acceleration, 28 bytes.
  ASSERT_TRUE(CFileAvi::ConvertSideData(payload.data(), 40, false, out.data(), static_cast<int>(out.size()), &n));
  EXPECT_EQ(n, 28);
  // Eight bytes do not hold even one complete section, and with nothing to deliver the conversion
  // reports failure.
  EXPECT_FALSE(CFileAvi::ConvertSideData(payload.data(), 8, false, out.data(), static_cast<int>(out.size()), &n));
}

}  // namespace
