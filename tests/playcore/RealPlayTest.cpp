// The group player over real recordings: channel files from our .dat writer
// read through the real .dat plug-in (copied into a temporary program
// folder) and decoded by the real video decoders of the channel binding.
// The players run on a clock the test drives; one test plays through the
// exports on the real clock with bounded waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ColourGroup.h"
#include "DriveClock.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"
#include "tools/ContainerWriters.h"

namespace fs = std::filesystem;
using lunoq::test::CommandOutput;
using lunoq::test::HaveCommand;
using lunoq::test::kGroupStart;
using lunoq::test::TempDir;

namespace {

constexpr int64_t kFrameUs = 40000;

// What the channels showed, reported and delivered, in order.
struct Journal {
  std::mutex lock;
  std::vector<std::vector<int64_t>> shown = std::vector<std::vector<int64_t>>(16);
  std::vector<std::vector<std::pair<int, int>>> messages = std::vector<std::vector<std::pair<int, int>>>(16);
  struct Side {
    int channel;
    int64_t pts;
    std::vector<uint8_t> data;
  };
  std::vector<Side> side;
  int ends = 0;

  std::vector<int64_t> Shown(int ch) {
    std::lock_guard<std::mutex> g(lock);
    return shown[ch];
  }
  std::vector<std::pair<int, int>> Messages(int ch) {
    std::lock_guard<std::mutex> g(lock);
    return messages[ch];
  }
  bool HasMessage(int ch, int msg) {
    auto m = Messages(ch);
    return std::any_of(m.begin(), m.end(), [&](auto& p) { return p.first == msg; });
  }
  int Ends() {
    std::lock_guard<std::mutex> g(lock);
    return ends;
  }
};

void OnMsg(int ch, int msg, int param, void* user) {
  auto* j = static_cast<Journal*>(user);
  std::lock_guard<std::mutex> g(j->lock);
  if (ch >= 0 && ch < 16) j->messages[ch].push_back({msg, param});
}

int OnEnd(int, void* user) {
  auto* j = static_cast<Journal*>(user);
  std::lock_guard<std::mutex> g(j->lock);
  ++j->ends;
  return 0;
}

void OnSide(int ch, const void* data, int length, unsigned low, unsigned high, void* user) {
  auto* j = static_cast<Journal*>(user);
  std::lock_guard<std::mutex> g(j->lock);
  const auto* bytes = static_cast<const uint8_t*>(data);
  j->side.push_back({ch, static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low),
                     std::vector<uint8_t>(bytes, bytes + std::max(length, 0))});
}

// The engine's decoder output with a note of every picture it really decoded.
class WatchedOutput : public IChannelOutput {
 public:
  WatchedOutput(Journal* j, int ch, int width, int height)
      : m_inner(nullptr, ch, width, height, kVideoKindH264), m_j(j), m_ch(ch) {}
  bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) override {
    m_lastPts = pts;
    const bool shown = m_inner.ShowFrame(kind, data, length, pts);
    if (shown) {
      std::lock_guard<std::mutex> g(m_j->lock);
      m_j->shown[m_ch].push_back(pts);
    }
    return shown;
  }
  void SkipFrame(int kind, const uint8_t* data, int length, int64_t pts) override {
    m_inner.SkipFrame(kind, data, length, pts);
  }
  // Pictures held back by the codec come out for the frame handed in last.
  int DrainPictures() override {
    const int drained = m_inner.DrainPictures();
    if (drained > 0) {
      std::lock_guard<std::mutex> g(m_j->lock);
      m_j->shown[m_ch].push_back(m_lastPts);
    }
    return drained;
  }
  bool DrainPicture(int64_t pts) override {
    const bool shown = m_inner.DrainPicture(pts);
    if (shown) {
      std::lock_guard<std::mutex> g(m_j->lock);
      m_j->shown[m_ch].push_back(pts);
    }
    return shown;
  }
  bool MayHoldPictures() override { return m_inner.MayHoldPictures(); }
  void Redraw() override { m_inner.Redraw(); }
  void Reset() override { m_inner.Reset(); }
  void SetPause(int paused) override { m_inner.SetPause(paused); }
  void FreeDraw() override { m_inner.FreeDraw(); }

 private:
  CDecoderOutput m_inner;
  Journal* m_j;
  int m_ch;
  int64_t m_lastPts = 0;
};

using lunoq::test::Drive;

