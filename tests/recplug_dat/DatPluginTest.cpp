// recplug_dat.so through its 34 exports, loaded as the engine loads it:
// the contract (null handles, writer and watermark exports), opening and
// reading every frame, seeking, passwords and decryption, and the tables of
// names, audio codes and codec names.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "recplug_common/PasswordBlock.h"
#include "recplug_dat/DatPluginFixtures.h"

using namespace lunoq::test;
using namespace lunoq::datgen;

namespace {

// Drives the plug-in through its exported functions on recordings that the .dat writer has just
// produced, and compares what comes back with the frames WriteFixture says were written. The
// loaded plug-in and its settings file are shared by the whole test program, while every test gets
// its own folder for recordings. A usual test writes a fixture, opens it with OpenDat, reads or
// seeks, and closes the handle. Result codes carry much of the contract: 0 is success, 1 a refusal
// or failure, and 2 a missing or wrong password.
class DatPlugin : public ::testing::Test {
 protected:
  // Settings are written to a file that outlives a test, so both are put back to "0" here;
  // otherwise the encryption override of one test would decide how the next one opens its files.
  void SetUp() override {
    // The full qualification is needed because inside this class the bare name means the class
    // itself, not the function that returns the loaded plug-in.
    ASSERT_TRUE(lunoq::test::DatPlugin().Loaded())
        << lunoq::test::DatPlugin().Error() << " missing: " << lunoq::test::DatPlugin().Missing();
    SetSetting("CONFIG", "FILE_ENCRYPT_FLAG_VALUES", "0");
    SetSetting("UI", "DiskFileSearchMode", "0");
  }
  TempDir m_dir;
};

// The plug-in stays loaded after this test, and the tests that follow use the same instance.
TEST_F(DatPlugin, ResolvesAllExports) {
  EXPECT_EQ(sizeof(kAVFileExportNames) / sizeof(kAVFileExportNames[0]), 34u);
  EXPECT_EQ(Dat().AVFILE_Initialize(), 0);
  EXPECT_EQ(Dat().AVFILE_UnInitialize(), 0);
}

// Outputs are filled with a non-zero pattern before the calls, so that clearing a struct is caught
// as well as filling it. The pattern must still be there after every function has refused the null
// handle.
TEST_F(DatPlugin, NullHandleAnswersOneAndTouchesNoOutput) {
  constexpr uint8_t kFill = 0xAB;
  uint8_t wave[20];
  int32_t a = 7, b = 7, c = 7;
  AVFILEFileInfo_S info;
  AVFILEIOName_S io;
  AVFILETerminalInfo_S terminal;
  AVFILEEncryptInfo_S encrypt;
  AVFILEVideoParam_S video;
  AVFILEAudioParam_S audio;
  AVFILEFrame_S frame, second;
  char key[16], user[32];
  std::memset(wave, kFill, sizeof wave);
  std::memset(&info, kFill, sizeof info);
  std::memset(&io, kFill, sizeof io);
  std::memset(&terminal, kFill, sizeof terminal);
  std::memset(&encrypt, kFill, sizeof encrypt);
  std::memset(&video, kFill, sizeof video);
  std::memset(&audio, kFill, sizeof audio);
  std::memset(&frame, kFill, sizeof frame);
  std::memset(&second, kFill, sizeof second);
  std::memset(key, kFill, sizeof key);
  std::memset(user, kFill, sizeof user);

  const PluginApi& api = Dat();
  EXPECT_EQ(api.AVFILE_FECloseFile(nullptr), 1);
  EXPECT_EQ(api.AVFILE_FEGetWaveFormat(nullptr, wave, &a, &b, &c), 1);
  EXPECT_EQ(api.AVFILE_HasWaterMark(nullptr), 1);
  EXPECT_EQ(api.AVFILE_GetWaterMarkKeyUser(nullptr, key, user), 1);
  EXPECT_EQ(api.AVFILE_FEGetFileInfo(nullptr, &info), 1);
  EXPECT_EQ(api.AVFILE_FEGetIOName(nullptr, &io), 1);
  EXPECT_EQ(api.AVFILE_FEGetTerminalInfo(nullptr, &terminal), 1);
  EXPECT_EQ(api.AVFILE_FEGetEncryptInfo(nullptr, &encrypt), 1);
  EXPECT_EQ(api.AVFILE_FESeekBegin(nullptr), 1);
  EXPECT_EQ(api.AVFILE_FEReadFrame(nullptr, &frame, &second), 1);
  EXPECT_EQ(api.AVFILE_FESeekIFrame(nullptr, kFixtureStart), 1);
  // This function normally returns a time, so the 1 here is the error code and not a position.
  EXPECT_EQ(api.AVFILE_FESeekIFrameAndGetPts(nullptr, kFixtureStart), 1);
  EXPECT_EQ(api.AVFILE_FEBackwardIFrame(nullptr, &frame, &second), 1);
  EXPECT_EQ(api.AVFILE_FEForwardIFrame(nullptr, &frame, &second), 1);
  // The same value as a yes from an open handle: the answer has meaning only when the handle is
  // not null.
  EXPECT_EQ(api.AVFILE_HasGPS(nullptr), 1);
  EXPECT_EQ(api.AVFILE_FEGetVideoParam(nullptr, &video), 1);
  EXPECT_EQ(api.AVFILE_FEGetAudioParam(nullptr, &audio), 1);

  auto untouched = [&](const void* p, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] != kFill) return false;
    }
    return true;
  };
  EXPECT_TRUE(untouched(wave, sizeof wave));
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 7);
  EXPECT_TRUE(untouched(&info, sizeof info));
  EXPECT_TRUE(untouched(&io, sizeof io));
  EXPECT_TRUE(untouched(&terminal, sizeof terminal));
  EXPECT_TRUE(untouched(&encrypt, sizeof encrypt));
  EXPECT_TRUE(untouched(&video, sizeof video));
  EXPECT_TRUE(untouched(&audio, sizeof audio));
  EXPECT_TRUE(untouched(&frame, sizeof frame));
  EXPECT_TRUE(untouched(&second, sizeof second));
  EXPECT_TRUE(untouched(key, sizeof key));
  EXPECT_TRUE(untouched(user, sizeof user));
}

