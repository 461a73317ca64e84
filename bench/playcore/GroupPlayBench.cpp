// The group player under load: N channels (default 16) of H.264 at 25 fps
// (720p or 1080p: ffmpeg's testsrc2 picture encoded with libx264, a key
// frame every second) in recordings of our .dat writer, read through the
// real .dat plug-in, decoded by the engine's decoders and paced by the group
// clock for a fixed time (default 20 s). The displayers are the SDL
// displayer without a window (SDL's dummy video driver), so this measures
// reading, decoding and pacing.
//
// Reported: pictures shown per second per channel, late and dropped
// pictures (late: shown more than one frame interval after the group clock
// passed them), how far the clock got against the wall clock, the channels'
// spread, CPU time per picture and peak memory (RSS); then the same streams
// decoded by N `ffmpeg -threads 1 -f h264 -i FILE -f null -` run at once, the
// machine's decoding limit for this load, with its CPU per frame.
//
//   bench_playcore_group [--size 720p|1080p] [--seconds N] [--channels N] [--no-ffmpeg]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/X11Window.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "tools/DatWriter.h"

// Last: its macros would clash with the names of the headers above.
#include <X11/Xlib.h>

namespace {

int g_width = 1280;
int g_height = 720;
constexpr int kFps = 25;
constexpr int64_t kFrameUs = 1000000 / kFps;
constexpr int kUniqueFrames = 250;  // encoded once, repeated

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Peak resident memory in MiB since the last reset (VmHWM).
double PeakRssMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

void ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// Runs a program (no shell) and waits for it: true when it exited with 0.
bool RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Splits an Annex B stream in which every access unit begins with a
// delimiter (NAL type 9) into frames, without the delimiters.
std::vector<lunoq::datgen::EncodedFrame> SplitAccessUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;  // where each start code begins (its 4-byte form when preceded by a 0)
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<lunoq::datgen::EncodedFrame> frames;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t begin = starts[n];
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : s.size();
    size_t header = begin;
    while (s[header] == 0) ++header;
    if (++header >= end) continue;
    const int type = s[header] & 0x1f;
    if (type == 9) {
      frames.emplace_back();
      continue;
    }
    if (frames.empty()) continue;
    frames.back().data.insert(frames.back().data.end(), s.begin() + static_cast<ptrdiff_t>(begin),
                              s.begin() + static_cast<ptrdiff_t>(end));
    if (type == 5) frames.back().key = true;
  }
  while (!frames.empty() && frames.back().data.empty()) frames.pop_back();
  return frames;
}

