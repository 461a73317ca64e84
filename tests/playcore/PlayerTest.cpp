// The group and channel players over generated channel frames, a clock the
// test drives and an output that records what each channel showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DriveClock.h"
#include "SteppedClock.h"
#include "playcore/players/ConQue.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"

namespace {

constexpr int64_t kBegin = 1700000000LL * 1000000;
constexpr int64_t kFrameUs = 40000;  // 25 frames per second
constexpr int kKeyEvery = 10;
constexpr int kSideEvery = 25;

struct GenFrame {
  int kind;
  int64_t pts;
  std::vector<uint8_t> data;
};

// frames pictures at 25 fps from begin, a key frame every 10, a GPS side-data frame every 25.
std::vector<GenFrame> MakeFrames(int64_t begin, int pictures) {
  std::vector<GenFrame> out;
  for (int i = 0; i < pictures; ++i) {
    const int64_t pts = begin + i * kFrameUs;
    if (i % kSideEvery == 0) {
      std::vector<uint8_t> side(4 + 44, 0);
      side[0] = 0x08;
      side[2] = static_cast<uint8_t>(side.size());
      memcpy(side.data() + 4, &pts, sizeof(pts));
      out.push_back({AVFILE_FRAME_SIDEDATA, pts, side});
    }
    out.push_back({i % kKeyEvery == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, pts, std::vector<uint8_t>(16, 1)});
  }
  return out;
}

class FakeSource : public IChannelSource {
 public:
  // durationMs: what the file information reports (0: the frames' span).
  FakeSource(int64_t begin, int pictures, int failAfter = -1, int durationMs = 0)
      : m_frames(MakeFrames(begin, pictures)),
        m_begin(begin),
        m_durationMs(durationMs ? durationMs : static_cast<int>(pictures * kFrameUs / 1000)),
        m_failAfter(failAfter) {}

  void SetPictureSize(int width, int height) {
    m_width = width;
    m_height = height;
  }

  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    if (m_failAfter >= 0 && m_reads >= m_failAfter) return 1;
    if (m_pos >= m_frames.size()) return 1;
    ++m_reads;
    Fill(frame, m_frames[m_pos++]);
    m_backPos = m_pos;
    *second = {};
    return 0;
  }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    while (m_pos < m_frames.size() && m_frames[m_pos].kind != AVFILE_FRAME_VIDEO_KEY) ++m_pos;
    return ReadFrame(frame, second);
  }
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    // The key frame before the one returned last (or before the read position).
    size_t i = m_backPos;
    while (i > 0) {
      --i;
      if (m_frames[i].kind == AVFILE_FRAME_VIDEO_KEY) {
        m_backPos = i;
        m_pos = i + 1;
        Fill(frame, m_frames[i]);
        *second = {};
        return 0;
      }
    }
    return 1;
  }
  int SeekBegin() override {
    m_pos = 0;
    m_backPos = m_frames.size();
    return 0;
  }
  int64_t SeekIFrameAndGetPts(int64_t pts) override {
    size_t key = 0;
    for (size_t i = 0; i < m_frames.size(); ++i) {
      if (m_frames[i].pts > pts) break;
      if (m_frames[i].kind == AVFILE_FRAME_VIDEO_KEY) key = i;
    }
    m_pos = key;
    m_backPos = key + 1;
    return m_frames[key].pts;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = m_begin;
    info->nDuration = m_durationMs;
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    param->nWidth = m_width;
    param->nHeight = m_height;
    param->dFrameRate = 25.0;
    strcpy(param->szCodec, "h264");
    return 0;
  }

 private:
  static void Fill(AVFILEFrame_S* out, GenFrame& in) {
    *out = {};
    out->llTime = in.pts;
    out->pData = in.data.data();
    out->nLength = static_cast<int>(in.data.size());
    out->nFrameType = in.kind;
  }
  std::vector<GenFrame> m_frames;
  int m_width = 352;
  int m_height = 288;
  int64_t m_begin;
  int m_durationMs;
  int m_failAfter;
  int m_reads = 0;
  size_t m_pos = 0;
  size_t m_backPos = 0;
};

// Everything the channels showed and reported, in order.
struct Recorder {
  std::mutex lock;
  std::vector<std::vector<int64_t>> shown = std::vector<std::vector<int64_t>>(16);
  std::vector<std::vector<std::pair<int, int>>> messages = std::vector<std::vector<std::pair<int, int>>>(16);
  std::vector<std::pair<int, int64_t>> side;
  std::vector<int64_t> sidePayloadPts;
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
};

class SpyOutput : public IChannelOutput {
 public:
  SpyOutput(Recorder* r, int ch) : m_r(r), m_ch(ch) {}
  bool ShowFrame(int, const uint8_t*, int, int64_t pts) override {
    std::lock_guard<std::mutex> g(m_r->lock);
    m_r->shown[m_ch].push_back(pts);
    return true;
  }
  void Redraw() override {}
  void Reset() override {}

