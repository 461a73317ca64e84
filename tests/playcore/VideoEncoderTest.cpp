/*
 * Encodes synthetic I420 pictures with the FFmpeg and Xvid wrappers and lets ffprobe judge the raw
 * stream by its width, height and number of decoded frames. The caller owns the output buffer and
 * passes its capacity; the encoder fills it and reports the byte count and key flag of each frame.
 * Further tests check that a frame too large for the buffer leaves the bytes past its capacity
 * alone, and how Xvid's rate settings are derived. The test that encodes with Xvid needs the
 * library at run time and is skipped without it.
 */
#include "playcore/codecs/VideoEncoders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "playcore/MediaTools.h"
#include "support/TempDir.h"

using namespace playcore::test;

namespace {

// A moving gradient at width x height, packed I420.
std::vector<uint8_t> Picture(int width, int height, int index) {
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  // The sum wraps at 256: x = 175, y = 143 in picture 0 gives 318, stored as 62. Adding index * 3
  // shifts the pattern so that successive pictures differ.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x + y + index * 3);
  for (size_t i = static_cast<size_t>(width) * height; i < picture.size(); ++i)
    picture[i] = static_cast<uint8_t>(128 + index);
  return picture;
}

// ffprobe's width, height and decoded frame count of a raw stream.
std::string Probe(const std::string& path, const std::string& format) {
  const std::string out = path + ".probe";
  // -count_frames makes ffprobe decode the stream, so a damaged frame can show up in the count.
  // The csv form gives one line such as "176,144,20".
  const std::string command = "ffprobe -v error -f " + format +
                              " -count_frames -select_streams v:0 -show_entries "
                              "stream=width,height,nb_read_frames -of csv=p=0 " +
                              path + " > " + out + " 2>/dev/null";
  // An empty result on failure matches none of the expected strings, so the calling test fails
  // there.
  if (std::system(command.c_str()) != 0) return "";
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(VideoEncoders, FfmpegOutputIsAcceptedByFfprobe) {
  struct Case {
    int codecId;
    const char* format;
  };
  for (const Case& c : {Case{kEncoderCodecH264, "h264"}, Case{kEncoderCodecMpeg4, "m4v"}}) {
    lunoq::test::TempDir dir;
    CFfmpegEncore encoder;
    // Odd sizes are rounded up to even ones, 175x143 to 176x144, and the pictures fed in below
    // must already have the rounded size.
    ASSERT_EQ(encoder.Open(175, 143, 255, 25, c.codecId, 400000), 1) << c.format;
    EXPECT_EQ(encoder.Open(175, 143, 255, 25, c.codecId, 400000), 0);  // already open
    EXPECT_EQ(encoder.Width(), 176);
    EXPECT_EQ(encoder.Height(), 144);
    std::vector<uint8_t> output(2 * 176 * 144);
    std::ofstream file(dir / "out", std::ios::binary);
    constexpr int kPictures = 20;
    int written = 0;
    bool sawKey = false;
    auto keep = [&](int key, int size) {
      file.write(reinterpret_cast<const char*>(output.data()), size);
      sawKey |= key != 0;
      ++written;
    };
    for (int i = 0; i < kPictures; ++i) {
      const auto picture = Picture(176, 144, i);
      int key = 0, size = 0;
      // A return of 0 is no error by itself, as the encoder may hold pictures back. The Flush loop
      // below collects those; without it the count could fall short of kPictures.
      if (encoder.EncFrame(picture.data(), 176, output.data(), static_cast<int>(output.size()), &key, &size, 0))
        keep(key, size);
    }
    int key = 0, size = 0;
    while (encoder.Flush(output.data(), static_cast<int>(output.size()), &key, &size)) keep(key, size);
    // Closing writes out the stream's buffer, so ffprobe sees the whole file.
    file.close();
    EXPECT_TRUE(sawKey);
    EXPECT_EQ(written, kPictures);
    EXPECT_EQ(encoder.EncodedFrames(), kPictures);
    EXPECT_EQ(Probe(dir / "out", c.format), "176,144,20") << c.format;
    EXPECT_EQ(encoder.Close(), 1);
    EXPECT_EQ(encoder.Close(), 0);
  }
}

// A packet larger than the caller's buffer is dropped, never copied past it.
TEST(VideoEncoders, PacketLargerThanTheOutputIsDropped) {
  CFfmpegEncore encoder;
  ASSERT_EQ(encoder.Open(64, 64, 255, 0, kEncoderCodecMpeg4, 2000000), 1);  // rate 0: the default
  // The encoder is told of 8 bytes while the buffer has 16, so small[8] is the first byte it must
  // not touch.
  std::vector<uint8_t> small(16, 0xEE);
  int key = 0, size = -1;
  for (int i = 0; i < 4; ++i) {
    const auto picture = Picture(64, 64, i);
    EXPECT_EQ(encoder.EncFrame(picture.data(), 64, small.data(), 8, &key, &size, 0), 0);
  }
  // A dropped packet leaves the size argument as the caller set it.
  EXPECT_EQ(size, -1);
  EXPECT_EQ(small[8], 0xEE);
  EXPECT_GE(encoder.Failures(), 1);
}

TEST(VideoEncoders, XvidOutputIsAcceptedByFfprobe) {
  if (!XvidAvailable()) GTEST_SKIP() << "libxvidcore.so.4 is not installed";
  // Xvid's global setup has to come before the first encoder is created.
  ASSERT_TRUE(XvidGlobalInit());
  lunoq::test::TempDir dir;
  CXvidEncore encoder;
  ASSERT_EQ(encoder.Create(176, 144, 5, 25.0, 300000), 1);
  EXPECT_EQ(encoder.Create(176, 144, 5, 25.0, 300000), 0);
  std::vector<uint8_t> output(2 * 176 * 144);
  std::ofstream file(dir / "out.m4v", std::ios::binary);
  int written = 0;
  bool sawKey = false;
  for (int i = 0; i < 15; ++i) {
    const auto picture = Picture(176, 144, i);
    int key = 0, size = 0;
    // Here a return of 1 means that the call worked, and size says whether a frame came out.
    // CFfmpegEncore reports that through its return value instead.
    ASSERT_EQ(encoder.Encode(picture.data(), 176, output.data(), static_cast<int>(output.size()), &key, &size, 0), 1);
    if (size > 0) {
      file.write(reinterpret_cast<const char*>(output.data()), size);
      ++written;
      sawKey |= key != 0;
    }
  }
  int key = 0, size = 0;
  // A created encoder accepts a null picture; the one at the end of this file that was never
  // created answers 0.
  EXPECT_EQ(encoder.Encode(nullptr, 176, output.data(), static_cast<int>(output.size()), &key, &size, 0), 1);
  file.close();
  EXPECT_TRUE(sawKey);
  EXPECT_EQ(written, 15);
  EXPECT_EQ(Probe(dir / "out.m4v", "m4v"), "176,144,15");
  EXPECT_EQ(encoder.Close(), 1);
  EXPECT_EQ(encoder.Close(), 0);
  // A too small output: the frame is dropped.
  CXvidEncore second;
  ASSERT_EQ(second.Create(176, 144, 5, 25.0, 300000), 1);
  std::vector<uint8_t> tiny(4, 0xEE);
  const auto picture = Picture(176, 144, 0);
  ASSERT_EQ(second.Encode(picture.data(), 176, tiny.data(), 2, &key, &size, 0), 1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(tiny[2], 0xEE);
}

TEST(VideoEncoders, XvidRateSettings) {
  struct Case {
    double fps;
    int interval;
    int fbase;
    int maxKey;
  };
  // The key interval becomes ten seconds of frames when the one given is small: 30.0 with 5 gives
  // 300, while 40 is kept. It is worked out from the unrounded rate, so 12.5 gives 125 although
  // fbase is cut to 12. A rate of 0 counts as 25.
  for (const Case& c : {Case{30.0, 5, 30, 300}, Case{0.0, 5, 25, 250}, Case{0.0, 40, 25, 40}, Case{12.5, 0, 12, 125}}) {
    const XvidRateSettings s = XvidRateFor(c.fps, c.interval);
    EXPECT_EQ(s.fincr, 1);
    EXPECT_EQ(s.fbase, c.fbase) << c.fps;
    EXPECT_EQ(s.maxKeyInterval, c.maxKey) << c.fps;
  }
  CXvidEncore none;
  int key = 0, size = 0;
  EXPECT_EQ(none.Encode(nullptr, 0, nullptr, 0, &key, &size, 0), 0);
  EXPECT_EQ(none.Close(), 0);
}

}  // namespace
