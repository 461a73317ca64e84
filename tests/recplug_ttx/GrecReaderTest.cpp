// The recplug_ttx code linked into the test: the name rules, the GREC reader
// walked by the shared harness over our fixtures and their damaged variants,
// the three side-data shapes, begin and end times, steps and seeks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/Path.h"
#include "recplug_common/RecPlugin.h"
#include "recplug_ttx/FileSearchTTX.h"
#include "recplug_ttx/FileTTX.h"
#include "recplug_ttx/GrecFixtures.h"
#include "support/PluginHarness.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace lunoq::test;
namespace datgen = lunoq::datgen;

namespace {

// Calls the reader through the statically linked interface, with an environment variable naming a
// temporary program folder. m_program is declared before m_env because its path goes into the
// variable; recordings go to m_dir.
class GrecReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GrecFrames().empty()) GTEST_SKIP() << "libx264 is not available";
    std::ofstream(m_program.Path() + "LOG.INI") << "[LOG]\nLEVEL=3\n";
  }
  // The start time is fixed, so equal arguments give the same path. Tests use this to overwrite a
  // file, and vary the channel when they need two side by side.
  std::string Path(int channel = 0, bool longForm = false) { return m_dir / GrecNameAt(kGrecStart, channel, longForm); }
  TempDir m_program;
  ScopedEnv m_env{"LUNOQ_PROGRAM_DIR", m_program.Path()};
  TempDir m_dir;
  PluginApi m_api = StaticPluginApi();
};

// Needs no fixture, as names are judged without a file behind them. The table covers generated
// names, one long name typed by hand and odd names that merely end in ".grec".
TEST(GrecNames, ShortAndLongFormsAndOtherNames) {
  // The cast is unchecked and relies on the recplug_ttx code being the plug-in linked into this
  // test.
  CFileSearchTTX& search = *static_cast<CFileSearchTTX*>(RecPluginSearch());
  lunoq::SystemTime may{};
  may.wYear = 2023, may.wMonth = 5, may.wDay = 1, may.wHour = 12;
  const std::string shortAlarm = "/r/" + datgen::GrecName(may, 5, 'x', 0, false);
  const std::string shortNormal = "/r/" + datgen::GrecName(may, 3, '1', 6, false);
  // The Windows-style folder checks that a backslash also ends the folder part; the length of 48
  // below would be wrong otherwise.
  const std::string longName = "C:\\r\\" + datgen::GrecName(may, 2, '0', 11, true);
  const std::string longZero = "/r/GRECDEV0-230501-120000-000000-00200000-0000.grec";
  // Pinning the two lengths first makes a change in the name generator fail here and not as a
  // puzzling mismatch in the table.
  ASSERT_EQ(lunoq::FileNamePart(shortAlarm).size(), 43u);
  ASSERT_EQ(lunoq::FileNamePart(longName).size(), 48u);
  // Numbers at the end of a name count channels from 1: "0003" is channel 2, while "0000" leaves
  // the channel unknown. Names without a readable date still succeed, with year 2000 and hour 0.
  // The hour of 45 shows that GetFileTime also answers true for a value no clock has. A rate of -1
  // means that the rate is not asked for.
  const struct {
    std::string path;
    bool mine;
    bool channelKnown;
    int channel;
    bool alarm;
    int year, hour;
    double rate;
  } cases[] = {
      {shortAlarm, true, true, 0, true, 2023, 12, 5},
      {shortNormal, true, true, 6, false, 2023, 12, 3},
      {longName, true, true, 11, false, 2023, 12, 2},
      {longZero, true, false, 0, false, 2023, 12, 2},
      {"/r/a-b-c-d-0003.grec", true, true, 2, false, 2000, 0, -1},
      {"/r/a-b-c-d-xxxxx3yy.grec", true, true, 2, false, 2000, 0, -1},
      {"/r/a-b-c-d-12345.grec", true, false, 0, false, 2023, 45, -1},  // a number unread takes the one before
      {"/r/plain.grec", true, false, 0, false, 2000, 0, -1},
  };
  // Only ".grec" names are the plug-in's; a name of no folder is read for no facts.
  for (const char* other : {"/r/DAT-20230915-102030-102031-0-00.dat", "/r/a-b-c-d-0003.avi", "/r/plain"})
    EXPECT_FALSE(search.CheckFileName(other)) << other;
  EXPECT_TRUE(search.CheckFileName("plain-name-without-folder.grec"));
  for (const auto& c : cases) {
    EXPECT_EQ(search.CheckFileName(c.path.c_str()), c.mine) << c.path;
    if (!c.mine) continue;
    std::vector<int> channels;
    EXPECT_EQ(search.GetFileChannels(c.path.c_str(), &channels), c.channelKnown) << c.path;
    // When the channel is unknown only the false answer is checked, not what the vector holds.
    if (c.channelKnown) {
      ASSERT_EQ(channels.size(), 1u);
      EXPECT_EQ(channels[0], c.channel) << c.path;
    }
    EXPECT_EQ(search.IsAlarmFile(c.path.c_str()), c.alarm) << c.path;
    lunoq::SystemTime t{};
    EXPECT_TRUE(search.GetFileTime(c.path.c_str(), &t)) << c.path;
    EXPECT_EQ(t.wYear, c.year) << c.path << " " << CFileSearchTTX::NameText(c.path.c_str());
    EXPECT_EQ(t.wHour, c.hour) << c.path;
    double rate = 0;
    if (c.rate >= 0) {
      EXPECT_TRUE(search.GetFileFrameRate(c.path.c_str(), &rate)) << c.path;
      EXPECT_EQ(rate, c.rate) << c.path;
    }
  }
  // A short form inside a longer name is found from its third "-" piece.
  const std::string inside = "/r/cam-x-" + datgen::GrecName(may, 5, '0', 1, false);
  EXPECT_EQ(CFileSearchTTX::NameText(inside.c_str()), datgen::GrecName(may, 5, '0', 1, false).substr(0));
}

