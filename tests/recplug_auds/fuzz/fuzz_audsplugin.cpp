// Feeds arbitrary bytes to recplug_auds as a recording, under an AUDS name
// (the container reader) or a raw-stream name (the Annex-B reader) as the
// last byte chooses, and walks it through its AVFILE_ exports with the
// shared plug-in harness: check, open, every query, reading to the end,
// key-frame steps both ways and seeks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recplug_dat/fuzz/FuzzSetup.h"
#include "support/FuzzScratch.h"
#include "support/PluginHarness.h"

namespace {
std::string g_auds;
std::string g_raw;
lunoq::test::PluginApi g_api;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = lunoq::fuzz::QuietProgramDir();
  g_auds = dir + "CAM-A1-100000-230501-ABCy0Z.h264";
  g_raw = dir + "02_03_1A_3_2023050112000099.h264";
  g_api = lunoq::test::StaticPluginApi();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = size && (data[size - 1] & 1) ? g_raw : g_auds;
  if (!lunoq::test::WriteFuzzInput(path, data, size)) return 0;
  lunoq::test::WalkOptions options;
  options.maxFrameLength = 4 << 20;
  options.check = size && (data[size - 1] & 2);
  const lunoq::test::PluginWalk walk = lunoq::test::WalkPluginFile(g_api, path, options);
  if (lunoq::test::WalkFaults(walk)) __builtin_trap();
  return 0;
}
