/*
 * Works in place on the planes of a 4:2:0 picture, changing their colours or mirroring them.
 * SoftwareColourAdjust first asks NeedColourAdjust, so neutral or out-of-range values leave the
 * planes untouched. Luma then goes through a table built for the call, while chroma is computed
 * sample by sample. ColourParams only keeps the four values together under its lock; range
 * checking is left to NeedColourAdjust.
 */
#include "avrender/ColourAdjust.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace avrender {

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int Trunc(double v) { return static_cast<int>(v); }

void ReverseRow(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

}  // namespace

int ColourParams::Set(int brightness, int contrast, int saturation, int hue) {
  CAutoLock guard(&m_lock);
  m_brightness = brightness;
  m_contrast = contrast;
  m_saturation = saturation;
  m_hue = hue;
  return 1;
}

int ColourParams::Get(int* brightness, int* contrast, int* saturation, int* hue) const {
  CAutoLock guard(&m_lock);
  if (brightness) *brightness = m_brightness;
  if (contrast) *contrast = m_contrast;
  if (saturation) *saturation = m_saturation;
  if (hue) *hue = m_hue;
  return 1;
}

int NeedColourAdjust(int brightness, int contrast, int saturation, int hue) {
  if (brightness == 0 && contrast == 0 && saturation == 0 && hue == 0) return 0;
  if (hue < kHueMin || hue > kHueMax) return 0;
  if (contrast < kContrastMin || contrast > kContrastMax) return 0;
  if (saturation < kSaturationMin || saturation > kSaturationMax) return 0;
  if (brightness < kBrightnessMin || brightness > kBrightnessMax) return 0;
  return 1;
}

int SoftwareColourAdjust(int brightness, int contrast, int saturation, int hue, int rows, uint8_t* y, int yStride,
                         uint8_t* u, uint8_t* v, int uStride) {
  if (rows < 1 || !NeedColourAdjust(brightness, contrast, saturation, hue)) return 0;
  if (!y || !u || !v || yStride < 1 || uStride < 0) return 0;
  const double h = hue * 3.1415926 / 180.0;
  const double s = saturation / 100.0;
  const double c = contrast / 100.0;

  const size_t lumaBytes = static_cast<size_t>(rows) * static_cast<size_t>(yStride);
  if (c != 0.0 || brightness != 0) {
    // A lookup table: every luma byte maps the same way.
    uint8_t table[256];
    // Contrast is a gain around mid-grey 128. With contrast 50 and brightness 10, luma 200 gives t
    // = 72 and becomes 36 + 10 + 72 + 128 = 246.
    for (int i = 0; i < 256; ++i) {
      const int t = i - 128;
      table[i] = Clamp255(Trunc(t * c + brightness + t) + 128);
    }
    for (size_t i = 0; i < lumaBytes; ++i) y[i] = table[y[i]];
  }

  // Chroma has half as many rows as luma, hence the division by 2. Stride padding is adjusted
  // along with the picture bytes.
  const size_t n = (static_cast<size_t>(rows) * static_cast<size_t>(uStride)) / 2;
  if (n == 0) return 1;
  const double cosH = std::cos(h);
  const double sinH = std::sin(h);
  const bool turn = hue != 0;
  for (size_t i = 0; i < n; ++i) {
    const int du = u[i] - 128;
    const int dv = v[i] - 128;
    int nu = du, nv = dv;
    if (turn) {
      // A true rotation of the (u, v) vector.
      nu = Trunc(du * cosH - dv * sinH);
      nv = Trunc(du * sinH + dv * cosH);
    }
    // Saturation and contrast are gains added to 1: -100 brings chroma to 0 (grey) and 100 doubles
    // it. Clamping waits until the end, so intermediate values may leave the byte range.
    if (s != 0.0) {
      nu = Trunc(nu * s + nu);
      nv = Trunc(nv * s + nv);
    }
    if (c != 0.0) {
      nu = Trunc(nu * c + nu);
      nv = Trunc(nv * c + nv);
    }
    u[i] = Clamp255(nu + 128);
    v[i] = Clamp255(nv + 128);
  }
  return 1;
}

// Builds the mirrored planes in scratch buffers and copies them back only at the end, because rows
// are read in another order than they are written. A failed allocation therefore leaves the
// picture unchanged.
int MirrorPlanes(int mode, int rows, uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int uvStride) {
  if (mode != 1 && mode != 2) return 0;
  if (rows < 1 || !y || yStride < 1 || uvStride < 0 || !u || !v) return 0;
  const int chromaRows = rows / 2;
  const size_t ySize = static_cast<size_t>(rows) * yStride;
  const size_t cSize = static_cast<size_t>(chromaRows) * uvStride;
  std::unique_ptr<uint8_t[]> ty(new (std::nothrow) uint8_t[ySize]);
  std::unique_ptr<uint8_t[]> tu(new (std::nothrow) uint8_t[cSize + 1]);
  std::unique_ptr<uint8_t[]> tv(new (std::nothrow) uint8_t[cSize + 1]);
  if (!ty || !tu || !tv) return 0;
  for (int r = 0; r < rows; ++r) {
    // In mode 2 with 4 rows, row 0 is filled from row 3 and row 1 from row 2.
    const int from = mode == 1 ? r : rows - 1 - r;
    ReverseRow(ty.get() + static_cast<size_t>(r) * yStride, y + static_cast<size_t>(from) * yStride, yStride);
  }
  for (int r = 0; r < chromaRows; ++r) {
    const int from = mode == 1 ? r : chromaRows - 1 - r;
    ReverseRow(tu.get() + static_cast<size_t>(r) * uvStride, u + static_cast<size_t>(from) * uvStride, uvStride);
    ReverseRow(tv.get() + static_cast<size_t>(r) * uvStride, v + static_cast<size_t>(from) * uvStride, uvStride);
  }
  memcpy(y, ty.get(), ySize);
  if (cSize) {
    memcpy(u, tu.get(), cSize);
    memcpy(v, tv.get(), cSize);
  }
  return 1;
}

}  // namespace avrender
