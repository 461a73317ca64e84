/*
 * Reads the recorder's logs and turns their entries into AVFILEEventItem_S records, which Report
 * passes to the callback. The text reader finds a code by searching each message for known names;
 * the binary readers skip a header, take records of fixed size and map their type numbers to
 * codes. Entries with no known code are dropped silently. No parse call returns a result, so a
 * file that cannot be opened looks the same as one without events. SetCallback must come before
 * parsing, as Report does nothing without a callback.
 */
#include "datcore/LunoqLog.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A text to look for inside a log message, and the event code reported when it is found.
struct NamedCode {
  const char* name;
  int code;
};

// Alarm names of the text log, in the order they are tried: the two-digit
// inputs come before "IO_IN_1", which they contain.
constexpr NamedCode kAlarmNames[] = {
    {"IO_IN_10", 1010},        {"IO_IN_11", 1011},         {"IO_IN_12", 1012},        {"IO_IN_13", 1013},
    {"IO_IN_14", 1014},        {"IO_IN_15", 1015},         {"IO_IN_16", 1016},        {"IO_IN_1", 1001},
    {"IO_IN_2", 1002},         {"IO_IN_3", 1003},          {"IO_IN_4", 1004},         {"IO_IN_5", 1005},
    {"IO_IN_6", 1006},         {"IO_IN_7", 1007},          {"IO_IN_8", 1008},         {"IO_IN_9", 1009},
    {"IO_OUT_1", 1117},        {"IO_OUT_2", 1118},         {"Video-Loss", 1101},      {"H-Speed", 1019},
    {"L-Speed", 1020},         {"G-sensor", 1018},         {"L-Temp", 1102},          {"H-Temp", 1103},
    {"GPS Signal Loss", 1114}, {"Humidity Alarm", 1116},   {"GPS-Outside", 1104},     {"HDD-Error", 1105},
    {"HDD-Full", 1106},        {"Motion detection", 1107}, {"Attention", 1108},       {"TIRE Alarm", 1109},
    {"Camera Blind", 1110},    {"HDD Hi-Temp", 1111},      {"Front Pad Alarm", 1112}, {"UPS Activated", 1113},
    {"SIM Card Loss", 1115},
};

// No name here is part of another, so the order matters only for a message that holds two of them.
constexpr NamedCode kOperationNames[] = {
    {"system start", 2133},
    {"system stop", 2134},
    {"admin-Login", 2131},
    {"admin-Exit", 2132},
    {"Tool->System par", 2101},
    {"General->Date&Time", 2102},
    {"General->Vehicle info", 2103},
    {"General->User setup", 2104},
    {"General->Network", 2105},
    {"General->Remote net", 2106},
    {"General->Display", 2107},
    {"Record->Normal", 2108},
    {"Record->Main-stream", 2109},
    {"Record->Sub-stream", 2110},
    {"Record->Plan rec", 2111},
    {"Record->Mirror rec", 2112},
    {"Record->Alarm rec", 2113},
    {"Record->SD rec", 2114},
    {"Alarm->IO sensor", 2115},
    {"Alarm->Speed", 2116},
    {"Alarm->Temperature", 2118},
    {"Alarm->Motion detection", 2119},
    {"Alarm->Linkset", 2120},
    {"Peripheral->PTZ setup", 2121},
    {"Peripheral->3G setup", 2122},
    {"Peripheral->WIFI setup", 2123},
    {"Format->HDD", 2124},
    {"Format->SD", 2125},
    {"Format->Back usb", 2126},
    {"Configure->Default config", 2127},
    {"Configure->Export config", 2128},
    {"System->Change time", 2129},
    {"System->Gps timing", 2130},
    {"Alarm->OtherAlarm", 2136},
    {"Peripheral->Oil Set", 2137},
    {"Peripheral->Serail Set", 2138},
    {"Peripheral->Bsm Set", 2139},
    {"RecordSet->IPC Set", 2140},
    {"CH Mode Set", 2141},
    {"Alarm->G-sensor", 2117},
};

