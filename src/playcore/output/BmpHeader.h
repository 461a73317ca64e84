// The 54-byte header of the 24-bit BMP files the engine writes: the 14-byte
// file header and the 40-byte information header, little-endian, for rows
// stored bottom-up.
#pragma once

#include <cstdint>

inline constexpr int kBmpHeaderBytes = 54;

// Each row of 3 x width bytes padded to a multiple of 4.
inline int BmpRowBytes(int width) { return (3 * width + 3) / 4 * 4; }

inline void FillBmpHeader(uint8_t (&header)[kBmpHeaderBytes], int width, int height, uint32_t imageSize) {
  auto put16 = [&](int at, uint32_t v) {
    header[at] = static_cast<uint8_t>(v);
    header[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  for (auto& b : header) b = 0;
  header[0] = 'B';
  header[1] = 'M';
  put32(2, kBmpHeaderBytes + imageSize);
  put32(10, kBmpHeaderBytes);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, imageSize);
}