// Walks a complete file and compares it with the list WriteGrec returned, entry by entry, then
// checks the facts derived from it: times, duration, frame rate, texts and key-frame steps.
TEST_F(GrecReader, EveryFrameInOrderWithItsKindTimeAndBytes) {
  GrecFileSpec spec;
  spec.header.texts[0] = "plate B2";
  spec.header.texts[3] = "four";
  spec.header.resolution = 1;
  const std::vector<GrecExpected> expected = WriteGrec(Path(), spec);
  WalkOptions options;
  options.keepPayloads = true;
  const PluginWalk walk = WalkPluginFile(m_api, Path(), options);
  ASSERT_TRUE(walk.Opened());
  EXPECT_EQ(walk.checkResult, 0);
  // Asserted, not just expected, since the loop indexes both lists by the same number.
  ASSERT_EQ(walk.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(walk.frames[i].kind, expected[i].kind) << i;
    EXPECT_EQ(walk.frames[i].time, expected[i].time) << i;
    // WriteGrec records side data with kind and time only, so there are no bytes to compare; the
    // shapes have their own test.
    if (expected[i].kind != AVFILE_FRAME_SIDEDATA) {
      EXPECT_EQ(walk.frames[i].data, expected[i].data) << i;
    }
  }
  EXPECT_EQ(walk.fileInfo.llFirstTime, kGrecStart);
  // The last time is that of the last video frame, though an audio chunk follows it 1000
  // microseconds later.
  EXPECT_EQ(walk.fileInfo.llLastTime, kGrecStart + 74 * kGrecStep);
  // 75 frames have 74 gaps of 40 ms, so the duration is 2960 ms, while the times are in
  // microseconds.
  EXPECT_EQ(walk.fileInfo.nDuration, 74 * 40);
  EXPECT_EQ(walk.fileInfo.stStart.wHour, 10);
  EXPECT_NEAR(walk.fileInfo.dFrameRate, 25.0, 0.01) << "estimated from the first 50 frames";
  EXPECT_STREQ(walk.video.szCodec, "h264");
  EXPECT_EQ(walk.video.nWidth, 176);
  EXPECT_EQ(walk.terminalResult, 1) << "texts copied, no terminal flag";
  EXPECT_STREQ(walk.terminal.szText[0], "plate B2");
  EXPECT_STREQ(walk.terminal.szText[3], "four");
  EXPECT_EQ(walk.hasGps, 1);
  // Key frames lie 25 frames apart, so 75 frames hold exactly three.
  EXPECT_EQ(walk.forwardTimes,
            (std::vector<int64_t>{kGrecStart, kGrecStart + 25 * kGrecStep, kGrecStart + 50 * kGrecStep}));
  EXPECT_TRUE(walk.backwardTimes.empty()) << "within the first MiB a backward step answers 1";
  EXPECT_EQ(walk.seekPts[3], INT64_MIN) << "the asked time, whatever happened";
}

