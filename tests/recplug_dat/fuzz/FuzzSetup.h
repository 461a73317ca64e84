// Common set-up of the fuzz targets: a private program folder whose LOG.INI
// keeps the logger quiet, and standard output sent to /dev/null (the reader
// prints its index there).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace lunoq::fuzz {

inline std::string& QuietDir() {
  static std::string dir;
  return dir;
}

// Creates the folder (removed again when the fuzzer exits) and answers it, ending in "/".
inline std::string QuietProgramDir() {
  std::string& dir = QuietDir();
  dir = std::filesystem::temp_directory_path().string() + "/lunoq-fuzz-" + std::to_string(getpid());
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(QuietDir(), ec);
  });
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/LOG.INI") << "[LOG]\nLEVEL=3\n";
  setenv("LUNOQ_PROGRAM_DIR", (dir + "/").c_str(), 1);
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("freopen");
  return dir + "/";
}

}  // namespace lunoq::fuzz
