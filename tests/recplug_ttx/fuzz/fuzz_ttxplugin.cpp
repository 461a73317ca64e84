// Feeds arbitrary bytes to recplug_ttx as a GREC recording and walks it
// through its AVFILE_ exports with the shared plug-in harness: check, open
// with passwords (an encrypted input runs the password-index check),
// every query, reading to the end, key-frame steps both ways and seeks.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "recplug_dat/fuzz/FuzzSetup.h"
#include "support/FuzzScratch.h"
#include "support/PluginHarness.h"

namespace {
std::string g_path;
lunoq::test::PluginApi g_api;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = lunoq::fuzz::QuietProgramDir();
  std::ofstream(dir + "PwdIdx.dat") << "7=secret\n";
  g_path = dir + "GRECDEV0-230501-100000-000000-0050100.grec";
  g_api = lunoq::test::StaticPluginApi();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lunoq::test::WriteFuzzInput(g_path, data, size)) return 0;
  lunoq::test::WalkOptions options;
  options.passwords = {"wrong", "secret"};
  options.maxFrameLength = 1 << 20;
  options.check = size && (data[size - 1] & 1);
  const lunoq::test::PluginWalk walk = lunoq::test::WalkPluginFile(g_api, g_path, options);
  if (lunoq::test::WalkFaults(walk)) __builtin_trap();
  return 0;
}
