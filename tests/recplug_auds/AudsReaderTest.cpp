// The recplug_auds code linked into the test: the name rules, the AUDS and
// raw readers walked by the shared harness over our fixtures and their
// damaged variants, side data, key-frame steps and seeks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "recplug_auds/AudsFixtures.h"
#include "recplug_auds/FileAuds.h"
#include "recplug_auds/FileSearchAuds.h"
#include "recplug_common/RecPlugin.h"
#include "support/PluginHarness.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace lunoq::test;
namespace datgen = lunoq::datgen;

namespace {

// The tests write a recording into m_dir and drive the reader through the AVFILE_ table of the
// statically linked plug-in. The file name decides which reader gets the bytes, so each test picks
// its name first and its contents second. m_program must be declared before m_env, because members
// are initialised in declaration order and m_env takes its path from m_program.
class AudsReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests may index the encoded
    // frames without checking for an empty list.
    if (AudsFrames().empty()) GTEST_SKIP() << "libx264 is not available";
    std::ofstream(m_program.Path() + "LOG.INI") << "[LOG]\nLEVEL=3\n";
  }
  std::string Name(int channel = 0, bool alarm = false) {
    lunoq::SystemTime t = lunoq::MicrosToUtc(kAudsStart);
    return datgen::AudsName(t, channel, 25, alarm);
  }
  TempDir m_program;
  ScopedEnv m_env{"LUNOQ_PROGRAM_DIR", m_program.Path()};
  TempDir m_dir;
  PluginApi m_api = StaticPluginApi();
};

TEST(AudsNames, FormsChannelsAlarmsTimesAndRates) {
  CFileSearchAuds& search = *static_cast<CFileSearchAuds*>(RecPluginSearch());
  // Traced for the first row: A3 is channel 2 counted from zero, 101530 gives hour 10, and the two
  // characters after ABC give rate and alarm. The rates fit the character code less 96: 'y' is 121
  // and gives 25, 'a' gives 1, '~' gives 30. For '!' (33) that would be negative, and 25 is
  // expected instead. The AUDS form needs a separator before the name and 32 characters; the raw
  // rule looks for ".h264" in lower case anywhere in the name.
  const struct {
    const char* path;
    bool mine;
    int channel;
    bool alarm;
    int hour;     // -1: no time from the name
    double rate;  // 0: no rate
  } cases[] = {
      {"/r/CAM-A3-101530-230501-ABCy1Z.h264", true, 2, true, 10, 25},
      {"/r/CAM-A1-235959-230501-ABCa0Z.h264", true, 0, false, 23, 1},
      {"C:\\r\\CAM-A2-080000-230501-ABC~0Z.h264", true, 1, false, 8, 30},
      {"/r/CAM-A1-080000-230501-ABC!0ZZ.avi", true, 0, false, 8, 25},  // the form, whatever the extension
      {"CAM-A1-080000-230501-ABCy0Z.h264", true, 0, false, -1, 0},     // no separator: not the AUDS form
      {"/r/02_05_1A_3_2023050112000099.h264", true, 5, false, 12, 0},
      {"/r/CH01_20230501-093000.h264", true, 0, false, 9, 0},
      {"/r/x.h264.bak", true, 0, false, -1, 0},
      {"/r/x.H264", false, 0, false, -1, 0},
      {"/r/CAM-A1-080000-230501-ABCy0.h264", true, 0, false, -1, 0},  // 31 characters: a raw name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search.CheckFileName(c.path), c.mine) << c.path;
    // A name the plug-in does not claim has no further answers to compare, so the remaining
    // columns of such a row are unused.
    if (!c.mine) continue;
    std::vector<int> channels;
    EXPECT_TRUE(search.GetFileChannels(c.path, &channels));
    // The index below needs exactly one entry. A failure here ends the whole test, not just this
    // row.
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0], c.channel) << c.path;
    EXPECT_EQ(search.IsAlarmFile(c.path), c.alarm) << c.path;
    lunoq::SystemTime t{};
    // Rows with -1 never ask for a time, so the answer for such names is left open.
    if (c.hour >= 0) {
      ASSERT_TRUE(search.GetFileTime(c.path, &t)) << c.path;
      EXPECT_EQ(t.wHour, c.hour) << c.path;
    }
    double rate = 0;
    // The return value itself says whether the name carries a rate: it must be false for the rows
    // with 0, and the value is compared only for the others.
    EXPECT_EQ(search.GetFileFrameRate(c.path, &rate), c.rate != 0) << c.path;
    if (c.rate != 0) {
      EXPECT_EQ(rate, c.rate) << c.path;
    }
  }
  lunoq::SystemTime t{};
  ASSERT_TRUE(search.GetFileTime("/r/CAM-A3-101530-230501-ABCy1Z.h264", &t));
  // The three fields are packed into one number, 2012 * 10000 + 1 * 100 + 1. The digits 230501 in
  // the name must not turn up as a date.
  EXPECT_EQ(t.wYear * 10000 + t.wMonth * 100 + t.wDay, 20120101) << "AUDS names carry no date";
}

