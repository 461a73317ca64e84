#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DetachedThreads.h"
#include "PoolTestUtil.h"
#include "TaskPool.h"
#include "platform/Thread.h"
#include "workpool.h"

using workpool_test::Gate;
using workpool_test::WaitFor;

namespace {

// Counts its runs; optionally blocks on a gate while running.
struct TestTask : ThrdPoolTask {
  TestTask() = default;
  explicit TestTask(Gate* gate) : gate(gate) {}
  void Run() override {
    ++started;
    threadId = lunoq::CurrentThreadId();
    if (gate) gate->Pass();
    ++runs;
  }
  Gate* gate = nullptr;
  std::atomic<int> started{0};
  std::atomic<int> runs{0};
  std::atomic<int> finished{0};  // finished callbacks received
  std::atomic<uint32_t> threadId{0};
};

void CountFinished(intptr_t user, CTaskPoolMgr*, ThrdPoolTask* task) {
  ++static_cast<TestTask*>(task)->finished;
  if (user) ++*reinterpret_cast<std::atomic<int>*>(user);
}

struct PoolDeleter {
  void operator()(CTaskPoolMgr* pool) const { THRDPOOL_StopTaskPool(pool); }
};
using PoolPtr = std::unique_ptr<CTaskPoolMgr, PoolDeleter>;

TEST(TaskPool, StartChecksTheBounds) {
  struct Case {
    int32_t min, max;
    bool starts;
  } const cases[] = {
      {0, 5, false}, {5, 255, false}, {6, 5, false},    {-1, 3, false},
      {3, 0, false}, {1, 1, true},    {254, 254, true}, {4, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "min=" << c.min << " max=" << c.max);
    PoolPtr pool(THRDPOOL_StartTaskPool(c.min, c.max));
    ASSERT_EQ(pool != nullptr, c.starts);
    if (!pool) continue;
    EXPECT_EQ(THRDPOOL_GetIdleThreadNum(pool.get()), c.min);
    EXPECT_EQ(THRDPOOL_GetWorkThreadNum(pool.get()), 0);
    EXPECT_EQ(THRDPOOL_GetTPTaskNum(pool.get()), 0);
  }
}

TEST(TaskPool, NullPoolsAndTasksAreRefused) {
  TestTask task;
  EXPECT_EQ(THRDPOOL_StopTaskPool(nullptr), 0);
  EXPECT_EQ(THRDPOOL_AddTPTask(nullptr, &task), 0);
  EXPECT_EQ(THRDPOOL_RegFinishedTask(nullptr, &CountFinished, 0), 0);
  EXPECT_EQ(THRDPOOL_GetTPTaskNum(nullptr), 0);
  EXPECT_EQ(THRDPOOL_GetIdleThreadNum(nullptr), 0);
  EXPECT_EQ(THRDPOOL_GetWorkThreadNum(nullptr), 0);

  PoolPtr pool(THRDPOOL_StartTaskPool(1, 1));
  ASSERT_TRUE(pool);
  EXPECT_EQ(THRDPOOL_AddTPTask(pool.get(), nullptr), 0);
  EXPECT_EQ(THRDPOOL_GetTPTaskNum(pool.get()), 0);
}

// With 4..32 threads, five long tasks: four take the first threads, the fifth
// finds none idle, four more are created and one of them takes it.
TEST(TaskPool, GrowsByTheMinimumWhenAllThreadsAreBusy) {
  PoolPtr pool(THRDPOOL_StartTaskPool(4, 32));
  ASSERT_TRUE(pool);
  Gate gate;
  std::vector<std::unique_ptr<TestTask>> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(std::make_unique<TestTask>(&gate));
    ASSERT_EQ(THRDPOOL_AddTPTask(pool.get(), tasks.back().get()), 1);
  }
  EXPECT_TRUE(
      WaitFor([&] { return std::all_of(tasks.begin(), tasks.end(), [](auto& t) { return t->started == 1; }); }));
  EXPECT_EQ(THRDPOOL_GetWorkThreadNum(pool.get()), 5);
  EXPECT_EQ(THRDPOOL_GetIdleThreadNum(pool.get()), 3);
  EXPECT_EQ(THRDPOOL_GetTPTaskNum(pool.get()), 0);

  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return THRDPOOL_GetIdleThreadNum(pool.get()) == 8; }));
  EXPECT_EQ(THRDPOOL_GetWorkThreadNum(pool.get()), 0);
}

