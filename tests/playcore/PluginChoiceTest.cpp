// Which plug-in reads a recording: the engine over every real plug-in of
// the build, on folders of recordings made by our own writers and ffmpeg.
// A folder is taken by each plug-in one of whose recordings lies in it, each
// finds its own recordings, and what no plug-in reads is reported with why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "playcore/api/AVFileMgr.h"
#include "playcore/playcore.h"
#include "support/EngineFolders.h"
#include "support/TempDir.h"
#include "tools/ContainerWriters.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using lunoq::test::TempDir;

namespace {

constexpr int64_t kStart = 1694773230;  // 2023-09-15 10:20:30 UTC

enum class Kind { kDat, kAvi, kMp4, kMp4Contents, kGrec, kEmpty, kNoise, kCutDat, kDatContents, kText };

struct FileSpec {
  std::string path;  // below the case's root
  Kind kind;
  int channel = 0;
};

struct Layout {
  std::string name;
  std::vector<FileSpec> files;
  std::vector<std::string> plugins;       // the plug-ins that take the root, in order
  std::map<std::string, int> groupFiles;  // per plug-in: the files of its groups
  std::map<std::string, int> unreadable;  // path below the root -> AVPLAY_UNREADABLE_*
  bool damageRecLog = false;              // a recorder folder whose reclog.bin is damaged
};

void Noise(const std::string& path, size_t bytes) {
  std::mt19937 random(static_cast<unsigned>(bytes));
  std::string data(bytes, '\0');
  for (char& c : data) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << data;
}

// The container follows the name unless one is given.
bool Ffmpeg(const std::string& path, const std::string& container = "") {
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 "
      "-g 1 -pix_fmt yuv420p " +
      (container.empty() ? "" : "-f " + container + " ") + "'" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool WriteDat(const std::string& path, int channel, std::string* error) {
  lunoq::datgen::SampleRecording sample;
  sample.startTime = kStart * 1000000;
  sample.seconds = 2;
  sample.options.channel = static_cast<uint8_t>(channel);
  return lunoq::datgen::WriteSampleRecording(path, sample, error);
}

bool WriteGrec(const std::string& path, std::string* error) {
  std::vector<lunoq::datgen::EncodedFrame> frames;
  // Large enough to stay in a group without a known duration (as the ffmpeg clips, all key frames).
  if (!lunoq::datgen::EncodeH264Frames(704, 576, 25, 25, 50, &frames, error)) return false;
  lunoq::datgen::GrecSpec spec;
  spec.resolution = 4;  // 704x576
  lunoq::datgen::CGrecWriter writer;
  if (!writer.Open(path, spec)) return false;
  int64_t time = kStart * 1000000;
  for (const auto& frame : frames) {
    writer.WriteVideo(frame.data.data(), frame.data.size(), time, frame.key);
    time += 40000;
  }
  return writer.Close();
}

class PluginChoice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(AVPLAY_InitializeEx(1), 0); }
  void TearDown() override { AVPLAY_UnInitialize(); }

  // Writes the case's files below root.
  void Make(const Layout& layout, const std::string& root) {
    std::string error;
    for (const FileSpec& file : layout.files) {
      const std::string path = root + file.path;
      fs::create_directories(fs::path(path).parent_path());
      switch (file.kind) {
        case Kind::kDat:
        case Kind::kDatContents:
          ASSERT_TRUE(WriteDat(path, file.channel, &error)) << error;
          break;
        case Kind::kCutDat:
          ASSERT_TRUE(WriteDat(path, file.channel, &error)) << error;
          fs::resize_file(path, 300);
          break;
        case Kind::kAvi:
        case Kind::kMp4:
          ASSERT_TRUE(Ffmpeg(path)) << path;
          break;
        case Kind::kMp4Contents:
          ASSERT_TRUE(Ffmpeg(path, "mp4")) << path;
          break;
        case Kind::kGrec:
          ASSERT_TRUE(WriteGrec(path, &error)) << error;
          break;
        case Kind::kEmpty:
          std::ofstream(path).flush();
          break;
        case Kind::kNoise:
          Noise(path, 70000);  // larger than the size under which groups without a duration drop a file
          break;
        case Kind::kText:
          std::ofstream(path) << "not a recording\n";
          break;
      }
    }
    if (layout.damageRecLog) {
      lunoq::datgen::RecorderFolderSpec spec;
      spec.files = 4;
      spec.channels = 2;
      spec.seconds = 2;
      ASSERT_TRUE(lunoq::datgen::WriteRecorderFolder(root + "2023-09-15/", spec, &error)) << error;
      Noise(root + "2023-09-15/reclog.bin", 600);
    }
  }

  TempDir m_program;
  TempDir m_data;
  lunoq::test::EngineFolders m_folders{m_program.Path(), m_data.Path()};
};

// The files of the reported groups (a file found from the folder and from its day folder counts once).
int32_t CollectFiles(const AVFILEGroupItem_S* group, intptr_t user) {
  EXPECT_GT(group->nCount, 0) << "a group without files";
  for (int i = 0; i < group->nCount; ++i) reinterpret_cast<std::set<std::string>*>(user)->insert(group->szFiles[i]);
  return 0;
}

