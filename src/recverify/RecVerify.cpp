// recverify.so: CheckVideoFrame(data, length) answers non-zero when the
// buffer begins as a video stream begins: an Annex-B start code and the
// parameter set a decoder needs first, an H.264 sequence parameter set or
// an H.265 video parameter set. A key frame deciphered with the wrong
// password begins with noise and fails.
#include <cstdint>

#include "platform/Export.h"

namespace {

// H.264 profiles a sequence parameter set may name.
bool KnownH264Profile(uint8_t profile) {
  switch (profile) {
    case 44:
    case 66:
    case 77:
    case 83:
    case 86:
    case 88:
    case 100:
    case 110:
    case 118:
    case 122:
    case 128:
    case 134:
    case 135:
    case 138:
    case 139:
    case 144:
    case 244:
      return true;
    default:
      return false;
  }
}

// The NAL unit after a start code of 3 or 4 bytes at the buffer's start, or null.
const uint8_t* FirstNalUnit(const uint8_t* p, int32_t length, int32_t* rest) {
  int32_t skip = 0;
  if (length >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
    skip = 4;
  } else if (length >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
    skip = 3;
  } else {
    return nullptr;
  }
  *rest = length - skip;
  return p + skip;
}

}  // namespace

LUNOQ_EXPORT int32_t CheckVideoFrame(const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return 0;
  int32_t rest = 0;
  const uint8_t* nal = FirstNalUnit(data, length, &rest);
  if (!nal || rest < 4) return 0;
  // H.264: forbidden bit 0, a reference priority, type 7; a known profile.
  if ((nal[0] & 0x80) == 0 && (nal[0] & 0x60) != 0 && (nal[0] & 0x1F) == 7) return KnownH264Profile(nal[1]) ? 1 : 0;
  // H.265: forbidden bit 0, type 32, layer 0, temporal id + 1 of 1.
  if ((nal[0] & 0x81) == 0 && ((nal[0] >> 1) & 0x3F) == 32 && nal[1] == 0x01) return 1;
  return 0;
}
