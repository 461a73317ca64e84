// The search base in the build of the raw H.264/AUDS, GREC and AVI plug-ins:
// its name rules (recorder date forms, the five "_" fields), its folder
// scan, the channel cap of group reading and the match search.
#include <gtest/gtest.h>

#include <cstring>

#include "recplug_common/FakeRecording.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

TEST(RecorderNames, DatesAtTheStartOfAText) {
  const int nextYear = lunoq::UtcNow().wYear + 2;
  // Six digits count as a date only after "X_" or "X-", and text after a full date is ignored. The
  // last row has a letter O among its digits and fails.
  const struct {
    std::string text;
    bool ok;
    int year, month, day;
  } cases[] = {
      {"20230501", true, 2023, 5, 1},   {"2023-05-01", true, 2023, 5, 1},
      {"X_230501", true, 2023, 5, 1},   {"X-230501xyz", true, 2023, 5, 1},
      {"2023050199", true, 2023, 5, 1}, {"19691231", false, 0, 0, 0},
      {"20231301", false, 0, 0, 0},     {std::to_string(nextYear) + "0101", false, 0, 0, 0},
      {"2023-5-01", false, 0, 0, 0},    {"2023050", false, 0, 0, 0},
      {"X_23O501", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int y = 0, m = 0, d = 0;
    EXPECT_EQ(ParseNameDate(c.text, &y, &m, &d), c.ok) << c.text;
    if (c.ok) {
      // Folds the date into one number, for example 2023 * 10000 + 5 * 100 + 1 = 20230501, so one
      // check covers all three fields.
      EXPECT_EQ(y * 10000 + m * 100 + d, c.year * 10000 + c.month * 100 + c.day) << c.text;
    }
  }
  int h = 0, m = 0, s = 0;
  // Only the first six characters matter, so the extension may stay on; with five digits there is
  // no time.
  EXPECT_TRUE(ParseNameClock("123000.h264", &h, &m, &s));
  EXPECT_EQ(h * 10000 + m * 100 + s, 123000);
  EXPECT_FALSE(ParseNameClock("12300", &h, &m, &s));
}

TEST(RecorderNames, DateAndTimeAroundADash) {
  // The dash position counts from 0: "CH01_" and the eight-digit date take 13 characters, so the
  // dash is at 13. "X_230501" is a date for kRecorder but not for kDigits. If date and time both
  // follow the dash, as in "cam-20230501093000", that dash at 3 is reported.
  const struct {
    const char* name;
    NameDateForms forms;
    bool ok;
    int dash;
    int hour;
  } cases[] = {
      {"CH01_20230501-123000.h264", NameDateForms::kRecorder, true, 13, 12},
      {"CH01_20230501-123000.h264", NameDateForms::kDigits, true, 13, 12},
      {"CH_X_230501-083000.h264", NameDateForms::kRecorder, true, 11, 8},
      {"CH_X_230501-083000.h264", NameDateForms::kDigits, false, 0, 0},
      {"cam-20230501093000", NameDateForms::kRecorder, true, 3, 9},
      {"cam-2023-05-01-100000", NameDateForms::kRecorder, false, 0, 0},
      {"20230501-246000", NameDateForms::kRecorder, false, 0, 0},
  };
  for (const auto& c : cases) {
    lunoq::SystemTime t{};
    // Set beforehand to show that the parser writes into the given structure without clearing it.
    t.wMilliseconds = 777;
    int dash = -1;
    EXPECT_EQ(ParseDateTimeFromName(c.name, &t, c.forms, &dash), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(dash, c.dash) << c.name;
      EXPECT_EQ(t.wHour, c.hour) << c.name;
      EXPECT_EQ(t.wMilliseconds, 777) << "fields other than the date and time are left alone";
    }
  }
}

TEST(RecorderNames, FiveUnderscoreFields) {
  UnderscoreName fields;
  EXPECT_FALSE(ParseUnderscoreName("/r/02_05_1A_3_X_20230501120000.h264", &fields, nullptr)) << "six fields";
  // Backslashes separate folders here too, and a null time asks for the fields alone, without any
  // date being returned.
  ASSERT_TRUE(ParseUnderscoreName("C:\\r\\02_05_1A_3_2023050112000099.h264", &fields, nullptr));
  EXPECT_EQ(fields.first, 2);
  EXPECT_EQ(fields.second, 5);
  // The third field is read as hexadecimal, so "1A" gives 26.
  EXPECT_EQ(fields.third, 0x1A);
  EXPECT_EQ(fields.fourth, 3);
  EXPECT_EQ(fields.extension, ".h264");
  // The time comes from the last field, either as the 14 digits before a two-digit tail or between
  // two dashes. Without one there, the folder name supplies it, as 230504125500 does in the third
  // row. A first field of 01 is refused.
  const struct {
    const char* path;
    NameDateForms forms;
    bool ok;
    int day, minute;
  } cases[] = {
      {"/r/00_1_2_3_ab2023050112300099.h264", NameDateForms::kRecorder, true, 1, 30},
      {"/r/00_1_2_3_a-20230503124500-b.h264", NameDateForms::kRecorder, true, 3, 45},
      {"/r/dvr_230504125500_x_y/00_1_2_3_none.h264", NameDateForms::kRecorder, true, 4, 55},
      {"/r/01_1_2_3_ab2023050112300099.h264", NameDateForms::kRecorder, false, 0, 0},
  };
  for (const auto& c : cases) {
    lunoq::SystemTime t{};
    EXPECT_EQ(ParseUnderscoreName(c.path, nullptr, &t, c.forms), c.ok) << c.path;
    if (c.ok) {
      // Day and minute are compared as one number, for the first row 1 * 100 + 30 = 130.
      EXPECT_EQ(t.wDay * 100 + t.wMinute, c.day * 100 + c.minute) << c.path;
    }
  }
}

TEST(RecorderNames, CalendarTimesOfMicroseconds) {
  lunoq::SystemTime t{};
  // The earliest time is itself outside the range; only later times are converted.
  EXPECT_FALSE(UsToSystemTime(kEarliestRecordingMicros, &t));
  // 1682942400 seconds after 1970 is 1 May 2023, 12:00:00 UTC. The hour below is 12 on any machine
  // only because no local time zone is applied.
  ASSERT_TRUE(UsToSystemTime(1682942400LL * 1000000, &t));
  EXPECT_EQ(t.wYear, 2023);
  EXPECT_EQ(t.wHour, 12);
  int64_t us = 0;
  ASSERT_TRUE(SystemTimeToUs(t, &us));
  EXPECT_EQ(us, 1682942400LL * 1000000);
  // A month that does not exist has to be refused and not carried over into the next year.
  t.wMonth = 13;
  EXPECT_FALSE(SystemTimeToUs(t, &us));
}

class RecorderSearch : public ::testing::Test {
 protected:
  void SetUp() override { Counters() = {}; }
  // These tests run with the BuildA rules; a CFakeSearch made without arguments uses BuildB and
  // serves as the contrast.
  CFakeSearch m_search{RecSearchRules::BuildA()};
};

TEST_F(RecorderSearch, ScansEnterOnlyFoldersThatMatchThePattern) {
  TempDir dir;
  dir.Write("a0-20230915-102030.rec", "1");
  dir.Write("sub/a1-20230915-102030.rec", "2");
  // The folder's own name ends in ".rec" and so fits the pattern, while "sub" does not; that
  // decides which of the two files is found.
  dir.Write("in.rec/a2-20230915-102030.rec", "3");
  FileItemList items;
  m_search.SearchFolderFiles(dir.Path().c_str(), "*.rec", &items, false);
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(lunoq::FileNamePart(item.szPath));
  // A folder listing has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a0-20230915-102030.rec", "a2-20230915-102030.rec"}));
  CFakeSearch other;
  items.clear();
  other.SearchFolderFiles(dir.Path().c_str(), "*.rec", &items, false);
  EXPECT_EQ(items.size(), 3u) << "the other build enters every folder";
}

TEST_F(RecorderSearch, GroupReadingCapsTheChannel) {
  AVFILEGroupItem_S group{};
  CopyBounded(group.szFiles[0], AVFILE_MAX_PATH, "/d/a0-20230915-102030.rec");
  group.nChannels[0] = 3;
  group.nCount = 1;
  m_search.SetReadFileInfo(1);
  // The fake file reports the channel it was opened with.
  AVFILEGroupItem_S high = group;
  // Channel 40 is cut to 15, the highest number in a group of 16 channels.
  high.nChannels[0] = 40;
  EXPECT_TRUE(m_search.ReadGroupInfo(&high));
  EXPECT_EQ(high.nChannels[0], 15);
  CFakeSearch other;
  other.SetReadFileInfo(1);
  // The first reading changed the channel to 15, so it is set back before the other build reads
  // the same group.
  high.nChannels[0] = 40;
  EXPECT_TRUE(other.ReadGroupInfo(&high));
  EXPECT_EQ(high.nChannels[0], 40) << "the other build keeps a channel out of range";
}

// Stores a copy of each group, so the tests can look at it after the search has returned.
int32_t Collect(const AVFILEGroupItem_S* group, intptr_t user) {
  reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user)->push_back(*group);
  return 0;
}