// ffmpeg's testsrc2 picture (moving colour bars, a counter and a moving
// square: detail everywhere, like a camera picture) encoded by libx264 at
// its default preset, a key frame every second, no B-frames.
bool EncodeTestSource(const std::string& dir, std::vector<lunoq::datgen::EncodedFrame>* out, std::string* error) {
  const std::string path = dir + "/testsrc2.h264";
  // No argument holds a space: the command line is split at them.
  char line[512];
  std::snprintf(line, sizeof line,
                "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d -frames:v %d "
                "-pix_fmt yuv420p -c:v libx264 -g %d -keyint_min %d -sc_threshold 0 -bf 0 "
                "-x264-params aud=1:repeat-headers=1 -f h264 %s",
                g_width, g_height, kFps, kUniqueFrames, kFps, kFps, path.c_str());
  std::vector<std::string> args;
  for (const char* at = line; *at;) {
    const char* end = std::strchr(at, ' ');
    if (!end) end = at + std::strlen(at);
    if (end > at) args.emplace_back(at, end);
    at = *end ? end + 1 : end;
  }
  if (!RunProgram(args)) {
    *error = "ffmpeg with libx264 did not encode testsrc2";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  *out = SplitAccessUnits(stream);
  if (out->empty() || !out->front().key) {
    *error = "the encoded testsrc2 stream has no frames";
    return false;
  }
  return true;
}

// Writes the recordings and the raw streams in a child process, so that
// the encoder's memory does not count in the player's peak.
bool WriteInputs(const std::string& dir, int channels, int seconds) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<lunoq::datgen::EncodedFrame> frames;
    std::string error;
    if (!EncodeTestSource(dir, &frames, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      _exit(1);
    }
    const int count = seconds * kFps;
    for (int ch = 0; ch < channels; ++ch) {
      lunoq::datgen::SampleRecording sample;
      sample.seconds = seconds;
      sample.gop = kFps;
      sample.frames = &frames;
      sample.options.width = g_width;
      sample.options.height = g_height;
      sample.options.frameRate = kFps;
      sample.options.channel = static_cast<uint8_t>(ch);
      char name[64];
      std::snprintf(name, sizeof name, "/%08d.dat", ch);
      if (!lunoq::datgen::WriteSampleRecording(dir + name, sample, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        _exit(1);
      }
      std::snprintf(name, sizeof name, "/%02d.h264", ch);
      FILE* f = std::fopen((dir + name).c_str(), "wb");
      if (!f) _exit(1);
      for (int i = 0; i < count; ++i) {
        const auto& frame = frames[static_cast<size_t>(i) % frames.size()];
        std::fwrite(frame.data.data(), 1, frame.data.size(), f);
      }
      std::fclose(f);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine's decoder output, timing each shown picture against the group clock.
struct Lateness {
  std::atomic<int64_t> shown{0};
  std::atomic<int64_t> late{0};
  std::atomic<int64_t> worstUs{0};
  // The same from the third second on, once every channel is under way.
  std::atomic<bool> steady{false};
  std::atomic<int64_t> steadyShown{0};
  std::atomic<int64_t> steadyLate{0};
  std::atomic<int64_t> steadyWorstUs{0};
};

void Raise(std::atomic<int64_t>* worst, int64_t value) {
  int64_t seen = worst->load();
  while (value > seen && !worst->compare_exchange_weak(seen, value)) {
  }
}

class TimedOutput : public IChannelOutput {
 public:
  TimedOutput(CMulPlay** group, Lateness* stats, int ch, HWND window)
      : m_inner(window, ch, g_width, g_height, kVideoKindH264), m_group(group), m_stats(stats) {}
  bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) override {
    const bool shown = m_inner.ShowFrame(kind, data, length, pts);
    if (shown && *m_group) {
      const int64_t behind = (*m_group)->GetPlayPts() - pts;
      ++m_stats->shown;
      if (behind > kFrameUs) ++m_stats->late;
      Raise(&m_stats->worstUs, behind);
      if (m_stats->steady.load()) {
        ++m_stats->steadyShown;
        if (behind > kFrameUs) ++m_stats->steadyLate;
        Raise(&m_stats->steadyWorstUs, behind);
      }
    }
    return shown;
  }
  void Redraw() override { m_inner.Redraw(); }
  void Reset() override { m_inner.Reset(); }
  void SetPause(int paused) override { m_inner.SetPause(paused); }
  void FreeDraw() override { m_inner.FreeDraw(); }

 private:
  CDecoderOutput m_inner;
  CMulPlay** m_group;
  Lateness* m_stats;
};

struct FfmpegFigures {
  bool ran = false;
  bool ok = true;
  double cpuPerFrameMs = 0;
};

FfmpegFigures RunFfmpeg(const std::string& dir, int channels, int seconds) {
  FfmpegFigures out;
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    std::printf("ffmpeg: not installed, no comparison\n");
    return out;
  }
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int ch = 0; ch < channels; ++ch) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/%02d.h264", dir.c_str(), ch);
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1", "-f", "h264", "-i", path, "-f",
             "null", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    out.ok = out.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  const double frames = static_cast<double>(seconds) * kFps;
  out.ran = true;
  out.cpuPerFrameMs = 1000.0 * cpu / (frames * channels);
  std::printf("ffmpeg -threads 1, %d at once%s: %.2f s wall for %.0f frames each\n", channels,
              out.ok ? "" : " (some failed)", wall, frames);
  std::printf("  decoded per second per stream: %.1f (%.2fx real time); CPU %.1f s, %.2f ms per frame\n",
              frames / wall, frames / wall / kFps, cpu, out.cpuPerFrameMs);
  return out;
}

}  // namespace