// The plug-in reads only. Opening a writer gives null and creates no file, while the remaining
// writer calls answer 0 and do nothing.
TEST_F(DatPlugin, WriterAndWatermarkExports) {
  const PluginApi& api = Dat();
  EXPECT_EQ(api.AVFILE_InitWriteFile((m_dir / "out.avi").c_str()), nullptr);
  int dummy = 0;
  // The second value is a non-null pointer that is no writer at all, so the calls must succeed
  // without using what it points to. The casts give both list elements one type.
  for (AVFILEWRITERHANDLE writer : {static_cast<void*>(nullptr), static_cast<void*>(&dummy)}) {
    EXPECT_EQ(api.AVFILE_WriteFileVideoParam(writer, &dummy, 4), 0);
    EXPECT_EQ(api.AVFILE_WriteFileAudioParam(writer, &dummy, 4), 0);
    EXPECT_EQ(api.AVFILE_WriteFileHeadParam(writer, 1, 2), 0);
    EXPECT_EQ(api.AVFILE_WriteFileWriteFrame(writer, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(api.AVFILE_WriteFileCloseFile(writer), 0);
  }
  EXPECT_FALSE(std::ifstream(m_dir / "out.avi").good());

  // A frame ending in a trailer of 12 bytes that starts with the tag.
  std::vector<uint8_t> marked(64, 0x11);
  // The last 4 bytes of a frame hold the trailer's length, which is counted back from the end to
  // find the tag: 64 - 12 = 52.
  std::memcpy(&marked[52], "wkp", 3);
  const uint32_t trailer = 12;
  std::memcpy(&marked[60], &trailer, 4);
  struct Case {
    std::vector<uint8_t> data;
    int expected;
  };
  std::vector<uint8_t> wrongTag = marked;
  wrongTag[52] = 'x';
  std::vector<uint8_t> tooLong = marked;
  // One more than the 64 bytes of the frame, so the tag would lie before its start. The length
  // must be checked before it is used to find the tag.
  const uint32_t past = 65;
  std::memcpy(&tooLong[60], &past, 4);
  // Six zero bytes and an empty frame cover input too short to hold a trailer.
  const Case cases[] = {{marked, 0}, {wrongTag, 1}, {tooLong, 1}, {std::vector<uint8_t>(6, 0), 1}, {{}, 1}};
  for (const Case& c : cases) {
    // Null is passed explicitly for the empty case, since data() of an empty vector may or may not
    // be null.
    EXPECT_EQ(api.AVFILE_CheckWaterMark(c.data.empty() ? nullptr : c.data.data(), static_cast<int32_t>(c.data.size())),
              c.expected);
  }
}

// Only the ending counts, in any case; digits, prefix and folder have no say. "a.dat.txt" fails
// because ".dat" is not at the end.
TEST_F(DatPlugin, FileNameRule) {
  const struct {
    const char* name;
    int expected;
  } cases[] = {
      // Every ".dat" name: the contents say whether the file is a recording.
      {"12345678.dat", 0},
      {"DAT-1-2-3-4-05.dat", 0},
      {"/a/b/DAT-1-2-3-4-05.DAT", 0},
      {"C:\\rec\\00000001.Dat", 0},
      {"DAT-1-2-3.dat", 0},
      {"1234567.dat", 0},
      {"/rec/front.dat", 0},
      {"DAT-1-2-3-4-5-6.dat", 0},
      {"dat-1-2-3-4-05.dat", 0},
      {"12345678.avi", 1},
      {"12345678", 1},
      {"", 1},
      {"a.dat.txt", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Dat().AVFILE_CheckFileName(c.name), c.expected) << c.name;
  EXPECT_EQ(Dat().AVFILE_CheckFileName(nullptr), 1);
}

// Two seconds of video with audio and side data are read back frame by frame, then the information
// functions are asked about the same open handle.
TEST_F(DatPlugin, ReadsEveryFrameInOrderWithSideData) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.options.channel = 5;
  spec.options.texts[0] = "a terminal text longer than nineteen";
  spec.options.texts[4] = "plate";
  const std::string path = m_dir / "DAT-1-2-3-4-05.dat";
  const std::vector<ExpectedFrame> expected = WriteFixture(path, spec);

  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  const ReadResult read = ReadAllFrames(h);
  // Also shows that reading really stopped at the end: had ReadAllFrames run into its own limit,
  // the result would still be 0.
  EXPECT_NE(read.endResult, 0);
  ASSERT_EQ(read.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.frames[i].kind, expected[i].kind) << i;
    EXPECT_EQ(read.frames[i].time, expected[i].time) << i;
    EXPECT_EQ(read.frames[i].data, expected[i].data) << i;
  }
  AVFILEFrame_S f{};
  // The second frame argument may be null.
  EXPECT_NE(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0) << "the end stays the end";

  AVFILEFileInfo_S info{};
  EXPECT_EQ(Dat().AVFILE_FEGetFileInfo(h, &info), 0);
  EXPECT_EQ(info.stStart.wYear, 2023);
  EXPECT_EQ(info.stStart.wHour, 10);
  EXPECT_EQ(info.stStart.wSecond, 30);
  EXPECT_EQ(info.nChannel, 5);
  EXPECT_EQ(info.nDuration, 1000);                      // last video frame at 1.96 s: whole seconds differ by 1
  EXPECT_EQ(int64_t{info.llFirstTime}, kFixtureStart);  // packed: copied out first
  EXPECT_DOUBLE_EQ(double{info.dFrameRate}, 25.0);

  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(Dat().AVFILE_FEGetTerminalInfo(h, &terminal), 0);
  // The text is cut to 19 characters plus the terminator instead of running into the next field.
  EXPECT_STREQ(terminal.szText[0], "a terminal text lon");
  EXPECT_STREQ(terminal.szText[4], "plate");
  AVFILEIOName_S io{};
  // There are no input names to give, so even an open handle answers 1.
  EXPECT_EQ(Dat().AVFILE_FEGetIOName(h, &io), 1);
  AVFILEEncryptInfo_S encrypt{};
  EXPECT_EQ(Dat().AVFILE_FEGetEncryptInfo(h, &encrypt), 0);
  EXPECT_EQ(encrypt.byFlags & AVFILE_ENCRYPT_FLAG_ENCRYPTED, 0);

  AVFILEVideoParam_S video;
  // The struct is filled first to show how much is written: "H264" and its terminator take bytes 0
  // to 4, and byte 5 must keep the fill.
  std::memset(&video, 0x5A, sizeof video);
  EXPECT_EQ(Dat().AVFILE_FEGetVideoParam(h, &video), 0);
  EXPECT_EQ(video.nWidth, 160);
  EXPECT_EQ(video.nHeight, 120);
  EXPECT_STREQ(video.szCodec, "H264");
  EXPECT_EQ(static_cast<uint8_t>(video.szCodec[5]), 0x5A) << "bytes past the name stay as the caller left them";
  AVFILEAudioParam_S audio{};
  // The channel count is not set by the call, so the caller's 9 has to survive.
  audio.nChannels = 9;
  EXPECT_EQ(Dat().AVFILE_FEGetAudioParam(h, &audio), 0);
  EXPECT_EQ(audio.nFormat, static_cast<int32_t>(dat::kAudioG711A));
  EXPECT_EQ(audio.nSampleRate, 8000);
  EXPECT_EQ(audio.nChannels, 9);

  char key[16] = {}, user[32] = {};
  // An open recording answers 1 here and 0 to HasWaterMark: there is no watermark, and therefore
  // no key or user to report.
  EXPECT_EQ(Dat().AVFILE_GetWaterMarkKeyUser(h, key, user), 1);
  EXPECT_EQ(Dat().AVFILE_HasWaterMark(h), 0);
  EXPECT_EQ(Dat().AVFILE_FECloseFile(h), 0);
}

// Both answers describe the frame read last, so they are checked inside the reading loop rather
// than once at the end.
TEST_F(DatPlugin, AudioFramesCarryCodeAndSubFlagAndSideDataSetsHasGps) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.frames = 4;
  const std::string path = m_dir / "00000001.dat";
  WriteFixture(path, spec);
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  AVFILEFrame_S f{};
  int audioFrames = 0;
  while (Dat().AVFILE_FEReadFrame(h, &f, nullptr) == 0) {
    if (f.nFrameType == AVFILE_FRAME_AUDIO) {
      EXPECT_EQ(f.nAudioCodec, AVFILE_DAT_AUDIO_CODEC);
      // Even frames carry the 00 01 head.
      EXPECT_EQ(f.nAudioSubFlag, audioFrames % 2 == 0 ? 0 : 1);
      ++audioFrames;
    }
    // Turns to 1 right after a side-data frame and back to 0 with the next frame of another kind.
    // It does not say whether the recording as a whole has positions.
    EXPECT_EQ(Dat().AVFILE_HasGPS(h), f.nFrameType == AVFILE_FRAME_SIDEDATA ? 1 : 0);
  }
  EXPECT_EQ(audioFrames, 4);
  Dat().AVFILE_FECloseFile(h);
}

