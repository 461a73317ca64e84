// Feeds arbitrary bytes to the ASF plug-in as a ".264" recording (asfcore
// linked in) and walks it through its AVFILE_ exports with the shared
// plug-in harness, offering a wrong and the right password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recplug_asf/AsfBinding.h"
#include "recplug_dat/fuzz/FuzzSetup.h"
#include "support/FuzzScratch.h"
#include "support/PluginHarness.h"

namespace {
std::string g_path;
lunoq::test::PluginApi g_api;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = lunoq::fuzz::QuietProgramDir() + "rec-20230915-102030.264";
  g_api = lunoq::test::StaticPluginApi();
  AsfCoreApi api;
  api.LibInit = &ASF_LibInit;
  api.CreateReader = &ASF_CreateReader;
  api.DestroyReader = &ASF_DestroyReader;
  api.ReadFileInfo = &ASF_ReadFileInfo;
  api.ReadFrame = &ASF_ReadFrame;
  api.FreeFrame = &ASF_FreeFrame;
  api.SeekFrame = &ASF_SeekFrame;
  api.BackwardIFrame = &ASF_BackwardIFrame;
  api.ForwardIFrame = &ASF_ForwardIFrame;
  asfcore::UseApi(api);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lunoq::test::WriteFuzzInput(g_path, data, size)) return 0;
  lunoq::test::WalkOptions options;
  options.passwords = {"wrong", "secret"};
  options.maxFrameLength = 1 << 20;
  options.check = size && (data[size - 1] & 1);
  options.checkPassword = size > 1 && (data[size - 2] & 1);
  const lunoq::test::PluginWalk walk = lunoq::test::WalkPluginFile(g_api, g_path, options);
  if (lunoq::test::WalkFaults(walk)) __builtin_trap();
  return 0;
}
