// Shared set-up of the services tests: a temporary program folder and XDG
// config and data folders, pointed to through the environment for one test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace lunoq::test {

// Sets an environment variable for a scope and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// A program folder and a user's home with its config folder, both temporary.
struct ProgramFolders {
  TempDir root;
  std::string program = root / "bin/";
  std::string home = root / "home";
  std::string config = root / "home/.config/";
  std::string data = root / "home/.local/share/";
  ScopedEnv programEnv{"LUNOQ_PROGRAM_DIR", program};
  ScopedEnv homeEnv{"HOME", home};
  ScopedEnv configEnv{"XDG_CONFIG_HOME", config};
  ScopedEnv dataEnv{"XDG_DATA_HOME", data};

  ProgramFolders() {
    root.Write("bin/.keep", "");
    root.Write("home/.config/.keep", "");
  }
};

}  // namespace lunoq::test
