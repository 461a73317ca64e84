// The mosaic builder over region lists a host might fill with anything:
// counts, block sizes and fractions out of range, and pictures of any small size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "playcore/capture/MosaicBuilder.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

void FillRegions(int message, void* param, void* user) {
  if (message != kMosaicMsgRegions) return;
  const auto* in = static_cast<const Input*>(user);
  memcpy(param, in->data, in->size < sizeof(MosaicRegionList) ? in->size : sizeof(MosaicRegionList));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = 1 + data[0] % 48;
  const int height = 1 + data[1] % 48;
  const int bits = data[2] & 1 ? 32 : 24;
  Input regions{data + 3, size - 3};

  // The pixelation itself on a buffer of the picture's size.
  if (regions.size >= 20) {
    int32_t values[5];
    memcpy(values, regions.data, sizeof(values));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * (bits / 8), 0x40);
    PixelateRect(rgb.data(), width, height, bits, values[0], values[1], values[2], values[3], values[4], values[0] & 1);
  }

  // The whole builder, with a quick encoder (MPEG-4 part 2) and no writer.
  const int uvStride = (width + 1) / 2;
  const int uvRows = (height + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(width) * height, 0x70);
  std::vector<uint8_t> u(static_cast<size_t>(uvStride) * uvRows, 0x80);
  std::vector<uint8_t> v(u.size(), 0x90);
  CMosaicBuilder builder;
  builder.SetCodec("MPEG4");
  builder.SetMessageFn(&FillRegions, &regions);
  builder.OnPicture(y.data(), width, u.data(), v.data(), uvStride, width, height, 1, 0, 4);
  builder.Finish();
  return 0;
}
