// Reading every chunk of a large recording with CRecReader, against
// `cat FILE > /dev/null` on the same file, page cache warm.
//
// The recording (LUNOQ_BENCH_DAT_MB MiB, default 512) is written by our
// writer into LUNOQ_BENCH_DIR (default: the current folder) from two seconds
// of moving 1080p pictures encoded with libx264, repeated, with G.711 audio
// and side data, and deleted at the end. Besides Google Benchmark's figures
// the program prints the reader against cat (spawned directly) from seven
// alternated pairs, minimum and median: speed 1.0 is as fast as cat.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "datcore/recRead.h"
#include "support/PairedRuns.h"
#include "tools/DatWriter.h"

namespace {

std::string g_path;
uint64_t g_bytes = 0;
uint64_t g_chunks = 0;

uint64_t ReadEveryChunk(const std::string& path) {
  static std::vector<uint8_t> buffer(dat::kMaxPayload);
  CRecReader r;
  if (!r.Open(path.c_str())) return 0;
  DatChunk c;
  c.pData = buffer.data();
  c.nCapacity = static_cast<uint32_t>(buffer.size());
  uint64_t bytes = 0;
  g_chunks = 0;
  while (r.ReadPayload(&c) == kDatOk) {
    ++g_chunks;
    bytes += c.nLength + sizeof(dat::DatFrameHeader);
    if (r.ReadNextHeader() != kDatOk) break;
  }
  return bytes;
}

void BM_ReadEveryChunk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadEveryChunk(g_path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
}
BENCHMARK(BM_ReadEveryChunk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CatFile(benchmark::State& state) {
  for (auto _ : state) lunoq::bench::Cat(g_path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
}
BENCHMARK(BM_CatFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

bool MakeRecording(const std::string& path, uint64_t megabytes) {
  using namespace lunoq::datgen;
  std::vector<EncodedFrame> frames;
  std::string error;
  if (!EncodeH264Frames(1920, 1080, 25, 25, 50, &frames, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  uint64_t perSecond = 0;
  for (const auto& f : frames) perSecond += f.data.size();
  perSecond /= 2;  // 50 frames are two seconds
  // Writes seconds of video, G.711 audio and side data until the size is reached.
  SampleRecording sample;
  sample.frames = &frames;
  sample.options.width = 1920;
  sample.options.height = 1080;
  sample.seconds = static_cast<int>(megabytes * 1048576 / std::max<uint64_t>(perSecond + 8 * 1024 + 200, 1)) + 1;
  if (!WriteSampleRecording(path, sample, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("LUNOQ_BENCH_DIR");
  const char* mb = std::getenv("LUNOQ_BENCH_DAT_MB");
  g_path = std::string(dir && *dir ? dir : ".") + "/bench-recording-" + std::to_string(getpid()) + ".dat";
  const uint64_t megabytes = mb && *mb ? std::strtoull(mb, nullptr, 10) : 512;
  if (!MakeRecording(g_path, megabytes)) return 1;
  // The reader prints its index to standard output; the figures go to standard error.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;

  g_bytes = ReadEveryChunk(g_path);
  lunoq::bench::PairedFigures figures;
  if (!lunoq::bench::RunPairs(
          g_path, 7, [] { return ReadEveryChunk(g_path) == g_bytes; }, &figures)) {
    std::fprintf(stderr, "reading or cat failed\n");
    return 1;
  }
  std::fprintf(stderr, "file %s: %.1f MiB in %llu chunks\n", g_path.c_str(), static_cast<double>(g_bytes) / 1048576,
               static_cast<unsigned long long>(g_chunks));
  lunoq::bench::PrintPairs(stderr, "CRecReader, every chunk from opening to the end,", figures);

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(g_path.c_str());
  return 0;
}
