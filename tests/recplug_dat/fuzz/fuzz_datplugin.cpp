// Feeds arbitrary bytes to the .dat plug-in as a recording and walks it
// through its AVFILE_ exports with the shared plug-in harness: check, open
// with a password, every query, reading to the end, key-frame steps both
// ways and seeks.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSetup.h"
#include "support/PluginHarness.h"

namespace {
std::string g_path;
lunoq::test::PluginApi g_api;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = lunoq::fuzz::QuietProgramDir() + "00000001.dat";
  g_api = lunoq::test::StaticPluginApi();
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
  options.channel = 0;
  options.maxFrameLength = 1 << 20;
  // The check opens the file as the open does; it runs for half of the
  // inputs, since every open allocates the frame buffers afresh.
  options.check = size && (data[size - 1] & 1);
  const lunoq::test::PluginWalk walk = lunoq::test::WalkPluginFile(g_api, g_path, options);
  if (lunoq::test::WalkFaults(walk)) __builtin_trap();
  return 0;
}
