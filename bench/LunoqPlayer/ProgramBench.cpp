// The program a user starts, timed on the X display against the engine
// alone, in one run:
//
//   start-up   LunoqPlayer started (a child with a home of its own, login
//              off) until its main window is mapped on the display; the
//              median of a few starts (goal: under 1.5 s);
//   folder     a recorder folder of LUNOQ_BENCH_FILES recordings (default
//              1000, four channels, 1 s each) opened from the command line:
//              from the program's open ("CRavelleDlg::OpenStartupSource")
//              to its lists filled ("CMainPages::FillViews: N groups shown"),
//              by the program's own log clock (milliseconds);
//   engine     the same folder searched as lunoq-play does it
//              (AVPLAY_CheckFolder, AVPLAY_SearchFile), in this process,
//              median of runs before and after the program's.
// LUNOQ_BENCH_NO_MAP=1 leaves the map library out of the program folder.
//
// Goal for the folder: at most 1.2 times the engine's search. Run it from a
// release build under xvfb-run; without a display it says so and ends.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "playcore/playcore.h"
#include "tools/DatWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Seconds from now until a top-level window named like the main window is
// mapped; negative when none comes within the time-out.
double WaitForMainWindow(Display* display, Clock::time_point started, int timeoutMs) {
  const auto end = started + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != MapNotify) continue;
      char* name = nullptr;
      if (XFetchName(display, e.xmap.window, &name) && name) {
        const bool main = std::string(name).find("PentarPlayer") != std::string::npos;
        XFree(name);
        if (main) return std::chrono::duration<double>(Clock::now() - started).count();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Milliseconds of the day of a log line's stamp ("YYYY-MM-DD HH:MM:SS mmmm").
bool StampMs(const std::string& line, int64_t* ms) {
  static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d (\\d\\d):(\\d\\d):(\\d\\d) (\\d{4})");
  std::smatch m;
  if (!std::regex_search(line, m, stamp)) return false;
  *ms = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
  return true;
}

// The program's open and its lists filled, from its log: seconds, or negative.
double FolderOpenSeconds(const fs::path& logs, int* groups) {
  std::error_code ec;
  int64_t open = -1, shown = -1;
  static const std::regex filled("CMainPages::FillViews: (\\d+) groups shown");
  for (const auto& entry : fs::directory_iterator(logs, ec)) {
    if (entry.path().filename().string().rfind("PentarPlayer", 0) != 0) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      int64_t ms = 0;
      if (!StampMs(line, &ms)) continue;
      std::smatch m;
      if (line.find("CRavelleDlg::OpenStartupSource") != std::string::npos) {
        open = ms;
      } else if (open >= 0 && shown < 0 && std::regex_search(line, m, filled) && std::stoi(m[1]) > 0) {
        shown = ms;
        *groups = std::stoi(m[1]);
      }
    }
  }
  return open >= 0 && shown >= open ? static_cast<double>(shown - open) / 1000.0 : -1;
}

int32_t CountGroup(const AVFILEGroupItem_S*, intptr_t user) {
  ++*reinterpret_cast<int*>(user);
  return 0;
}

