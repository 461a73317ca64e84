// Shared set-up of the services tests: a temporary program folder and XDG
// config and data folders, pointed to through the environment for one test.
#pragma once

#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace lunoq::test {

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
