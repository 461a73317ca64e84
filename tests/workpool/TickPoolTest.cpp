#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "DetachedThreads.h"
#include "PoolTestUtil.h"
#include "TickPool.h"
#include "platform/SystemTime.h"
#include "platform/Thread.h"
#include "workpool.h"

using workpool_test::Gate;
using workpool_test::WaitFor;

namespace {

// Counts its ticks and keeps the tick count (ms) at which each began.
struct TestObject : ThrdPoolObject {
  explicit TestObject(Gate* gate = nullptr) : gate(gate) {}
  void Tick() override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (starts.size() < kKeep) starts.push_back(lunoq::TickCount32());
    }
    ++ticks;
    if (gate && !released) {
      inTick = true;
      gate->Pass();
      released = true;
      inTick = false;
    }
  }
  static constexpr size_t kKeep = 64;
  Gate* gate;
  std::atomic<bool> released{false};
  std::atomic<bool> inTick{false};
  std::atomic<int> ticks{0};
  std::mutex mutex;
  std::vector<uint32_t> starts;
};

TEST(TickPool, StartSizesThePool) {
  struct Case {
    int32_t threads, processors, workers;
  } const cases[] = {
      {0, 4, 8}, {-5, 4, 8}, {100, 4, 32}, {3, 4, 3}, {32, 1, 32}, {0, 20, 32}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threads=" << c.threads << " processors=" << c.processors);
    CThrdPoolMgr pool;
    EXPECT_EQ(pool.Start(c.threads, c.processors), 1);
    EXPECT_EQ(pool.GetWorkerCount(), c.workers);
    EXPECT_EQ(pool.Start(1, 1), 1);  // a second start changes nothing
    EXPECT_EQ(pool.GetWorkerCount(), c.workers);
    TestObject object;
    EXPECT_EQ(pool.AddObject(&object), c.workers > 0 ? 1 : 0);
    EXPECT_EQ(pool.Stop(), 1);
    EXPECT_EQ(pool.Stop(), 0);  // not started any more
  }
  // The exported start counts the processors this process may run on.
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetWorkerCount(), std::min<int>(32, 2 * lunoq::UsableProcessorCount()));
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
}

TEST(TickPool, NullHandlesAreRefused) {
  TestObject object;
  EXPECT_EQ(THRDPOOL_StopThrdPool(nullptr), 0);
  EXPECT_EQ(THRDPOOL_AddTPThread(nullptr, &object), 0);
  EXPECT_EQ(THRDPOOL_DelTPThread(nullptr), 0);
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(1);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(THRDPOOL_AddTPThread(pool, nullptr), 0);
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
}

TEST(TickPool, PlacesObjectsOnTheLeastLoadedWorker) {
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(2);
  ASSERT_NE(pool, nullptr);
  TestObject objects[3];
  for (TestObject& o : objects) ASSERT_EQ(THRDPOOL_AddTPThread(pool, &o), 1);
  EXPECT_EQ(objects[0].m_pWorkThread, pool->GetWorker(0));
  EXPECT_EQ(objects[1].m_pWorkThread, pool->GetWorker(1));
  EXPECT_EQ(objects[2].m_pWorkThread, pool->GetWorker(0));

  // Removing frees a place: the next object fills it.
  EXPECT_EQ(THRDPOOL_DelTPThread(&objects[1]), 1);
  EXPECT_EQ(THRDPOOL_AddTPThread(pool, &objects[1]), 1);
  EXPECT_EQ(objects[1].m_pWorkThread, pool->GetWorker(1));
  for (TestObject& o : objects) EXPECT_EQ(THRDPOOL_DelTPThread(&o), 1);
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
}

TEST(TickPool, DelTPThreadRemovesOnce) {
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(2);
  ASSERT_NE(pool, nullptr);
  TestObject never;
  EXPECT_EQ(THRDPOOL_DelTPThread(&never), 0);
  TestObject object;
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &object), 1);
  EXPECT_NE(object.m_pWorkThread, nullptr);
  EXPECT_EQ(THRDPOOL_DelTPThread(&object), 1);
  EXPECT_EQ(object.m_pWorkThread, nullptr);
  EXPECT_EQ(THRDPOOL_DelTPThread(&object), 0);
  // No tick starts after the removal has returned.
  const int ticks = object.ticks;
  ASSERT_TRUE(WaitFor([&] { return pool->GetWorker(0)->GetObjectNum() == 0; }));
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
  EXPECT_EQ(object.ticks, ticks);
}

// A tick that removes itself and frees other objects of its worker, as a
// host's object may on its way out: none of them is ticked again, not even
// later in the same pass, and the others go on.
TEST(TickPool, ATickMayRemoveItselfAndOthers) {
  struct Remover : ThrdPoolObject {
    void Tick() override {
      ++ticks;
      for (TestObject* victim : victims) {
        THRDPOOL_DelTPThread(victim);
        delete victim;
      }
      victims.clear();
      THRDPOOL_DelTPThread(this);
    }
    std::vector<TestObject*> victims;  // freed by the first tick
    std::atomic<int> ticks{0};
  };
  CThrdPoolMgr pool;
  ASSERT_EQ(pool.Start(1, 1), 1);
  // The worker's set is ordered by address: victims before and after the remover.
  auto remover = std::make_unique<Remover>();
  for (int i = 0; i < 8; ++i) remover->victims.push_back(new TestObject);
  TestObject other;
  ASSERT_EQ(pool.AddObject(&other), 1);
  for (TestObject* victim : remover->victims) ASSERT_EQ(pool.AddObject(victim), 1);
  ASSERT_EQ(pool.AddObject(remover.get()), 1);
  ASSERT_TRUE(WaitFor([&] { return remover->ticks.load() == 1 && other.ticks.load() > 3; }));
  EXPECT_EQ(remover->ticks.load(), 1);
  EXPECT_EQ(remover->m_pWorkThread, nullptr);
  EXPECT_EQ(pool.GetWorker(0)->GetObjectNum(), 1);
  EXPECT_EQ(pool.Stop(), 1);
}

