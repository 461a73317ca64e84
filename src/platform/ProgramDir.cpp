/*
 * Derives the program's folder and name from the path of the running executable, and the user's
 * configuration folder from the environment; results are computed afresh on each call.
 */
#include "ProgramDir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace lunoq {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminating NUL, so the length must come from its result.
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramDir() {
  // A variable that is set but empty counts as unset, which also makes back() valid below.
  if (const char* env = std::getenv(kProgramDirVariable); env && *env) {
    std::string dir = env;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  std::string exe = ExecutablePath();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash + 1);
}

std::string ProgramName() {
  std::string exe = ExecutablePath();
  size_t slash = exe.rfind('/');
  std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last extension goes: "app.v1.bin" gives "app.v1".
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string UserConfigDir() {
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.config";
  } else {
    return {};
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace lunoq
