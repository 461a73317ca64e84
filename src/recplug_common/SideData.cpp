// Side-data frames: section lookup, and the conversion of the recorder's
// side-data block into the frame every reader of side data shares.
#include <cstring>

#include "recplug_common/AVFileDefine.h"

namespace {

// Flag bits that carry a section, in the order sections are packed.
constexpr uint16_t kSectionFlags[] = {SIDEDATA_GSENSOR, SIDEDATA_ACCEL, SIDEDATA_STATUS,
                                      SIDEDATA_GPS,     SIDEDATA_GYRO,  SIDEDATA_AIBOXES};

// Copies through memcpy because p may sit at any byte offset, where a direct cast could be a
// misaligned read; the bytes are taken in host order.
uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
int32_t ReadI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Degrees, minutes and a fraction counted in 1/10,000,000 of an arc-second.
double Degrees(uint8_t degrees, uint8_t minutes, uint32_t fraction) {
  // For example 30 degrees, 15 minutes and a fraction of 360,000,000 (36 seconds) give 30 + 0.25 +
  // 0.01 = 30.26. The result is unsigned; the caller applies the hemisphere.
  return static_cast<double>(degrees) + static_cast<double>(minutes) / 60.0 +
         static_cast<double>(fraction) / 3600.0 / 10000000.0;
}

}  // namespace

// Returns 0 for anything but exactly one known flag, a combination of bits included;
// SideDataSectionOffset uses that 0 to reject the flag.
size_t SideDataSectionSize(uint16_t flag) {
  switch (flag) {
    case SIDEDATA_GSENSOR:
      return sizeof(ST_BFrameGSensor);
    case SIDEDATA_ACCEL:
      return sizeof(ST_BFrameGSensor);
    case SIDEDATA_STATUS:
      return sizeof(ST_BFrameStatus);
    case SIDEDATA_GPS:
      return sizeof(ST_BFrameGps);
    case SIDEDATA_GYRO:
      return sizeof(ST_BFrameGyro);
    case SIDEDATA_AIBOXES:
      return sizeof(ST_BFrameAiBoxes);
    default:
      return 0;
  }
}

// The offset is the frame head plus the sizes of the sections present ahead of the wanted one, or
// -1 when that one is unknown or absent. With gsensor, status and GPS present, GPS starts at head
// + gsensor + status.
int SideDataSectionOffset(uint16_t flags, uint16_t flag) {
  if (SideDataSectionSize(flag) == 0 || (flags & flag) == 0) return -1;
  size_t offset = sizeof(AVFILESideData_S);
  for (uint16_t lower : kSectionFlags) {
    // Stopping here counts only earlier sections as long as kSectionFlags stays in ascending
    // numeric order; a new flag has to keep that order.
    if (lower >= flag) break;
    if (flags & lower) offset += SideDataSectionSize(lower);
  }
  return static_cast<int>(offset);
}

bool GetSideDataSection(const uint8_t* frame, size_t length, uint16_t flag, void* out, size_t outSize) {
  if (!frame || !out || length < sizeof(AVFILESideData_S)) return false;
  const uint16_t flags = ReadU16(frame);
  const size_t declared = ReadU16(frame + 2);
  // Neither length is enough alone: a frame declaring 100 bytes in a 60-byte buffer is read up to
  // 60, and one declaring 60 in a 100-byte buffer also up to 60.
  const size_t usable = declared < length ? declared : length;
  const int offset = SideDataSectionOffset(flags, flag);
  const size_t size = SideDataSectionSize(flag);
  if (offset < 0 || outSize < size || static_cast<size_t>(offset) + size > usable) return false;
  std::memcpy(out, frame + offset, size);
  return true;
}

// Clamps the stored count to 0..ST_BFRAME_MAX_BOXES, so a loop over the boxes is bounded whatever
// the frame carried.
int SideDataBoxCount(const ST_BFrameAiBoxes& boxes) {
  if (boxes.count <= 0) return 0;
  return boxes.count > ST_BFRAME_MAX_BOXES ? ST_BFRAME_MAX_BOXES : boxes.count;
}

// The time is the eight bytes after the two 16-bit head fields (flags and length); 0 stands for a
// null or too short block.
int64_t RecorderSideDataTime(const uint8_t* block, size_t length) {
  if (!block || length < RECSIDE_HEAD_BYTES) return 0;
  int64_t t;
  std::memcpy(&t, block + 4, sizeof t);
  return t;
}

size_t BuildSideDataFrame(const SideDataSections& sections, uint8_t* out, size_t capacity) {
  if (!out) return 0;
  // Paired by index with kSectionFlags. The assertion below compares only the number of entries,
  // so a reordering has to be made in both lists.
  const void* bodies[] = {&sections.gsensor, &sections.accel, &sections.status,
                          &sections.gps,     &sections.gyro,  &sections.boxes};
  static_assert(sizeof bodies / sizeof bodies[0] == sizeof kSectionFlags / sizeof kSectionFlags[0]);
  size_t pos = sizeof(AVFILESideData_S);
  uint16_t flags = 0;
  for (size_t i = 0; i < sizeof kSectionFlags / sizeof kSectionFlags[0]; ++i) {
    if ((sections.flags & kSectionFlags[i]) == 0) continue;
    const size_t size = SideDataSectionSize(kSectionFlags[i]);
    if (pos + size > capacity) return 0;
    std::memcpy(out + pos, bodies[i], size);
    pos += size;
    // Collected afresh rather than copied from sections.flags, so the head never announces a bit
    // that has no packed section.
    flags |= kSectionFlags[i];
  }
  // Matters when no section was selected, since the loop then checked nothing; the result in that
  // case is a bare head with flags 0.
  if (capacity < sizeof(AVFILESideData_S)) return 0;
  // The head goes in last because its flags and total length, head included, are known only after
  // packing.
  const AVFILESideData_S head{flags, static_cast<uint16_t>(pos)};
  std::memcpy(out, &head, sizeof head);
  return pos;
}

