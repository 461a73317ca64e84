// The recorder log readers: text logs and both binary formats.
#include <gtest/gtest.h>

#include "recplug_dat/DatFixtures.h"
#include "datcore/LunoqLog.h"

using namespace lunoq::test;
using namespace lunoq::datgen;

namespace {

// Feeds generated log files to the three log readers and compares the events they report with the
// expected codes, kinds and states. The helper installs a callback that appends to a vector, then
// parses the whole file or a single day, and returns what arrived. One reader object is reused for
// several files within a test, so nothing may carry over from one parse to the next. The state
// field differs by format: text alarms use it for start and end, while the 3515 alarms put a
// channel there.
std::vector<AVFILEEventItem_S> Collect(CLunoqLogBase& log, const std::string& path, bool oneDay = false, int y = 0,
                                       int m = 0, int d = 0) {
  std::vector<AVFILEEventItem_S> events;
  // The callback gets the address of a local vector, so it has to be set again for each call.
  // Parsing the same log later without a new callback would write to a vector that is gone.
  log.SetCallback([](const AVFILEEventItem_S* e,
                     intptr_t user) { reinterpret_cast<std::vector<AVFILEEventItem_S>*>(user)->push_back(*e); },
                  reinterpret_cast<intptr_t>(&events));
  if (oneDay) {
    log.ParseDay(path.c_str(), y, m, d);
  } else {
    log.Parse(path.c_str());
  }
  return events;
}

lunoq::SystemTime At(int y, int mo, int d, int h, int mi, int s) {
  // Zeroes the fields that are not set below, so they hold no leftover values.
  lunoq::SystemTime t{};
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  return t;
}

}  // namespace

TEST(LunoqDatLog, AlarmLines) {
  // The state is 1 for a line with "start", 0 for "end" and -1 for neither. IO_IN numbers must be
  // read whole: "IO_IN_12" is 1012, and stopping at the first digit would give 1001.
  struct Case {
    const char* message;
    int code;
    int state;
  } cases[] = {
      {"IO_IN_12 alarm start", 1012, 1}, {"IO_IN_1 alarm start", 1001, 1}, {"IO_IN_16 end", 1016, 0},
      {"Video-Loss end", 1101, 0},       {"Video-Loss", 1101, -1},         {"IO_OUT_2 start", 1118, 1},
      {"HDD Hi-Temp start", 1111, 1},    {"Humidity Alarm", 1116, -1},     {"GPS Signal Loss end", 1114, 0},
      {"G-sensor start", 1018, 1},       {"SIM Card Loss", 1115, -1},      {"H-Speed start", 1019, 1},
  };
  TempDir dir;
  std::vector<TextLogLine> lines;
  for (const Case& c : cases) lines.push_back({At(2023, 9, 15, 10, 20, 30), c.message});
  lines.push_back({At(2023, 9, 15, 10, 20, 31), "IO_IN_3 start", false});  // not a DEBUG line
  lines.push_back({At(2023, 9, 15, 10, 20, 32), "nothing known here"});
  // The file name matters: names like this one are read as alarm lines, names like "operate1.txt"
  // in the next test as operations.
  const std::string path = dir / "guilog1.txt";
  ASSERT_TRUE(WriteTextLog(path, lines));
  CLunoqDatLog log;
  auto events = Collect(log, path);
  // The two extra lines must add nothing. This stops the test before the loop could read past the
  // end of the cases.
  ASSERT_EQ(events.size(), std::size(cases));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].nCode, cases[i].code) << cases[i].message;
    EXPECT_EQ(events[i].nState, cases[i].state) << cases[i].message;
    EXPECT_EQ(events[i].nKind, AVFILE_EVENT_ALARM);
  }
  EXPECT_EQ(events[0].stTime.wYear, 2023);
  EXPECT_EQ(events[0].stTime.wMonth, 9);
  EXPECT_EQ(events[0].stTime.wDay, 15);
  EXPECT_EQ(events[0].stTime.wHour, 10);
  EXPECT_EQ(events[0].stTime.wMinute, 20);
  EXPECT_EQ(events[0].stTime.wSecond, 30);
}

