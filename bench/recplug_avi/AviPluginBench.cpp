// Reads every frame of a 1 GB recorder AVI recording through the AVI
// plug-in's exports (recplug_avi.so over avicore_special.so, as the engine
// loads them), against `ffmpeg -i FILE -map 0 -c copy -f null -` (a demuxer's
// yardstick) and `cat FILE` (the disk's), side by side in one run. The last
// benchmark reports the ratios:
//   plugin_vs_ffmpeg = our time / ffmpeg's (goal: below 1)
//   cat_vs_plugin    = cat's time / ours (goal: at least 0.8)
// The file goes to $LUNOQ_BENCH_DIR (default /tmp). Not run by CI.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "recplug_avi/AviRecFile.h"
#include "support/PluginHost.h"
#include "support/TempDir.h"

namespace {

constexpr uint64_t kTotalBytes = 1ull << 30;
constexpr int kVideoBytes = 100000;
constexpr int kAudioBytes = 1024;
constexpr int kGop = 25;

std::string Path() {
  const char* d = std::getenv("LUNOQ_BENCH_DIR");
  return std::string(d && *d ? d : "/tmp") + "/N20230915-102030-CH1_bench.avi";
}

double g_plugin = 0, g_ffmpeg = 0, g_cat = 0;
int64_t g_frames = 0;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
void KeepBest(double& best, double s) {
  if (best == 0 || s < best) best = s;
}

bool WriteOnce() {
  static bool written = [] {
    AviFileSetTrace(false);
    std::vector<unsigned char> p(kVideoBytes + kAudioBytes + 4096);
    uint32_t x = 12345;
    for (auto& b : p) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    AviFileContext* c = AviFileOpenOutput(Path().c_str());
    if (!c) return false;
    AviFileSetVideo(c, 1280, 720, 25.0, "LNQV");  // opaque frames: no parser second-guesses them
    AviFileSetAudio(c, 1, 8000, 8, 6, 64);
    AviFileSetWriteIdx1(c, 1);
    uint64_t bytes = 0;
    int64_t t = 1694773230LL * 1000000;
    for (int i = 0; bytes < kTotalBytes; ++i, t += 40000) {
      if (AviFileWriteFrame(c, p.data() + i % 4096, kVideoBytes, kAviRecVideo, i % kGop == 0, t) != 0) break;
      AviFileWriteFrame(c, p.data() + kVideoBytes, kAudioBytes, kAviRecAudio, 0, t);
      bytes += kVideoBytes + kAudioBytes + 56;
    }
    return AviFileClose(c) == 0;
  }();
  return written;
}

void BM_PluginReadAll(benchmark::State& state) {
  if (!WriteOnce()) {
    state.SkipWithError("writing the recording failed");
    return;
  }
  static lunoq::test::TempDir programDir;
  static lunoq::test::PluginHost host("recplug_avi.so", programDir.Path());
  if (!host.Loaded()) {
    state.SkipWithError(("plug-in not loaded: " + host.Error()).c_str());
    return;
  }
  const auto& api = host.Api();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    AVFILEHANDLE h = nullptr;
    if (api.AVFILE_FEOpenFile(Path().c_str(), 0, nullptr, 0, 1, &h) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    AVFILEFrame_S frame{}, side{};
    int64_t frames = 0, sum = 0;
    while (api.AVFILE_FEReadFrame(h, &frame, &side) == 0) {
      ++frames;
      sum += frame.pData[0];
    }
    api.AVFILE_FECloseFile(h);
    const double s = Seconds(start);
    benchmark::DoNotOptimize(sum);
    g_frames = frames;
    KeepBest(g_plugin, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void RunCommand(benchmark::State& state, const std::string& cmd, double& best) {
  if (!WriteOnce()) {
    state.SkipWithError("writing the recording failed");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      break;
    }
    const double s = Seconds(start);
    KeepBest(best, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_FfmpegDemux(benchmark::State& state) {
  RunCommand(state, "ffmpeg -nostdin -v error -i '" + Path() + "' -map 0 -c copy -f null - 2>/dev/null", g_ffmpeg);
}
void BM_Cat(benchmark::State& state) { RunCommand(state, "cat '" + Path() + "' > /dev/null", g_cat); }

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_plugin > 0 && g_ffmpeg > 0) state.counters["plugin_vs_ffmpeg"] = g_plugin / g_ffmpeg;
  if (g_plugin > 0 && g_cat > 0) state.counters["cat_vs_plugin"] = g_cat / g_plugin;
  state.counters["frames"] = static_cast<double>(g_frames);
}

// cat first, so every contender reads from a warm page cache.
BENCHMARK(BM_Cat)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginReadAll)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDemux)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
