// Colour-space conversions: packed 24-bit B,G,R to and from planar YUV 4:2:0
// (BT.601 studio range, fixed point), and the YV12 to RGB565 and UYVY
// conversions of the software displayer.
#pragma once

#include <cstdint>

namespace avrender {

void Rgb24ToYv12(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* rgb, int width, int height, int yStride);
void Yv12ToRgb24(uint8_t* dst, int dstStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height);

// Builds the RGB565 tables once; later calls do nothing.
void BuildRGB565Tables();
// Number of set bits, and the position of the lowest one (32 for 0).
int CountSetBits(uint32_t mask);
int LowestSetBit(uint32_t mask);
// The table entries, for tests: chroma factor tables by channel, and packing.
int Rgb565ChromaEntry(int table, int c);           // 0 red/Cr, 1 green/Cr, 2 green/Cb, 3 blue/Cb
uint32_t Rgb565PackEntry(int channel, int index);  // channel 0 red, 1 green, 2 blue; index -256..511

// width x height RGB565 pixels, rows packed (width pixels per row).
void ConvertYV12ToRGB565(const uint8_t* y, int yStride, const uint8_t* v, const uint8_t* u, int uvStride, uint16_t* dst,
                         int width, int height);
// height rows of width x 2 bytes (U Y0 V Y1 per pixel pair), rows dstPitch apart.
// Works on 16-pixel groups and row pairs; a remainder is left unwritten.
void PackYV12ToUYVY(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                    int width, int height, int dstPitch);

}  // namespace avrender
