// Reads every frame of a 1 GB recorder AVI recording through the AVI
// plug-in's exports (recplug_avi.so over avicore_special.so, as the engine
// loads them), against `ffmpeg -i FILE -map 0 -c copy -f null -` (a demuxer's
// yardstick) and `cat FILE` (the disk's), side by side in one run. The last
// benchmark reports the ratios:
//   plugin_vs_ffmpeg = our time / ffmpeg's (goal: below 1)
//   cat_vs_plugin    = cat's time / ours
// and BM_PairsWithCat prints the plug-in against cat from five alternated
// pairs, minimum and median (goal: speed at least 0.9 of cat's).
// The file goes to $LUNOQ_BENCH_DIR (default /tmp). Not run by CI.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recplug_avi/AviRecFile.h"
#include "support/PairedRuns.h"
#include "tools/DatWriter.h"
#include "support/PluginHost.h"
#include "support/TempDir.h"

namespace {

constexpr uint64_t kTotalBytes = 1ull << 30;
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
    // Two seconds of moving 720p pictures encoded with libx264, repeated.
    std::vector<lunoq::datgen::EncodedFrame> frames;
    std::string error;
    if (!lunoq::datgen::EncodeH264Frames(1280, 720, 25, kGop, 2 * kGop, &frames, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    std::vector<unsigned char> audio(kAudioBytes, 0xD5);
    AviFileContext* c = AviFileOpenOutput(Path().c_str());
    if (!c) return false;
    AviFileSetVideo(c, 1280, 720, 25.0, "H264");
    AviFileSetAudio(c, 1, 8000, 8, 6, 64);
    AviFileSetWriteIdx1(c, 1);
    uint64_t bytes = 0;
    int64_t t = 1694773230LL * 1000000;
    for (size_t i = 0; bytes < kTotalBytes; ++i, t += 40000) {
      const auto& f = frames[i % frames.size()];
      if (AviFileWriteFrame(c, f.data.data(), static_cast<int>(f.data.size()), kAviRecVideo, f.key, t) != 0) break;
      AviFileWriteFrame(c, audio.data(), kAudioBytes, kAviRecAudio, 0, t);
      bytes += f.data.size() + kAudioBytes + 56;
    }
    return AviFileClose(c) == 0;
  }();
  return written;
}

lunoq::test::PluginHost* Host() {
  static lunoq::test::TempDir programDir;
  static lunoq::test::PluginHost host("recplug_avi.so", programDir.Path());
  return host.Loaded() ? &host : nullptr;
}

// Every frame from opening to the end: the frames read, or -1 when opening failed.
int64_t ReadAll() {
  const auto& api = Host()->Api();
  AVFILEHANDLE h = nullptr;
  if (api.AVFILE_FEOpenFile(Path().c_str(), 0, nullptr, 0, 1, &h) != 0) return -1;
  AVFILEFrame_S frame{}, side{};
  int64_t frames = 0, sum = 0;
  while (api.AVFILE_FEReadFrame(h, &frame, &side) == 0) {
    ++frames;
    sum += frame.pData[0];
  }
  api.AVFILE_FECloseFile(h);
  benchmark::DoNotOptimize(sum);
  return frames;
}

void BM_PluginReadAll(benchmark::State& state) {
  if (!WriteOnce()) {
    state.SkipWithError("writing the recording failed");
    return;
  }
  if (!Host()) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t frames = ReadAll();
    if (frames < 0) {
      state.SkipWithError("open failed");
      break;
    }
    const double s = Seconds(start);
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

// The plug-in against cat in alternated pairs, printed after the table.
void BM_PairsWithCat(benchmark::State& state) {
  if (!WriteOnce() || !Host()) {
    state.SkipWithError("no recording or no plug-in");
    return;
  }
  if (g_frames == 0) g_frames = ReadAll();
  for (auto _ : state) {
    lunoq::bench::PairedFigures figures;
    if (!lunoq::bench::RunPairs(
            Path(), 5, [] { return ReadAll() == g_frames; }, &figures)) {
      state.SkipWithError("reading or cat failed");
      break;
    }
    state.SetIterationTime(lunoq::bench::MedianOf(figures.ours));
    state.counters["speed_vs_cat_min"] = lunoq::bench::MinOf(figures.ratio);
    state.counters["speed_vs_cat_median"] = lunoq::bench::MedianOf(figures.ratio);
    lunoq::bench::PrintPairs(stderr, "recplug_avi.so, every frame from opening to the end,", figures);
  }
}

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
BENCHMARK(BM_PairsWithCat)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