// A block time of 0 means that the recorder gave none. The frame then takes the time of its chunk,
// 2000 microseconds after the video frame in this fixture, instead of being placed at time 0.
TEST_F(DatPlugin, SideDataWithoutItsOwnTimeTakesTheChunkTime) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.frames = 2;
  spec.sideTimeZero = true;
  const std::string path = m_dir / "00000002.dat";
  const auto expected = WriteFixture(path, spec);
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  const ReadResult read = ReadAllFrames(h);
  ASSERT_EQ(read.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read.frames[i].time, expected[i].time);
  Dat().AVFILE_FECloseFile(h);
}

// The codec number in the header is turned into a type and a sub-type. No audio, 0 or otherwise
// marked, and an unknown number such as 99 share the pair 12 and 1, so opening does not fail on a
// codec the table lacks.
TEST_F(DatPlugin, AudioCodeMapping) {
  const struct {
    uint32_t codec;
    int32_t type;
    int32_t subType;
  } cases[] = {{dat::kAudioG711A, 10, 1},
               {dat::kAudioG726, 3, 4},
               {dat::kAudioG711U, 11, 1},
               {dat::kAudioNone, 12, 1},
               {99, 12, 1}};
  for (const auto& c : cases) {
    FixtureSpec spec;
    spec.options = SmallOptions();
    spec.options.audioCodec = c.codec;
    // No audio is written, because only the number in the header matters here and the fixture can
    // only make G.711 frames.
    spec.audio = false;
    spec.frames = 2;
    const std::string path = m_dir / ("DAT-a-b-c-d-" + std::to_string(c.codec) + ".dat");
    WriteFixture(path, spec);
    AVFILEHANDLE h = OpenDat(path);
    ASSERT_NE(h, nullptr) << c.codec;
    uint8_t wave[20] = {};
    int32_t frameSize = 0, type = 0, subType = 0;
    EXPECT_EQ(Dat().AVFILE_FEGetWaveFormat(h, wave, &frameSize, &type, &subType), 0);
    EXPECT_EQ(type, c.type) << c.codec;
    EXPECT_EQ(subType, c.subType) << c.codec;
    // Frame size and wave format are the same for every codec, since they describe decoded sound
    // and not the stored bytes: 8000 samples of 16 bits in one channel make 16000 bytes a second.
    EXPECT_EQ(frameSize, 1280);
    AVFILEWaveFormat_S format;
    // The caller's buffer is raw bytes, so the struct is copied out of it rather than read in
    // place.
    std::memcpy(&format, wave, sizeof format);
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nSamplesPerSec, 8000u);
    EXPECT_EQ(format.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    Dat().AVFILE_FECloseFile(h);
  }
}

