// lunoq-play from the program folder on a recorder folder of our writer:
// the first group opens, every channel shows pictures, the report tells it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "support/TempDir.h"
#include "tools/ToolRun.h"
#include "tools/DatWriter.h"

namespace {

using lunoq::test::ToolRun;

ToolRun RunTool(const std::string& args) { return lunoq::test::RunProgramTool("lunoq-play", args); }

}  // namespace

// Whether the channel's line tells every one of its pictures shown or dropped
// for being late (where the machine did not keep up), the side-data frames
// delivered and the end reached.
namespace {
bool PlayedWhole(const std::string& out, int channel, int pictures, int side) {
  const std::regex line("channel " + std::to_string(channel) +
                        R"(: (\d+) pictures shown, (\d+) late ones dropped, (\d+) side-data frames, at its end)");
  std::smatch m;
  if (!std::regex_search(out, m, line)) return false;
  return std::stoi(m[1]) + std::stoi(m[2]) == pictures && std::stoi(m[3]) == side && std::stoi(m[1]) > 0;
}
}  // namespace

TEST(PlayTool, PlaysTheFirstGroupOfAFolderAndReportsEveryChannel) {
  lunoq::test::TempDir dir;
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = 4;  // two channels, each file 2 s after the last: one group of four files
  spec.channels = 2;
  spec.seconds = 2;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::WriteRecorderFolder(dir.Path() + "/day/", spec, &error)) << error;

  const ToolRun r = RunTool("--seconds 1 " + dir.Path() + "/day");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("group: 4 of 4 channels opened"), std::string::npos) << r.out;
  const std::regex line(R"(channel (\d+): (\d+) pictures shown, (\d+) late ones dropped, (\d+) side-data frames)");
  int channels = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
    EXPECT_GT(std::stoi((*it)[2]), 5) << it->str();
    ++channels;
  }
  EXPECT_EQ(channels, 4) << r.out;
  EXPECT_NE(r.out.find("end: stopped while playing"), std::string::npos) << r.out;
}

// A recorder's day folders with DAT- names and no folder log: the .dat
// plug-in is found without being named and plays all four channels.
TEST(PlayTool, FindsThePluginOfDayFoldersWithDatNames) {
  lunoq::test::TempDir dir;
  std::string error;
  for (int channel = 0; channel < 4; ++channel) {
    lunoq::datgen::SampleRecording sample;
    sample.seconds = 2;
    sample.options.channel = static_cast<uint8_t>(channel);
    const std::string path =
        dir.Path() + "/2023-09-15/DAT-20230915-102030-102031-0-0" + std::to_string(channel) + ".dat";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(lunoq::datgen::WriteSampleRecording(path, sample, &error)) << error;
  }
  const ToolRun r = RunTool("--seconds 1 " + dir.Path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("group: 4 of 4 channels opened"), std::string::npos) << r.out;
}

TEST(PlayTool, PlaysGivenFilesToTheirEnd) {
  lunoq::test::TempDir dir;
  lunoq::datgen::SampleRecording sample;
  sample.seconds = 1;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::WriteSampleRecording(dir.Path() + "/00000000.dat", sample, &error)) << error;
  const ToolRun r = RunTool("--seconds 10 " + dir.Path() + "/00000000.dat");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(PlayedWhole(r.out, 0, 25, 1)) << r.out;
  EXPECT_NE(r.out.find("end: group ended (end callback)"), std::string::npos) << r.out;
}

TEST(PlayTool, FailsOnWhatItCannotPlay) {
  lunoq::test::TempDir dir;
  for (const std::string& args :
       {std::string(""), "--seconds 0 " + dir.Path(), dir.Path(), dir.Path() + "/missing.dat"}) {
    const ToolRun r = RunTool(args);
    EXPECT_NE(r.status, 0) << args << "\n" << r.out;
  }
}

// MP4 and FLV recordings from ffmpeg through the real plug-ins and decoders:
// a group of two record-named MP4 channels, and one FLV file with sound.
TEST(PlayTool, PlaysAnMp4GroupAndAnFlvFileWithEveryPicture) {
  lunoq::test::TempDir dir;
  const std::string pattern = "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25:duration=2 ";
  // A bit rate that keeps each file above the size a search takes without a duration.
  const std::string video = "-c:v libx264 -g 10 -bf 0 -b:v 1M -pix_fmt yuv420p ";
  for (int channel : {0, 1}) {
    const std::string out = dir.Path() + "/group/00_" + std::to_string(channel) + "_0_0_a-20230915102030-b.mp4";
    std::filesystem::create_directories(dir.Path() + "/group");
    ASSERT_EQ(std::system((pattern + video + "'" + out + "' >/dev/null 2>&1").c_str()), 0);
  }
  const std::string flv = dir.Path() + "/one.flv";
  ASSERT_EQ(std::system(
                (pattern + "-f lavfi -i sine=duration=2 " + video + "-c:a aac '" + flv + "' >/dev/null 2>&1").c_str()),
            0);

  ToolRun r = RunTool("--seconds 15 " + dir.Path() + "/group");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("group: 2 of 2 channels opened"), std::string::npos) << r.out;
  EXPECT_TRUE(PlayedWhole(r.out, 0, 50, 0)) << r.out;
  EXPECT_TRUE(PlayedWhole(r.out, 1, 50, 0)) << r.out;

  r = RunTool("--seconds 15 " + flv);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(PlayedWhole(r.out, 0, 50, 0)) << r.out;
  EXPECT_NE(r.out.find("end: group ended (end callback)"), std::string::npos) << r.out;
}