 private:
  Recorder* m_r;
  int m_ch;
};

void OnMsg(int ch, int msg, int param, void* user) {
  auto* r = static_cast<Recorder*>(user);
  std::lock_guard<std::mutex> g(r->lock);
  r->messages[ch].push_back({msg, param});
}

int OnEnd(int, void* user) {
  auto* r = static_cast<Recorder*>(user);
  std::lock_guard<std::mutex> g(r->lock);
  ++r->ends;
  return 0;
}

void OnSide(int ch, const void* data, int length, unsigned low, unsigned high, void* user) {
  auto* r = static_cast<Recorder*>(user);
  std::lock_guard<std::mutex> g(r->lock);
  const int64_t pts = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  r->side.push_back({ch, pts});
  int64_t inside = 0;
  if (length >= 12) memcpy(&inside, static_cast<const uint8_t*>(data) + 4, sizeof(inside));
  r->sidePayloadPts.push_back(inside);
}

using lunoq::test::Drive;

struct Group {
  CTestPlayClock clock;
  Recorder rec;
  CMulPlay play{&clock};

  // failAfter: per channel, the reads after which its file is damaged (-1 none).
  explicit Group(int channels, int pictures = 100, std::vector<int> failAfter = {}, int durationMs = 0) {
    std::vector<ChannelOpen> open;
    for (int i = 0; i < channels; ++i) {
      const int fail = i < static_cast<int>(failAfter.size()) ? failAfter[i] : -1;
      open.push_back({std::make_unique<FakeSource>(kBegin, pictures, fail, durationMs),
                      std::make_unique<SpyOutput>(&rec, i), "ch" + std::to_string(i) + ".dat"});
    }
    play.SetPlayMsgCallback(&OnMsg, &rec);
    EXPECT_EQ(play.OpenFile(std::move(open)), 0);
  }
  bool AllShown(int n) {
    for (int i = 0; i < play.Count(); ++i)
      if (static_cast<int>(rec.Shown(i).size()) < n) return false;
    return true;
  }
  void Idle(int64_t ms) {
    Drive(
        clock, 0, [] { return false; }, static_cast<int>(ms / 10));
  }
};

}  // namespace

TEST(ConQueTest, PopsInOrderAndReportsEmpty) {
  TConQue<CMulPlay::Cmd> q;
  CMulPlay::Cmd c;
  EXPECT_FALSE(q.Pop(&c));
  for (int i = 1; i <= 3; ++i) q.Push({i, i * 10, 0});
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(q.Pop(&c));
    EXPECT_EQ(c.id, i);
    EXPECT_EQ(c.param1, i * 10);
  }
  EXPECT_FALSE(q.Pop(&c));
}

TEST(GroupPlayerTest, FourChannelsPlayInStep) {
  Group g(4);
  EXPECT_EQ(g.play.BeginPts(), kBegin);
  EXPECT_EQ(g.play.EndPts(), kBegin + 100 * kFrameUs);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.play.GetPlayPts() >= kBegin + 2000000; }));
  // A channel that falls behind (a busy machine) catches up: within a bounded
  // time every channel shows a picture within 100 ms of the clock at once.
  auto inStep = [&] {
    const int64_t clock = g.play.GetPlayPts();
    for (int ch = 0; ch < 4; ++ch) {
      auto shown = g.rec.Shown(ch);
      if (shown.empty() || std::llabs(shown.back() - clock) > 100000) return false;
    }
    return true;
  };
  EXPECT_TRUE(Drive(g.clock, 10, inStep)) << "channels out of step";
  for (int ch = 0; ch < 4; ++ch) {
    auto shown = g.rec.Shown(ch);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ch;
  }
  g.play.Stop();
}

TEST(GroupPlayerTest, MessagesInOrderAndEndCallbackOnce) {
  Group g(4, 25);
  g.play.SetEndCallback(&OnEnd, &g.rec);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return !g.play.IsThreadRunning(); }));
  g.Idle(100);
  EXPECT_EQ(g.rec.ends, 1);
  for (int ch = 0; ch < 4; ++ch) {
    auto m = g.rec.Messages(ch);
    ASSERT_GE(m.size(), 3u) << ch;
    EXPECT_EQ(m.front().first, 1) << ch;  // started
    EXPECT_EQ(m.back().first, 0) << ch;   // thread ended
    EXPECT_TRUE(g.rec.HasMessage(ch, 2)) << ch;
    // Every picture, but those dropped where the machine did not keep up.
    EXPECT_EQ(static_cast<int>(g.rec.Shown(ch).size()) + g.play.Channel(ch)->DroppedCount(), 25) << ch;
  }
  std::vector<size_t> firstRun;
  for (int ch = 0; ch < 4; ++ch) firstRun.push_back(g.rec.Shown(ch).size());
  // Played again after the end: every file from its beginning again, and one more end callback.
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return !g.play.IsThreadRunning(); }));
  EXPECT_EQ(g.rec.ends, 2);
  for (int ch = 0; ch < 4; ++ch) {
    auto shown = g.rec.Shown(ch);
    ASSERT_EQ(static_cast<int>(shown.size() - firstRun[ch]) + g.play.Channel(ch)->DroppedCount(), 25) << ch;
    EXPECT_EQ(shown[firstRun[ch]], shown[0]) << ch;
  }
}