// The frames are H.264 in every row, which shows that the name comes from the number in the header
// and not from the stream. 2, 3, 256 and 265 mean H265; the other numbers tried, 1 among them,
// give H264.
TEST_F(DatPlugin, CodecNameRule) {
  const struct {
    uint32_t code;
    const char* name;
  } cases[] = {{0, "H264"}, {2, "H265"}, {3, "H265"}, {256, "H265"}, {265, "H265"}, {264, "H264"}, {1, "H264"}};
  for (const auto& c : cases) {
    FixtureSpec spec;
    spec.options = SmallOptions();
    spec.options.videoCodec = c.code;
    spec.frames = 1;
    spec.audio = spec.sideData = false;
    const std::string path = m_dir / ("DAT-v-b-c-d-" + std::to_string(c.code) + ".dat");
    WriteFixture(path, spec);
    AVFILEHANDLE h = OpenDat(path);
    ASSERT_NE(h, nullptr);
    AVFILEVideoParam_S video{};
    Dat().AVFILE_FEGetVideoParam(h, &video);
    EXPECT_STREQ(video.szCodec, c.name) << c.code;
    Dat().AVFILE_FECloseFile(h);
  }
}

// Unlike a null handle, an open recording without the block does write the output: the struct is
// cleared and the answer is 1. The 0x77 fill makes sure that the zeros come from the call.
TEST_F(DatPlugin, WithoutTheExtendedBlockTerminalInfoIsZeroAndAnswersOne) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.options.extInfo = false;
  spec.options.indexCapacity = 8;
  spec.frames = 2;
  const std::string path = m_dir / "DAT-1-2-3-4-07.dat";
  WriteFixture(path, spec);
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  AVFILETerminalInfo_S terminal;
  std::memset(&terminal, 0x77, sizeof terminal);
  EXPECT_EQ(Dat().AVFILE_FEGetTerminalInfo(h, &terminal), 1);
  const AVFILETerminalInfo_S zero{};
  EXPECT_EQ(std::memcmp(&terminal, &zero, sizeof zero), 0);
  AVFILEFileInfo_S info{};
  Dat().AVFILE_FEGetFileInfo(h, &info);
  // With no block to ask, the channel is taken from the last part of the file name, here 07.
  EXPECT_EQ(info.nChannel, 7) << "the channel of the name";
  Dat().AVFILE_FECloseFile(h);
}