TEST(LunoqDatLog, OperationLinesAndOtherFiles) {
  TempDir dir;
  const std::vector<TextLogLine> lines = {{At(2023, 1, 2, 3, 4, 5), "system start"},
                                          {At(2023, 1, 2, 3, 4, 6), "Alarm->G-sensor changed"},
                                          {At(2023, 1, 2, 3, 4, 7), "CH Mode Set"},
                                          {At(2023, 1, 2, 3, 4, 8), "Format->SD start"}};
  ASSERT_TRUE(WriteTextLog(dir / "operate1.txt", lines));
  // The same lines under a name that is neither kind of log, so an empty result can come from
  // nothing but the name.
  ASSERT_TRUE(WriteTextLog(dir / "other.txt", lines));
  CLunoqDatLog log;
  auto events = Collect(log, dir / "operate1.txt");
  ASSERT_EQ(events.size(), 4u);
  const int codes[] = {2133, 2117, 2141, 2125};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].nCode, codes[i]);
    EXPECT_EQ(events[i].nKind, AVFILE_EVENT_OPERATION);
    // Operations report state 0 even where the text ends in "start", unlike alarm lines.
    EXPECT_EQ(events[i].nState, 0);
  }
  EXPECT_TRUE(Collect(log, dir / "other.txt").empty());
  // A log that cannot be opened gives no events.
  EXPECT_TRUE(Collect(log, dir / "missing/guilog1.txt").empty());
  // A line far longer than the reader's line buffer does not break the next one.
  std::string longLine = "DEBUG: 2023-01-02 03:04:05 " + std::string(10000, 'x') + "\n";
  dir.Write("guilog1.txt", longLine + "DEBUG: 2023-01-02 03:04:09 IO_IN_2 start\n");
  auto after = Collect(log, dir / "guilog1.txt");
  // The 10000 filler characters spill over into further reads, and none of these pieces may count
  // as an event or swallow the line after them.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].nCode, 1002);
}

TEST(Lunoq3512Log, RecordsByType) {
  TempDir dir;
  // Two seconds before the end of a leap day; the other time is the midnight that follows, so the
  // day search below is tested right at the boundary.
  const auto t = At(2024, 2, 29, 23, 59, 58);
  const auto other = At(2024, 3, 1, 0, 0, 0);
  const std::vector<Log3512Record> records = {
      {t, CLunoq3512Log::kTypeAlarm, 0x0103},       // 1017, 1018, 1001
      {t, CLunoq3512Log::kTypeAlarm, 0x2008},       // 1019, 1006
      {t, CLunoq3512Log::kTypeOperation, 1},        // 2001
      {t, CLunoq3512Log::kTypeOperation, 24},       // 2024
      {t, CLunoq3512Log::kTypeOperation, 3},        // nothing
      {t, CLunoq3512Log::kTypeOperation, 0x20003},  // 2003
      {t, CLunoq3512Log::kTypeSystem, 2},           // 3002
      {t, CLunoq3512Log::kTypeSystem, 4},           // nothing
      {other, CLunoq3512Log::kTypeSystem, 1},       // 3001 (another day)
      {t, 12345, 1},                                // unknown type
  };
  ASSERT_TRUE(Write3512Log(dir / "log.bin", records));
  CLunoq3512Log log;
  auto events = Collect(log, dir / "log.bin");
  // One alarm record can give several events, lowest bit first. 0x0103 has bits 0, 1 and 8 set and
  // gives 1017, 1018 and 1001; 0x2008 has bits 3 and 13 and gives 1019 and 1006. Operation 3
  // reports nothing while 0x20003 reports 2003, so the upper bits count as well.
  const int codes[] = {1017, 1018, 1001, 1019, 1006, 2001, 2024, 2003, 3002, 3001};
  ASSERT_EQ(events.size(), std::size(codes));
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].nCode, codes[i]) << i;
  EXPECT_EQ(events[0].nKind, AVFILE_EVENT_ALARM);
  // Alarms of this format carry neither start nor end.
  EXPECT_EQ(events[0].nState, -1);
  EXPECT_EQ(events[0].stTime.wYear, 2024);
  EXPECT_EQ(events[5].nKind, AVFILE_EVENT_OPERATION);
  EXPECT_EQ(events[8].nKind, AVFILE_EVENT_SYSTEM);

  // Just the one record of 1 March may pass, although the others lie only two seconds earlier.
  auto day = Collect(log, dir / "log.bin", true, 2024, 3, 1);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].nCode, 3001);

  // A count larger than the records stops at the short read; a smaller one stops early.
  ASSERT_TRUE(Write3512Log(dir / "big.bin", records, 0xFFFFFFFF));
  EXPECT_EQ(Collect(log, dir / "big.bin").size(), std::size(codes));
  ASSERT_TRUE(Write3512Log(dir / "small.bin", records, 1));
  // One record is read, and its three bits make three events.
  EXPECT_EQ(Collect(log, dir / "small.bin").size(), 3u);
}