TEST(GroupPlayerTest, PauseHoldsPicturesAndResumeGoesOn) {
  Group g(2);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(10); }));
  EXPECT_EQ(g.play.Pause(1), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.rec.HasMessage(0, 5) && g.rec.HasMessage(1, 5); }));
  EXPECT_EQ(g.play.Pause(1), 1);  // already paused
  const size_t before = g.rec.Shown(0).size();
  const int64_t clock = g.play.GetPlayPts();
  Drive(
      g.clock, 10, [] { return false; }, 100);
  EXPECT_EQ(g.rec.Shown(0).size(), before);
  EXPECT_EQ(g.play.GetPlayPts(), clock);
  EXPECT_EQ(g.play.Pause(0), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() > before + 5; }));
  g.play.Stop();
}

TEST(GroupPlayerTest, SeekLandsOnKeyFrameBeforeTarget) {
  Group g(2);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(3); }));
  g.play.Pause(1);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.IsPaused(); }));
  g.Idle(50);
  const size_t before0 = g.rec.Shown(0).size();
  const size_t before1 = g.rec.Shown(1).size();
  g.play.SetPlayTime(2500);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.rec.HasMessage(0, 4) && g.rec.HasMessage(1, 4); }));
  auto m = g.rec.Messages(0);
  auto seek = std::find_if(m.begin(), m.end(), [](auto& p) { return p.first == 4; });
  EXPECT_EQ(seek->second, 2500000);
  g.play.Pause(0);
  ASSERT_TRUE(Drive(g.clock, 1, [&] { return g.rec.Shown(0).size() > before0 && g.rec.Shown(1).size() > before1; }));
  // Key frames every 400 ms: the one at 2.4 s is the first shown.
  EXPECT_EQ(g.rec.Shown(0)[before0], kBegin + 2400000);
  EXPECT_EQ(g.rec.Shown(1)[before1], kBegin + 2400000);
  g.play.Stop();
}

TEST(GroupPlayerTest, SeekOffsetKeepsSixtyFourBits) {
  Group g(1, 100, {}, 2 * 3600 * 1000);  // the file says it lasts two hours
  ASSERT_EQ(g.play.Play(), 0);
  g.play.Pause(1);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.IsPaused(); }));
  const int64_t offsetMs = 5000000;  // 83 minutes: 5e9 microseconds, beyond 32 bits
  g.play.SetPlayTime(offsetMs);
  // The group sets its clock after it queued the channels' seeks: wait for both.
  Drive(g.clock, 0, [&] { return g.rec.HasMessage(0, 4) && g.play.GetPlayPts() == kBegin + offsetMs * 1000; });
  EXPECT_TRUE(g.rec.HasMessage(0, 4));
  EXPECT_EQ(g.play.GetPlayPts(), kBegin + offsetMs * 1000);
  g.play.Stop();
}

TEST(GroupPlayerTest, RateScalesTheClock) {
  struct Case {
    int exponent;
    int accepted;
  };
  // Every exponent is accepted: the main program steps from -3 to 6 by default, and further by its settings.
  for (Case c : {Case{-2, 0}, Case{-1, 0}, Case{3, 0}, Case{4, 0}, Case{-3, 0}, Case{5, 0}, Case{6, 0}, Case{-40, 0},
                 Case{40, 0}}) {
    CMulPlay play;
    EXPECT_EQ(play.SetRate(c.exponent, 0), c.accepted) << c.exponent;
  }
  // A long channel so the end is never near; the channel holds the clock only to pictures it showed.
  // The clock moves only while the group and channel threads wait on it, so they take the same turns
  // however loaded the machine is.
  for (int exponent : {-3, -1, 2, 5}) {
    SCOPED_TRACE(exponent);
    lunoq::test::CSteppedPlayClock clock;
    Recorder rec;
    CMulPlay play(&clock);
    // Faster than normal the channel plays 1920 x 1080 pictures, of which fast play reads the key
    // pictures only, so that it keeps up with the clock it holds back.
    auto source = std::make_unique<FakeSource>(kBegin, 3000);
    if (exponent > 0) source->SetPictureSize(1920, 1080);
    std::vector<ChannelOpen> open;
    open.push_back({std::move(source), std::make_unique<SpyOutput>(&rec, 0), "ch0.dat"});
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    play.SetRate(exponent, 0);
    for (int turn = 0; turn < 100 && play.GetPlayRate() != exponent; ++turn) ASSERT_TRUE(clock.RunFor(10));
    ASSERT_EQ(play.GetPlayRate(), exponent);
    const int64_t from = play.GetPlayPts();
    ASSERT_TRUE(clock.RunFor(2000));  // 2 s of uptime
    const int64_t moved = play.GetPlayPts() - from;
    if (exponent == 5) {
      EXPECT_GT(moved, 4000000) << "32x should move well beyond 2 s";
    } else if (exponent == 2) {
      EXPECT_GT(moved, 4000000) << "4x should move well beyond 2 s";
    } else if (exponent == -3) {
      EXPECT_LT(moved, 500000) << "an eighth of the speed should stay near 250 ms";
      EXPECT_GT(moved, 100000);
    } else {
      EXPECT_LT(moved, 1500000) << "half speed should stay near 1 s";
      EXPECT_GT(moved, 500000);
    }
    play.Stop();
  }
}

