// asfcore: what it writes is an ASF file that ffprobe and ffmpeg open, and
// what it reads back are the frames written; damaged files are refused or
// read as far as they hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "recplug_asf/AsfFixtures.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

// Each test writes a recording into a temporary folder and judges it from another side: ffprobe
// and ffmpeg, asfcore's own reader against the frames kept in memory, and the reader on cut or
// altered copies. Reader calls follow one order: create, read or seek, free each frame that was
// delivered, destroy. CountLines counts the lines that start with a prefix, including a last line
// without a line break, and so finds the framemd5 rows of one stream.
int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

TEST(AsfCore, WrittenFilesOpenInFfprobeAndDecodeInFfmpeg) {
  TempDir dir;
  const std::string path = dir / "clear.264";
  std::string error;
  ASSERT_TRUE(WriteAsfRecording(path, AsfSpec{}, nullptr, &error)) << error;
  // Error output is joined to the normal output so that a failing check prints what the tool
  // complained about.
  const std::string probe = CommandOutput(
      "ffprobe -v error -show_entries format=format_name:stream=codec_type,codec_name,"
      "width,height,sample_rate -of compact '" +
      path + "' 2>&1");
  EXPECT_NE(probe.find("format_name=asf"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=h264|codec_type=video|width=176|height=144"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=adpcm_g726|codec_type=audio"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_type=data"), std::string::npos) << probe;
  const std::string frames = CommandOutput("ffmpeg -v error -xerror -i '" + path + "' -map 0:v -f framemd5 - 2>&1");
  // Two seconds at 25 frames per second give 50 rows. The header lines of framemd5 begin with '#',
  // so the prefix "0," leaves them out.
  EXPECT_EQ(CountLines(frames, "0,"), 50) << frames.substr(0, 400);
}

TEST(AsfCore, ReadsBackWhatWasWrittenAndSeeksToKeyFrames) {
  TempDir dir;
  const std::string path = dir / "back.264";
  std::vector<lunoq::datgen::EncodedFrame> clear;
  std::string error;
  ASSERT_TRUE(WriteAsfRecording(path, AsfSpec{}, &clear, &error)) << error;
  int32_t reader = 0;
  ASSERT_EQ(ASF_CreateReader(&reader, path.c_str()), 0);
  ASF_FileInfo info{};
  ASSERT_EQ(ASF_ReadFileInfo(reader, &info), 0);
  EXPECT_EQ(info.nWidth, 176);
  EXPECT_EQ(info.nHeight, 144);
  EXPECT_EQ(info.uFrameRate, 25u);
  EXPECT_EQ(info.nAudioSampleRate, 8000);
  EXPECT_EQ(info.usAudioBits, 16);
  // The play duration counts the 10 s of preroll as well: 10 + 2 = 12.
  EXPECT_EQ(info.nHours * 3600 + info.nMinutes * 60 + info.nSeconds, 12) << "2 s and the preroll";
  EXPECT_EQ(info.nPrivateHeaderLength, 364);
  ASSERT_NE(info.pPrivateHeader, nullptr);
  EXPECT_EQ(info.pPrivateHeader[98], 0x5A);
  size_t video = 0;
  int audio = 0;
  int side = 0;
  ASF_Frame f{};
  while (ASF_ReadFrame(reader, &f) == 0) {
    if (f.nStream == info.nVideoStream) {
      // The index is checked first, with an assertion that ends the test, because surplus frames
      // would otherwise read past the end of clear.
      ASSERT_LT(video, clear.size());
      // Times are milliseconds that begin at the preroll, 40 ms a frame: frame 3 is due at 10000 +
      // 120.
      EXPECT_EQ(f.llTime, 10000 + static_cast<int64_t>(video) * 40);
      EXPECT_EQ(f.nKeyFrame != 0, clear[video].key);
      EXPECT_EQ(std::vector<uint8_t>(f.pData, f.pData + f.nLength), clear[video].data) << video;
      ++video;
    }
    audio += f.nStream == info.nAudioStream;
    side += f.nStream == info.nBinaryStream;
    // The frame's data is compared before this call, since it may not be used once the frame is
    // freed.
    ASF_FreeFrame(&f);
  }
  EXPECT_EQ(video, clear.size());
  EXPECT_EQ(audio, 25);
  EXPECT_EQ(side, 2);

  // Key frames lie 400 ms apart, at 800 and 1200 around this target, so seeking to 1100 has to
  // fall back to 800. The next step forward then gives 1200 and the step back 800 again.
  ASSERT_EQ(ASF_SeekFrame(reader, 0, 10000 + 1100, 0), 0);
  ASSERT_EQ(ASF_ReadFrame(reader, &f), 0);
  EXPECT_EQ(f.nStream, info.nVideoStream);
  EXPECT_NE(f.nKeyFrame, 0);
  EXPECT_EQ(f.llTime, 10000 + 800) << "the key frame at or before the time";
  ASF_FreeFrame(&f);
  ASSERT_EQ(ASF_ForwardIFrame(reader, &f), 0);
  EXPECT_EQ(f.llTime, 10000 + 1200);
  ASF_FreeFrame(&f);
  ASSERT_EQ(ASF_BackwardIFrame(reader, &f), 0);
  EXPECT_EQ(f.llTime, 10000 + 800);
  ASF_FreeFrame(&f);
  ASF_DestroyReader(reader);
  EXPECT_NE(ASF_ReadFrame(reader, &f), 0) << "a destroyed handle reads nothing";
}

TEST(AsfCore, DamagedFilesAreRefusedOrReadAsFarAsTheyHold) {
  TempDir dir;
  const std::string path = dir / "whole.264";
  std::string error;
  ASSERT_TRUE(WriteAsfRecording(path, AsfSpec{}, nullptr, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The lengths cut the file at different depths: nothing at all, less than the 24 bytes of an ASF
  // object header, 200 bytes, a third of the file, and all but its last 100 bytes.
  for (size_t keep : {size_t{0}, size_t{20}, size_t{200}, bytes.size() / 3, bytes.size() - 100}) {
    const std::string cut = dir.Write("cut.264", bytes.substr(0, keep));
    int32_t reader = 0;
    // Refusing a cut file is a valid outcome, so only files that do open are read further.
    if (ASF_CreateReader(&reader, cut.c_str()) != 0) continue;
    ASF_Frame f{};
    int frames = 0;
    // The whole file holds 77 frames (50 video, 25 audio, 2 side data), so reaching 1000 means
    // that the reader no longer advances.
    while (ASF_ReadFrame(reader, &f) == 0 && frames < 1000) {
      ++frames;
      ASF_FreeFrame(&f);
    }
    EXPECT_LT(frames, 1000) << keep;
    ASF_DestroyReader(reader);
  }
  std::string flipped = bytes;
  // The first 16 bytes, the identifier of the header object, stay whole so that the reader gets
  // beyond its first check. After them every 97th byte is inverted.
  for (size_t i = 16; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
  int32_t reader = 0;
  const std::string damaged = dir.Write("flipped.264", flipped);
  // Both outcomes are accepted; the test asks only that opening and reading come to an end without
  // a crash.
  if (ASF_CreateReader(&reader, damaged.c_str()) == 0) {
    ASF_Frame f{};
    while (ASF_ReadFrame(reader, &f) == 0) ASF_FreeFrame(&f);
    ASF_DestroyReader(reader);
  }
  EXPECT_NE(ASF_CreateReader(&reader, (dir / "missing.264").c_str()), 0);
  EXPECT_NE(ASF_CreateReader(&reader, dir.Path().c_str()), 0) << "a folder is no file";
}

}  // namespace