// The file is also too short for a frame-rate estimate: it still reads from its start.
TEST_F(GrecReader, TheThreeSideDataShapes) {
  GrecFileSpec spec;
  // Side data follows frames 0, 5 and 10, and the shape changes each time, so 15 frames give each
  // of the three shapes once and in a known order.
  spec.frames = 15;
  spec.audio = false;
  spec.untyped = true;
  WriteGrec(Path(), spec);
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(Path().c_str(), 0, nullptr, 0, 0, &h), 0);
  std::vector<std::vector<uint8_t>> sides;
  AVFILEFrame_S frame{}, second{};
  int untyped = 0;
  while (m_api.AVFILE_FEReadFrame(h, &frame, &second) == 0) {
    // The "02dc" chunk comes out as a frame of 24 bytes: 8 bytes ahead of the 16-byte body of
    // 0x42, which is why byte 8 is tested. The length is compared first so that a shorter frame is
    // not read past its end.
    if (frame.nLength == 24 && frame.pData[8] == 0x42) {
      ++untyped;
      EXPECT_EQ(frame.llTime, kGrecStart) << "an untyped chunk leaves the record's time as it was";
      continue;
    }
    // The bytes are copied because the frame record is reused by the next read.
    if (frame.nFrameType == AVFILE_FRAME_SIDEDATA) sides.emplace_back(frame.pData, frame.pData + frame.nLength);
  }
  m_api.AVFILE_FECloseFile(h);
  EXPECT_EQ(untyped, 1);
  ASSERT_EQ(sides.size(), 3u);
  // The recorder's block: flags 0x09, the G-sensor first, then the GPS.
  AVFILESideData_S head;
  std::memcpy(&head, sides[0].data(), sizeof head);
  EXPECT_EQ(head.usDataType, 0x09);
  EXPECT_EQ(sides[0].size(), 72u);
  EXPECT_EQ(head.usDataLen, 72);
  ST_BFrameGSensor g{};
  ST_BFrameGps gps{};
  ASSERT_TRUE(GetSideDataSection(sides[0].data(), sides[0].size(), SIDEDATA_GSENSOR, &g, sizeof g));
  EXPECT_EQ(g.AccelerateY, -2);
  ASSERT_TRUE(GetSideDataSection(sides[0].data(), sides[0].size(), SIDEDATA_GPS, &gps, sizeof gps));
  EXPECT_NEAR(gps.lat, 31.25, 1e-6);
  EXPECT_NEAR(gps.lng, -121.5, 1e-6);
  // The block after frame 0 carries 60 + 0 as its speed.
  EXPECT_EQ(gps.usSpeed, 60);
  // GPS only: a 48-byte frame whose length field tells its length.
  ASSERT_EQ(sides[1].size(), 48u);
  std::memcpy(&head, sides[1].data(), sizeof head);
  EXPECT_EQ(head.usDataType, SIDEDATA_GPS);
  ASSERT_TRUE(GetSideDataSection(sides[1].data(), sides[1].size(), SIDEDATA_GPS, &gps, sizeof gps));
  EXPECT_EQ(gps.bGpsValid, 1);
  // 22 degrees and 30 minutes make 22.5, and the fraction of 36000 adds 10 units of 1/10,000,000
  // degree, or 0.000001. The tolerance of 1e-9 is tight enough to notice if that fraction were
  // lost.
  EXPECT_NEAR(gps.lat, 22.500001, 1e-9);
  // 113 degrees and 15 minutes make 113.25; the letter 'W' turns the sign.
  EXPECT_NEAR(gps.lng, -113.25, 1e-9) << "west";
  EXPECT_EQ(gps.usSpeed, 5);
  EXPECT_EQ(gps.usGpsAngle, 45);
  // Already a side-data frame: handed out as it was written.
  EXPECT_EQ(sides[2], datgen::SideDataPayload(GrecReadySections(10)));
}