// The gap is measured with the pool's own millisecond tick counter, which the
// pass start is tested against.
TEST(TickPool, PassesStartAtLeast15msApart) {
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(1);
  ASSERT_NE(pool, nullptr);
  TestObject object;
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &object), 1);
  ASSERT_TRUE(WaitFor([&] { return object.ticks >= 8; }));
  EXPECT_EQ(THRDPOOL_DelTPThread(&object), 1);
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
  std::lock_guard<std::mutex> lock(object.mutex);
  for (size_t i = 1; i < object.starts.size(); ++i)
    EXPECT_GE(static_cast<uint32_t>(object.starts[i] - object.starts[i - 1]), kTickIntervalMs) << i;
}

// A tick that does not return holds up its own worker only.
TEST(TickPool, SlowObjectDelaysOnlyItsOwnWorker) {
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(2);
  ASSERT_NE(pool, nullptr);
  Gate gate;
  TestObject slow(&gate), other, neighbour;
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &slow), 1);       // worker 0
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &other), 1);      // worker 1
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &neighbour), 1);  // worker 0
  ASSERT_EQ(neighbour.m_pWorkThread, slow.m_pWorkThread);
  ASSERT_NE(other.m_pWorkThread, slow.m_pWorkThread);

  ASSERT_TRUE(WaitFor([&] { return slow.inTick.load(); }));
  const int neighbourTicks = neighbour.ticks;
  const int otherTicks = other.ticks;
  EXPECT_TRUE(WaitFor([&] { return other.ticks >= otherTicks + 5; }));
  EXPECT_EQ(neighbour.ticks, neighbourTicks);

  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return neighbour.ticks > neighbourTicks; }));
  for (TestObject* o : {&slow, &other, &neighbour}) EXPECT_EQ(THRDPOOL_DelTPThread(o), 1);
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
}

// After a stop no object keeps a link to a destroyed worker: a later delete
// answers 0 and a later add to another pool works.
TEST(TickPool, StopClearsTheObjectsLinks) {
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(2);
  ASSERT_NE(pool, nullptr);
  TestObject objects[3];
  for (TestObject& o : objects) ASSERT_EQ(THRDPOOL_AddTPThread(pool, &o), 1);
  EXPECT_EQ(THRDPOOL_StopThrdPool(pool), 1);
  for (TestObject& o : objects) {
    EXPECT_EQ(o.m_pWorkThread, nullptr);
    EXPECT_EQ(THRDPOOL_DelTPThread(&o), 0);
  }

  CThrdPoolMgr* next = THRDPOOL_StartThrdPool(1);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(THRDPOOL_AddTPThread(next, &objects[0]), 1);
  EXPECT_EQ(objects[0].m_pWorkThread, next->GetWorker(0));
  EXPECT_TRUE(WaitFor([&] { return objects[0].ticks > 0; }));
  EXPECT_EQ(THRDPOOL_DelTPThread(&objects[0]), 1);
  EXPECT_EQ(THRDPOOL_StopThrdPool(next), 1);
}

// A worker stuck in a tick: the stop returns within its bound, the worker is
// left running, its objects are let go, and once the tick returns the
// worker calls no further ticks and ends.
TEST(TickPool, StopReturnsPastAWorkerStuckInATick) {
  constexpr auto kStopBound = std::chrono::milliseconds(2 * kWorkerStopWaitMs + 10000);
  CThrdPoolMgr* pool = THRDPOOL_StartThrdPool(2);
  ASSERT_NE(pool, nullptr);
  Gate gate;
  TestObject stuck(&gate), other, neighbour;
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &stuck), 1);
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &other), 1);
  ASSERT_EQ(THRDPOOL_AddTPThread(pool, &neighbour), 1);
  ASSERT_TRUE(WaitFor([&] { return stuck.inTick.load(); }));

  auto stop = std::async(std::launch::async, [pool] {
    pool->Stop();
    int detached = pool->GetDetachedWorkerNum();
    THRDPOOL_StopThrdPool(pool);
    return detached;
  });
  ASSERT_EQ(stop.wait_for(kStopBound), std::future_status::ready);
  EXPECT_EQ(stop.get(), 1);
  for (TestObject* o : {&stuck, &other, &neighbour}) {
    EXPECT_EQ(o->m_pWorkThread, nullptr);
    EXPECT_EQ(THRDPOOL_DelTPThread(o), 0);
  }
  const int neighbourTicks = neighbour.ticks;

  gate.Open();
  EXPECT_TRUE(WaitFor([] { return workpool::ReapDetachedThreads() == 0; }));
  EXPECT_TRUE(stuck.released);
  EXPECT_EQ(neighbour.ticks, neighbourTicks);
}

}  // namespace
