/*
 * Builds a program folder of its own, starts programs as child processes and reads back their logs
 * and CPU time. PrepareProgramChild fills a ProgramChild whose exe, env and output are meant for
 * Spawn, and the pid from Spawn goes on to StopChild or ProcessCpuSeconds. LogTail needs no
 * process, only a folder, and keeps a read position per file between calls.
 */
#include "ProgramChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace lunoq::bench {

namespace fs = std::filesystem;

namespace {

std::string SetIniKey(std::string ini, const IniKey& k) {
  // The whole text is searched, so the section counts only when the key is missing and gets
  // appended. For AUTOCHK and 0, a line "AUTOCHK=1" becomes "AUTOCHK=0"; the line-start anchor,
  // put back by $1, keeps longer keys with the same ending from matching.
  const std::regex line("(^|\n)" + k.key + "=[^\n]*");
  if (std::regex_search(ini, line)) return std::regex_replace(ini, line, "$1" + k.key + "=" + k.value);
  return ini + "\n[" + k.section + "]\n" + k.key + "=" + k.value + "\n";
}

}  // namespace

bool PrepareProgramChild(const fs::path& root, const std::vector<IniKey>& keys, bool withoutMap, ProgramChild* out) {
  out->root = root;
  out->program = root / "bin";
  const fs::path home = root / "home", runtime = root / "run";
  std::error_code ec;
  for (const fs::path& p : {out->program, home / ".config", home / ".local/share", runtime, root / "tmp"})
    fs::create_directories(p, ec);
  // This folder becomes XDG_RUNTIME_DIR, which has to be accessible to its owner alone.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
  const fs::path built = LUNOQ_PROGRAM_FOLDER;
  for (const auto& entry : fs::directory_iterator(built, ec)) {
    const std::string name = entry.path().filename().string();
    // These stay unlinked because a write through a link would land in the built folder; the two
    // INI files are written afresh below.
    if (name == "Log" || name == "Player.ini" || name == "LOG.INI" || name == "data.db" || name == "Mdump") continue;
    if (name == "geomap.so" && withoutMap) continue;
    fs::create_symlink(entry.path(), out->program / name, ec);
  }
  if (ec) return false;
  std::ifstream in(built / "Player.ini");
  std::stringstream text;
  text << in.rdbuf();
  std::string ini = text.str();
  for (const IniKey& k : keys) ini = SetIniKey(ini, k);
  std::ofstream(out->program / "Player.ini") << ini;
  std::ofstream(out->program / "LOG.INI") << "[LOG]\nLEVEL=1\nSIZE=50\n";
  out->exe = (out->program / "LunoqPlayer").string();
  out->output = (root / "output.txt").string();
  // Spawn passes this list as the whole environment, so anything the child needs from this process
  // must be named in the loop below.
  out->env = {"LUNOQ_PROGRAM_DIR=" + out->program.string() + "/",
              "HOME=" + home.string(),
              "XDG_CONFIG_HOME=" + (home / ".config").string(),
              "XDG_DATA_HOME=" + (home / ".local/share").string(),
              "XDG_RUNTIME_DIR=" + runtime.string(),
              "TMPDIR=" + (root / "tmp").string(),
              "TZ=UTC",
              "ASAN_OPTIONS=detect_leaks=0"};
  for (const char* keep : {"DISPLAY", "PATH", "LANG", "XAUTHORITY"})
    if (const char* v = std::getenv(keep)) out->env.push_back(std::string(keep) + "=" + v);
  return fs::exists(out->exe);
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void StopChild(pid_t pid) {
  // kill would take 0 as the caller's own process group and -1, Spawn's failure value, as every
  // process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  // The command name may hold spaces: the fields are counted after its ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips ") ", so the first field read is number 3; 14 and 15 are user and system time in clock
  // ticks. At 100 ticks a second, 150 and 50 give 2.0 s.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void LogTail::Poll(const std::function<void(const std::string&)>& onLine) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(m_folder, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".log") continue;
    std::streamoff& offset = m_offsets[entry.path()];
    std::ifstream in(entry.path());
    in.seekg(offset);
    for (std::string line; std::getline(in, line);) {
      // The offset stays at this line's start, so the next call reads it again from there; a
      // finished line of 10 characters moves it by 11, newline included.
      if (in.eof()) break;  // a line still being written
      offset += static_cast<std::streamoff>(line.size() + 1);
      onLine(line);
    }
  }
}

}  // namespace lunoq::bench