TEST_F(AudsReader, EveryFrameInOrderWithItsKindAndTime) {
  const std::string path = m_dir / Name();
  // WriteAuds returns the frames the reader should give back, audio included, so order, kind, time
  // and bytes are all compared against what was written.
  const std::vector<AudsExpected> expected = WriteAuds(path, {});
  WalkOptions options;
  options.keepPayloads = true;
  const PluginWalk walk = WalkPluginFile(m_api, path, options);
  ASSERT_TRUE(walk.Opened());
  EXPECT_EQ(walk.checkResult, 0);
  ASSERT_EQ(walk.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(walk.frames[i].kind, expected[i].kind) << i;
    EXPECT_EQ(walk.frames[i].time, expected[i].time) << i;
    EXPECT_EQ(walk.frames[i].data, expected[i].data) << i;
  }
  EXPECT_EQ(walk.fileInfo.llFirstTime, kAudsStart);
  // The 75 video frames are numbered 0 to 74, so the last one starts 74 steps after the first.
  EXPECT_EQ(walk.fileInfo.llLastTime, kAudsStart + 74 * kAudsStep);
  // The duration in milliseconds runs from the first frame time to the last: 74 * 40 = 2960, not
  // the 3000 that counting the last frame's own length would give.
  EXPECT_EQ(walk.fileInfo.nDuration, 74 * 40);
  EXPECT_EQ(walk.fileInfo.stStart.wHour, 10);
  // The year has to come from the file contents, since the name alone would give 2012.
  EXPECT_EQ(walk.fileInfo.stStart.wYear, 2023);
  EXPECT_EQ(walk.terminalResult, 0);
  EXPECT_STREQ(walk.terminal.szText[0], "plate A1");
  EXPECT_STREQ(walk.terminal.szText[3], "four");
  EXPECT_EQ(walk.terminal.szText[4][0], 0);
  EXPECT_EQ(walk.ioResult, 0);
  EXPECT_EQ(walk.io.nCount, 4);
  EXPECT_EQ(walk.hasGps, 1);
  // Key steps forward from the beginning, then back by the stored distances.
  EXPECT_EQ(walk.forwardTimes,
            (std::vector<int64_t>{kAudsStart, kAudsStart + 25 * kAudsStep, kAudsStart + 50 * kAudsStep}));
  // Where the steps back begin depends on the walk's position, so the test pins just the end: the
  // last step must reach the first key frame.
  ASSERT_FALSE(walk.backwardTimes.empty());
  EXPECT_EQ(walk.backwardTimes.back(), kAudsStart);
  EXPECT_EQ(walk.seekResults[0], 0);
  EXPECT_EQ(walk.seekResults[3], 1) << "before the file";
  EXPECT_EQ(walk.seekPts[3], INT64_MIN) << "a refused seek answers the asked time";
}

