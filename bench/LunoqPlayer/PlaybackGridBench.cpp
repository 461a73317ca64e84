// The video grid under load: 16 channels of 1280x720 H.264 at 25 fps from
// our .dat writer play in the grid's 16-pane layout through the real engine
// and the SDL displayer into the panes' X11 windows for a fixed time
// (default 20 s). Reported: pictures shown per second per channel (counted
// by the engine's picture callback, called for each picture the displayer
// draws) and the process's CPU time; then the engine alone on the same load
// (bench_playcore_group, SDL displayers without windows) and the engine
// drawing into 16 plain X11 windows of the panes' sizes (no Qt, no grid) in
// the same run, and the grid's share of CPU beyond each. Both runs are measured alike:
// from the start of play for the given seconds, the files' opening left
// out, the UI thread sleeping in its event loop between events. Needs an X
// display (xvfb-run); the X server's own CPU is not counted.
//
// --program: LunoqPlayer itself (a child with a program folder and home of
// its own) plays a 16-channel group of N-second files in its 16 panes,
// opened as a recording on its command line, alternated with the engine
// drawing the same files into plain X11 windows of the panes' size; CPU per
// picture shown, both counted by the engine's log of what each channel
// showed. --gl puts both on the OpenGL displayer (the program's default),
// --plain-sdl keeps the plain windows on SDL's.
//
//   bench_playback_grid [--seconds N] [--channels N] [--program [--pairs N] [--gl [--plain-sdl]]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramChild.h"
#include "platform/X11Window.h"
#include "TestGridHost.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "playcore/EngineApi.h"
#include "LunoqPlayer/services/Setting.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/ui/Fonts.h"
#include "LunoqPlayer/ui/WindowLayer.h"
// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 25;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

