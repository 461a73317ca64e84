// The group player under load: N channels (default 16) of 720p or 1080p
// H.264 at 25 fps from our .dat writer, read through the real .dat plug-in, decoded by
// the engine's decoders and paced by the group clock for a fixed time
// (default 20 s). The displayers are the SDL displayer without a window
// (SDL's dummy video driver), so this measures reading, decoding and pacing.
//
// Reported: pictures shown per second per channel, late pictures (shown more
// than one frame interval after the group clock passed them), how far the
// clock got, the channels' spread, CPU time and peak memory (RSS); then the
// same streams decoded by N `ffmpeg -threads 1 -f h264 -i FILE -f null -`
// run at once, the machine's decoding limit for this load.
//
// The pictures are our writer's moving gradient (cheap to decode) or
// ffmpeg's testsrc2 pattern encoded by libx264 veryfast at 4 Mbit/s per 720p
// (9 Mbit/s at 1080p), 250 frames, a key frame a second, repeated.
//
//   bench_playcore_group [--seconds N] [--channels N] [--height 720|1080]
//                        [--content gradient|testsrc2] [--no-ffmpeg]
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "tools/DatWriter.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

int g_width = 1280;
int g_height = 720;
bool g_testsrc2 = false;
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

// testsrc2 through the ffmpeg tool and libx264 as Annex-B frames, each
// key frame with its SPS and PPS; false when the tool failed.
bool EncodeTestsrc2(const std::string& dir, std::vector<lunoq::datgen::EncodedFrame>* frames) {
  const std::string path = dir + "/testsrc2.h264";
  const std::string rate = g_height > 720 ? "9M" : "4M";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(g_width) + "x" +
                           std::to_string(g_height) + ":rate=" + std::to_string(kFps) + " -frames:v " +
                           std::to_string(kUniqueFrames) + " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g " +
                           std::to_string(kFps) + " -b:v " + rate + " -f h264 '" + path + "'";
  if (std::system(make.c_str()) != 0) return false;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return false;
  AVPacket* packet = av_packet_alloc();
  while (packet && av_read_frame(format, packet) >= 0) {
    lunoq::datgen::EncodedFrame f;
    f.data.assign(packet->data, packet->data + packet->size);
    f.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    frames->push_back(std::move(f));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  unlink(path.c_str());
  return !frames->empty() && frames->front().key;
}

// Writes the recordings and the raw streams in a child process, so that
// the encoder's memory does not count in the player's peak.
bool WriteInputs(const std::string& dir, int channels, int seconds) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<lunoq::datgen::EncodedFrame> frames;
    std::string error;
    if (g_testsrc2) {
      if (!EncodeTestsrc2(dir, &frames)) {
        std::fprintf(stderr, "bench: testsrc2 was not encoded\n");
        _exit(1);
      }
    } else if (!lunoq::datgen::EncodeH264Frames(g_width, g_height, kFps, kFps, kUniqueFrames, &frames, &error)) {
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
};

class TimedOutput : public IChannelOutput {
 public:
  TimedOutput(CMulPlay** group, Lateness* stats, int ch)
      : m_inner(nullptr, ch, g_width, g_height, kVideoKindH264), m_group(group), m_stats(stats) {}
  bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) override {
    const bool shown = m_inner.ShowFrame(kind, data, length, pts);
    if (shown && *m_group) {
      const int64_t behind = (*m_group)->GetPlayPts() - pts;
      ++m_stats->shown;
      if (behind > kFrameUs) ++m_stats->late;
      int64_t worst = m_stats->worstUs.load();
      while (behind > worst && !m_stats->worstUs.compare_exchange_weak(worst, behind)) {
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

int RunFfmpeg(const std::string& dir, int channels, int seconds) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    std::printf("ffmpeg: not installed, no comparison\n");
    return 0;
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
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  const double frames = static_cast<double>(seconds) * kFps;
  std::printf("ffmpeg -threads 1, %d at once%s: %.2f s wall for %.0f frames each\n", channels,
              ok ? "" : " (some failed)", wall, frames);
  std::printf("  decoded per second per stream: %.1f (%.1fx real time); CPU %.1f s\n", frames / wall,
              frames / wall / kFps, cpu);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  int channels = 16;
  bool ffmpeg = true;
  std::string content = "gradient";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--channels" && i + 1 < argc) channels = std::atoi(argv[++i]);
    else if (a == "--height" && i + 1 < argc) g_height = std::atoi(argv[++i]);
    else if (a == "--content" && i + 1 < argc) content = argv[++i];
    else if (a == "--no-ffmpeg") ffmpeg = false;
    else {
      std::fprintf(stderr,
                   "usage: bench_playcore_group [--seconds N] [--channels N] [--height 720|1080] "
                   "[--content gradient|testsrc2] [--no-ffmpeg]\n");
      return 2;
    }
  }
  if (seconds < 1 || channels < 1 || channels > CMulPlay::kMaxChannels) return 2;
  if ((g_height != 720 && g_height != 1080) || (content != "gradient" && content != "testsrc2")) return 2;
  g_width = g_height * 16 / 9;
  g_testsrc2 = content == "testsrc2";

  char tmpl[] = "/tmp/lunoq-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // The files last a little longer than the run, so that the run ends playing.
  const int fileSeconds = seconds + 2;
  std::printf("writing %d channels of %dx%d H.264 (%s) at %d fps, %d s each, into %s\n", channels, g_width, g_height,
              content.c_str(), kFps, fileSeconds, dir.c_str());
  if (!WriteInputs(dir, channels, fileSeconds)) {
    std::fprintf(stderr, "bench: the inputs could not be written\n");
    return 1;
  }

  setenv("SDL_VIDEODRIVER", "dummy", 1);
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
    c.output = std::make_unique<TimedOutput>(&groupRef, &stats, ch);
    open.push_back(std::move(c));
  }
  if (group->OpenFile(std::move(open)) != 0) return 1;
  groupRef = group.get();

  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  group->Play();
  int64_t worstSpreadUs = 0;
  for (int tick = 0; tick < seconds * 10; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
  const int64_t clockUs = group->GetPlayPts() - group->BeginPts();
  std::vector<int> shown;
  for (int ch = 0; ch < channels; ++ch) shown.push_back(group->Channel(ch)->DisplayedCount());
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
  std::printf("engine, %d channels for %.1f s (SDL displayers without windows):\n", channels, wall);
  std::printf("  pictures shown per second per channel: min %.1f, mean %.1f, max %.1f (the files have %d)\n",
              *mn / wall, sum / channels / wall, *mx / wall, kFps);
  std::printf("  late pictures (over %lld ms behind the clock): %lld of %lld (%.2f%%), worst %.0f ms\n",
              static_cast<long long>(kFrameUs / 1000), static_cast<long long>(stats.late.load()),
              static_cast<long long>(stats.shown.load()),
              stats.shown.load() ? 100.0 * stats.late.load() / stats.shown.load() : 0.0, stats.worstUs.load() / 1e3);
  std::printf("  group clock: %.2f s in %.2f s; widest spread between channels: %.0f ms\n", clockUs / 1e6, wall,
              worstSpreadUs / 1e3);
  std::printf("  CPU: %.1f s (%.0f%% of one core, %u cores)\n", cpu, 100.0 * cpu / wall, cores);
  std::printf("  peak RSS while playing: %.0f MiB (%.1f MiB per channel; %.0f MiB before opening)\n", peak,
              (peak - rssBefore) / channels, rssBefore);
  int rc = 0;
  if (ffmpeg) rc = RunFfmpeg(dir, channels, fileSeconds);
  std::error_code ec;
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
