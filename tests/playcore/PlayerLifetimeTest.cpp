// What the players promise their host about threads: host callbacks run with
// no engine lock held, none runs after a close, a thread left running by a
// bounded stop keeps what it uses, and the channel that drives the clock does
// not depend on which thread runs first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DriveClock.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "support/TempDir.h"

namespace {

constexpr int64_t kBegin = 1700000000LL * 1000000;
constexpr int64_t kFrameUs = 40000;

// Pictures at 25 fps from begin, a key picture every 10; no sound, no side data.
class PictureSource : public IChannelSource {
 public:
  PictureSource(int64_t begin, int pictures) : m_begin(begin), m_pictures(pictures) {}
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    if (m_next >= m_pictures) return 1;
    *frame = {};
    *second = {};
    frame->llTime = m_begin + m_next * kFrameUs;
    frame->nFrameType = m_next % 10 == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
    frame->pData = m_data;
    frame->nLength = sizeof m_data;
    ++m_next;
    return 0;
  }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    while (m_next < m_pictures && m_next % 10 != 0) ++m_next;
    return ReadFrame(frame, second);
  }
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int SeekBegin() override {
    m_next = 0;
    return 0;
  }
  int64_t SeekIFrameAndGetPts(int64_t pts) override {
    const int64_t i = pts <= m_begin ? 0 : std::min<int64_t>((pts - m_begin) / kFrameUs, m_pictures - 1);
    m_next = static_cast<int>(i - i % 10);
    return m_begin + m_next * kFrameUs;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = m_begin;
    info->nDuration = static_cast<int>(m_pictures * kFrameUs / 1000);
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    param->nWidth = 176;
    param->nHeight = 144;
    param->dFrameRate = 25.0;
    return 0;
  }

 private:
  int64_t m_begin;
  int m_pictures;
  int m_next = 0;
  uint8_t m_data[16] = {0, 0, 0, 1};
};

// Shows every picture through a hook of the test.
class HookOutput : public IChannelOutput {
 public:
  explicit HookOutput(std::function<void()> onPicture) : m_onPicture(std::move(onPicture)) {}
  ~HookOutput() override {
    if (m_destroyed) ++*m_destroyed;
  }
  bool ShowFrame(int, const uint8_t*, int, int64_t) override {
    if (m_onPicture) m_onPicture();
    return true;
  }
  void Redraw() override {}
  void Reset() override {}
  std::atomic<int>* m_destroyed = nullptr;

 private:
  std::function<void()> m_onPicture;
};

ChannelOpen OpenChannel(int pictures, std::function<void()> onPicture, int64_t begin = kBegin) {
  return {std::make_unique<PictureSource>(begin, pictures), std::make_unique<HookOutput>(std::move(onPicture)),
          "c.dat"};
}

// The host side of the rounds: the callback, on an engine thread, waits for
// the host's thread to come back from a setter (up to a bound, so that a
// deadlock fails the test instead of hanging it).
struct Rendezvous {
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;         // calls that have begun
  int setterReturned = 0;  // rounds whose setter has returned
  int missed = 0;
  bool abandoned = false;

  void InCallback() {
    std::unique_lock<std::mutex> l(lock);
    const int round = ++entered;
    changed.notify_all();
    if (!changed.wait_for(l, std::chrono::seconds(5), [&] { return abandoned || setterReturned >= round; })) ++missed;
  }
  bool WaitEntered(int round) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(5), [&] { return entered >= round; });
  }
  void SetterReturned(int round) {
    std::lock_guard<std::mutex> l(lock);
    setterReturned = round;
    changed.notify_all();
  }
  void Abandon() {
    std::lock_guard<std::mutex> l(lock);
    abandoned = true;
    changed.notify_all();
  }
  int Missed() {
    std::lock_guard<std::mutex> l(lock);
    return missed;
  }
};

Rendezvous* AsRendezvous(void* user) { return static_cast<Rendezvous*>(user); }

