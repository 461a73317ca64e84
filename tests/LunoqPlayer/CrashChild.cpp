// A program that installs the crash-dump handler and then crashes, so a
// test can look at what the handler left behind.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "LunoqPlayer/services/MiniDumper.h"

int main(int argc, char** argv) {
  static xMiniDumper dumper(L"Player");
  const char* how = argc > 1 ? argv[1] : "segv";
  if (std::strcmp(how, "abort") == 0) {
    std::abort();
  }
  // A write to a page without access: a real fault, not a sanitizer report.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 2;
  *static_cast<volatile int*>(page) = 1;
  return 3;
}