TEST_F(RecorderSearch, MatchSearchPutsThePathFirstAndKeepsItsGroup) {
  FileItemList items(3);
  CopyBounded(items[0].szPath, AVFILE_MAX_PATH, "/d/a.rec");
  CopyBounded(items[1].szPath, AVFILE_MAX_PATH, "/d/b.rec");
  CopyBounded(items[2].szPath, AVFILE_MAX_PATH, "/d/c.rec");
  // The comparison takes both kinds of slash and ignores case. The found record changes places
  // with the first one, so a.rec ends up at index 2 and b.rec does not move.
  EXPECT_TRUE(CRecSearch::MoveFileToFront(&items, "\\d\\C.REC"));
  EXPECT_STREQ(items[0].szPath, "/d/c.rec");
  EXPECT_STREQ(items[2].szPath, "/d/a.rec");
  EXPECT_FALSE(CRecSearch::MoveFileToFront(&items, "/d/c.rec")) << "the search begins at the second record";
  EXPECT_FALSE(CRecSearch::MoveFileToFront(&items, "/d/none.rec"));

  TempDir dir;
  const std::string big(70000, 'x');
  dir.Write("a0-20230915-100000.rec", big);
  const std::string match = dir.Write("a1-20230915-100003.rec", big);
  // Starts 4 seconds after the file to match, one more than may be merged, so it forms a group of
  // its own.
  dir.Write("b0-20230915-100007.rec", big);
  std::vector<AVFILEGroupItem_S> groups;
  // The folder to search is taken from the path of the file itself; of the two groups in it, only
  // the one with that file is reported.
  EXPECT_EQ(m_search.ReportMatchingFile(match.c_str(), "*.rec", reinterpret_cast<intptr_t>(&groups), &Collect), 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].nCount, 2) << "10:00:00 and 10:00:03 are one group";
  groups.clear();
  // Without a file to match, the same folder reports both groups.
  EXPECT_EQ(m_search.ReportFolderFiles(dir.Path().c_str(), "*.rec", reinterpret_cast<intptr_t>(&groups), &Collect), 0);
  EXPECT_EQ(groups.size(), 2u);
  // A path without a folder part gives nothing to search. The user value is 0, so Collect must not
  // be called here.
  EXPECT_EQ(m_search.ReportMatchingFile("nofolder.rec", "*.rec", 0, &Collect), 1);
}

}  // namespace
