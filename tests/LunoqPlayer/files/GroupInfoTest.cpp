// The group record's rules: what a reported search group becomes (channels,
// time zone, midnight split), the vector's duplicate check and order, the
// loader's test and the group-file message parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "LunoqPlayer/services/GroupInfo.h"

namespace {

using lunoq::SystemTime;

// A group as the recorder would report it, held on the heap and filled by chained File calls. The
// arrays run in parallel: entry i of nChannels, nFlags, szFiles and szPictures describes one file,
// and nCount says how many entries count.
struct Reported {
  std::unique_ptr<AVFILEGroupItem_S> g = std::make_unique<AVFILEGroupItem_S>();
  Reported(SystemTime start, int durationMs) {
    // The count has to start at zero, because File takes its slot from it; the unused entries read
    // as empty strings.
    std::memset(g.get(), 0, sizeof *g);
    g->stStart = start;
    g->nDuration = durationMs;
  }
  // Appends one file at slot nCount and returns the object for chaining. The picture name is
  // derived, so "/r/a.avi" gets "/r/a.avi.jpg". There is no bounds check: callers stay within the
  // arrays.
  Reported& File(int channel, int flags, const char* path) {
    const int i = g->nCount++;
    g->nChannels[i] = channel;
    g->nFlags[i] = flags;
    std::snprintf(g->szFiles[i], 260, "%s", path);
    std::snprintf(g->szPictures[i], 260, "%s.jpg", path);
    return *this;
  }
};

// Leaves out the weekday and the milliseconds, so a test that cares about those must check them
// separately.
std::string Clock(const SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

TEST(GroupInfo, EmptyReportAddsNothing) {
  // The fields run year, month, weekday, day, hour, minute, second, milliseconds: this is Monday,
  // 1 January 2024, 10:00.
  Reported r({2024, 1, 1, 1, 10, 0, 0, 0}, 60000);
  EXPECT_TRUE(BuildReportedGroups(*r.g, true, false, 12).empty());
}

TEST(GroupInfo, ChannelsMergedInOrderAndDuplicatesRenumbered) {
  Reported dup({2024, 1, 1, 1, 10, 0, 0, 0}, 60000);
  // Channel 2 comes twice, so the numbers cannot tell the files apart. All three are renumbered 0,
  // 1, 2 in reported order, and channel 5 becomes 2 as well.
  dup.File(2, 0, "/r/a.avi").File(2, 1, "/r/b.avi").File(5, 0, "/r/c.avi");
  auto out = BuildReportedGroups(*dup.g, false, false, 12);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].item.nCount, 3);
  const char* paths[] = {"/r/a.avi", "/r/b.avi", "/r/c.avi"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[0].item.nChannels[i], i);
    EXPECT_STREQ(out[0].item.szFiles[i], paths[i]);
  }

  Reported order({2024, 1, 1, 1, 10, 0, 0, 0}, 60000);
  // Distinct channels keep their numbers but are ordered 3, 0, 1 to 0, 1, 3. The file reported
  // first ends in slot 2, and its path, picture and flag must move with it.
  order.File(3, 1, "/r/ch3.avi").File(0, 0, "/r/ch0.avi").File(1, 2, "/r/ch1.avi");
  out = BuildReportedGroups(*order.g, false, false, 12);
  ASSERT_EQ(out[0].item.nCount, 3);
  EXPECT_EQ(out[0].item.nChannels[2], 3);
  EXPECT_STREQ(out[0].item.szFiles[2], "/r/ch3.avi");
  EXPECT_STREQ(out[0].item.szPictures[2], "/r/ch3.avi.jpg");
  EXPECT_EQ(out[0].item.nFlags[2], 1);
  EXPECT_EQ(out[0].bPlayed, kGroupNotPlayed);
}

