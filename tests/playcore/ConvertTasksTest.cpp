// The conversion's task pool: every piece of a batch runs once, no more at
// once than the threads given, batch after batch; the piece of Start runs
// beside the caller until Join; the thread share follows the processors
// the process may run on.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "playcore/convert/ConvertTasks.h"

namespace {

TEST(ConvertTasks, EveryPieceOnceAndNeverMoreAtOnceThanTheThreads) {
  struct Case {
    int threads, count;
  };
  const Case cases[] = {{1, 5}, {2, 1}, {2, 7}, {4, 3}, {4, 4}, {4, 13}, {8, 2}};
  for (const Case& c : cases) {
    CConvertTasks tasks(c.threads);
    for (int batch = 0; batch < 40; ++batch) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
      std::atomic<int> now{0}, most{0};
      tasks.ForEach(c.count, [&](int i) {
        const int at = ++now;
        for (int m = most.load(); at > m && !most.compare_exchange_weak(m, at);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++runs[static_cast<size_t>(i)];
        --now;
      });
      for (int i = 0; i < c.count; ++i)
        ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << c.threads << " threads, piece " << i << " batch " << batch;
      ASSERT_LE(most.load(), c.threads) << c.threads << " threads, " << c.count << " pieces";
    }
  }
}

TEST(ConvertTasks, StartRunsBesideTheCallerUntilJoin) {
  for (int threads : {1, 4}) {
    CConvertTasks tasks(threads);
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
      tasks.Start([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++done;
      });
      // A batch may run while the piece of Start does.
      std::atomic<int> pieces{0};
      tasks.ForEach(3, [&](int) { ++pieces; });
      EXPECT_EQ(pieces.load(), 3);
      tasks.Join();
      ASSERT_EQ(done.load(), i + 1) << threads << " threads";
    }
    // Start joins the piece before it; the destructor joins the last.
    tasks.Start([&] { ++done; });
    tasks.Start([&] { ++done; });
    tasks.Join();
    EXPECT_EQ(done.load(), 22);
  }
}

// Without a count set, a job takes the processors it may run on (taskset,
// a cpuset), not every online one: on one allowed processor, one thread.
TEST(ConvertTasks, ThreadShareFollowsTheAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(ConvertThreads(), CPU_COUNT(&allowed));
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  int narrowed = 0, set = 0;
  std::thread one([&] {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(first, &only);
    if (sched_setaffinity(0, sizeof only, &only) != 0) return;
    narrowed = ConvertThreads();
    SetConvertThreads(6);
    set = ConvertThreads();
    SetConvertThreads(0);
  });
  one.join();
  EXPECT_EQ(narrowed, 1);
  EXPECT_EQ(set, 6);  // a count the process sets stands
  EXPECT_EQ(ConvertEncoderThreads(), 0);
}

}  // namespace
