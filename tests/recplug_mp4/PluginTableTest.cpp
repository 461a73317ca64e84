// The MP4 and FLV plug-ins as the engine loads them, over a table of
// recordings ffmpeg makes, walked with the shared plug-in harness: the
// video they deliver decodes on its own in ffmpeg to the source's picture
// count, the audio is 8 kHz mono of the recording's length, and the
// facts, steps and seeks follow the recordings.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Path.h"
#include "recplug_mp4/MediaFixtures.h"
#include "support/CommandOutput.h"
#include "support/PluginHarness.h"
#include "support/PluginHost.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

// Pictures ffmpeg decodes from an elementary stream, stopping at the first error.
int DecodedPictures(const std::string& path, const std::string& format) {
  const std::string out =
      CommandOutput("ffmpeg -v error -xerror -f " + format + " -i '" + path + "' -f framemd5 - 2>/dev/null");
  int frames = 0;
  size_t at = 0;
  while (at < out.size()) {
    if (out[at] != '#') ++frames;
    const size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return frames;
}

struct StreamCase {
  const char* name;
  const char* video;
  const char* audio;
  const char* rawFormat;
  const char* codecText;
};

class PluginTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PluginTable, DeliversAnnexBVideoAndResampledAudio) {
  const StreamCase& c = GetParam();
  TempDir program;
  const std::string path = program / c.name;
  ASSERT_TRUE(Ffmpeg(PatternArgs(1, c.video, c.audio), path)) << c.name;
  const bool flv = lunoq::LowerExtension(path) == ".flv";
  PluginHost host(flv ? "recplug_flv.so" : "recplug_mp4.so", program.Path());
  ASSERT_TRUE(host.Loaded()) << host.Error() << host.Missing();
  WalkOptions options;
  options.keepPayloads = true;
  options.channel = 5;
  options.checkPassword = 0;
  const PluginWalk walk = WalkPluginFile(host.Api(), path, options);
  ASSERT_EQ(walk.openResult, AVFILE_OK);
  EXPECT_EQ(walk.checkResult, AVFILE_OK);
  EXPECT_FALSE(WalkFaults(walk));
  EXPECT_EQ(walk.video.nWidth, 176);
  EXPECT_EQ(walk.video.nHeight, 144);
  EXPECT_DOUBLE_EQ(walk.video.dFrameRate, 25.0);
  EXPECT_STREQ(walk.video.szCodec, c.codecText);
  EXPECT_EQ(walk.fileInfo.nChannel, 5);
  EXPECT_NEAR(walk.fileInfo.nDuration, 1000, 100);
  EXPECT_DOUBLE_EQ(walk.fileInfo.dFrameRate, 25.0);

