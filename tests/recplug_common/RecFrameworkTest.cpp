// The plug-in framework without a plug-in: frame-rate estimate, open-file
// cache, grouping and its rules, group copies, match filters, name parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "recplug_common/FakeRecording.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

// Everything but time and type is zero; times are in microseconds, so a spacing of 40000 means 25
// frames a second.
AVFILEFrame_S Frame(int64_t time, int kind) {
  AVFILEFrame_S f{};
  f.llTime = time;
  f.nFrameType = kind;
  return f;
}

TEST(EstimateFrameRate, ConstantSpacingWithKeyFramesEvery25Gives25) {
  std::vector<AVFILEFrame_S> frames;
  // Key frames fall on i = 0, 25, 50 and 75, which makes 25 frames per 1,000,000 microseconds. The
  // audio and side-data frames lie 1 and 2 microseconds after a video frame, so the times keep
  // rising, and counting them as video would spoil the rate.
  for (int i = 0; i < 100; ++i) {
    frames.push_back(Frame(i * 40000LL, i % 25 == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO));
    frames.push_back(Frame(i * 40000LL + 1, AVFILE_FRAME_AUDIO));
    if (i % 10 == 0) frames.push_back(Frame(i * 40000LL + 2, AVFILE_FRAME_SIDEDATA));
  }
  CFakeFile file(frames);
  double rate = 0;
  EXPECT_TRUE(file.EstimateFrameRate(&rate, 100));
  EXPECT_DOUBLE_EQ(rate, 25.0);
}

TEST(EstimateFrameRate, MedianOfTheMeasuredRates) {
  // Key frames every 10 frames at 40 ms, then every 10 at 100 ms, then at 50 ms:
  // rates 25, 10 and 20; the middle one is 20.
  std::vector<AVFILEFrame_S> frames;
  int64_t t = 0;
  const int64_t steps[] = {40000, 100000, 50000};
  for (int64_t step : steps) {
    // Type 0 is the key frame that opens each run of ten. The time moves on after each push, so
    // the next run starts one full step after the last frame of this one.
    for (int i = 0; i < 10; ++i, t += step) frames.push_back(Frame(t, i == 0 ? 0 : 1));
  }
  // Closes the third interval. The key frames now lie at 0, 400000, 1400000 and 1900000, and
  // without this last one there would be only two rates to choose from.
  frames.push_back(Frame(t, 0));
  CFakeFile file(frames);
  double rate = 0;
  EXPECT_TRUE(file.EstimateFrameRate(&rate, 100));
  EXPECT_DOUBLE_EQ(rate, 20.0);
}

TEST(EstimateFrameRate, WithoutVideoAnswersFalseAndLeavesTheOutput) {
  CFakeFile file({Frame(0, AVFILE_FRAME_AUDIO), Frame(40000, AVFILE_FRAME_SIDEDATA), Frame(80000, 2)});
  // A value that no estimate could give, so a write to the output would be noticed.
  double rate = -3;
  EXPECT_FALSE(file.EstimateFrameRate(&rate, 50));
  EXPECT_EQ(rate, -3);
  // One key frame has no second one to measure against, so there is no rate either.
  CFakeFile single({Frame(0, AVFILE_FRAME_VIDEO_KEY)});
  EXPECT_FALSE(single.EstimateFrameRate(&rate, 50));
}

