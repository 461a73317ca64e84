// LunoqPlayer started by a benchmark as a child process: a program folder
// of its own (links to the built program folder, its own Player.ini and
// LOG.INI, so that its log lands in a folder the bench reads), a home of its
// own, and the program's log read line by line as it grows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lunoq::bench {

struct ProgramChild {
  std::filesystem::path root;     // everything below it is the run's own
  std::filesystem::path program;  // the program folder (root/bin)
  std::string exe;                // program/LunoqPlayer
  std::string output;             // its standard output and error
  std::vector<std::string> env;   // its environment
};

// Player.ini keys the bench sets, by name; a key missing from the built
// file is added under its section.
struct IniKey {
  std::string section;
  std::string key;
  std::string value;
};

// Makes the child's folders below root. withoutMap leaves the map library
// (and so the browser engine) out of the program folder.
bool PrepareProgramChild(const std::filesystem::path& root, const std::vector<IniKey>& keys, bool withoutMap,
                         ProgramChild* out);

// Starts args[0] with the environment, its output appended to output; -1 when it did not start.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output);
// Ends a child this process started and waits for it.
void StopChild(pid_t pid);
// User plus system CPU seconds of a process so far (/proc/PID/stat); -1 when it is gone.
double ProcessCpuSeconds(pid_t pid);

// The log files below a folder (the program's and its libraries'), read as
// they grow: each call hands on the whole lines written since the last.
class LogTail {
 public:
  explicit LogTail(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  void Poll(const std::function<void(const std::string& line)>& onLine);

 private:
  std::filesystem::path m_folder;
  std::map<std::filesystem::path, std::streamoff> m_offsets;
};

}  // namespace lunoq::bench
