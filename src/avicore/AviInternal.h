// Helpers shared by the writer and the reader of the AVI library.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "avicore/AviFormat.h"
#include "avicore/avicore.h"

namespace avicore {

inline constexpr int kModeWrite = 0;
inline constexpr int kModeRead = 1;

// Four-character codes compared without regard to case.
inline bool SameCode(const unsigned char* p, const char* code) {
  for (int i = 0; i < 4; ++i) {
    unsigned char a = p[i], b = static_cast<unsigned char>(code[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// A frame rate below this counts as none: no period, no division by it.
inline constexpr double kMinFps = 0.001;
inline bool UsableFps(double fps) { return std::isfinite(fps) && fps >= kMinFps; }

// Frame period in microseconds, rounded: 1,000,000 / fps + 0.5 truncated; 0 without a frame rate.
inline int64_t FramePeriod(double fps) {
  if (!UsableFps(fps)) return 0;
  return static_cast<int64_t>(1000000.0 / fps + 0.5);
}
// The period unrounded, for the reader's time estimates.
inline double FramePeriodExact(double fps) { return UsableFps(fps) ? 1000000.0 / fps : 0.0; }

// Converts a non-negative double to uint32, saturating.
inline uint32_t ToU32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}
// Converts a double to int64, saturating, NaN to 0.
inline int64_t ToI64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Sums of times taken from a file saturate instead of overflowing.
inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

inline uint64_t Padded(uint64_t length) { return length + (length & 1); }

// Releases the writer's cache slot, if it holds one.
void ReleaseCacheSlot(AVIHandle_S* h);
// Writes out what the writer's cache holds: true on success.
bool FlushCache(AVIHandle_S* h);
// Finishes a writer's file (index, final header, cut): 0 or -1.
int FinishOutput(AVIHandle_S* h);

}  // namespace avicore