TEST(RecFile, DefaultsOfTheBase) {
  CFakeFile file;
  // Two bytes longer than the 18 of the wave format. The check of wave[18] below expects a zero,
  // so the base writes past the structure itself and callers need a buffer with that room.
  uint8_t wave[20];
  std::memset(wave, 0xEE, sizeof wave);
  int32_t size = 0, type = -1, sub = 0;
  file.GetWaveFormat(wave, &size, &type, &sub);
  AVFILEWaveFormat_S w;
  // Copied out instead of cast, because a byte array has no guarantee of the alignment the
  // structure needs.
  std::memcpy(&w, wave, sizeof w);
  EXPECT_EQ(w.wFormatTag, 1);
  EXPECT_EQ(w.nChannels, 1);
  EXPECT_EQ(w.nSamplesPerSec, 8000u);
  // The values depend on each other: one channel of 16 bits gives a block of 2 bytes, and 8000
  // samples of 2 bytes give 16000 bytes a second.
  EXPECT_EQ(w.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(w.nBlockAlign, 2);
  EXPECT_EQ(w.wBitsPerSample, 16);
  EXPECT_EQ(w.cbSize, 0);
  EXPECT_EQ(wave[18], 0);
  EXPECT_EQ(size, 1280);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(sub, 1);
  AVFILEFileInfo_S info{};
  file.GetFileInfo(&info);
  EXPECT_DOUBLE_EQ(double{info.dFrameRate}, 25.0);
  AVFILETerminalInfo_S terminal;
  // Non-zero filling makes it visible that the terminal data is written even though the answer is
  // 1, unlike the input names below.
  std::memset(&terminal, 0x11, sizeof terminal);
  EXPECT_EQ(file.GetTerminalInfo(&terminal), 1);
  EXPECT_EQ(terminal.szText[4][19], 0) << "100 zero bytes are copied";
  AVFILEIOName_S io;
  std::memset(&io, 0x11, sizeof io);
  EXPECT_EQ(file.GetIOName(&io), 1);
  // Four bytes of the 0x11 filling read as one integer, so the count is exactly as the test left
  // it.
  EXPECT_EQ(io.nCount, 0x11111111) << "nothing copied without input names";
}

// ---- Open-file cache ----

class Cache : public ::testing::Test {
 protected:
  // The counters outlive a single test, so each one here starts from zero.
  void SetUp() override { Counters() = {}; }
  CRecFileCache m_cache;
  // The factory hands over a new, unopened object; the cache opens it, and from then on closes and
  // deletes it as well.
  CRecFileCache::Factory m_factory = [] { return new CFakeFile(); };
};

TEST_F(Cache, OpensOfOnePathShareOneObjectUntilTheLastRelease) {
  int result = -1;
  CRecFile* a = m_cache.Acquire("/r/a.rec", 0, nullptr, 0, 1, m_factory, &result);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(result, 0);
  // The second request is answered with the object already open: the factory's file is not opened
  // again, only the reference count goes from 1 to 2.
  CRecFile* b = m_cache.Acquire("/r/a.rec", 0, nullptr, 0, 1, m_factory, &result);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Counters().opened, 1);
  EXPECT_EQ(m_cache.References("/r/a.rec"), 2);
  // This release only lowers the count. The file stays open because b is the same object and is
  // still in use.
  m_cache.Release(a);
  EXPECT_EQ(Counters().closed, 0);
  EXPECT_EQ(m_cache.Size(), 1u);
  m_cache.Release(b);
  EXPECT_EQ(Counters().closed, 1);
  EXPECT_EQ(Counters().deleted, 1);
  EXPECT_EQ(m_cache.Size(), 0u);
}

TEST_F(Cache, FailedOpenHandsOutNothing) {
  int result = -1;
  // This factory's file fails its open with 2. The cache passes that code on, deletes the object
  // itself and keeps no entry, so the caller has nothing to release.
  CRecFile* f = m_cache.Acquire(
      "/r/b.rec", 0, nullptr, 0, 1, [] { return new CFakeFile({}, 2); }, &result);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Counters().deleted, 1);
  EXPECT_EQ(m_cache.Size(), 0u);
}

