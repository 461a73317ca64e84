#include "Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace lunoq {

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

}  // namespace lunoq
