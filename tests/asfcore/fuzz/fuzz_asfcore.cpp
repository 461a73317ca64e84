// Feeds arbitrary bytes to asfcore's reader as a file: open, file
// information, every frame, seeks and key-frame steps both ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asfcore/asfcore.h"
#include "support/FuzzScratch.h"

namespace {
// libFuzzer calls the initializer once to choose a scratch file, then calls the test function for
// each input, which overwrites that file and runs the reader over it. g_path is the only state
// kept between inputs. Broken promises of the reader end in a trap, which the fuzzer reports as a
// crash.
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = lunoq::test::MakeFuzzScratchFolder("asfcore") + "/input.264";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lunoq::test::WriteFuzzInput(g_path, data, size)) return 0;
  int32_t reader = 0;
  if (ASF_CreateReader(&reader, g_path.c_str()) != 0) return 0;
  ASF_FileInfo info{};
  ASF_ReadFileInfo(reader, &info);
  if (info.nPrivateHeaderLength < 0 || (info.nPrivateHeaderLength > 0 && !info.pPrivateHeader)) __builtin_trap();
  if (info.nPrivateHeaderLength > 0) {
    // Reading the first and last byte lets a sanitizer notice a length larger than the memory
    // behind it; volatile keeps the reads from being optimized away.
    volatile uint8_t edge = info.pPrivateHeader[0] ^ info.pPrivateHeader[info.nPrivateHeaderLength - 1];
    (void)edge;
  }
  ASF_Frame f{};
  int frames = 0;
  while (ASF_ReadFrame(reader, &f) == 0) {
    // The frame limit turns a reader that never ends into a reported failure.
    if (f.nLength < 0 || f.nLength > ASF_MAX_OBJECT_BYTES || !f.pData || ++frames > 100000) __builtin_trap();
    if (f.nLength > 0) {
      volatile uint8_t edge = f.pData[0] ^ f.pData[f.nLength - 1];
      (void)edge;
    }
    ASF_FreeFrame(&f);
  }
  // The targets are the very start, the usual preroll, a negative time and one far past the end.
  for (int64_t t : {int64_t{0}, int64_t{10000}, int64_t{-1}, int64_t{1} << 40}) {
    ASF_SeekFrame(reader, 0, t, 0);
    for (int step = 0; step < 4; ++step) {
      if (ASF_ForwardIFrame(reader, &f) != 0) break;
      ASF_FreeFrame(&f);
    }
    for (int step = 0; step < 4; ++step) {
      if (ASF_BackwardIFrame(reader, &f) != 0) break;
      ASF_FreeFrame(&f);
    }
  }
  ASF_DestroyReader(reader);
  return 0;
}