  std::string video;
  int64_t samples = 0;
  for (const WalkedFrame& f : walk.frames) {
    if (f.kind == AVFILE_FRAME_VIDEO_KEY || f.kind == AVFILE_FRAME_VIDEO) video.append(f.data.begin(), f.data.end());
    if (f.kind == AVFILE_FRAME_AUDIO) samples += f.length / 2;
  }
  EXPECT_EQ(walk.Count(AVFILE_FRAME_VIDEO_KEY) + walk.Count(AVFILE_FRAME_VIDEO), 25u);
  EXPECT_GE(walk.Count(AVFILE_FRAME_VIDEO_KEY), 3u) << "a key frame every 10 pictures";
  const std::string raw = program / "video.es";
  std::ofstream(raw, std::ios::binary) << video;
  EXPECT_EQ(DecodedPictures(raw, c.rawFormat), 25) << "the delivered stream decodes on its own";
  if (*c.audio) {
    EXPECT_NEAR(static_cast<double>(samples), 8000.0, 800.0) << "one second of 8 kHz mono";
    EXPECT_EQ(walk.audio.nSampleRate, 44100);
    EXPECT_EQ(walk.audio.nChannels, 2);
  } else {
    EXPECT_EQ(samples, 0);
  }
  EXPECT_FALSE(walk.forwardTimes.empty()) << "key-frame steps forward";
  EXPECT_EQ(walk.closeResult, AVFILE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PluginTable,
    ::testing::Values(StreamCase{"h264.mp4", "libx264 -g 10", "", "h264", "h264"},
                      StreamCase{"h264aac.mp4", "libx264 -g 10", "aac", "h264", "h264"},
                      StreamCase{"h265.mp4", "libx265 -x265-params log-level=none:keyint=10", "", "hevc", "h265"},
                      StreamCase{"h265aac.mp4", "libx265 -x265-params log-level=none:keyint=10", "aac", "hevc", "h265"},
                      StreamCase{"mpeg4.mp4", "mpeg4 -g 10 -bf 2", "", "m4v", "mpeg4"},
                      StreamCase{"mpeg4aac.mp4", "mpeg4 -g 10", "aac", "m4v", "mpeg4"},
                      StreamCase{"h264aac.flv", "libx264 -g 10", "aac", "h264", "h264"},
                      StreamCase{"h264mp3.flv", "libx264 -g 10", "libmp3lame", "h264", "h264"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(PluginTableOpens, OneFileTwiceIsOneHandleAndTheWriterIsNone) {
  TempDir program;
  const std::string path = program / "twice.mp4";
  ASSERT_TRUE(Ffmpeg(PatternArgs(1, "libx264 -g 10", ""), path));
  PluginHost host("recplug_mp4.so", program.Path());
  ASSERT_TRUE(host.Loaded()) << host.Error();
  const PluginApi& api = host.Api();
  AVFILEHANDLE a = nullptr;
  AVFILEHANDLE b = nullptr;
  ASSERT_EQ(api.AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &a), AVFILE_OK);
  AVFILEFrame_S f{};
  AVFILEFrame_S s{};
  for (int i = 0; i < 5; ++i) api.AVFILE_FEReadFrame(a, &f, &s);
  ASSERT_EQ(api.AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 1, &b), AVFILE_OK);
  EXPECT_EQ(a, b);
  f = {};
  ASSERT_EQ(api.AVFILE_FEReadFrame(b, &f, &s), AVFILE_OK);
  EXPECT_EQ(f.nFrameType, AVFILE_FRAME_VIDEO_KEY) << "the shared file is rewound";
  EXPECT_EQ(api.AVFILE_FECloseFile(a), AVFILE_OK);
  EXPECT_EQ(api.AVFILE_FEReadFrame(b, &f, &s), AVFILE_OK) << "still open for the second caller";
  EXPECT_EQ(api.AVFILE_FECloseFile(b), AVFILE_OK);
  EXPECT_EQ(api.AVFILE_FECloseFile(nullptr), AVFILE_FAIL);
  EXPECT_EQ(api.AVFILE_InitWriteFile((program / "out.mp4").c_str()), nullptr);
  EXPECT_EQ(api.AVFILE_WriteFileCloseFile(nullptr), AVFILE_OK);
  EXPECT_EQ(api.AVFILE_CheckFileName("x.JPG"), AVFILE_OK);
  EXPECT_EQ(api.AVFILE_CheckFileName("x.flv"), AVFILE_FAIL);
}

// The last key frame of an FLV made by ffmpeg gets a stamp a week on and the
// file ends there: the file then seems to span a week and a key-frame step
// back from that frame starts far from every other key frame. The steps end
// (they used to seek half a second at a time, each seek a read through the
// file, for hours).
TEST(PluginTableOpens, KeyFrameStepsLeaveADamagedStampInAFewSeeks) {
  TempDir program;
  const std::string path = program / "stamp.flv";
  ASSERT_TRUE(Ffmpeg(PatternArgs(2, "libx264 -g 10", ""), path));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Header (9 bytes) and the first back pointer, then tags: 11 bytes, data, a back pointer.
  size_t lastKey = 0;
  size_t lastKeyEnd = 0;
  for (size_t at = 13; at + 12 <= bytes.size();) {
    const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
    const size_t length = (size_t{b(1)} << 16) | (size_t{b(2)} << 8) | b(3);
    const size_t end = at + 11 + length + 4;
    if ((b(0) & 0x1f) == 9 && b(11) == 0x17 && b(12) == 1 && end <= bytes.size()) lastKey = at, lastKeyEnd = end;
    at = end;
  }
  ASSERT_GT(lastKey, 13u);
  const uint32_t stamp = 7u * 24 * 3600 * 1000;
  bytes[lastKey + 4] = static_cast<char>(stamp >> 16);
  bytes[lastKey + 5] = static_cast<char>(stamp >> 8);
  bytes[lastKey + 6] = static_cast<char>(stamp);
  bytes[lastKey + 7] = static_cast<char>(stamp >> 24);
  bytes.resize(lastKeyEnd);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  PluginHost host("recplug_flv.so", program.Path());
  ASSERT_TRUE(host.Loaded()) << host.Error();
  WalkOptions options;
  options.checkPassword = 0;
  const PluginWalk walk = WalkPluginFile(host.Api(), path, options);
  ASSERT_EQ(walk.openResult, AVFILE_OK);
  EXPECT_FALSE(WalkFaults(walk));
  EXPECT_EQ(walk.closeResult, AVFILE_OK);
}

}  // namespace
