// The cross-thread message core without any toolkit: the test thread is the
// owner (UI) thread and drives the loop by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "LunoqPlayer/ui/MessageCore.h"

using namespace lunoq::ui;
using lunoq::WindowMessage;
using lunoq::test::Watchdog;

namespace {

// Records what reached one window.
class Recorder : public MessageReceiver {
 public:
  intptr_t DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    // Held while the handler runs too, and the mutex is not recursive: an onMessage handler must
    // not call Seen() on its own recorder.
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back({message, wParam, lParam});
    if (onMessage) return onMessage(message, wParam, lParam);
    // The default answer depends on wParam, so a sender can tell that the result belongs to its
    // own message: 21 gives 42, 5 gives 10.
    return static_cast<intptr_t>(wParam) * 2;
  }
  // Returns a copy made under the lock, so callers can walk it while other messages are still
  // being recorded.
  std::vector<WindowMessage> Seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  // Replaces the default answer when set. It is assigned without the lock, so set it before
  // starting a thread that sends.
  std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> onMessage;

 private:
  std::mutex mutex;
  std::vector<WindowMessage> seen;
};

std::atomic<int> g_freed{0};
// Passed along with a message as the function that releases its payload; the counter shows how
// often that happened.
void FreeInt(intptr_t p) {
  delete reinterpret_cast<int*>(p);
  ++g_freed;
}

struct MessageCore : ::testing::Test {
  MessageLoop loop;
  Recorder a, b;
  MessageWindow* wa = nullptr;
  MessageWindow* wb = nullptr;
  void SetUp() override {
    // The counter is global and keeps its value from one test to the next, so it has to start from
    // zero here.
    g_freed = 0;
    wa = loop.CreateWindowHandle();
    wb = loop.CreateWindowHandle();
    wa->SetReceiver(&a);
    wb->SetReceiver(&b);
  }
};

TEST_F(MessageCore, PostedMessagesArriveInOrderPerWindowAndOnlyAtTheirOwnWindow) {
  constexpr int kCount = 500;
  // The same numbers go to both windows from two threads at once.
  std::thread t1([&] {
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(wa->PostMessage(0x1405, i, 1));
  });
  std::thread t2([&] {
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(wb->PostMessage(0x1405, i, 2));
  });
  t1.join();
  t2.join();
  // Posting only queues. Both threads are joined by now, so a single pump delivers all 2 * 500 =
  // 1000 messages and returns that count.
  EXPECT_EQ(loop.Pump(), 2u * kCount);
  for (const auto& [rec, tag] : {std::pair<Recorder*, intptr_t>{&a, 1}, {&b, 2}}) {
    const auto seen = rec->Seen();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(seen[i].wParam, static_cast<uintptr_t>(i));
      EXPECT_EQ(seen[i].lParam, tag);  // never the other window's message
    }
  }
}

TEST_F(MessageCore, MessagesToADestroyedWindowAreDroppedAndTheirPayloadsFreed) {
  // Queued before the window goes, and posted after it went.
  EXPECT_TRUE(loop.Post(wa, {0x142F, 1034, reinterpret_cast<intptr_t>(new int(1)), FreeInt}));
  EXPECT_TRUE(loop.Post(wb, {0x142F, 1034, reinterpret_cast<intptr_t>(new int(2)), FreeInt}));
  wa->Destroy();
  // Destroying the window frees its queued payload at once, without waiting for a pump.
  EXPECT_EQ(g_freed.load(), 1);
  // A refused post frees the payload as well, so the caller must not free it again after a false
  // return.
  EXPECT_FALSE(loop.Post(wa, {0x142F, 1034, reinterpret_cast<intptr_t>(new int(3)), FreeInt}));
  EXPECT_EQ(g_freed.load(), 2);
  EXPECT_FALSE(wa->PostMessage(0x1405, 0, 0));
  // The handle itself can still be used after Destroy(): it reports a dead window, id 0 and no
  // client size.
  EXPECT_FALSE(wa->IsAlive());
  EXPECT_EQ(wa->NativeWindowId(), 0u);
  int w = -1;
  EXPECT_FALSE(wa->GetClientSize(&w, nullptr));
  // Only the message to the second window is left to deliver.
  EXPECT_EQ(loop.Pump(), 1u);
  EXPECT_TRUE(a.Seen().empty());
  // The delivered payload belongs to its handler.
  ASSERT_EQ(b.Seen().size(), 1u);
  // Delivery does not call the free function, so without this line the integer would leak.
  FreeInt(b.Seen()[0].lParam);
  // A send to the gone window is not delivered, from any thread.
  EXPECT_EQ(loop.Send(wa, 0x1405, 5, 0), 0);
  // Starts at 7 to show that the failed send writes 0; a delivered one would have answered 10.
  intptr_t result = 7;
  std::thread([&] { EXPECT_FALSE(loop.SendTimeout(wa, 0x1405, 5, 0, 100, &result)); }).join();
  EXPECT_EQ(result, 0);
}

TEST(MessageLoopEnd, FreesThePayloadsStillQueued) {
  g_freed = 0;
  {
    MessageLoop loop;
    MessageWindow* w = loop.CreateWindowHandle();
    // No receiver is set and nothing is pumped, so the three payloads can only be freed when the
    // loop goes out of scope.
    for (int i = 0; i < 3; ++i) loop.Post(w, {0x142F, 1034, reinterpret_cast<intptr_t>(new int(i)), FreeInt});
  }
  EXPECT_EQ(g_freed.load(), 3);
}

