// A host of recplug_diskdat.so: loads the plug-in from the program folder,
// binds its 34 exports by name, and finds, searches and plays a recorder
// disk made of a disk image standing in a made-up machine's device folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "DiskFixtures.h"
#include "recplug_common/AVFileExport.h"
#include "recplug_dat/DatFixtures.h"
#include "recplug_common/DiskPluginName.h"

namespace lunoq::test {
namespace {

struct Host {
  void* library = nullptr;
  std::map<std::string, void*> exports;
  template <typename Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(exports.at(name));
  }
};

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

    dir.Write("program/LOG.INI", "[LOG]\nLEVEL=2\n");
    setenv("LUNOQ_PROGRAM_DIR", (dir.Path() + "program/").c_str(), 1);
    setenv("LUNOQ_BLOCK_DEVICE_ROOT", (dir.Path() + "machine/").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("LUNOQ_BLOCK_DEVICE_ROOT");
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    const std::string path = std::string(LUNOQ_PROGRAM_FOLDER) + "/" + kDiskPluginFileName;
    host.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(host.library, nullptr) << dlerror();
    for (const char* name : kAVFileExportNames) {
      void* fn = dlsym(host.library, name);
      ASSERT_NE(fn, nullptr) << name;
      host.exports[name] = fn;
    }
    ASSERT_EQ(host.Get<AVFILE_Initialize_Fn>("AVFILE_Initialize")(), AVFILE_OK);
  }
  void TearDown() override {
    if (!host.library) return;
    host.Get<AVFILE_UnInitialize_Fn>("AVFILE_UnInitialize")();
    dlclose(host.library);
  }

  Host host;
  static TempDir* s_dir;
  static std::string s_volume;
};

TempDir* DiskPluginHost::s_dir = nullptr;
std::string DiskPluginHost::s_volume;

TEST_F(DiskPluginHost, BindsAllExportsFindsTheDiskAndPlaysAGroup) {
  EXPECT_EQ(host.exports.size(), static_cast<size_t>(AVFILE_EXPORT_COUNT));
  auto checkName = host.Get<AVFILE_CheckFileName_Fn>("AVFILE_CheckFileName");
  EXPECT_EQ(checkName("/m/00000001.dat"), AVFILE_OK);
  EXPECT_EQ(checkName("/m/0000001.dat"), AVFILE_FAIL);

  // The folder given is not looked at: the machine's drives are scanned.
  ASSERT_EQ(host.Get<AVFILE_CheckFolder_Fn>("AVFILE_CheckFolder")("/somewhere/else/", nullptr, 0, 0, nullptr,
                                                                   nullptr),
            AVFILE_OK);

  g_days = 0;
  host.Get<AVFILE_SearchDay_Fn>("AVFILE_SearchDay")(s_volume.c_str(), 0,
                                                    [](const AVFILEDayItem_S*, intptr_t) { ++g_days; });
  EXPECT_EQ(g_days, 0);

  g_groups.clear();
  ASSERT_EQ(host.Get<AVFILE_SearchFile_Fn>("AVFILE_SearchFile")("/another/root/", 0,
                                                                [](const AVFILEGroupItem_S* g, intptr_t) {
                                                                  g_groups.push_back(*g);
                                                                  return 0;
                                                                }),
            AVFILE_OK);
  ASSERT_EQ(g_groups.size(), 1u);
  const AVFILEGroupItem_S& group = g_groups[0];
  ASSERT_EQ(group.nCount, 2);
  EXPECT_EQ(lunoq::UtcToMicros(group.stStart), int64_t{kDay + 3600} * 1000000);
  EXPECT_EQ(group.nDuration, 3000);
  std::map<std::string, int> flags;
  for (int i = 0; i < group.nCount; ++i) flags[group.szFiles[i]] = group.nFlags[i];
  EXPECT_EQ(flags[s_volume + "00000000.dat"], 0);
  EXPECT_EQ(flags[s_volume + "00000001.dat"], AVFILE_GROUP_FLAG_ALARM);

  auto open = host.Get<AVFILE_FEOpenFile_Fn>("AVFILE_FEOpenFile");
  auto close = host.Get<AVFILE_FECloseFile_Fn>("AVFILE_FECloseFile");
  auto read = host.Get<AVFILE_FEReadFrame_Fn>("AVFILE_FEReadFrame");
  auto info = host.Get<AVFILE_FEGetFileInfo_Fn>("AVFILE_FEGetFileInfo");
  auto seek = host.Get<AVFILE_FESeekIFrame_Fn>("AVFILE_FESeekIFrame");
  auto backward = host.Get<AVFILE_FEBackwardIFrame_Fn>("AVFILE_FEBackwardIFrame");
  for (int i = 0; i < group.nCount; ++i) {
    SCOPED_TRACE(group.szFiles[i]);
    AVFILEHANDLE h = nullptr;
    ASSERT_EQ(open(group.szFiles[i], group.nChannels[i], nullptr, 0, 1, &h), AVFILE_OK);
    AVFILEFileInfo_S fi{};
    ASSERT_EQ(info(h, &fi), AVFILE_OK);
    EXPECT_EQ(fi.nChannel, group.nChannels[i]);
    EXPECT_EQ(fi.nAlarm, group.nFlags[i] & AVFILE_GROUP_FLAG_ALARM);
    int video = 0, keys = 0, audio = 0, side = 0;
    int64_t last = 0;
    AVFILEFrame_S frame{};
    for (int n = 0; n < 10000 && read(h, &frame, nullptr) == AVFILE_OK; ++n) {
      ASSERT_NE(frame.pData, nullptr);
      if (frame.nFrameType == AVFILE_FRAME_VIDEO_KEY || frame.nFrameType == AVFILE_FRAME_VIDEO) {
        ++video;
        keys += frame.nFrameType == AVFILE_FRAME_VIDEO_KEY;
        EXPECT_GE(frame.llTime, last);
        last = frame.llTime;
      }
      audio += frame.nFrameType == AVFILE_FRAME_AUDIO;
      side += frame.nFrameType == AVFILE_FRAME_SIDEDATA;
    }
    EXPECT_EQ(video, 50);
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(audio, 50);
    EXPECT_EQ(side, 2);
    // Key frames at 0 s and 1 s: seek to the second and read it; backward
    // steps then give it, the first key frame, and the beginning.
    ASSERT_EQ(seek(h, fi.llFirstTime + 1000000), AVFILE_OK);
    ASSERT_EQ(read(h, &frame, nullptr), AVFILE_OK);
    EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
    const int64_t secondKey = frame.llTime;
    ASSERT_EQ(backward(h, &frame, nullptr), AVFILE_OK);
    EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
    EXPECT_EQ(frame.llTime, secondKey);
    ASSERT_EQ(backward(h, &frame, nullptr), AVFILE_OK);
    EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
    EXPECT_LT(frame.llTime, secondKey);
    EXPECT_NE(backward(h, &frame, nullptr), AVFILE_OK);
    EXPECT_EQ(close(h), AVFILE_OK);
  }
  AVFILEHANDLE h = nullptr;
  EXPECT_EQ(open((s_volume + "00000007.dat").c_str(), 0, nullptr, 0, 1, &h), AVFILE_FAIL);

  // The plug-in writes its log under its own module name.
  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s_dir->Path() + "program/Log", ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.rfind("recplug_diskdat----", 0) != 0) continue;
    found |= ReadFileBytes(entry.path().string()).find("CRecFileInfoMgr::ReadSectionInfo read suc") !=
             std::string::npos;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lunoq::test