// The engine's search of the folder, as lunoq-play makes it; seconds.
double EngineSearch(const std::string& folder, int* groups) {
  const auto t0 = Clock::now();
  char name[48] = {};
  if (AVPLAY_CheckFolder(folder.c_str(), nullptr, 0, 0, name, nullptr, nullptr) != 0) return -1;
  *groups = 0;
  AVPLAY_SearchFile(folder.c_str(), name, reinterpret_cast<intptr_t>(groups), &CountGroup);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("bench_lunoqplayer: no X display (run it under xvfb-run)\n");
    return 0;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  char pattern[] = "/tmp/lunoq-program-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path program = root / "bin", home = root / "home", runtime = root / "run";
  for (const fs::path& p : {program, home / ".config", home / ".local/share", runtime, root / "tmp"})
    fs::create_directories(p);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path built = LUNOQ_PROGRAM_FOLDER;
  for (const auto& entry : fs::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if (name == "Log" || name == "Player.ini" || name == "LOG.INI" || name == "data.db" || name == "Mdump") continue;
    // LUNOQ_BENCH_NO_MAP=1: the program without its map library (and so
    // without the browser engine), to see what the map costs the start.
    if (name == "geomap.so" && std::getenv("LUNOQ_BENCH_NO_MAP")) continue;
    fs::create_symlink(entry.path(), program / name);
  }
  {
    // No association question at a start without a source: it would stand
    // before the main window.
    std::ifstream in(built / "Player.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string ini = std::regex_replace(text.str(), std::regex("(^|\n)AUTOCHK=[^\n]*"), "$1AUTOCHK=0");
    if (ini.find("AUTOCHK=") == std::string::npos) ini += "\n[SYSTEM]\nAUTOCHK=0\n";
    std::ofstream(program / "Player.ini") << ini;
  }
  std::ofstream(program / "LOG.INI") << "[LOG]\nLEVEL=1\nSIZE=50\n";

  const char* files = std::getenv("LUNOQ_BENCH_FILES");
  const std::string folder = (root / "rec/2023-09-15/").string();
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = files ? std::atoi(files) : 1000;
  spec.channels = 4;
  spec.seconds = 1;
  std::string error;
  if (!lunoq::datgen::WriteRecorderFolder(folder, spec, &error)) {
    std::fprintf(stderr, "bench_lunoqplayer: %s\n", error.c_str());
    return 1;
  }

  std::vector<std::string> env = {"LUNOQ_PROGRAM_DIR=" + program.string() + "/",
                                  "HOME=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                  "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                  "XDG_RUNTIME_DIR=" + runtime.string(),
                                  "TMPDIR=" + (root / "tmp").string(),
                                  "TZ=UTC",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  for (const char* keep : {"DISPLAY", "PATH", "LANG", "XAUTHORITY"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  const std::string exe = (program / "LunoqPlayer").string();
  const std::string output = (root / "output.txt").string();

  // The engine alone, in this process, over the same program folder.
  setenv("LUNOQ_PROGRAM_DIR", (program.string() + "/").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AVPLAY_InitializeEx(1);
  std::vector<double> engine;
  int engineGroups = 0;
  for (int i = 0; i < 3; ++i) engine.push_back(EngineSearch(folder, &engineGroups));

  // Start-up: a few starts without a source.
  std::vector<double> startups;
  for (int i = 0; i < 4; ++i) {
    const auto started = Clock::now();
    const pid_t pid = Spawn({exe}, env, output);
    const double seconds = WaitForMainWindow(display, started, 30000);
    Stop(pid);
    if (seconds < 0) {
      std::fprintf(stderr, "bench_lunoqplayer: no main window (see %s)\n", output.c_str());
      return 1;
    }
    startups.push_back(seconds);
  }

  // The folder, opened from the command line (three runs).
  std::vector<double> opens;
  int programGroups = 0;
  for (int i = 0; i < 3; ++i) {
    std::error_code ec;
    fs::remove_all(program / "Log", ec);
    const pid_t pid = Spawn({exe, folder}, env, output);
    const auto end = Clock::now() + std::chrono::seconds(60);
    double seconds = -1;
    while (Clock::now() < end && (seconds = FolderOpenSeconds(program / "Log" / "LunoqPlayer", &programGroups)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Stop(pid);
    if (seconds < 0) {
      std::fprintf(stderr, "bench_lunoqplayer: the folder was not listed (see %s)\n", output.c_str());
      return 1;
    }
    opens.push_back(seconds);
    engine.push_back(EngineSearch(folder, &engineGroups));
  }
  AVPLAY_UnInitialize();

  const double e = Median(engine), o = Median(opens), s = Median(startups);
  std::printf("recordings %d, groups: engine %d, program %d\n", spec.files, engineGroups, programGroups);
  std::printf("start-up to the main window: median %.3f s (runs:", s);
  for (double v : startups) std::printf(" %.3f", v);
  std::printf(")  goal < 1.5 s\n");
  std::printf("folder open to its list: median %.3f s (runs:", o);
  for (double v : opens) std::printf(" %.3f", v);
  std::printf(")\nengine search (lunoq-play's): median %.3f s\n", e);
  std::printf("ratio program/engine %.2f  goal <= 1.2\n", e > 0 ? o / e : 0.0);
  std::error_code ec;
  fs::remove_all(root, ec);
  XCloseDisplay(display);
  return 0;
}
