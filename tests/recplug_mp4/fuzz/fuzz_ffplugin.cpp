// Feeds arbitrary bytes to the MP4 or FLV plug-in (LUNOQ_FUZZ_EXTENSION) as
// a recording and walks it through its AVFILE_ exports with the shared
// plug-in harness: check, open, every query, reading to the end, key-frame
// steps both ways and seeks. The input reaches the plug-in's reader, which
// hands it to libavformat.
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "recplug_dat/fuzz/FuzzSetup.h"
#include "support/FuzzScratch.h"
#include "support/PluginHarness.h"

namespace {
std::string g_path;
lunoq::test::PluginApi g_api;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  g_path = lunoq::fuzz::QuietProgramDir() + "00_1_1F_0_a-20230915102030-b" LUNOQ_FUZZ_EXTENSION;
  g_api = lunoq::test::StaticPluginApi();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lunoq::test::WriteFuzzInput(g_path, data, size)) return 0;
  lunoq::test::WalkOptions options;
  options.maxFrameLength = 4 << 20;
  options.maxReads = 5000;
  options.check = size && (data[size - 1] & 1);
  const lunoq::test::PluginWalk walk = lunoq::test::WalkPluginFile(g_api, g_path, options);
  if (lunoq::test::WalkFaults(walk)) __builtin_trap();
  return 0;
}
