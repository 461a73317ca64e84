// libFuzzer target: AR_OpenFile on arbitrary bytes, then reading to the end,
// key-frame steps, seeks and the play time (the same harness as the tests).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "avicore/AviHarness.h"

namespace {

// The input lives in a memory file; the reader opens it by path.
int InputFd() {
  static int fd = memfd_create("fuzz_avicore", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = InputFd();
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  avitest::ExerciseReader(path.c_str(), 5000);
  return 0;
}
