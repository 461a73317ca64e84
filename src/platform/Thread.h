// Thread identity for log lines.
#pragma once

#include <cstdint>

namespace lunoq {

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

}  // namespace lunoq
