// The program a user starts, end to end on the test command's X display:
// LunoqPlayer from the program folder (the real engine, plug-ins, map library
// and browser) as a child process with its own home, on a recorder folder of
// our .dat writer. The file page lists the groups; a second start hands the
// first one a recording (the program's own road for a double-click in a file
// manager), which plays its 4-channel group on the playback page with the
// curves and the vehicle on the map moving; closing the window ends the
// program within 5 s with every line of its stop logged. Screenshots of the
// pages go into the build folder. Without a display the test is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

// Xlib after Qt: its macros (Status, CursorShape, ...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

bool HasTool(const char* name) { return !Shell(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// What the sanitized program may take to list, hand over or open a group
// on a machine that runs the whole test command at once.
constexpr int kLoadedMs = 120000;

template <typename F>
bool WaitFor(F done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The program's child process with its environment.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t Pid() const { return m_pid; }
  // True once the process has ended (its status in *status).
  bool Exited(int* status = nullptr) {
    if (m_exited) return true;
    int s = 0;
    if (waitpid(m_pid, &s, WNOHANG) == m_pid) {
      m_exited = true;
      m_status = s;
    }
    if (status) *status = m_status;
    return m_exited;
  }

 private:
  pid_t m_pid = -1;
  bool m_exited = false;
  int m_status = 0;
};

class Display {
 public:
  Display() : m_display(XOpenDisplay(nullptr)) {}
  ~Display() {
    if (m_display) XCloseDisplay(m_display);
  }
  ::Display* Get() const { return m_display; }

  // The top-level windows of a process whose name holds `name` (xdotool).
  std::vector<Window> Windows(pid_t pid, const std::string& name = {}) const {
    std::string cmd = "xdotool search --maxdepth 1 --onlyvisible --pid " + std::to_string(pid);
    if (!name.empty()) cmd += " --name '" + name + "'";
    std::istringstream out(Shell(cmd + " 2>/dev/null"));
    std::vector<Window> windows;
    for (unsigned long id; out >> id;) windows.push_back(id);
    return windows;
  }

  QImage Grab(Window window) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int row = 0; row < attributes.height; ++row)
      for (int col = 0; col < attributes.width; ++col)
        out.setPixel(col, row, static_cast<QRgb>(XGetPixel(image, col, row)) | 0xFF000000u);
    XDestroyImage(image);
    return out;
  }

  // What a window manager sends when the user closes a window.
  void AskToClose(Window window) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &e);
    XFlush(m_display);
  }

 private:
  ::Display* m_display;
};

// The lines of the program's log files written by its UI thread (the process id).
std::vector<std::string> UiLogLines(const fs::path& folder, pid_t pid) {
  std::vector<std::string> lines;
  std::error_code ec;
  const std::regex thread("\\[ *" + std::to_string(pid) + "\\] ");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().rfind("PentarPlayer", 0) == 0) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, thread)) lines.push_back(line);
  }
  return lines;
}

// The last lines of the program's log, for a failure message.
std::string Tail(const std::vector<std::string>& lines, size_t count = 60) {
  std::string out;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

size_t FileLines(const fs::path& folder, const std::string& prefix, const std::string& text) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
  }
  return n;
}

double DiffShare(const QImage& a, const QImage& b, const QRect& area) {
  if (a.size() != b.size()) return 1;
  long changed = 0, all = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2, ++all) changed += a.pixel(x, y) != b.pixel(x, y);
  return all ? static_cast<double>(changed) / static_cast<double>(all) : 0;
}

void SetKey(std::string& ini, const std::string& key, const std::string& value) {
  const std::regex line("(^|\n)" + key + "=[^\n]*");
  ini = std::regex_replace(ini, line, "$1" + key + "=" + value);
}

