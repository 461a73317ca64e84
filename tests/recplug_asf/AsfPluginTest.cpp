// recplug_asf as the engine loads it (asfcore.so from the same folder):
// .264 recordings open with the 10 s offset removed, their private header's
// facts, passwords checked (a second open too) and scrambled key frames
// restored with the matching password; side data converted; the writer's
// files open in ffprobe and again in the plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recplug_asf/AsfFixtures.h"
#include "recplug_asf/FileAsf.h"
#include "support/PluginHost.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

// Drives the ASF plug-in through its function table on recordings generated in a temporary folder.
// The fixture owns the folder and the loaded plug-in, while Password and ReadAll prepare password
// lists and collect what is read back. One test compares a password-scrambled recording with its
// clear frames, another writes through the plug-in and reads the result again. The last two tests
// call the password comparison and the time conversion directly, without a host. Opens of one path
// share a handle, so the order of opens and closes in the first test matters.
AVFILEPassword_S Password(const char* text) {
  AVFILEPassword_S p{};
  // The struct is zeroed and the last byte is never copied into, so a text that is too long is cut
  // but stays terminated.
  std::strncpy(p.szPassword, text, sizeof p.szPassword - 1);
  return p;
}

class AsfPlugin : public ::testing::Test {
 protected:
  TempDir m_program;
  // Declared after m_program because its initializer uses that folder's path; destruction runs the
  // other way, so the host goes before the folder.
  PluginHost m_host{"recplug_asf.so", m_program.Path()};
  const PluginApi& Api() { return m_host.Api(); }
};

struct Read {
  std::vector<AVFILEFrame_S> frames;
  std::vector<std::vector<uint8_t>> payloads;
};

Read ReadAll(const PluginApi& api, AVFILEHANDLE h) {
  Read r;
  // The bound ends the loop even if the plug-in never reports an end. A non-zero result stops it
  // for an end of file and an error alike, so the callers also check the frame counts.
  for (int i = 0; i < 10000; ++i) {
    AVFILEFrame_S f{};
    AVFILEFrame_S side{};
    if (api.AVFILE_FEReadFrame(h, &f, &side) != 0) break;
    r.frames.push_back(f);
    // The payload is copied so that comparisons do not depend on how long pData stays valid. A
    // null pData gives an empty payload, which keeps both vectors at the same length and index.
    r.payloads.emplace_back(f.pData, f.pData + (f.pData ? f.nLength : 0));
  }
  return r;
}

