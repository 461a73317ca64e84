// Runs one of the program folder's command-line tools as a user runs it,
// with SDL's dummy drivers: its exit status and standard output.
#pragma once

#include <cstdio>
#include <string>

namespace lunoq::test {

struct ToolRun {
  int status = -1;
  std::string out;
};

inline ToolRun RunProgramTool(const std::string& tool, const std::string& args) {
  ToolRun r;
  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + std::string(LUNOQ_PROGRAM_FOLDER) + "/" +
                              tool + " " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  r.status = pclose(p);
  return r;
}

}  // namespace lunoq::test
