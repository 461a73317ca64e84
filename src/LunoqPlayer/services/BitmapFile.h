// Windows bitmap (.bmp) files as device-independent pictures: uncompressed
// 24- and 32-bit files and 8-bit palette files, bottom-up or top-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CBitmapImage {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitsPixel = 0;        // of the file
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
};
using HBITMAPIMAGE = std::shared_ptr<CBitmapImage>;

// The bitmap header the drawing code asks for (BITMAP).
struct BitmapInfo {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  const void* bmBits;
};

// Null for a missing, unsupported or damaged file (with a log line).
HBITMAPIMAGE LoadBitmapFile(const std::string& path);
HBITMAPIMAGE LoadBitmapFromMemory(const uint8_t* data, size_t size);
BitmapInfo GetBitmapInfo(const HBITMAPIMAGE& bitmap);
