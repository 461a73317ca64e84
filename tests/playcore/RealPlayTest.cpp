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
#include "support/TempDir.h"

namespace fs = std::filesystem;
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
    const bool shown = m_inner.ShowFrame(kind, data, length, pts);
    if (shown) {
      std::lock_guard<std::mutex> g(m_j->lock);
      m_j->shown[m_ch].push_back(pts);
    }
    return shown;
  }
  void Redraw() override { m_inner.Redraw(); }
  void Reset() override { m_inner.Reset(); }
  void SetPause(int paused) override { m_inner.SetPause(paused); }
  void FreeDraw() override { m_inner.FreeDraw(); }

 private:
  CDecoderOutput m_inner;
  Journal* m_j;
  int m_ch;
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
    fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", m_program / "recplug_dat.so");
    chmod((m_program / "recplug_dat.so").c_str(), 0755);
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
  void Open(CMulPlay* play, const std::vector<std::string>& paths) {
    std::vector<ChannelOpen> open;
    for (size_t i = 0; i < paths.size(); ++i) {
      ChannelOpen c;
      c.path = paths[i];
      c.source = OpenChannelSource("recplug_dat.so", paths[i].c_str(), 0, nullptr, 0, 0, &c.openResult);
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
  Drive(m_clock, 10, [] { return false; }, 20);
  EXPECT_EQ(m_journal.Ends(), 1);
  for (int ch = 0; ch < 4; ++ch) {
    const auto shown = m_journal.Shown(ch);
    // Every picture of the 4 s file was decoded, in order, from the file's first.
    EXPECT_EQ(shown.size(), 100u) << ch;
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
  Drive(m_clock, 0, [] { return false; }, 5);
  struct Case {
    int offsetMs;
    int64_t firstShown;  // from the group's start
  };
  // The recording's index picks the nearer key frame; a tie, or a time in a
  // different second from the later key frame, keeps the earlier one.
  for (const Case c : {Case{2500, 2000000}, Case{2300, 2000000}, Case{2700, 3000000}, Case{1000, 1000000},
                       Case{300, 0}}) {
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
    EXPECT_EQ(m_journal.Shown(ch).size(), 100u) << ch;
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
