// Runs a command line through the shell and returns what it wrote to its
// standard output (empty when it could not be started).
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace lunoq::test {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

}  // namespace lunoq::test

namespace lunoq::test {

// Whether a program is on the search path (ffprobe, ffmpeg, nm, ...).
inline bool HaveCommand(const std::string& name) {
  return !CommandOutput("command -v '" + name + "' 2>/dev/null").empty();
}

}  // namespace lunoq::test