TEST(Lunoq3515Log, AlarmAndOperateRecords) {
  TempDir dir;
  const auto t = At(2022, 12, 31, 8, 9, 10);
  const std::vector<Log3515Record> alarms = {
      {t, 0x10001, 3}, {t, 0x10008, 0}, {t, 0x1000B, 1}, {t, 0x1000C, 2}, {t, 0x1000D, 2}, {t, 0x1000E, 2},
      {t, 0x10010, 0}, {t, 0x1001B, 0}, {t, 1102, 4},    {t, 0x10009, 0}, {t, 0x1001C, 0},
  };
  // Nine events for eleven records: 0x10009 and 0x1001C report nothing, and 1102 is passed on
  // unchanged. The codes follow no single offset: 0x10008 becomes 1008, 0x10010 becomes 1103.
  const int alarmCodes[] = {1001, 1008, 1101, 1019, 1020, 1018, 1103, 1114, 1102};
  ASSERT_TRUE(Write3515AlarmLog(dir / "Alarm_0001.bin", alarms));
  CLunoq3515Log log;
  auto events = Collect(log, dir / "Alarm_0001.bin");
  ASSERT_EQ(events.size(), std::size(alarmCodes));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].nCode, alarmCodes[i]) << i;
    EXPECT_EQ(events[i].nKind, AVFILE_EVENT_ALARM);
  }
  EXPECT_EQ(events[0].nState, 3);  // the channel
  EXPECT_EQ(events[0].stTime.wYear, 2022);
  EXPECT_EQ(events[0].stTime.wSecond, 10);

  const std::vector<Log3515Record> ops = {{t, 0x20001}, {t, 0x2001D}, {t, 0x2001E}, {t, 0x2001F},
                                          {t, 0x20020}, {t, 0x2002F}, {t, 0x20030}};
  ASSERT_TRUE(Write3515OperateLog(dir / "Operate_0001.bin", ops));
  auto opEvents = Collect(log, dir / "Operate_0001.bin");
  // Five events for seven records, so at least two of the values above have no code.
  const int opCodes[] = {2101, 2129, 2130, 2131, 2146};
  ASSERT_EQ(opEvents.size(), std::size(opCodes));
  for (size_t i = 0; i < opEvents.size(); ++i) {
    EXPECT_EQ(opEvents[i].nCode, opCodes[i]) << i;
    EXPECT_EQ(opEvents[i].nKind, AVFILE_EVENT_OPERATION);
  }
  // Short files and ParseDay report nothing.
  dir.Write("Alarm_short.bin", std::string(700, '\0'));
  EXPECT_TRUE(Collect(log, dir / "Alarm_short.bin").empty());
  // The day asked for is the day of the records, so the empty result does not come from a wrong
  // date.
  EXPECT_TRUE(Collect(log, dir / "Alarm_0001.bin", true, 2022, 12, 31).empty());
}
