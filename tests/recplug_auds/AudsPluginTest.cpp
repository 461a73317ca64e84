// recplug_auds.so as the engine loads it: exactly the 34 exports, day and
// folder searches with their groups over a generated recorder folder, shared
// opens, and the H.264 it reads back judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "recplug_auds/AudsFixtures.h"
#include "support/CommandOutput.h"
#include "support/LibrarySymbols.h"
#include "support/PluginHost.h"

using namespace lunoq::test;
namespace datgen = lunoq::datgen;

namespace {

// Tests the AUDS plug-in through its export table on files generated in m_dir. SetUp ends a test
// early when the plug-in did not load, and skips it when no frames could be encoded. AudsAt makes
// files for the searches, whose callbacks collect results into g_days or into a vector passed as
// the user value. The sharing test follows one handle through two opens and closes. The last test
// turns the frames read back into a plain H.264 stream and lets ffprobe and ffmpeg judge it.
class AudsPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_host.Loaded()) << m_host.Error() << m_host.Missing();
    if (AudsFrames().empty()) GTEST_SKIP() << "libx264 is not available";
  }
  const PluginApi& Api() { return m_host.Api(); }
  std::string AudsAt(const std::string& folder, int channel, int hour, int minute, int second) {
    lunoq::SystemTime t = lunoq::MicrosToUtc(kAudsStart);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    // The requested time goes into the name alone; the contents keep starting at kAudsStart. The
    // grouping test therefore depends on the plug-in taking times from file names.
    const std::string path = m_dir / (folder + datgen::AudsName(t, channel, 25, false));
    AudsSpec spec;
    spec.frames = 30;
    WriteAuds(path, spec);
    return path;
  }

  TempDir m_program;
  // Must follow m_program, whose path it is built with.
  PluginHost m_host{"recplug_auds.so", m_program.Path()};
  TempDir m_dir;
};

TEST_F(AudsPlugin, ExportsExactlyTheInterface) {
  ASSERT_TRUE(HaveCommand("nm"));
  const std::set<std::string> names = DefinedFunctions(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_auds.so");
  const std::set<std::string> expected(std::begin(kAVFileExportNames), std::end(kAVFileExportNames));
  // Comparing whole sets makes an extra exported function fail the test just as a missing one
  // does.
  EXPECT_EQ(names, expected);
}

std::vector<AVFILEDayItem_S> g_days;
// The user value is ignored and results go to the global list, so a test has to clear g_days
// before it searches.
void CollectDay(const AVFILEDayItem_S* day, intptr_t) { g_days.push_back(*day); }
int32_t CollectGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  // The user value is the address of the caller's vector, which must outlive the search call.
  reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user)->push_back(*group);
  return 0;
}

TEST_F(AudsPlugin, DaysAndGroupsOfARecorderFolder) {
  for (const char* day : {"2023-05-01/", "2023-5-02/", "2023-05-03_A/"})
    std::filesystem::create_directories(m_dir / day);
  g_days.clear();
  EXPECT_EQ(Api().AVFILE_SearchDay(m_dir.Path().c_str(), 0, &CollectDay), 0);
  std::set<std::string> days;
  for (const auto& d : g_days) days.insert(d.szPath);
  // The folder 2023-5-02 is left out because its month has one digit, while a suffix after a full
  // date, as in 2023-05-03_A, is accepted.
  EXPECT_EQ(days, (std::set<std::string>{m_dir / "2023-05-01/", m_dir / "2023-05-03_A/"}));

  const std::string day = "2023-05-01/";
  // The channels are written as 2, 0, 1 so that the sorted order expected below cannot come from
  // the order of creation. The times 10:00:00, 10:00:00 and 10:00:03 form one group, and 10:00:10
  // and 10:00:14 one each, which puts the limit between three and four seconds.
  AudsAt(day, 2, 10, 0, 0);
  AudsAt(day, 0, 10, 0, 0);
  const std::string match = AudsAt(day, 1, 10, 0, 3);  // three seconds later: the same group
  AudsAt(day, 0, 10, 0, 10);
  AudsAt(day, 1, 10, 0, 14);  // four seconds later: a group of its own
  std::vector<AVFILEGroupItem_S> groups;
  EXPECT_EQ(Api().AVFILE_SearchFile((m_dir / day).c_str(), reinterpret_cast<intptr_t>(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].nCount, 3);
  EXPECT_EQ(std::vector<int>(groups[0].nChannels, groups[0].nChannels + 3), (std::vector<int>{0, 1, 2}))
      << "channels reported sorted";
  EXPECT_EQ(groups[1].nCount, 1);
  EXPECT_EQ(groups[2].nCount, 1);

  groups.clear();
  // The file given is neither the earliest nor the lowest channel of its group, yet the whole
  // group of three must come back.
  EXPECT_EQ(Api().AVFILE_SearchMatchFile(match.c_str(), reinterpret_cast<intptr_t>(&groups), &CollectGroup), 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].nCount, 3);
  // The user value is 0, so this also relies on the callback not being called when nothing is
  // found; CollectGroup would write through a null pointer.
  EXPECT_EQ(Api().AVFILE_SearchMatchFile("no-folder.h264", 0, &CollectGroup), 1);

  EXPECT_EQ(Api().AVFILE_CheckFolder(m_dir.Path().c_str(), nullptr, 0, 1, nullptr, nullptr), 0)
      << "found in a day folder";
  EXPECT_EQ(Api().AVFILE_SearchEvent(m_dir.Path().c_str(), 0, nullptr), 0);
}

