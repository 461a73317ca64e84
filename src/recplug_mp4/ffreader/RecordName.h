// The recorder's names of its MP4 and FLV recordings and alarm folders:
//   TT_CC_HHHH_NNNN_TIME.ext   (TT "00" or "02", CC the channel, HHHH the
//   alarm code in hexadecimal, NNNN a number, TIME "a-YYYYMMDDhhmmss-b" or a
//   text ending in YYYYMMDDhhmmssxx)
// and "PerAlarm/<a>_<YYMMDDhhmmss>_<c>_<d>/" alarm folders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemTime.h"

struct RecordName {
  int nType = 0;         // first field
  int nChannel = 0;      // second field
  uint32_t uCode = 0;    // third field, hexadecimal
  int64_t llNumber = 0;  // fourth field
  std::string szExtension;
};

// Applies the record-name rule to a path. `fields` (when not null) is filled
// whenever the name has the five fields; the answer is true only when `time`
// was asked for and a start time was found (from the fifth field, the
// alarm folder's name, or the file's last-write time in local time).
bool ParseRecordFileName(const std::string& path, RecordName* fields, lunoq::SystemTime* time);

// An alarm folder's name: four "_" fields whose second has 12 characters.
bool IsAlarmFolderName(const std::string& name);