TEST_F(Cache, UnknownFilesAreDeletedAndRemoveIgnoresReferences) {
  // The cache has never seen this object but still takes it over and deletes it, so a caller must
  // not use a file after releasing it.
  m_cache.Release(new CFakeFile());
  EXPECT_EQ(Counters().deleted, 1);
  int result = -1;
  CRecFile* f = m_cache.Acquire("/r/c.rec", 0, nullptr, 0, 1, m_factory, &result);
  // Raises the references to 2, so that Remove below has to act against a file that is still in
  // use.
  m_cache.Acquire("/r/c.rec", 0, nullptr, 0, 1, m_factory, &result);
  EXPECT_TRUE(m_cache.Contains(f));
  m_cache.Remove(f);
  // The object behind f is already deleted, so Contains may only compare the address and must not
  // read through it.
  EXPECT_FALSE(m_cache.Contains(f));
  EXPECT_EQ(Counters().closed, 1);
  // One deletion comes from the unknown file and one from Remove; only the removed file was also
  // closed.
  EXPECT_EQ(Counters().deleted, 2);
  m_cache.Acquire("/r/d.rec", 0, nullptr, 0, 1, m_factory, &result);
  m_cache.Acquire("/r/e.rec", 0, nullptr, 0, 1, m_factory, &result);
  m_cache.CloseAll();
  EXPECT_EQ(m_cache.Size(), 0u);
  // The two earlier deletions plus the two files that CloseAll dropped.
  EXPECT_EQ(Counters().deleted, 4);
}

TEST_F(Cache, WorkingSetAboveOneGibibyteIsHigh) {
  uint64_t bytes = CRecFileCache::kHighMemoryBytes;
  // The probe reads the local variable by reference, so changing it below changes the next answer
  // without setting a new probe.
  m_cache.SetMemoryProbe([&] { return bytes; });
  // The limit itself does not yet count as high; one byte more does.
  EXPECT_FALSE(m_cache.IsMemoryUsageHigh());
  bytes += 1;
  EXPECT_TRUE(m_cache.IsMemoryUsageHigh());
  EXPECT_GT(ProcessWorkingSetBytes(), 0u);
}

// ---- Grouping ----

class Grouping : public ::testing::Test {
 protected:
  GroupList Group(const FileItemList& items) {
    GroupList groups;
    m_search.GroupFiles(items, &groups);
    return groups;
  }
  CFakeSearch m_search;
};

// Keeps the order of the group's slots, so tests can check the sorting as well as the content.
std::vector<std::string> Names(const AVFILEGroupItem_S& g) {
  std::vector<std::string> names;
  for (int i = 0; i < g.nCount; ++i) names.push_back(lunoq::FileNamePart(g.szFiles[i]));
  return names;
}

TEST_F(Grouping, StartsUpToThreeSecondsApartOnOneDayMerge) {
  // Measured from 10:20:30, the second file starts 2, 3 and 4 seconds later; 3 is the last
  // distance that still merges.
  const struct {
    const char* second;
    size_t groups;
  } cases[] = {{"a1-20230915-102032.rec", 1}, {"a1-20230915-102033.rec", 1}, {"a1-20230915-102034.rec", 2}};
  for (const auto& c : cases) {
    const GroupList groups = Group({Item("/d/a0-20230915-102030.rec", 0), Item(std::string("/d/") + c.second, 1)});
    EXPECT_EQ(groups.size(), c.groups) << c.second;
  }
  // Across midnight: one second apart, two days, two groups.
  EXPECT_EQ(Group({Item("/d/a0-20230915-235959.rec", 0), Item("/d/a1-20230916-000000.rec", 1)}).size(), 2u);
}

TEST_F(Grouping, AMergeKeepsAtMostFifteenFiles) {
  FileItemList items;
  for (int i = 0; i < 8; ++i) items.push_back(Item("/d/a" + std::to_string(i) + "-20230915-102030.rec", i));
  // These start one second after the first eight, so they are near enough to merge and the number
  // of files alone decides.
  for (int i = 0; i < 7; ++i) items.push_back(Item("/d/b" + std::to_string(i) + "-20230915-102031.rec", 8 + i));
  EXPECT_EQ(Group(items).size(), 1u) << "8 + 7 files merge";
  items.push_back(Item("/d/b7-20230915-102031.rec", 15));
  EXPECT_EQ(Group(items).size(), 2u) << "8 + 8 files do not";
}