TEST_F(GrecReader, ShortRecorderBlocksKeepTheSectionsThatFit) {
  // The payload claims G-sensor and GPS but holds only the G-sensor bytes.
  std::vector<uint8_t> block = GrecRecorderBlock(4);
  // 12 bytes of head and 8 of G-sensor data stay whole, and 10 bytes are left of the GPS section,
  // too few to use.
  block.resize(12 + 8 + 10);
  datgen::CGrecWriter w;
  datgen::GrecSpec header;
  ASSERT_TRUE(w.Open(Path(), header));
  const auto& f = GrecFrames()[0];
  w.WriteVideo(f.data.data(), f.data.size(), kGrecStart, true);
  w.WriteSideData(block.data(), block.size());
  // A further chunk keeps the short block away from the end of the file, so it is the block's own
  // length that limits it.
  w.WriteVideo(f.data.data(), f.data.size(), kGrecStart + kGrecStep, true);
  ASSERT_TRUE(w.Close());
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(Path().c_str(), 0, nullptr, 0, 0, &h), 0);
  AVFILEFrame_S frame{}, second{};
  ASSERT_EQ(m_api.AVFILE_FEReadFrame(h, &frame, &second), 0);
  ASSERT_EQ(m_api.AVFILE_FEReadFrame(h, &frame, &second), 0);
  ASSERT_EQ(frame.nFrameType, AVFILE_FRAME_SIDEDATA);
  AVFILESideData_S head;
  std::memcpy(&head, frame.pData, sizeof head);
  // The GPS flag has to go together with its bytes; a flag left standing would promise a section
  // that the 28-byte frame does not hold.
  EXPECT_EQ(head.usDataType, SIDEDATA_GSENSOR);
  EXPECT_EQ(frame.nLength, 28);
  m_api.AVFILE_FECloseFile(h);
}

TEST_F(GrecReader, BeginTimesBefore1973AreSkippedAndDurationsCapped) {
  GrecFileSpec early;
  early.frames = 30;
  // Five seconds after the epoch. The audio chunk of the same frame is at 5001000 and just as
  // early, so the first usable video time is that of frame 1.
  early.firstTime = 5000000;  // 1970
  WriteGrec(Path(0), early);
  GrecFileSpec longOne;
  longOne.frames = 2;
  longOne.audio = longOne.sideData = false;
  WriteGrec(Path(1), longOne);
  {
    // 21 hours between the two frames.
    datgen::CGrecWriter w;
    ASSERT_TRUE(w.Open(Path(1), {}));
    const auto& f = GrecFrames()[0];
    w.WriteVideo(f.data.data(), f.data.size(), kGrecStart, true);
    w.WriteVideo(f.data.data(), f.data.size(), kGrecStart + 21LL * 3600 * 1000000, true);
    ASSERT_TRUE(w.Close());
  }
  AVFILEHANDLE h = nullptr;
  AVFILEFileInfo_S info{};
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(Path(0).c_str(), 0, nullptr, 0, 0, &h), 0);
  m_api.AVFILE_FEGetFileInfo(h, &info);
  EXPECT_EQ(int64_t{info.llFirstTime}, kGrecStart + kGrecStep) << "the second video chunk's time";
  m_api.AVFILE_FECloseFile(h);
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(Path(1).c_str(), 0, nullptr, 0, 0, &h), 0);
  m_api.AVFILE_FEGetFileInfo(h, &info);
  // 21 hours are 75600000 ms; the answer is held at 72000000 ms, which is 20 hours.
  EXPECT_EQ(info.nDuration, 72000000);
  m_api.AVFILE_FECloseFile(h);
}

