// Bitmap files from outside (logos, pictures beside recordings) must never
// crash the reader.
#include <cstddef>
#include <cstdint>

#include "LunoqPlayer/services/BitmapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HBITMAPIMAGE image = LoadBitmapFromMemory(data, size);
  if (image) {
    BitmapInfo info = GetBitmapInfo(image);
    volatile uint32_t sink = 0;
    if (!image->pixels.empty()) sink = image->pixels.back();
    (void)sink;
    (void)info;
  }
  return 0;
}
