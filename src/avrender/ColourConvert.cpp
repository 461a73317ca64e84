/*
 * Converts pictures between 24-bit B,G,R and planar 4:2:0, and from YV12 to the packed RGB565 and
 * UYVY layouts. The 24-bit paths use fixed-point arithmetic per pixel. The RGB565 path adds luma
 * and chroma offsets and looks the sum up in tables that clamp and shift in one step. Those shared
 * tables are built behind a once flag, and each function that reads them triggers the build first,
 * so callers need no set-up call.
 */
#include "avrender/ColourConvert.h"

#include <cstring>
#include <mutex>

namespace avrender {

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// RGB565 tables, built once.
constexpr int kPackBase = 256;  // index -256 sits at 0
int g_luma[256];
int g_chroma[4][256];
uint32_t g_pack[3][768];
std::once_flag g_tablesOnce;

constexpr double kChromaFactor[4] = {1.4013377926421404, -0.7136038186157518, -0.34441087613293053, 1.7734138972809665};
constexpr uint32_t kMasks[3] = {0xF800, 0x07E0, 0x001F};

void BuildTablesNow() {
  for (int i = 0; i < 256; ++i) g_luma[i] = i;
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < 256; ++c) g_chroma[t][c] = static_cast<int>((c - 128) * kChromaFactor[t]);
  for (int ch = 0; ch < 3; ++ch) {
    const int bits = CountSetBits(kMasks[ch]);
    const int low = LowestSetBit(kMasks[ch]);
    // The index is luma plus a chroma offset. The widest offsets are those of blue, -226 to 225,
    // so sums run from -226 to 480 and stay inside the table. Entries below 0 or above 255 repeat
    // the end values, which saves a clamp per pixel.
    for (int idx = -256; idx < 512; ++idx) {
      const int i = idx < 0 ? 0 : (idx > 255 ? 255 : idx);
      // Green has 6 bits starting at bit 5, so index 200 becomes 200 >> 2 = 50, shifted to 0x640.
      g_pack[ch][idx + kPackBase] = static_cast<uint32_t>(i >> (8 - bits)) << low;
    }
  }
}

}  // namespace

int CountSetBits(uint32_t mask) { return __builtin_popcount(mask); }
// The builtin is undefined for 0, so that case is answered separately.
int LowestSetBit(uint32_t mask) { return mask ? __builtin_ctz(mask) : 32; }

void BuildRGB565Tables() { std::call_once(g_tablesOnce, BuildTablesNow); }

int Rgb565ChromaEntry(int table, int c) {
  BuildRGB565Tables();
  return g_chroma[table & 3][c & 255];
}

uint32_t Rgb565PackEntry(int channel, int index) {
  BuildRGB565Tables();
  if (index < -256) index = -256;
  if (index > 511) index = 511;
  return g_pack[channel % 3][index + kPackBase];
}

void Rgb24ToYv12(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* rgb, int width, int height, int yStride) {
  if (!y || !u || !v || !rgb || width < 2 || height < 2) return;
  // An odd last column is dropped. With an odd height the row stored first, which is the bottom
  // picture row, is dropped as well.
  const int w = width & ~1, h = height & ~1;
  const int uvStride = yStride / 2;
  const size_t srcRow = static_cast<size_t>(width) * 3;
  for (int r = 0; r < h; r += 2) {
    // Rows are stored bottom first: picture row r is source row height - 1 - r.
    const uint8_t* s0 = rgb + static_cast<size_t>(height - 1 - r) * srcRow;
    const uint8_t* s1 = rgb + static_cast<size_t>(height - 2 - r) * srcRow;
    uint8_t* y0 = y + static_cast<size_t>(r) * yStride;
    uint8_t* y1 = y0 + yStride;
    uint8_t* pu = u + static_cast<size_t>(r / 2) * uvStride;
    uint8_t* pv = v + static_cast<size_t>(r / 2) * uvStride;
    for (int c = 0; c < w; c += 2) {
      int sr = 0, sg = 0, sb = 0;
      const uint8_t* px[4] = {s0 + c * 3, s0 + (c + 1) * 3, s1 + c * 3, s1 + (c + 1) * 3};
      uint8_t* out[4] = {y0 + c, y0 + c + 1, y1 + c, y1 + c + 1};
      for (int k = 0; k < 4; ++k) {
        // White gives (220 x 255 >> 8) + 16 = 235 and black gives 16, the ends of the studio
        // range.
        const int b = px[k][0], g = px[k][1], rr = px[k][2];
        *out[k] = static_cast<uint8_t>(((66 * rr + 129 * g + 25 * b) >> 8) + 16);
        sr += rr;
        sg += g;
        sb += b;
      }
      // The sums cover four pixels, so shifting by 10 instead of 8 also averages them. Four pure
      // blue pixels have sb = 1020, and 112 x 1020 >> 10 = 111 gives U = 239.
      pu[c / 2] = static_cast<uint8_t>(((-38 * sr - 74 * sg + 112 * sb) >> 10) + 128);
      pv[c / 2] = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
    }
  }
}