// Seeks forward, then back, then steps backward from where the seek landed. The order matters,
// since each call starts from the position the previous one left.
TEST_F(GrecReader, StepsAndSeeksPastTheFirstMiB) {
  GrecFileSpec spec;
  spec.frames = 750;  // some 30 s, several MiB
  // Audio alone brings 750 * 4000 = 3000000 bytes, above the 2 MiB asserted below. By frame 375 it
  // has already filled 1500000 bytes, so that frame lies past the first MiB however small the
  // video is.
  spec.audioBytes = 4000;
  spec.header.extraHeaderBytes = 100;
  WriteGrec(Path(), spec);
  ASSERT_GT(std::filesystem::file_size(Path()), 2u << 20) << "key frame 375 lies past the first MiB";
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(Path().c_str(), 0, nullptr, 0, 0, &h), 0);
  AVFILEFrame_S frame{}, second{};
  // 20.02 s lies just after key frame 500 at 20.00 s, so a forward seek must go on to key frame
  // 525 at 21.00 s.
  const int64_t target = kGrecStart + 20 * 1000000 + 20000;
  ASSERT_EQ(m_api.AVFILE_FESeekIFrame(h, target), 0);
  ASSERT_EQ(m_api.AVFILE_FEReadFrame(h, &frame, &second), 0);
  EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_EQ(frame.llTime, kGrecStart + 525 * kGrecStep) << "the first key frame not before the target";
  // Back to an earlier second: the last key frame not after it.
  ASSERT_EQ(m_api.AVFILE_FESeekIFrame(h, kGrecStart + 15 * 1000000), 0);
  ASSERT_EQ(m_api.AVFILE_FEReadFrame(h, &frame, &second), 0);
  EXPECT_EQ(frame.llTime, kGrecStart + 375 * kGrecStep);
  // Backward steps from there deliver the earlier key frames.
  std::vector<int64_t> back;
  int result = 0;
  // The limit of 40 ends the loop should the steps fail to stop; from frame 375 back to 0 there
  // are only 16 key frames.
  while ((result = m_api.AVFILE_FEBackwardIFrame(h, &frame, &second)) == 0 && back.size() < 40) {
    back.push_back(frame.llTime);
  }
  // Backward steps stop once they reach the first MiB, and which key frame that is depends on the
  // encoded sizes. Hence a minimum and an even spacing of 25 frames are checked, not an exact
  // count.
  ASSERT_GE(back.size(), 2u);
  EXPECT_EQ(back[0], kGrecStart + 375 * kGrecStep) << "the key frame just read";
  for (size_t i = 1; i < back.size(); ++i) EXPECT_EQ(back[i - 1] - back[i], 25 * kGrecStep) << i;
  EXPECT_EQ(m_api.AVFILE_FESeekIFrame(h, kGrecStart + 100 * 1000000), 1) << "no key frame that late";
  // Unlike the plain seek, this call gives back the asked time even where no key frame is found,
  // so its result does not tell success.
  EXPECT_EQ(m_api.AVFILE_FESeekIFrameAndGetPts(h, kGrecStart + 100 * 1000000), kGrecStart + 100 * 1000000);
  m_api.AVFILE_FECloseFile(h);
}

