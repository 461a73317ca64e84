// Writes and then reads a 1 GB AVI file of video and audio chunks, and runs
// the same data through `ffmpeg -c copy` (a writer's yardstick) and `cat`
// (a reader's yardstick). Two benchmarks time both sides themselves and
// report the ratios:
//   BM_WriteVsFfmpegCopy  write_vs_ffmpeg_copy = our write time / ffmpeg's remux time
//   BM_ReadVsCat          speed_vs_cat_min/median = cat's time / ours, from
//                         seven alternated pairs (cat spawned directly, no
//                         shell); goal at least 0.9
// Every benchmark that reads writes the file first when it is missing, so
// each may run alone. The file goes to $LUNOQ_BENCH_DIR (default /tmp);
// $LUNOQ_BENCH_AVI_MB sets its size (default 1024). Not run by CI.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "avicore/avicore.h"
#include "support/PairedRuns.h"

namespace {

uint64_t TotalBytes() {
  const char* mb = std::getenv("LUNOQ_BENCH_AVI_MB");
  const long n = mb && *mb ? std::strtol(mb, nullptr, 10) : 0;
  return (n > 0 ? static_cast<uint64_t>(n) : 1024) << 20;
}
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

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The bytes of the file written, or -1 when a write or the close failed.
int64_t WriteFile() {
  const auto& p = Payload();
  AVIHandle_S* h = AW_OpenFile(InPath().c_str());
  if (!h) return -1;
  AW_Set_Video(h, 1280, 720, 25.0, "LNQV");  // opaque frames: no parser second-guesses them
  AW_Set_Audio(h, 1, 8000, 8, 6, 64);
  const uint64_t total = TotalBytes();
  uint64_t written = 0;
  bool failed = false;
  int64_t t = 1700000000000000;
  for (int i = 0; written < total; ++i, t += 40000) {
    const unsigned char* v = p.data() + (i % 4096);
    if (AW_WriteFrame(h, v, kVideoBytes, 0, i % kGop == 0, t, t) != 0 ||
        AW_WriteFrame(h, p.data() + kVideoBytes, kAudioBytes, 1, 0, t, t) != 0) {
      failed = true;
      break;
    }
    written += kVideoBytes + kAudioBytes + 48;
  }
  if (AW_CloseFile(h) != 0 || failed) return -1;
  return FileBytes(InPath());
}

// Writes the input file (untimed) when an earlier benchmark left none; false when that failed.
bool EnsureInput(benchmark::State& state) {
  if (FileBytes(InPath()) > 0) return true;
  if (WriteFile() > 0) return true;
  state.SkipWithError("writing the input file failed");
  return false;
}

// Our reader over the whole file: its seconds, or -1 when it cannot be opened.
double TimeRead() {
  static std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  const auto start = std::chrono::steady_clock::now();
  AVIHandle_S* h = AR_OpenFile(InPath().c_str());
  if (!h) return -1;
  int type, key, frames = 0;
  int64_t time, second;
  int r;
  while ((r = AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second)) >= 0) frames += r > 0;
  AR_CloseFile(h);
  benchmark::DoNotOptimize(frames);
  return Seconds(start);
}

// The command's seconds, or -1 when it failed.
double TimeCommand(const std::string& cmd) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return Seconds(start);
}

std::string FfmpegCopy() {
  return "ffmpeg -nostdin -v error -y -i '" + InPath() + "' -map 0 -c copy -f avi '" + OutPath() + "'";
}
std::string Cat() { return "cat '" + InPath() + "' >/dev/null"; }

void BM_AviWrite1GB(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t n = WriteFile();
    const double s = Seconds(start);
    if (n < 0) {
      state.SkipWithError("writing failed");
      break;
    }
    bytes += n;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(bytes);
}

void BM_AviRead1GB(benchmark::State& state) {
  if (!EnsureInput(state)) return;
  int64_t bytes = 0;
  for (auto _ : state) {
    const double s = TimeRead();
    if (s < 0) {
      state.SkipWithError("opening failed");
      break;
    }
    bytes += FileBytes(InPath());
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(bytes);
}

void RunCommand(benchmark::State& state, const std::string& cmd) {
  if (!EnsureInput(state)) return;
  int64_t bytes = 0;
  for (auto _ : state) {
    const double s = TimeCommand(cmd);
    if (s < 0) {
      state.SkipWithError(("failed: " + cmd).c_str());
      break;
    }
    bytes += FileBytes(InPath());
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(bytes);
}

void BM_FfmpegCopy1GB(benchmark::State& state) { RunCommand(state, FfmpegCopy()); }

void BM_Cat1GB(benchmark::State& state) { RunCommand(state, Cat()); }

// Each turn writes the file and then remuxes it with ffmpeg; the ratio is
// of the summed times of both sides.
void BM_WriteVsFfmpegCopy(benchmark::State& state) {
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool written = WriteFile() > 0;
    const double w = Seconds(start);
    const double f = written ? TimeCommand(FfmpegCopy()) : -1;
    if (f < 0) {
      state.SkipWithError(written ? "ffmpeg failed" : "writing failed");
      break;
    }
    ours += w;
    theirs += f;
    state.SetIterationTime(w + f);
  }
  if (theirs > 0) state.counters["write_vs_ffmpeg_copy"] = ours / theirs;
}

// cat, then our reader, in alternated pairs; the figures are printed after the table.
void BM_ReadVsCat(benchmark::State& state) {
  if (!EnsureInput(state)) return;
  for (auto _ : state) {
    lunoq::bench::PairedFigures figures;
    if (!lunoq::bench::RunPairs(
            InPath(), 7, [] { return TimeRead() >= 0; }, &figures)) {
      state.SkipWithError("reading or cat failed");
      break;
    }
    state.SetIterationTime(lunoq::bench::MedianOf(figures.ours));
    state.counters["speed_vs_cat_min"] = lunoq::bench::MinOf(figures.ratio);
    state.counters["speed_vs_cat_median"] = lunoq::bench::MedianOf(figures.ratio);
    lunoq::bench::PrintPairs(stderr, "AR_ReadFrame, every chunk from opening to the end,", figures);
  }
}

BENCHMARK(BM_AviWrite1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviRead1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopy1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cat1GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVsFfmpegCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVsCat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(InPath().c_str());
  unlink(OutPath().c_str());
  return 0;
}