TEST(GroupPlayerTest, BackwardsShowsEarlierPicturesToTheBeginning) {
  Group g(2, 50);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(30); }));
  const size_t before = g.rec.Shown(0).size();
  g.play.PlayBack(1);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.HasMessage(0, 3) && g.rec.HasMessage(1, 3); }));
  auto shown = g.rec.Shown(0);
  ASSERT_GT(shown.size(), before + 2);
  EXPECT_TRUE(std::is_sorted(shown.begin() + before, shown.end(), std::greater<>()));
  EXPECT_EQ(shown.back(), kBegin);
  g.play.Stop();
}

// A machine too slow for the pictures: every picture costs the channel
// thread showMs of the play clock to show and skipMs to decode unshown.
// Each picture shown is noted with the group clock at that moment.
class SlowOutput : public IChannelOutput {
 public:
  struct Shown {
    int64_t pts;
    int64_t clock;
  };
  // done: set when the test ends, so that the costs end at once.
  SlowOutput(IPlayClock* clock, const CMulPlay* const* group, int showMs, int skipMs, std::mutex* lock,
             std::vector<Shown>* shown, lunoq::Event* done)
      : m_clock(clock),
        m_group(group),
        m_showMs(showMs),
        m_skipMs(skipMs),
        m_lock(lock),
        m_shown(shown),
        m_done(done) {}
  bool ShowFrame(int, const uint8_t*, int, int64_t pts) override {
    {
      std::lock_guard<std::mutex> g(*m_lock);
      m_shown->push_back({pts, const_cast<CMulPlay*>(*m_group)->GetPlayPts()});
    }
    m_clock->Wait(*m_done, m_showMs);
    return true;
  }
  void SkipFrame(int, const uint8_t*, int, int64_t) override { m_clock->Wait(*m_done, m_skipMs); }
  void Redraw() override {}
  void Reset() override {}

 private:
  IPlayClock* m_clock;
  const CMulPlay* const* m_group;
  int m_showMs;
  int m_skipMs;
  std::mutex* m_lock;
  std::vector<Shown>* m_shown;
  lunoq::Event* m_done;
};