// Waits (bounded) on the real clock.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class RealPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"recplug_dat.so", "recplug_mp4.so", "recplug_flv.so", "recplug_auds.so"}) {
      fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/" + name, m_program / name);
      chmod((m_program / name).c_str(), 0755);
    }
    setenv("LUNOQ_PROGRAM_DIR", m_program.Path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  }
  void TearDown() override {
    AVPLAY_UnInitialize();
    unsetenv("LUNOQ_PROGRAM_DIR");
  }

  std::vector<std::string> Write(const lunoq::test::ColourGroupSpec& spec) {
    std::string error;
    auto paths = lunoq::test::WriteColourGroup(m_data.Path() + "/", spec, &error);
    EXPECT_EQ(static_cast<int>(paths.size()), spec.channels) << error;
    return paths;
  }

  // The group over the real plug-in and decoders, on the test clock.
  void Open(CMulPlay* play, const std::vector<std::string>& paths, const char* plugin = "recplug_dat.so") {
    std::vector<ChannelOpen> open;
    for (size_t i = 0; i < paths.size(); ++i) {
      ChannelOpen c;
      c.path = paths[i];
      c.source = OpenChannelSource(plugin, paths[i].c_str(), 0, nullptr, 0, 0, &c.openResult);
      ASSERT_TRUE(c.source) << paths[i] << " result " << c.openResult;
      AVFILEVideoParam_S video{};
      c.source->GetVideoParam(&video);
      c.output = std::make_unique<WatchedOutput>(&m_journal, static_cast<int>(i), video.nWidth, video.nHeight);
      open.push_back(std::move(c));
    }
    play->SetPlayMsgCallback(&OnMsg, &m_journal);
    ASSERT_EQ(play->OpenFile(std::move(open)), 0);
  }

  bool AllShown(int channels, size_t n) {
    for (int ch = 0; ch < channels; ++ch)
      if (m_journal.Shown(ch).size() < n) return false;
    return true;
  }

  TempDir m_program;
  TempDir m_data;
  Journal m_journal;
  CTestPlayClock m_clock;
};

}  // namespace

TEST_F(RealPlay, FourChannelsPlayInStepToOneEnd) {
  const auto paths = Write({});
  CMulPlay play(&m_clock);
  Open(&play, paths);
  play.SetEndCallback(&OnEnd, &m_journal);
  EXPECT_EQ(play.BeginPts(), kGroupStart);
  ASSERT_EQ(play.Play(), 0);
  // Mid-way every channel shows a picture near the group clock at once.
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return play.GetPlayPts() >= kGroupStart + 1500000; }));
  auto inStep = [&] {
    const int64_t clock = play.GetPlayPts();
    for (int ch = 0; ch < 4; ++ch) {
      auto shown = m_journal.Shown(ch);
      if (shown.empty() || std::llabs(shown.back() - clock) > 120000) return false;
    }
    return true;
  };
  EXPECT_TRUE(Drive(m_clock, 10, inStep)) << "channels out of step";
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return !play.IsThreadRunning(); })) << "the group never ended";
  Drive(
      m_clock, 10, [] { return false; }, 20);
  EXPECT_EQ(m_journal.Ends(), 1);
  for (int ch = 0; ch < 4; ++ch) {
    const auto shown = m_journal.Shown(ch);
    // Every picture of the 4 s file was shown in order from the file's first,
    // or dropped where the machine did not keep up.
    EXPECT_EQ(shown.size() + static_cast<size_t>(play.Channel(ch)->DroppedCount()), 100u) << ch;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ch;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), kGroupStart) << ch;
    EXPECT_EQ(shown.back(), kGroupStart + 99 * kFrameUs) << ch;
    const auto m = m_journal.Messages(ch);
    ASSERT_GE(m.size(), 3u) << ch;
    EXPECT_EQ(m.front().first, 1) << ch;  // started
    EXPECT_EQ(m.back().first, 0) << ch;   // thread ended
    EXPECT_TRUE(m_journal.HasMessage(ch, 2)) << ch;
  }
}