TEST_F(Grouping, AtMostSixteenFilesSortedByChannel) {
  FileItemList items;
  // Channels run against the names: c0 gets channel 19 and c19 gets channel 0. The order of
  // arrival therefore cannot pass for the sorted order.
  for (int i = 0; i < 20; ++i) items.push_back(Item("/d/c" + std::to_string(i) + "-20230915-102030.rec", 19 - i));
  const GroupList groups = Group(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].nCount, 16);
  // Files c19 down to c4 stay with channels 0 to 15, and c0 to c3 with channels 19 to 16 fall
  // away. The sorting thus has to come before the cut to 16 files.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(groups[0].nChannels[i], i);
    EXPECT_EQ(Names(groups[0])[static_cast<size_t>(i)], "c" + std::to_string(19 - i) + "-20230915-102030.rec");
  }
  EXPECT_EQ(groups[0].stStart.wSecond, 30);
}

TEST_F(Grouping, CopyGroupSizeAndDurationRules) {
  TempDir dir;
  // Exactly at the size limit, so it is still too small; the next file is one byte over it.
  const std::string small = dir.Write("s-20230915-102030.rec", std::string(65536, 'x'));
  const std::string large = dir.Write("l-20230915-102030.rec", std::string(65537, 'x'));
  AVFILEGroupItem_S group{};
  CopyBounded(group.szFiles[0], AVFILE_MAX_PATH, small);
  CopyBounded(group.szFiles[1], AVFILE_MAX_PATH, large);
  group.nChannels[0] = 4;
  group.nChannels[1] = 7;
  // Only the file that stays has the flag, so finding it in slot 0 afterwards shows that flags and
  // channels move along with their path.
  group.nFlags[1] = AVFILE_GROUP_FLAG_ALARM;
  group.nCount = 2;

  AVFILEGroupItem_S out{};
  m_search.CopyGroup(group, &out);
  ASSERT_EQ(out.nCount, 1) << "without a duration only files over 65,536 bytes stay";
  EXPECT_EQ(std::string(out.szFiles[0]), large);
  EXPECT_EQ(out.nChannels[0], 7);
  EXPECT_EQ(out.nFlags[0], AVFILE_GROUP_FLAG_ALARM);
  EXPECT_EQ(out.szFiles[1][0], '\0');

  // A duration from 1 up to 72,000,000 ms, which is 20 hours, keeps both files whatever their
  // size. One millisecond more empties the group, and a negative duration falls back to the size
  // rule, which keeps one.
  const struct {
    int32_t duration;
    int count;
  } cases[] = {{1, 2}, {72000000, 2}, {72000001, 0}, {-5, 1}};
  for (const auto& c : cases) {
    group.nDuration = c.duration;
    // The same output is used for each case, so the copy has to replace the count of the one
    // before, for example 2 by 0.
    m_search.CopyGroup(group, &out);
    EXPECT_EQ(out.nCount, c.count) << c.duration;
    EXPECT_EQ(out.nDuration, c.duration);
  }
}

// The user value carries the address of an int, so it must be valid whenever a group is reported.
// The answer 0 lets the reporting go on to the next group.
int32_t Count(const AVFILEGroupItem_S*, intptr_t user) {
  ++*reinterpret_cast<int*>(user);
  return 0;
}

TEST_F(Grouping, ReportGroupsAndMatchFilter) {
  TempDir dir;
  FileItemList items;
  for (const char* name : {"a0-20230915-102030.rec", "a1-20230915-102030.rec", "b0-20230915-110000.rec"}) {
    // The files have 70000 bytes because the groups have no duration, and smaller files would be
    // dropped from the report. The channel is the digit after the first letter, so "a1" gets 1.
    items.push_back(Item(dir.Write(name, std::string(70000, 'x')), name[1] - '0'));
  }
  int calls = 0;
  EXPECT_EQ(m_search.ReportGroups(items, reinterpret_cast<intptr_t>(&calls), &Count, nullptr), 0);
  // The two files of 10:20:30 form one group and the file of 11:00:00 the other.
  EXPECT_EQ(calls, 2);
  calls = 0;
  std::string upper = dir / "B0-20230915-110000.REC";
  EXPECT_EQ(m_search.ReportGroups(items, reinterpret_cast<intptr_t>(&calls), &Count, upper.c_str()), 0);
  EXPECT_EQ(calls, 1) << "the match ignores case";
  calls = 0;
  EXPECT_EQ(m_search.ReportGroups(items, reinterpret_cast<intptr_t>(&calls), &Count, "/no/such.rec"), 0);
  EXPECT_EQ(calls, 2) << "a match path in no group reports every group";
  // With no files the callback must not run: the user value is 0 here, and Count would write
  // through a null pointer.
  EXPECT_EQ(m_search.ReportGroups({}, 0, &Count, nullptr), 1);

  GroupList groups;
  m_search.GroupFiles(items, &groups);
  // An empty or null match path filters nothing and leaves the list complete.
  EXPECT_FALSE(m_search.KeepMatchingGroup(&groups, ""));
  EXPECT_FALSE(m_search.KeepMatchingGroup(&groups, nullptr));
  EXPECT_EQ(groups.size(), 2u);

  // Small files and no duration: nothing to report.
  FileItemList small = {Item(dir.Write("c0-20230915-120000.rec", "tiny"), 0)};
  calls = 0;
  EXPECT_EQ(m_search.ReportGroups(small, reinterpret_cast<intptr_t>(&calls), &Count, nullptr), 1);
  EXPECT_EQ(calls, 0);
}

