// The recorder folder log: which entries of "reclog.bin" are usable, repair
// of files still being recorded, and damaged tables.
#include <gtest/gtest.h>

#include <cstdio>

#include "recplug_dat/DatFixtures.h"
#include "datcore/RecFolderLog.h"
#include "datcore/recRead.h"

using namespace lunoq::test;
using namespace lunoq::datgen;

namespace {

// Writes "reclog.bin" tables and the files they describe into temporary folders, registers the
// folder with the store and checks what the store answers for each path. Entry i of a table
// belongs to the file with the eight-digit number i, which is the name this helper builds. Files
// and log have to be on disk before the folder is registered, because registering is what reads
// them. The store tells two things apart: whether it knows an entry for a path, and whether that
// entry is usable.
std::string Numbered(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%08d.dat", i);
  return name;
}

}  // namespace

TEST(RecFolderLog, UsableEntryFilter) {
  struct Case {
    const char* what;
    RecLogEntrySpec entry;
    bool fileExists;
    bool usable;
    bool alarm;
  };
  // Sets the first type mask element and leaves the others at their defaults.
  auto entry = [](uint32_t start, uint32_t end, uint32_t kind, uint32_t channel, uint32_t state) {
    RecLogEntrySpec e;
    e.startTime = start;
    e.endTime = end;
    e.typeMask[0] = kind;
    e.channel = channel;
    e.fileState = state;
    return e;
  };
  // The position in this list is also the entry and file number. The longest span allowed is 86400
  // s: 1000 to 87400 passes, 1000 to 87401 does not.
  const Case cases[] = {
      {"a day long", entry(1000, 87400, 1, 0, kRecFileFinished), true, true, false},
      {"a day and a second", entry(1000, 87401, 1, 0, kRecFileFinished), true, false, false},
      {"kind 4 is never usable", entry(1000, 2000, 4, 0, kRecFileFinished), true, false, false},
      {"kind 8 is an alarm", entry(1000, 2000, 8, 0, kRecFileFinished), true, true, true},
      {"no kind bits: not in use", entry(1000, 2000, 0, 0, kRecFileFinished), true, false, false},
      {"start not before end", entry(2000, 2000, 1, 0, kRecFileFinished), true, false, false},
      {"being recorded", entry(1000, 2000, 1, 0, kRecFileRecording), false, false, false},
      {"channel equal to the channel count", entry(1000, 2000, 1, 4, kRecFileFinished), true, true, false},
      {"channel above the count", entry(1000, 2000, 1, 5, kRecFileFinished), true, false, false},
      {"file missing", entry(1000, 2000, 1, 0, kRecFileFinished), false, false, false},
  };
  TempDir dir;
  std::vector<RecLogEntrySpec> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    entries.push_back(cases[i].entry);
    // Cases without a file still get an entry, so the numbers of the later ones do not shift.
    if (cases[i].fileExists) dir.Write(Numbered(static_cast<int>(i)), "x");
  }
  // The log announces four channels, which is the count that the channel cases 4 and 5 are
  // measured against.
  ASSERT_TRUE(WriteRecLogBin(dir / "reclog.bin", 4, entries));
  CRecFolderLog store;
  ASSERT_TRUE(store.RegisterFolder(dir.Path()));
  EXPECT_TRUE(store.IsLoaded());
  for (size_t i = 0; i < std::size(cases); ++i) {
    RecLogRecord record{};
    const std::string path = dir / Numbered(static_cast<int>(i));
    EXPECT_EQ(store.LookUp(path, &record), cases[i].usable) << cases[i].what;
    // Unusable entries are still remembered, even the one whose file is missing.
    EXPECT_TRUE(store.HasAnyRecord(path)) << cases[i].what;
    if (cases[i].usable) {
      EXPECT_EQ(record.number, i);
      EXPECT_EQ(record.start, cases[i].entry.startTime);
      EXPECT_EQ(IsAlarmRecordType(record.typeMask), cases[i].alarm) << cases[i].what;
    }
  }
  // Separators and the file name's case do not matter.
  EXPECT_TRUE(store.LookUp(dir.Path() + "00000000.DAT", nullptr));
  std::string backslashed = dir.Path() + "00000000.dat";
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  EXPECT_TRUE(store.LookUp(backslashed, nullptr));
}