// One mapped X window per channel on a connection of the benchmark's own.
class BenchWindows {
 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 270;
  explicit BenchWindows(int count) {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    const int screen = DefaultScreen(m_display);
    for (int i = 0; i < count; ++i) {
      const Window w = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), (i % 4) * kWidth,
                                           (i / 4) * kHeight, kWidth, kHeight, 0, 0, 0);
      XMapWindow(m_display, w);
      m_windows.push_back(w);
    }
    XSync(m_display, False);
    for (Window w : m_windows) m_handles.push_back(std::make_unique<lunoq::X11Window>(w));
  }
  ~BenchWindows() {
    m_handles.clear();
    if (!m_display) return;
    for (Window w : m_windows) XDestroyWindow(m_display, w);
    XCloseDisplay(m_display);
  }
  bool Ok() const { return m_display && !m_handles.empty() && m_handles.front()->Valid(); }
  HWND Handle(int i) { return m_handles[static_cast<size_t>(i)].get(); }

 private:
  Display* m_display = nullptr;
  std::vector<Window> m_windows;
  std::vector<std::unique_ptr<lunoq::X11Window>> m_handles;
};

int main(int argc, char** argv) {
  int seconds = 20;
  int channels = 16;
  bool ffmpeg = true;
  bool usage = false;
  bool windows = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--channels" && i + 1 < argc) channels = std::atoi(argv[++i]);
    else if (a == "--no-ffmpeg") ffmpeg = false;
    else if (a == "--windows") windows = true;
    else if (a == "--size" && i + 1 < argc) {
      const std::string size = argv[++i];
      if (size == "720p") g_width = 1280, g_height = 720;
      else if (size == "1080p") g_width = 1920, g_height = 1080;
      else usage = true;
    } else usage = true;
  }
  if (usage) {
    std::fprintf(stderr,
                 "usage: bench_playcore_group [--size 720p|1080p] [--seconds N] [--channels N] [--no-ffmpeg] "
                 "[--windows]\n");
    return 2;
  }
  if (seconds < 1 || channels < 1 || channels > CMulPlay::kMaxChannels) return 2;

  char tmpl[] = "/tmp/lunoq-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // The files last a little longer than the run, so that the run ends playing.
  const int fileSeconds = seconds + 2;
  std::printf("writing %d channels of %dx%d H.264 at %d fps, %d s each, into %s\n", channels, g_width, g_height, kFps,
              fileSeconds, dir.c_str());
  if (!WriteInputs(dir, channels, fileSeconds)) {
    std::fprintf(stderr, "bench: the inputs could not be written\n");
    return 1;
  }

  // With windows the displayers draw through SDL into X windows of a 4 x 4
  // grid on $DISPLAY (an Xvfb: tests/support/own-display.sh); else SDL's
  // dummy driver leaves them without windows.
  std::unique_ptr<BenchWindows> grid;
  if (windows) {
    grid = std::make_unique<BenchWindows>(channels);
    if (!grid->Ok()) {
      std::fprintf(stderr, "bench: no X display for --windows\n");
      return 1;
    }
  } else {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!std::getenv("LUNOQ_PROGRAM_DIR")) setenv("LUNOQ_PROGRAM_DIR", LUNOQ_PROGRAM_FOLDER, 1);
  AVPLAY_InitializeEx(1);

  ResetPeakRss();
  const double rssBefore = PeakRssMiB();
  Lateness stats;
  CMulPlay* groupRef = nullptr;
  auto group = std::make_unique<CMulPlay>();
  std::vector<ChannelOpen> open;
  for (int ch = 0; ch < channels; ++ch) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/%08d.dat", dir.c_str(), ch);
    ChannelOpen c;
    c.path = path;
    c.source = OpenChannelSource("recplug_dat.so", path, 0, nullptr, 0, 0, &c.openResult);
    if (!c.source) {
      std::fprintf(stderr, "bench: %s did not open (%d)\n", path, c.openResult);
      return 1;
    }
    c.output = std::make_unique<TimedOutput>(&groupRef, &stats, ch, grid ? grid->Handle(ch) : nullptr);
    open.push_back(std::move(c));
  }
  if (group->OpenFile(std::move(open)) != 0) return 1;
  groupRef = group.get();

  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  group->Play();
  int64_t worstSpreadUs = 0;
  // The clock's pace once every channel is under way, from the third second on.
  int64_t steadyClockUs = 0;
  auto steadyT0 = t0;
  for (int tick = 0; tick < seconds * 10; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tick == 19) {
      steadyClockUs = group->GetPlayPts();
      steadyT0 = std::chrono::steady_clock::now();
      stats.steady = true;
    }
    if (tick < 20) continue;  // the spread once every channel is under way
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int ch = 0; ch < channels; ++ch) {
      const int64_t pts = group->Channel(ch)->CurrentPts();
      lo = std::min(lo, pts);
      hi = std::max(hi, pts);
    }
    worstSpreadUs = std::max(worstSpreadUs, hi - lo);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto t1 = std::chrono::steady_clock::now();
  const int64_t clockNowUs = group->GetPlayPts();
  const int64_t clockUs = clockNowUs - group->BeginPts();
  const double steadyWall = std::chrono::duration<double>(t1 - steadyT0).count();
  const double steadyClock = (clockNowUs - steadyClockUs) / 1e6;
  std::vector<int> shown;
  int64_t dropped = 0;
  for (int ch = 0; ch < channels; ++ch) {
    shown.push_back(group->Channel(ch)->DisplayedCount());
    dropped += group->Channel(ch)->DroppedCount();
  }
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  const double peak = PeakRssMiB();
  group->Stop();
  groupRef = nullptr;
  group.reset();
  AVPLAY_UnInitialize();

  const auto [mn, mx] = std::minmax_element(shown.begin(), shown.end());
  double sum = 0;
  for (int s : shown) sum += s;
  const unsigned cores = std::thread::hardware_concurrency();
  const double cpuPerPictureMs = sum > 0 ? 1000.0 * cpu / sum : 0;
  std::printf("engine, %d channels of %dx%d for %.1f s (SDL displayers %s):\n", channels, g_width, g_height, wall,
              grid ? "drawing into 480x270 X windows" : "without windows");
  std::printf("  pictures shown per second per channel: min %.1f, mean %.1f, max %.1f (the files have %d)\n",
              *mn / wall, sum / channels / wall, *mx / wall, kFps);
  std::printf("  per channel:");
  for (int s : shown) std::printf(" %.1f", s / wall);
  std::printf("\n");
  std::printf("  late pictures (over %lld ms behind the clock): %lld of %lld (%.2f%%), worst %.0f ms; dropped %lld\n",
              static_cast<long long>(kFrameUs / 1000), static_cast<long long>(stats.late.load()),
              static_cast<long long>(stats.shown.load()),
              stats.shown.load() ? 100.0 * stats.late.load() / stats.shown.load() : 0.0, stats.worstUs.load() / 1e3,
              static_cast<long long>(dropped));
  std::printf("    from the third second on: %lld of %lld late, worst %.0f ms\n",
              static_cast<long long>(stats.steadyLate.load()), static_cast<long long>(stats.steadyShown.load()),
              stats.steadyWorstUs.load() / 1e3);
  std::printf("  group clock: %.2f s in %.2f s (%.3f of real time; %.3f from the third second on)\n", clockUs / 1e6,
              wall, clockUs / 1e6 / wall, steadyWall > 0 ? steadyClock / steadyWall : 0.0);
  std::printf("  widest spread between channels: %.0f ms\n", worstSpreadUs / 1e3);
  std::printf("  CPU: %.1f s (%.0f%% of one core, %u cores), %.2f ms per picture shown\n", cpu, 100.0 * cpu / wall,
              cores, cpuPerPictureMs);
  std::printf("  peak RSS while playing: %.0f MiB (%.1f MiB per channel; %.0f MiB before opening)\n", peak,
              (peak - rssBefore) / channels, rssBefore);
  int rc = 0;
  if (ffmpeg) {
    const FfmpegFigures f = RunFfmpeg(dir, channels, fileSeconds);
    if (f.ran && f.cpuPerFrameMs > 0)
      std::printf("CPU per picture, engine / ffmpeg -threads 1: %.2f\n", cpuPerPictureMs / f.cpuPerFrameMs);
    rc = f.ok ? 0 : 1;
  }
  for (int ch = 0; ch < channels; ++ch) {
    char name[64];
    std::snprintf(name, sizeof name, "/%08d.dat", ch);
    unlink((dir + name).c_str());
    std::snprintf(name, sizeof name, "/%02d.h264", ch);
    unlink((dir + name).c_str());
  }
  rmdir(dir.c_str());
  return rc;
}