void OnMsg(int, int, int, void* user) { AsRendezvous(user)->InCallback(); }
void OnSide(int, const void*, int, unsigned, unsigned, void* user) { AsRendezvous(user)->InCallback(); }
void OnMosaic(HWND, int, int, void*, void* user) { AsRendezvous(user)->InCallback(); }
void OnPicture(int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, uint32_t, uint32_t, int,
               void* user) {
  AsRendezvous(user)->InCallback();
}

using lunoq::test::Drive;

// Whole I420 pictures (frame kind 4), each with a side-data frame, at 25 fps
// from begin; the engine's decoder output takes them without decoding.
class RawPictureSource : public IChannelSource {
 public:
  static constexpr int kSize = 16;
  explicit RawPictureSource(int pictures) : m_pictures(pictures), m_picture(kSize * kSize * 3 / 2, 0x80) {}
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    if (m_next >= m_pictures) return 1;
    *frame = {};
    *second = {};
    frame->llTime = kBegin + m_next * kFrameUs;
    frame->nFrameType = AVFILE_FRAME_PICTURE_KEY;
    frame->pData = m_picture.data();
    frame->nLength = static_cast<int>(m_picture.size());
    second->llTime = frame->llTime;
    second->nFrameType = AVFILE_FRAME_SIDEDATA;
    second->pData = m_side;
    second->nLength = sizeof m_side;
    ++m_next;
    return 0;
  }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override { return ReadFrame(frame, second); }
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int SeekBegin() override {
    m_next = 0;
    return 0;
  }
  int64_t SeekIFrameAndGetPts(int64_t pts) override {
    m_next = pts <= kBegin ? 0 : static_cast<int>(std::min<int64_t>((pts - kBegin) / kFrameUs, m_pictures - 1));
    return kBegin + m_next * kFrameUs;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = kBegin;
    info->nDuration = static_cast<int>(m_pictures * kFrameUs / 1000);
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    param->nWidth = kSize;
    param->nHeight = kSize;
    param->dFrameRate = 25.0;
    return 0;
  }

 private:
  int m_pictures;
  int m_next = 0;
  std::vector<uint8_t> m_picture;
  uint8_t m_side[32] = {};
};

// Every host callback of a playing channel waits for the host's thread to
// come back from its setters; calls made on the host's thread itself (a
// pause's message) go through.
struct HostThreadRounds {
  std::thread::id host = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  int served = 0;
  int missed = 0;
  int pictures = 0;
  bool abandoned = false;

  void InCallback(bool picture) {
    if (std::this_thread::get_id() == host) return;
    std::unique_lock<std::mutex> l(lock);
    const int round = ++entered;
    if (picture) ++pictures;
    changed.notify_all();
    if (!changed.wait_for(l, std::chrono::seconds(10), [&] { return abandoned || served >= round; })) ++missed;
  }
  bool WaitEntered(int round, int seconds) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(seconds), [&] { return entered >= round; });
  }
  void Served(int round) {
    std::lock_guard<std::mutex> l(lock);
    served = round;
    changed.notify_all();
  }
  void Abandon() {
    std::lock_guard<std::mutex> l(lock);
    abandoned = true;
    changed.notify_all();
  }
  int Missed() {
    std::lock_guard<std::mutex> l(lock);
    return missed;
  }
};

HostThreadRounds* AsRounds(void* user) { return static_cast<HostThreadRounds*>(user); }

}  // namespace

