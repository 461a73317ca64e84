// The channel file strip offscreen: days of groups across midnight and month
// ends, row counts, day selection and the next day, loading a day's files,
// and the day list with its geometry.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include <cstring>

#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "playback/PlaybackPageSupport.h"
#include "LunoqPlayer/windows/WndChannelRecord.h"

namespace {

ST_GroupInfo Group(lunoq::SystemTime start, int durationMs, std::initializer_list<int> channels) {
  ST_GroupInfo g{};
  g.item.stStart = start;
  g.item.nDuration = durationMs;
  int i = 0;
  for (int c : channels) {
    g.item.nChannels[i] = c;
    std::snprintf(g.item.szFiles[i], AVFILE_MAX_PATH, "/rec/%04d%02d%02d_%d.dat", start.wYear, start.wMonth, start.wDay,
                  c);
    ++i;
  }
  g.item.nCount = i;
  return g;
}

lunoq::SystemTime At(int y, int mo, int d, int h, int mi) {
  return lunoq::SystemTime{uint16_t(y), uint16_t(mo), 0, uint16_t(d), uint16_t(h), uint16_t(mi), 0, 0};
}

struct StripFixture : CDlgFileChannel::IHost {
  CDlgFileChannel strip;
  std::vector<ST_GroupInfo> groups;
  std::vector<int> queued;
  std::vector<std::pair<std::string, int>> loaded;

  void QueueAllGroups(int y, int m, int d) override { queued.push_back(y * 10000 + m * 100 + d); }
  void LoadFileInfo(const char* path, int channel) override { loaded.emplace_back(path, channel); }