TEST_F(RealPlay, SeekLandsOnTheRecordingsNearestKeyFrame) {
  lunoq::test::ColourGroupSpec spec;
  spec.channels = 2;
  spec.gop = 25;  // a key frame every second
  const auto paths = Write(spec);
  CMulPlay play(&m_clock);
  Open(&play, paths);
  ASSERT_EQ(play.Play(), 0);
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return AllShown(2, 3); }));
  play.Pause(1);
  ASSERT_TRUE(Drive(m_clock, 0, [&] { return play.IsPaused(); }));
  Drive(
      m_clock, 0, [] { return false; }, 5);
  struct Case {
    int offsetMs;
    int64_t firstShown;  // from the group's start
  };
  // The recording's index picks the nearer key frame; a tie, or a time in a
  // different second from the later key frame, keeps the earlier one.
  for (const Case c :
       {Case{2500, 2000000}, Case{2300, 2000000}, Case{2700, 3000000}, Case{1000, 1000000}, Case{300, 0}}) {
    std::vector<size_t> before;
    for (int ch = 0; ch < 2; ++ch) before.push_back(m_journal.Shown(ch).size());
    const size_t seeks0 = m_journal.Messages(0).size();
    play.SetPlayTime(c.offsetMs);
    ASSERT_TRUE(Drive(m_clock, 0, [&] {
      auto m = m_journal.Messages(0);
      return std::any_of(m.begin() + static_cast<long>(seeks0), m.end(), [](auto& p) { return p.first == 4; });
    })) << c.offsetMs;
    // One step while paused shows the first picture after the seek.
    ASSERT_EQ(play.PausePlayFrames(-1, 1), 0);
    ASSERT_TRUE(Drive(m_clock, 0, [&] {
      return m_journal.Shown(0).size() > before[0] && m_journal.Shown(1).size() > before[1];
    })) << c.offsetMs;
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_EQ(m_journal.Shown(ch)[before[ch]], kGroupStart + c.firstShown) << "offset " << c.offsetMs << " ch " << ch;
  }
  play.Stop();
}

TEST_F(RealPlay, SideDataComesWithItsTimeStampsAndTheWrittenGps) {
  lunoq::test::ColourGroupSpec spec;
  spec.channels = 2;
  spec.seconds = 3;
  const auto paths = Write(spec);
  CMulPlay play(&m_clock);
  Open(&play, paths);
  play.SetSideDataCallback(&OnSide, &m_journal);
  ASSERT_EQ(play.Play(), 0);
  // Without an end callback the group stays at its end: wait for both channels to get there.
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return m_journal.HasMessage(0, 2) && m_journal.HasMessage(1, 2); }));
  EXPECT_TRUE(play.IsThreadRunning());
  play.Stop();
  std::lock_guard<std::mutex> g(m_journal.lock);
  ASSERT_EQ(m_journal.side.size(), 3u);  // one block a second, from the one channel that holds the latch
  for (size_t i = 0; i < m_journal.side.size(); ++i) {
    const auto& s = m_journal.side[i];
    EXPECT_EQ(s.channel, m_journal.side[0].channel);
    EXPECT_EQ(s.pts, kGroupStart + static_cast<int64_t>(i) * 1000000) << i;
    const auto written = lunoq::datgen::SampleSideData(static_cast<int>(i), s.pts);
    ST_BFrameGps gps{};
    ASSERT_TRUE(GetSideDataSection(s.data.data(), s.data.size(), SIDEDATA_GPS, &gps, sizeof gps)) << i;
    EXPECT_NEAR(gps.lat, written.latitude, 1e-6) << i;
    EXPECT_NEAR(gps.lng, written.longitude, 1e-6) << i;
    EXPECT_EQ(gps.drivenDistance, written.mileage) << i;
    ST_BFrameGSensor gsensor{};
    ASSERT_TRUE(GetSideDataSection(s.data.data(), s.data.size(), SIDEDATA_GSENSOR, &gsensor, sizeof gsensor));
    EXPECT_EQ(gsensor.AccelerateX, written.gsensor[0]) << i;
  }
}

TEST_F(RealPlay, ADamagedChannelFileEndsAloneAndTheOthersPlayOn) {
  lunoq::test::ColourGroupSpec spec;
  spec.damagedChannel = 2;
  const auto paths = Write(spec);
  CMulPlay play(&m_clock);
  Open(&play, paths);
  play.SetEndCallback(&OnEnd, &m_journal);
  ASSERT_EQ(play.Play(), 0);
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return m_journal.HasMessage(2, 2); })) << "the cut channel never ended";
  const size_t damaged = m_journal.Shown(2).size();
  const size_t healthy = m_journal.Shown(0).size();
  EXPECT_GT(damaged, 0u);
  EXPECT_LT(damaged, 100u);
  for (int ch : {0, 1, 3}) EXPECT_FALSE(m_journal.HasMessage(ch, 2)) << ch;
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return !play.IsThreadRunning(); }));
  EXPECT_EQ(m_journal.Shown(2).size(), damaged);
  for (int ch : {0, 1, 3}) {
    EXPECT_EQ(m_journal.Shown(ch).size() + static_cast<size_t>(play.Channel(ch)->DroppedCount()), 100u) << ch;
    EXPECT_GT(m_journal.Shown(ch).size(), healthy) << ch;
  }
  EXPECT_EQ(m_journal.Ends(), 1);
}