TEST_F(AudsPlugin, AGroupHoldsAtMostSixteenFiles) {
  std::vector<datgen::EncodedFrame> frames = AudsFrames();
  // The frames are doubled to 150 to lift each raw file above the 64 KiB that the assertion below
  // checks.
  frames.insert(frames.end(), AudsFrames().begin(), AudsFrames().end());
  for (int channel = 0; channel < 17; ++channel) {
    char name[64];
    // The names differ in the channel field alone, so all 17 files share one start time, and the
    // 11 after the date is the hour checked at the end.
    std::snprintf(name, sizeof name, "02_%02d_1A_3_2023050111000099.h264", channel);
    ASSERT_TRUE(datgen::WriteRawH264(m_dir / name, frames));
  }
  ASSERT_GT(std::filesystem::file_size(m_dir / "02_00_1A_3_2023050111000099.h264"), 0x10000u)
      << "a file of at most 64 KiB without a duration is left out";
  std::vector<AVFILEGroupItem_S> groups;
  Api().AVFILE_SearchFile(m_dir.Path().c_str(), reinterpret_cast<intptr_t>(&groups), &CollectGroup);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].nCount, 16);
  // Channels 0 to 15 are kept. The seventeenth file is dropped and does not open a second group,
  // as the count of one group above shows.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(groups[0].nChannels[i], i);
  EXPECT_EQ(groups[0].stStart.wHour, 11);
}

TEST_F(AudsPlugin, OnePathOpenedTwiceSharesOneRewoundObject) {
  const std::string path = AudsAt("", 0, 10, 0, 0);
  AVFILEHANDLE a = nullptr, b = nullptr;
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &a), 0);
  AVFILEFrame_S frame{}, side{};
  for (int i = 0; i < 5; ++i) Api().AVFILE_FEReadFrame(a, &frame, &side);
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &b), 0);
  EXPECT_EQ(a, b);
  ASSERT_EQ(Api().AVFILE_FEReadFrame(b, &frame, &side), 0);
  EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_AUDIO) << "rewound: the audio before the first picture again";
  // Two opens need two closes: the first must leave the shared object usable through b.
  EXPECT_EQ(Api().AVFILE_FECloseFile(a), 0);
  EXPECT_EQ(Api().AVFILE_FEReadFrame(b, &frame, &side), 0) << "still open for the second holder";
  EXPECT_EQ(Api().AVFILE_FECloseFile(b), 0);
  EXPECT_EQ(Api().AVFILE_FECloseFile(nullptr), 1);
  EXPECT_EQ(Api().AVFILE_FEReadFrame(nullptr, &frame, &side), 1);
}

// The video payloads of a file, one after the other, as an Annex-B stream.
std::string VideoStream(const PluginWalk& walk) {
  std::string out;
  for (const WalkedFrame& f : walk.frames) {
    // Audio and side data are left out because their bytes would corrupt the stream. Video
    // payloads can simply be joined, since Annex-B start codes mark where each unit begins.
    if (f.kind == AVFILE_FRAME_VIDEO_KEY || f.kind == AVFILE_FRAME_VIDEO) out.append(f.data.begin(), f.data.end());
  }
  return out;
}

TEST_F(AudsPlugin, ReadBackH264DecodesWithOutsideTools) {
  if (!HaveCommand("ffprobe") || !HaveCommand("ffmpeg")) GTEST_SKIP() << "ffprobe or ffmpeg missing";
  const std::string auds = m_dir / datgen::AudsName(lunoq::MicrosToUtc(kAudsStart), 0, 25, false);
  WriteAuds(auds, {});
  const std::string raw = m_dir / "CH01_20230501-100000.h264";
  ASSERT_TRUE(datgen::WriteRawH264(raw, AudsFrames()));
  const struct {
    std::string path;
    const char* frames;  // what ffprobe counts
  } cases[] = {{auds, "75"}, {raw, "75"}};
  for (const auto& c : cases) {
    WalkOptions options;
    // VideoStream needs the frame bytes, so the walk is told to keep them.
    options.keepPayloads = true;
    options.check = false;
    const PluginWalk walk = WalkPluginFile(Api(), c.path, options);
    ASSERT_TRUE(walk.Opened()) << c.path;
    const std::string stream = m_dir / "stream.h264";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffprobe opens it. Truncation removes what the previous case left.
    std::ofstream(stream, std::ios::binary | std::ios::trunc) << VideoStream(walk);
    const std::string probe = CommandOutput(
        "ffprobe -v error -f h264 -count_frames -select_streams v:0 "
        "-show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
        stream + "'");
    // For both cases the expected line is 176,144,75, where the last number counts frames actually
    // decoded.
    EXPECT_EQ(probe, std::to_string(kAudsWidth) + "," + std::to_string(kAudsHeight) + "," + c.frames + "\n") << c.path;
    // With -xerror ffmpeg stops with a failing exit code on an error, so a zero result means the
    // whole stream was decoded without one.
    EXPECT_EQ(std::system(("ffmpeg -v error -xerror -f h264 -i '" + stream + "' -f null - 2>/dev/null").c_str()), 0)
        << c.path;
  }
}

}  // namespace