bool BuildSideDataFrame(const uint8_t* block, size_t length, uint8_t* out, size_t capacity, size_t* outLength,
                        bool invertUnits) {
  // Cleared before any check, so every failing return leaves a length of 0.
  if (outLength) *outLength = 0;
  // The full SIDEDATA_MAX_FRAME is demanded even for a small result, because that many bytes of
  // out are zeroed below.
  if (!block || !out || capacity < SIDEDATA_MAX_FRAME || length < RECSIDE_HEAD_BYTES) return false;

  const uint16_t inFlags = ReadU16(block);
  const size_t declaredLength = ReadU16(block + 2);
  SideDataSections sections;
  size_t in = RECSIDE_HEAD_BYTES;
  std::memset(out, 0, SIDEDATA_MAX_FRAME);

  // Each step needs its whole input section inside the payload; the first
  // one that does not fit ends the conversion.
  auto fits = [&](size_t bytes) { return in + bytes <= length; };

  // Runs once; the loop form only lets a break leave early. Sections converted before the break
  // are kept and still packed, while later ones are dropped because their position depends on the
  // one that did not fit.
  do {
    if (inFlags & SIDEDATA_GSENSOR) {
      if (!fits(RECSIDE_GSENSOR_BYTES)) break;
      std::memcpy(&sections.gsensor, block + in, RECSIDE_GSENSOR_BYTES);  // four int16
      sections.flags |= SIDEDATA_GSENSOR;
      in += RECSIDE_GSENSOR_BYTES;
    }
    // Nothing is kept from this section, but its bytes must be stepped over or all following
    // sections would be read from the wrong place.
    if (inFlags & RECSIDE_SKIPPED) {
      if (!fits(RECSIDE_SKIPPED_BYTES)) break;
      in += RECSIDE_SKIPPED_BYTES;
    }
    if (inFlags & SIDEDATA_STATUS) {
      if (!fits(RECSIDE_STATUS_BYTES)) break;
      const uint8_t* s = block + in;
      ST_BFrameStatus& st = sections.status;
      st.AccStatus = s[0];
      st.Brake = s[1];
      st.Winker = s[2];
      st.TempValid = s[3];
      st.TempUnit = s[4];
      st.SpeedValid = s[5];
      // Inverting maps 0 to 1 and any other value to 0; without it the unit byte passes through
      // unchanged.
      st.SpeedUnit = invertUnits ? (s[6] == 0 ? 1 : 0) : s[6];
      st.AlarmIn = s[7];
      std::memcpy(&st.Temperature, s + 8, 2);
      std::memcpy(&st.speed, s + 10, 2);
      sections.flags |= SIDEDATA_STATUS;
      in += RECSIDE_STATUS_BYTES;
    }
    if (inFlags & SIDEDATA_GPS) {
      if (!fits(RECSIDE_GPS_BYTES)) break;
      const uint8_t* g = block + in;
      ST_BFrameGps& gps = sections.gps;
      // Only an 'A' mark fills position and angle; the spin, speed, unit and mileage fields below
      // are filled either way.
      if (g[0] == 'A') {
        gps.bGpsValid = 1;
        double lat = Degrees(g[4], g[5], ReadU32(g + 8));
        double lng = Degrees(g[6], g[7], ReadU32(g + 12));
        // Any letter other than 'N' makes the latitude negative, and any other than 'E' the
        // longitude, so 30.26 with 'S' becomes -30.26.
        if (g[18] != 'N') lat = -lat;
        if (g[19] != 'E') lng = -lng;
        gps.lat = lat;
        gps.lng = lng;
        gps.usGpsAngle = ReadU16(g + 16);
      }
      gps.nSpinHz = ReadU16(g + 20);
      gps.cSpeedUnit = invertUnits ? (g[1] == 0 ? 1 : 0) : static_cast<int8_t>(g[1]);
      gps.usSpeed = ReadU16(g + 2);
      // The mileage lies beyond the section; it counts only when both the
      // block's own length and the payload reach past it.
      const size_t mileageAt = in + RECSIDE_MILEAGE_OFFSET;
      // The 4 is the size of the int32 read here. The cursor does not move for it: the next
      // section still starts right after RECSIDE_GPS_BYTES, and a missing mileage does not end the
      // conversion.
      if (declaredLength >= mileageAt + 4 && length >= mileageAt + 4) {
        gps.drivenDistance = ReadI32(block + mileageAt);
      }
      sections.flags |= SIDEDATA_GPS;
      in += RECSIDE_GPS_BYTES;
    }
    if (inFlags & SIDEDATA_GYRO) {
      if (!fits(RECSIDE_GYRO_BYTES)) break;
      std::memcpy(&sections.gyro, block + in, RECSIDE_GYRO_BYTES);
      sections.flags |= SIDEDATA_GYRO;
      in += RECSIDE_GYRO_BYTES;
    }
    if (inFlags & SIDEDATA_AIBOXES) {
      if (!fits(RECSIDE_AIBOXES_BYTES)) break;
      std::memcpy(&sections.boxes, block + in, RECSIDE_AIBOXES_BYTES);
      sections.flags |= SIDEDATA_AIBOXES;
      in += RECSIDE_AIBOXES_BYTES;
    }
  } while (false);

  // Without a converted section this fails here, as the packing overload would otherwise return a
  // bare head as a success.
  if (sections.flags == 0) return false;
  const size_t pos = BuildSideDataFrame(sections, out, capacity);
  if (outLength) *outLength = pos;
  return pos > 0;
}