// Through the exports, on the real clock: the host's view of one group.
TEST_F(RealPlay, ExportsPlayAGroupToItsEnd) {
  lunoq::test::ColourGroupSpec spec;
  spec.seconds = 2;
  auto paths = Write(spec);
  paths.push_back(m_data.Path() + "/missing.dat");  // a file that is not there leaves its slot empty
  char files[5][260] = {};
  for (size_t i = 0; i < paths.size(); ++i) snprintf(files[i], sizeof files[i], "%s", paths[i].c_str());
  int fileChannels[5] = {};
  CMulPlay* player = nullptr;
  ASSERT_EQ(AVPLAY_OpenFile(nullptr, files, fileChannels, nullptr, 5, nullptr, 0, 0, &player), 0);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(AVPLAY_GetCount(player), 4);
  AVFILEFileInfo_S info{};
  ASSERT_EQ(AVPLAY_GetFileInfo(player, &info), 0);
  const int64_t first = info.llFirstTime;
  const int duration = info.nDuration;
  EXPECT_EQ(first, kGroupStart);
  EXPECT_GT(duration, 0);
  EXPECT_LE(duration, 2000);
  EXPECT_EQ(AVPLAY_SetPlayMsgCallback(player, &m_journal, &OnMsg), 0);
  EXPECT_EQ(AVPLAY_SetEndCallBack(player, &m_journal, &OnEnd), 0);
  EXPECT_EQ(AVPLAY_SetBFrameCallBack(player, &m_journal, &OnSide), 0);
  ASSERT_EQ(AVPLAY_Play(player), 0);
  ASSERT_TRUE(WaitFor([&] {
    int ms = 0;
    return AVPLAY_GetPlayTime(player, &ms) == 0 && ms >= 500;
  }));
  int64_t pts = 0;
  ASSERT_EQ(AVPLAY_GetCurPlayPts(player, &pts), 0);
  EXPECT_GE(pts, kGroupStart + 500000);
  ASSERT_TRUE(WaitFor([&] { return m_journal.Ends() == 1; })) << "no end callback";
  // Once, even while the host waits a little longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(m_journal.Ends(), 1);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(m_journal.Messages(ch).front().first, 1) << ch;
    EXPECT_TRUE(m_journal.HasMessage(ch, 2)) << ch;
  }
  EXPECT_TRUE(m_journal.Messages(4).empty());
  {
    std::lock_guard<std::mutex> g(m_journal.lock);
    ASSERT_EQ(m_journal.side.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const auto& s = m_journal.side[i];
      EXPECT_EQ(s.pts, kGroupStart + static_cast<int64_t>(i) * 1000000);
      ST_BFrameGps gps{};
      ASSERT_TRUE(GetSideDataSection(s.data.data(), s.data.size(), SIDEDATA_GPS, &gps, sizeof gps));
      EXPECT_NEAR(gps.lat, lunoq::datgen::SampleSideData(static_cast<int>(i), s.pts).latitude, 1e-6);
    }
  }
  EXPECT_EQ(AVPLAY_CloseFile(player), 0);
}

