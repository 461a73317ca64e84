// The mosaic builder per picture at 720p: the host's regions pixelated in an
// RGB copy and converted back, then encoded (H.264) into no file. Counters:
// fps (pictures a second through the builder). "regions:0" is the plain
// copy and the encoder alone; the difference to "regions:4" is the cost of
// the two whole-picture conversions and the pixelation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "playcore/capture/MosaicBuilder.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Host {
  int count;
  static void Fn(int message, void* param, void* user) {
    if (message != kMosaicMsgRegions) return;
    auto* list = static_cast<MosaicRegionList*>(param);
    list->count = static_cast<Host*>(user)->count;
    for (int i = 0; i < list->count; ++i) {
      MosaicRegion& r = list->regions[i];
      r.flag = i % 2;
      r.blockSize = 4;
      r.left = 0.1f + 0.2f * i;
      r.right = r.left + 0.15f;
      r.top = 0.3f;
      r.bottom = 0.6f;
    }
  }
};

void BM_MosaicPicture(benchmark::State& state) {
  Host host{static_cast<int>(state.range(0))};
  std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  CMosaicBuilder builder;
  builder.SetMessageFn(&Host::Fn, &host);
  uint32_t pts = 0;
  for (auto _ : state) {
    uint8_t* y = picture.data();
    builder.OnPicture(y, kWidth, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, kWidth / 2, kWidth, kHeight,
                      pts += 40000, 0, 5);
    picture[pts % picture.size()] ^= 0x5a;  // every picture a little different
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MosaicPicture)->ArgName("regions")->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixelation alone over a quarter of the picture in 6 x 6 blocks.
void BM_PixelateRect(benchmark::State& state) {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3, 0x33);
  for (auto _ : state) {
    PixelateRect(rgb.data(), kWidth, kHeight, 24, kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2, 2, 0);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_PixelateRect)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
