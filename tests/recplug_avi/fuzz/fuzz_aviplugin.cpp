// Feeds arbitrary bytes to the AVI plug-in as a recording and walks it
// through its AVFILE_ exports with the shared plug-in harness: check, open
// with passwords, every query, reading to the end, key-frame steps both ways
// and seeks. The plug-in reads through the avicore_special.so and avicore.so
// copied beside this program.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "recplug_avi/AviRecFile.h"
#include "recplug_common/RecFile.h"
#include "recplug_dat/fuzz/FuzzSetup.h"
#include "support/PluginHarness.h"

namespace {
std::string g_path;
lunoq::test::PluginApi g_api;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = lunoq::fuzz::QuietProgramDir() + "N20230915-102030-CH1_fuzz.avi";
  g_api = lunoq::test::StaticPluginApi();
  AviFileSetTrace(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  close(fd);

  lunoq::test::WalkOptions options;
  options.passwords = {"wrong", "secret"};
  options.maxFrameLength = 1 << 20;
  options.check = size && (data[size - 1] & 1);
  const lunoq::test::PluginWalk walk = lunoq::test::WalkPluginFile(g_api, g_path, options);
  // Every input is a new file: nothing of the last one stays cached.
  GetRecFileCache()->Purge(0);
  if (lunoq::test::WalkFaults(walk)) __builtin_trap();
  return 0;
}