TEST_F(AudsReader, SideDataOfTheExtension) {
  const std::string path = m_dir / Name();
  WriteAuds(path, {});
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &h), 0);
  int video = 0;
  AVFILEFrame_S frame{}, side{};
  while (m_api.AVFILE_FEReadFrame(h, &frame, &side) == 0) {
    // Audio is passed over before the counter moves, so i numbers video frames alone. The
    // fixture's pattern of fixes and accelerations follows that number.
    if (frame.nFrameType == AVFILE_FRAME_AUDIO) continue;
    const int i = video++;
    ASSERT_EQ(side.nFrameType, AVFILE_FRAME_SIDEDATA);
    EXPECT_EQ(side.llTime, frame.llTime);
    AVFILESideData_S head;
    // The bytes are copied out because nothing promises that pData is aligned for the structure.
    std::memcpy(&head, side.pData, sizeof head);
    // Every third video frame carries acceleration. Its section adds bit 0x2 to the type, 0x8
    // becoming 0xA, and 24 bytes to the length, 48 becoming 72.
    const bool accel = i % 3 == 0;
    EXPECT_EQ(head.usDataType, accel ? 0x000A : 0x0008) << i;
    EXPECT_EQ(side.nLength, accel ? 72 : 48) << i;
    ST_BFrameGps gps{};
    ASSERT_TRUE(GetSideDataSection(side.pData, side.nLength, SIDEDATA_GPS, &gps, sizeof gps));
    // The GPS section is there even without a fix, and odd frames say so through the valid flag.
    // Position, speed and angle are compared for even frames only.
    EXPECT_EQ(gps.bGpsValid, i % 2 == 0 ? 1 : 0) << i;
    if (i % 2 == 0) {
      // Degrees and minutes must arrive as decimal degrees: 31 degrees 12.345 minutes is 31.20575.
      EXPECT_NEAR(gps.lat, 31 + 12.345 / 60, 1e-9);
      EXPECT_NEAR(gps.lng, 121 + 30.5 / 60, 1e-9);
      EXPECT_EQ(gps.usSpeed, 100 + i);
      EXPECT_EQ(gps.cSpeedUnit, -1);
      EXPECT_EQ(gps.usGpsAngle, i * 3);
    }
    if (accel) {
      ST_BFrameGSensor a{};
      ASSERT_TRUE(GetSideDataSection(side.pData, side.nLength, SIDEDATA_ACCEL, &a, sizeof a));
      EXPECT_EQ(a.AccelerateX, i);
      EXPECT_EQ(a.AccelerateY, -5);
      EXPECT_EQ(a.AccelerateZ, 9);
    }
    // Clearing the structure makes a later video frame without side data fail the type check
    // instead of passing on the values left from this one.
    side = AVFILEFrame_S{};
  }
  // The loop ends on any non-zero answer, an early error included. The count shows that it ran
  // through the whole file.
  EXPECT_EQ(video, 75);
  m_api.AVFILE_FECloseFile(h);
}

TEST_F(AudsReader, SeeksLandOnTheKeyFrameWithinASecondOfTheTarget) {
  // 20 s of frames with a key frame every 25: the estimate falls short or
  // overshoots, the refinement settles within a second.
  AudsSpec spec;
  spec.frames = 500;
  const std::string path = m_dir / Name();
  WriteAuds(path, spec);
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &h), 0);
  // One handle serves all four targets, so the seeks go forward, back, forward and back to the
  // start from wherever the last one ended. For 3.5 s the key frames at 3 s and 4 s both satisfy
  // the limit.
  for (int64_t target : {kAudsStart + 10000000, kAudsStart + 3500000, kAudsStart + 19000000, kAudsStart}) {
    ASSERT_EQ(m_api.AVFILE_FESeekIFrame(h, target), 0);
    AVFILEFrame_S frame{}, side{};
    ASSERT_EQ(m_api.AVFILE_FEReadFrame(h, &frame, &side), 0);
    EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
    EXPECT_LE(std::llabs(frame.llTime - target), 1000000) << target;
  }
  // Frame 500 would start at 20 s, while the last one written starts at 19.96 s, so the time is
  // outside the file and the seek is refused.
  EXPECT_EQ(m_api.AVFILE_FESeekIFrame(h, kAudsStart + 500 * kAudsStep), 1) << "after the last frame";
  m_api.AVFILE_FECloseFile(h);
}

