// A host of recplug_diskdat.so: loads the plug-in from the program folder
// through the plug-ins' test host, finds and searches a recorder disk made
// of a disk image standing in a made-up machine's device folder, and walks
// its recordings with the shared plug-in harness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>

#include "DiskFixtures.h"
#include "recplug_common/AVFileExport.h"
#include "recplug_common/DiskPluginName.h"
#include "recplug_dat/DatFixtures.h"
#include "support/PluginHarness.h"
#include "support/PluginHost.h"

namespace lunoq::test {
namespace {

std::vector<AVFILEGroupItem_S> g_groups;
int g_days = 0;

class DiskPluginHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const TempDir& dir = *s_dir;
    // The machine: a removable disk sdb with one partition mounted at media/rec/.
    dir.Write("machine/sys/block/sdb/dev", "8:16\n");
    dir.Write("machine/sys/block/sdb/size", "4000000\n");
    dir.Write("machine/sys/block/sdb/removable", "1\n");
    dir.Write("machine/sys/block/sdb/sdb1/dev", "8:17\n");
    dir.Write("machine/sys/block/sdb/sdb1/size", "3990000\n");
    dir.Write("machine/sys/block/sdb/sdb1/partition", "1\n");
    s_volume = dir.Path() + "media/rec/";
    dir.Write("machine/mountinfo", "30 22 8:17 / " + s_volume + " rw - exfat /dev/sdb1 rw\n");
    std::filesystem::create_directories(dir / "machine/dev");

    datgen::DiskImageSpec spec;
    spec.channels = 4;
    for (uint32_t ch = 0; ch < 2; ++ch) {
      datgen::DiskImageEntry e = Entry(kDay + 3600 + ch, kDay + 3602 + ch, ch, datgen::DiskImageEntry::kRecording);
      e.entry.typeMask[0] = ch == 1 ? 0x8 : 0x1;  // channel 1 recorded an alarm
      e.recording = SmallSample(2);
      e.recording.options.channel = static_cast<uint8_t>(ch);
      spec.entries.push_back(e);
    }
    std::string error;
    ASSERT_TRUE(datgen::WriteRecorderDisk(dir / "machine/dev/sdb", s_volume, spec, &error)) << error;

    std::filesystem::create_directories(dir / "program");
    setenv("LUNOQ_BLOCK_DEVICE_ROOT", (dir.Path() + "machine/").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("LUNOQ_BLOCK_DEVICE_ROOT");
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    m_host = std::make_unique<PluginHost>(kDiskPluginFileName, s_dir->Path() + "program/");
    ASSERT_TRUE(m_host->Loaded()) << m_host->Error() << m_host->Missing();
    ASSERT_EQ(Api().AVFILE_Initialize(), AVFILE_OK);
  }
  void TearDown() override {
    if (m_host && m_host->Loaded()) Api().AVFILE_UnInitialize();
  }
  const PluginApi& Api() const { return m_host->Api(); }

  // The disk's groups, found through a folder that is not the disk's (the
  // folder check finds the disk among the machine's drives).
  std::vector<AVFILEGroupItem_S> SearchGroups() {
    EXPECT_EQ(Api().AVFILE_CheckFolder("/somewhere/else/", nullptr, 0, 0, nullptr, nullptr), AVFILE_OK);
    g_groups.clear();
    EXPECT_EQ(Api().AVFILE_SearchFile("/another/root/", 0,
                                      [](const AVFILEGroupItem_S* g, intptr_t) {
                                        g_groups.push_back(*g);
                                        return 0;
                                      }),
              AVFILE_OK);
    return g_groups;
  }