TEST_F(MessageCore, SendIsADirectCallOnTheOwnerAndWaitsForTheOwnerElsewhere) {
  // Nobody pumps here, yet the answer is there: on the owner thread the receiver is called
  // directly.
  EXPECT_EQ(loop.Send(wa, 0x1450, 21, 0), 42);
  EXPECT_EQ(a.Seen().size(), 1u);
  std::atomic<intptr_t> fromWorker{0};
  std::thread worker([&] { fromWorker = loop.Send(wa, 0x1450, 5, 0); });
  // The owner has to pump before it joins, since the worker stays blocked in Send until its
  // message is served. The join then makes sure the result is stored before it is read.
  ASSERT_TRUE(loop.WaitPumping([&] { return a.Seen().size() == 2; }, 30000));
  worker.join();
  EXPECT_EQ(fromWorker.load(), 10);
}

TEST_F(MessageCore, AWorkerSendingWhileTheOwnerWaitsForItToStopNeverDeadlocks) {
  Watchdog dog(60, "send while the owner waits for the worker");
  int handled = 0;
  a.onMessage = [&](uint32_t, uintptr_t w, intptr_t lParam) {
    // The payload lives on the sender's stack: valid only during the call.
    *reinterpret_cast<int*>(lParam) = static_cast<int>(w) + 1;
    ++handled;
    return intptr_t{1};
  };
  // Repeated so that the send meets the owner's wait at many different moments.
  for (int round = 0; round < 1000; ++round) {
    std::atomic<bool> stopped{false};
    std::thread worker([&, round] {
      int answer = 0;
      EXPECT_EQ(loop.Send(wa, 0x1442, round, reinterpret_cast<intptr_t>(&answer)), 1);
      EXPECT_EQ(answer, round + 1);
      // Set before Notify(), so that the woken owner finds the condition true.
      stopped = true;
      loop.Notify();
    });
    // The worker can only set the flag once its send has been answered, so this wait must serve
    // sent messages; a plain wait or an early join would block both threads.
    ASSERT_TRUE(loop.WaitPumping([&] { return stopped.load(); }, 10000)) << "round " << round;
    worker.join();
  }
  EXPECT_EQ(handled, 1000);
}

TEST_F(MessageCore, ATimedOutSendIsTakenBackAndNeverDeliveredLater) {
  std::atomic<int> handled{0};
  a.onMessage = [&](uint32_t, uintptr_t, intptr_t lParam) {
    // Would read the sender's dead stack if the message came late.
    ++handled;
    return static_cast<intptr_t>(*reinterpret_cast<int*>(lParam));
  };
  std::atomic<bool> returned{false};
  std::chrono::milliseconds took{};
  std::thread worker([&] {
    int payload = 5;
    intptr_t result = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.SendTimeout(wa, 0x1450, 0, reinterpret_cast<intptr_t>(&payload), 50, &result));
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(result, 0);
    returned = true;
  });
  // The owner is busy and serves nothing until the sender has given up.
  while (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  worker.join();
  // Leaves 5 ms of tolerance below the 50 ms time-out.
  EXPECT_GE(took.count(), 45);
  EXPECT_LT(took.count(), 30000);  // gave up, not waited for the owner
  // Would deliver the message if the expired send had left it queued; the payload is gone by now.
  loop.Pump();
  EXPECT_EQ(handled.load(), 0);

  // In time, the result comes back.
  std::thread inTime([&] {
    int payload = 8;
    intptr_t result = 0;
    EXPECT_TRUE(loop.SendTimeout(wa, 0x1450, 0, reinterpret_cast<intptr_t>(&payload), 5000, &result));
    EXPECT_EQ(result, 8);
  });
  ASSERT_TRUE(loop.WaitPumping([&] { return handled.load() == 1; }, 30000));
  inTime.join();
}

TEST_F(MessageCore, ASendTheOwnerHasBegunIsWaitedForPastItsTimeOut) {
  std::atomic<bool> inHandler{false};
  a.onMessage = [&](uint32_t, uintptr_t, intptr_t lParam) {
    inHandler = true;
    // Keeps the handler running well past the sender's 20 ms, so the time-out expires while the
    // message is being handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    *reinterpret_cast<int*>(lParam) = 3;
    return intptr_t{4};
  };
  std::atomic<bool> ok{false};
  std::thread worker([&] {
    int payload = 0;
    intptr_t result = 0;
    // Once the handler has begun, the send waits for it to finish and returns true with its
    // answer, because the handler still writes to the payload on this stack.
    ok = loop.SendTimeout(wa, 0x1450, 0, reinterpret_cast<intptr_t>(&payload), 20, &result);
    EXPECT_EQ(payload, 3);  // the handler finished before the payload went
    EXPECT_EQ(result, 4);
  });
  ASSERT_TRUE(loop.WaitPumping([&] { return inHandler.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(ok.load());
}

TEST_F(MessageCore, PumpingWaitEndsOnItsTimeOutAndCanDeliverPostedMessages) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.WaitPumping([] { return false; }, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  wa->PostMessage(0x1451, 0, 0);
  // The posted message stays queued through this wait, and the next one delivers it because its
  // last argument is true.
  EXPECT_FALSE(loop.WaitPumping([&] { return !a.Seen().empty(); }, 20));  // sent messages only
  EXPECT_TRUE(loop.WaitPumping([&] { return !a.Seen().empty(); }, 1000, true));
}

TEST_F(MessageCore, TheShadowIsReadFromOtherThreads) {
  // Written on the owner thread; the other thread then reads size, id and visibility without the
  // owner pumping, as it is blocked in join().
  wa->SetShadow(640, 480, true, 0x2a00007);
  std::thread([&] {
    int w = 0, h = 0;
    EXPECT_TRUE(wa->GetClientSize(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(wa->NativeWindowId(), 0x2a00007u);
    EXPECT_TRUE(wa->IsVisible());
  }).join();
}

}  // namespace
