// Scratch files of fuzz targets that hand their input to a reader as a file.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace lunoq::test {

// A private folder made once per process, on tmpfs where there is one
// (the writers under test sync every save); "." when none can be made.
inline std::string MakeFuzzScratchFolder(const std::string& name) {
  for (std::string base : {"/dev/shm/", "/tmp/"}) {
    std::string pattern = base + "fuzz-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
  }
  return ".";
}

// Replaces the file with the input; false when it could not be written whole.
inline bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}

}  // namespace lunoq::test