  std::unique_ptr<PluginHost> m_host;
  static TempDir* s_dir;
  static std::string s_volume;
};

TempDir* DiskPluginHost::s_dir = nullptr;
std::string DiskPluginHost::s_volume;

TEST_F(DiskPluginHost, FindsTheDiskAndGroupsItsRecordings) {
  EXPECT_EQ(Api().AVFILE_CheckFileName("/m/00000001.dat"), AVFILE_OK);
  EXPECT_EQ(Api().AVFILE_CheckFileName("/m/0000001.dat"), AVFILE_FAIL);

  // The folder given is not looked at: the machine's drives are scanned.
  ASSERT_EQ(Api().AVFILE_CheckFolder("/somewhere/else/", nullptr, 0, 0, nullptr, nullptr), AVFILE_OK);

  g_days = 0;
  Api().AVFILE_SearchDay(s_volume.c_str(), 0, [](const AVFILEDayItem_S*, intptr_t) { ++g_days; });
  EXPECT_EQ(g_days, 0);

  const std::vector<AVFILEGroupItem_S> groups = SearchGroups();
  ASSERT_EQ(groups.size(), 1u);
  const AVFILEGroupItem_S& group = groups[0];
  ASSERT_EQ(group.nCount, 2);
  EXPECT_EQ(lunoq::UtcToMicros(group.stStart), int64_t{kDay + 3600} * 1000000);
  EXPECT_EQ(group.nDuration, 3000);
  std::map<std::string, int> flags;
  for (int i = 0; i < group.nCount; ++i) flags[group.szFiles[i]] = group.nFlags[i];
  EXPECT_EQ(flags[s_volume + "00000000.dat"], 0);
  EXPECT_EQ(flags[s_volume + "00000001.dat"], AVFILE_GROUP_FLAG_ALARM);
}

// Each recording of the group, and a name the disk's index does not hold,
// walked by the shared harness: two seconds of 25 pictures with a key
// frame each second, sound with every picture, side data every second.
TEST_F(DiskPluginHost, HarnessWalksTheDisksRecordings) {
  const std::vector<AVFILEGroupItem_S> groups = SearchGroups();
  ASSERT_EQ(groups.size(), 1u);
  const AVFILEGroupItem_S& group = groups[0];
  struct Case {
    std::string path;
    int channel;
    int alarm;
    bool opens;
  };
  std::vector<Case> cases;
  for (int i = 0; i < group.nCount; ++i)
    cases.push_back({group.szFiles[i], group.nChannels[i], group.nFlags[i] & AVFILE_GROUP_FLAG_ALARM, true});
  cases.push_back({s_volume + "00000007.dat", 0, 0, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WalkOptions options;
    options.channel = c.channel;
    options.check = false;
    const PluginWalk walk = WalkPluginFile(Api(), c.path, options);
    if (!c.opens) {
      EXPECT_EQ(walk.openResult, AVFILE_FAIL);
      continue;
    }
    ASSERT_EQ(walk.openResult, AVFILE_OK);
    EXPECT_FALSE(WalkFaults(walk));
    ASSERT_EQ(walk.fileInfoResult, AVFILE_OK);
    EXPECT_EQ(walk.fileInfo.nChannel, c.channel);
    EXPECT_EQ(walk.fileInfo.nAlarm, c.alarm);
    const size_t video = walk.Count(AVFILE_FRAME_VIDEO_KEY) + walk.Count(AVFILE_FRAME_VIDEO);
    EXPECT_EQ(video, 50u);
    EXPECT_EQ(walk.Count(AVFILE_FRAME_VIDEO_KEY), 2u);
    EXPECT_EQ(walk.Count(AVFILE_FRAME_AUDIO), 50u);
    EXPECT_EQ(walk.Count(AVFILE_FRAME_SIDEDATA), 2u);
    std::vector<int64_t> keyTimes;
    int64_t last = 0;
    for (const WalkedFrame& f : walk.frames) {
      if (f.kind != AVFILE_FRAME_VIDEO_KEY && f.kind != AVFILE_FRAME_VIDEO) continue;
      EXPECT_GE(f.time, last);
      last = f.time;
      if (f.kind == AVFILE_FRAME_VIDEO_KEY) keyTimes.push_back(f.time);
    }
    // Steps land on key frames only: forward from the beginning rising up to
    // the last one, backward from there falling.
    ASSERT_FALSE(walk.forwardTimes.empty());
    for (size_t i = 0; i < walk.forwardTimes.size(); ++i) {
      EXPECT_NE(std::find(keyTimes.begin(), keyTimes.end(), walk.forwardTimes[i]), keyTimes.end());
      if (i) {
        EXPECT_GT(walk.forwardTimes[i], walk.forwardTimes[i - 1]);
      }
    }
    EXPECT_EQ(walk.forwardTimes.back(), keyTimes.back());
    ASSERT_FALSE(walk.backwardTimes.empty());
    for (size_t i = 0; i < walk.backwardTimes.size(); ++i) {
      EXPECT_NE(std::find(keyTimes.begin(), keyTimes.end(), walk.backwardTimes[i]), keyTimes.end());
      if (i) {
        EXPECT_LT(walk.backwardTimes[i], walk.backwardTimes[i - 1]);
      }
    }
    EXPECT_EQ(walk.seekResults[0], AVFILE_OK) << "a seek to the first frame's time";
    EXPECT_EQ(walk.closeResult, AVFILE_OK);
  }

  // The plug-in writes its log under its own module name; at level 1 it
  // logs each opened recording, and closes them without a line.
  std::string log;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s_dir->Path() + "program/Log", ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind("recplug_diskdat----", 0) == 0)
      log += ReadFileBytes(entry.path().string());
  }
  EXPECT_NE(log.find("CRecFileInfoMgr::ReadSectionInfo read suc"), std::string::npos);
  EXPECT_NE(log.find("CDiskRecReader::Open: file:"), std::string::npos);
  EXPECT_EQ(log.find("CRecReader::Close file:"), std::string::npos);
}

}  // namespace
}  // namespace lunoq::test