// A seek only sets the position, and the following read delivers the frame. The forward and
// backward steps move and deliver in one call.
TEST_F(DatPlugin, SeeksByKeyFrame) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  // The 50 shared frames are used twice, and frame 50 is the first of them again, so the key
  // frames stay 25 apart.
  spec.frames = 100;  // key frames at 0, 1, 2 and 3 s
  const std::string path = m_dir / "00000003.dat";
  WriteFixture(path, spec);
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  AVFILEFrame_S f{};

  EXPECT_EQ(Dat().AVFILE_FESeekIFrame(h, kFixtureStart + 2000000), 0);
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  EXPECT_EQ(f.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_EQ(f.llTime, kFixtureStart + 2000000);

  // Before the recording: 1, and the next read delivers the first key frame.
  EXPECT_EQ(Dat().AVFILE_FESeekIFrame(h, kFixtureStart - 5000000), 1);
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  EXPECT_EQ(f.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_EQ(f.llTime, kFixtureStart);

  // Returns the time asked for, not that of the key frame it lands on: the read below gives
  // 1000000, the last key frame before 1000123.
  EXPECT_EQ(Dat().AVFILE_FESeekIFrameAndGetPts(h, kFixtureStart + 1000123), kFixtureStart + 1000123);
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  EXPECT_EQ(f.llTime, kFixtureStart + 1000000);

  // Forward through the key frames, then backward through each of them.
  ASSERT_EQ(Dat().AVFILE_FESeekBegin(h), 0);
  std::vector<int64_t> forward;
  while (Dat().AVFILE_FEForwardIFrame(h, &f, nullptr) == 0) {
    EXPECT_EQ(f.nFrameType, AVFILE_FRAME_VIDEO_KEY);
    forward.push_back(f.llTime);
  }
  // The key frame at the start is missing because a forward step looks beyond the frame at the
  // current position.
  EXPECT_EQ(forward, (std::vector<int64_t>{kFixtureStart + 1000000, kFixtureStart + 2000000, kFixtureStart + 3000000}));
  ASSERT_EQ(Dat().AVFILE_FESeekIFrame(h, kFixtureStart + 3000000), 0);
  // Reading moves the position past the key frame at 3 s, which is why the first backward step
  // delivers that same frame again before going on to 2 s.
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  std::vector<int64_t> backward;
  // The bound of 10 ends the loop if a backward step should keep answering 0 at the first key
  // frame.
  while (Dat().AVFILE_FEBackwardIFrame(h, &f, nullptr) == 0 && backward.size() < 10) {
    EXPECT_EQ(f.nFrameType, AVFILE_FRAME_VIDEO_KEY);
    backward.push_back(f.llTime);
  }
  EXPECT_EQ(backward, (std::vector<int64_t>{kFixtureStart + 3000000, kFixtureStart + 2000000, kFixtureStart + 1000000,
                                            kFixtureStart}));

  // Going back to the start must also work after the backward steps have run out.
  ASSERT_EQ(Dat().AVFILE_FESeekBegin(h), 0);
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  EXPECT_EQ(f.llTime, kFixtureStart);
  EXPECT_EQ(Dat().AVFILE_FECloseFile(h), 0);
}

// The last chunk links to the place where the next one would begin. Normally the file ends there,
// but here that place holds zeros, and the last chunk is then held back. Of the 21 frames written
// (10 video, 10 audio and 1 side data) 20 are delivered.
TEST_F(DatPlugin, LastChunkLinkingIntoZeroedSpaceIsNotDelivered) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.frames = 10;
  const std::string path = m_dir / "00000004.dat";
  const auto expected = WriteFixture(path, spec);
  {
    // The inner scope closes the stream, so the zeros are in the file before the plug-in opens it.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string zeros(4096, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  const ReadResult read = ReadAllFrames(h);
  EXPECT_EQ(read.endResult, 1);
  ASSERT_EQ(read.frames.size(), expected.size() - 1);
  // The missing frame is the last audio frame, so reading ends with the last video frame.
  EXPECT_EQ(read.frames.back().time, expected[expected.size() - 2].time);
  Dat().AVFILE_FECloseFile(h);
}

// ---- Passwords ----

class DatPasswords : public DatPlugin {
 protected:
  // The frames returned are the unencrypted ones, so equality with them proves decryption. The
  // path is kept in m_path because the tests open the same file several times.
  std::vector<ExpectedFrame> WriteEncrypted(const std::string& name, const std::string& password) {
    FixtureSpec spec;
    spec.options = SmallOptions();
    spec.options.password = password;
    spec.frames = 50;
    m_path = m_dir / name;
    return WriteFixture(m_path, spec);
  }
  std::string m_path;
};

// The same recording is opened without a password, with wrong ones, with the right one in second
// place, and finally with the check turned off.
TEST_F(DatPasswords, RightPasswordDecryptsKeyFramesByteForByte) {
  const auto expected = WriteEncrypted("00000010.dat", "secret");
  int result = -1;
  EXPECT_EQ(OpenDat(m_path, {}, &result), nullptr);
  EXPECT_EQ(result, 2);
  // Two wrong entries, one of which differs only in the case of its last letter.
  EXPECT_EQ(OpenDat(m_path, {"wrong", "secreT"}, &result), nullptr);
  EXPECT_EQ(result, 2);

  // The whole list is tried: a wrong first entry must not end the search.
  AVFILEHANDLE h = OpenDat(m_path, {"wrong", "secret"}, &result);
  ASSERT_NE(h, nullptr);
  AVFILEEncryptInfo_S encrypt{};
  Dat().AVFILE_FEGetEncryptInfo(h, &encrypt);
  EXPECT_NE(encrypt.byFlags & AVFILE_ENCRYPT_FLAG_ENCRYPTED, 0);
  const ReadResult read = ReadAllFrames(h);
  ASSERT_EQ(read.frames.size(), expected.size());
  int keys = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.frames[i].data, expected[i].data) << i;
    // Counts the key frames, to be sure that the comparison covered encrypted data: 50 frames with
    // a key frame every 25 give 2.
    keys += expected[i].kind == AVFILE_FRAME_VIDEO_KEY;
  }
  EXPECT_EQ(keys, 2);
  Dat().AVFILE_FECloseFile(h);

  // Without the password check the file opens and the key frames stay encrypted.
  h = OpenDat(m_path, {}, &result, 0);
  ASSERT_NE(h, nullptr);
  const ReadResult raw = ReadAllFrames(h);
  ASSERT_EQ(raw.frames.size(), expected.size());
  EXPECT_NE(raw.frames[0].data, expected[0].data);
  // Frame 1 is the audio frame that follows the first key frame. It is stored as it is, so it
  // matches even without a password.
  EXPECT_EQ(raw.frames[1].data, expected[1].data);
  Dat().AVFILE_FECloseFile(h);

  AVFILEPassword_S wrong{};
  std::strcpy(wrong.szPassword, "nope");
  // CheckFile gives the same codes as opening, without handing out a handle.
  EXPECT_EQ(Dat().AVFILE_CheckFile(m_path.c_str(), &wrong, 1, 1, nullptr, nullptr), 2);
  AVFILEPassword_S right{};
  std::strcpy(right.szPassword, "secret");
  EXPECT_EQ(Dat().AVFILE_CheckFile(m_path.c_str(), &right, 1, 1, nullptr, nullptr), 0);
}