// A host callback that waits for the host's thread while that thread sets the
// same callback again completes: the engine holds no lock around host code
// and the setter never waits for a call in flight.
TEST(HostCallbacks, ASetterNeverWaitsForACallInFlight) {
  constexpr int kRounds = 1000;
  CTestPlayClock clock;
  CMulPlay play(&clock);
  CPlayer channel(&play, 0, &clock);
  const uint8_t plane[4] = {};
  struct Case {
    const char* name;
    std::function<void(Rendezvous*)> set;  // on the host's thread
    std::function<void()> call;            // on an engine thread
  } cases[] = {
      {"play message", [&](Rendezvous* r) { play.SetPlayMsgCallback(&OnMsg, r); }, [&] { play.OnPlayMsg(0, 1, 0); }},
      {"side data", [&](Rendezvous* r) { play.SetSideDataCallback(&OnSide, r); },
       [&] { play.OnBFrame(0, plane, sizeof plane, kBegin); }},
      {"mosaic message", [&](Rendezvous* r) { play.SetMosaicMsgCallback(&OnMosaic, r); },
       [&] { play.OnMosaicMsg(nullptr, 0, 0, nullptr); }},
      {"decoded picture", [&](Rendezvous* r) { channel.Mosaic().SetDecCallBack(r, &OnPicture); },
       [&] { channel.Mosaic().OnDecodedPicture(plane, 2, plane, plane, 1, 2, 2, 0, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rendezvous r;
    c.set(&r);
    std::thread engine([&] {
      for (int round = 0; round < kRounds; ++round) c.call();
    });
    int round = 1;
    for (; round <= kRounds && r.Missed() == 0; ++round) {
      if (!r.WaitEntered(round)) break;
      c.set(&r);
      r.SetterReturned(round);
    }
    r.Abandon();
    engine.join();
    EXPECT_EQ(r.Missed(), 0);
    EXPECT_EQ(round, kRounds + 1);
  }
}

// A playing channel calls the host's picture, side-data and message callbacks
// with no engine lock held: each of them waits for the host's thread, which
// meanwhile sets the callbacks again and calls what takes the channel's step
// lock (the GPS search), its decoder lock (mirror mode, picture size) and its
// decoder's picture lock (a snapshot of the last picture).
TEST(HostCallbacks, APlayingChannelsCallbacksWaitForTheHostsSetters) {
  constexpr int kRounds = 1000;
  lunoq::test::TempDir dir;
  const std::string snapshot = dir / "last.bmp";
  // Each channel shows about one picture per turn of the group thread: eight
  // of them keep the rounds coming.
  constexpr int kChannels = 8;
  CMulPlay play;
  std::vector<ChannelOpen> open;
  {
    // Without a window the outputs need no OpenGL displayer, whose set-up on
    // a test display takes seconds a channel.
    const char* display = getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    for (int i = 0; i < kChannels; ++i)
      open.push_back({std::make_unique<RawPictureSource>(1000000),
                      std::make_unique<CDecoderOutput>(nullptr, i, RawPictureSource::kSize, RawPictureSource::kSize,
                                                       kVideoKindH264),
                      "c" + std::to_string(i) + ".avi"});
    if (display) setenv("DISPLAY", saved.c_str(), 1);
  }
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  HostThreadRounds rounds;
  auto onMsg = +[](int, int, int, void* user) { AsRounds(user)->InCallback(false); };
  auto onSide = +[](int, const void*, int, unsigned, unsigned, void* user) { AsRounds(user)->InCallback(false); };
  auto onPicture = +[](int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, uint32_t, uint32_t, int,
                       void* user) { AsRounds(user)->InCallback(true); };
  auto setAll = [&] {
    play.SetPlayMsgCallback(onMsg, &rounds);
    play.SetSideDataCallback(onSide, &rounds);
    play.SetDecCallBack(&rounds, onPicture);
  };
  setAll();
  ASSERT_EQ(play.Play(), 0);
  int round = 1;
  for (; round <= kRounds && rounds.Missed() == 0; ++round) {
    // The first pictures come once the channels have read and set up their displays.
    if (!rounds.WaitEntered(round, round == 1 ? 60 : 10)) break;
    CPlayer* channel = play.Channel(round % kChannels);
    setAll();
    channel->Output()->SetMirrorMode(round % 2);
    int width = 0, height = 0;
    channel->Output()->GetPictureSize(&width, &height);
    channel->Capture().Last(snapshot.c_str(), false);
    // The search holds the channel back for a turn of its thread: not every round.
    uint8_t gps[44];
    if (round % 10 == 1) channel->Capture().ReadFirstGPSInfo(1, gps, nullptr);
    rounds.Served(round);
  }
  rounds.Abandon();
  play.Stop();
  EXPECT_TRUE(play.CloseChannels());
  EXPECT_EQ(round, kRounds + 1);
  EXPECT_EQ(rounds.Missed(), 0);
  EXPECT_GT(rounds.pictures, 0);
}

// Once a group is closed none of its callbacks runs again, whoever calls.
TEST(HostCallbacks, NoneRunsAfterTheClose) {
  CTestPlayClock clock;
  CMulPlay play(&clock);
  std::atomic<int> pictures{0};
  std::vector<ChannelOpen> open;
  open.push_back(OpenChannel(50, [&] { ++pictures; }));
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  std::atomic<int> calls{0};
  auto count = +[](int, int, int, void* user) { ++*static_cast<std::atomic<int>*>(user); };
  play.SetPlayMsgCallback(count, &calls);
  ASSERT_EQ(play.Play(), 0);
  ASSERT_TRUE(Drive(clock, 10, [&] { return pictures.load() > 5; }));
  ASSERT_TRUE(play.CloseChannels());
  const int before = calls.load();
  EXPECT_GT(before, 0);
  play.OnPlayMsg(0, 1, 0);
  play.SetPlayMsgCallback(count, &calls);  // a setter after the close changes nothing
  play.OnPlayMsg(0, 1, 0);
  EXPECT_EQ(calls.load(), before);
}

// Destroying a group or a channel whose thread a bounded stop left running
// waits for that thread instead of freeing what it uses under it.
TEST(LostThreads, DestructorsKeepWhatTheThreadUses) {
  for (const bool wholeGroup : {true, false}) {
    SCOPED_TRACE(wholeGroup ? "group" : "channel");
    CTestPlayClock clock;
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
    std::atomic<int> destroyed{0};
    auto gate = [&] {
      ++entered;
      while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto group = std::make_unique<CMulPlay>(&clock);
    std::unique_ptr<CPlayer> channel;
    auto output = std::make_unique<HookOutput>(gate);
    output->m_destroyed = &destroyed;
    if (wholeGroup) {
      std::vector<ChannelOpen> channels;
      channels.push_back({std::make_unique<PictureSource>(kBegin, 100), std::move(output), "g.dat"});
      ASSERT_EQ(group->OpenFile(std::move(channels)), 0);
      ASSERT_EQ(group->Play(), 0);
    } else {
      channel = std::make_unique<CPlayer>(group.get(), 0, &clock);
      ASSERT_EQ(channel->OpenFile(std::make_unique<PictureSource>(kBegin, 100), std::move(output), "g.dat"), 0);
      ASSERT_EQ(channel->Start(0), 0);
    }
    ASSERT_TRUE(Drive(clock, 10, [&] { return entered.load() > 0; }));
    if (wholeGroup) group->Stop();
    else EXPECT_FALSE(channel->StopThread());
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      open = true;
    });
    if (wholeGroup) group.reset();
    else channel.reset();
    // The destructor returned after the thread had left the picture, and freed the channel's objects.
    EXPECT_TRUE(open.load());
    EXPECT_EQ(destroyed.load(), 1);
    opener.join();
  }
}

// The channel that drives the clock at normal rate is the longest one from
// the first picture after Play on, whichever channel thread starts first.
TEST(ClockChannel, TheLongestDrivesFromTheFirstPicture) {
  for (int round = 0; round < 20; ++round) {
    CTestPlayClock clock;
    CMulPlay play(&clock);
    std::mutex lock;
    std::vector<int> seen;
    auto look = [&] {
      std::lock_guard<std::mutex> l(lock);
      seen.push_back(play.GetLongestChannel());
    };
    std::vector<ChannelOpen> open;
    open.push_back(OpenChannel(25, look));   // 1 s, started first
    open.push_back(OpenChannel(250, look));  // 10 s
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    ASSERT_EQ(play.Play(), 0);
    ASSERT_TRUE(Drive(clock, 10, [&] {
      std::lock_guard<std::mutex> l(lock);
      return seen.size() >= 4;
    }));
    play.Stop();
    std::lock_guard<std::mutex> l(lock);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "round " << round << ", picture " << i;
  }
}
