// Names, times, alarm folders and events of the MP4 and FLV searches.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "recplug_mp4/ffreader/FileSearchFFmpeg.h"
#include "recplug_mp4/ffreader/RecordName.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

// Each path is parsed twice because the return value tells only whether a time was found: a null
// time output gives false even for a valid name, so the filled extension is what shows that the
// five fields passed. The code field is hexadecimal, so 1F reads as 0x1F. In the second row the
// first fourteen of the sixteen digits give 10:20:30 and the trailing 99 is ignored. The third row
// has no time in its file name, so the folder's twelve digits 230916081500 give 2023-09-16
// 08:15:00.
TEST(RecordNames, TheFiveFieldRule) {
  struct Case {
    const char* path;
    bool fields;  // the five-field test passes
    int channel;
    uint32_t code;
    int year, month, day, hour, minute, second;  // 0: no time from the name or its folder
  } cases[] = {
      {"/r/00_03_1F_12_a-20230915102030-b.mp4", true, 3, 0x1F, 2023, 9, 15, 10, 20, 30},
      {"/r/02_1_ff_0_x2023091510203099.flv", true, 1, 0xFF, 2023, 9, 15, 10, 20, 30},
      {"/r/PerAlarm/a_230916081500_b_c/00_2_A_0_short.mp4", true, 2, 0xA, 2023, 9, 16, 8, 15, 0},
      {"/r/01_2_A_0_a-20230915102030-b.mp4", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"/r/00_2_A_a-20230915102030-b.mp4", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"/r/00_2_A_0_1_a-20230915102030-b.mp4", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"/r/00_2_A_0_a-2023091510203-b.mp4", true, 2, 0xA, 0, 0, 0, 0, 0, 0},
      {"/r/00_2_A_0_x20231315102030xx.mp4", true, 2, 0xA, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RecordName name;
    lunoq::SystemTime t{};
    const bool timed = ParseRecordFileName(c.path, &name, &t);
    RecordName fieldsOnly;  // the extension is filled with the other fields
    EXPECT_FALSE(ParseRecordFileName(c.path, &fieldsOnly, nullptr)) << "no time asked for: " << c.path;
    EXPECT_EQ(!fieldsOnly.szExtension.empty(), c.fields) << c.path;
    if (!c.fields) {
      EXPECT_FALSE(timed) << c.path;
      continue;
    }
    EXPECT_EQ(name.nChannel, c.channel) << c.path;
    EXPECT_EQ(name.uCode, c.code) << c.path;
    // The undated rows still have to deliver channel and code, which is why those are checked
    // before this split.
    if (c.year) {
      ASSERT_TRUE(timed) << c.path;
      EXPECT_EQ(t.wYear, c.year) << c.path;
      EXPECT_EQ(t.wMonth, c.month) << c.path;
      EXPECT_EQ(t.wDay, c.day) << c.path;
      EXPECT_EQ(t.wHour, c.hour) << c.path;
      EXPECT_EQ(t.wMinute, c.minute) << c.path;
      EXPECT_EQ(t.wSecond, c.second) << c.path;
    } else {
      EXPECT_FALSE(timed) << "a missing file has no time to fall back to: " << c.path;
    }
  }
}

TEST(RecordNames, NamesAndFoldersTheSearchesTake) {
  CFileSearchMP4 mp4;
  CFileSearchFLV flv;
  for (const char* name : {"a.mp4", "A.MP4", "b.jpg", "c.JPG"}) EXPECT_TRUE(mp4.CheckFileName(name)) << name;
  // The last extension decides, so a.mp4.txt is refused, and so is a bare mp4 without a dot.
  for (const char* name : {"a.flv", "a.264", "a.mp4.txt", "mp4"}) EXPECT_FALSE(mp4.CheckFileName(name)) << name;
  EXPECT_TRUE(flv.CheckFileName("x.FLV"));
  EXPECT_FALSE(flv.CheckFileName("x.mp4"));
  // Apart from the exact word PerAlarm, the accepted shape is four parts split by underscores with
  // twelve digits second. The other parts may be empty, and the digits need not form a real date:
  // 123456789012 would have month 34.
  for (const char* name : {"PerAlarm", "a_230916081500_b_c", "_123456789012__"}) {
    EXPECT_TRUE(mp4.IsDayFolder(name)) << name;
  }
  // These fail in turn on the date style, the letter case, eleven digits instead of twelve, and
  // three parts instead of four.
  for (const char* name : {"2023-09-15", "peralarm", "a_23091608150_b_c", "a_230916081500_b"}) {
    EXPECT_FALSE(mp4.IsDayFolder(name)) << name;
  }
  std::vector<int> channels;
  mp4.GetFileChannels("/r/00_07_1_0_x.mp4", &channels);
  // A name without the five fields still appends an entry, channel 0, after the 7 already in the
  // list.
  mp4.GetFileChannels("/r/other.mp4", &channels);
  EXPECT_EQ(channels, (std::vector<int>{7, 0}));
  EXPECT_FALSE(mp4.IsAlarmFile("/r/PerAlarm/a_230916081500_b_c/00_07_1_0_x.mp4"));
}

TEST(RecordNames, FileTimesFallBackToTheNameThenTheFile) {
  TempDir dir;
  CFileSearchMP4 search;
  lunoq::SystemTime t{};
  // This name lacks the five fields and splits date from time with a dash, yet GetFileTime still
  // reads it.
  const std::string dated = dir.Write("cam-20230915-102030.mp4", "x");
  ASSERT_TRUE(search.GetFileTime(dated.c_str(), &t));
  EXPECT_EQ(t.wYear, 2023);
  EXPECT_EQ(t.wSecond, 30);
  const std::string plain = dir.Write("plain.mp4", "x");
  ASSERT_TRUE(search.GetFileTime(plain.c_str(), &t));
  EXPECT_EQ(t.wYear, lunoq::UtcNow().wYear) << "the file's own time";
  EXPECT_FALSE(search.GetFileTime((dir / "gone.mp4").c_str(), &t));
}

struct Events {
  std::vector<AVFILEEventItem_S> items;
};

// The user value carries the address of an Events through the search; each item is copied so that
// it can be read after the search returns.
void Collect(const AVFILEEventItem_S* event, intptr_t user) {
  reinterpret_cast<Events*>(user)->items.push_back(*event);
}

TEST(AlarmFolders, EachAlarmFolderIsOneEvent) {
  TempDir dir;
  dir.Write("PerAlarm/a_230916081500_b_c/notes.txt", "x");
  dir.Write("PerAlarm/a_230916081500_b_c/00_1_1F_0_a-20230916081501-b.mp4", "x");
  // A second recording in the same folder, which must not add a fourth event.
  dir.Write("PerAlarm/a_230916081500_b_c/00_1_1F_0_a-20230916081502-b.mp4", "x");
  dir.Write("PerAlarm/a_230917090000_b_c/00_2_2E_0_short.mp4", "x");
  dir.Write("PerAlarm/a_230918100000_b_c/02_3_3D_0_a-20230918100005-b.mp4", "x");
  CFileSearchMP4 search;
  Events events;
  EXPECT_EQ(search.ExportSearchEvent(dir.Path().c_str(), reinterpret_cast<intptr_t>(&events), &Collect), AVFILE_OK);
  ASSERT_EQ(events.items.size(), 3u);
  // A set keeps the check independent of the order in which folders are visited; with exactly
  // three events, equal sets also mean that no code came twice.
  std::set<int> codes;
  for (const AVFILEEventItem_S& e : events.items) {
    codes.insert(e.nCode);
    EXPECT_EQ(e.nKind, AVFILE_EVENT_ALARM);
    EXPECT_EQ(e.nReserved, 1);
    EXPECT_EQ(e.nState, 0);
    if (e.nCode == 0x2E) {
      EXPECT_EQ(e.stTime.wDay, 17) << "the time of the alarm folder's name";
    }
    // The folder says 10:00:00 and the file name 10:00:05, so second 5 shows that the file name's
    // time wins over the folder's.
    if (e.nCode == 0x3D) {
      EXPECT_EQ(e.stTime.wSecond, 5);
    }
    if (e.nCode == 0x1F) {
      EXPECT_EQ(e.stTime.wMinute, 15);
    }
  }
  EXPECT_EQ(codes, (std::set<int>{0x1F, 0x2E, 0x3D}));

  TempDir plain;
  plain.Write("00_1_1F_0_a-20230916081501-b.mp4", "x");
  Events none;
  EXPECT_EQ(search.ExportSearchEvent(plain.Path().c_str(), reinterpret_cast<intptr_t>(&none), &Collect), AVFILE_OK);
  EXPECT_TRUE(none.items.empty()) << "no alarm folder, no events";
  EXPECT_EQ(search.ExportSearchEvent(dir.Path().c_str(), 0, nullptr), AVFILE_FAIL);
}

}  // namespace