// A password of 16 characters fills the key block, leaving no room for padding. One with a further
// character must be refused and not cut to 16, where it would match.
TEST_F(DatPasswords, SixteenCharactersUsedUnpaddedSeventeenNeverMatch) {
  const std::string sixteen = "0123456789abcdef";
  const auto expected = WriteEncrypted("00000011.dat", sixteen);
  int result = -1;
  EXPECT_EQ(OpenDat(m_path, {sixteen + "X"}, &result), nullptr);
  EXPECT_EQ(result, 2);
  AVFILEHANDLE h = OpenDat(m_path, {sixteen + "X", sixteen}, &result);
  ASSERT_NE(h, nullptr);
  AVFILEFrame_S f{};
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  // The first frame is a key frame, so comparing it is enough to show that the key was right.
  EXPECT_EQ(std::vector<uint8_t>(f.pData, f.pData + f.nLength), expected[0].data);
  Dat().AVFILE_FECloseFile(h);
}

// The setting takes effect at the next open, without reloading the plug-in. With "0" the
// recording's own mark decides, as in the other tests; "1" treats every recording as plain, so
// this one opens without a password and its key frames come out still encrypted.
TEST_F(DatPasswords, EncryptFlagSettingOverridesTheRecording) {
  const auto expected = WriteEncrypted("00000012.dat", "secret");
  SetSetting("CONFIG", "FILE_ENCRYPT_FLAG_VALUES", "1");
  int result = -1;
  AVFILEHANDLE h = OpenDat(m_path, {}, &result);
  ASSERT_NE(h, nullptr) << result;
  AVFILEFrame_S f{};
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  EXPECT_NE(std::vector<uint8_t>(f.pData, f.pData + f.nLength), expected[0].data) << "delivered undecrypted";
  Dat().AVFILE_FECloseFile(h);

  // 2: every recording counts as encrypted, so a plain one needs a password.
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.frames = 2;
  const std::string plain = m_dir / "00000013.dat";
  WriteFixture(plain, spec);
  SetSetting("CONFIG", "FILE_ENCRYPT_FLAG_VALUES", "2");
  // No password can match here, as the recording was written without one; the answer is 2 although
  // the file itself is sound.
  EXPECT_EQ(OpenDat(plain, {"any"}, &result), nullptr);
  EXPECT_EQ(result, 2);
}

