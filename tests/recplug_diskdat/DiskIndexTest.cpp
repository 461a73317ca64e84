// The recorder-disk index over generated disk images: which disks are read,
// which entries become usable recordings, and what a scan keeps or replaces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "DiskFixtures.h"
#include "recplug_dat/DatFixtures.h"

namespace lunoq::test {
namespace {

using datgen::DiskImageEntry;
using datgen::DiskImageSpec;

// The smallest good disk: four channels and one 60-second recording on channel 1, stored as
// 00000000.dat. Several tests use it as it is, or damage one property of it, so a change here
// reaches them too.
DiskImageSpec OneFileSpec() {
  DiskImageSpec spec;
  spec.channels = 4;
  spec.entries = {Entry(kDay + 100, kDay + 160, 1)};
  return spec;
}

// Sectors count from 0 and the header sits in sector 132. A disk of 132 sectors ends at sector
// 131, just before it, while 133 sectors are the fewest that contain it.
TEST(DiskIndex, DiskOfHeaderSectorOnlyIsRefusedAndOneMoreIsRead) {
  struct Case {
    uint64_t sectors;
    bool found;
  } cases[] = {{132, false}, {133, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    DiskFixture f;
    DiskImageSpec spec = OneFileSpec();
    // The tables lie before the header so that a 133-sector disk holds them.
    spec.fileInfoSector = 100;
    spec.sectionInfoSector = 101;
    spec.eventInfoSector = 102;
    spec.sectors = c.sectors;
    f.AddDisk(1, spec);
    EXPECT_EQ(f.manager->FindPhysicalDiskno(), c.found);
    EXPECT_EQ(f.manager->IsFound(), c.found ? 1 : 0);
    if (c.found) {
      EXPECT_EQ(f.manager->FileTable().size(), 1u);
    }
  }
}

// The winner is the volume with the greater length, and on a tie the first one listed, as the 2000
// and 2000 row shows.
TEST(DiskIndex, LargerOfTwoVolumesOnOneDiskIsTheRecorderVolume) {
  struct Case {
    int64_t first, second;
    int winner;  // 0 or 1
  } cases[] = {{1000, 2000, 1}, {3000, 2000, 0}, {2000, 2000, 0}};
  for (const Case& c : cases) {
    DiskFixture f;
    std::string error;
    // Image and volume are written separately because the fixture's AddDisk describes one volume
    // per disk.
    ASSERT_TRUE(datgen::WriteDiskImage(f.Image(1), OneFileSpec(), &error)) << error;
    const std::string vols[2] = {f.Volume(1, "a"), f.Volume(1, "b")};
    // Only the expected volume receives the recording. If the other were chosen, its entry would
    // be dropped as missing and the lookup at the end would fail.
    ASSERT_TRUE(datgen::WriteDiskVolume(vols[c.winner], OneFileSpec(), &error)) << error;
    RecDiskImage disk;
    disk.number = 1;
    disk.imagePath = f.Image(1);
    disk.volumes = {{vols[0], c.first, kRecDriveRemovable}, {vols[1], c.second, kRecDriveRemovable}};
    f.backend->AddDisk(disk);

    RecDiskCandidateMap candidates;
    f.manager->GetUSBPhysicalDisk(&candidates);
    ASSERT_EQ(candidates.size(), 1u);
    // The candidates are keyed by physical disk number, so 1 is the number registered above and
    // not a position.
    EXPECT_EQ(candidates[1].root, vols[c.winner]);
    ASSERT_TRUE(f.manager->FindPhysicalDiskno());
    EXPECT_EQ(f.manager->Root(), vols[c.winner]);
    EXPECT_EQ(f.backend->OpenCount(), 1);  // the index is read through the disk once
    // A null record pointer asks only whether the file is indexed.
    EXPECT_TRUE(f.manager->GetRecFileInfo(vols[c.winner] + "00000000.dat", nullptr));
  }
}

// Disk 0 counts as the system disk and is refused even though its image and volume are good. The
// later disks reuse that image, so each result rests on the disk number or the drive type and not
// on the contents.
TEST(DiskIndex, CandidatesAreRemovableOrFixedVolumesOffTheSystemDisk) {
  DiskFixture f;
  std::string error;
  ASSERT_TRUE(datgen::WriteRecorderDisk(f.Image(0), f.Volume(0), OneFileSpec(), &error)) << error;
  RecDiskImage system;
  system.number = 0;
  system.imagePath = f.Image(0);
  system.volumes = {{f.Volume(0), 1 << 20, kRecDriveFixed}};
  f.backend->AddDisk(system);
  EXPECT_FALSE(f.manager->FindPhysicalDiskno());
  EXPECT_FALSE(f.manager->LastError().empty());

  // The number is no longer 0, so it is the CD-ROM type that keeps this volume out.
  RecDiskImage cd = system;
  cd.number = 3;
  cd.volumes = {{f.Volume(3), 1 << 20, kRecDriveCdRom}};
  f.backend->AddDisk(cd);
  RecDiskCandidateMap candidates;
  f.manager->GetUSBPhysicalDisk(&candidates);
  EXPECT_TRUE(candidates.empty());

  // Apart from its number and folder this matches the refused disk 0: a fixed volume qualifies
  // once it is off the system disk.
  RecDiskImage fixed = system;
  fixed.number = 2;
  fixed.volumes = {{f.Volume(2), 1 << 20, kRecDriveFixed}};
  ASSERT_TRUE(datgen::WriteDiskVolume(f.Volume(2), OneFileSpec(), &error)) << error;
  f.backend->AddDisk(fixed);
  f.manager->GetUSBPhysicalDisk(&candidates);
  EXPECT_EQ(candidates.count(2), 1u);
  EXPECT_TRUE(f.manager->FindPhysicalDiskno());
}

// Each row spoils one header value and expects the whole disk to be refused. The file count is
// limited to 100000000 because names run from 00000000 to 99999999. An event table at sector
// 0xFFFFFFF0 lies so close to the 32-bit limit that adding 16 sectors in 32 bits would wrap to 0.
TEST(DiskIndex, DamagedHeadersAreRefusedAndTheNextDiskIsTried) {
  struct Case {
    const char* what;
    void (*damage)(DiskImageSpec*);
  } cases[] = {
      {"head flag", [](DiskImageSpec* s) { s->headFlag = 17; }},
      {"no files", [](DiskImageSpec* s) { s->fileNum = 0; }},
      {"no channels", [](DiskImageSpec* s) { s->channels = 0; }},
      {"more files than eight digits number", [](DiskImageSpec* s) { s->fileNum = 100000001; }},
      // A count the disk cannot hold: the tables would run past its end.
      {"file table past the end", [](DiskImageSpec* s) { s->fileNum = 5000; }},
      {"section table past the end", [](DiskImageSpec* s) { s->sectionInfoSector = 4000; }},
      {"event table past the end", [](DiskImageSpec* s) { s->eventInfoSector = 0xFFFFFFF0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFixture f;
    DiskImageSpec bad = OneFileSpec();
    // A fixed size gives the table checks a known end: a section table at sector 4000 lies wholly
    // past it.
    bad.sectors = 2000;
    c.damage(&bad);
    f.AddDisk(1, bad);
    EXPECT_FALSE(f.manager->FindPhysicalDiskno());
    // The damaged disk stays registered, so the second scan has to pass over it to reach this one.
    f.AddDisk(2, OneFileSpec());
    ASSERT_TRUE(f.manager->FindPhysicalDiskno());
    EXPECT_EQ(f.manager->Root(), f.Volume(2));
  }
}

// Each row is one entry of a disk of 4 channels; the order of the tests
// matters where an entry fails more than one of them.
TEST(DiskIndex, EntryFilterOrder) {
  // An arbitrary time inside the day. The rows need only differences from it, such as s + 86400
  // for exactly one day.
  const uint32_t s = kDay + 1000;
  // The limits are inclusive: a finished recording may last 86400 s but not 86401, and channel 4
  // is accepted on a disk of four channels while 5 is not. The day limit applies to finished
  // entries only, so one in state 3 may span two days. Mask 0xC has bits 2 and 3 set, and the
  // unusable bit wins over the alarm bit.
  struct Case {
    const char* what;
    uint32_t start, end, channel, state;
    uint32_t mask0;
    DiskImageEntry::VolumeFile file;
    bool listed;
    bool alarm;
  } cases[] = {
      {"no kind bits", s, s + 60, 1, kRecFileFinished, 0, DiskImageEntry::kEmptyFile, false, false},
      {"start equals end", s, s, 1, kRecFileFinished, 1, DiskImageEntry::kEmptyFile, false, false},
      {"start after end", s + 1, s, 1, kRecFileFinished, 1, DiskImageEntry::kEmptyFile, false, false},
      {"not usable (bit 2)", s, s + 60, 1, kRecFileFinished, 0x4, DiskImageEntry::kEmptyFile, false, false},
      {"bit 2 beats the alarm bit", s, s + 60, 1, kRecFileFinished, 0xC, DiskImageEntry::kEmptyFile, false, false},
      {"alarm (bit 3)", s, s + 60, 1, kRecFileFinished, 0x8, DiskImageEntry::kEmptyFile, true, true},
      {"bit 30 is normal", s, s + 60, 1, kRecFileFinished, 0x40000000, DiskImageEntry::kEmptyFile, true, false},
      {"one day", s, s + 86400, 1, kRecFileFinished, 1, DiskImageEntry::kEmptyFile, true, false},
      {"finished, past a day", s, s + 86401, 1, kRecFileFinished, 1, DiskImageEntry::kEmptyFile, false, false},
      {"other state, two days", s, s + 2 * 86400, 1, 3, 1, DiskImageEntry::kEmptyFile, true, false},
      {"channel = channel count", s, s + 60, 4, kRecFileFinished, 1, DiskImageEntry::kEmptyFile, true, false},
      {"channel above the count", s, s + 60, 5, kRecFileFinished, 1, DiskImageEntry::kEmptyFile, false, false},
      {"missing on the volume", s, s + 60, 1, kRecFileFinished, 1, DiskImageEntry::kNoFile, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row gets its own disk with a single entry, so the result cannot be influenced by other
    // entries or an earlier scan.
    DiskFixture f;
    DiskImageSpec spec;
    spec.channels = 4;
    DiskImageEntry e = Entry(c.start, c.end, c.channel, c.file);
    e.entry.fileState = c.state;
    e.entry.typeMask[0] = c.mask0;
    spec.entries = {e};
    f.AddDisk(1, spec);
    // The disk counts as found even when its only entry is filtered out. Filtering concerns files
    // and does not refuse the disk.
    ASSERT_TRUE(f.manager->FindPhysicalDiskno());
    RecLogRecord r{};
    ASSERT_EQ(f.manager->GetRecFileInfo(f.Volume(1) + "00000000.dat", &r), c.listed);
    if (c.listed) {
      EXPECT_EQ(r.channel, c.channel);
      EXPECT_EQ(r.start, c.start);
      EXPECT_EQ(r.end, c.end);
      // The alarm property is derived from the stored mask on request, so the mask has to reach
      // the record unchanged.
      EXPECT_EQ(CRecFileInfoMgr::IsAlarmRecordType(r.typeMask[0]), c.alarm);
    }
  }
}

// An entry still being recorded is repaired before the kind bits are tested,
// and after the times: the repair rewrites only files that passed the first test.
TEST(DiskIndex, UnclosedRecordingIsRepairedInItsPlaceInTheOrder) {
  // repaired and listed are separate results because the middle row changes the file on the volume
  // and still leaves it out of the index.
  struct Case {
    const char* what;
    uint32_t mask0;
    uint32_t endInIndex;
    bool repaired;
    bool listed;
  } cases[] = {
      {"usable", 1, kDay + 50, true, true},
      {"not usable: repaired, then skipped", 0x4, kDay + 50, true, false},
      {"no kind bits: skipped first", 0, kDay + 50, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFixture f;
    DiskImageSpec spec;
    // The index claims an end at kDay + 50, while the recording itself holds only about two
    // seconds. The repair has to replace the claimed end with the real one.
    DiskImageEntry e = Entry(kDay, c.endInIndex, 1, DiskImageEntry::kRecording);
    e.entry.fileState = kRecFileRecording;
    e.entry.typeMask[0] = c.mask0;
    e.recording = SmallSample(2);
    e.recording.options.leaveUnclosed = true;
    // The recording keeps its own times instead of taking the entry's, so its start is set by hand
    // below.
    e.followEntry = false;
    // The product needs 64 bits: kDay in microseconds would overflow the 32-bit type of the
    // constant.
    e.recording.startTime = int64_t{kDay} * 1000000;
    spec.entries = {e};
    f.AddDisk(1, spec);
    const std::string path = f.Volume(1) + "00000000.dat";
    // The bytes are kept from before the scan because a repair rewrites the file in place.
    // Comparing them shows whether one took place, even for a file that is not listed.
    const std::string before = ReadFileBytes(path);
    ASSERT_TRUE(f.manager->FindPhysicalDiskno());
    EXPECT_EQ(ReadFileBytes(path) != before, c.repaired);
    RecLogRecord r{};
    ASSERT_EQ(f.manager->GetRecFileInfo(path, &r), c.listed);
    if (c.listed) {
      EXPECT_EQ(r.end, kDay + 1);  // the last video frame lies within the second second
    }
  }
}

TEST(DiskIndex, RecordsCarryTheEncryptionFlagOfTheFile) {
  DiskFixture f;
  DiskImageSpec spec;
  DiskImageEntry plain = Entry(kDay, kDay + 2, 1, DiskImageEntry::kRecording);
  plain.recording = SmallSample(2);
  // A copy of the plain entry that differs only in channel and password, so a difference in the
  // flag comes from the encryption.
  DiskImageEntry locked = plain;
  locked.entry.channel = 2;
  locked.recording.options.password = "secret";
  spec.entries = {plain, locked};
  f.AddDisk(1, spec);
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  RecLogRecord r{};
  ASSERT_TRUE(f.manager->GetRecFileInfo(f.Volume(1) + "00000000.dat", &r));
  // Only bit 7 is tested, since the flags byte may hold other bits.
  EXPECT_EQ(r.flags & 0x80, 0);
  ASSERT_TRUE(f.manager->GetRecFileInfo(f.Volume(1) + "00000001.dat", &r));
  EXPECT_EQ(r.flags & 0x80, 0x80);
  // A file that cannot be opened gives 0, the same answer as an unencrypted one.
  EXPECT_EQ(CRecFileInfoMgr::ReadFileEncryptFlag(f.Volume(1) + "missing.dat"), 0);
}

TEST(DiskIndex, FileNumbersAboveSixteenBitsKeepTheirNames) {
  DiskFixture f;
  DiskImageSpec spec;
  DiskImageEntry high = Entry(kDay + 10, kDay + 20, 1);
  // 65537 is 0x10001, whose low 16 bits are 1. Cut to 16 bits it would collide with the file
  // numbered 1 below, which is why both are on this disk.
  high.index = 65537;
  high.sections = {{7, 9}};
  DiskImageEntry low = Entry(kDay + 30, kDay + 40, 2);
  low.index = 1;
  low.sections = {{3, 5}};
  DiskImageEntry unused = Entry(0, 0, 0);  // number 1 of a 16-bit count of 65537
  // A mask of 0 makes the scan skip this entry, so the file table below holds two files and not
  // three.
  unused.entry.typeMask[0] = 0;
  unused.index = 0;
  spec.entries = {unused, low, high};
  f.AddDisk(1, spec);
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());

  const std::string highPath = f.Volume(1) + "00065537.dat";
  const std::string lowPath = f.Volume(1) + "00000001.dat";
  RecLogRecord r{};
  ASSERT_TRUE(f.manager->GetRecFileInfo(highPath, &r));
  EXPECT_EQ(r.start, kDay + 10);
  ASSERT_TRUE(f.manager->GetRecFileInfo(lowPath, &r));
  EXPECT_EQ(r.start, kDay + 30);
  uint32_t number = 0;
  ASSERT_TRUE(f.manager->GetRecFileIndex(highPath, &number));
  EXPECT_EQ(number, 65537u);
  EXPECT_EQ(f.manager->FileTable().size(), 2u);
  const RecDiskSectionTable sections = f.manager->SectionTable();
  ASSERT_EQ(sections.count(highPath), 1u);
  // The section times differ between the two files, so sections attached to the wrong one of the
  // colliding numbers would show up here.
  EXPECT_EQ(sections.at(highPath), (RecDiskSectionList{{7, 9}}));
  EXPECT_EQ(sections.at(lowPath), (RecDiskSectionList{{3, 5}}));
}

TEST(DiskIndex, SectionsOfTheLastFileAndEmptySectionsAreSkipped) {
  DiskFixture f;
  DiskImageSpec spec;
  DiskImageEntry a = Entry(kDay, kDay + 60, 1);
  // {30, 30} has no length and {50, 40} runs backwards, so both are dropped. The two good sections
  // around them stay in their order, which shows that a bad section does not end the list.
  a.sections = {{10, 20}, {30, 30}, {50, 40}, {60, 70}};
  spec.entries = {a};
  f.AddDisk(1, spec);
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  const RecDiskSectionTable sections = f.manager->SectionTable();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections.begin()->second, (RecDiskSectionList{{10, 20}, {60, 70}}));
}

TEST(DiskIndex, ReadFaults) {
  // Ten entries carry the file table into a second sector, which the rows that fail sector
  // fileInfoSector + 1 depend on.
  const DiskImageSpec base = [] {
    DiskImageSpec s;
    for (uint32_t i = 0; i < 10; ++i) s.entries.push_back(Entry(kDay + i * 100, kDay + i * 100 + 60, 1));
    return s;
  }();
  // The sector numbers come from the writer's own layout, so the rows keep hitting the right
  // tables if that layout changes.
  const datgen::DiskImageLayout l = datgen::LayoutOf(base);
  struct Case {
    const char* what;
    int64_t reportedSectors;  // -1: the image's
    int64_t truncateToBytes;  // -1: leave the image whole
    std::set<uint64_t> failing;
    bool found;
    size_t files;
  } cases[] = {
      {"whole", -1, -1, {}, true, 10},
      // The device claims more than it delivers: a short sector fails the scan.
      {"short header sector", static_cast<int64_t>(l.sectors), 132 * 512 + 100, {}, false, 0},
      {"short file-table sector", static_cast<int64_t>(l.sectors), (l.fileInfoSector + 1) * 512 + 7, {}, false, 0},
      {"short event-table sector", static_cast<int64_t>(l.sectors), (l.eventInfoSector + 1) * 512 + 1, {}, false, 0},
      {"failed header sector", -1, -1, {132}, false, 0},
      {"failed file-table sector", -1, -1, {l.fileInfoSector + 1}, false, 0},
      // Section and event sectors that fail are read as empty and the scan goes on.
      {"failed section sector", -1, -1, {l.sectionInfoSector}, true, 10},
      {"failed event sector", -1, -1, {l.eventInfoSector + 2}, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFixture f;
    RecDiskImage disk = f.AddDisk(1, base);
    // Cutting the image inside a sector makes the read return fewer bytes than a sector. For the
    // header row, 132 * 512 + 100 leaves only 100 bytes of sector 132.
    if (c.truncateToBytes >= 0) {
      ASSERT_EQ(truncate(f.Image(1).c_str(), c.truncateToBytes), 0);
    }
    // The reported size is in bytes, and -1 keeps the real size of the image. The short rows
    // report the full size, since otherwise the disk would be refused as too small before the
    // short read happens.
    disk.reportedSize = c.reportedSectors < 0 ? -1 : c.reportedSectors * 512;
    disk.failingSectors = c.failing;
    // The fixture has already registered the intact disk, so the description is registered again
    // with its faults before the first scan.
    f.backend->AddDisk(disk);
    EXPECT_EQ(f.manager->FindPhysicalDiskno(), c.found);
    EXPECT_EQ(f.manager->FileTable().size(), c.files);
  }
}

TEST(DiskIndex, FailedSectionSectorLeavesThoseFilesWithoutSections) {
  DiskFixture f;
  DiskImageSpec spec;
  for (uint32_t i = 0; i < 4; ++i) spec.entries.push_back(Entry(kDay + i * 100, kDay + i * 100 + 60, 1));
  RecDiskImage disk = f.AddDisk(1, spec);
  // The fault is set on one sector found through the layout, so the rest of the section table
  // stays readable.
  disk.failingSectors = {datgen::LayoutOf(spec).sectionInfoSector};  // blocks 0, 1 and part of 2
  f.backend->AddDisk(disk);
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  const RecDiskSectionTable sections = f.manager->SectionTable();
  // Each file keeps a key in the section table even when its sections could not be read. Code
  // using the table must expect an empty list as well as a filled one.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_TRUE(sections.at(f.Volume(1) + "00000000.dat").empty());
  // File 3 has its block beyond the failed sector and keeps its one section.
  EXPECT_EQ(sections.at(f.Volume(1) + "00000003.dat").size(), 1u);
}

// A scan that finds nothing leaves the previous result whole: root, files, sections and channel
// count. IsFound also stays 1, so it tells that an index is held and not that the disk is still
// connected.
TEST(DiskIndex, FailedRescanKeepsTheEarlierDisk) {
  DiskFixture f;
  f.AddDisk(1, OneFileSpec());
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  const std::string root = f.manager->Root();
  f.backend->RemoveDisk(1);
  EXPECT_FALSE(f.manager->FindPhysicalDiskno());
  EXPECT_EQ(f.manager->IsFound(), 1);
  EXPECT_EQ(f.manager->Root(), root);
  EXPECT_EQ(f.manager->FileTable().size(), 1u);
  EXPECT_EQ(f.manager->SectionTable().size(), 1u);
  EXPECT_EQ(f.manager->ChannelCount(), 4);
}

// The two disks differ in root, channel count and number of files, so anything left over from the
// first one is visible in the checks.
TEST(DiskIndex, NewDiskReplacesEveryTable) {
  DiskFixture f;
  DiskImageSpec first;
  first.channels = 2;
  first.entries = {Entry(kDay, kDay + 60, 1), Entry(kDay, kDay + 60, 2)};
  f.AddDisk(1, first);
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  // The first disk has to go, since otherwise the second scan could settle on it again.
  f.backend->RemoveDisk(1);
  f.AddDisk(2, OneFileSpec());
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  EXPECT_EQ(f.manager->Root(), f.Volume(2));
  EXPECT_EQ(f.manager->ChannelCount(), 4);
  EXPECT_EQ(f.manager->FileTable().size(), 1u);
  const RecDiskSectionTable sections = f.manager->SectionTable();
  ASSERT_EQ(sections.size(), 1u);  // the sections of the first disk are gone
  EXPECT_EQ(sections.begin()->first, f.Volume(2) + "00000000.dat");
}

// The comparison covers the image only. Files on the volume may change during a scan, because
// unclosed recordings are repaired there.
TEST(DiskIndex, ScanLeavesTheImageUnchanged) {
  DiskFixture f;
  f.AddDisk(1, OneFileSpec());
  const std::string before = ReadFileBytes(f.Image(1));
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  EXPECT_EQ(ReadFileBytes(f.Image(1)), before);
}

// Lookups on one thread while another scans two disks in turn: every
// snapshot is the whole table of one disk.
TEST(DiskIndex, LookupsDuringScansSeeWholeTables) {
  DiskFixture f;
  // Disk 1 holds two recordings and disk 2 three, so the table size alone tells which disk a
  // snapshot belongs to, and any other size means a mixture.
  DiskImageSpec two;
  two.entries = {Entry(kDay, kDay + 60, 1), Entry(kDay + 100, kDay + 160, 1)};
  f.AddDisk(1, two);
  // This scan runs before the thread starts, so the reader finds a filled table from its first
  // check on.
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());
  DiskImageSpec three = two;
  three.entries.push_back(Entry(kDay + 200, kDay + 260, 1));
  std::string error;
  // The second disk is written but not registered with the fixture, because the thread builds its
  // own backend for each scan.
  ASSERT_TRUE(datgen::WriteRecorderDisk(f.Image(2), f.Volume(2), three, &error)) << error;

  std::atomic<bool> done{false};
  std::thread scanner([&] {
    for (int i = 0; i < 40; ++i) {
      RecDiskImage disk;
      disk.number = 1;
      // Even rounds use image and volume 1, odd rounds 2. The disk number stays 1 in both, so only
      // the contents change.
      disk.imagePath = f.Image(1 + i % 2);
      disk.volumes = {{f.Volume(1 + i % 2), 1 << 30, kRecDriveRemovable}};
      // The backend is not shared with the reader thread; only the manager is.
      auto b = std::make_unique<CRecImageDiskBackend>();
      b->AddDisk(disk);
      // The manager takes ownership here and the backend of the fixture is replaced, which leaves
      // f.backend pointing at an object that must not be used again.
      f.manager->SetBackend(std::move(b));
      f.manager->FindPhysicalDiskno();
    }
    done = true;
  });
  int checks = 0;
  // The second condition guarantees at least one check if the scanner finishes before this loop
  // begins.
  while (!done || checks == 0) {
    // The local copy lets the checks below run on one snapshot while the next scan goes on.
    const RecDiskFileTable files = f.manager->FileTable();
    ASSERT_TRUE(files.size() == 2 || files.size() == 3);
    // The folder is taken from the first path, and rfind(root, 0) == 0 then tests that a path
    // begins with it. One path from the other disk would fail this.
    const std::string root = files.begin()->first.substr(0, files.begin()->first.rfind('/') + 1);
    for (const auto& [path, file] : files) {
      EXPECT_EQ(path.rfind(root, 0), 0u);
    }
    RecLogRecord r{};
    // The result is not tested because this file exists only on disk 2, so either answer can be
    // right. The call is there to run a lookup against a scan.
    f.manager->GetRecFileInfo(f.Volume(2) + "00000002.dat", &r);
    ++checks;
  }
  // The thread uses local variables by reference, so it must end before they go out of scope.
  scanner.join();
  f.backend = nullptr;  // replaced above
}

}  // namespace
}  // namespace lunoq::test