// Returns the code of the first table entry found anywhere in the message, matching case.
// "IO_IN_12 start" gives 1012; with "IO_IN_1" tried first it would give 1001. A null message and
// an unknown one both give 0, which no entry uses as its code.
template <size_t N>
int FindCode(const NamedCode (&table)[N], const char* message) {
  if (!message) return 0;
  for (const NamedCode& n : table) {
    if (std::strstr(message, n.name)) return n.code;
  }
  return 0;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;
// A null path gives an empty handle, just like a failed fopen, so callers need one test for both.
// The handle closes the file on every return path.
File OpenFile(const char* path) { return File(path ? std::fopen(path, "rb") : nullptr, &std::fclose); }

// The whole time is cleared first, so fields not set here hold nothing from the event before.
void SetTime(AVFILEEventItem_S& item, unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
             unsigned second) {
  item.stTime = lunoq::SystemTime{};
  item.stTime.wYear = static_cast<uint16_t>(year);
  item.stTime.wMonth = static_cast<uint16_t>(month);
  item.stTime.wDay = static_cast<uint16_t>(day);
  item.stTime.wHour = static_cast<uint16_t>(hour);
  item.stTime.wMinute = static_cast<uint16_t>(minute);
  item.stTime.wSecond = static_cast<uint16_t>(second);
}

// Copies the bytes because p may not be aligned for a 32-bit read; the value is taken in the byte
// order of the machine.
uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

int CLunoqDatLog::AlarmCode(const char* message) { return FindCode(kAlarmNames, message); }
int CLunoqDatLog::OperationCode(const char* message) { return FindCode(kOperationNames, message); }

void CLunoqDatLog::Parse(const char* path) {
  if (!path) return;
  bool alarmLog;
  // The kind of log is told from the path alone, matching case; a path with neither name is not
  // even opened.
  if (std::strstr(path, "operate1.txt")) {
    alarmLog = false;
  } else if (std::strstr(path, "guilog1.txt")) {
    alarmLog = true;
  } else {
    return;
  }
  File file = OpenFile(path);
  if (!file) return;

  constexpr size_t kPrefix = 7;      // "DEBUG: "
  constexpr size_t kMessageAt = 26;  // after the prefix and the 19-character time
  AVFILEEventItem_S item{};
  item.nKind = alarmLog ? AVFILE_EVENT_ALARM : AVFILE_EVENT_OPERATION;
  char line[kMaxLine + 1];
  // A line longer than kMaxLine arrives in pieces, and a later piece is skipped unless it happens
  // to start with the prefix itself.
  while (std::fgets(line, sizeof line, file.get())) {
    if (std::strncmp(line, kLinePrefix, kPrefix) != 0) continue;
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(line + kPrefix, "%04u-%02u-%02u %02u:%02u:%02u", &y, &mo, &d, &h, &mi, &s) != 6) continue;
    // The widths in the format are upper limits, so a line such as "DEBUG: 2024-1-2 3:4:5" passes
    // the scan with only 21 characters. Without this test the message pointer would lie past its
    // end.
    if (std::strlen(line) < kMessageAt) continue;
    const char* message = line + kMessageAt;
    const int code = alarmLog ? AlarmCode(message) : OperationCode(message);
    if (code == 0) continue;
    SetTime(item, y, mo, d, h, mi, s);
    item.nCode = code;
    if (alarmLog) {
      // "start" is tried first, so a message that holds both words counts as a start.
      item.nState = std::strstr(message, "start") ? AVFILE_EVENT_STATE_START
                    : std::strstr(message, "end") ? AVFILE_EVENT_STATE_END
                                                  : AVFILE_EVENT_STATE_NONE;
    } else {
      item.nState = 0;
    }
    Report(item);
  }
}

// The date arguments are ignored when oneDay is false.
void CLunoq3512Log::Parse(const char* path) { Read(path, false, 0, 0, 0); }

void CLunoq3512Log::ParseDay(const char* path, int year, int month, int day) { Read(path, true, year, month, day); }

void CLunoq3512Log::Read(const char* path, bool oneDay, int year, int month, int day) {
  File file = OpenFile(path);
  if (!file) return;
  uint8_t header[kHeaderBytes];
  if (std::fread(header, sizeof header, 1, file.get()) != 1) return;
  // The count sits at byte 4 of the header. It is only an upper limit: the loop below also ends at
  // the first record that cannot be read in full.
  const uint32_t count = U32At(header + 4);

  // Alarm bits and their codes, in the order they are reported.
  static constexpr struct {
    uint32_t bit;
    int code;
  } kAlarmBits[] = {{1u << 0, 1017},  {1u << 1, 1018},  {1u << 3, 1019},  {1u << 8, 1001}, {1u << 9, 1002},
                    {1u << 10, 1003}, {1u << 11, 1004}, {1u << 12, 1005}, {1u << 13, 1006}};

  AVFILEEventItem_S item{};
  uint8_t r[kRecordBytes];
  for (uint32_t i = 0; i < count && std::fread(r, sizeof r, 1, file.get()) == 1; ++i) {
    // The year is a signed offset from 2000: 24 gives 2024, and the byte 0xFF counts as -1 and
    // gives 1999.
    const int ry = static_cast<int8_t>(r[0]) + 2000;
    const int rm = static_cast<int8_t>(r[1]);
    const int rd = static_cast<int8_t>(r[2]);
    // Records of other days are skipped but still count towards the header's total.
    if (oneDay && (ry != year || rm != month || rd != day)) continue;
    SetTime(item, static_cast<unsigned>(ry), static_cast<unsigned>(rm), static_cast<unsigned>(rd),
            static_cast<unsigned>(static_cast<int8_t>(r[3])), static_cast<unsigned>(static_cast<int8_t>(r[4])),
            static_cast<unsigned>(static_cast<int8_t>(r[5])));
    const uint32_t type = U32At(r + 8);
    const uint32_t sub = U32At(r + 12);
    if (type == kTypeAlarm) {
      item.nKind = AVFILE_EVENT_ALARM;
      item.nState = AVFILE_EVENT_STATE_NONE;
      // One record may carry several alarm bits, and each known bit becomes an event of its own
      // with the same time: sub 0x301 has bits 0, 8 and 9 set and reports 1017, 1001 and 1002.
      for (const auto& b : kAlarmBits) {
        if (sub & b.bit) {
          item.nCode = b.code;
          Report(item);
        }
      }
    } else if (type == kTypeOperation) {
      // Values 4 to 24 map straight to 2004 to 2024, so 10 gives 2010. Codes 2002 and 2003 come
      // from 0x20002 and 0x20003 only; a plain 2 or 3 leaves the code 0 and the record is dropped.
      int code = 0;
      if (sub == 1) code = 2001;
      else if (sub >= 4 && sub <= 24) code = static_cast<int>(2000 + sub);
      else if (sub == 0x20002) code = 2002;
      else if (sub == 0x20003) code = 2003;
      if (!code) continue;
      item.nKind = AVFILE_EVENT_OPERATION;
      item.nState = AVFILE_EVENT_STATE_NONE;
      item.nCode = code;
      Report(item);
    } else if (type == kTypeSystem) {
      // Only 1 to 3 are known here and become 3001 to 3003.
      if (sub < 1 || sub > 3) continue;
      item.nKind = AVFILE_EVENT_SYSTEM;
      item.nState = AVFILE_EVENT_STATE_NONE;
      item.nCode = static_cast<int>(3000 + sub);
      Report(item);
    }
  }
}