  StripFixture() {
    strip.SetHost(this);
    strip.resize(700, 200);
    strip.show();
  }
};

TEST(DlgFileChannelTest, GroupsAcrossMidnightAreListedUnderBothDays) {
  StripFixture f;
  f.groups = {Group(At(2024, 5, 6, 23, 30), 2 * 3600 * 1000, {0}),   // into the next day
              Group(At(2024, 1, 31, 23, 30), 2 * 3600 * 1000, {1}),  // into the next month
              Group(At(2024, 5, 6, 8, 0), 0, {2})};                  // duration not known yet
  f.strip.SetGroupList(&f.groups);
  EXPECT_EQ(f.strip.DayKeys(), std::vector<int>({20240131, 20240201, 20240506, 20240507}));
  ASSERT_NE(f.strip.GroupsOfDay(20240507), nullptr);
  EXPECT_EQ(f.strip.GroupsOfDay(20240507)->front(), &f.groups[0]);
  EXPECT_EQ(f.strip.GroupsOfDay(20240201)->front(), &f.groups[1]);
  EXPECT_EQ(f.strip.GroupsOfDay(20240506)->size(), 2u);
  // The day list is sorted; the first group's day is shown.
  ASSERT_EQ(f.strip.DayList()->count(), 4);
  EXPECT_EQ(f.strip.DayList()->item(0)->text().toStdString(), "2024-01-31");
  EXPECT_EQ(f.strip.CurrentDay(), 20240506);
  EXPECT_EQ(f.strip.DayList()->currentItem()->text().toStdString(), "2024-05-06");
  EXPECT_EQ(f.queued, std::vector<int>({20240506}));
  // The record bar knows the day: its double-click asks for a time of it.
  EXPECT_EQ(f.strip.RecordBar()->m_nSelectedDay, 20240506);

  // On the next day the bar shows the part after midnight only.
  EXPECT_EQ(f.strip.SelectDay(2024, 5, 7), 1);
  EXPECT_EQ(f.strip.RecordBar()->m_nSelectedDay, 20240507);
  ASSERT_EQ(f.strip.RecordBar()->Row(0).Cells().size(), 1u);
  EXPECT_EQ(f.strip.RecordBar()->Row(0).Cells()[0].start, 0);
  EXPECT_EQ(f.strip.RecordBar()->Row(0).Cells()[0].end, 90 * 60);

  // A rebuild starts again from nothing; an empty list leaves no day.
  std::vector<ST_GroupInfo> none;
  f.strip.SetGroupList(&none);
  EXPECT_TRUE(f.strip.DayKeys().empty());
  EXPECT_EQ(f.strip.CurrentDay(), 0);
  EXPECT_EQ(f.strip.DayGroups(), nullptr);
}

TEST(DlgFileChannelTest, RowsFollowTheHighestChannelOfTheDay) {
  StripFixture f;
  f.groups = {Group(At(2024, 5, 6, 8, 0), 60000, {0, 3}), Group(At(2024, 5, 6, 9, 0), 60000, {7}),
              Group(At(2024, 5, 7, 9, 0), 60000, {16, 20})};
  f.strip.SetGroupList(&f.groups);
  EXPECT_EQ(f.strip.ChannelCount(), 8);
  EXPECT_EQ(f.strip.DayGroups()->size(), 2u);
  EXPECT_EQ(f.strip.SelectDay(2024, 5, 7), 1);
  EXPECT_EQ(f.strip.ChannelCount(), 1);  // channels 16 and above are not rows
}

TEST(DlgFileChannelTest, SelectingDays) {
  StripFixture f;
  f.groups = {Group(At(2024, 5, 6, 8, 0), 60000, {0}), Group(At(2024, 5, 9, 8, 0), 60000, {0}),
              Group(At(2024, 6, 1, 8, 0), 60000, {0})};
  f.strip.SetGroupList(&f.groups);
  const int rebuilds = f.strip.BarRebuilds();
  // The current day again, or a day without groups: nothing, not even queueing.
  EXPECT_EQ(f.strip.SelectDay(2024, 5, 6), 0);
  EXPECT_EQ(f.strip.SelectDay(2024, 5, 7), 0);
  EXPECT_EQ(f.strip.BarRebuilds(), rebuilds);
  EXPECT_EQ(f.queued.size(), 1u);

  struct Case {
    const char* next;  // SelectNextDay's text
    int day;           // the current day afterwards
  } cases[] = {{"2024-05-06", 20240509}, {"2024-05-09", 20240601}, {"2024-06-01", 20240601},
               {"2024-05-07", 20240601}, {"2024-05", 20240601},    {"garbage", 20240601}};
  for (const Case& c : cases) {
    f.strip.SelectNextDay(c.next);
    EXPECT_EQ(f.strip.CurrentDay(), c.day) << c.next;
  }
  f.strip.SetDate("2024-05-09");
  EXPECT_EQ(f.strip.CurrentDay(), 20240509);
  f.strip.SetDate("9.5.2024");
  EXPECT_EQ(f.strip.CurrentDay(), 20240509);
  // A click in the day list selects its day.
  f.strip.DayList()->setCurrentRow(0);
  EXPECT_EQ(f.strip.CurrentDay(), 20240506);
  EXPECT_EQ(f.queued, std::vector<int>({20240506, 20240509, 20240601, 20240509, 20240506}));
}

TEST(DlgFileChannelTest, LoadingTheFilesOfADay) {
  StripFixture f;
  f.groups = {Group(At(2024, 5, 6, 8, 0), 60000, {0, 1}), Group(At(2024, 5, 6, 9, 0), 60000, {2, 16})};
  f.strip.SetGroupList(&f.groups);
  struct Case {
    const char* day;
    int known;
    size_t loads;
  } cases[] = {{"2024-05-06", 4, 3},  // the day's total: every file of channels 0..15
               {"2024-05-06", 0, 3},
               {"2024-05-06", 5, 0},  // more known than the day holds
               {"2024-05-07", 0, 0},  // no such day
               {"2024-05", 0, 0}};
  for (const Case& c : cases) {
    f.loaded.clear();
    f.strip.LoadDayFiles(c.day, c.known);
    EXPECT_EQ(f.loaded.size(), c.loads) << c.day << " " << c.known;
  }
  f.strip.LoadDayFiles("2024-05-06", 4);
  ASSERT_EQ(f.loaded.size(), 3u);
  EXPECT_EQ(f.loaded[2], std::make_pair(std::string("/rec/20240506_2.dat"), 2));
}

TEST(DlgFileChannelTest, Geometry) {
  StripFixture f;
  f.strip.resize(700, 200);
  EXPECT_EQ(f.strip.DayList()->geometry(), QRect(0, 200 - 165, 100, 160));
  EXPECT_EQ(f.strip.RecordBar()->geometry(), QRect(100, 1, 600, 200 - 6));
  // A strip lower than the list keeps the list's top in view.
  f.strip.resize(700, 120);
  EXPECT_EQ(f.strip.DayList()->geometry(), QRect(0, 0, 100, 115));
}

}  // namespace
