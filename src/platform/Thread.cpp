/*
 * Asks the kernel for the calling thread's id and for the number of processors in its affinity
 * mask.
 */
#include "Thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace lunoq {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

int UsableProcessorCount() {
  // The kernel's mask may be wider than a cpu_set_t: the set grows until it fits.
  constexpr int kMostProcessors = 1 << 16;
  // EINVAL means the set is narrower than the kernel's mask, so the size doubles and the call is
  // repeated; other failures end the loop.
  for (int size = CPU_SETSIZE; size <= kMostProcessors; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int result = sched_getaffinity(0, bytes, set);
    const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const bool tooSmall = result != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return count;
    if (!tooSmall) break;
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace lunoq