// Two ranges are mapped by their distance from the first value: 0x10003 gives 1001 + 2 = 1003, and
// 0x1001B gives 1103 + 11 = 1114. The values between them have codes out of sequence and are
// listed singly. 0 means unknown.
int CLunoq3515Log::AlarmCode(uint32_t type) {
  if (type >= 0x10001 && type <= 0x10008) return static_cast<int>(1001 + (type - 0x10001));
  if (type == 0x1000B) return 1101;
  if (type == 0x1000C) return 1019;
  if (type == 0x1000D) return 1020;
  if (type == 0x1000E) return 1018;
  if (type >= 0x10010 && type <= 0x1001B) return static_cast<int>(1103 + (type - 0x10010));
  if (type == 1102) return 1102;
  return 0;
}

// 0x20001 to 0x2001D give 2101 to 2129 and 0x20020 to 0x2002F give 2131 to 2146. 0x2001E has no
// code and returns 0, while 0x2001F fills the gap at 2130.
int CLunoq3515Log::OperationCode(uint32_t type) {
  if (type >= 0x20001 && type <= 0x2001D) return static_cast<int>(2101 + (type - 0x20001));
  if (type == 0x2001F) return 2130;
  if (type >= 0x20020 && type <= 0x2002F) return static_cast<int>(2131 + (type - 0x20020));
  return 0;
}

void CLunoq3515Log::Parse(const char* path) {
  if (!path) return;
  File file = OpenFile(path);
  if (!file) return;
  uint8_t header[kHeaderBytes];
  if (std::fread(header, sizeof header, 1, file.get()) != 1) return;
  AVFILEEventItem_S item{};
  // The name decides the record layout: both kinds share the header size, but differ in record
  // length and in where type and time lie. The text may stand anywhere in the path, folder names
  // included, and "Alarm_" is tried first.
  if (std::strstr(path, "Alarm_")) {
    uint8_t r[kAlarmRecordBytes];
    // A cut-off record at the end of the file ends the loop and is not reported.
    while (std::fread(r, sizeof r, 1, file.get()) == 1) {
      const int code = AlarmCode(U32At(r + 4));
      if (code) {
        // The year byte is unsigned here, so it covers 2000 to 2255.
        SetTime(item, r[8] + 2000u, r[9], r[10], r[11], r[12], r[13]);
        item.nKind = AVFILE_EVENT_ALARM;
        item.nCode = code;
        // The state byte is passed on as stored, without mapping it to the AVFILE_EVENT_STATE
        // values.
        item.nState = r[33];
        Report(item);
      }
      item = AVFILEEventItem_S{};
    }
  } else if (std::strstr(path, "Operate_")) {
    uint8_t r[kOperateRecordBytes];
    while (std::fread(r, sizeof r, 1, file.get()) == 1) {
      // In this layout the time comes first, from byte 4, and the type follows at byte 12.
      const int code = OperationCode(U32At(r + 12));
      if (code) {
        SetTime(item, r[4] + 2000u, r[5], r[6], r[7], r[8], r[9]);
        item.nKind = AVFILE_EVENT_OPERATION;
        item.nCode = code;
        Report(item);
      }
      // Clearing the item keeps one record's values out of the next; nState is not set for
      // operations and so stays 0.
      item = AVFILEEventItem_S{};
    }
  }
}

void CLunoq3515Log::ParseDay(const char* path, int year, int month, int day) {
  (void)year, (void)month, (void)day;
  File file = OpenFile(path);
  if (!file) return;
  uint8_t step[kDayStepBytes];
  while (std::fread(step, sizeof step, 1, file.get()) == 1) {
  }
}