TEST(RecFolderLog, FileBeingRecordedIsRepairedButNotUsable) {
  TempDir dir;
  SampleRecording s = SmallSample(2);
  // The recording stays open on disk, as if the recorder were still writing it.
  s.options.leaveUnclosed = true;
  WriteSample(dir, Numbered(0), s);
  RecLogEntrySpec e;
  e.startTime = static_cast<uint32_t>(s.startTime / 1000000);
  e.endTime = e.startTime;  // not yet known to the recorder
  e.fileState = kRecFileRecording;
  ASSERT_TRUE(WriteRecLogBin(dir / "ReClog.BIN", 1, {e}));
  CRecFolderLog store;
  // Registering has a side effect here: it closes the recording's header on disk. The facts below
  // must therefore be read afterwards.
  ASSERT_TRUE(store.RegisterFolder(dir.Path()));  // the name is found without regard to case
  EXPECT_FALSE(store.LookUp(dir / Numbered(0), nullptr));
  DatFileFacts facts;
  ASSERT_TRUE(CRecReader::ReadFileFacts((dir / Numbered(0)).c_str(), &facts));
  EXPECT_EQ(facts.header.dwCloseMarker, 0u);
  // The end time is taken from the last frame: 50 frames 40 ms apart put it 49 * 40000 = 1960000
  // microseconds after the start.
  EXPECT_EQ(facts.header.llEndTime, s.startTime + 49 * 40000);
}

TEST(RecFolderLog, SecondLoadForgetsTheUsableRecordsOfTheFirst) {
  TempDir a, b;
  RecLogEntrySpec e;
  e.startTime = 1000;
  e.endTime = 2000;
  // Both folders hold a file of the same number, so the records have to be told apart by folder
  // and not by name alone.
  a.Write(Numbered(0), "x");
  b.Write(Numbered(0), "x");
  ASSERT_TRUE(WriteRecLogBin(a / "reclog.bin", 1, {e}));
  ASSERT_TRUE(WriteRecLogBin(b / "reclog.bin", 1, {e}));
  CRecFolderLog store;
  ASSERT_TRUE(store.RegisterFolder(a.Path()));
  ASSERT_TRUE(store.LookUp(a / Numbered(0), nullptr));
  ASSERT_TRUE(store.RegisterFolder(b.Path()));
  // Usable records belong to the folder loaded last, while the first folder still counts as
  // registered.
  EXPECT_FALSE(store.LookUp(a / Numbered(0), nullptr));
  EXPECT_TRUE(store.IsFolderRegistered(a / Numbered(0)));
  EXPECT_TRUE(store.LookUp(b / Numbered(0), nullptr));
}

// Every check of a folder reads its log again: a log rewritten between two
// searches is what the second one answers from, the names on disk matched
// without case.
TEST(RecFolderLog, ReloadOfTheSameFolderAnswersTheNewLog) {
  TempDir dir;
  dir.Write(Numbered(0), "x");
  // Entry 1 has its extension in upper case on disk and must be matched all the same.
  dir.Write("00000001.DAT", "x");
  RecLogEntrySpec first, second;
  first.startTime = 1000;
  first.endTime = 2000;
  second.startTime = 3000;
  second.endTime = 4000;
  second.channel = 1;
  ASSERT_TRUE(WriteRecLogBin(dir / "reclog.bin", 2, {first, second}));
  CRecFolderLog store;
  ASSERT_TRUE(store.RegisterFolder(dir.Path()));
  RecLogRecord record{};
  ASSERT_TRUE(store.LookUp(dir / Numbered(0), &record));
  EXPECT_EQ(record.start, 1000u);
  ASSERT_TRUE(store.LookUp(dir / "00000001.DAT", &record));
  EXPECT_EQ(record.channel, 1u);

  RecLogEntrySpec unusable = first;
  // An end of 0 lies before the start, which makes the entry unusable although its file is still
  // there.
  unusable.endTime = 0;
  second.startTime = 5000;
  second.endTime = 6000;
  ASSERT_TRUE(WriteRecLogBin(dir / "reclog.bin", 2, {unusable, second}));
  ASSERT_TRUE(store.RegisterFolder(dir.Path()));
  EXPECT_FALSE(store.LookUp(dir / Numbered(0), nullptr));
  // The entry is still known from the new log; it has merely stopped being usable.
  EXPECT_TRUE(store.HasAnyRecord(dir / Numbered(0)));
  ASSERT_TRUE(store.LookUp(dir / "00000001.DAT", &record));
  // The record still held the first log's values, so 5000 shows that the second log was read.
  EXPECT_EQ(record.start, 5000u);
  EXPECT_EQ(record.end, 6000u);
}