// Damaged variants of one fixture: what the reader must still give.
TEST_F(AudsReader, DamagedVariants) {
  const std::string good = m_dir / "good.bin";
  AudsSpec spec;
  const std::vector<AudsExpected> expected = WriteAuds(good, spec);
  const std::string bytes = ReadFileBytes(good);
  size_t videoFrames = 0;
  // The comparison adds 1 for each frame that is not audio, giving the count that the bounds below
  // are built on.
  for (const auto& e : expected) videoFrames += e.kind != AVFILE_FRAME_AUDIO;
  AudsSpec ended;
  ended.dataEnd = true;
  // The trailer ends in a chunk tag, so a reader that searched for tags past the data end would
  // take it for another frame.
  ended.trailer = std::string(3000, '\x30') + "00ip";
  const std::string endedPath = m_dir / "ended.bin";
  WriteAuds(endedPath, ended);
  // The first video chunk starts after the 64 KiB header and two blocks of 328 bytes: 65536 + 656
  // = 66192. All the byte patches below count from here, so a change to the fixture's layout moves
  // them.
  const size_t firstVideo = 0x10000 + 2 * 328;
  std::string lying = bytes;
  lying[firstVideo + 9] = static_cast<char>(lying[firstVideo + 9] + 0x10);  // 4 KiB more than there is
  std::string huge = bytes;
  // This is the top byte of the little-endian length, so the chunk now claims at least 0x7F000000
  // bytes, close to 2 GiB.
  huge[firstVideo + 11] = '\x7F';  // far beyond the read buffer
  std::string zeroTail = bytes;
  // The file keeps its full size here, unlike the truncated copies, so the end of the file gives
  // no hint that the frames have stopped.
  std::fill(zeroTail.begin() + static_cast<long>(bytes.size() / 2), zeroTail.end(), '\0');
  std::string tagInPayload = bytes;
  const size_t payloadAt = firstVideo + 24 + 48 + 40;
  // Four picture bytes are overwritten and the length stays as it was, so a reader that goes by
  // the chunk length still finds every frame.
  std::memcpy(&tagInPayload[payloadAt], "00ip", 4);
  const struct {
    const char* name;
    std::string bytes;
    int open;         // the open's answer
    size_t minVideo;  // at least this many video frames
    size_t maxVideo;  // at most this many
  } cases[] = {
      {"empty", "", 1, 0, 0},
      {"text", "just some text\n", 1, 0, 0},
      {"header only", bytes.substr(0, 0x10000), 1, 0, 0},
      {"other identification", std::string(bytes).replace(80, 4, "XVN_"), 1, 0, 0},
      {"truncated in the middle", bytes.substr(0, bytes.size() / 2), 0, 5, 60},
      {"truncated inside a chunk", bytes.substr(0, bytes.size() - 400), 0, videoFrames - 1, videoFrames - 1},
      {"zeroed tail", zeroTail, 0, 5, 60},
      {"lying length", lying, 0, videoFrames - 8, videoFrames},
      {"length beyond the buffer", huge, 0, 0, 0},
      {"tag inside a payload", tagInPayload, 0, videoFrames, videoFrames},
      {"data end before a trailer", ReadFileBytes(endedPath), 0, videoFrames, videoFrames},
  };
  for (const auto& c : cases) {
    const std::string aud = m_dir / Name();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the plug-in opens it. Every case reuses the same name, hence the truncation.
    std::ofstream(aud, std::ios::binary | std::ios::trunc) << c.bytes;
    WalkOptions options;
    options.check = false;
    const PluginWalk walk = WalkPluginFile(m_api, aud, options);
    EXPECT_EQ(walk.openResult, c.open) << c.name;
    EXPECT_FALSE(WalkFaults(walk)) << c.name;
    const size_t video = walk.Count(AVFILE_FRAME_VIDEO_KEY) + walk.Count(AVFILE_FRAME_VIDEO);
    EXPECT_GE(video, c.minVideo) << c.name;
    EXPECT_LE(video, c.maxVideo) << c.name;
    EXPECT_EQ(ReadFileBytes(aud), c.bytes) << c.name << ": the source is never changed";
  }
}

