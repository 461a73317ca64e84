// The program a user starts, timed on the X display against the engine
// alone, in one run, by this process's clock:
//
//   start-up   LunoqPlayer started (a child with a home of its own, login
//              off) until its main window is mapped on the display, without
//              a source and with a folder on its command line (goal: under
//              1.0 s);
//   folder     a recorder folder of LUNOQ_BENCH_FILES recordings (default
//              1000, four channels, 1 s each) named on the command line:
//              from the start of the process until its lists are filled
//              (the log line "CMainPages::FillViews: N groups shown" seen
//              here, the log polled every 2 ms); from the map's page loaded
//              ("CMyBrowser::OnBrowserLoaded") until then (goal: 0.3 s),
//              and from the program's open of the folder until then, both
//              by the program's log clock;
//   engine     the same folder searched as lunoq-play does it
//              (AVPLAY_CheckFolder, AVPLAY_SearchFile), in this process,
//              alternated with the program's runs.
// Runs alternate: a start without a source, an engine search, a start with
// the folder, LUNOQ_BENCH_RUNS times (default 5); minimum and median.
// LUNOQ_BENCH_NO_MAP=1 leaves the map library out of the program folder.
//
// Goal for the folder: its open at most 1.2 times the engine's search. Run
// it from a release build under xvfb-run; without a display it says so and
// ends.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramChild.h"
#include "playcore/playcore.h"
#include "tools/DatWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// A window the bench asks about may be gone by the time the question
// arrives (the program's short-lived windows): Xlib's default handler
// would end the bench on that BadWindow.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Whether a window just mapped is the main window.
bool IsMainWindow(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool main = std::string(name).find("PentarPlayer") != std::string::npos;
  XFree(name);
  return main;
}

// Milliseconds of the day of a log line's stamp ("YYYY-MM-DD HH:MM:SS mmmm").
bool StampMs(const std::string& line, int64_t* ms) {
  static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d (\\d\\d):(\\d\\d):(\\d\\d) (\\d{4})");
  std::smatch m;
  if (!std::regex_search(line, m, stamp)) return false;
  *ms = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
  return true;
}

// What one start of the program showed, in seconds from its start (negative
// when it did not happen within the time-out).
struct Start {
  double window = -1;  // main window mapped
  double listed = -1;  // lists filled (with a folder)
  double openToListed = -1;  // the program's open to its lists, its own log clock
  double loadedToListed = -1;  // the map's page loaded to the lists, the same clock
  int groups = 0;
};

// Reads the program's logs (its own and its libraries', below Log/) as they
// grow: the map's page loaded, the open and the filled lists.
class LogWatch {
 public:
  explicit LogWatch(fs::path folder) : m_tail(std::move(folder)) {}
  // True once the lists are filled; then the stamps are known.
  bool Poll(int* groups) {
    static const std::regex filled("CMainPages::FillViews: (\\d+) groups shown");
    m_tail.Poll([&](const std::string& line) {
      int64_t ms = 0;
      if (!StampMs(line, &ms)) return;
      std::smatch m;
      if (line.find("CMyBrowser::OnBrowserLoaded") != std::string::npos) {
        m_loaded = ms;
      } else if (line.find("CRavelleDlg::OpenStartupSource") != std::string::npos) {
        m_open = ms;
      } else if (m_open >= 0 && std::regex_search(line, m, filled) && std::stoi(m[1]) > 0) {
        m_shown = ms;
        *groups = std::stoi(m[1]);
      }
    });
    return m_shown >= 0;
  }
  double OpenToShown() const { return m_open >= 0 && m_shown >= m_open ? (m_shown - m_open) / 1000.0 : -1; }
  double LoadedToShown() const {
    return m_loaded >= 0 && m_shown >= m_loaded ? (m_shown - m_loaded) / 1000.0 : -1;
  }

