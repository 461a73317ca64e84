// Thread identity for log lines, and the processors the process may run on.
#pragma once

#include <cstdint>

namespace lunoq {

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

// The processors the calling thread may run on (its affinity: taskset, a
// cgroup's cpuset), at least 1. Every thread share of a job counts these,
// not every online processor, as FFmpeg and x264 do.
int UsableProcessorCount();

}  // namespace lunoq
