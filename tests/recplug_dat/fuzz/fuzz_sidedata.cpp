// Feeds arbitrary bytes to the side-data conversion as a recorder block, and
// the result (and the input itself) to the section readers.
#include <cstddef>
#include <cstdint>

#include "recplug_common/AVFileDefine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t frame[SIDEDATA_MAX_FRAME];
  size_t length = 0;
  RecorderSideDataTime(data, size);
  const uint16_t flags[] = {SIDEDATA_GSENSOR, SIDEDATA_STATUS, SIDEDATA_GPS, SIDEDATA_GYRO, SIDEDATA_AIBOXES};
  uint8_t section[sizeof(ST_BFrameAiBoxes)];
  if (BuildSideDataFrame(data, size, frame, sizeof frame, &length)) {
    if (length > sizeof frame) __builtin_trap();
    for (uint16_t f : flags) {
      if (GetSideDataSection(frame, length, f, section, sizeof section) && f == SIDEDATA_AIBOXES) {
        ST_BFrameAiBoxes boxes;
        __builtin_memcpy(&boxes, section, sizeof boxes);
        if (SideDataBoxCount(boxes) > ST_BFRAME_MAX_BOXES) __builtin_trap();
      }
    }
  }
  // A frame as a reader of frames sees it.
  for (uint16_t f : flags) GetSideDataSection(data, size, f, section, sizeof section);
  return 0;
}