void CollectDay(const AVFILEDayItem_S* day, intptr_t user) {
  reinterpret_cast<std::vector<std::string>*>(user)->push_back(day->szPath);
}

void CollectUnreadable(const AVPLAYUnreadable_S* item, intptr_t user) {
  (*reinterpret_cast<std::map<std::string, int>*>(user))[item->szPath] = item->nReason;
  EXPECT_NE(item->szText[0], '\0') << item->szPath;
}

// The files of the groups a plug-in reports for the folder and its day folders, as the main program searches.
int SearchAsTheProgramDoes(const std::string& root, const std::string& plugin) {
  std::set<std::string> files;
  AVPLAY_SearchFile(root.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(&files), &CollectFiles);
  std::vector<std::string> days;
  AVPLAY_SearchDay(root.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(&days), &CollectDay);
  for (const std::string& day : days)
    AVPLAY_SearchFile(day.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(&files), &CollectFiles);
  return static_cast<int>(files.size());
}

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"day folders with DAT names, four channels",
       {{"2023-09-15/DAT-20230915-102030-102031-0-00.dat", Kind::kDat, 0},
        {"2023-09-15/DAT-20230915-102030-102031-0-01.dat", Kind::kDat, 1},
        {"2023-09-15/DAT-20230915-102030-102031-0-02.dat", Kind::kDat, 2},
        {"2023-09-15/DAT-20230915-102030-102031-0-03.dat", Kind::kDat, 3}},
       {"recplug_dat.so"},
       {{"recplug_dat.so", 4}},
       {}},
      {".dat and .avi recordings in one folder",
       {{"DAT-20230915-102030-102031-0-00.dat", Kind::kDat, 0},
        {"DAT-20230915-102030-102031-0-01.dat", Kind::kDat, 1},
        {"DAT-20230915-102100-102102-0-00.avi", Kind::kAvi}},
       {"recplug_avi.so", "recplug_dat.so"},
       {{"recplug_avi.so", 1}, {"recplug_dat.so", 2}},
       {}},
      {".dat recordings under names of their own",
       {{"front.dat", Kind::kDat, 0}, {"rear.dat", Kind::kDat, 1}},
       {"recplug_dat.so"},
       {{"recplug_dat.so", 2}},
       {}},
      {"GREC, MP4 and .dat recordings in one folder",
       {{"CAMERA00-230915-102030-000000-00500100.grec", Kind::kGrec},
        {"00_0_0_0_a-20230915102100-b.mp4", Kind::kMp4},
        {"DAT-20230915-102030-102031-0-00.dat", Kind::kDat, 0}},
       {"recplug_dat.so", "recplug_mp4.so", "recplug_ttx.so"},
       {{"recplug_dat.so", 1}, {"recplug_mp4.so", 1}, {"recplug_ttx.so", 1}},
       {}},
      {"a recorder folder whose reclog.bin is damaged", {}, {"recplug_dat.so"}, {{"recplug_dat.so", 4}}, {}, true},
      {"good recordings beside damaged, empty and renamed ones",
       {{"DAT-20230915-102030-102031-0-00.dat", Kind::kDat, 0},
        {"empty.dat", Kind::kEmpty},
        {"cut.dat", Kind::kCutDat},
        {"noise.avi", Kind::kNoise},
        {"moved.avi", Kind::kDatContents},
        {"moved.flv", Kind::kMp4Contents},
        {"notes.txt", Kind::kText}},
       {"recplug_dat.so"},
       {{"recplug_dat.so", 1}},
       {{"empty.dat", AVPLAY_UNREADABLE_EMPTY},
        {"cut.dat", AVPLAY_UNREADABLE_DAMAGED},
        {"noise.avi", AVPLAY_UNREADABLE_DAMAGED},
        {"moved.avi", AVPLAY_UNREADABLE_RENAMED},
        {"moved.flv", AVPLAY_UNREADABLE_RENAMED}}},
      {"only bad inputs",
       {{"empty.dat", Kind::kEmpty},
        {"noise.dat", Kind::kNoise},
        {"noise.avi", Kind::kNoise},
        {"noise.grec", Kind::kNoise},
        {"DAT-20230915-102030-102031-0-00.dat", Kind::kCutDat},
        {"notes.txt", Kind::kText}},
       {},
       {},
       {{"empty.dat", AVPLAY_UNREADABLE_EMPTY},
        {"noise.dat", AVPLAY_UNREADABLE_DAMAGED},
        {"noise.avi", AVPLAY_UNREADABLE_DAMAGED},
        {"noise.grec", AVPLAY_UNREADABLE_DAMAGED},
        {"DAT-20230915-102030-102031-0-00.dat", AVPLAY_UNREADABLE_DAMAGED}}},
  };
  return layouts;
}

}  // namespace

