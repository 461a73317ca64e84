// Searches and checks of recplug_dat.so: day folders, a recorder folder
// tree grouped by start time and channel, match searches, a formatted
// recorder folder with its "reclog.bin", events, and folder checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/Path.h"
#include "recplug_dat/DatPluginFixtures.h"

using namespace lunoq::test;
using namespace lunoq::datgen;

namespace {

// Runs the plug-in's search and check calls against folders that each test builds on disk.
// Recordings are written first; a search call then hands its results to a callback, which copies
// them into a vector whose address travels as the user value. The calls answer 0 for success or
// acceptance and 1 for refusal or failure. Times are microseconds since 1970 in UTC, and the
// fixture sets two plug-in settings before a test body runs, because a test may change them.
constexpr int64_t kSecond = 1000000;
constexpr int64_t kNextDay = 1694851200LL * kSecond;  // 2023-09-16 08:00:00 UTC

std::vector<AVFILEGroupItem_S> g_groups;
int32_t CollectGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  // The user value must be the address of a vector of exactly this item type, since the cast
  // through void* checks nothing. What is pushed is a copy of the struct.
  static_cast<std::vector<AVFILEGroupItem_S>*>(reinterpret_cast<void*>(user))->push_back(*group);
  return 0;
}

void CollectDay(const AVFILEDayItem_S* day, intptr_t user) {
  static_cast<std::vector<AVFILEDayItem_S>*>(reinterpret_cast<void*>(user))->push_back(*day);
}

void CollectEvent(const AVFILEEventItem_S* event, intptr_t user) {
  static_cast<std::vector<AVFILEEventItem_S>*>(reinterpret_cast<void*>(user))->push_back(*event);
}

intptr_t User(void* p) { return reinterpret_cast<intptr_t>(p); }

std::string WriteRecording(const std::string& path, int64_t start, int channel, int frames = 25) {
  // Creates the parent folders first, so callers can name day folders that do not exist yet.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.options.channel = static_cast<uint8_t>(channel);
  spec.frames = frames;
  spec.audio = spec.sideData = false;
  spec.start = start;
  WriteFixture(path, spec);
  // Has to follow the write, which would otherwise leave the current time on the file. The time is
  // passed in whole seconds, hence the division: 1694851200000000 becomes 1694851200.
  SetFileTime(path, start / kSecond);
  return path;
}

// "DAT-YYYYMMDD-hhmmss-a-b-CC.dat"
std::string DatName(int64_t start, int channel, int serial = 0) {
  const lunoq::SystemTime t = lunoq::MicrosToUtc(start);
  char name[64];
  // Channel 1 with serial 0 at kNextDay gives "DAT-20230916-080000-0-0-01.dat". The serial keeps
  // names apart when start and channel are equal; without it the later recording would replace the
  // earlier one.
  std::snprintf(name, sizeof name, "DAT-%04d%02d%02d-%02d%02d%02d-%d-0-%02d.dat", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, serial, channel);
  return name;
}

std::vector<std::string> Files(const AVFILEGroupItem_S& g) {
  std::vector<std::string> files;
  // Keeps the order of the group and drops the folders, so tests can compare bare names.
  for (int i = 0; i < g.nCount; ++i) files.push_back(lunoq::FileNamePart(g.szFiles[i]));
  return files;
}

class DatSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test calls into a plug-in that
    // did not load.
    ASSERT_TRUE(lunoq::test::DatPlugin().Loaded()) << lunoq::test::DatPlugin().Error();
    // One test below switches this mode to 1, so the starting value is written anew before each
    // test.
    SetSetting("UI", "DiskFileSearchMode", "0");
    SetSetting("CONFIG", "FILE_ENCRYPT_FLAG_VALUES", "0");
  }

  // Day folders with channel recordings: two 2 s apart, two 4 s apart, and
  // 18 at one start the next day.
  void WriteTree() {
    const std::string day1 = m_dir / "2023-09-15/";
    m_merged0 = WriteRecording(day1 + DatName(kFixtureStart, 0), kFixtureStart, 0);
    m_merged1 = WriteRecording(day1 + DatName(kFixtureStart + 2 * kSecond, 1), kFixtureStart + 2 * kSecond, 1);
    // 570 s after 10:20:30 is 10:30:00, far from the first pair, and its partner follows at
    // 10:30:04.
    m_split0 = WriteRecording(day1 + DatName(kFixtureStart + 570 * kSecond, 0), kFixtureStart + 570 * kSecond, 0);
    m_split1 = WriteRecording(day1 + DatName(kFixtureStart + 574 * kSecond, 1), kFixtureStart + 574 * kSecond, 1);
    m_dir.Write("2023-09-15/notes.txt", "not a recording");
    const std::string day2 = m_dir / "2023-09-16/";
    for (int i = 0; i < 18; ++i) {
      // Runs 1, 0, 15, 14 and so on down to 0, so the files are written out of channel order and
      // channels 0 and 1 occur twice: i = 0 and 16 give channel 1, i = 1 and 17 give channel 0.
      const int channel = (17 - i) % 16;
      WriteRecording(day2 + DatName(kNextDay, channel, i), kNextDay, channel);
    }
    for (const char* notDay : {"2023-9-15", "1969-12-31", "2051-01-01", "2023-13-01", "misc"}) {
      std::filesystem::create_directories(m_dir / notDay);
    }
  }

  TempDir m_dir;
  std::string m_merged0, m_merged1, m_split0, m_split1;
};

TEST_F(DatSearch, DayFoldersOfTheYears1970To2050Only) {
  // Covers both ends of the year range, month 0, day 32, a one-digit month and a name without
  // dashes. Text after a complete date does no harm, as "2023-09-15x" shows.
  for (const char* name : {"2023-09-15", "2023-9-15", "1969-12-31", "1970-01-01", "2050-12-31", "2051-01-01",
                           "2023-00-10", "2023-12-32", "2023-09-15-extra", "2023-09-15x", "20230915"}) {
    std::filesystem::create_directories(m_dir / name);
  }
  m_dir.Write("2023-09-17", "a file, not a folder");
  std::vector<AVFILEDayItem_S> days;
  EXPECT_EQ(Dat().AVFILE_SearchDay(m_dir.Path().c_str(), User(&days), &CollectDay), 0);
  std::set<std::string> paths;
  for (const AVFILEDayItem_S& d : days) paths.insert(d.szPath);
  // Compared as a set, so the order of the reports is left open. Each path carries a closing
  // separator.
  EXPECT_EQ(paths, (std::set<std::string>{m_dir / "1970-01-01/", m_dir / "2023-09-15/", m_dir / "2023-09-15-extra/",
                                          m_dir / "2023-09-15x/", m_dir / "2050-12-31/"}));
  for (const AVFILEDayItem_S& d : days) {
    if (std::string(d.szPath) == m_dir / "2023-09-15/") {
      EXPECT_EQ(d.nYear, 2023);
      EXPECT_EQ(d.nMonth, 9);
      EXPECT_EQ(d.nDay, 15);
    }
  }
  // A root written with backslashes gets backslash paths.
  days.clear();
  std::string backslashRoot = m_dir.Path();
  std::replace(backslashRoot.begin(), backslashRoot.end(), '/', '\\');
  Dat().AVFILE_SearchDay(backslashRoot.c_str(), User(&days), &CollectDay);
  // The same five folders must come back. As their order is not fixed, just the ending of the
  // first one is checked.
  ASSERT_EQ(days.size(), 5u);
  EXPECT_EQ(std::string(days[0].szPath).back(), '\\');
}