// Entry i describes the file "%08zu.dat" (the extension in any case): a
// name that only reads as the same number is another file.
TEST(RecFolderLog, EntriesFindTheirFilesByTheNumberedName) {
  // Again the position is the entry number. "000000001.dat" and "2.dat" would read as 1 and 2, but
  // have nine digits and one digit instead of eight.
  const struct {
    const char* name;  // on disk for entry i
    bool found;
  } cases[] = {
      {"00000000.dat", true},  {"000000001.dat", false}, {"2.dat", false},
      {"00000003.DaT", true},  {"0000004.dat", false},   {"00000005.dat.x", false},
      {"0000000x.dat", false}, {"00000007.avi", false},  {"00000008.DAT", true},
  };
  TempDir dir;
  std::vector<RecLogEntrySpec> entries;
  for (const auto& c : cases) {
    RecLogEntrySpec e;
    e.startTime = 1000;
    e.endTime = 2000;
    entries.push_back(e);
    dir.Write(c.name, "x");
  }
  ASSERT_TRUE(WriteRecLogBin(dir / "reclog.bin", 1, entries));
  CRecFolderLog store;
  ASSERT_TRUE(store.RegisterFolder(dir.Path()));
  for (size_t i = 0; i < std::size(cases); ++i) {
    RecLogRecord record{};
    // Asks for the exact numbered name, whatever the file on disk is called; entry 3 is found
    // through "00000003.DaT".
    EXPECT_EQ(store.LookUp(dir / Numbered(static_cast<int>(i)), &record), cases[i].found) << cases[i].name;
    if (cases[i].found) {
      EXPECT_EQ(record.number, i) << cases[i].name;
    }
  }
}

// A table that shrinks and grows again between two checks of the folder.
TEST(RecFolderLog, ReloadDropsAndAddsEntries) {
  TempDir dir;
  RecLogEntrySpec e;
  e.startTime = 1000;
  e.endTime = 2000;
  // All four files stay on disk throughout, so a failed look-up can come only from the table.
  for (int i = 0; i < 4; ++i) dir.Write(Numbered(i), "x");
  // One store for all rounds, since leftovers from an earlier load are what the test looks for.
  CRecFolderLog store;
  const size_t counts[] = {4, 2, 3, 1, 4};
  for (size_t count : counts) {
    std::vector<RecLogEntrySpec> entries(count, e);
    // The start time shows which load a record came from: four entries give 1040 to 1043, two give
    // 1020 and 1021. All stay below the end of 2000.
    for (size_t i = 0; i < count; ++i) entries[i].startTime = static_cast<uint32_t>(1000 + 10 * count + i);
    ASSERT_TRUE(WriteRecLogBin(dir / "reclog.bin", 1, entries));
    ASSERT_TRUE(store.RegisterFolder(dir.Path()));
    for (size_t i = 0; i < 4; ++i) {
      RecLogRecord record{};
      const bool usable = store.LookUp(dir / Numbered(static_cast<int>(i)), &record);
      EXPECT_EQ(usable, i < count) << count << " entries, file " << i;
      if (usable) {
        EXPECT_EQ(record.start, 1000 + 10 * count + i) << count << " entries, file " << i;
      }
    }
  }
}