namespace {

// The pictures ffprobe counts in a file.
int ProbeFrames(const std::string& path, const char* format = nullptr) {
  const std::string forced = format ? std::string("-f ") + format + " " : "";
  const std::string out = CommandOutput("ffprobe -v error " + forced +
                                        "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                                        "-of csv=p=0 '" +
                                        path + "'");
  return out.empty() ? -1 : std::atoi(out.c_str());
}

// Every frame of a recording decoded by the engine's decoder output, with
// the pictures the codec holds back at the end: the pictures decoded.
int DecodeAll(const char* plugin, const std::string& path) {
  int result = 1;
  auto source = OpenChannelSource(plugin, path.c_str(), 0, nullptr, 0, 0, &result);
  if (!source) return -1;
  AVFILEVideoParam_S video{};
  source->GetVideoParam(&video);
  CDecoderOutput output(nullptr, 0, video.nWidth, video.nHeight, VideoKindFromCodecText(video.szCodec));
  int pictures = 0;
  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  for (int reads = 0; reads < 100000 && source->ReadFrame(&frame, &second) == 0; ++reads) {
    if (frame.nFrameType == AVFILE_FRAME_VIDEO_KEY || frame.nFrameType == AVFILE_FRAME_VIDEO)
      pictures += output.ShowFrame(frame.nFrameType, frame.pData, frame.nLength, frame.llTime) ? 1 : 0;
  }
  return pictures + output.DrainPictures();
}

// A raw stream's NAL units written again with start codes of one length,
// and with its first SEI unit moved to the front.
void Rewrite(const std::string& from, const std::string& to, int codeBytes, bool seiFirst) {
  std::ifstream in(from, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto units = lunoq::datgen::SplitNalUnits(bytes.data(), bytes.size());
  if (seiFirst) {
    auto sei = std::find_if(units.begin(), units.end(), [](auto& u) { return !u.empty() && (u[0] & 0x1F) == 6; });
    if (sei != units.end()) std::rotate(units.begin(), sei, sei + 1);
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  static const char kCode[4] = {0, 0, 0, 1};
  for (const auto& u : units) {
    out.write(kCode + 4 - (codeBytes == 3 ? 3 : 4), codeBytes == 3 ? 3 : 4);
    out.write(reinterpret_cast<const char*>(u.data()), static_cast<std::streamsize>(u.size()));
  }
}

}  // namespace

// Raw streams of the common encoders through the raw reader and the
// engine's decoders: every picture ffprobe counts is decoded.
TEST_F(RealPlay, RawStreamsOfCommonEncodersDecodeEveryPicture) {
  if (!HaveCommand("ffmpeg") || !HaveCommand("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  const std::string source = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -pix_fmt yuv420p ";
  struct Case {
    const char* name;
    std::string encode;  // ffmpeg's output options
    int codeBytes;       // 0: as the encoder wrote them
    bool seiFirst;
  };
  const Case cases[] = {
      {"baseline", "-c:v libx264 -profile:v baseline -g 25", 0, false},
      {"main with B-frames", "-c:v libx264 -profile:v main -bf 3 -g 25", 0, false},
      {"high with B-frames", "-c:v libx264 -profile:v high -bf 3 -g 20", 0, false},
      {"high without B-frames", "-c:v libx264 -profile:v high -bf 0", 0, false},
      {"delimiters first", "-c:v libx264 -bf 2 -x264-params aud=1", 0, false},
      {"SEI first", "-c:v libx264 -bf 2", 0, true},
      {"4-byte codes only", "-c:v libx264 -bf 2", 4, false},
      {"3-byte codes only", "-c:v libx264 -bf 2", 3, false},
      {"two slices a picture", "-c:v libx264 -slices 2 -bf 0", 0, false},
      {"H.265", "-c:v libx265 -x265-params log-level=none:keyint=25", 0, false},
      {"H.265 with delimiters", "-c:v libx265 -x265-params log-level=none:aud=1", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool h265 = c.encode.find("libx265") != std::string::npos;
    const std::string made = m_data / (std::string("made.") + (h265 ? "hevc" : "h264"));
    const std::string path = m_data / "CH01_20230501-100000.h264";
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y " + source + c.encode + " -f " + (h265 ? "hevc" : "h264") + " '" + made + "'")
                        .c_str()),
        0);
    if (c.codeBytes || c.seiFirst) Rewrite(made, path, c.codeBytes, c.seiFirst);
    else fs::copy_file(made, path, fs::copy_options::overwrite_existing);
    const int expected = ProbeFrames(path, h265 ? "hevc" : "h264");
    ASSERT_EQ(expected, 50);
    EXPECT_EQ(DecodeAll("recplug_auds.so", path), expected);
  }
}

// MP4 pictures of other chroma layouts are shown (converted), not dropped unseen.
TEST_F(RealPlay, Mp4OfOtherChromaLayoutsDecodesEveryPicture) {
  if (!HaveCommand("ffmpeg") || !HaveCommand("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  for (const char* format : {"yuv444p", "yuv422p"}) {
    SCOPED_TRACE(format);
    const std::string path = m_data / (std::string(format) + ".mp4");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v libx264 "
                           "-pix_fmt " +
                           std::string(format) + " '" + path + "'")
                              .c_str()),
              0);
    EXPECT_EQ(DecodeAll("recplug_mp4.so", path), ProbeFrames(path));
  }
}

// Backwards over an encoder's MP4 with key frames 10 s apart and reordered
// pictures: the clock runs down from where play was, and each key frame is
// shown when the clock reaches it, the one at the beginning included.
TEST_F(RealPlay, BackwardsShowsEachKeyFrameOfAnMp4WhenTheClockReachesIt) {
  if (!HaveCommand("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::vector<std::string> paths;
  for (int ch = 0; ch < 2; ++ch) {
    paths.push_back(m_data / ("ch" + std::to_string(ch) + ".mp4"));
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=12 -c:v libx264 "
                           "-pix_fmt yuv420p -bf 3 -g 250 -keyint_min 250 -sc_threshold 0 '" +
                           paths.back() + "'")
                              .c_str()),
              0);
  }
  CMulPlay play(&m_clock);
  Open(&play, paths, "recplug_mp4.so");
  const int64_t begin = play.BeginPts();
  ASSERT_EQ(play.Play(), 0);
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return AllShown(2, 1); }));
  play.SetPlayTime(10200);
  ASSERT_TRUE(Drive(m_clock, 10, [&] { return play.GetPlayPts() >= begin + 10300000; }));
  std::vector<size_t> before;
  for (int ch = 0; ch < 2; ++ch) before.push_back(m_journal.Shown(ch).size());
  play.PlayBack(1);
  // At most 10 s of the clock backwards, 100 ms a turn.
  std::vector<std::vector<std::pair<int64_t, int64_t>>> seen(2);  // picture, clock when it was first seen
  ASSERT_TRUE(Drive(
      m_clock, 100,
      [&] {
        const int64_t clock = play.GetPlayPts();
        for (int ch = 0; ch < 2; ++ch) {
          const auto shown = m_journal.Shown(ch);
          for (size_t k = before[ch] + seen[ch].size(); k < shown.size(); ++k) seen[ch].push_back({shown[k], clock});
        }
        return m_journal.HasMessage(0, 3) && m_journal.HasMessage(1, 3);
      },
      400))
      << "the beginning was never reached";
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    // A picture of the forward play may still come after the turn: the
    // two key frames are seen last, the earlier one last of all.
    const int64_t fileBegin = play.Channel(ch)->FileBeginPts();
    ASSERT_GE(seen[ch].size(), 2u);
    EXPECT_EQ(seen[ch][seen[ch].size() - 2].first, fileBegin + 10000000);
    EXPECT_EQ(seen[ch].back().first, fileBegin) << "the key frame at the beginning was never shown";
    // Shown in step, once the clock was there and not before (a turn moves it 100 ms).
    EXPECT_LE(seen[ch].back().second, begin + 200000);
  }
  EXPECT_LE(play.GetPlayPts(), begin + 200000);
  play.Stop();
}