// ---- Damaged and hostile files ----

TEST_F(DatPlugin, DamagedFilesAnswerOneNeverCrash) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.frames = 10;
  const std::string good = m_dir / "good.dat";
  WriteFixture(good, spec);
  // The damaged files are made from copies of these bytes, so each has one fault and is otherwise
  // a real recording.
  const std::string bytes = ReadFileBytes(good);

  std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"text", "this is a text file and no recording\n"},
      {"header-only", bytes.substr(0, 136)},
      {"cut-index", bytes.substr(0, 2000)},
      {"garbage", std::string(400000, '\x5a')},
  };
  std::string badCount = bytes;
  // The largest 32-bit value: multiplied by an entry size or added to an offset it can overflow,
  // so it has to be compared with the file size before it is used.
  const uint32_t huge = 0xFFFFFFFF;
  std::memcpy(&badCount[20], &huge, 4);
  files.emplace_back("index-count", badCount);
  std::string badOffsets = bytes;
  std::memcpy(&badOffsets[36], &huge, 4);
  files.emplace_back("block-offset", badOffsets);

  int n = 0;
  for (const auto& [what, content] : files) {
    const std::string path = m_dir.Write("DAT-x-x-x-x-" + std::to_string(n++) + ".dat", content);
    // Set to -1 before every open so that an answer left over from the file before cannot pass for
    // this one.
    int result = -1;
    EXPECT_EQ(OpenDat(path, {}, &result), nullptr) << what;
    EXPECT_EQ(result, 1) << what;
    EXPECT_EQ(Dat().AVFILE_CheckFile(path.c_str(), nullptr, 0, 1, nullptr, nullptr), 1) << what;
  }
  // A folder with a .dat name is no recording either.
  std::filesystem::create_directories(m_dir / "00000099.dat");
  int result = -1;
  EXPECT_EQ(OpenDat(m_dir / "00000099.dat", {}, &result), nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(OpenDat(m_dir / "missing.dat", {}, &result), nullptr);
  EXPECT_EQ(result, 1);
}

// The value 200 makes the plug-in distrust the whole extended block and not just the channel. The
// channel falls back to the 06 of the name, and the terminal texts are refused too, although
// "unit" was written there.
TEST_F(DatPlugin, ChannelByteOutOfRangeIsIgnored) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.options.texts[0] = "unit";
  spec.frames = 2;
  const std::string path = m_dir / "DAT-1-2-3-4-06.dat";
  WriteFixture(path, spec);
  const uint8_t channel = 200;
  // The offset of the block plus that of the member within it gives the byte's place in the file.
  PatchFile(path, static_cast<long>(dat::kExtInfoOffset + offsetof(dat::DatExtInfo, byChannel)), &channel, 1);
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  AVFILEFileInfo_S info{};
  Dat().AVFILE_FEGetFileInfo(h, &info);
  EXPECT_EQ(info.nChannel, 6) << "the name's channel, not the byte";
  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(Dat().AVFILE_FEGetTerminalInfo(h, &terminal), 1);
  Dat().AVFILE_FECloseFile(h);
}