// A negative height writes the rows in reverse order. dstStride counts pixels, not bytes, as it is
// multiplied by 3 below.
void Yv12ToRgb24(uint8_t* dst, int dstStride, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                 int uvStride, int width, int height) {
  if (!dst || !y || !u || !v || width < 1 || height == 0) return;
  const bool flip = height < 0;
  const int h = flip ? -height : height;
  for (int r = 0; r < h; ++r) {
    const int src = flip ? h - 1 - r : r;
    const uint8_t* py = y + static_cast<size_t>(src) * yStride;
    const uint8_t* pu = u + static_cast<size_t>(src / 2) * uvStride;
    const uint8_t* pv = v + static_cast<size_t>(src / 2) * uvStride;
    uint8_t* out = dst + static_cast<size_t>(r) * dstStride * 3;
    for (int c = 0; c < width; ++c) {
      // The factors are scaled by 8192, hence the shift by 13. Y = 235 with neutral chroma gives
      // 9535 x 219 >> 13 = 254.
      const int C = 9535 * (py[c] - 16);
      const int U = pu[c / 2] - 128, V = pv[c / 2] - 128;
      out[c * 3 + 0] = Clamp255((C + 16531 * U) >> 13);
      out[c * 3 + 1] = Clamp255((C - 3203 * U - 6660 * V) >> 13);
      out[c * 3 + 2] = Clamp255((C + 13074 * V) >> 13);
    }
  }
}

// V comes before U in the parameter list, unlike in the other conversions here. An odd last row or
// column isn't written.
void ConvertYV12ToRGB565(const uint8_t* y, int yStride, const uint8_t* v, const uint8_t* u, int uvStride, uint16_t* dst,
                         int width, int height) {
  BuildRGB565Tables();
  if (!y || !u || !v || !dst) return;
  // Pointing at the entry for index 0 lets negative sums index backwards into the clamped part of
  // the table.
  const uint32_t* pr = g_pack[0] + kPackBase;
  const uint32_t* pg = g_pack[1] + kPackBase;
  const uint32_t* pb = g_pack[2] + kPackBase;
  for (int k = 0; k < height / 2; ++k) {
    const uint8_t* cu = u + static_cast<size_t>(k) * uvStride;
    const uint8_t* cv = v + static_cast<size_t>(k) * uvStride;
    for (int row = 0; row < 2; ++row) {
      const uint8_t* py = y + static_cast<size_t>(2 * k + row) * yStride;
      uint16_t* out = dst + static_cast<size_t>(2 * k + row) * width;
      for (int j = 0; j < width / 2; ++j) {
        const int r = g_chroma[0][cv[j]];
        const int g = g_chroma[2][cu[j]] + g_chroma[1][cv[j]];
        const int b = g_chroma[3][cu[j]];
        for (int d = 0; d < 2; ++d) {
          const int l = g_luma[py[2 * j + d]];
          out[2 * j + d] = static_cast<uint16_t>(pr[l + r] | pg[l + g] | pb[l + b]);
        }
      }
    }
  }
}

void PackYV12ToUYVY(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint8_t* dst,
                    int width, int height, int dstPitch) {
  if (!y || !u || !v || !dst) return;
  // A width of 40 gives 2 groups, so 32 pixels of each row are written and the last 8 are left as
  // they were.
  const int groups = width / 16;
  for (int k = 0; k < height / 2; ++k) {
    const uint8_t* cu = u + static_cast<size_t>(k) * uvStride;
    const uint8_t* cv = v + static_cast<size_t>(k) * uvStride;
    for (int row = 0; row < 2; ++row) {
      const uint8_t* py = y + static_cast<size_t>(2 * k + row) * yStride;
      uint8_t* out = dst + static_cast<size_t>(2 * k + row) * dstPitch;
      for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < 8; ++i) {
          const int c = g * 8 + i;
          uint8_t* o = out + static_cast<size_t>(c) * 4;
          o[0] = cu[c];
          o[1] = py[2 * c];
          o[2] = cv[c];
          o[3] = py[2 * c + 1];
        }
      }
    }
  }
}

}  // namespace avrender
