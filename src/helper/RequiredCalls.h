// A window that is given its outside as a table of functions checks, when
// it is made, that every entry is set: a missing one is a wiring fault of
// the program, found when the window is built rather than by a command that
// later does nothing.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "helper/LogFile.h"

// entries: (name, set). Logs and throws std::invalid_argument naming the
// first entry that is not set.
inline void RequireEveryCall(const char* owner, std::initializer_list<std::pair<const char*, bool>> entries) {
  for (const auto& [name, set] : entries) {
    if (set) continue;
    GetLogFile()->WriteLog(kLogError, "%s: %s is not set", owner, name);
    throw std::invalid_argument(std::string(owner) + ": " + name + " is not set");
  }
}