// Each thread opens its own handle on one shared file, so the handles must keep separate
// positions. Four threads of five rounds give 20 good rounds, and any failure shows as a smaller
// count.
TEST_F(DatPlugin, HandlesOnSeveralThreadsAtOnce) {
  FixtureSpec spec;
  spec.options = SmallOptions();
  spec.frames = 50;
  const std::string path = m_dir / "00000020.dat";
  const size_t expected = WriteFixture(path, spec).size();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        AVFILEHANDLE h = nullptr;
        // A failed open is not reported here but leaves its round uncounted, which makes the total
        // fall short.
        if (Dat().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &h) != 0) continue;
        size_t frames = 0;
        AVFILEFrame_S f{};
        while (Dat().AVFILE_FEReadFrame(h, &f, nullptr) == 0) ++frames;
        // Checks the same file while the handle is still open, beside the opens and reads of the
        // other threads.
        Dat().AVFILE_CheckFile(path.c_str(), nullptr, 0, 1, nullptr, nullptr);
        if (Dat().AVFILE_FECloseFile(h) == 0 && frames == expected) ++good;
      }
    });
  }
  // The threads hold references to local variables of this test, so they must end before the count
  // is read and the variables go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 20);
}

}  // namespace

// ---- The shared walk over a table of fixtures ----

TEST_F(DatPlugin, HarnessWalkDeliversEveryFixtureAsWritten) {
  struct Case {
    const char* name;
    FixtureSpec spec;
    std::vector<std::string> passwords;
    int openResult;
  };
  // Starts from a common recording of 60 frames and lets the row change what it is about. With
  // audio and side data that is 60 + 60 + 3 = 123 expected frames, and key frames at 0, 1 and 2 s.
  auto spec = [](auto change) {
    FixtureSpec s;
    s.options = SmallOptions();
    s.frames = 60;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"plain", spec([](FixtureSpec&) {}), {}, 0},
      {"video only", spec([](FixtureSpec& s) { s.audio = s.sideData = false; }), {}, 0},
      {"side data without times", spec([](FixtureSpec& s) { s.sideTimeZero = true; }), {}, 0},
      {"encrypted, right password", spec([](FixtureSpec& s) { s.options.password = "secret"; }), {"x", "secret"}, 0},
      {"encrypted, wrong password", spec([](FixtureSpec& s) { s.options.password = "secret"; }), {"x"}, 2},
      {"unclosed", spec([](FixtureSpec& s) { s.options.leaveUnclosed = true; }), {}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir / ("0000010" + std::to_string(n++) + ".dat");
    const std::vector<ExpectedFrame> expected = WriteFixture(path, c.spec);
    WalkOptions options;
    options.passwords = c.passwords;
    // Keeps the bytes of the frames, which the comparison with the expected data below needs.
    options.keepPayloads = true;
    const PluginWalk walk = WalkPluginFile(Dat(), path, options);
    EXPECT_EQ(walk.checkResult, c.openResult);
    ASSERT_EQ(walk.openResult, c.openResult);
    // For a wrong password the matching result codes are the whole test, as there is no handle to
    // read from.
    if (!walk.Opened()) continue;
    EXPECT_FALSE(WalkFaults(walk));
    ASSERT_EQ(walk.frames.size(), expected.size());
    std::vector<int64_t> keyTimes;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(walk.frames[i].kind, expected[i].kind) << i;
      EXPECT_EQ(walk.frames[i].time, expected[i].time) << i;
      EXPECT_EQ(walk.frames[i].data, expected[i].data) << i;
      // Collected from what was written, not from what was read, so the steps below are measured
      // against the fixture.
      if (expected[i].kind == AVFILE_FRAME_VIDEO_KEY) keyTimes.push_back(expected[i].time);
    }
    // Steps land on key frames only, forward in rising and backward in falling order.
    ASSERT_FALSE(walk.forwardTimes.empty());
    for (size_t i = 0; i < walk.forwardTimes.size(); ++i) {
      EXPECT_NE(std::find(keyTimes.begin(), keyTimes.end(), walk.forwardTimes[i]), keyTimes.end());
      if (i) {
        // Strictly greater, so a step that delivers the same key frame twice is caught as well.
        EXPECT_GT(walk.forwardTimes[i], walk.forwardTimes[i - 1]);
      }
    }
    for (size_t i = 0; i < walk.backwardTimes.size(); ++i) {
      EXPECT_NE(std::find(keyTimes.begin(), keyTimes.end(), walk.backwardTimes[i]), keyTimes.end());
      if (i) {
        EXPECT_LT(walk.backwardTimes[i], walk.backwardTimes[i - 1]);
      }
    }
    EXPECT_EQ(walk.seekResults[0], 0) << "a seek to the first frame's time";
    EXPECT_EQ(walk.closeResult, 0);
  }
}
