// Brightness, contrast, saturation and hue applied in software to the
// private copies of a picture's planes, and the two mirror modes.
#pragma once

#include <cstdint>

#include "helper/Lock.h"

namespace avrender {

inline constexpr int kBrightnessMin = -127, kBrightnessMax = 127;
inline constexpr int kContrastMin = -100, kContrastMax = 100;
inline constexpr int kSaturationMin = -100, kSaturationMax = 100;
inline constexpr int kHueMin = -180, kHueMax = 180;

// One set of colour values with its own lock, so that a picture always sees
// one consistent set.
class ColourParams {
 public:
  // Stores the four values without range checks; returns 1.
  int Set(int brightness, int contrast, int saturation, int hue);
  // Copies the values into the non-null outputs; returns 1.
  int Get(int* brightness, int* contrast, int* saturation, int* hue) const;

 private:
  mutable CMutexLock m_lock;
  int m_hue = 0;
  int m_contrast = 0;
  int m_saturation = 0;
  int m_brightness = 0;
};

// 0 when all four are 0 or any lies outside its range; otherwise 1.
int NeedColourAdjust(int brightness, int contrast, int saturation, int hue);

// Adjusts rows x yStride bytes of Y and (rows x uStride) / 2 bytes of each
// chroma plane in place. Hue turns the chroma vector by that many degrees
// (hue 0 leaves it as it is). 1 when it worked on the planes, else 0.
int SoftwareColourAdjust(int brightness, int contrast, int saturation, int hue, int rows, uint8_t* y, int yStride,
                         uint8_t* u, uint8_t* v, int uStride);

// Mode 1 reverses every row, mode 2 also the order of the rows (a half
// turn); rows are reversed over their whole stride. 1 when done, 0 for any
// other mode or when no memory could be had.
int MirrorPlanes(int mode, int rows, uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int uvStride);

}  // namespace avrender