// One thread, three tasks queued at once: the second and third are handed
// over by later wake-ups, one after another, never side by side.
TEST(TaskPool, OneThreadRunsQueuedTasksInTurn) {
  PoolPtr pool(THRDPOOL_StartTaskPool(1, 1));
  ASSERT_TRUE(pool);
  struct OrderTask : ThrdPoolTask {
    void Run() override {
      EXPECT_EQ(++*running, 1);
      {
        std::lock_guard<std::mutex> lock(*mutex);
        order->push_back(index);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --*running;
    }
    int index = 0;
    std::atomic<int>* running = nullptr;
    std::mutex* mutex = nullptr;
    std::vector<int>* order = nullptr;
  };
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::vector<int> order;
  OrderTask tasks[3];
  ASSERT_EQ(
      THRDPOOL_RegFinishedTask(
          pool.get(), [](intptr_t user, CTaskPoolMgr*, ThrdPoolTask*) { ++*reinterpret_cast<std::atomic<int>*>(user); },
          reinterpret_cast<intptr_t>(&finished)),
      1);
  for (int i = 0; i < 3; ++i) {
    tasks[i].index = i + 1;
    tasks[i].running = &running;
    tasks[i].mutex = &mutex;
    tasks[i].order = &order;
    ASSERT_EQ(THRDPOOL_AddTPTask(pool.get(), &tasks[i]), 1);
  }
  EXPECT_TRUE(WaitFor([&] { return finished == 3; }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskPool, FinishedCallbackRunsOnTheTaskThreadBeforeItIsIdle) {
  PoolPtr pool(THRDPOOL_StartTaskPool(1, 1));
  ASSERT_TRUE(pool);
  struct Seen {
    std::atomic<int> calls{0};
    intptr_t user = 0;
    CTaskPoolMgr* pool = nullptr;
    ThrdPoolTask* task = nullptr;
    uint32_t threadId = 0;
    int idleThreads = -1;
  };
  static Seen seen;
  seen.calls = 0;
  const intptr_t kUser = 0x5eed;
  auto callback = [](intptr_t user, CTaskPoolMgr* p, ThrdPoolTask* t) {
    seen.user = user;
    seen.pool = p;
    seen.task = t;
    seen.threadId = lunoq::CurrentThreadId();
    seen.idleThreads = THRDPOOL_GetIdleThreadNum(p);
    ++seen.calls;
  };
  ASSERT_EQ(THRDPOOL_RegFinishedTask(pool.get(), callback, kUser), 1);
  TestTask first;
  ASSERT_EQ(THRDPOOL_AddTPTask(pool.get(), &first), 1);
  ASSERT_TRUE(WaitFor([&] { return seen.calls == 1; }));
  EXPECT_EQ(seen.user, kUser);
  EXPECT_EQ(seen.pool, pool.get());
  EXPECT_EQ(seen.task, &first);
  EXPECT_EQ(seen.threadId, first.threadId.load());
  EXPECT_EQ(seen.idleThreads, 0);

  // A null function removes the callback.
  ASSERT_TRUE(WaitFor([&] { return THRDPOOL_GetIdleThreadNum(pool.get()) == 1; }));
  ASSERT_EQ(THRDPOOL_RegFinishedTask(pool.get(), nullptr, 0), 1);
  TestTask second;
  ASSERT_EQ(THRDPOOL_AddTPTask(pool.get(), &second), 1);
  ASSERT_TRUE(WaitFor([&] { return second.runs == 1; }));
  ASSERT_TRUE(WaitFor([&] { return THRDPOOL_GetIdleThreadNum(pool.get()) == 1; }));
  EXPECT_EQ(seen.calls, 1);
}

// A task that ends while Stop waits for its thread: the thread must be able
// to go idle (it needs the thread lock) and be joined, not given up on.
// Tasks still queued are never run.
TEST(TaskPool, StopJoinsAThreadThatFinishesDuringTheStop) {
  CTaskPoolMgr pool;
  ASSERT_EQ(pool.Start(1, 1), 1);
  std::atomic<int> finished{0};
  pool.SetFinishedCallback(&CountFinished, reinterpret_cast<intptr_t>(&finished));
  struct EndsAtStop : TestTask {
    explicit EndsAtStop(CTaskPoolMgr* pool) : pool(pool) {}
    void Run() override {
      ++started;
      WaitFor([this] { return pool->IsStopping(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++runs;
    }
    CTaskPoolMgr* pool;
  } running(&pool);
  TestTask queued[2];
  ASSERT_EQ(pool.AddTaskToPool(&running), 1);
  ASSERT_TRUE(WaitFor([&] { return running.started == 1; }));
  for (TestTask& task : queued) ASSERT_EQ(pool.AddTaskToPool(&task), 1);

  EXPECT_EQ(pool.Stop(), 1);
  EXPECT_EQ(pool.GetDetachedThreadNum(), 0);
  EXPECT_TRUE(pool.CanBeFreed());
  EXPECT_EQ(running.runs, 1);
  EXPECT_EQ(running.finished, 1);
  EXPECT_EQ(pool.GetTaskNum(), 2);
  for (TestTask& task : queued) EXPECT_EQ(task.started, 0);
  EXPECT_EQ(pool.GetIdleThreadNum(), 0);
  EXPECT_EQ(pool.GetWorkThreadNum(), 0);
  EXPECT_EQ(pool.Stop(), 1);  // a second stop does nothing
}

// A task handed over after the thread has put itself on the idle list but
// before it sleeps is still run.
TEST(TaskPool, TaskHandedOverWhileTheThreadGoesIdleIsRun) {
  CTaskPoolMgr pool;
  ASSERT_EQ(pool.Start(1, 1), 1);
  struct Race {
    CTaskPoolMgr* pool = nullptr;
    TestTask late;
    std::atomic<bool> done{false};
    std::atomic<bool> handedBeforeSleep{false};
  } race;
  race.pool = &pool;
  pool.SetIdleHook(
      [](intptr_t user, CTaskThread* thread) {
        auto* r = reinterpret_cast<Race*>(user);
        if (r->done.exchange(true)) return;
        r->pool->AddTaskToPool(&r->late);
        r->handedBeforeSleep = WaitFor([thread] { return thread->HasTask(); });
      },
      reinterpret_cast<intptr_t>(&race));
  TestTask first;
  ASSERT_EQ(pool.AddTaskToPool(&first), 1);
  ASSERT_TRUE(WaitFor([&] { return race.done.load(); }));
  EXPECT_TRUE(WaitFor([&] { return race.late.runs == 1; }));
  EXPECT_TRUE(race.handedBeforeSleep);
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(pool.Stop(), 1);
  EXPECT_EQ(race.late.runs, 1);
}

// Many short tasks from several threads, beside one task that never returns
// until the pool has been stopped: every task runs exactly once and is
// reported once, and the stop returns within its bound, leaving the hung
// thread running without ever reporting to the freed pool.
// Each producer keeps a few tasks in flight, fewer in all than the pool's
// threads: a wake-up that finds every thread busy leaves its task to the
// dispatcher's 500-ms retry, which would turn the test into a wait.
TEST(TaskPool, StressRunsEveryTaskOnceAndStopsPastAHungTask) {
  constexpr int kProducers = 4;
  constexpr int kTasksEach = 1000;
  constexpr int kInFlightEach = 3;
  constexpr auto kStopBound = std::chrono::milliseconds(kTaskThreadStopWaitMs + 10000);

  struct StressTask : TestTask {
    std::atomic<int>* inFlight = nullptr;
  };
  struct Counters {
    std::atomic<int> finished{0};
    std::atomic<int> inFlight[kProducers];
  } counters;
  for (auto& n : counters.inFlight) n = 0;
  auto onFinished = [](intptr_t user, CTaskPoolMgr*, ThrdPoolTask* t) {
    auto* task = static_cast<StressTask*>(t);
    ++task->finished;
    if (task->inFlight) --*task->inFlight;
    ++reinterpret_cast<Counters*>(user)->finished;
  };

  CTaskPoolMgr* pool = THRDPOOL_StartTaskPool(4, 32);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(THRDPOOL_RegFinishedTask(pool, onFinished, reinterpret_cast<intptr_t>(&counters)), 1);

  Gate hungGate;
  StressTask hung;
  hung.gate = &hungGate;
  ASSERT_EQ(THRDPOOL_AddTPTask(pool, &hung), 1);
  ASSERT_TRUE(WaitFor([&] { return hung.started == 1; }));

  std::vector<StressTask> tasks(kProducers * kTasksEach);
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      while (!go) std::this_thread::yield();
      std::atomic<int>& inFlight = counters.inFlight[p];
      for (int i = 0; i < kTasksEach; ++i) {
        if (!WaitFor([&] { return inFlight < kInFlightEach; })) break;
        StressTask& task = tasks[p * kTasksEach + i];
        task.inFlight = &inFlight;
        ++inFlight;
        EXPECT_EQ(THRDPOOL_AddTPTask(pool, &task), 1);
      }
    });
  }
  go = true;
  for (std::thread& t : producers) t.join();
  EXPECT_TRUE(WaitFor([&] { return counters.finished == kProducers * kTasksEach; }));
  for (const StressTask& task : tasks) {
    ASSERT_EQ(task.runs, 1);
    ASSERT_EQ(task.finished, 1);
  }
  EXPECT_EQ(THRDPOOL_GetTPTaskNum(pool), 0);

  auto stop = std::async(std::launch::async, [pool] { return THRDPOOL_StopTaskPool(pool); });
  ASSERT_EQ(stop.wait_for(kStopBound), std::future_status::ready);
  EXPECT_EQ(stop.get(), 1);
  EXPECT_EQ(hung.runs, 0);

  // Once released, the hung task returns on its thread, which ends without
  // touching the pool or reporting the task.
  hungGate.Open();
  EXPECT_TRUE(WaitFor([] { return workpool::ReapDetachedThreads() == 0; }));
  EXPECT_EQ(hung.runs, 1);
  EXPECT_EQ(hung.finished, 0);
  EXPECT_EQ(counters.finished, kProducers * kTasksEach);
}

// A finished callback that does not return while the pool stops: the pool
// is kept, not freed, until that thread has ended.
TEST(TaskPool, StopKeepsThePoolForAThreadStuckInItsCallback) {
  constexpr auto kStopBound = std::chrono::milliseconds(kTaskThreadStopWaitMs + 10000);
  struct Stuck {
    Gate gate;
    std::atomic<int> inCallback{0};
    std::atomic<int> returned{0};
  } stuck;
  CTaskPoolMgr* pool = THRDPOOL_StartTaskPool(1, 1);
  ASSERT_NE(pool, nullptr);
  auto callback = [](intptr_t user, CTaskPoolMgr*, ThrdPoolTask*) {
    auto* s = reinterpret_cast<Stuck*>(user);
    ++s->inCallback;
    s->gate.Pass();
    ++s->returned;
  };
  ASSERT_EQ(THRDPOOL_RegFinishedTask(pool, callback, reinterpret_cast<intptr_t>(&stuck)), 1);
  TestTask task;
  ASSERT_EQ(THRDPOOL_AddTPTask(pool, &task), 1);
  ASSERT_TRUE(WaitFor([&] { return stuck.inCallback == 1; }));

  auto stop = std::async(std::launch::async, [pool] {
    pool->Stop();
    const bool canBeFreed = pool->CanBeFreed();
    THRDPOOL_StopTaskPool(pool);
    return canBeFreed;
  });
  ASSERT_EQ(stop.wait_for(kStopBound), std::future_status::ready);
  EXPECT_FALSE(stop.get());

  // The callback returns into a pool that still exists; the pool goes with
  // the thread.
  stuck.gate.Open();
  EXPECT_TRUE(WaitFor([] { return workpool::ReapDetachedThreads() == 0; }));
  EXPECT_EQ(stuck.returned, 1);
  EXPECT_EQ(task.runs, 1);
}

}  // namespace