 private:
  lunoq::bench::LogTail m_tail;
  int64_t m_loaded = -1, m_open = -1, m_shown = -1;
};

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
  XSetErrorHandler(&IgnoreXError);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  char pattern[] = "/tmp/lunoq-program-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  // No association question at a start without a source: it would stand
  // before the main window. LUNOQ_BENCH_NO_MAP=1: the program without its
  // map library (and so without the browser engine), to see what the map
  // costs the start.
  lunoq::bench::ProgramChild child;
  if (!lunoq::bench::PrepareProgramChild(root, {{"SYSTEM", "AUTOCHK", "0"}},
                                         std::getenv("LUNOQ_BENCH_NO_MAP") != nullptr, &child)) {
    std::fprintf(stderr, "bench_lunoqplayer: the program folder could not be made\n");
    return 1;
  }
  const fs::path program = child.program;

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

  const std::vector<std::string>& env = child.env;
  const std::string& exe = child.exe;
  const std::string& output = child.output;

  // The engine alone, in this process, over the same program folder.
  setenv("LUNOQ_PROGRAM_DIR", (program.string() + "/").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AVPLAY_InitializeEx(1);
  int engineGroups = 0;
  EngineSearch(folder, &engineGroups);  // the page cache warmed for both

  // One start: until the main window is mapped and, with the folder, its
  // lists are filled.
  auto startOnce = [&](bool withFolder, Start* result) {
    std::error_code ec;
    fs::remove_all(program / "Log", ec);
    while (XPending(display)) {
      XEvent stale;
      XNextEvent(display, &stale);
    }
    LogWatch log(program / "Log");
    const auto started = Clock::now();
    const pid_t pid =
        withFolder ? lunoq::bench::Spawn({exe, folder}, env, output) : lunoq::bench::Spawn({exe}, env, output);
    const auto end = started + std::chrono::seconds(60);
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    while (Clock::now() < end && (result->window < 0 || (withFolder && result->listed < 0))) {
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == MapNotify && result->window < 0 && IsMainWindow(display, e.xmap.window)) result->window = since();
      }
      if (withFolder && result->listed < 0 && log.Poll(&result->groups)) {
        result->listed = since();
        result->openToListed = log.OpenToShown();
        result->loadedToListed = log.LoadedToShown();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    lunoq::bench::StopChild(pid);
    return result->window >= 0 && (!withFolder || result->listed >= 0);
  };

  const char* runsText = std::getenv("LUNOQ_BENCH_RUNS");
  const int runs = std::max(3, runsText ? std::atoi(runsText) : 5);
  std::vector<double> bare, withSource, listed, loadedToListed, openToListed, engine;
  int programGroups = 0;
  for (int i = 0; i < runs; ++i) {
    Start plain, source;
    if (!startOnce(false, &plain)) {
      std::fprintf(stderr, "bench_lunoqplayer: no main window (see %s)\n", output.c_str());
      return 1;
    }
    engine.push_back(EngineSearch(folder, &engineGroups));
    if (!startOnce(true, &source)) {
      std::fprintf(stderr, "bench_lunoqplayer: %s (see %s)\n",
                   source.window < 0 ? "no main window" : "the folder was not listed", output.c_str());
      return 1;
    }
    bare.push_back(plain.window);
    withSource.push_back(source.window);
    listed.push_back(source.listed);
    openToListed.push_back(source.openToListed);
    loadedToListed.push_back(source.loadedToListed);
    programGroups = source.groups;
  }
  AVPLAY_UnInitialize();

  auto print = [](const char* what, const std::vector<double>& v, const char* goal) {
    std::printf("%-40s min %.3f s  median %.3f s  (runs:", what, Min(v), Median(v));
    for (double x : v) std::printf(" %.3f", x);
    std::printf(")  %s\n", goal);
  };
  std::printf("recordings %d, groups: engine %d, program %d; %d alternated runs\n", spec.files, engineGroups,
              programGroups, runs);
  print("start-up to the main window", bare, "goal < 1.0 s");
  print("start-up with the folder to the window", withSource, "goal < 1.0 s");
  print("start to the folder listed", listed, "");
  print("map page loaded to the folder listed", loadedToListed, "goal <= 0.3 s");
  print("the program's open to the folder listed", openToListed, "");
  print("engine search (lunoq-play's)", engine, "");
  const double e = Median(engine);
  std::printf("ratio open-to-listed / engine search %.2f (medians)  goal <= 1.2\n",
              e > 0 ? Median(openToListed) / e : 0.0);
  std::error_code ec;
  fs::remove_all(root, ec);
  XCloseDisplay(display);
  return 0;
}