TEST_F(AsfPlugin, OpensWithTheSecondPasswordAndRestoresKeyFrames) {
  ASSERT_TRUE(m_host.Loaded()) << m_host.Error() << m_host.Missing();
  AsfSpec spec;
  spec.password = "secret";
  const std::string path = m_program / "2023-09-15/rec.264";
  std::filesystem::create_directories(m_program / "2023-09-15");
  std::vector<lunoq::datgen::EncodedFrame> clear;
  std::string error;
  ASSERT_TRUE(WriteAsfRecording(path, spec, &clear, &error)) << error;

  // The matching password stands second, so the open must go on after the first one fails. Later
  // calls pass list with count 1 for the wrong password alone and list + 1 for the right one.
  const AVFILEPassword_S list[] = {Password("wrong"), Password("secret")};
  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, list, 2, 1, &h), AVFILE_OK);
  AVFILEFileInfo_S info{};
  Api().AVFILE_FEGetFileInfo(h, &info);
  EXPECT_EQ(info.nDuration, 3000) << "12 s with the preroll: 12 - 9";
  EXPECT_EQ(info.stStart.wYear, 2023);
  EXPECT_EQ(info.stStart.wMonth, 9);
  EXPECT_EQ(info.stStart.wSecond, 30);
  EXPECT_DOUBLE_EQ(info.dFrameRate, 25.0);
  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(Api().AVFILE_FEGetTerminalInfo(h, &terminal), AVFILE_OK);
  EXPECT_STREQ(terminal.szText[0], "UNIT-7");
  EXPECT_STREQ(terminal.szText[3], "Driver A");
  EXPECT_STREQ(terminal.szText[4], "V2.1");
  // The fixture stores the version text at header byte 88 and 0x5A at byte 98, so the marker lands
  // at index 98 - 88 = 10, behind the text's terminator.
  EXPECT_EQ(static_cast<uint8_t>(terminal.szText[4][10]), 0x5A);
  AVFILEIOName_S io{};
  EXPECT_EQ(Api().AVFILE_FEGetIOName(h, &io), AVFILE_OK);
  EXPECT_STREQ(io.szName[7], "input 8");
  EXPECT_EQ(Api().AVFILE_HasGPS(h), 1);
  AVFILEVideoParam_S video{};
  Api().AVFILE_FEGetVideoParam(h, &video);
  EXPECT_EQ(video.nWidth, 176);
  EXPECT_STREQ(video.szCodec, "h264");

  const Read r = ReadAll(Api(), h);
  size_t v = 0;
  int audio = 0;
  int side = 0;
  for (size_t i = 0; i < r.frames.size(); ++i) {
    const AVFILEFrame_S& f = r.frames[i];
    // This covers both video kinds, and relies on audio and side data having larger type values.
    if (f.nFrameType <= AVFILE_FRAME_VIDEO) {
      ASSERT_LT(v, clear.size());
      // At 25 frames a second the step is 40 ms, or 40000 microseconds: frame 3 must read 120000.
      EXPECT_EQ(f.llTime, static_cast<int64_t>(v) * 40000) << "the 10 s offset is removed";
      EXPECT_EQ(f.nFrameType == AVFILE_FRAME_VIDEO_KEY, clear[v].key);
      EXPECT_EQ(r.payloads[i], clear[v].data) << "frame " << v << " restored";
      ++v;
    } else if (f.nFrameType == AVFILE_FRAME_AUDIO) {
      ++audio;
      EXPECT_EQ(f.nAudioCodec, AVFILE_DAT_AUDIO_CODEC);
      EXPECT_EQ(f.nLength, 84);
    } else if (f.nFrameType == AVFILE_FRAME_SIDEDATA) {
      ++side;
      ST_BFrameGps gps{};
      EXPECT_TRUE(GetSideDataSection(r.payloads[i].data(), r.payloads[i].size(), SIDEDATA_GPS, &gps, sizeof gps));
      EXPECT_NEAR(gps.lat, 22.5, 0.01);
    }
  }
  EXPECT_EQ(v, clear.size());
  // The recording has 2 * 25 = 50 video frames. The fixture adds audio at even indexes, which
  // makes 25 blocks, and side data at frames 0 and 25, which makes 2.
  EXPECT_EQ(audio, 25);
  EXPECT_EQ(side, 2);

  // A second open of the same file shares it only with a matching password.
  AVFILEHANDLE again = nullptr;
  // The first handle is still open here, so a file that is already open must not let a wrong
  // password through.
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, list, 1, 1, &again), AVFILE_NEED_PASSWORD);
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, list + 1, 1, 1, &again), AVFILE_OK);
  EXPECT_EQ(again, h);
  AVFILEFrame_S first{};
  AVFILEFrame_S s{};
  ASSERT_EQ(Api().AVFILE_FEReadFrame(again, &first, &s), AVFILE_OK);
  EXPECT_EQ(first.llTime, 0) << "the shared file is rewound";
  // This gives up the second hold; h is the same handle and must keep working for the seeks below.
  Api().AVFILE_FECloseFile(again);

  // Seeks: key frames every 400 ms.
  ASSERT_EQ(Api().AVFILE_FESeekIFrame(h, info.llFirstTime + 1100000), AVFILE_OK);
  ASSERT_EQ(Api().AVFILE_FEReadFrame(h, &first, &s), AVFILE_OK);
  // With ten frames of 40 ms between key frames, they stand at 0, 400, 800 and 1200 ms. A seek to
  // 1100 ms goes back to 800, and the forward step then goes on to 1200.
  EXPECT_EQ(first.llTime, 800000);
  EXPECT_EQ(first.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  ASSERT_EQ(Api().AVFILE_FEForwardIFrame(h, &first, &s), AVFILE_OK);
  EXPECT_EQ(first.llTime, 1200000);
  EXPECT_EQ(Api().AVFILE_FESeekIFrameAndGetPts(h, -5), 0) << "before the begin: the first key frame";
  Api().AVFILE_FECloseFile(h);

  // Without a matching password: 2 with the check, scrambled key frames without it.
  EXPECT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, list, 1, 1, &h), AVFILE_NEED_PASSWORD);
  EXPECT_EQ(Api().AVFILE_CheckFile(path.c_str(), list, 1, 1, nullptr, nullptr), AVFILE_NEED_PASSWORD);
  // The recording lies in the dated subfolder, so the check has to look below the folder it is
  // given.
  EXPECT_EQ(Api().AVFILE_CheckFolder((m_program / "").c_str(), list + 1, 1, 1, nullptr, nullptr), AVFILE_OK);
  // The fifth argument is 0 here, which lets the open succeed although the password is wrong.
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, list, 1, 0, &h), AVFILE_OK);
  AVFILEFrame_S key{};
  ASSERT_EQ(Api().AVFILE_FEReadFrame(h, &key, &s), AVFILE_OK);
  ASSERT_EQ(key.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_NE(std::vector<uint8_t>(key.pData, key.pData + key.nLength), clear[0].data);
  Api().AVFILE_FECloseFile(h);
}

