// The disk plug-in's search and file classes over an image-backed disk index.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "DiskFixtures.h"
#include "recplug_dat/DatFixtures.h"
#include "datcore/LunoqLog.h"
#include "recplug_diskdat/FileDiskDat.h"
#include "recplug_diskdat/FileSearchDiskDat.h"

namespace lunoq::test {
namespace {

// The callback is a plain function pointer and cannot capture, so its results go into this global.
// Tests clear it before each search, and the groups are copied so that they can be examined after
// the call.
std::vector<AVFILEGroupItem_S> g_groups;
int32_t Collect(const AVFILEGroupItem_S* group, intptr_t) {
  g_groups.push_back(*group);
  return 0;
}

// Four channels starting within 5 s: normal, alarm, encrypted, encrypted alarm;
// and a recording on the volume that the index does not list.
datgen::DiskImageSpec FourChannelDisk() {
  // The entries start at kDay + 600 to 603 and end at 602 to 605, close enough for one group.
  // Their list position becomes the file number, so channel 2 is in 00000002.dat and the unlisted
  // recording in 00000004.dat.
  datgen::DiskImageSpec spec;
  spec.channels = 4;
  const uint32_t masks[4] = {0x1, 0x8, 0x1, 0x10};
  for (uint32_t ch = 0; ch < 4; ++ch) {
    datgen::DiskImageEntry e = Entry(kDay + 600 + ch, kDay + 602 + ch, ch, datgen::DiskImageEntry::kRecording);
    e.entry.typeMask[0] = masks[ch];
    e.recording = SmallSample(2);
    // The recording carries the same channel as its index entry, so the file and the index agree.
    e.recording.options.channel = static_cast<uint8_t>(ch);
    if (ch >= 2) e.recording.options.password = "secret";
    spec.entries.push_back(e);
  }
  datgen::DiskImageEntry unlisted = spec.entries[0];
  // No kind bits, so the scan skips the entry while its file still lies on the volume.
  unlisted.entry.typeMask[0] = 0;
  unlisted.followEntry = false;  // the recording keeps the sample's own start
  spec.entries.push_back(unlisted);
  return spec;
}

TEST(DiskSearch, WithoutADiskNothingIsFoundOrReported) {
  DiskFixture f;
  // The search gets a plain pointer to the manager, which the fixture owns. Being declared after
  // the fixture, it is destroyed first.
  CFileSearchDiskDat search(f.manager.get());
  EXPECT_EQ(search.ExportCheckFolder("/", nullptr, 0, 0, nullptr, nullptr), AVFILE_FAIL);
  g_groups.clear();
  // A search without an index still answers AVFILE_OK. Only the folder check above reports the
  // lack of a disk.
  EXPECT_EQ(search.ExportSearchFile("/", 0, Collect), AVFILE_OK);
  EXPECT_TRUE(g_groups.empty());
}

TEST(DiskSearch, SearchReportsTheIndexedGroupWithItsFlags) {
  DiskFixture f;
  f.AddDisk(1, FourChannelDisk());
  CFileSearchDiskDat search(f.manager.get());
  // No scan has been run by hand, so this call is what finds the disk and fills the index for the
  // searches below. The folder is unrelated to the disk, which shows that the index decides the
  // outcome and not the path.
  ASSERT_EQ(search.ExportCheckFolder("/elsewhere", nullptr, 0, 0, nullptr, nullptr), AVFILE_OK);
  g_groups.clear();
  EXPECT_EQ(search.ExportSearchFile("/elsewhere", 0, Collect), AVFILE_OK);
  ASSERT_EQ(g_groups.size(), 1u);
  const AVFILEGroupItem_S& g = g_groups[0];
  ASSERT_EQ(g.nCount, 4);  // the unlisted recording is in no group
  // Flags are looked up by channel, so the check does not depend on the order of the members.
  std::map<int, int> flags;
  for (int i = 0; i < g.nCount; ++i) flags[g.nChannels[i]] = g.nFlags[i];
  EXPECT_EQ(flags, (std::map<int, int>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  // From the earliest start, kDay + 600, to the latest end, kDay + 605, in milliseconds.
  EXPECT_EQ(g.nDuration, 5000);

  g_groups.clear();
  const std::string chosen = f.Volume(1) + "00000002.dat";
  search.ExportSearchMatchFile(chosen.c_str(), 0, Collect);
  ASSERT_EQ(g_groups.size(), 1u);
  // The chosen file leads its group although the files of channels 0 and 1 come before it in the
  // index.
  EXPECT_STREQ(g_groups[0].szFiles[0], chosen.c_str());
}

TEST(DiskSearch, FileFactsComeFromTheIndexThenTheFile) {
  DiskFixture f;
  datgen::DiskImageSpec spec = FourChannelDisk();
  f.AddDisk(1, spec);
  CFileSearchDiskDat search(f.manager.get());
  ASSERT_EQ(search.ExportCheckFolder("", nullptr, 0, 0, nullptr, nullptr), AVFILE_OK);
  const std::string indexed = f.Volume(1) + "00000001.dat";
  const std::string unlisted = f.Volume(1) + "00000004.dat";

  std::vector<int> channels;
  ASSERT_TRUE(search.GetFileChannels(indexed.c_str(), &channels));
  EXPECT_EQ(channels, std::vector<int>{1});
  channels.clear();
  // The index has no record and the name carries no channel, so nothing is known yet. The same
  // question succeeds further down, once ReadFileChannel has read the file.
  EXPECT_FALSE(search.GetFileChannels(unlisted.c_str(), &channels));
  // This path does not exist, so the 9 can come only from the name.
  EXPECT_TRUE(search.GetFileChannels("/x/DAT-1-2-3-4-9.dat", &channels));
  EXPECT_EQ(channels, std::vector<int>{9});
  int channel = -1;
  search.ReadFileChannel(unlisted.c_str(), &channel, 7);  // the extended block's channel, cached
  // The 0 comes from the recording and differs from the 7 passed in, so the two cannot be
  // confused.
  EXPECT_EQ(channel, 0);
  channels.clear();
  EXPECT_TRUE(search.GetFileChannels(unlisted.c_str(), &channels));
  EXPECT_EQ(channels, std::vector<int>{0});

  EXPECT_TRUE(search.IsAlarmFile(indexed.c_str()));
  // With no index record there is no kind mask to show an alarm, so the answer is false.
  EXPECT_FALSE(search.IsAlarmFile(unlisted.c_str()));
  lunoq::SystemTime t{};
  ASSERT_TRUE(search.GetFileTime(indexed.c_str(), &t));
  // File 1 belongs to channel 1, whose entry starts at kDay + 600 + 1.
  EXPECT_EQ(lunoq::UtcToMicros(t), int64_t{kDay + 601} * 1000000);
  ASSERT_TRUE(search.GetFileTime(unlisted.c_str(), &t));  // from the file's header
  EXPECT_EQ(lunoq::UtcToMicros(t), kFixtureStart);
  EXPECT_FALSE(search.GetFileTime((f.Volume(1) + "00000099.dat").c_str(), &t));
  EXPECT_EQ(search.ExportSearchDay(f.Volume(1).c_str(), 0, nullptr), AVFILE_OK);
}

TEST(DiskSearch, EncryptedRecordingNeedsItsPasswordAndIsDecrypted) {
  DiskFixture f;
  f.AddDisk(1, FourChannelDisk());
  CFileSearchDiskDat search(f.manager.get());
  ASSERT_EQ(search.ExportCheckFolder("", nullptr, 0, 0, nullptr, nullptr), AVFILE_OK);
  const std::string plain = f.Volume(1) + "00000000.dat";
  const std::string locked = f.Volume(1) + "00000002.dat";

  // Starting from -1 makes it visible that the call sets the result.
  int result = -1;
  EXPECT_EQ(search.CreateRecFile(locked.c_str(), 0, nullptr, 0, 1, &result), nullptr);
  EXPECT_EQ(result, AVFILE_NEED_PASSWORD);
  AVFILEPassword_S passwords[2] = {};
  // The wrong password comes first, so the file opens only if the later entries of the list are
  // tried too.
  std::strcpy(passwords[0].szPassword, "wrong");
  std::strcpy(passwords[1].szPassword, "secret");
  // The unencrypted file opens with the same password list, so a caller may pass it without
  // knowing which files are locked. The caller owns the returned object.
  std::unique_ptr<CRecFile> a(search.CreateRecFile(plain.c_str(), 0, passwords, 2, 1, &result));
  ASSERT_TRUE(a);
  std::unique_ptr<CRecFile> b(search.CreateRecFile(locked.c_str(), 0, passwords, 2, 1, &result));
  ASSERT_TRUE(b);
  EXPECT_EQ(result, AVFILE_OK);
  AVFILEFileInfo_S info{};
  b->GetFileInfo(&info);
  EXPECT_EQ(info.nChannel, 2);
  EXPECT_EQ(info.nAlarm, 0);
  AVFILEFrame_S fa{}, fb{};
  ASSERT_EQ(a->ReadFrame(&fa, nullptr), AVFILE_OK);
  ASSERT_EQ(b->ReadFrame(&fb, nullptr), AVFILE_OK);
  ASSERT_EQ(fa.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  // The lengths must match before the comparison below, which reads fa.nLength bytes from both
  // frames.
  ASSERT_EQ(fb.nLength, fa.nLength);
  // Both recordings come from the same sample, so the decrypted first key frame must equal the
  // plain one byte for byte.
  EXPECT_EQ(std::memcmp(fa.pData, fb.pData, static_cast<size_t>(fa.nLength)), 0);
  EXPECT_EQ(search.CreateRecFile((f.Volume(1) + "missing.dat").c_str(), 0, nullptr, 0, 1, &result), nullptr);
  EXPECT_EQ(result, AVFILE_FAIL);
}

// A global counter for the same reason as g_groups: the callback cannot capture. It is reset
// before each count.
int g_events = 0;
void CountEvent(const AVFILEEventItem_S*, intptr_t) { ++g_events; }

TEST(DiskSearch, EventsComeFromTheTwoTextLogsOnly) {
  TempDir dir;
  const lunoq::SystemTime t = lunoq::MicrosToUtc(kFixtureStart);
  const std::vector<datgen::TextLogLine> lines = {{t, "IO_IN_1 alarm start"}, {t, "system start"}};
  ASSERT_TRUE(datgen::WriteTextLog(dir / "guilog1.txt", lines));
  ASSERT_TRUE(datgen::WriteTextLog(dir / "operate1.txt", lines));
  // This file holds the same lines as the other two, so reading it by mistake would raise the
  // count above the expected one.
  ASSERT_TRUE(datgen::WriteTextLog(dir / "guilog2.txt", lines));
  // The expected number comes from parsing the two logs directly, so the test does not fix how
  // many lines count as events.
  int expected = 0;
  for (const char* name : {"guilog1.txt", "operate1.txt"}) {
    g_events = 0;
    CLunoqDatLog log;
    log.SetCallback(CountEvent, 0);
    log.Parse((dir / name).c_str());
    expected += g_events;
  }
  // Without this, a parser that reports nothing would let the comparison pass as 0 against 0.
  ASSERT_GT(expected, 0);
  // No disk is added: the event search works on the folder it is given and does not need an index.
  DiskFixture f;
  CFileSearchDiskDat search(f.manager.get());
  g_events = 0;
  EXPECT_EQ(search.ExportSearchEvent(dir.Path().c_str(), 0, CountEvent), AVFILE_OK);
  EXPECT_EQ(g_events, expected);
  EXPECT_EQ(search.ExportSearchEvent("", 0, CountEvent), AVFILE_FAIL);
}

}  // namespace
}  // namespace lunoq::test