TEST_F(Grouping, ReadGroupInfoOpensFilesWhenTheSettingAsks) {
  AVFILEGroupItem_S group{};
  const char* names[] = {"/d/a0-20230915-102030.rec", "/d/a1-20230915-102030.rec", "/d/alarm2-20230915-102030.rec"};
  for (int i = 0; i < 3; ++i) {
    CopyBounded(group.szFiles[i], AVFILE_MAX_PATH, names[i]);
    // Channels 9 to 11 differ from the slot numbers, so a channel replaced by its index would be
    // noticed.
    group.nChannels[i] = 9 + i;
  }
  group.nCount = 3;
  // Works on a copy so that the original stays available for the comparison and for the second
  // part of the test.
  AVFILEGroupItem_S untouched = group;
  EXPECT_TRUE(m_search.ReadGroupInfo(&untouched)) << "switched off: nothing changes";
  EXPECT_EQ(std::memcmp(&untouched, &group, sizeof group), 0);

  m_search.SetReadFileInfo(1);
  m_search.m_bEncrypted = true;
  // The first file has no duration and is passed over; the second is taken.
  m_search.m_durations["a1-20230915-102030.rec"] = 5000;
  // This fixture does not reset the counters in SetUp, so it is done here, just before the calls
  // that are counted.
  Counters() = {};
  EXPECT_TRUE(m_search.ReadGroupInfo(&group));
  EXPECT_EQ(group.nDuration, 5000);
  EXPECT_EQ(group.nChannels[1], 10);
  // The third file is not opened, since the second already gave a duration, yet it is flagged too:
  // the encryption found in an opened file is applied to the whole group.
  for (int i = 0; i < 3; ++i) EXPECT_NE(group.nFlags[i] & AVFILE_GROUP_FLAG_ENCRYPTED, 0) << i;
  EXPECT_EQ(Counters().opened, 2);
  EXPECT_EQ(Counters().deleted, 2) << "every opened file is released";

  // Every open now fails, so there is no file to take information from and the answer turns false.
  m_search.m_nOpenResult = AVFILE_FAIL;
  EXPECT_FALSE(m_search.ReadGroupInfo(&group)) << "no file could be opened";
}

TEST_F(Grouping, SearchFolderFilesWalksSubFoldersAndKeepsChannels) {
  TempDir dir;
  dir.Write("x/a0-20230915-102030.rec", "1");
  dir.Write("x/y/a1-20230915-102030.REC", "2");
  dir.Write("x/y/skip.txt", "3");
  // The key keeps the capitals of the extension because the map compares names exactly, although
  // the name check accepts either case.
  m_search.m_channels["a1-20230915-102030.REC"] = 6;
  FileItemList items;
  // The search goes down two levels. The pattern lets "skip.txt" through, and it is the name check
  // on ".rec" that drops it.
  m_search.SearchFolderFiles((dir / "x").c_str(), "*.*", &items, false);
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, int> channels;
  for (const auto& item : items) channels[lunoq::FileNamePart(item.szPath)] = item.nChannel;
  EXPECT_EQ(channels["a1-20230915-102030.REC"], 6);
  for (const auto& item : items) EXPECT_EQ(item.stStart.wMinute, 20);
}

