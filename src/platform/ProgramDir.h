// The program folder: the folder of the running executable, where every file the
// system keeps beside the program lives. Tests point it elsewhere with
// LUNOQ_PROGRAM_DIR.
#pragma once

#include <string>

namespace lunoq {

inline constexpr const char* kProgramDirVariable = "LUNOQ_PROGRAM_DIR";

// Folder of the running executable (or LUNOQ_PROGRAM_DIR), ending in "/".
// Empty when neither can be read.
std::string ProgramDir();

// Full path of the running executable as the system reports it.
std::string ExecutablePath();

// File name of the executable between the last "/" and the last ".".
std::string ProgramName();

// The per-user configuration folder ($XDG_CONFIG_HOME or ~/.config), ending in "/".
std::string UserConfigDir();

}  // namespace lunoq
