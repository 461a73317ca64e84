// The engine over the real .dat and disk plug-ins, copied from the build's
// program folder into a temporary one, on recordings our own writer makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "playcore/api/AVFileMgr.h"
#include "playcore/playcore.h"
#include "support/EngineFolders.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using lunoq::test::TempDir;

namespace {

// Drives the engine through its AVPLAY exports against recordings generated inside each test, then
// compares what comes back with what the writer was asked for. The folder members exist before
// SetUp starts the engine, and TearDown stops it before they are destroyed, so the engine runs
// only while its folders are there. Search results arrive through callbacks that append to a
// vector, whose address travels as the user value.
class RealPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the engine starts, because SDL picks its drivers when a subsystem is initialised.
    // The dummy drivers need neither a display nor a sound device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  }
  void TearDown() override { AVPLAY_UnInitialize(); }

  // Both folders must stay declared above m_folders: members are built in declaration order, and
  // it takes their paths.
  TempDir m_program;
  TempDir m_data;
  // The disk plug-in looks at an empty machine: no recorder disk is found.
  lunoq::test::EngineFolders m_folders{m_program.Path(), m_data.Path(), {"recplug_dat.so", "recplug_diskdat.so"}};
};

// Copies the item, so the test can look at it after the callback has returned.
void CollectDay(const AVFILEDayItem_S* item, intptr_t user) {
  reinterpret_cast<std::vector<AVFILEDayItem_S>*>(user)->push_back(*item);
}
int32_t CollectGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user)->push_back(*group);
  return 0;
}

}  // namespace

TEST_F(RealPlugins, AreFoundOrderedAndBound) {
  CAVFileMgr* manager = CAVFileMgr::GetInstance();
  // Compares the whole list, so an extra plug-in, a lost one or a changed order fails.
  EXPECT_EQ(manager->Names(), "recplug_dat.so,recplug_diskdat.so");
  EXPECT_EQ(manager->FindEntity("recplug_dat.so")->MissingCount(), 0);
  EXPECT_EQ(manager->FindEntity("recplug_diskdat.so")->MissingCount(), 0);
}

TEST_F(RealPlugins, CheckAndSearchARecorderFolder) {
  // The folder's name is the source of the date expected from the day search below. The closing
  // slash matters, as file names are appended directly.
  const std::string day = m_data / "root/2023-09-15/";
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = 4;
  spec.channels = 2;
  spec.seconds = 2;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::WriteRecorderFolder(day, spec, &error)) << error;

  char name[48] = {};
  ASSERT_EQ(AVPLAY_CheckFolder(day.c_str(), nullptr, 0, 1, name, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "recplug_dat.so");
  EXPECT_EQ(AVPLAY_CheckFile((day + "00000001.dat").c_str(), nullptr, 0, 1, name, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "recplug_dat.so");

  std::vector<AVFILEDayItem_S> days;
  EXPECT_EQ(
      AVPLAY_SearchDay((m_data / "root/").c_str(), "recplug_dat.so", reinterpret_cast<intptr_t>(&days), &CollectDay),
      0);
  // Stops the test here on a wrong count, since days[0] must exist for the checks that follow.
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].nYear, 2023);
  EXPECT_EQ(days[0].nMonth, 9);
  EXPECT_EQ(days[0].nDay, 15);

  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(AVPLAY_SearchFile(day.c_str(), "recplug_dat.so", reinterpret_cast<intptr_t>(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u);  // the writer starts the files 2 s apart: one group
  EXPECT_EQ(groups[0].nCount, 4);

  std::vector<AVFILEGroupItem_S> matches;
  EXPECT_EQ(AVPLAY_SearchMatchFile((day + "00000000.dat").c_str(), "recplug_dat.so",
                                   reinterpret_cast<intptr_t>(&matches), &CollectGroup),
            0);
  ASSERT_FALSE(matches.empty());
  EXPECT_NE(std::string(matches[0].szFiles[0]).find("00000000.dat"), std::string::npos);
}

TEST_F(RealPlugins, ExportPtsWritesOneLinePerFrame) {
  const std::string recording = m_data / "00000001.dat";
  lunoq::datgen::SampleRecording sample;
  sample.seconds = 2;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::WriteSampleRecording(recording, sample, &error)) << error;

  const std::string text = m_data / "pts.txt";
  ASSERT_EQ(AVPLAY_ExportPTS(recording.c_str(), text.c_str(), nullptr, 0), 0);
  std::ifstream in(text);
  std::string line;
  // getline removes only the line feed, so the pattern allows a carriage return before it.
  const std::regex format(R"(type=([0-3]), pts=(\d+), size=(\d+)\r?)");
  int lines = 0, video = 0, audio = 0, side = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, format)) << line;
    const int type = std::stoi(m[1]);
    // A comparison adds 0 or 1, so types 0 and 1 both count as video.
    video += type <= 1;
    audio += type == 2;
    side += type == 3;
    ++lines;
  }
  EXPECT_EQ(video, 2 * 25);  // 25 fps for two seconds
  EXPECT_EQ(audio, 2 * 25);  // one G.711 frame per picture
  EXPECT_GE(side, 2);        // one side-data block per second
  EXPECT_EQ(lines, video + audio + side);

  // A file with a recording's name but no frames gives 1.
  std::ofstream(m_data / "00000002.dat") << "";
  EXPECT_EQ(AVPLAY_ExportPTS((m_data / "00000002.dat").c_str(), text.c_str(), nullptr, 0), 1);
}