// ---- Name parsers ----

TEST(NameParsers, Dates) {
  // Taken from the clock so that the upper limit on years is still tested when the calendar moves
  // on.
  const int nextYear = lunoq::MicrosToLocal(lunoq::UtcNowMicros()).wYear + 2;
  // Eight digits, six digits with a two-digit year and the dashed form are accepted, but the
  // dashed form needs two digits for the month. 1970 is the first year allowed; month 13 and days
  // 0 and 32 fail.
  const struct {
    std::string text;
    bool ok;
    int year;
  } cases[] = {{"20230915", true, 2023}, {"230915", true, 2023}, {"2023-09-15", true, 2023},
               {"19700101", true, 1970}, {"19691231", false, 0}, {std::to_string(nextYear) + "0101", false, 0},
               {"20231315", false, 0},   {"20230932", false, 0}, {"20230900", false, 0},
               {"2023-9-15", false, 0},  {"2023091", false, 0},  {"abcdefgh", false, 0}};
  for (const auto& c : cases) {
    int y = 0, m = 0, d = 0;
    EXPECT_EQ(ParseYyyyMmDd(c.text, &y, &m, &d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(y, c.year) << c.text;
    }
  }
}

TEST(NameParsers, Times) {
  // Each field is tested one past its last value: hour 24, minute 60 and second 60. The last row
  // has six characters but not six digits.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"000000", true},  {"235959", true}, {"240000", false}, {"126000", false},
               {"120060", false}, {"12000", false}, {"12:00:", false}};
  for (const auto& c : cases) {
    int h, m, s;
    EXPECT_EQ(ParseHhMmSs(c.text, &h, &m, &s), c.ok) << c.text;
  }
}

TEST(NameParsers, DateAndTimeInNames) {
  // The time may follow the date after a dash or directly, as in "20230915223000", which gives
  // hour 22. Dashes between other numbers do not make a date.
  const struct {
    const char* name;
    bool ok;
    int hour;
  } cases[] = {{"CH01-20230915-102030.avi", true, 10}, {"20230915-083000", true, 8},
               {"X-20230915223000_ch1", true, 22},     {"DAT-1-2-3-4-05.dat", false, 0},
               {"20230915-246000", false, 0},          {"nothing", false, 0}};
  for (const auto& c : cases) {
    lunoq::SystemTime t{};
    EXPECT_EQ(ParseDateTimeFromName(c.name, &t), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(t.wHour, c.hour) << c.name;
    }
  }
}

TEST(NameParsers, FiveFieldNamesAndTheirFolder) {
  TempDir dir;
  // In the first row the time is the first 14 of the 16 digits, 20230915102030, and the last two
  // are left out. The third name has no time, so its folder supplies 230915105500. A first field
  // of 01 or fewer than five fields is refused. The test creates none of these paths, so no
  // last-write time can stand in for a failed row.
  const struct {
    std::string path;
    bool ok;
    int minute;
  } cases[] = {
      {"/r/00_a_b_c_xx2023091510203099.mp4", true, 20},
      {"/r/02_a_b_c_x-20230915104500-y.mp4", true, 45},
      {"/r/cam_230915105500_b_c/00_a_b_c_none.mp4", true, 55},
      {"/r/01_a_b_c_2023091510203099.mp4", false, 0},
      {"/r/00_a_b_2023091510203099.mp4", false, 0},
  };
  for (const auto& c : cases) {
    lunoq::SystemTime t{};
    EXPECT_EQ(ParseFileNameTime(c.path, &t), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(t.wMinute, c.minute) << c.path;
    }
  }
  // Failing the name and the folder: the file's last-write time, in local time.
  const std::string real = dir.Write("00_a_b_c_none.mp4", "x");
  lunoq::SystemTime t{};
  EXPECT_TRUE(ParseFileNameTime(real, &t));
  // The file was written just now, so its exact time is unknown and only a lower bound can be
  // checked.
  EXPECT_GE(t.wYear, 2024);
}

}  // namespace