// Starved channels stay on the group clock: they drop pictures rather than
// show them late, and the clock runs at the rate whatever the channels do.
TEST(GroupPlayerTest, StarvedChannelsDropPicturesAndStayOnTheClock) {
  struct Case {
    int channels;
    int exponent;
    int showMs, skipMs;
    const char* extension;
  };
  for (const Case& c : {Case{16, 0, 60, 20, ".dat"}, Case{16, 0, 60, 20, ".mp4"}, Case{4, 1, 30, 10, ".dat"},
                        Case{4, 2, 30, 10, ".dat"}, Case{4, 2, 30, 10, ".mp4"}, Case{4, 3, 15, 5, ".mp4"}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at 2^" + std::to_string(c.exponent) + c.extension);
    lunoq::test::CSteppedPlayClock clock;
    std::mutex lock;
    std::vector<std::vector<SlowOutput::Shown>> shown(c.channels);
    lunoq::Event done{true, false};
    CMulPlay* group = nullptr;
    CMulPlay play(&clock);
    group = &play;
    std::vector<ChannelOpen> open;
    for (int i = 0; i < c.channels; ++i)
      open.push_back({std::make_unique<FakeSource>(kBegin, 3000),
                      std::make_unique<SlowOutput>(&clock, &group, c.showMs, c.skipMs, &lock, &shown[i], &done),
                      "ch" + std::to_string(i) + c.extension});
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    play.SetRate(c.exponent, 0);
    for (int turn = 0; turn < 100 && play.GetPlayRate() != c.exponent; ++turn) ASSERT_TRUE(clock.RunFor(10));
    ASSERT_TRUE(clock.RunFor(500));
    std::vector<size_t> from(c.channels);
    {
      std::lock_guard<std::mutex> g(lock);
      for (int i = 0; i < c.channels; ++i) from[i] = shown[i].size();
    }
    const int64_t clockFrom = play.GetPlayPts();
    ASSERT_TRUE(clock.RunFor(1000));
    const int64_t moved = play.GetPlayPts() - clockFrom;
    const int64_t expected = 1000000LL << c.exponent;
    EXPECT_GE(moved, expected * 95 / 100) << "fast play fell short";
    EXPECT_LE(moved, expected * 105 / 100);
    // What the channels show while they stop is not looked at.
    const auto measured = [&] {
      std::lock_guard<std::mutex> g(lock);
      return shown;
    }();
    done.Set();
    play.Stop();
    for (int i = 0; i < c.channels; ++i) {
      ASSERT_GT(measured[i].size(), from[i] + 3) << "channel " << i << " stopped showing";
      for (size_t k = from[i]; k < measured[i].size(); ++k) {
        EXPECT_LE(std::llabs(measured[i][k].pts - measured[i][k].clock), kFrameUs)
            << "channel " << i << " picture " << measured[i][k].pts - kBegin << " at clock "
            << measured[i][k].clock - kBegin;
      }
    }
    EXPECT_GT(play.Channel(0)->DroppedCount(), 0) << "the machine was meant to be too slow";
  }
}

// A starved channel drops late pictures, but never the last one there is:
// when the file ends the pane keeps the file's last picture.
TEST(GroupPlayerTest, AStarvedChannelStillShowsTheLastPictureOfItsFile) {
  for (const int showMs : {60, 100, 130}) {
    SCOPED_TRACE(std::to_string(showMs) + " ms a picture");
    constexpr int kChannels = 4;
    constexpr int kPictures = 50;
    constexpr int64_t kLast = kBegin + (kPictures - 1) * kFrameUs;
    lunoq::test::CSteppedPlayClock clock;
    std::mutex lock;
    std::vector<std::vector<SlowOutput::Shown>> shown(kChannels);
    lunoq::Event done{true, false};
    CMulPlay* group = nullptr;
    CMulPlay play(&clock);
    group = &play;
    std::vector<ChannelOpen> open;
    for (int i = 0; i < kChannels; ++i)
      open.push_back({std::make_unique<FakeSource>(kBegin, kPictures),
                      std::make_unique<SlowOutput>(&clock, &group, showMs, 10, &lock, &shown[i], &done),
                      "ch" + std::to_string(i) + ".mp4"});
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    // Each channel ends its file, or shows its last picture.
    const auto over = [&] {
      std::lock_guard<std::mutex> g(lock);
      for (int i = 0; i < kChannels; ++i) {
        const bool last = !shown[i].empty() && shown[i].back().pts == kLast;
        if (!last && !play.Channel(i)->EndReached()) return false;
      }
      return true;
    };
    for (int turn = 0; turn < 2000 && !over(); ++turn) ASSERT_TRUE(clock.RunFor(10));
    done.Set();
    const int dropped = play.Channel(0)->DroppedCount();
    play.Stop();
    for (int i = 0; i < kChannels; ++i) {
      ASSERT_FALSE(shown[i].empty()) << i;
      EXPECT_EQ(shown[i].back().pts, kLast) << "channel " << i;
    }
    EXPECT_GT(dropped, 0) << "the machine was meant to be too slow";
  }
}

// Backwards the clock runs down at the rate and every channel shows each
// earlier key picture when the clock reaches it, in step with the others.
TEST(GroupPlayerTest, BackwardsShowsEachKeyPictureWhenTheClockReachesIt) {
  for (int exponent : {0, 2}) {
    SCOPED_TRACE(exponent);
    constexpr int kChannels = 3;
    lunoq::test::CSteppedPlayClock clock;
    std::mutex lock;
    std::vector<std::vector<SlowOutput::Shown>> shown(kChannels);
    lunoq::Event done{true, false};
    Recorder rec;
    CMulPlay* group = nullptr;
    CMulPlay play(&clock);
    group = &play;
    std::vector<ChannelOpen> open;
    for (int i = 0; i < kChannels; ++i)
      open.push_back({std::make_unique<FakeSource>(kBegin, 100),
                      std::make_unique<SlowOutput>(&clock, &group, 1, 1, &lock, &shown[i], &done),
                      "ch" + std::to_string(i) + ".mp4"});
    play.SetPlayMsgCallback(&OnMsg, &rec);
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    ASSERT_TRUE(clock.RunFor(2500));
    play.SetRate(exponent, 0);
    play.PlayBack(1);
    std::vector<size_t> from(kChannels);
    ASSERT_TRUE(clock.RunFor(20));
    {
      std::lock_guard<std::mutex> g(lock);
      for (int i = 0; i < kChannels; ++i) from[i] = shown[i].size();
    }
    for (int turn = 0; turn < 400 && !(rec.HasMessage(0, 3) && rec.HasMessage(1, 3) && rec.HasMessage(2, 3)); ++turn)
      ASSERT_TRUE(clock.RunFor(10));
    const auto measured = [&] {
      std::lock_guard<std::mutex> g(lock);
      return shown;
    }();
    done.Set();
    play.Stop();
    std::vector<int64_t> first;
    for (int i = 0; i < kChannels; ++i) {
      std::vector<int64_t> keys;
      for (size_t k = from[i]; k < measured[i].size(); ++k) {
        const SlowOutput::Shown& m = measured[i][k];
        keys.push_back(m.pts);
        EXPECT_LE(std::llabs(m.pts - m.clock), kFrameUs << exponent)
            << "channel " << i << " picture " << m.pts - kBegin << " at clock " << m.clock - kBegin;
      }
      ASSERT_FALSE(keys.empty()) << i;
      EXPECT_EQ(keys.back(), kBegin) << i;
      EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << i;
      for (int64_t pts : keys) EXPECT_EQ((pts - kBegin) % (kKeyEvery * kFrameUs), 0) << "not a key picture";
      if (i == 0) first = keys;
      EXPECT_EQ(keys, first) << "channel " << i << " out of step";
    }
  }
}

// Rates far beyond what the arithmetic can scale still play: the clock is
// scaled without overflow both ways.
TEST(GroupPlayerTest, ExtremeRatesKeepTheClockSound) {
  for (int exponent : {40, -40}) {
    SCOPED_TRACE(exponent);
    Group g(1, 3000);
    ASSERT_EQ(g.play.Play(), 0);
    ASSERT_EQ(g.play.SetRate(exponent, 0), 0);
    ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.GetPlayRate() == exponent; }));
    const int64_t from = g.play.GetPlayPts();
    Drive(
        g.clock, 10, [] { return false; }, 30);
    if (exponent < 0) {
      EXPECT_EQ(g.play.GetPlayPts(), from);
    }
    g.play.Stop();
  }
}