TEST_F(AudsReader, AFileOfTheAudsNameHoldingARawStreamDoesNotOpen) {
  const std::string raw = m_dir / Name();
  ASSERT_TRUE(datgen::WriteRawH264(raw, AudsFrames()));
  AVFILEHANDLE h = nullptr;
  EXPECT_EQ(m_api.AVFILE_FEOpenFile(raw.c_str(), 0, nullptr, 0, 0, &h), 1);
  // The same frames under a raw name do open, which shows that the refusal above comes from the
  // name choosing the container reader and not from the stream.
  const std::string other = m_dir / "CH01_20230501-100000.h264";
  ASSERT_TRUE(datgen::WriteRawH264(other, AudsFrames()));
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(other.c_str(), 0, nullptr, 0, 0, &h), 0);
  m_api.AVFILE_FECloseFile(h);
}

TEST_F(AudsReader, RawStreamsDeliverOneAccessUnitPerFrameAndStepByKeyFrames) {
  const auto& frames = AudsFrames();
  const std::string path = m_dir / "02_05_1A_3_2023050112000099.h264";
  ASSERT_TRUE(datgen::WriteRawH264(path, frames));
  // What the reader must give: each picture with the units before it, the
  // last one included; a key frame every 25.
  std::vector<AudsExpected> expected;
  for (const auto& f : frames) {
    AudsExpected e;
    e.kind = f.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
    // Each unit is put back behind a four-byte start code, the form the delivered frame must have,
    // and all units of one picture are joined into one payload.
    for (const auto& nal : datgen::SplitNalUnits(f.data.data(), f.data.size())) {
      e.data.insert(e.data.end(), {0, 0, 0, 1});
      e.data.insert(e.data.end(), nal.begin(), nal.end());
    }
    expected.push_back(std::move(e));
  }
  WalkOptions options;
  options.keepPayloads = true;
  const PluginWalk walk = WalkPluginFile(m_api, path, options);
  ASSERT_TRUE(walk.Opened());
  ASSERT_EQ(walk.frames.size(), expected.size());
  const int64_t begin = walk.fileInfo.llFirstTime;
  EXPECT_EQ(begin, 1682942400LL * 1000000) << "the underscore name's time, read as UTC";
  EXPECT_EQ(walk.fileInfo.nChannel, 5);
  EXPECT_EQ(walk.fileInfo.nAlarm, 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(walk.frames[i].kind, expected[i].kind) << i;
    // Neither a rate nor frame times come from this name, so time is counted at 25 frames a
    // second: frame i starts i * 40000 microseconds after the name's time.
    EXPECT_EQ(walk.frames[i].time, begin + static_cast<int64_t>(i) * 40000) << i;
    EXPECT_EQ(walk.frames[i].data, expected[i].data) << i;
  }
  EXPECT_EQ(walk.fileInfo.llLastTime, begin + static_cast<int64_t>(expected.size() - 1) * 40000);
  const int64_t second = 1000000;
  EXPECT_EQ(walk.forwardTimes, (std::vector<int64_t>{begin, begin + second, begin + 2 * second}));
  // The walk back starts from the last key frame, at 2 s, so the first step gives 1 s and the
  // second the beginning.
  EXPECT_EQ(walk.backwardTimes, (std::vector<int64_t>{begin + second, begin}));

  // Seeks land on the key frame at or before the time.
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(m_api.AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &h), 0);
  AVFILEFrame_S frame{}, side{};
  // A time of 1.4 s goes down to the key frame at 1 s. Times outside the file are clamped to the
  // first or last key frame, while the container reader refuses them.
  const struct {
    int64_t to, key;
  } seeks[] = {{begin + 1400000, begin + second}, {begin + 40000, begin}, {begin - 5, begin},
               {INT64_MAX, begin + 2 * second},   {INT64_MIN, begin},     {begin + 2 * second, begin + 2 * second}};
  for (const auto& c : seeks) {
    EXPECT_EQ(m_api.AVFILE_FESeekIFrameAndGetPts(h, c.to), c.key) << c.to;
    ASSERT_EQ(m_api.AVFILE_FEReadFrame(h, &frame, &side), 0);
    EXPECT_EQ(frame.llTime, c.key);
    EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  }
  // A step back right after a seek gives the key frame sought.
  EXPECT_EQ(m_api.AVFILE_FESeekIFrame(h, begin + 1500000), 0);
  ASSERT_EQ(m_api.AVFILE_FEBackwardIFrame(h, &frame, &side), 0);
  EXPECT_EQ(frame.llTime, begin + second);
  m_api.AVFILE_FECloseFile(h);
}

}  // namespace