TEST_F(AsfPlugin, TheWritersFilesOpenInFfprobeAndInThePlugin) {
  ASSERT_TRUE(m_host.Loaded()) << m_host.Error() << m_host.Missing();
  std::vector<lunoq::datgen::EncodedFrame> frames;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::EncodeH264Frames(176, 144, 25, 10, 25, &frames, &error)) << error;
  EXPECT_EQ(Api().AVFILE_InitWriteFile((m_program / "out.avi").c_str()), nullptr) << "only .264 names";
  const std::string path = m_program / "out.264";
  AVFILEWRITERHANDLE w = Api().AVFILE_InitWriteFile(path.c_str());
  ASSERT_NE(w, nullptr);
  AVFILEVideoParam_S video{176, 144, 25.0, "h264"};
  AVFILEAudioParam_S audio{16, 69, 1, 8000, 0};
  EXPECT_EQ(Api().AVFILE_WriteFileVideoParam(w, &video, sizeof video), AVFILE_OK);
  EXPECT_EQ(Api().AVFILE_WriteFileAudioParam(w, &audio, sizeof audio), AVFILE_OK);
  EXPECT_EQ(Api().AVFILE_WriteFileHeadParam(w, 0, 0), AVFILE_OK);
  const std::vector<uint8_t> sound(200, 0x55);  // two 84-byte blocks, 32 bytes dropped
  for (size_t i = 0; i < frames.size(); ++i) {
    const int kind = frames[i].key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
    // The writer takes milliseconds, whereas the reader reports microseconds.
    Api().AVFILE_WriteFileWriteFrame(w, frames[i].data.data(), static_cast<int32_t>(frames[i].data.size()), kind,
                                     static_cast<int64_t>(i) * 40);
    if (i == 0) Api().AVFILE_WriteFileWriteFrame(w, sound.data(), 200, AVFILE_FRAME_AUDIO, 0);
  }
  EXPECT_EQ(Api().AVFILE_WriteFileCloseFile(w), AVFILE_OK);
  const std::string probe = CommandOutput(
      "ffprobe -v error -show_entries format=format_name:stream=codec_name -of "
      "compact '" +
      path + "' 2>&1");
  EXPECT_NE(probe.find("format_name=asf"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;

  AVFILEHANDLE h = nullptr;
  ASSERT_EQ(Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &h), AVFILE_OK);
  const Read r = ReadAll(Api(), h);
  int video_frames = 0;
  int audio_frames = 0;
  for (size_t i = 0; i < r.frames.size(); ++i) {
    if (r.frames[i].nFrameType <= AVFILE_FRAME_VIDEO) {
      // No password is involved here, so the payloads must come back byte for byte in the order
      // they were written.
      EXPECT_EQ(r.payloads[i], frames[static_cast<size_t>(video_frames)].data);
      EXPECT_EQ(r.frames[i].nFrameType == AVFILE_FRAME_VIDEO_KEY, frames[static_cast<size_t>(video_frames)].key);
      ++video_frames;
    }
    audio_frames += r.frames[i].nFrameType == AVFILE_FRAME_AUDIO;
  }
  EXPECT_EQ(video_frames, 25);
  EXPECT_EQ(audio_frames, 2);
  Api().AVFILE_FECloseFile(h);
}

TEST(AsfPasswords, TheCheckDataRules) {
  // Builds check data as a recorder would for the given password: each scrambled byte is the clear
  // byte plus a password byte, modulo 256. With "abc" the first is 1 + 97 = 98. Bytes from n on
  // stay zero, and an empty password is skipped because its length is the divisor.
  auto check = [](int n, const char* password, bool zeroBlock) {
    AsfPasswordCheck c{};
    c.nCompared = n;
    uint8_t* scrambled = c.byScrambled;
    for (int i = 0; i < 32; ++i) {
      c.byCheck[i] = zeroBlock ? 0 : static_cast<uint8_t>(i + 1);
      if (i < n && *password) scrambled[i] = static_cast<uint8_t>(c.byCheck[i] + password[i % std::strlen(password)]);
    }
    return c;
  };
  // The rows include both ends of the rule. A count of 32 is accepted but 33 and -1 are refused,
  // an all-zero check block never matches, and with a count of 1 "xyz" passes for "x" because just
  // the first byte is compared.
  struct Case {
    int n;
    const char* stored;
    const char* tried;
    bool zero;
    bool match;
  } cases[] = {
      {16, "abc", "abc", false, true},  {32, "abc", "abc", false, true}, {16, "abc", "abd", false, false},
      {16, "abc", "", false, false},    {16, "abc", "abc", true, false}, {33, "abc", "abc", false, false},
      {-1, "abc", "abc", false, false}, {1, "x", "xyz", false, true},
  };
  for (const Case& c : cases) {
    // The data is built with at most 32 bytes and the count is set afterwards. The row with 33
    // therefore differs from the matching row with 32 in its count alone.
    const AsfPasswordCheck data = check(std::min(c.n, 32), c.stored, c.zero);
    AsfPasswordCheck stated = data;
    stated.nCompared = c.n;
    EXPECT_EQ(AsfPasswordMatches(stated, c.tried), c.match) << c.n << " " << c.tried << " " << c.zero;
  }
}

TEST(AsfTimes, TheTenSecondOffset) {
  struct Case {
    int64_t ms;
    int64_t micros;
  } cases[] = {{0, 0}, {9999, 0}, {10000, 0}, {10040, 40000}, {70000, 60000000}, {-5, 0}};
  // Times up to 10000 ms, negative ones included, give 0. Above that the offset is taken off
  // before scaling: (10040 - 10000) * 1000 = 40000.
  for (const Case& c : cases) EXPECT_EQ(CFileAsf::FrameMicros(c.ms), c.micros) << c.ms;
}

}  // namespace