bool WriteInputs(const std::string& dir, int channels, int seconds) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<lunoq::datgen::EncodedFrame> frames;
    std::string error;
    if (!lunoq::datgen::EncodeH264Frames(kWidth, kHeight, kFps, kFps, 250, &frames, &error)) _exit(1);
    for (int ch = 0; ch < channels; ++ch) {
      lunoq::datgen::SampleRecording sample;
      sample.seconds = seconds;
      sample.frames = &frames;
      sample.options.width = kWidth;
      sample.options.height = kHeight;
      sample.options.frameRate = kFps;
      sample.options.channel = static_cast<uint8_t>(ch);
      char name[64];
      std::snprintf(name, sizeof name, "/%08d.dat", ch);
      if (!lunoq::datgen::WriteSampleRecording(dir + name, sample, &error)) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::atomic<long> g_shown[16];

void OnPicture(int channel, const uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, unsigned, unsigned, int,
               void*) {
  if (channel >= 0 && channel < 16) ++g_shown[channel];
}

// Where the plain windows go and how their pictures are counted.
struct PlainLayout {
  std::string folder;  // the recordings, "%08d.dat" by channel
  int paneWidth = 0;   // 0: the grid's 16-pane layout of a 1600 x 1000 window
  int paneHeight = 0;
  // The engine's own count (its log) instead of a picture callback: a
  // channel with a picture callback keeps every picture, late or not,
  // where the program's channels drop the late ones.
  bool countByLog = false;
  // SDL's displayer, else the accelerated (OpenGL) one, the program's default.
  bool sdl = true;
};

// The engine alone drawing into plain X11 windows laid out as the grid's
// 16 panes (one top-level window, 4 x 4 children), for the given seconds
// from play. Runs in a child process of its own before any toolkit starts;
// prints its figures and the CPU line the parent reads.
int RunEngineInXWindows(const PlainLayout& layout, int channels, int seconds) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  const int screen = DefaultScreen(dpy);
  int paneW = layout.paneWidth, paneH = layout.paneHeight, gap = 4;
  if (paneW <= 0 || paneH <= 0) {
    paneW = (1600 - 4) / 4 - 4;
    paneH = (1000 - kCtrlBarBand - 4) / 4 - 4;
  }
  const int topW = 4 * (paneW + gap) + gap, topH = 4 * (paneH + gap) + gap;
  const Window top = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, topW, topH, 0, 0, WhitePixel(dpy, screen));
  std::vector<Window> cells;
  for (int i = 0; i < channels; ++i) {
    cells.push_back(XCreateSimpleWindow(dpy, top, gap + (i % 4) * (paneW + gap), gap + (i / 4) * (paneH + gap), paneW,
                                        paneH, 0, 0, BlackPixel(dpy, screen)));
    XMapWindow(dpy, cells.back());
  }
  XMapWindow(dpy, top);
  // The handles look the windows up on connections of their own: the
  // windows must exist on the server first.
  XSync(dpy, False);
  std::vector<std::unique_ptr<lunoq::X11Window>> handles;
  std::vector<HWND> windows;
  for (const Window cell : cells) {
    handles.push_back(std::make_unique<lunoq::X11Window>(cell));
    if (!handles.back()->Valid()) {
      std::fprintf(stderr, "bench_playback_grid: a plain window is not there\n");
      return 1;
    }
    windows.push_back(handles.back().get());
  }
  AVPLAY_InitializeEx(layout.sdl ? 1 : 0);
  std::vector<std::array<char, 260>> paths(channels);
  std::vector<int> fileChannels(channels);
  for (int ch = 0; ch < channels; ++ch) {
    std::snprintf(paths[ch].data(), 260, "%s/%08d.dat", layout.folder.c_str(), ch);
    fileChannels[ch] = ch;
  }
  CMulPlay* player = nullptr;
  if (AVPLAY_OpenFile("recplug_dat.so", reinterpret_cast<const char(*)[260]>(paths.data()), fileChannels.data(),
                      windows.data(), channels, nullptr, 0, 0, &player) != 0 ||
      !player) {
    std::fprintf(stderr, "bench_playback_grid: the plain windows' group did not open\n");
    return 1;
  }
  // The player's settings as the grid's player applies them, and its sound
  // on the first channel.
  CSetting& settings = *CSetting::GetInstance();
  settings.Init("");
  AVPLAY_SetAudioPlayMode(player, settings.GetAudioPlayMode());
  AVPLAY_SetAudioMaxDelayTime(player, settings.GetAudioMaxDelayTime());
  AVPLAY_SetVideoGroupPlayMode(player, settings.GetVideoGroupPlayMode());
  if (!layout.countByLog) AVPLAY_SetDecCallBack(player, nullptr, &OnPicture);
  const double cpu0 = CpuSeconds();
  QElapsedTimer t;
  t.start();
  AVPLAY_Play(player);
  AVPLAY_SetPlayRateEx(player, 0, settings.GetPlayRateMode());
  AVPLAY_PlaySound(player, 0);
  while (t.elapsed() < seconds * 1000LL) {
    // The X events of the windows are read and dropped, as a plain host would.
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
    usleep(20000);
  }
  // Counted from the log, the run ends with the channels' stop, as the
  // program's does.
  if (layout.countByLog) AVPLAY_Stop(player);
  const double wall = t.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpu0;
  if (!layout.countByLog) AVPLAY_Stop(player);
  AVPLAY_CloseFile(player);
  AVPLAY_UnInitialize();
  if (!layout.countByLog) {
    long mn = -1, mx = 0, sum = 0;
    for (int ch = 0; ch < channels; ++ch) {
      const long n = g_shown[ch].load();
      mn = mn < 0 ? n : std::min(mn, n);
      mx = std::max(mx, n);
      sum += n;
    }
    std::printf("engine into plain X11 windows, %d channels for %.1f s (SDL displayers, no toolkit):\n", channels,
                wall);
    std::printf("  pictures shown per second per channel: min %.1f, mean %.1f, max %.1f (the files have %d)\n",
                mn / wall, static_cast<double>(sum) / channels / wall, mx / wall, kFps);
    std::printf("  CPU: %.1f s (%.0f%% of one core)\n", cpu, 100.0 * cpu / wall);
  }
  std::printf("plain-windows %.3f %.3f\n", cpu, wall);
  std::fflush(stdout);
  handles.clear();
  XCloseDisplay(dpy);
  return 0;
}

