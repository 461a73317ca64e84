/*
 * Checks the lists of recorded groups and the per-day maps of single records, all in memory,
 * without reading the files named. Group tests fill a full list, apply a filter that builds the
 * shown list from it, and compare the file counts and the indexes that link the two lists. Day
 * tests add records with times in microseconds and look them up by date text, time and channel.
 * The last test covers time zones and sets the TZ variable for the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "LunoqPlayer/services/GroupLists.h"

namespace {

// Times are written as year, month, day of week, day, hour, minute, second and millisecond, so
// {2024, 3, 0, 1, 10, 0, 0, 0} is 1 March 2024, 10:00. Without another duration a group lasts one
// minute.
std::unique_ptr<ST_GroupInfo> Group(lunoq::SystemTime start, std::vector<std::pair<int, const char*>> files,
                                    int durationMs = 60000) {
  auto g = std::make_unique<ST_GroupInfo>();
  // Zeroing the whole record leaves unused file slots as empty strings and the count at 0, which
  // the loop below uses as the next free slot.
  std::memset(g.get(), 0, sizeof *g);
  for (auto& [channel, path] : files) {
    const int i = g->item.nCount++;
    g->item.nChannels[i] = channel;
    std::snprintf(g->item.szFiles[i], 260, "%s", path);
  }
  g->item.stStart = start;
  g->item.nDuration = durationMs;
  return g;
}

AVFILEEventItem_S Event(lunoq::SystemTime at, int kind, int code) {
  AVFILEEventItem_S e{};
  e.stTime = at;
  e.nKind = kind;
  e.nCode = code;
  return e;
}

// Every test starts with three groups at full indexes 0, 1 and 2, holding four, two and one files.
// The expected indexes in the tests rest on this order.
class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    m_lists.AddGroupRecord(
        *Group({2024, 3, 0, 1, 10, 0, 0, 0}, {{0, "/r/a0.dat"}, {1, "/r/a1.dat"}, {2, "/r/a2.dat"}, {3, "/r/a3.dat"}}));
    auto alarm = Group({2024, 3, 0, 1, 11, 0, 0, 0}, {{0, "/r/b0.dat"}, {1, "/r/b1.dat"}});
    // The flag belongs to a single file, here the one for channel 1, and not to the group.
    alarm->item.nFlags[1] = AVFILE_GROUP_FLAG_ALARM;
    m_lists.AddGroupRecord(*alarm);
    m_lists.AddGroupRecord(*Group({2024, 3, 0, 2, 9, 0, 0, 0}, {{5, "/r/02_5_6401_1_a-20240302090000-b.mp4"}}));
  }
  CGroupLists m_lists;
};

// The same group added again returns 0, and the count stays at three.
TEST_F(Lists, DuplicateRecordsAreKeptOnce) {
  EXPECT_EQ(m_lists.AddGroupRecord(*Group({2024, 3, 0, 1, 10, 0, 0, 0},
                                          {{0, "/r/a0.dat"}, {1, "/r/a1.dat"}, {2, "/r/a2.dat"}, {3, "/r/a3.dat"}})),
            0);
  EXPECT_EQ(m_lists.GetGroupCount(), 3);
}

TEST_F(Lists, Filters) {
  struct Case {
    const char* name;
    GroupFilter filter;
    std::vector<AVFILEEventItem_S> events;
    std::vector<int> fileCounts;  // of the shown groups, in order
    // For each shown group, its place in the full list.
    std::vector<int> fullIndexes;
  };
  GroupFilter channels13;
  // Group 0 keeps two of its four files, group 1 keeps one, and group 2 has only channel 5 and
  // drops out.
  channels13.channels = {1, 3};
  GroupFilter channel9;
  channel9.channels = {9};
  GroupFilter range;
  range.hasRange = true;
  range.begin = {2024, 3, 0, 1, 11, 0, 0, 0};  // bounds included
  range.end = {2024, 3, 0, 2, 9, 0, 0, 0};
  // 10:00:00-10:01:00 runs into a range from 10:00:30; a range that
  // begins after it ends keeps it out.
  GroupFilter overlap = range;
  overlap.begin = {2024, 3, 0, 1, 10, 0, 30, 0};
  overlap.end = {2024, 3, 0, 1, 10, 59, 59, 0};
  GroupFilter after = overlap;
  // One second after the first group ends at 10:01:00, so the group no longer touches the range.
  after.begin = {2024, 3, 0, 1, 10, 1, 1, 0};
  GroupFilter alarm1001;
  alarm1001.alarmIds = {1001};
  GroupFilter alarmCode;
  alarmCode.alarmIds = {0x6401};
  // Both events carry 1001, but only the one of kind 2 counts. It falls within the minute of the
  // 11:00 group, whose flagged file is kept; the event of kind 1 does not bring in the 10:00
  // group.
  const std::vector<AVFILEEventItem_S> events = {Event({2024, 3, 0, 1, 11, 0, 30, 0}, 2, 1001),
                                                 Event({2024, 3, 0, 1, 10, 0, 30, 0}, 1, 1001)};
  Case cases[] = {
      {"none", GroupFilter{}, {}, {4, 2, 1}, {0, 1, 2}},
      {"channels 1 and 3", channels13, {}, {2, 1}, {0, 1}},
      {"no matching channel", channel9, {}, {}, {}},
      {"time range", range, {}, {2, 1}, {1, 2}},
      {"a group that began before the range", overlap, {}, {4}, {0}},
      {"a group that ended before the range", after, {}, {}, {}},
      {"alarm id, no events", alarm1001, {}, {}, {}},
      {"alarm id from an event", alarm1001, events, {2}, {1}},
      {"alarm code from the name", alarmCode, events, {1}, {2}},
  };
  for (Case& c : cases) {
    CGroupLists lists;
    // Each case gets its own lists, so events added for one case can't let a group through in the
    // next.
    for (auto& g : m_lists.CopyFullList()) lists.AddGroupRecord(g);
    for (auto& e : c.events) lists.AddEvent(e);
    lists.ApplyFilter(c.filter);
    std::vector<int> counts, indexes;
    for (auto& g : lists.CopyShownList()) counts.push_back(g.item.nCount);
    for (int i = 0; i < lists.GetShownCount(); ++i) indexes.push_back(lists.ShownToFullIndex(i));
    EXPECT_EQ(counts, c.fileCounts) << c.name;
    EXPECT_EQ(indexes, c.fullIndexes) << c.name;
  }
}

// The filter names channel 3 before 1, yet the files keep the group's own order. The played mark
// set in the full list is not carried into the shown copy.
TEST_F(Lists, FilteredGroupsStartFreshAndKeepTheirChannelsInOrder) {
  m_lists.FullList()[0].bPlayed = 1;
  GroupFilter filter;
  filter.channels = {3, 1};
  m_lists.ApplyFilter(filter);
  ST_GroupInfo g;
  ASSERT_TRUE(m_lists.GetShownGroup(0, &g));
  EXPECT_EQ(g.bPlayed, 0);
  EXPECT_STREQ(g.item.szFiles[0], "/r/a1.dat");
  EXPECT_STREQ(g.item.szFiles[1], "/r/a3.dat");
  EXPECT_EQ(g.item.szFiles[2][0], '\0');
  EXPECT_EQ(m_lists.FullToShownIndex(1), 1);
  // -1 marks a group that the filter left out.
  EXPECT_EQ(m_lists.FullToShownIndex(2), -1);
  // Durations found for a shown group reach its full-list group.
  m_lists.SetShownDuration(1, 12345);
  EXPECT_EQ(m_lists.CopyFullList()[1].item.nDuration, 12345);
}

// The group added last is the earliest, so the date range can't come from the order of adding.
// Channel 16 is listed and 17 is not, although both are in that group.
TEST_F(Lists, ChannelsDatesAndOrder) {
  m_lists.AddGroupRecord(*Group({2024, 2, 0, 28, 8, 0, 0, 0}, {{16, "/r/z.dat"}, {17, "/r/y.dat"}}));
  EXPECT_EQ(m_lists.FoundChannels(), (std::vector<int>{0, 1, 2, 3, 5, 16}));
  lunoq::SystemTime first{}, last{};
  ASSERT_TRUE(m_lists.GetDateRange(&first, &last));
  EXPECT_EQ(first.wMonth, 2);
  EXPECT_EQ(last.wDay, 2);
  m_lists.SortFullList();
  EXPECT_STREQ(m_lists.CopyFullList()[0].item.szFiles[0], "/r/z.dat");
  // Sorting put the February group first, which moved this one from index 1 to 2. Indexes taken
  // before a sort no longer hold.
  EXPECT_EQ(m_lists.MarkPlayed("/r/b0.dat"), 2);
  EXPECT_EQ(m_lists.CopyFullList()[2].bPlayed, 1);
  m_lists.ClearAll(true);
  EXPECT_FALSE(m_lists.GetDateRange(&first, &last));
}

// The path is made from the begin time alone, so records of different channels with the same begin
// share a path.
ST_DayRecord Record(int channel, int64_t begin, int64_t end) {
  ST_DayRecord r{};
  r.info.nChannel = channel;
  r.info.llFirstTime = begin;
  r.info.llLastTime = end;
  r.info.stStart = lunoq::MicrosToUtc(begin);
  std::snprintf(r.szPath, sizeof r.szPath, "/r/%lld.dat", static_cast<long long>(begin));
  return r;
}

// A record from 23:00 to 01:00 is split between two days. The first part ends one second before
// midnight, and the second starts at 00:00 and lasts one hour, or 3600000 ms.
TEST(DayMaps, RecordsAcrossMidnight) {
  CGroupLists lists;
  const int64_t day = lunoq::UtcToMicros({2024, 3, 0, 1, 0, 0, 0, 0});
  const int64_t h = 3600LL * 1000000;
  lists.AddDaySearchResult(Record(2, day + 23 * h, day + 25 * h));
  lists.AddDaySearchResultEx(Record(2, day + 23 * h, day + 25 * h));
  lists.AddDaySearchResult(Record(2, day + 23 * h, day + 25 * h));  // same begin: not again
  EXPECT_EQ(lists.GetDayRecordCount("2024-03-01"), 1);
  EXPECT_EQ(lists.GetDayRecordList("2024-03-01").at(2).size(), 1u);
  const auto next = lists.GetDayRecordList("2024-03-02");
  ASSERT_EQ(next.at(2).size(), 1u);
  EXPECT_EQ(static_cast<int64_t>(next.at(2)[0].info.llFirstTime), day + 24 * h);
  EXPECT_EQ(next.at(2)[0].info.stStart.wHour, 0);
  EXPECT_EQ(lists.GetDayTimeRange("2024-03-01").llEnd, day + 24 * h - 1000000);
  EXPECT_EQ(lists.GetDayTimeRange("2024-03-02").llEnd, day + 25 * h);
  EXPECT_EQ(lists.GetDaySpanMs("2024-03-02"), 3600000);
  EXPECT_EQ(lists.GetDaySpanMs("2024-04-01"), 0);
  EXPECT_EQ(lists.GetNextChannelDayRecordList("2024-03-01").size(), 1u);
  EXPECT_TRUE(lists.GetNextChannelDayRecordList("2024-03-02").empty());
}

TEST(DayMaps, FindByTimeAndNextRecord) {
  CGroupLists lists;
  const int64_t day = lunoq::UtcToMicros({2024, 3, 0, 1, 0, 0, 0, 0});
  const int64_t m = 60LL * 1000000;
  lists.AddDaySearchResult(Record(0, day + 10 * m, day + 20 * m));
  lists.AddDaySearchResult(Record(0, day + 30 * m, day + 40 * m));
  lists.AddDaySearchResult(Record(1, day + 10 * m, day + 20 * m));
  // A time may lie up to 2 microseconds before a record's begin and still match; 3 is too far. The
  // end itself is included. Minute 20 finds one record in each channel, minute 35 only the later
  // one in channel 0.
  struct Case {
    int64_t time;
    size_t found;
  } cases[] = {{day + 10 * m - 2, 2}, {day + 10 * m - 3, 0}, {day + 20 * m, 2}, {day + 35 * m, 1}, {day + 41 * m, 0}};
  for (const Case& c : cases) {
    std::vector<ST_DayRecord> out;
    lists.FindDayRecordByTime("2024-03-01", c.time, out);
    EXPECT_EQ(out.size(), c.found) << c.time - day;
  }
  ST_DayRecord next{};
  ASSERT_TRUE(lists.FindNextChannelRecord(Record(0, day + 10 * m, day + 20 * m), &next));
  EXPECT_EQ(static_cast<int64_t>(next.info.llFirstTime), day + 30 * m);
  // The record at minute 30 is the last of channel 0, so the search fails; it does not go on with
  // another channel.
  EXPECT_FALSE(lists.FindNextChannelRecord(next, &next));
}

TEST(TimeZones, LocalZoneFollowsTheDate) {
  setenv("TZ", "Europe/Berlin", 1);
  // The C library takes over a changed TZ here; without this call the old zone could stay in use.
  tzset();
  EXPECT_EQ(GetLocalZoneHours({2024, 1, 0, 15, 0, 0, 0, 0}), 1);
  EXPECT_EQ(GetLocalZoneHours({2024, 7, 0, 15, 0, 0, 0, 0}), 2);
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(GetLocalZoneHours({2024, 7, 0, 15, 0, 0, 0, 0}), 0);
  // Three hours past 22:30 on 31 December is 01:30 on 1 January, so the day, month and year all
  // roll over. The milliseconds are dropped: 999 becomes 0.
  lunoq::SystemTime t{2024, 12, 0, 31, 22, 30, 0, 999};
  ConvertToTimeZone(t, 3);
  EXPECT_EQ(t.wYear, 2025);
  EXPECT_EQ(t.wHour, 1);
  EXPECT_EQ(t.wMilliseconds, 0);
  EXPECT_EQ(t.wDayOfWeek, 3);  // 2025-01-01 was a Wednesday
}

}  // namespace