// The time-zone index and the midnight split of a .dat group starting
// 23:50:00 with 20 minutes.
TEST(GroupInfo, TimeZoneAndMidnightSplit) {
  // The zone is a table index, not hours: 0 means -12 h and 13 means +1 h. In a split the first
  // record keeps its whole 20 minutes; the second starts at midnight with the rest, 23:50 + 20 min
  // - 24:00 = 10 min = 600000 ms.
  struct Case {
    const char* name;
    bool dat;
    bool enable;
    int zone;
    std::vector<std::pair<std::string, int>> expected;  // start, duration
    // Read only when two records come out, so the 0 of the one-record cases is never compared.
    int continuationPlayed;
  } cases[] = {
      {"dat, zones off",
       true,
       false,
       13,
       {{"2024-03-09 23:50:00", 1200000}, {"2024-03-10 00:00:00", 600000}},
       kGroupContinuation},
      {"dat, +1 h crosses midnight itself", true, true, 13, {{"2024-03-10 00:50:00", 1200000}}, 0},
      {"dat, -12 h", true, true, 0, {{"2024-03-09 11:50:00", 1200000}}, 0},
      {"dat, UnKnow is no shift",
       true,
       true,
       25,
       {{"2024-03-09 23:50:00", 1200000}, {"2024-03-10 00:00:00", 600000}},
       kGroupContinuation},
      {"dat, below the table",
       true,
       true,
       -1,
       {{"2024-03-09 23:50:00", 1200000}, {"2024-03-10 00:00:00", 600000}},
       kGroupContinuation},
      {"dat, above the table",
       true,
       true,
       26,
       {{"2024-03-09 23:50:00", 1200000}, {"2024-03-10 00:00:00", 600000}},
       kGroupContinuation},
      {"other plug-in: neither shifted nor split", false, true, 13, {{"2024-03-09 23:50:00", 1200000}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reported r({2024, 3, 6, 9, 23, 50, 0, 250}, 1200000);
    r.File(0, 0, "/r/0.dat");
    auto out = BuildReportedGroups(*r.g, c.dat, c.enable, c.zone);
    // Must stop the test on a mismatch, as the loop below indexes expected by the size of out.
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(Clock(out[i].item.stStart), c.expected[i].first);
      EXPECT_EQ(out[i].item.nDuration, c.expected[i].second);
    }
    if (out.size() == 2) {
      EXPECT_EQ(out[0].bPlayed, 0);
      EXPECT_EQ(out[1].bPlayed, c.continuationPlayed);
    }
  }
}

TEST(GroupInfo, ShiftRecomputesWeekdayAndClearsMilliseconds) {
  ST_GroupInfo g{};
  g.item.stStart = {2024, 3, 6, 9, 23, 50, 0, 250};  // a Saturday
  // Here the argument is the shift in hours: 1 moves 23:50 to 00:50 of the next day, the shift
  // BuildReportedGroups makes for index 13.
  ShiftGroupTimeZone(&g, 1);
  EXPECT_EQ(Clock(g.item.stStart), "2024-03-10 00:50:00");
  EXPECT_EQ(g.item.stStart.wDayOfWeek, 0);  // Sunday
  EXPECT_EQ(g.item.stStart.wMilliseconds, 0);
}

TEST(GroupInfo, VectorDropsIdenticalRecordsAndSortsStably) {
  CGroupVector v;
  // Starts from a zeroed record, so two calls with the same arguments give equal records.
  auto make = [](int hour, int duration, const char* path) {
    ST_GroupInfo g{};
    g.item.stStart = {2024, 1, 1, 1, static_cast<uint16_t>(hour), 0, 0, 0};
    g.item.nDuration = duration;
    g.item.nCount = 1;
    std::snprintf(g.item.szFiles[0], 260, "%s", path);
    return g;
  };
  EXPECT_TRUE(v.Add(make(10, 60000, "/a")));
  EXPECT_FALSE(v.Add(make(10, 60000, "/a")));
  EXPECT_TRUE(v.Add(make(10, 61000, "/a")));  // same files, another duration
  EXPECT_TRUE(v.Add(make(9, 60000, "/b")));
  EXPECT_TRUE(v.Add(make(10, 60000, "/c")));
  ASSERT_EQ(v.Size(), 4);
  v.SortByStart();
  // The 9:00 record moves to the front although it was added third; the three at 10:00 stay as
  // they were added.
  const char* order[] = {"/b", "/a", "/a", "/c"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(v.Groups()[i].item.szFiles[0], order[i]);
  EXPECT_EQ(v.Groups()[1].item.nDuration, 60000);  // arrival order kept among equal starts
  v.Clear();
  EXPECT_TRUE(v.Add(make(10, 60000, "/a")));  // the check values went with the records
}

// A reported group's records built in the vector are those
// BuildReportedGroups gives, each kept once, the vector's growth included.
TEST(GroupInfo, VectorKeepsReportedGroupsOnce) {
  CGroupVector v;
  std::vector<ST_GroupInfo> expected;
  // Feeds one group both to the vector and to a plain list that drops byte-identical records by
  // linear search. Returns what AddReported gives, the number of records newly kept.
  auto report = [&](int minute, int durationMs, const char* path) {
    Reported r({2024, 3, 6, 9, 23, static_cast<uint16_t>(minute), 0, 0}, durationMs);
    r.File(1, 0, path).File(0, 0, "/r/0.dat");
    for (const ST_GroupInfo& g : BuildReportedGroups(*r.g, true, false, 12)) {
      const bool known = std::any_of(expected.begin(), expected.end(),
                                     [&](const ST_GroupInfo& e) { return std::memcmp(&e, &g, sizeof g) == 0; });
      if (!known) expected.push_back(g);
    }
    return v.AddReported(*r.g, true, false, 12);
  };
  EXPECT_EQ(report(50, 1200000, "/r/1.dat"), 2);  // split at midnight
  EXPECT_EQ(report(50, 1200000, "/r/1.dat"), 0);
  // Ends at 23:51, so there is no split; the shorter duration alone makes it a new record.
  EXPECT_EQ(report(50, 60000, "/r/1.dat"), 1);
  // Every duration differs, so each round adds at least one record. Some also cross midnight: i =
  // 119 starts at 23:59 and lasts 120 s, which leaves a 60 s continuation.
  for (int i = 0; i < 300; ++i) report(i % 60, 1000 * (i + 1), i % 2 ? "/r/a.dat" : "/r/b.dat");
  ASSERT_EQ(v.Size(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::memcmp(&v.Groups()[i], &expected[i], sizeof expected[i]), 0) << "record " << i;
}

TEST(GroupInfo, PlayedMarkOverwritesContinuation) {
  std::vector<ST_GroupInfo> groups(2);
  std::snprintf(groups[0].item.szFiles[0], 260, "/x/0.dat");
  std::snprintf(groups[1].item.szFiles[0], 260, "/x/1.dat");
  groups[1].bPlayed = kGroupContinuation;
  // The result is the index of the matching record, or -1 when no path matches.
  EXPECT_EQ(MarkGroupPlayed(groups, "/x/1.dat"), 1);
  EXPECT_EQ(groups[1].bPlayed, kGroupPlayed);
  EXPECT_EQ(MarkGroupPlayed(groups, "/X/1.dat"), -1);  // exact bytes
}

TEST(GroupInfo, NeedsGroupInfo) {
  struct Case {
    int duration, tries;
    int64_t last;
    uint64_t now;
    bool needs;
  } cases[] = {
      {0, 0, 0, 5000, true},    {-1, 2, 1000, 6000, true}, {0, 2, 1000, 5999, false},
      {0, 3, 0, 100000, false}, {1, 0, 0, 100000, false},  {0, 0, 9000, 5000, false},  // last tick in the future
  };
  // Loading is wanted while the duration is not positive, fewer than three tries were made and
  // 5000 ms have passed: 6000 - 1000 is just enough, 5999 - 1000 is not. With a last tick of 9000
  // and now at 5000, an unsigned difference would wrap to a huge age, yet the answer must be no.
  for (const Case& c : cases) {
    ST_GroupInfo g{};
    g.item.nDuration = c.duration;
    g.nLoadTries = c.tries;
    g.nLastLoadTick = c.last;
    EXPECT_EQ(NeedsGroupInfo(g, c.now), c.needs) << c.duration << " " << c.tries << " " << c.last << " " << c.now;
  }
}

TEST(GroupInfo, RangeAndKindFlags) {
  AVFILEGroupItem_S g{};
  g.stStart = {2024, 12, 2, 31, 23, 59, 30, 0};
  // Only whole seconds count: 45999 ms gives 45 s, and 23:59:30 + 45 s is 00:00:15 in the next
  // year.
  g.nDuration = 45999;
  g.nCount = 2;
  g.nFlags[0] = 1;
  g.nFlags[1] = 2;
  g.nFlags[2] = 4;  // beyond the count
  int64_t b = 0, e = 0;
  SystemTime end{};
  GetRecordTimeRange(g, &b, &e, &end);
  EXPECT_EQ(e - b, 45);
  EXPECT_EQ(Clock(end), "2025-01-01 00:00:15");
  // 1 | 2 = 3; the 4 in slot 2 is left out because nCount is 2.
  EXPECT_EQ(GetGroupFileTypeFlags(g), 3);
}

// More than 65,536 groups: the index travels whole with the file index.
TEST(GroupInfo, GroupFileParamKeepsWholeIndexes) {
  // Cut to 16 bits, 70000 would come back as 4464 and 65536 as 0. File -1 must survive too,
  // without disturbing the group.
  const std::pair<int, int> cases[] = {{70000, 3}, {65536, 0}, {0, -1}, {2147483647, 15}};
  for (auto [group, file] : cases) {
    // No case uses -5, so an output left unwritten shows up as a failure.
    int g = -5, f = -5;
    SplitGroupFileParam(MakeGroupFileParam(group, file), &g, &f);
    EXPECT_EQ(g, group);
    EXPECT_EQ(f, file);
  }
}

}  // namespace
