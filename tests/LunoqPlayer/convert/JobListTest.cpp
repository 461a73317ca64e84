/*
 * Checks how chosen records and their time limits turn into convert jobs, and how a job is packed
 * into a fixed-size slot. BuildConvertRanges takes the records and a list of selections that point
 * into them by index, and the mode decides whether a selection stays one job, splits by channel or
 * is cut along the time line. The times are whole seconds up to that point; ComputeFileOffsets and
 * the slot use milliseconds counted from a file's start. The records are made up in memory, and no
 * recording is opened.
 */
#include <cstring>
// The multi-convert job list: continuation chains, the reshaping by mode,
// the file offsets, and what a job slot refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LunoqPlayer/convert/ConvertJobList.h"

using namespace lunoq::convert;

namespace {

constexpr int64_t T = 1694773230;  // any second

// The begin time and the channel are part of each path, so records of the same second differ only
// by their folder.
ConvertRecord Record(int64_t begin, int64_t end, std::vector<int> channels, const std::string& folder = "/r/") {
  ConvertRecord r;
  r.begin = begin;
  r.end = end;
  r.folder = folder;
  for (int c : channels) r.files.push_back({c, folder + std::to_string(begin) + "_" + std::to_string(c) + ".dat"});
  return r;
}

// The gap runs from one record's end to the next one's begin. Touching (0), overlapping (-5) and 4
// s apart do not join.
TEST(ConvertJobList, ContinuationsJoinRecordsOneToThreeSecondsApart) {
  struct Case {
    int64_t gap;
    size_t groups;
  } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 1}, {-5, 1}};
  for (const Case& c : cases) {
    const std::vector<ConvertRecord> records = {Record(T, T + 60, {0}), Record(T + 60 + c.gap, T + 120 + c.gap, {0})};
    // The end limit moved past the first record's end.
    const auto jobs = BuildConvertRanges(records, {{0, T + 10, T + 100, {0}, -1}}, ConvertMode::kMergeGroupFiles);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].groups.size(), c.groups) << "gap " << c.gap;
    EXPECT_EQ(jobs[0].nGroupPos, 0);
    EXPECT_EQ(jobs[0].groups[0].begin, T + 10);
    // The first group stops at its record's end although the limit is T + 100. With a gap of 2 the
    // second group covers T + 62 to T + 100; without a continuation the rest of the limit is
    // dropped.
    EXPECT_EQ(jobs[0].groups[0].end, T + 60);
    if (c.groups == 2) {
      EXPECT_EQ(jobs[0].groups[1].begin, T + 60 + c.gap);
      EXPECT_EQ(jobs[0].groups[1].end, T + 100);
    }
  }
  // Backwards too: the begin limit before the record reaches the one before.
  const std::vector<ConvertRecord> records = {Record(T, T + 60, {0}), Record(T + 62, T + 120, {0}),
                                              Record(T + 122, T + 180, {0})};
  // The begin T + 30 lies two records back, so the chain has to pass both 2 s gaps: from T + 122
  // to T + 120, then from T + 62 to T + 60.
  const auto jobs = BuildConvertRanges(records, {{2, T + 30, T + 180, {0}, -1}}, ConvertMode::kMergeGroupFiles);
  ASSERT_EQ(jobs[0].groups.size(), 3u);
  // nGroupPos tells where the selected record ended up in the chain, here last because two were
  // put before it.
  EXPECT_EQ(jobs[0].nGroupPos, 2);
  EXPECT_EQ(jobs[0].groups[0].nIndex, 0);
  EXPECT_EQ(jobs[0].groups[0].begin, T + 30);
  // Limits not edited: one group spanning the record.
  const auto plain = BuildConvertRanges(records, {{1, T + 62, T + 120, {0}, -1}}, ConvertMode::kMergeGroupFiles);
  // Both neighbours are 2 s away and could join, but limits equal to the record's own reach for
  // neither.
  ASSERT_EQ(plain[0].groups.size(), 1u);
}

TEST(ConvertJobList, RecordsOfTheSameSecondAreBothKept) {
  const std::vector<ConvertRecord> records = {Record(T, T + 60, {0}, "/b/"), Record(T, T + 60, {0}, "/a/"),
                                              Record(T + 62, T + 90, {0}, "/a/")};
  const std::vector<int> order = TimeOrder(records);
  ASSERT_EQ(order.size(), 3u);
  // The begins are equal, and the record in "/a/" comes first although it was listed second.
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 0);
  const auto jobs =
      BuildConvertRanges(records, {{0, T, T + 60, {0}, -1}, {1, T, T + 60, {0}, -1}}, ConvertMode::kMergeGroupFiles);
  ASSERT_EQ(jobs.size(), 2u);
  // The jobs keep the order of the selections, not that of TimeOrder, and neither record replaces
  // the other.
  EXPECT_EQ(jobs[0].groups[0].files[0].path.rfind("/b/", 0), 0u);
  EXPECT_EQ(jobs[1].groups[0].files[0].path.rfind("/a/", 0), 0u);
}