TEST_F(DatSearch, GroupsByStartTimeAndChannel) {
  WriteTree();
  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(Dat().AVFILE_SearchFile(m_dir.Path().c_str(), User(&groups), &CollectGroup), 0);
  // The 2 s pair, the two lone files of the 4 s pair and one group for the next day. The two
  // recordings that do not fit in that last group form no fifth one.
  ASSERT_EQ(groups.size(), 4u);

  EXPECT_EQ(Files(groups[0]),
            (std::vector<std::string>{DatName(kFixtureStart, 0), DatName(kFixtureStart + 2 * kSecond, 1)}))
      << "2 s apart: one group";
  EXPECT_EQ(groups[0].nChannels[0], 0);
  EXPECT_EQ(groups[0].nChannels[1], 1);
  // The group takes the start of its earliest file, 10:20:30, not the 10:20:32 of the second.
  EXPECT_EQ(groups[0].stStart.wHour, 10);
  EXPECT_EQ(groups[0].stStart.wMinute, 20);
  EXPECT_EQ(groups[0].stStart.wSecond, 30);
  EXPECT_EQ(Files(groups[1]), (std::vector<std::string>{DatName(kFixtureStart + 570 * kSecond, 0)}))
      << "4 s apart: two groups";
  EXPECT_EQ(Files(groups[2]), (std::vector<std::string>{DatName(kFixtureStart + 574 * kSecond, 1)}));

  const AVFILEGroupItem_S& big = groups[3];
  // A group holds at most 16 files here, although 18 recordings share the start.
  EXPECT_EQ(big.nCount, 16);
  // Less-or-equal rather than less, because channels 0 and 1 each have two recordings and both may
  // be in the group.
  for (int i = 1; i < big.nCount; ++i) EXPECT_LE(big.nChannels[i - 1], big.nChannels[i]) << i;
  for (int i = 0; i < big.nCount; ++i) {
    // Compares the last digit of the channel: channel 12 looks for "2.dat", which "-12.dat"
    // contains. If the channels were sorted without moving the file names along, this would fail.
    EXPECT_NE(std::string(big.szFiles[i]).find(std::to_string(big.nChannels[i] % 10) + ".dat"), std::string::npos)
        << "each channel stays with its file";
  }
  EXPECT_EQ(big.stStart.wDay, 16);
}

