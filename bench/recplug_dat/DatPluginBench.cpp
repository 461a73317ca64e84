// Reading every frame of a large recording through the .dat plug-in's
// exports (AVFILE_FEOpenFile, AVFILE_FEReadFrame) against reading every
// chunk with CRecReader, page cache warm: the plug-in should add little
// beyond the side-data conversion, since it reads each payload once into
// the buffer it allocated at open.
//
// The recording (LUNOQ_BENCH_DAT_MB MiB, default 128) is written by our
// writer into LUNOQ_BENCH_DIR (default: the current folder) and deleted at
// the end. Besides Google Benchmark's figures the program prints
// "ratio reader/plugin" from alternating runs (1.0: the plug-in reads as
// fast as the bare reader) and the plug-in against cat from seven alternated
// pairs, minimum and median (1.0: as fast as cat).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "recplug_common/AVFileExport.h"
#include "datcore/recRead.h"
#include "support/PairedRuns.h"
#include "tools/DatWriter.h"

namespace {

std::string g_path;
uint64_t g_frames = 0;

uint64_t ReadWithReader() {
  static std::vector<uint8_t> buffer(dat::kMaxPayload);
  CRecReader r;
  if (!r.Open(g_path.c_str())) return 0;
  DatChunk c;
  c.pData = buffer.data();
  c.nCapacity = static_cast<uint32_t>(buffer.size());
  uint64_t chunks = 0;
  while (r.ReadPayload(&c) == kDatOk) {
    ++chunks;
    if (r.ReadNextHeader() != kDatOk) break;
  }
  return chunks;
}

uint64_t ReadWithPlugin() {
  AVFILEHANDLE h = nullptr;
  if (AVFILE_FEOpenFile(g_path.c_str(), 0, nullptr, 0, 1, &h) != 0) return 0;
  AVFILEFrame_S frame{};
  uint64_t frames = 0;
  while (AVFILE_FEReadFrame(h, &frame, nullptr) == 0) ++frames;
  AVFILE_FECloseFile(h);
  return frames;
}

void BM_ReaderEveryChunk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadWithReader());
}
BENCHMARK(BM_ReaderEveryChunk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PluginEveryFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadWithPlugin());
  state.counters["frames"] = static_cast<double>(g_frames);
}
BENCHMARK(BM_PluginEveryFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PluginOpenClose(benchmark::State& state) {
  for (auto _ : state) {
    AVFILEHANDLE h = nullptr;
    if (AVFILE_FEOpenFile(g_path.c_str(), 0, nullptr, 0, 1, &h) == 0) AVFILE_FECloseFile(h);
  }
}
BENCHMARK(BM_PluginOpenClose)->Unit(benchmark::kMicrosecond);

double Seconds(uint64_t (*fn)()) {
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(fn());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lunoq::datgen;
  const char* dir = std::getenv("LUNOQ_BENCH_DIR");
  const char* mb = std::getenv("LUNOQ_BENCH_DAT_MB");
  g_path = std::string(dir && *dir ? dir : ".") + "/bench-plugin-" + std::to_string(getpid()) + ".dat";
  const uint64_t megabytes = mb && *mb ? std::strtoull(mb, nullptr, 10) : 128;
  std::vector<EncodedFrame> frames;
  std::string error;
  if (!EncodeH264Frames(1280, 720, 25, 25, 50, &frames, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  uint64_t perSecond = 0;
  for (const auto& f : frames) perSecond += f.data.size();
  perSecond /= 2;
  SampleRecording sample;
  sample.frames = &frames;
  sample.options.width = 1280;
  sample.options.height = 720;
  sample.seconds = static_cast<int>(megabytes * 1048576 / std::max<uint64_t>(perSecond + 8 * 1024 + 200, 1)) + 1;
  if (!WriteSampleRecording(g_path, sample, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The reader prints its index to standard output; the figures go to standard error.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  g_frames = ReadWithPlugin();  // also warms the page cache

  std::vector<double> ratio;
  double reader = 0, plugin = 0;
  for (int i = 0; i < 7; ++i) {
    const double r = Seconds(&ReadWithReader);
    const double p = Seconds(&ReadWithPlugin);
    reader += r;
    plugin += p;
    ratio.push_back(r / p);
  }
  std::sort(ratio.begin(), ratio.end());
  std::fprintf(
      stderr,
      "file %s: %llu frames; mean reader %.3f s, plug-in %.3f s; ratio reader/plugin %.2f (min %.2f, max %.2f)\n",
      g_path.c_str(), static_cast<unsigned long long>(g_frames), reader / 7, plugin / 7, ratio[3], ratio.front(),
      ratio.back());
  lunoq::bench::PairedFigures figures;
  if (!lunoq::bench::RunPairs(
          g_path, 7, [] { return ReadWithPlugin() == g_frames; }, &figures)) {
    std::fprintf(stderr, "reading or cat failed\n");
    return 1;
  }
  lunoq::bench::PrintPairs(stderr, "plug-in, every frame from opening to the end,", figures);

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(g_path.c_str());
  return 0;
}
