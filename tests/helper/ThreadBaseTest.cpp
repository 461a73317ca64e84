#include "helper/ThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>

#include "helper/Lock.h"

namespace {

uint32_t ReturnAtOnce(void*) { return 7; }

struct Gate {
  lunoq::Event open{true, false};
  std::atomic<bool> running{false};
};

// Ignores the stop event until the gate opens: a thread that does not stop in time.
uint32_t WaitForGate(void* arg) {
  auto* gate = static_cast<Gate*>(arg);
  gate->running = true;
  gate->open.Wait(lunoq::kInfinite);
  return 0;
}

class Looper : public CThreadBase {
 public:
  std::atomic<int> passes{0};
  uint32_t Run() override {
    while (!WaitForStop(1)) ++passes;
    return 0;
  }
};

}  // namespace

TEST(ThreadBase, StopWithoutStartReturnsZero) {
  CThreadBase t;
  EXPECT_EQ(t.StopThread(100), 0);
  EXPECT_FALSE(t.IsStopRequested());
}

TEST(ThreadBase, RoutineThatReturnsSetsStopEvent) {
  CThreadBase engineThread(true);
  ASSERT_EQ(engineThread.StartThread(&ReturnAtOnce, nullptr), 1);
  EXPECT_TRUE(engineThread.WaitForStop(lunoq::kInfinite));  // set when the work returned
  EXPECT_EQ(engineThread.StopThread(lunoq::kInfinite), 1);
  EXPECT_FALSE(engineThread.IsThreadHeld());

  CThreadBase poolThread(false);
  ASSERT_EQ(poolThread.StartThread(&ReturnAtOnce, nullptr), 1);
  while (!poolThread.HasEnded()) std::this_thread::yield();
  EXPECT_FALSE(poolThread.IsStopRequested());  // this build leaves the event alone
  EXPECT_EQ(poolThread.StopThread(lunoq::kInfinite), 1);
}

TEST(ThreadBase, SecondStartIsRefusedAndRunLoopStops) {
  Looper t;
  ASSERT_EQ(t.StartThread(nullptr, nullptr), 1);
  EXPECT_EQ(t.StartThread(&ReturnAtOnce, nullptr), 0);
  EXPECT_EQ(t.StopThread(5000), 1);
  // The object can run another thread after a stop.
  ASSERT_EQ(t.StartThread(nullptr, nullptr), 1);
  EXPECT_FALSE(t.IsStopRequested());
  EXPECT_EQ(t.StopThread(5000), 1);
}

TEST(ThreadBase, ThreadThatDoesNotStopIsDetachedNotKilled) {
  static Gate gate;  // outlives the detached thread
  CThreadBase t;
  ASSERT_EQ(t.StartThread(&WaitForGate, &gate), 1);
  while (!gate.running) std::this_thread::yield();
  EXPECT_EQ(t.StopThread(0), 0);  // reported as a failure
  EXPECT_FALSE(t.IsThreadHeld());
  gate.open.Set();  // the detached thread ends by itself
}

TEST(Locks, AutoLockHoldsAndReleasesOnce) {
  CMutexLock lock;
  {
    CAutoLock none(nullptr);  // holds nothing
    none.Release();
  }
  {
    CAutoLock guard(&lock);
    CAutoLock again(&lock);  // recursive
    again.Release();
    guard.Release();
    guard.Release();  // a second release does nothing
  }
  std::atomic<bool> taken{false};
  std::thread other([&] {
    taken = lock.TryLock();
    if (taken) lock.Unlock();
  });
  other.join();
  EXPECT_TRUE(taken);  // nothing is left locked
}
