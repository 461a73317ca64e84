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
//   bench_playback_grid [--seconds N] [--channels N]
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/X11Window.h"
#include "TestGridHost.h"
#include "playback/VideoGrid.h"
#include "services/Setting.h"
#include "tools/DatWriter.h"
#include "ui/Fonts.h"
#include "ui/WindowLayer.h"
// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace {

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

// The engine alone drawing into plain X11 windows laid out as the grid's
// 16 panes (one top-level window of the grid's size, 4 x 4 children), for
// the given seconds from play. Runs in a child process of its own before
// any toolkit starts; prints its figures and the CPU line the parent reads.
int RunEngineInXWindows(const std::string& dir, int channels, int seconds) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  const int screen = DefaultScreen(dpy);
  const int gridW = 1600, gridH = 1000 - kCtrlBarBand;
  const Window top =
      XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, gridW, 1000, 0, 0, WhitePixel(dpy, screen));
  std::vector<Window> cells;
  for (int i = 0; i < channels; ++i) {
    const int w = (gridW - 4) / 4, h = (gridH - 4) / 4;
    cells.push_back(
        XCreateSimpleWindow(dpy, top, 2 + (i % 4) * w, 2 + (i / 4) * h, w - 4, h - 4, 0, 0, BlackPixel(dpy, screen)));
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
  AVPLAY_InitializeEx(1);
  std::vector<std::array<char, 260>> paths(channels);
  std::vector<int> fileChannels(channels);
  for (int ch = 0; ch < channels; ++ch) {
    std::snprintf(paths[ch].data(), 260, "%s/%08d.dat", dir.c_str(), ch);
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
  settings.Init(L"");
  AVPLAY_SetAudioPlayMode(player, settings.GetAudioPlayMode());
  AVPLAY_SetAudioMaxDelayTime(player, settings.GetAudioMaxDelayTime());
  AVPLAY_SetVideoGroupPlayMode(player, settings.GetVideoGroupPlayMode());
  AVPLAY_SetDecCallBack(player, nullptr, &OnPicture);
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
  const double wall = t.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpu0;
  long mn = -1, mx = 0, sum = 0;
  for (int ch = 0; ch < channels; ++ch) {
    const long n = g_shown[ch].load();
    mn = mn < 0 ? n : std::min(mn, n);
    mx = std::max(mx, n);
    sum += n;
  }
  AVPLAY_Stop(player);
  AVPLAY_CloseFile(player);
  AVPLAY_UnInitialize();
  std::printf("engine into plain X11 windows, %d channels for %.1f s (SDL displayers, no toolkit):\n", channels, wall);
  std::printf("  pictures shown per second per channel: min %.1f, mean %.1f, max %.1f (the files have %d)\n", mn / wall,
              static_cast<double>(sum) / channels / wall, mx / wall, kFps);
  std::printf("  CPU: %.1f s (%.0f%% of one core)\n", cpu, 100.0 * cpu / wall);
  std::printf("plain-windows %.3f %.3f\n", cpu, wall);
  std::fflush(stdout);
  handles.clear();
  XCloseDisplay(dpy);
  return 0;
}

// The real engine, with the opened player's handle kept for the counter;
// the measured run starts with play, as the engine's own benchmark does.
class CCountingEngine : public IPlayEngine {
 public:
  explicit CCountingEngine(IPlayEngine* real) : m_real(real) {}
  CMulPlay* m_player = nullptr;
  double m_cpuAtPlay = -1;
  QElapsedTimer m_sincePlay;
  int InitializeEx(int useSDL) override { return m_real->InitializeEx(useSDL); }
  int UnInitialize() override { return m_real->UnInitialize(); }
  int CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName) override {
    return m_real->CheckFile(path, passwords, count, flag, outPluginName);
  }
  int OpenFile(const char* plugin, const char (*files)[260], int* channels, HWND* windows, int count,
               AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out) override {
    const int r = m_real->OpenFile(plugin, files, channels, windows, count, passwords, passwordCount, checkFlag, out);
    if (r == 0 && out) m_player = *out;
    return r;
  }
  int OpenNextFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int channel,
                   AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) override {
    return m_real->OpenNextFile(plugin, path, fileChannel, window, fifth, channel, passwords, passwordCount, checkFlag,
                                player);
  }
  int OpenNewFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int* outChannel,
                  AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) override {
    return m_real->OpenNewFile(plugin, path, fileChannel, window, fifth, outChannel, passwords, passwordCount,
                               checkFlag, player);
  }
  int CloseFile(CMulPlay* player) override { return m_real->CloseFile(player); }
  int StopFile(CMulPlay* player, int channel) override { return m_real->StopFile(player, channel); }
  int Play(CMulPlay* player) override {
    AVPLAY_SetDecCallBack(player, nullptr, &OnPicture);
    m_cpuAtPlay = CpuSeconds();
    m_sincePlay.start();
    return m_real->Play(player);
  }
  int Stop(CMulPlay* player) override { return m_real->Stop(player); }
  int Pause(CMulPlay* player, int pause) override { return m_real->Pause(player, pause); }
  int PlayBack(CMulPlay* player, int backward) override { return m_real->PlayBack(player, backward); }
  int PausePlayFrames(CMulPlay* player, int kind, int count) override {
    return m_real->PausePlayFrames(player, kind, count);
  }
  int SetPlayRate(CMulPlay* player, int rate) override { return m_real->SetPlayRate(player, rate); }
  int SetPlayRateEx(CMulPlay* player, int rate, int mode) override { return m_real->SetPlayRateEx(player, rate, mode); }
  int SetPlayTime(CMulPlay* player, int ms) override { return m_real->SetPlayTime(player, ms); }
  int SetPlayTimeEx(CMulPlay* player, int ms, int64_t utcSeconds) override {
    return m_real->SetPlayTimeEx(player, ms, utcSeconds);
  }
  int GetPlayTime(CMulPlay* player, int* ms) override { return m_real->GetPlayTime(player, ms); }
  int GetCurPlayPts(CMulPlay* player, int64_t* pts) override { return m_real->GetCurPlayPts(player, pts); }
  int PlaySound(CMulPlay* player, int channel) override { return m_real->PlaySound(player, channel); }
  int StopSound(CMulPlay* player) override { return m_real->StopSound(player); }
  int SetVolume(CMulPlay* player, int volume) override { return m_real->SetVolume(player, volume); }
  int SetMirrorMode(CMulPlay* player, int channel, int mode) override {
    return m_real->SetMirrorMode(player, channel, mode);
  }
  int AdjustedWnd(CMulPlay* player) override { return m_real->AdjustedWnd(player); }
  int SetVideoSHParam(const int* flags, CMulPlay* player, int saturation, int hue, int brightness,
                      int contrast) override {
    return m_real->SetVideoSHParam(flags, player, saturation, hue, brightness, contrast);
  }
  int ShowOSDText(CMulPlay* player, int channel, int line, const char* text, int x, int y, int anchor,
                  COLORREF colour) override {
    return m_real->ShowOSDText(player, channel, line, text, x, y, anchor, colour);
  }
  int GetFileInfo(CMulPlay* player, AVFILEFileInfo_S* out) override { return m_real->GetFileInfo(player, out); }
  int GetFileInfoEx(CMulPlay* player, int channel, AVFILEFileInfo_S* out) override {
    return m_real->GetFileInfoEx(player, channel, out);
  }
  int GetTerminalInfo(CMulPlay* player, AVFILETerminalInfo_S* out) override {
    return m_real->GetTerminalInfo(player, out);
  }
  int GetIOName(CMulPlay* player, AVFILEIOName_S* out) override { return m_real->GetIOName(player, out); }
  int GetVideoSize(CMulPlay* player, int channel, int* width, int* height) override {
    return m_real->GetVideoSize(player, channel, width, height);
  }
  int GetVideoParam(CMulPlay* player, int channel, AVFILEVideoParam_S* out) override {
    return m_real->GetVideoParam(player, channel, out);
  }
  int GetAudioParam(CMulPlay* player, int channel, int* out) override {
    return m_real->GetAudioParam(player, channel, out);
  }
  int GetGpsInfo(CMulPlay* player, int channel) override { return m_real->GetGpsInfo(player, channel); }
  int ReadFirstGPSInfo(CMulPlay* player, int channel, int maxFrames, void* out) override {
    return m_real->ReadFirstGPSInfo(player, channel, maxFrames, out);
  }
  int CaptureBMP(CMulPlay* player, int channel, const char* path) override {
    return m_real->CaptureBMP(player, channel, path);
  }
  int CaptureJPEG(CMulPlay* player, int channel, const char* path) override {
    return m_real->CaptureJPEG(player, channel, path);
  }
  int CaptureBMPAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath, int textOn,
                          const char* text) override {
    return m_real->CaptureBMPAndFliter(player, channel, path, logo, logoPath, textOn, text);
  }
  int CaptureJPEGAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath, int textOn,
                           const char* text) override {
    return m_real->CaptureJPEGAndFliter(player, channel, path, logo, logoPath, textOn, text);
  }
  int GetFirstFrameBmp(CMulPlay* player, const char* path) override { return m_real->GetFirstFrameBmp(player, path); }
  int GetFirstFrameJpeg(CMulPlay* player, const char* path) override { return m_real->GetFirstFrameJpeg(player, path); }
  int GetFrameBmp(CMulPlay* player, int offsetMs, const char* path) override {
    return m_real->GetFrameBmp(player, offsetMs, path);
  }
  int SetPlayMsgCallback(CMulPlay* player, void* user, AVPLAY_PlayMsgCallBack fn) override {
    return m_real->SetPlayMsgCallback(player, user, fn);
  }
  int SetEndCallBack(CMulPlay* player, void* user, AVPLAY_EndCallBack fn) override {
    return m_real->SetEndCallBack(player, user, fn);
  }
  int SetBFrameCallBack(CMulPlay* player, void* user, AVPLAY_BFrameCallBack fn) override {
    return m_real->SetBFrameCallBack(player, user, fn);
  }
  int SetDisplayCallBack(CMulPlay* player, void* user, AVSHOW_DisplayCB fn) override {
    return m_real->SetDisplayCallBack(player, user, fn);
  }
  int SetMsgInitDraw(CMulPlay* player, HWND window, uint32_t message) override {
    return m_real->SetMsgInitDraw(player, window, message);
  }
  int SetAudioPlayMode(CMulPlay* player, int mode) override { return m_real->SetAudioPlayMode(player, mode); }
  int SetAudioMaxDelayTime(CMulPlay* player, int ms) override { return m_real->SetAudioMaxDelayTime(player, ms); }
  int SetVideoGroupPlayMode(CMulPlay* player, int mode) override { return m_real->SetVideoGroupPlayMode(player, mode); }
  int SetMosaicEnable(CMulPlay* player, int enable) override { return m_real->SetMosaicEnable(player, enable); }
  int SetMosaicMsgCallback(CMulPlay* player, void* user, AVPLAY_MosaicMsgCallBack fn) override {
    return m_real->SetMosaicMsgCallback(player, user, fn);
  }
  int SetMosaicVideoOutputPath(CMulPlay* player, const char* folder) override {
    return m_real->SetMosaicVideoOutputPath(player, folder);
  }
  int SetMosaicVideoOutputQuality(CMulPlay* player, int quality) override {
    return m_real->SetMosaicVideoOutputQuality(player, quality);
  }

 private:
  IPlayEngine* m_real;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  int channels = 16;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--channels" && i + 1 < argc) channels = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_playback_grid [--seconds N] [--channels N]\n");
      return 2;
    }
  }
  if (seconds < 1 || channels < 1 || channels > 16) return 2;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_playback_grid: needs an X display (run it under xvfb-run)\n");
    return 2;
  }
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
  {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      _exit(RunEngineInXWindows(dir, channels, seconds));
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
      if (std::sscanf(line, "plain-windows %lf %lf", &plainCpu, &plainWall) == 2) continue;
      std::fputs(line, stdout);
    }
    if (in) fclose(in);
    waitpid(pid, nullptr, 0);
    std::fflush(stdout);
  }

  lunoq::ui::InstallFontSubstitutions();
  QApplication app(argc, argv);
  double cpu = 0, wall = 0;
  std::vector<long> shown;
  {
    lunoq::ui::CWindowLayer layer;
    CSetting::GetInstance()->Init(L"");
    CCountingEngine engine(GetPlayEngine());
    SetPlayEngine(&engine);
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
    if (!grid.PlayGroupByIndex(0, 1) || !engine.m_player || engine.m_cpuAtPlay < 0) {
      std::fprintf(stderr, "bench_playback_grid: the group did not open\n");
      return 1;
    }
    // The UI thread runs its event loop (and sleeps in it) as the program
    // does, until the run's time since play is up.
    QEventLoop loop;
    QTimer::singleShot(std::max<qint64>(0, seconds * 1000LL - engine.m_sincePlay.elapsed()), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
    wall = engine.m_sincePlay.elapsed() / 1000.0;
    cpu = CpuSeconds() - engine.m_cpuAtPlay;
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