// A seek queued while stopped (the slider dragged before play) is dropped by
// the start and no longer keeps the channels from moving the clock.
TEST(GroupPlayerTest, ASeekQueuedBeforePlayLeavesTheClockToTheChannels) {
  Group g(1, 200);
  ASSERT_EQ(g.play.SetPlayTime(2000), 0);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(3); }));
  g.play.Pause(1);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.IsPaused() && g.rec.HasMessage(0, 5); }));
  g.Idle(50);
  const int64_t shownLast = g.rec.Shown(0).back();
  ASSERT_EQ(g.play.PausePlayFrames(-1, 25), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.rec.HasMessage(0, 6); }));
  // 25 pictures of 40 ms: the clock follows the last of them.
  EXPECT_EQ(g.play.GetPlayPts(), shownLast + 25 * kFrameUs);
  g.play.Pause(0);
  // Backwards to the beginning: the channel pulls the clock back and the end callback fires.
  g.play.SetEndCallback(&OnEnd, &g.rec);
  g.play.PlayBack(1);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return !g.play.IsThreadRunning(); }));
  EXPECT_EQ(g.rec.ends, 1);
  EXPECT_LE(g.play.GetPlayPts(), kBegin);
}

// Rate mode 0 reads key pictures only from a rate that depends on the picture
// size: from 2x at 1920 x 1080, from 32x at 704 x 576, never below 2x.
TEST(GroupPlayerTest, FastPlayReadsKeyPicturesOnlyFromARateBySize) {
  struct Case {
    int width, height, exponent, mode;
    bool keyOnly;
  };
  for (const Case& c : {Case{1920, 1080, 1, 0, true}, Case{3840, 2160, 1, 0, true}, Case{704, 576, 4, 0, false},
                        Case{704, 576, 5, 0, true}, Case{352, 288, 1, 0, false}, Case{1920, 1080, 1, 1, false},
                        Case{352, 288, 2, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at 2^" + std::to_string(c.exponent) +
                 " mode " + std::to_string(c.mode));
    CTestPlayClock clock;
    Recorder rec;
    CMulPlay play(&clock);
    auto source = std::make_unique<FakeSource>(kBegin, 3000);
    source->SetPictureSize(c.width, c.height);
    std::vector<ChannelOpen> open;
    open.push_back({std::move(source), std::make_unique<SpyOutput>(&rec, 0), "ch0.dat"});
    play.SetPlayMsgCallback(&OnMsg, &rec);
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    play.SetRate(c.exponent, c.mode);
    ASSERT_TRUE(Drive(clock, 0, [&] { return play.GetPlayRate() == c.exponent; }));
    // A seek far past what was read ahead at normal speed: what is shown from there was read at the rate.
    const int64_t from = kBegin + 40 * 1000000LL;
    play.SetPlayTime(40000);
    auto after = [&] {
      std::vector<int64_t> out;
      for (int64_t pts : rec.Shown(0))
        if (pts >= from) out.push_back(pts);
      return out;
    };
    ASSERT_TRUE(Drive(clock, 10, [&] { return after().size() >= 12; }));
    const std::vector<int64_t> shown = after();
    const auto keys = std::count_if(shown.begin(), shown.end(),
                                    [](int64_t pts) { return (pts - kBegin) % (kKeyEvery * kFrameUs) == 0; });
    if (c.keyOnly) {
      EXPECT_EQ(keys, static_cast<long>(shown.size()));
    } else {
      EXPECT_LT(keys, static_cast<long>(shown.size()));
    }
    play.Stop();
  }
}

TEST(GroupPlayerTest, StepsWhilePaused) {
  Group g(3);
  ASSERT_EQ(g.play.PausePlayFrames(-1, 3), 1);  // not paused
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(2); }));
  g.play.Pause(1);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.IsPaused(); }));
  g.Idle(50);
  std::vector<size_t> before;
  for (int ch = 0; ch < 3; ++ch) before.push_back(g.rec.Shown(ch).size());
  ASSERT_EQ(g.play.PausePlayFrames(-1, 3), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] {
    for (int ch = 0; ch < 3; ++ch)
      if (!g.rec.HasMessage(ch, 6)) return false;
    return true;
  }));
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(g.rec.Shown(ch).size(), before[ch] + 3) << ch;
    auto m = g.rec.Messages(ch);
    auto step = std::find_if(m.begin(), m.end(), [](auto& p) { return p.first == 6; });
    EXPECT_EQ(step->second, 0) << ch;
  }
  g.play.Stop();
}