TEST(ConvertJobList, ConvertFormatMakesOneJobPerChannel) {
  const std::vector<ConvertRecord> records = {Record(T, T + 60, {0, 1, 2}), Record(T + 62, T + 120, {0, 2})};
  const auto jobs = BuildConvertRanges(records, {{0, T, T + 100, {0, 1, 2}, 1}}, ConvertMode::kConvertFormat);
  ASSERT_EQ(jobs.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    // The selection's last value is 1, yet each job takes its own channel for the audio.
    EXPECT_EQ(jobs[c].nAudioChannel, c);
    for (const ConvertGroup& g : jobs[c].groups) {
      ASSERT_EQ(g.files.size(), 1u);
      EXPECT_EQ(g.files[0].nChannel, c);
    }
  }
  EXPECT_EQ(jobs[0].groups.size(), 2u);
  EXPECT_EQ(jobs[1].groups.size(), 1u);  // the second record has no channel 1
}

TEST(ConvertJobList, MergeAllByTimeSlicesOverlapsAndSkipsGaps) {
  // Two groups overlapping by ten minutes: before, both, after.
  const std::vector<ConvertRecord> overlap = {Record(T, T + 1800, {0}), Record(T + 1200, T + 3000, {1})};
  auto jobs = BuildConvertRanges(overlap, {{0, T, T + 1800, {0}, -1}, {1, T + 1200, T + 3000, {1}, -1}},
                                 ConvertMode::kMergeAllByTime);
  // The begins and ends cut the time at T, T + 1200, T + 1800 and T + 3000, which gives three
  // slices. Only the middle one holds both files.
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].begin, T);
  EXPECT_EQ(jobs[0].end, T + 1200);
  EXPECT_EQ(jobs[0].groups[0].files.size(), 1u);
  EXPECT_EQ(jobs[1].groups[0].files.size(), 2u);
  EXPECT_EQ(jobs[2].end, T + 3000);
  EXPECT_EQ(jobs[2].nAudioChannel, 1);
  // With a gap, nothing for the gap.
  const std::vector<ConvertRecord> gap = {Record(T, T + 60, {0}), Record(T + 600, T + 660, {0})};
  jobs =
      BuildConvertRanges(gap, {{0, T, T + 60, {0}, -1}, {1, T + 600, T + 660, {0}, -1}}, ConvertMode::kMergeAllByTime);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].begin, T + 600);
}

// Offsets count from the file's begin and stay inside the file. In the last case the group starts
// 5 s too early, which gives 0, and the end stops at the file's 55 s instead of the group's 100 s.
TEST(ConvertJobList, FileOffsets) {
  struct Case {
    int64_t fb, fe, gb, ge;
    int begin, end;
  } cases[] = {
      {T, T + 60, T, T + 60, 0, 60000},
      {T, T + 60, T + 10, T + 50, 10000, 50000},
      {T + 5, T + 60, T, T + 100, 0, 55000},  // group begins before the file
  };
  for (const Case& c : cases) {
    int b = -1, e = -1;
    ComputeFileOffsets(c.fb, c.fe, c.gb, c.ge, &b, &e);
    EXPECT_EQ(b, c.begin);
    EXPECT_EQ(e, c.end);
  }
}

TEST(ConvertJobList, ASlotRefusesWhatDoesNotFit) {
  auto slot = std::make_unique<ST_ConvertJobSlot>();
  auto filled = [&](const ConvertRange& job, const std::string& output) {
    // The pattern makes untouched bytes visible, so a refusal can be checked to have left the slot
    // alone.
    std::memset(slot.get(), 0x5a, sizeof *slot);
    std::string error;
    const bool ok = FillJobSlot(job, 0, output, slot.get(), &error);
    // Success and an empty error text must go together, in both directions.
    EXPECT_EQ(ok, error.empty()) << error;
    return ok;
  };
  ConvertRange job;
  job.groups.push_back({0, T, T + 60, {{3, 0, T, T + 60, "/r/a.dat"}}});
  ASSERT_TRUE(filled(job, "/o/out.avi"));
  EXPECT_EQ(slot->nSegmentNum, 1);
  EXPECT_EQ(slot->stSegment[0].nChannel[0], 3);
  EXPECT_EQ(slot->stSegment[0].nEndMs[0], 60000);
  EXPECT_STREQ(slot->szOutputFile, "/o/out.avi");

  ConvertRange many = job;
  // A slot takes 16 groups; the 17th makes the whole job refused instead of being cut off.
  many.groups.assign(17, job.groups[0]);
  EXPECT_FALSE(filled(many, "/o/out.avi"));
  EXPECT_EQ(static_cast<unsigned char>(slot->szOutputFile[0]), 0x5a);  // nothing written
  many.groups.resize(16);
  EXPECT_TRUE(filled(many, "/o/out.avi"));
  // This path has 260 characters and is refused. The next has 259, which leaves room for the
  // terminating zero.
  EXPECT_FALSE(filled(job, "/" + std::string(259, 'o')));
  EXPECT_TRUE(filled(job, "/" + std::string(258, 'o')));
  ConvertRange longPath = job;
  longPath.groups[0].files[0].path = "/" + std::string(259, 'p');
  EXPECT_FALSE(filled(longPath, "/o/out.avi"));
  ConvertRange wide = job;
  wide.groups[0].files.assign(17, job.groups[0].files[0]);
  EXPECT_FALSE(filled(wide, "/o/out.avi"));
  ConvertRange channel = job;
  // Channels count from 0, so 16 is already one too many.
  channel.groups[0].files[0].nChannel = 16;
  EXPECT_FALSE(filled(channel, "/o/out.avi"));
}

}  // namespace