// Runs RunEngineInXWindows in a child process; its CPU and wall seconds.
bool RunPlainChild(const PlainLayout& layout, int channels, int seconds, double* cpu, double* wall) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    if (layout.countByLog) {
      // The libraries' loggers take their folder and level when loaded:
      // this process is started again with the run's program folder.
      const std::string w = std::to_string(layout.paneWidth), h = std::to_string(layout.paneHeight);
      const std::string s = std::to_string(seconds), c = std::to_string(channels);
      execl("/proc/self/exe", "bench_playback_grid", "--plain-windows", layout.folder.c_str(), w.c_str(), h.c_str(),
            s.c_str(), c.c_str(), layout.sdl ? "sdl" : "gl", static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(RunEngineInXWindows(layout, channels, seconds));
  }
  close(fds[1]);
  *cpu = -1;
  FILE* in = fdopen(fds[0], "r");
  char line[512];
  while (in && std::fgets(line, sizeof line, in)) {
    if (std::sscanf(line, "plain-windows %lf %lf", cpu, wall) == 2) continue;
    // The run's own lines; the libraries' traces are left out.
    if (std::strncmp(line, "engine", 6) == 0 || std::strncmp(line, "  ", 2) == 0) std::fputs(line, stdout);
  }
  if (in) fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  std::fflush(stdout);
  return *cpu >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- LunoqPlayer itself against the engine into plain windows ----------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The channels' "pictures shown" lines of the engine's log.
struct ShownCount {
  std::map<int, long> shown, dropped;
  bool Add(const std::string& line) {
    static const std::regex stopped("CPlayer::StopThread: chn=(\\d+), (\\d+) pictures shown, (\\d+) dropped");
    std::smatch m;
    if (!std::regex_search(line, m, stopped)) return false;
    shown[std::stoi(m[1])] += std::stol(m[2]);
    dropped[std::stoi(m[1])] += std::stol(m[3]);
    return true;
  }
  long Shown() const {
    long n = 0;
    for (const auto& [ch, count] : shown) n += count;
    return n;
  }
  long Dropped() const {
    long n = 0;
    for (const auto& [ch, count] : dropped) n += count;
    return n;
  }
};

// The most frequent size among the viewable windows below the program's
// main window that occurs at least `count` times: the panes'.
bool FindPaneSize(Display* dpy, int count, int* width, int* height) {
  std::map<std::pair<int, int>, int> sizes;
  std::function<void(Window, bool)> walk = [&](Window w, bool inMain) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      bool main = inMain;
      if (!main) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
          main = std::string(name).find("PentarPlayer") != std::string::npos;
          XFree(name);
        }
      }
      XWindowAttributes a;
      if (inMain && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width > 16 &&
          a.height > 16)
        ++sizes[{a.width, a.height}];
      walk(children[i], main);
    }
    if (children) XFree(children);
  };
  walk(DefaultRootWindow(dpy), false);
  int best = 0;
  for (const auto& [size, n] : sizes) {
    if (n < count || size.first * size.second <= best) continue;
    best = size.first * size.second;
    *width = size.first;
    *height = size.second;
  }
  return best > 0;
}

struct ProgramRun {
  double cpu = -1, wall = 0;
  long shown = 0, dropped = 0;
};

