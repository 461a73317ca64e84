/*
 * Repacks the sections found in a side-data frame into one record: a head, then the blocks that
 * are present, back to back. BuildAviSideRecord advances one offset past each block and collects
 * the flags on the way, so the head can be filled in only at the end. SplitDegrees turns the
 * coordinates into the parts the GPS block stores.
 */
#include "playcore/output/AviSideRecord.h"

#include <cmath>
#include <cstring>

namespace {

// memcpy lets p be unaligned; the bytes go out in the machine's own order.
void PutU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void PutI32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }

}  // namespace

// The sign is lost here, so the caller has to store it separately. value must be finite and fit an
// int. For 22.515625 the result is 22 degrees, 30 minutes and 562500000, which is 56.25 seconds.
void SplitDegrees(double value, int* degrees, int* minutes, int* fraction) {
  const double a = std::fabs(value);
  const int d = static_cast<int>(a);
  const int m = static_cast<int>((a - d) * 60);
  *degrees = d;
  *minutes = m;
  *fraction = static_cast<int>((a - d - m / 60.0) * 3600 * 10000000.0);
}

int BuildAviSideRecord(const uint8_t* frame, int length, uint8_t* out, int capacity) {
  if (!frame || length <= 4 || !out || capacity < 128) return 0;
  ST_BFrameGSensor gsensor;
  ST_BFrameStatus status;
  ST_BFrameGps gps;
  const size_t n = static_cast<size_t>(length);
  const bool hasG = GetSideDataSection(frame, n, SIDEDATA_GSENSOR, &gsensor, sizeof(gsensor));
  const bool hasS = GetSideDataSection(frame, n, SIDEDATA_STATUS, &status, sizeof(status));
  const bool hasGps = GetSideDataSection(frame, n, SIDEDATA_GPS, &gps, sizeof(gps));
  if (!hasG && !hasS && !hasGps) return 0;
  memset(out, 0, 128);
  uint16_t flags = 0;
  int at = static_cast<int>(RECSIDE_HEAD_BYTES);
  if (hasG) {
    flags |= SIDEDATA_GSENSOR;
    memcpy(out + at, &gsensor, RECSIDE_GSENSOR_BYTES);  // the four words
    at += static_cast<int>(RECSIDE_GSENSOR_BYTES);
    // This block has a flag of its own; its bytes are still zero from the memset.
    flags |= RECSIDE_SKIPPED;
    at += static_cast<int>(RECSIDE_SKIPPED_BYTES);  // four zero bytes
  }
  if (hasS) {
    flags |= SIDEDATA_STATUS;
    uint8_t raw[sizeof(status)];
    memcpy(raw, &status, sizeof(raw));
    raw[6] = raw[6] == 0 ? 1 : 0;
    memcpy(out + at, raw, 8);
    memcpy(out + at + 8, raw + 8, 2);
    memcpy(out + at + 10, raw + 10, 2);
    at += static_cast<int>(RECSIDE_STATUS_BYTES);
  }
  if (hasGps) {
    flags |= SIDEDATA_GPS;
    uint8_t* g = out + at;
    // A fix whose coordinates are no place on earth (a damaged frame's NaN
    // or huge value) is written as no fix, as the recorder writes one.
    const bool onEarth =
        std::isfinite(gps.lat) && std::isfinite(gps.lng) && std::fabs(gps.lat) <= 90.0 && std::fabs(gps.lng) <= 180.0;
    // Without a usable fix the block keeps its flag and its full size but stays zero, so its first
    // byte is not 'A'.
    if (gps.bGpsValid != 0 && onEarth) {
      int latD, latM, latF, lngD, lngM, lngF;
      SplitDegrees(gps.lat, &latD, &latM, &latF);
      SplitDegrees(gps.lng, &lngD, &lngM, &lngF);
      g[0] = 'A';
      g[1] = gps.cSpeedUnit == 0 ? 1 : 0;
      PutU16(g + 2, gps.usSpeed);
      g[4] = static_cast<uint8_t>(latD);
      g[5] = static_cast<uint8_t>(latM);
      g[6] = static_cast<uint8_t>(lngD);
      g[7] = static_cast<uint8_t>(lngM);
      PutI32(g + 8, latF);
      PutI32(g + 12, lngF);
      PutU16(g + 16, gps.usGpsAngle);
      g[18] = gps.lat > 0 ? 'N' : 'S';
      g[19] = gps.lng > 0 ? 'E' : 'W';
      PutU16(g + 20, gps.nSpinHz);
    }
    at += static_cast<int>(RECSIDE_GPS_BYTES);
    // The distance adds 20 bytes, 4 of value and 16 of zero, and sets no flag: only the record's
    // length shows that it is there.
    if (gps.drivenDistance > 0) {
      PutI32(out + at, gps.drivenDistance);
      at += 20;
    }
  }
  PutU16(out, flags);
  PutU16(out + 2, static_cast<uint16_t>(at));
  return at;
}
