// Throughput of the checksums the main program runs over group records and
// whole files: the table CRC-32 works byte by byte, MD5 over whole blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "LunoqPlayer/services/RecordLayouts.h"
#include "LunoqPlayer/services/UtilityEx.h"

namespace {

void BM_Crc32OverGroupRecord(benchmark::State& state) {
  std::vector<uint8_t> record(sizeof(AVFILEGroupItem_S), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(CalcCrc32Msb(record.data(), record.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_Crc32OverGroupRecord);

void BM_Md5OneMiB(benchmark::State& state) {
  std::vector<uint8_t> data(1 << 20, 0xA5);
  for (auto _ : state) {
    CMD5 md5(data.data(), data.size());
    benchmark::DoNotOptimize(md5.Digest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Md5OneMiB);

}  // namespace

BENCHMARK_MAIN();