TEST(RecFolderLog, MalformedLogsAreRefusedAndChangeNothing) {
  TempDir dir;
  RecLogEntrySpec e;
  e.startTime = 1000;
  e.endTime = 2000;
  dir.Write(Numbered(0), "x");
  // Serves as a template under another name; each case changes one field of a copy, so a refusal
  // can be traced to that field.
  ASSERT_TRUE(WriteRecLogBin(dir / "good.bin", 1, {e}));
  const std::string good = ReadFileBytes(dir / "good.bin");
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t bytes;
  } cases[] = {
      {"head flag", 0, 17, 2},
      {"no channels", 4, 0, 2},
      {"no files", 12, 0, 4},
      {"more files than the file holds", 12, 0xFFFFFFFF, 4},
      {"table past the end", 16, 0x7FFFFFF0, 4},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    // Copies the first bytes of the value as they lie in memory, so the two-byte cases rely on a
    // little-endian machine.
    std::memcpy(bytes.data() + c.offset, &c.value, c.bytes);
    dir.Write("reclog.bin", bytes);
    // A new store for each case, so that a refused log must leave it with no folder and nothing
    // loaded.
    CRecFolderLog store;
    EXPECT_FALSE(store.RegisterFolder(dir.Path())) << c.what;
    EXPECT_FALSE(store.IsFolderRegistered(dir / Numbered(0))) << c.what;
    EXPECT_FALSE(store.IsLoaded()) << c.what;
  }
  // Cuts the valid log off after 30 bytes, before its content is complete.
  dir.Write("reclog.bin", good.substr(0, 30));
  CRecFolderLog store;
  EXPECT_FALSE(store.RegisterFolder(dir.Path()));
  EXPECT_FALSE(store.RegisterFolder(""));
  EXPECT_FALSE(store.RegisterFolder(dir / "missing"));
}

TEST(RecFolderLog, FileRecordsFromHeadersAreUsable) {
  CRecFolderLog store;
  RecLogRecord r{};
  r.channel = 3;
  r.start = 100;
  r.end = 200;
  r.flags = 0x80;
  // Adds a record without any log. The folder does not exist, so neither this call nor the look-up
  // may depend on files on disk.
  store.AddFileRecord("/some/folder/DAT-1-2-3-4-05.dat", r);
  // Registration goes by folder: a file that was never added counts as registered too.
  EXPECT_TRUE(store.IsFolderRegistered("/some/folder/other.dat"));
  RecLogRecord got{};
  ASSERT_TRUE(store.LookUp("/some/folder/DAT-1-2-3-4-05.dat", &got));
  EXPECT_EQ(got.channel, 3u);
  EXPECT_EQ(got.flags, 0x80);
  // Having records is not the same as having loaded a log.
  EXPECT_FALSE(store.IsLoaded());
}

TEST(RecFolderLog, GeneratedRecorderFolderLoads) {
  TempDir dir;
  RecorderFolderSpec spec;
  spec.files = 4;
  spec.channels = 2;
  spec.seconds = 1;
  spec.frames = &SharedFrames();
  std::string error;
  ASSERT_TRUE(WriteRecorderFolder(dir / "rec", spec, &error)) << error;
  CRecFolderLog store;
  // The folder is given without a closing separator here, and look-ups below it must still match.
  ASSERT_TRUE(store.RegisterFolder(dir / "rec"));
  RecLogRecord r{};
  ASSERT_TRUE(store.LookUp(dir / "rec/00000003.dat", &r));
  EXPECT_EQ(r.channel, 1u);
  // Files 0 and 1 open the two channels and files 2 and 3 follow one file length later, so number
  // 3 is channel 1 and starts 1 s after the first.
  EXPECT_EQ(r.start, static_cast<uint32_t>(spec.startTime / 1000000) + 1);
}
