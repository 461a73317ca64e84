// Writes and then reads a 1 GB AVI file of video and audio chunks, and runs
// the same data through `ffmpeg -c copy` (a writer's yardstick) and `cat`
// (a reader's yardstick). The last benchmark reports the ratios:
//   write_vs_ffmpeg_copy = our write time / ffmpeg's remux time
//   read_vs_cat          = our read time / cat's time
// The file goes to $LUNOQ_BENCH_DIR (default /tmp). Not run by CI.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "avicore/avicore.h"

namespace {

constexpr uint64_t kTotalBytes = 1ull << 30;
constexpr int kVideoBytes = 100000;  // one video frame
constexpr int kAudioBytes = 1024;    // one audio block per video frame
constexpr int kGop = 25;

std::string Dir() {
  const char* d = std::getenv("LUNOQ_BENCH_DIR");
  return std::string(d && *d ? d : "/tmp") + "/";
}
std::string InPath() { return Dir() + "bench_avicore_in.avi"; }
std::string OutPath() { return Dir() + "bench_avicore_out.avi"; }

const std::vector<unsigned char>& Payload() {
  static std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kVideoBytes + kAudioBytes + 4096);
    uint32_t x = 12345;
    for (auto& b : d) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    return d;
  }();
  return data;
}

double g_write = 0, g_read = 0, g_ffmpeg = 0, g_cat = 0;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void KeepBest(double& best, double s) {
  if (best == 0 || s < best) best = s;
}

int64_t WriteFile() {
  const auto& p = Payload();
  AVIHandle_S* h = AW_OpenFile(InPath().c_str());
  if (!h) return -1;
  AW_Set_Video(h, 1280, 720, 25.0, "LNQV");  // opaque frames: no parser second-guesses them
  AW_Set_Audio(h, 1, 8000, 8, 6, 64);
  uint64_t written = 0;
  int64_t t = 1700000000000000;
  for (int i = 0; written < kTotalBytes; ++i, t += 40000) {
    const unsigned char* v = p.data() + (i % 4096);
    if (AW_WriteFrame(h, v, kVideoBytes, 0, i % kGop == 0, t, t) != 0) break;
    AW_WriteFrame(h, p.data() + kVideoBytes, kAudioBytes, 1, 0, t, t);
    written += kVideoBytes + kAudioBytes + 48;
  }
  if (AW_CloseFile(h) != 0) return -1;
  return static_cast<int64_t>(written);
}

void BM_AviWrite1GB(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int64_t n = WriteFile();
    double s = Seconds(start);
    if (n < 0) state.SkipWithError("writing failed");
    KeepBest(g_write, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_AviRead1GB(benchmark::State& state) {
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    AVIHandle_S* h = AR_OpenFile(InPath().c_str());
    if (!h) {
      state.SkipWithError("opening failed");
      break;
    }
    int type, key, frames = 0;
    int64_t time, second;
    int r;
    while ((r = AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second)) >= 0) frames += r > 0;
    AR_CloseFile(h);
    double s = Seconds(start);
    benchmark::DoNotOptimize(frames);
    KeepBest(g_read, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void RunCommand(benchmark::State& state, const std::string& cmd, double& best) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      break;
    }
    double s = Seconds(start);
    KeepBest(best, s);
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_FfmpegCopy1GB(benchmark::State& state) {
  RunCommand(state, "ffmpeg -nostdin -v error -y -i '" + InPath() + "' -map 0 -c copy -f avi '" + OutPath() + "'",
             g_ffmpeg);
}

void BM_Cat1GB(benchmark::State& state) { RunCommand(state, "cat '" + InPath() + "' >/dev/null", g_cat); }

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (g_ffmpeg > 0) state.counters["write_vs_ffmpeg_copy"] = g_write / g_ffmpeg;
  if (g_cat > 0) state.counters["read_vs_cat"] = g_read / g_cat;
  unlink(InPath().c_str());
  unlink(OutPath().c_str());
}

BENCHMARK(BM_AviWrite1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviRead1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopy1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cat1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