TEST(GroupPlayerTest, SideDataReachesCallbackWithTimeStamps) {
  Group g(2, 60);
  g.play.SetSideDataCallback(&OnSide, &g.rec);
  g.play.SetEndCallback(&OnEnd, &g.rec);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return !g.play.IsThreadRunning(); }));
  std::lock_guard<std::mutex> lock(g.rec.lock);
  ASSERT_EQ(g.rec.side.size(), 3u);  // frames 0, 25, 50
  for (size_t i = 0; i < g.rec.side.size(); ++i) {
    // The first channel that delivered holds the latch; the other's frames are dropped.
    EXPECT_EQ(g.rec.side[i].first, g.rec.side[0].first);
    EXPECT_EQ(g.rec.side[i].second, kBegin + static_cast<int64_t>(i) * kSideEvery * kFrameUs);
    EXPECT_EQ(g.rec.sidePayloadPts[i], g.rec.side[i].second);
  }
}

TEST(GroupPlayerTest, DamagedChannelEndsAlone) {
  Group g(4, 100, {-1, -1, 12, -1});
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.HasMessage(2, 2); }));
  const size_t damaged = g.rec.Shown(2).size();
  const size_t healthy = g.rec.Shown(0).size();
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() > healthy + 20; }));
  EXPECT_EQ(g.rec.Shown(2).size(), damaged);
  for (int ch : {0, 1, 3}) EXPECT_FALSE(g.rec.HasMessage(ch, 2)) << ch;
  g.play.Stop();
}

// Damaged recordings carry any begin time: a channel beside one that begins
// at the ends of the 64-bit range plays, seeks and steps without overflow.
TEST(GroupPlayerTest, BeginTimesAtTheEndsOfTheRangePlayWithoutOverflow) {
  for (int64_t odd : {INT64_MAX, INT64_MIN, INT64_MAX - 1000000, INT64_MIN + 1}) {
    SCOPED_TRACE(odd);
    CTestPlayClock clock;
    Recorder rec;
    CMulPlay play(&clock);
    std::vector<ChannelOpen> open;
    // The healthy channel lasts longer, so the group clock follows it.
    open.push_back({std::make_unique<FakeSource>(kBegin, 200), std::make_unique<SpyOutput>(&rec, 0), "a.dat"});
    open.push_back({std::make_unique<FakeSource>(odd, 1), std::make_unique<SpyOutput>(&rec, 1), "b.dat"});
    play.SetPlayMsgCallback(&OnMsg, &rec);
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    ASSERT_TRUE(Drive(clock, 10, [&] { return rec.Shown(0).size() >= 5; }));
    play.SetPlayTime(2000);
    ASSERT_TRUE(Drive(clock, 10, [&] { return rec.HasMessage(0, 4) && rec.HasMessage(1, 4); }));
    ASSERT_TRUE(Drive(clock, 10, [&] {
      auto shown = rec.Shown(0);
      return !shown.empty() && shown.back() >= kBegin + 2000000;
    }));
    play.PlayBack(1);
    ASSERT_TRUE(Drive(clock, 10, [&] { return rec.HasMessage(0, 3); }));
    play.Stop();
    EXPECT_EQ(play.Channel(0)->TranslatePts(kBegin), kBegin) << "the clock channel keeps its own times";
  }
}