// One start of LunoqPlayer on the group's first file: from its panes being
// prepared for the 16 files until every channel has stopped at the group's
// end, by this process's clock and the program's CPU time.
bool RunProgramOnce(const lunoq::bench::ProgramChild& child, const std::string& firstFile, int channels, int seconds,
                    Display* dpy, int* paneW, int* paneH, ProgramRun* run) {
  std::error_code ec;
  fs::remove_all(child.program / "Log", ec);
  lunoq::bench::LogTail log(child.program / "Log");
  std::vector<std::string> env = child.env;
  env.push_back("SDL_AUDIODRIVER=dummy");
  const pid_t pid = lunoq::bench::Spawn({child.exe, firstFile}, env, child.output);
  if (pid <= 0) return false;
  const std::string prepared = "CRavelleDlg::PrepareGroupPanels: " + std::to_string(channels) + " files";
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(120 + 2 * seconds);
  Clock::time_point t0;
  double cpu0 = -1;
  ShownCount count;
  bool done = false;
  while (!done && Clock::now() < deadline) {
    log.Poll([&](const std::string& line) {
      if (cpu0 < 0 && line.find(prepared) != std::string::npos) {
        cpu0 = lunoq::bench::ProcessCpuSeconds(pid);
        t0 = Clock::now();
      } else if (cpu0 >= 0 && count.Add(line) && static_cast<int>(count.shown.size()) >= channels && !done) {
        run->cpu = lunoq::bench::ProcessCpuSeconds(pid) - cpu0;
        run->wall = std::chrono::duration<double>(Clock::now() - t0).count();
        done = true;
      }
    });
    if (cpu0 >= 0 && *paneW == 0 && Clock::now() - t0 > std::chrono::seconds(3))
      FindPaneSize(dpy, channels, paneW, paneH);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  lunoq::bench::StopChild(pid);
  run->shown = count.Shown();
  run->dropped = count.Dropped();
  return done && run->shown > 0;
}

int RunProgramMode(int channels, int seconds, int pairs, bool sdl, bool plainSdl) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  XSetErrorHandler(&IgnoreXError);
  char tmpl[] = "/tmp/lunoq-panes-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  // The same displayer as the plain windows', 16 panes, and a recording
  // opened from the command line plays with the rest of its group.
  lunoq::bench::ProgramChild child;
  if (!lunoq::bench::PrepareProgramChild(root,
                                         {{"SYSTEM", "AUTOCHK", "0"},
                                          {"VIDEO", "IsUseSDL", sdl ? "1" : "0"},
                                          {"VIDEO", "WNDNUM", "16"},
                                          {"VIDEO", "IsPlaySameGroupVideos", "1"}},
                                         false, &child)) {
    std::fprintf(stderr, "bench_playback_grid: the program folder could not be made\n");
    return 1;
  }
  // The plain windows' engine reads the same program folder, settings and
  // home, and logs into the same folder.
  setenv("LUNOQ_PROGRAM_DIR", (child.program.string() + "/").c_str(), 1);
  for (const std::string& e : child.env) {
    const size_t eq = e.find('=');
    const std::string name = e.substr(0, eq);
    if (name == "HOME" || name.rfind("XDG_", 0) == 0) setenv(name.c_str(), e.c_str() + eq + 1, 1);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string folder = (root / "rec/2023-09-15").string();
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = channels;
  spec.channels = channels;
  spec.seconds = seconds;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.frameRate = kFps;
  std::string error;
  std::printf("writing %d channels of %dx%d H.264 at %d fps, %d s each, into %s\n", channels, kWidth, kHeight, kFps,
              seconds, folder.c_str());
  std::fflush(stdout);
  if (!lunoq::datgen::WriteRecorderFolder(folder, spec, &error)) {
    std::fprintf(stderr, "bench_playback_grid: %s\n", error.c_str());
    return 1;
  }
  PlainLayout layout;
  layout.folder = folder;
  layout.countByLog = true;
  layout.sdl = plainSdl;
  std::vector<double> programPer, plainPer, ratios;
  for (int i = 0; i < pairs; ++i) {
    ProgramRun program;
    if (!RunProgramOnce(child, folder + "/00000000.dat", channels, seconds, dpy, &layout.paneWidth, &layout.paneHeight,
                        &program)) {
      std::fprintf(stderr, "bench_playback_grid: the program did not play the group (see %s and %s/Log)\n",
                   child.output.c_str(), child.program.c_str());
      return 1;
    }
    std::error_code ec;
    fs::remove_all(child.program / "Log", ec);
    double cpu = 0, wall = 0;
    if (!RunPlainChild(layout, channels, seconds - 1, &cpu, &wall)) return 1;
    ShownCount plain;
    lunoq::bench::LogTail(child.program / "Log").Poll([&](const std::string& line) { plain.Add(line); });
    if (plain.Shown() <= 0) {
      std::fprintf(stderr, "bench_playback_grid: the plain windows logged no pictures\n");
      return 1;
    }
    const double a = 1000.0 * program.cpu / program.shown, b = 1000.0 * cpu / plain.Shown();
    programPer.push_back(a);
    plainPer.push_back(b);
    ratios.push_back(a / b);
    std::printf("pair %d, panes %dx%d:\n", i + 1, layout.paneWidth, layout.paneHeight);
    std::printf("  LunoqPlayer   %.1f pictures/s per channel (%.1f dropped), CPU %.2f s/s, %.2f ms per picture\n",
                program.shown / program.wall / channels, program.dropped / program.wall / channels,
                program.cpu / program.wall, a);
    std::printf("  plain windows %.1f pictures/s per channel (%.1f dropped), CPU %.2f s/s, %.2f ms per picture\n",
                plain.Shown() / wall / channels, plain.Dropped() / wall / channels, cpu / wall, b);
    std::printf("  ratio %.2f\n", a / b);
    std::fflush(stdout);
  }
  std::printf("CPU per picture shown, %d alternated pairs, %d channels of %dx%d, displayers: program %s, plain %s\n",
              pairs, channels, kWidth, kHeight, sdl ? "SDL" : "OpenGL", plainSdl ? "SDL" : "OpenGL");
  std::printf("  LunoqPlayer     min %.2f ms  median %.2f ms\n", Min(programPer), Median(programPer));
  std::printf("  plain windows   min %.2f ms  median %.2f ms\n", Min(plainPer), Median(plainPer));
  std::printf("  ratio of pairs  min %.2f  median %.2f  (goal <= 1.1)\n", Min(ratios), Median(ratios));
  std::error_code ec;
  fs::remove_all(root, ec);
  XCloseDisplay(dpy);
  return 0;
}

// The real engine, with the opened player's handle kept for the counter;
// the measured run starts with play, as the engine's own benchmark does.
struct CountingRun {
  CMulPlay* player = nullptr;
  double cpuAtPlay = -1;
  QElapsedTimer sincePlay;
};
CountingRun g_run;

EngineApi CountingEngine() {
  EngineApi api = kRealEngine;
  api.AVPLAY_OpenFile = [](const char* plugin, const char(*files)[260], int* channels, HWND* windows, int count,
                           AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out) {
    const int r =
        kRealEngine.AVPLAY_OpenFile(plugin, files, channels, windows, count, passwords, passwordCount, checkFlag, out);
    if (r == 0 && out) g_run.player = *out;
    return r;
  };
  api.AVPLAY_Play = [](CMulPlay* player) {
    kRealEngine.AVPLAY_SetDecCallBack(player, nullptr, &OnPicture);
    g_run.cpuAtPlay = CpuSeconds();
    g_run.sincePlay.start();
    return kRealEngine.AVPLAY_Play(player);
  };
  return api;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--plain-windows") {
    PlainLayout layout;
    layout.folder = argv[2];
    layout.paneWidth = std::atoi(argv[3]);
    layout.paneHeight = std::atoi(argv[4]);
    layout.countByLog = true;
    layout.sdl = std::string(argv[7]) == "sdl";
    return RunEngineInXWindows(layout, std::atoi(argv[6]), std::atoi(argv[5]));
  }
  int seconds = 20;
  int channels = 16;
  int pairs = 0;
  bool sdl = true, plainSdl = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--channels" && i + 1 < argc) channels = std::atoi(argv[++i]);
    else if (a == "--program") pairs = 3;
    else if (a == "--pairs" && i + 1 < argc) pairs = std::atoi(argv[++i]);
    else if (a == "--gl") sdl = false;
    else if (a == "--plain-sdl") plainSdl = true;
    else {
      std::fprintf(stderr, "usage: bench_playback_grid [--seconds N] [--channels N] [--program [--pairs N] [--gl [--plain-sdl]]]\n");
      return 2;
    }
  }
  if (seconds < 1 || channels < 1 || channels > 16) return 2;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_playback_grid: needs an X display (run it under xvfb-run)\n");
    return 2;
  }
  if (pairs > 0) return RunProgramMode(channels, std::max(seconds, 5), std::max(pairs, 3), sdl, plainSdl || sdl);
  char tmpl[] = "/tmp/lunoq-grid-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::printf("writing %d channels of %dx%d H.264 at %d fps, %d s each, into %s\n", channels, kWidth, kHeight, kFps,
              seconds + 2, dir.c_str());
  if (!WriteInputs(dir, channels, seconds + 2)) return 1;
  // A settings file of the run's own: the SDL displayer, 16 panes.
  std::filesystem::create_directories(dir + "/home/.config/Player");
  std::ofstream(dir + "/home/.config/Player/Player.ini") << "[VIDEO]\nIsUseSDL=1\nWNDNUM=16\n";
  setenv("HOME", (dir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!std::getenv("LUNOQ_PROGRAM_DIR")) setenv("LUNOQ_PROGRAM_DIR", LUNOQ_PROGRAM_FOLDER, 1);
  qputenv("QT_QPA_PLATFORM", "xcb");

  // The engine into plain X11 windows first, in a child process.
  double plainCpu = -1, plainWall = seconds;
  PlainLayout layout;
  layout.folder = dir;
  RunPlainChild(layout, channels, seconds, &plainCpu, &plainWall);

  lunoq::ui::InstallFontSubstitutions();
  QApplication app(argc, argv);
  double cpu = 0, wall = 0;
  std::vector<long> shown;
  {
    lunoq::ui::CWindowLayer layer;
    CSetting::GetInstance()->Init("");
    const EngineApi counting = CountingEngine();
    SetPlayEngine(&counting);
    CAVPlayer::Initialize();
    std::vector<ST_GroupInfo> groups(1);
    ST_GroupInfo& g = groups[0];
    g.item.stStart = lunoq::MicrosToUtc(1694773230LL * 1000000);
    g.item.nDuration = (seconds + 2) * 1000;
    for (int ch = 0; ch < channels; ++ch) {
      g.item.nChannels[ch] = ch;
      std::snprintf(g.item.szFiles[ch], 260, "%s/%08d.dat", dir.c_str(), ch);
    }
    g.item.nCount = channels;
    CTestHost host;
    CDlgVideo grid(nullptr, &host);
    grid.setGeometry(0, 0, 1600, 1000);
    grid.show();
    grid.SetGroupList(&groups);
    QApplication::processEvents();
    if (!grid.PlayGroupByIndex(0, 1) || !g_run.player || g_run.cpuAtPlay < 0) {
      std::fprintf(stderr, "bench_playback_grid: the group did not open\n");
      return 1;
    }
    // The UI thread runs its event loop (and sleeps in it) as the program
    // does, until the run's time since play is up.
    QEventLoop loop;
    QTimer::singleShot(std::max<qint64>(0, seconds * 1000LL - g_run.sincePlay.elapsed()), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
    wall = g_run.sincePlay.elapsed() / 1000.0;
    cpu = CpuSeconds() - g_run.cpuAtPlay;
    for (int ch = 0; ch < channels; ++ch) shown.push_back(g_shown[ch].load());
    grid.StopPlay();
    CAVPlayer::UnInitialize();
    SetPlayEngine(nullptr);
  }
  long mn = shown[0], mx = shown[0], sum = 0;
  for (long s : shown) {
    mn = std::min(mn, s);
    mx = std::max(mx, s);
    sum += s;
  }
  std::printf("grid, %d channels in the 16-pane layout for %.1f s (SDL displayers in the panes):\n", channels, wall);
  std::printf("  pictures shown per second per channel: min %.1f, mean %.1f, max %.1f (the files have %d)\n", mn / wall,
              static_cast<double>(sum) / channels / wall, mx / wall, kFps);
  std::printf("  CPU: %.1f s (%.0f%% of one core)\n", cpu, 100.0 * cpu / wall);
  std::fflush(stdout);

  // The engine alone on the same load.
  const std::string engineBench = std::string(LUNOQ_BENCH_DIR) + "/bench_playcore_group";
  const std::string command =
      engineBench + " --no-ffmpeg --seconds " + std::to_string(seconds) + " --channels " + std::to_string(channels);
  std::printf("engine alone: %s\n", command.c_str());
  std::fflush(stdout);
  FILE* pipe = popen(command.c_str(), "r");
  double engineCpu = -1, engineWall = seconds;
  if (pipe) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      std::fputs(line, stdout);
      double a = 0, b = 0;
      if (std::sscanf(line, "  CPU: %lf s", &a) == 1) engineCpu = a;
      if (std::sscanf(line, "engine, %*d channels for %lf s", &b) == 1) engineWall = b;
    }
    pclose(pipe);
  }
  if (engineCpu > 0)
    std::printf("grid's CPU beyond the engine without windows: %.1f%% (grid %.2f s/s, engine %.2f s/s)\n",
                100.0 * (cpu / wall - engineCpu / engineWall) / (engineCpu / engineWall), cpu / wall,
                engineCpu / engineWall);
  if (plainCpu > 0)
    std::printf("grid's CPU beyond the engine into plain X11 windows: %.1f%% (grid %.2f s/s, plain %.2f s/s)\n",
                100.0 * (cpu / wall - plainCpu / plainWall) / (plainCpu / plainWall), cpu / wall, plainCpu / plainWall);
  std::filesystem::remove_all(dir);
  return 0;
}