// Each case is a copy of one good recording with a small change, written over the same path and
// walked. Opening must give the listed result, the walk must report no faults and the number of
// video frames must stay within its bounds.
TEST_F(GrecReader, DamagedVariants) {
  GrecFileSpec spec;
  const std::vector<GrecExpected> expected = WriteGrec(Path(), spec);
  const std::string bytes = ReadFileBytes(Path());
  size_t video = 0;
  // Relies on the two video kinds having the lowest values, so that audio and side data are not
  // counted.
  for (const auto& e : expected) video += e.kind <= AVFILE_FRAME_VIDEO;
  const size_t first = datgen::kGrecHeaderBytes;
  std::string tooLong = bytes;
  // A chunk starts with a 4-byte tag and a little-endian length, so offset 6 is the length's third
  // byte and adds 0x10 * 65536, or 1 MiB. Only this chunk is lost, hence one video frame fewer.
  tooLong[first + 6] = '\x10';  // length 0x10xxxx: not a chunk
  std::string lying = bytes;
  lying[first + 5] = static_cast<char>(lying[first + 5] + 0x20);  // 8 KiB more than there is
  std::string zeroTail = bytes;
  std::fill(zeroTail.begin() + static_cast<long>(bytes.size() / 2), zeroTail.end(), '\0');
  std::string tagInPayload = bytes;
  // Looks like the start of a video chunk of 9 bytes, placed within the first frame's payload. A
  // reader that looked for tags instead of following the lengths would take it for a frame and
  // break the exact count.
  const char fake[8] = {'0', '1', 'd', 'c', 9, 0, 0, 0};
  std::memcpy(&tagInPayload[first + 32 + 40], fake, sizeof fake);
  GrecFileSpec ended = spec;
  ended.dataEnd = true;
  // The length of 8 is given because the text contains zero bytes, which would end a plain C
  // string early. With 0x20 as its length and 60 bytes behind it the trailer passes for a complete
  // chunk, so only the data end keeps it from being counted.
  ended.trailer = std::string("01dc\x20\0\0\0", 8) + std::string(60, 'x');
  WriteGrec(m_dir / "ended.grec", ended);
  // Where the cut or the damage falls depends on the encoded sizes, so those cases get a range.
  // Cutting 400 bytes goes through the last audio chunk of 320 and into the last video frame,
  // which costs exactly one.
  const struct {
    const char* name;
    std::string bytes;
    int open;
    size_t minVideo, maxVideo;
  } cases[] = {
      {"empty", "", 1, 0, 0},
      {"text", "not a recording\n", 1, 0, 0},
      {"header only", bytes.substr(0, first), 1, 0, 0},
      {"wrong magic", std::string(bytes).replace(0, 4, "GREC"), 1, 0, 0},
      {"truncated in the middle", bytes.substr(0, bytes.size() / 2), 0, 5, 60},
      {"truncated inside a chunk", bytes.substr(0, bytes.size() - 400), 0, video - 1, video - 1},
      {"zeroed tail", zeroTail, 0, 5, 60},
      {"length above the limit", tooLong, 0, video - 1, video - 1},
      {"lying length", lying, 0, video - 25, video},
      {"tag inside a payload", tagInPayload, 0, video, video},
      {"data end before a trailer", ReadFileBytes(m_dir / "ended.grec"), 0, video, video},
  };
  for (const auto& c : cases) {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << c.bytes;
    WalkOptions options;
    // The walk goes straight to opening, so the result compared is that of the open call.
    options.check = false;
    const PluginWalk walk = WalkPluginFile(m_api, Path(), options);
    EXPECT_EQ(walk.openResult, c.open) << c.name;
    EXPECT_FALSE(WalkFaults(walk)) << c.name;
    const size_t v = walk.Count(AVFILE_FRAME_VIDEO_KEY) + walk.Count(AVFILE_FRAME_VIDEO);
    EXPECT_GE(v, c.minVideo) << c.name;
    EXPECT_LE(v, c.maxVideo) << c.name;
    EXPECT_EQ(ReadFileBytes(Path()), c.bytes) << c.name << ": the source is never changed";
  }
}

}  // namespace