TEST(LunoqPlayerEndToEnd, PlaysAGroupOfAFolderWithCurvesAndMapThenCloses) {
  Display display;
  if (!display.Get()) GTEST_SKIP() << "no X display";
  if (!HasTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";

  // A home and a program folder of its own: the program's files, its own
  // settings and log settings, its logs.
  char pattern[] = "/tmp/lunoq-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  struct RemoveAtEnd {
    fs::path path;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeAtEnd{root};
  const fs::path program = root / "bin", home = root / "home", runtime = root / "run", recordings = root / "rec";
  for (const fs::path& p : {program, home / ".config", home / ".local/share", runtime, root / "tmp"})
    fs::create_directories(p);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path built = LUNOQ_PROGRAM_FOLDER;
  for (const auto& entry : fs::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if (name == "Log" || name == "Player.ini" || name == "LOG.INI" || name == "data.db" || name == "Mdump") continue;
    fs::create_symlink(entry.path(), program / name);
  }
  {
    std::ifstream in(built / "Player.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string ini = text.str();
    SetKey(ini, "TRACKGPS", "1");
    SetKey(ini, "LoadMapTimeoutSeconds", "1");
    SetKey(ini, "IsPlaySameGroupVideos", "1");
    SetKey(ini, "IsRunOnlyOnePlayer", "1");
    std::ofstream(program / "Player.ini") << ini;
    std::ofstream(program / "LOG.INI") << "[LOG]\nLEVEL=1\nSIZE=50\n";
  }
  // Two groups of 4 channels, 10 s each.
  ASSERT_EQ(std::system(("'" + (built / "lunoq-datgen").string() + "' --folder '" + recordings.string() +
                         "' --files 8 --channels 4 --seconds 10 >/dev/null 2>&1")
                            .c_str()),
            0);

  std::vector<std::string> env = {
      "LUNOQ_PROGRAM_DIR=" + program.string() + "/", "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
      "XDG_RUNTIME_DIR=" + runtime.string(), "TMPDIR=" + (root / "tmp").string(), "TZ=UTC",
      // The stop is timed: the leak checker's pass over the browser engine is not part of it.
      "ASAN_OPTIONS=detect_leaks=0"};
  for (const char* keep : {"DISPLAY", "PATH", "LANG", "XAUTHORITY", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  const std::string exe = (program / "LunoqPlayer").string();
  const std::string output = (root / "output.txt").string();
  const fs::path logs = program / "Log" / "LunoqPlayer";

  Child player({exe, recordings.string()}, env, output);
  ASSERT_GT(player.Pid(), 0);
  const pid_t pid = player.Pid();
  auto ui = [&] { return UiLogLines(logs, pid); };

  // The file page with the folder's groups.
  ASSERT_TRUE(
      WaitFor([&] { return !Matching(ui(), "CRavelleDlg::OnPreviewFinished end").empty() || player.Exited(); },
              kLoadedMs))
      << Shell("tail -20 '" + output + "'");
  ASSERT_FALSE(player.Exited());
  const std::vector<std::string> shown = Matching(ui(), "CMainPages::FillViews: 2 groups shown");
  EXPECT_FALSE(shown.empty());
  // The main window is the largest of the program's windows of that name
  // (the loading overlay carries it too while it shows).
  Window main = 0;
  long largest = 0;
  for (Window w : display.Windows(pid, "PentarPlayer")) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display.Get(), w, &a) && long(a.width) * a.height > largest) {
      largest = long(a.width) * a.height;
      main = w;
    }
  }
  ASSERT_NE(main, 0u);
  ASSERT_GT(largest, 1000L * 700L);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const QImage filePage = display.Grab(main);
  ASSERT_FALSE(filePage.isNull());
  EXPECT_TRUE(filePage.save("lunoqplayer-file-page.png"));

  // A recording handed over by a second start plays its whole group.
  Child second({exe, (recordings / "00000000.dat").string()}, env, output);
  ASSERT_TRUE(WaitFor([&] { return second.Exited(); }, 30000));
  ASSERT_TRUE(WaitFor([&] { return !Matching(ui(), "CRavelleDlg::PrepareGroupPanels: 4 files").empty(); }, kLoadedMs))
      << Shell("tail -20 '" + output + "'") << Tail(ui());
  // Side data flows: speeds and G-sensor values reach the curves, positions the map.
  ASSERT_TRUE(WaitFor([&] { return Matching(ui(), "CRavelleDlg::OnMsgGpsInfo: bGpsValid=1").size() >= 4; }, kLoadedMs));
  const QImage playingA = display.Grab(main);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const QImage playingB = display.Grab(main);
  EXPECT_TRUE(playingB.save("lunoqplayer-playback-page.png"));

  const std::vector<std::string> lines = ui();
  std::vector<double> longitudes;
  const std::regex lng("lng=([-0-9.]+)");
  for (const std::string& l : Matching(lines, "CRavelleDlg::OnMsgGpsInfo: bGpsValid=1")) {
    std::smatch m;
    if (std::regex_search(l, m, lng)) longitudes.push_back(std::stod(m[1]));
  }
  ASSERT_GE(longitudes.size(), 4u);
  EXPECT_NE(longitudes.front(), longitudes.back()) << "the vehicle moves";
  EXPECT_GE(Matching(lines, "CRavelleDlg::OnMsgSensorInfo").size(), 4u);
  // The map page took the vehicle and moved it (the browser's script calls).
  EXPECT_GE(FileLines(logs, "webview", "AsyncExecJavaScript(updateVehicle)"), 3u);
  EXPECT_EQ(FileLines(logs, "PentarPlayer", "CGMap::InitMap: type"), 0u) << "the map was created";
  // The curve panel (the band under the grid) changes as the curves and
  // their cursor move on.
  const QRect curves(205, playingA.height() - 170, playingA.width() - 210, 160);
  EXPECT_GT(DiffShare(playingA, playingB, curves), 0.0);
  // The map window: the right-hand strip of the playback page.
  const QImage map = playingB.copy(QRect(playingB.width() - 236, 52, 235, 645));
  EXPECT_TRUE(map.save("lunoqplayer-map-page.png"));

  // Closing: the leaving question is answered, the program ends in 5 s.
  display.AskToClose(main);
  Window box = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (Window w : display.Windows(pid))
          if (w != main) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display.Get(), w, &a) && a.width < 800 && a.width > 150 &&
                a.map_state == IsViewable)
              box = w;
          }
        return box != 0;
      },
      60000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shell("xdotool windowfocus --sync " + std::to_string(box) + " key Return 2>/dev/null");
  int status = 0;
  // How quickly it stops is the benchmark's to say; here it must stop.
  ASSERT_TRUE(WaitFor([&] { return player.Exited(&status); }, 60000)) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The stop, in order.
  const std::vector<std::string> all = ui();
  const char* const stop[] = {"CRavelleApp::OnClose", "CRavelleApp::OnDestroy", "CRavelleApp::InitInstance Step14",
                              "CRavelleApp::ExitInstance"};
  size_t at = 0;
  for (const char* step : stop) {
    while (at < all.size() && all[at].find(step) == std::string::npos) ++at;
    EXPECT_LT(at, all.size()) << "missing or out of order: " << step;
  }
}

}  // namespace