// Forwards to the end of encoders' streams with reordered pictures
// (B-frames): the pictures the decoder still holds at the end are shown
// too, after the last one, each in its frame interval.
TEST_F(RealPlay, TheLastReorderedPicturesAreShownAtTheEnd) {
  if (!HaveCommand("ffmpeg") || !HaveCommand("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  struct Case {
    const char* name;  // the file's name tells the container
    const char* plugin;
    const char* encode;
  };
  const Case cases[] = {
      {"main.mp4", "recplug_mp4.so", "-c:v libx264 -profile:v main -bf 3 -g 25"},
      {"high.flv", "recplug_flv.so", "-c:v libx264 -profile:v high -bf 2 -x264-params aud=1"},
      {"CH01_20230501-100000.h264", "recplug_auds.so", "-c:v libx264 -profile:v high -bf 3 -f h264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_data / c.name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -pix_fmt yuv420p " +
                           std::string(c.encode) + " '" + path + "'")
                              .c_str()),
              0);
    const int frames = ProbeFrames(path, std::string(c.name).ends_with(".h264") ? "h264" : nullptr);
    ASSERT_EQ(frames, 50);
    m_journal.shown[0].clear();
    CMulPlay play(&m_clock);
    Open(&play, {path}, c.plugin);
    play.SetEndCallback(&OnEnd, &m_journal);
    const int ends = m_journal.Ends();
    ASSERT_EQ(play.Play(), 0);
    ASSERT_TRUE(Drive(m_clock, 10, [&] { return m_journal.Ends() > ends; })) << "the group never ended";
    const auto shown = m_journal.Shown(0);
    EXPECT_EQ(shown.size() + static_cast<size_t>(play.Channel(0)->DroppedCount()), static_cast<size_t>(frames));
    play.Stop();
  }
}