TEST_F(DatSearch, MatchFileReportsOnlyItsGroup) {
  WriteTree();
  std::vector<AVFILEGroupItem_S> groups;
  // This recording starts 4 s after its neighbour and is a group by itself, so a single file is
  // expected.
  EXPECT_EQ(Dat().AVFILE_SearchMatchFile(m_split1.c_str(), User(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(Files(groups[0]), (std::vector<std::string>{lunoq::FileNamePart(m_split1)}));
  EXPECT_EQ(groups[0].nChannels[0], 1);

  // A path in no group: every group of the folder is reported.
  groups.clear();
  // The text file exists but belongs to no group. The answer is the three groups of its own day
  // folder, without the one of the next day.
  EXPECT_EQ(Dat().AVFILE_SearchMatchFile((m_dir / "2023-09-15/notes.txt").c_str(), User(&groups), &CollectGroup), 0);
  EXPECT_EQ(groups.size(), 3u);

  groups.clear();
  // With the folder itself missing the call fails, and the callback must not have run.
  EXPECT_EQ(Dat().AVFILE_SearchMatchFile((m_dir / "nothing/here.dat").c_str(), User(&groups), &CollectGroup), 1);
  EXPECT_TRUE(groups.empty());
}

TEST_F(DatSearch, OverlongPathsAreLeftOut) {
  // The folder name of 240 characters stays below the usual limit of 255 for one name, so the file
  // can be created. With the separator and the 30 characters of the file name, 271 characters
  // follow the root.
  const std::string deep = m_dir / (std::string(240, 'f') + "/");
  WriteRecording(deep + DatName(kFixtureStart, 0), kFixtureStart, 0);
  WriteRecording(m_dir / DatName(kFixtureStart, 1), kFixtureStart, 1);
  std::vector<AVFILEGroupItem_S> groups;
  // A path that is too long does not make the search fail; the short one is still reported.
  EXPECT_EQ(Dat().AVFILE_SearchFile(m_dir.Path().c_str(), User(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(Files(groups[0]), (std::vector<std::string>{DatName(kFixtureStart, 1)}));
}

// A recorder folder of two channels, two files each, starting 2 s apart.
RecorderFolderSpec FourFileFolder() {
  RecorderFolderSpec spec;
  spec.files = 4;
  spec.channels = 2;
  spec.seconds = 2;
  spec.startTime = kFixtureStart;
  // The spec carries a pointer, not the frames, so they have to outlive every use of the returned
  // spec.
  spec.frames = &SharedFrames();
  return spec;
}

TEST_F(DatSearch, FormattedRecorderFolder) {
  const std::string folder = m_dir / "rec/";
  std::string error;
  ASSERT_TRUE(WriteRecorderFolder(folder, FourFileFolder(), &error)) << error;
  // A pre-allocated file that the folder log does not list.
  std::filesystem::copy_file(folder + "00000000.dat", folder + "00000004.dat");

  EXPECT_EQ(Dat().AVFILE_CheckFolder(folder.c_str(), nullptr, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(Dat().AVFILE_CheckFile((folder + "00000001.dat").c_str(), nullptr, 0, 1, nullptr, nullptr), 0);
  // The log lies in an accepted folder but is no recording itself, so the file check turns it
  // down.
  EXPECT_EQ(Dat().AVFILE_CheckFile((folder + "reclog.bin").c_str(), nullptr, 0, 1, nullptr, nullptr), 1);

  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(Dat().AVFILE_SearchFile(folder.c_str(), User(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u) << "starts 2 s apart merge";
  // The copied file 00000004.dat has the contents of a valid recording, yet the count stays at
  // four because the log decides which files belong.
  EXPECT_EQ(groups[0].nCount, 4);
  EXPECT_EQ(groups[0].nDuration, 2000);
  // Files of one channel stand together, then go by number: 0 and 2 are channel 0, 1 and 3 are
  // channel 1.
  EXPECT_EQ(Files(groups[0]),
            (std::vector<std::string>{"00000000.dat", "00000002.dat", "00000001.dat", "00000003.dat"}));
  EXPECT_EQ(groups[0].nChannels[0], 0);
  EXPECT_EQ(groups[0].nChannels[3], 1);

  std::vector<AVFILEEventItem_S> events;
  EXPECT_EQ(Dat().AVFILE_SearchEvent(folder.c_str(), User(&events), &CollectEvent), 0);
  EXPECT_FALSE(events.empty());
  EXPECT_EQ(Dat().AVFILE_SearchEvent("", User(&events), &CollectEvent), 1);
}

TEST_F(DatSearch, PlainFolderSearchedAfterARecorderFolderKeepsAllFiles) {
  // Loading a "reclog.bin" elsewhere must not make the header facts of a
  // plain folder's first file hide its other files.
  const std::string recorder = m_dir / "rec/";
  RecorderFolderSpec spec;
  spec.files = 2;
  spec.frames = &SharedFrames();
  std::string error;
  ASSERT_TRUE(WriteRecorderFolder(recorder, spec, &error)) << error;
  // This check must come before the search of the plain folder, as it is what loads the recorder
  // folder's log.
  ASSERT_EQ(Dat().AVFILE_CheckFolder(recorder.c_str(), nullptr, 0, 1, nullptr, nullptr), 0);

  const std::string plain = m_dir / "plain/";
  for (int channel = 0; channel < 3; ++channel) {
    // Such a name holds a channel but no date or time, so the start has to come from elsewhere
    // than the name.
    WriteRecording(plain + "DAT-a-b-c-d-0" + std::to_string(channel) + ".dat", kFixtureStart, channel);
  }
  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(Dat().AVFILE_SearchFile(plain.c_str(), User(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].nCount, 3);
}

TEST_F(DatSearch, FolderCheckTakesAFolderWhoseRecordingsOpen) {
  // Without a folder log, whatever the setting: the recordings' contents decide.
  const std::string folder = m_dir / "plain/";
  WriteRecording(folder + "DAT-a-b-c-d-00.dat", kFixtureStart, 0);
  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(Dat().AVFILE_CheckFolder(folder.c_str(), nullptr, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Dat().AVFILE_CheckFolder(folder.c_str(), nullptr, 0, 1, &terminal, nullptr), 0);
  // The same folder must be accepted in the other search mode as well.
  SetSetting("UI", "DiskFileSearchMode", "1");
  EXPECT_EQ(Dat().AVFILE_CheckFolder(folder.c_str(), nullptr, 0, 1, nullptr, nullptr), 0);
  // Recordings in a day folder below count too, in other folders not.
  const std::string parent = m_dir / "parent/";
  WriteRecording(parent + "2023-09-15/DAT-a-b-c-d-00.dat", kFixtureStart, 0);
  EXPECT_EQ(Dat().AVFILE_CheckFolder(parent.c_str(), nullptr, 0, 1, nullptr, nullptr), 0);
  const std::string other = m_dir / "other/";
  WriteRecording(other + "misc/DAT-a-b-c-d-00.dat", kFixtureStart, 0);
  EXPECT_EQ(Dat().AVFILE_CheckFolder(other.c_str(), nullptr, 0, 1, nullptr, nullptr), 1);
  EXPECT_EQ(Dat().AVFILE_CheckFolder("", nullptr, 0, 1, nullptr, nullptr), 1);

  // A folder of .dat files that are no recordings is not the plug-in's, and
  // a check without the flag and outputs opens the file all the same.
  const std::string foreign = m_dir / "foreign/";
  std::filesystem::create_directories(foreign);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // checks below read them.
  std::ofstream(foreign + "settings.dat") << std::string(70000, 'x');
  // Eight digits and ".dat" is how a recorder folder names its files; an empty file shows that the
  // name alone is not enough.
  std::ofstream(foreign + "12345678.dat") << "";
  EXPECT_EQ(Dat().AVFILE_CheckFolder(foreign.c_str(), nullptr, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Dat().AVFILE_CheckFile((foreign + "12345678.dat").c_str(), nullptr, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Dat().AVFILE_CheckFile((folder + "DAT-a-b-c-d-00.dat").c_str(), nullptr, 0, 0, nullptr, nullptr), 0);
}

TEST_F(DatSearch, ADamagedFolderLogHidesNoRecording) {
  const std::string day = m_dir / "2023-09-15/";
  std::string error;
  ASSERT_TRUE(WriteRecorderFolder(day, FourFileFolder(), &error)) << error;
  // Truncating replaces the log with 600 equal bytes while the four recordings stay intact, so
  // their contents have to decide.
  std::ofstream(day + "reclog.bin", std::ios::binary | std::ios::trunc) << std::string(600, '\x5a');
  EXPECT_EQ(Dat().AVFILE_CheckFolder(day.c_str(), nullptr, 0, 0, nullptr, nullptr), 0);
  // The parent is accepted too, through the recordings in its day folder.
  EXPECT_EQ(Dat().AVFILE_CheckFolder(m_dir.Path().c_str(), nullptr, 0, 0, nullptr, nullptr), 0);
  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(Dat().AVFILE_SearchFile(day.c_str(), User(&groups), &CollectGroup), 0);
  int files = 0;
  // Adds up all groups, because the test fixes that all four files are found but not how they are
  // grouped without a usable log.
  for (const auto& group : groups) files += group.nCount;
  EXPECT_EQ(files, 4);
}

}  // namespace
