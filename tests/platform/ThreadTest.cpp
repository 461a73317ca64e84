#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

using namespace lunoq;

namespace {

// The processors the calling thread may run on now, lowest first.
std::vector<int> AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

}  // namespace

// A thread share counts the processors the thread may run on (taskset, a
// cpuset), never more than are online; narrowing the affinity narrows it.
TEST(UsableProcessorCount, FollowsTheAffinity) {
  const std::vector<int> allowed = AllowedProcessors();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(UsableProcessorCount(), static_cast<int>(allowed.size()));
  EXPECT_LE(UsableProcessorCount(), static_cast<int>(std::thread::hardware_concurrency()));

  for (size_t keep : {size_t{1}, size_t{2}, allowed.size() - 1}) {
    if (keep < 1 || keep > allowed.size()) continue;
    SCOPED_TRACE(keep);
    int seen = 0;
    // On a thread of its own, so the test's other threads keep their affinity.
    std::thread narrowed([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (size_t i = 0; i < keep; ++i) CPU_SET(allowed[i], &set);
      if (sched_setaffinity(0, sizeof set, &set) == 0) seen = UsableProcessorCount();
      else seen = -1;
    });
    narrowed.join();
    ASSERT_NE(seen, -1) << "affinity not set";
    EXPECT_EQ(seen, static_cast<int>(keep));
  }
}