TEST(GroupPlayerTest, NextFileOnEmptySlotFails) {
  CTestPlayClock clock;
  Recorder rec;
  CMulPlay play(&clock);
  std::vector<ChannelOpen> open;
  open.push_back({std::make_unique<FakeSource>(kBegin, 10), std::make_unique<SpyOutput>(&rec, 0), "a.dat"});
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  EXPECT_EQ(play.OpenNextFile(3, std::make_unique<FakeSource>(kBegin, 10), "b.dat"), 1);
  EXPECT_EQ(play.OpenNextFile(0, std::make_unique<FakeSource>(kBegin + 400000, 10), "b.dat"), 0);
  EXPECT_EQ(play.Channel(0)->Path(), "b.dat");
  EXPECT_EQ(play.Channel(0)->FileBeginPts(), kBegin + 400000);
  CMulPlay empty(&clock);
  EXPECT_EQ(empty.OpenNextFile(0, std::make_unique<FakeSource>(kBegin, 10), "c.dat"), 1);
}

// Threads that do not stop in time: a channel whose pictures block until the
// test opens the gate. What such a thread uses must outlive it.
namespace {

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> entered{0};
  std::atomic<int> destroyed{0};
};

class GateOutput : public IChannelOutput {
 public:
  explicit GateOutput(Gate* gate) : m_gate(gate) {}
  ~GateOutput() override { ++m_gate->destroyed; }
  bool ShowFrame(int, const uint8_t*, int, int64_t) override {
    ++m_gate->entered;
    while (!m_gate->open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void Redraw() override {}
  void Reset() override {}

 private:
  Gate* m_gate;
};

// Opens `stuck` blocking channels, plays until each is inside a picture and stops.
std::vector<CPlayer*> PlayIntoTheGate(CMulPlay* play, CTestPlayClock* clock, Gate* gate, int stuck) {
  std::vector<ChannelOpen> open;
  for (int i = 0; i < stuck; ++i)
    open.push_back({std::make_unique<FakeSource>(kBegin, 100), std::make_unique<GateOutput>(gate), "g.dat"});
  EXPECT_EQ(play->OpenFile(std::move(open)), 0);
  std::vector<CPlayer*> channels;
  for (int i = 0; i < stuck; ++i) channels.push_back(play->Channel(i));
  EXPECT_EQ(play->Play(), 0);
  EXPECT_TRUE(Drive(*clock, 10, [&] { return gate->entered.load() >= stuck; }));
  play->Stop();  // waits for each channel, bounded, and leaves the stuck ones running
  return channels;
}

}  // namespace

TEST(StuckThreadTest, AChannelLeftRunningKeepsItsObjectsUntilItEnds) {
  CTestPlayClock clock;
  Gate gate;
  CMulPlay play(&clock);
  const auto channels = PlayIntoTheGate(&play, &clock, &gate, 1);
  // Asked again, the channel still says no: its thread is inside the output.
  EXPECT_FALSE(play.CloseChannels());
  EXPECT_EQ(gate.destroyed.load(), 0);
  EXPECT_EQ(channels[0]->Start(0), 1);  // not restarted under the old thread
  gate.open = true;
  // Once its work has returned a later close frees the kept channel.
  bool closed = false;
  for (int i = 0; i < 1000 && !closed; ++i) {
    closed = play.CloseChannels();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(gate.destroyed.load(), 1);
  EXPECT_EQ(play.Channel(0), nullptr);
}

TEST(StuckThreadTest, AGroupThreadLeftRunningIsNotStartedTwice) {
  CTestPlayClock clock;
  Gate gate;
  auto play = std::make_unique<CMulPlay>(&clock);
  // Three stuck channels keep the group thread in its own bounded stops
  // longer than the host's stop waits for it.
  PlayIntoTheGate(play.get(), &clock, &gate, 3);
  EXPECT_EQ(play->Play(), 1);
  EXPECT_FALSE(play->CloseChannels());
  EXPECT_EQ(gate.destroyed.load(), 0);
  gate.open = true;
  bool closed = false;
  for (int i = 0; i < 1000 && !closed; ++i) {
    closed = play->CloseChannels();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(gate.destroyed.load(), 3);
}
