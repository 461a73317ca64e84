// Outside judges of the writer: ffprobe and ffmpeg read our files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "AviTestSupport.h"

using avitest::Quote;
using lunoq::test::TempDir;

namespace {

// WriteFile makes an AVI file from encoded frames and generated audio and returns the payloads it
// passed in, and the tests let ffprobe and ffmpeg read the file and compare. Flat and FrameMd5
// turn the output of the tools into maps for that. The order in the writer is fixed: open, set the
// video, set each audio track, write frames, close. The last test copies the file before it is
// closed, to see what is readable without that final step.
constexpr int64_t kT0 = 1700000000000000;
constexpr int kFps = 25;

struct Written {
  std::map<int, std::vector<std::string>> payloads;  // by ffmpeg stream index
  int videoFrames = 0;
};

// 320 bytes at 8000 samples per second are 40 ms, the length of one video frame. The pattern
// depends on both the frame and the track, so a block stored at the wrong place or on the wrong
// track changes the hash.
std::string AlawBlock(int i, int track) {
  std::string s(320, '\0');
  for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>(0xD5 ^ ((k * (3 + track) + i) & 0x7F));
  return s;
}

// Video of H.264 frames with one A-law block per frame on each track and a
// side-data chunk every fifth frame. close=false keeps the writer open and
// returns it in *open.
Written WriteFile(const std::string& path, const std::vector<avitest::Packet>& video, int tracks,
                  AVIHandle_S** open = nullptr) {
  Written w;
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  EXPECT_NE(h, nullptr);
  if (!h) return w;
  EXPECT_EQ(AW_Set_Video(h, 160, 120, kFps, "H264"), 0);
  // The tracks are declared before the first frame, and the order of these calls gives them their
  // numbers 0, 1 and so on.
  for (int t = 0; t < tracks; ++t) EXPECT_EQ(AW_Set_Audio(h, 1, 8000, 8, 6, 64), 0);
  for (size_t i = 0; i < video.size(); ++i) {
    int64_t t = kT0 + static_cast<int64_t>(i) * 40000;
    const std::string& v = video[i].data;
    EXPECT_EQ(AW_WriteFrame(h, v.data(), static_cast<int>(v.size()), 0, video[i].key ? 1 : 0, t, t), 0);
    w.payloads[0].push_back(v);
    ++w.videoFrames;
    for (int k = 0; k < tracks; ++k) {
      std::string a = AlawBlock(static_cast<int>(i), k);
      // For audio (type 1) the fifth argument is the track number, where video has the key flag.
      // ffmpeg counts the video as stream 0, so track k is recorded as stream 1 + k.
      EXPECT_EQ(AW_WriteFrame(h, a.data(), static_cast<int>(a.size()), 1, k, t, t), 0);
      w.payloads[1 + k].push_back(a);
    }
    // Side data is not added to the payloads, because ffmpeg doesn't present it as a stream.
    if (i % 5 == 0) {
      std::string side(60, static_cast<char>(i));
      EXPECT_EQ(AW_WriteFrame(h, side.data(), static_cast<int>(side.size()), 2, 0, t, t), 0);
    }
  }
  // With open given, the caller receives the handle and has to close it; otherwise the file is
  // complete on return.
  if (open) *open = h;
  else EXPECT_EQ(AW_CloseFile(h), 0);
  return w;
}

std::map<std::string, std::string> Flat(const std::string& text) {
  std::map<std::string, std::string> m;
  for (const std::string& line : avitest::Lines(text)) {
    // The line is split at the first '=', so a value may contain further ones. Quotes around text
    // values are removed, and lines without '=' are ignored.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// framemd5 lines "stream, dts, pts, duration, size, hash" grouped by stream.
std::map<int, std::vector<std::pair<size_t, std::string>>> FrameMd5(const std::string& path) {
  std::string out, err;
  // With -c copy the hashes cover the stored packets and not decoded pictures, so they can be
  // compared with the bytes given to the writer.
  int rc = avitest::Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0 -c copy -f framemd5 -", &out, &err);
  EXPECT_EQ(rc, 0) << err;
  std::map<int, std::vector<std::pair<size_t, std::string>>> m;
  for (const std::string& line : avitest::Lines(out)) {
    // Lines that begin with '#' are the header of framemd5 and hold no packets.
    if (line.empty() || line[0] == '#') continue;
    auto f = avitest::Split(line, ',');
    if (f.size() < 6) continue;
    // The fields are padded with spaces, which have to go before the hash can be compared.
    std::string hash = f[5].substr(f[5].find_first_not_of(' '));
    m[std::stoi(f[0])].emplace_back(std::stoul(f[4]), hash);
  }
  return m;
}

class AviProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!avitest::HaveTool("ffprobe") || !avitest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg tools missing";
    video_ = avitest::EncodeVideo("libx264", 160, 120, kFps, 50, 10);
    if (video_.empty()) GTEST_SKIP() << "no libx264 encoder";
  }
  std::vector<avitest::Packet> video_;
  TempDir dir_;
};

TEST_F(AviProbe, FfprobeReportsWhatWeWroteWithoutWarnings) {
  std::string path = dir_ / "ours.avi";
  Written w = WriteFile(path, video_, 1);
  std::string out, err;
  // The log level is set to warnings, so that an empty err below means ffprobe found nothing to
  // remark on.
  ASSERT_EQ(avitest::Run("ffprobe -v warning -count_packets -show_streams -of flat " + Quote(path), &out, &err), 0)
      << err;
  EXPECT_EQ(err, "");
  auto f = Flat(out);
  EXPECT_EQ(f["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(f["streams.stream.0.width"], "160");
  EXPECT_EQ(f["streams.stream.0.height"], "120");
  EXPECT_EQ(f["streams.stream.0.r_frame_rate"], "25/1");
  // nb_frames is what the file's headers claim and nb_read_packets what was found by reading, so
  // the two checks together show that the headers agree with the contents.
  EXPECT_EQ(f["streams.stream.0.nb_frames"], std::to_string(w.videoFrames));
  EXPECT_EQ(f["streams.stream.0.nb_read_packets"], std::to_string(w.videoFrames));
  EXPECT_EQ(f["streams.stream.1.codec_name"], "pcm_alaw");
  EXPECT_EQ(f["streams.stream.1.sample_rate"], "8000");
  EXPECT_EQ(f["streams.stream.1.channels"], "1");
  EXPECT_EQ(f.count("streams.stream.2.codec_name"), 0u);  // side data is no stream
}

TEST_F(AviProbe, FrameMd5EqualsThePayloadsWePassed) {
  for (int tracks : {1, 2}) {
    SCOPED_TRACE(tracks);
    std::string path = dir_ / ("md5-" + std::to_string(tracks) + ".avi");
    Written w = WriteFile(path, video_, tracks);
    auto m = FrameMd5(path);
    // Equal counts also rule out an extra stream made from the side data.
    ASSERT_EQ(m.size(), w.payloads.size());
    for (auto& [stream, payloads] : w.payloads) {
      SCOPED_TRACE(stream);
      const auto& got = m[stream];
      ASSERT_EQ(got.size(), payloads.size());
      for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(got[i].first, payloads[i].size()) << i;
        EXPECT_EQ(got[i].second, avitest::Md5Hex(payloads[i])) << i;
      }
    }
  }
}

TEST_F(AviProbe, FfmpegDecodesWithoutErrors) {
  std::string path = dir_ / "decode.avi";
  WriteFile(path, video_, 1);
  std::string out, err;
  // -xerror makes ffmpeg stop with a failure at the first error, which the return code then shows.
  EXPECT_EQ(avitest::Run("ffmpeg -nostdin -v error -xerror -i " + Quote(path) + " -f null -", &out, &err), 0) << err;
}

TEST_F(AviProbe, UnfinishedFileIsStillRead) {
  // Enough frames that the write cache has reached the file several times.
  auto video = avitest::EncodeVideo("libx264", 160, 120, kFps, 1000, 25);
  std::string path = dir_ / "open.avi";
  AVIHandle_S* h = nullptr;
  WriteFile(path, video, 1, &h);
  ASSERT_NE(h, nullptr);
  std::string crashed = dir_ / "crashed.avi";
  // The copy is taken while the writer is open, so it looks like the file of a program that ended
  // without closing: what is still in the cache is missing.
  std::filesystem::copy_file(path, crashed);
  // Closing completes only the original; the copy stays as it was.
  AW_CloseFile(h);
  std::string bytes = lunoq::test::ReadFileBytes(crashed);
  // The size shows that the cache did reach the file, without which there would be nothing to read
  // back.
  ASSERT_GT(bytes.size(), 500000u);
  // Bytes 4 to 7 of an AVI file hold the RIFF size, which here is still the provisional value and
  // not the real length.
  ASSERT_EQ(avitest::U32(bytes, 4), kAviProvisionalSize);

  std::string out, err;
  ASSERT_EQ(avitest::Run("ffprobe -v error -count_packets -show_streams -of flat " + Quote(crashed), &out, &err), 0)
      << err;
  auto f = Flat(out);
  EXPECT_EQ(f["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(f["streams.stream.0.width"], "160");
  // The tail left in the cache varies with its size, so a lower bound is checked and not all 1000
  // frames.
  EXPECT_GT(std::stoi(f["streams.stream.0.nb_read_packets"]), 100);
  EXPECT_EQ(f["streams.stream.1.codec_name"], "pcm_alaw");
  EXPECT_EQ(avitest::Run("ffmpeg -nostdin -v error -i " + Quote(crashed) + " -f null -", &out, &err), 0) << err;
}

}  // namespace