TEST_F(PluginChoice, EveryRecordingOfAFolderIsFoundByThePluginThatReadsIt) {
  int index = 0;
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const std::string root = fs::path(m_data.Path() + "/case" + std::to_string(index++) + "/").lexically_normal();
    fs::create_directories(root);
    Make(layout, root);
    if (HasFatalFailure()) return;

    char names[16][48] = {};
    const int found = AVPLAY_CheckFolderPlugins(root.c_str(), nullptr, 0, 0, names, 16);
    std::vector<std::string> plugins(names, names + std::min(found, 16));
    EXPECT_EQ(plugins, layout.plugins);

    // Every plug-in is asked, also those that do not take the folder: none
    // lists a group that holds no recording it reads.
    std::map<std::string, int> groupFiles;
    const std::string all = CAVFileMgr::GetInstance()->Names();
    for (size_t from = 0; from <= all.size();) {
      const size_t comma = std::min(all.find(',', from), all.size());
      const std::string plugin = all.substr(from, comma - from);
      from = comma + 1;
      if (plugin == kDiskPluginFileName) continue;
      if (const int files = SearchAsTheProgramDoes(root, plugin)) groupFiles[plugin] = files;
    }
    EXPECT_EQ(groupFiles, layout.groupFiles);

    std::map<std::string, int> unreadable;
    const int reported =
        AVPLAY_SearchUnreadable(root.c_str(), nullptr, 0, reinterpret_cast<intptr_t>(&unreadable), &CollectUnreadable);
    std::map<std::string, int> relative;
    for (const auto& [path, reason] : unreadable) relative[path.substr(root.size())] = reason;
    EXPECT_EQ(relative, layout.unreadable);
    EXPECT_EQ(reported, static_cast<int>(layout.unreadable.size()));

    // Files the caller already knows to read are not looked at again: with
    // all but the first named, only the first is reported.
    if (unreadable.empty()) continue;
    std::vector<const char*> known;
    for (const auto& [path, reason] : unreadable)
      if (path != unreadable.begin()->first) known.push_back(path.c_str());
    std::map<std::string, int> again;
    EXPECT_EQ(AVPLAY_SearchUnreadable(root.c_str(), known.data(), static_cast<int>(known.size()),
                                      reinterpret_cast<intptr_t>(&again), &CollectUnreadable),
              1);
    EXPECT_EQ(again.count(unreadable.begin()->first), 1u);
  }
}

TEST_F(PluginChoice, AFileOpensThroughThePluginOfItsContents) {
  std::string error;
  const std::string dir = (fs::path(m_data.Path()) / "").lexically_normal().string();
  const std::string plain = dir + "a.dat";
  const std::string moved = dir + "moved.avi";
  ASSERT_TRUE(WriteDat(plain, 0, &error)) << error;
  ASSERT_TRUE(WriteDat(moved, 0, &error)) << error;
  Noise(dir + "noise.dat", 70000);

  char name[48] = {};
  EXPECT_EQ(AVPLAY_CheckFileName(plain.c_str(), name), 0);
  EXPECT_STREQ(name, "recplug_dat.so");
  EXPECT_EQ(AVPLAY_CheckFile(plain.c_str(), nullptr, 0, 0, name, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "recplug_dat.so");
  EXPECT_EQ(AVPLAY_CheckFile((dir + "noise.dat").c_str(), nullptr, 0, 0, name, nullptr, nullptr), 1);
  // The name is the GREC plug-in's no more than any other's.
  EXPECT_NE(AVPLAY_CheckFileName((dir + "a.bin").c_str(), name), 0);

  for (const std::string& path : {plain, moved}) {
    int result = 1;
    std::unique_ptr<CAVFile> file(
        CAVFileMgr::GetInstance()->OpenFile(nullptr, path.c_str(), 0, nullptr, 0, 0, &result));
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(result, 0);
    _tagAVFILEFrame_S frame{}, second{};
    EXPECT_EQ(file->ReadFrame(&frame, &second), 0) << path;
    EXPECT_GT(frame.nLength, 0) << path;
  }

  // One file asked for by name is reported whatever its name.
  std::map<std::string, int> unreadable;
  Noise(dir + "noise.bin", 1000);
  EXPECT_EQ(
      AVPLAY_SearchUnreadable((dir + "noise.bin").c_str(), nullptr, 0, reinterpret_cast<intptr_t>(&unreadable), &CollectUnreadable),
      1);
  EXPECT_EQ(unreadable[dir + "noise.bin"], AVPLAY_UNREADABLE_DAMAGED);
  EXPECT_EQ(AVPLAY_SearchUnreadable(plain.c_str(), nullptr, 0, reinterpret_cast<intptr_t>(&unreadable), &CollectUnreadable), 0);
  // A pipe under a recording's name is told, never waited on.
  ASSERT_EQ(mkfifo((dir + "pipe.dat").c_str(), 0600), 0);
  EXPECT_EQ(
      AVPLAY_SearchUnreadable((dir + "pipe.dat").c_str(), nullptr, 0, reinterpret_cast<intptr_t>(&unreadable), &CollectUnreadable),
      1);
  EXPECT_EQ(unreadable[dir + "pipe.dat"], AVPLAY_UNREADABLE_ACCESS);
}
