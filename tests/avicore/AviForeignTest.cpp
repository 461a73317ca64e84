// The reader on AVI files that ffmpeg makes (H.264 and MPEG-4 video with
// A-law, PCM and MP3 audio), judged by ffprobe's packets.
#include <gtest/gtest.h>

#include <algorithm>

#include "AviTestSupport.h"

using avitest::Quote;
using lunoq::test::TempDir;

namespace {

// Each combination of video codec, audio codec and sample rate has ffmpeg make a one-minute AVI
// file, which ffprobe then lists packet by packet. SetUp turns that list into packets_, all
// streams in file order, and video_, the video part of it. The tests walk the same file with the
// avicore reader and expect the sizes, key flags, positions and times of those lists. Missing
// tools or encoders skip a case instead of failing it.
struct Combo {
  const char* video;
  const char* audio;
  int sampleRate;
};

struct ProbePacket {
  int stream;
  size_t size;
  bool key;
  long pos;
  int64_t pts;  // decoding time in the stream's time base (frames for video); no B-frames here
};

bool HaveEncoder(const std::string& name) {
  // The list is kept across all cases so that ffmpeg is asked only once, unless it returned
  // nothing.
  static std::string list;
  if (list.empty()) avitest::Run("ffmpeg -hide_banner -encoders", &list);
  // The spaces around the name demand a whole word: "mpeg4" must not be found inside "msmpeg4".
  return list.find(" " + name + " ") != std::string::npos;
}

class AviForeign : public ::testing::TestWithParam<Combo> {
 protected:
  void SetUp() override {
    if (!avitest::HaveTool("ffmpeg") || !avitest::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg tools missing";
    const Combo& c = GetParam();
    if (!HaveEncoder(c.video) || !HaveEncoder(c.audio)) GTEST_SKIP() << "encoder missing";
    path_ = dir_ / "foreign.avi";
    // 60 s at 25 frames per second, a key frame every 25 frames.
    std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 ") +
                      "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(c.sampleRate) + " -t 60 -c:v " +
                      c.video + " -g 25 -bf 0 -c:a " + c.audio + " -ac 1 " + Quote(path_);
    std::string err;
    ASSERT_EQ(avitest::Run(cmd, nullptr, &err), 0) << err;
    std::string out;
    ASSERT_EQ(avitest::Run(
                  "ffprobe -v error -show_packets -show_entries packet=stream_index,dts,size,flags,pos -of csv=p=0 " +
                      Quote(path_),
                  &out, &err),
              0)
        << err;
    for (const std::string& line : avitest::Lines(out)) {
      auto f = avitest::Split(line, ',');
      ASSERT_GE(f.size(), 5u) << line;
      // The fields are taken in the order ffprobe prints them, which is not the order in which
      // they were requested: stream, decoding time, size, position, flags.
      packets_.push_back(
          {std::stoi(f[0]), std::stoul(f[2]), f[4].find('K') != std::string::npos, std::stol(f[3]), std::stoll(f[1])});
    }
    // The reader delivers chunks as they lie in the file, while ffprobe may list the streams
    // interleaved in another order, so the packets are sorted by position before they are
    // compared.
    std::stable_sort(packets_.begin(), packets_.end(),
                     [](const ProbePacket& a, const ProbePacket& b) { return a.pos < b.pos; });
    for (const ProbePacket& p : packets_)
      if (p.stream == 0) video_.push_back(p);
  }
  // Index among the video packets of the k-th key frame.
  size_t KeyPacket(int k) const {
    // k goes down only at key frames, since the right side of && is not evaluated for others. With
    // fewer than k + 1 key frames the result is video_.size(), which is no valid index.
    for (size_t i = 0; i < video_.size(); ++i)
      if (video_[i].key && k-- == 0) return i;
    return video_.size();
  }
  size_t KeyCount() const {
    size_t n = 0;
    for (const ProbePacket& p : video_) n += p.key;
    return n;
  }
  TempDir dir_;
  std::string path_;
  std::vector<ProbePacket> packets_;
  std::vector<ProbePacket> video_;
};

TEST_P(AviForeign, FramesMatchFfprobePackets) {
  AVIHandle_S* h = AR_OpenFile(path_.c_str());
  ASSERT_NE(h, nullptr);
  AVIReadInfo_S info{};
  AR_ReadHeader(h, &info, nullptr);
  EXPECT_EQ(info.width, 160);
  EXPECT_EQ(info.height, 120);
  EXPECT_DOUBLE_EQ(info.fps, 25.0);
  EXPECT_EQ(info.rate, GetParam().sampleRate);
  EXPECT_EQ(info.channels, 1);
  int last = 0;
  auto frames = avitest::ReadAll(h, &last);
  EXPECT_EQ(last, -1);
  // The sizes must be equal before the loop, which uses one index for both lists.
  ASSERT_EQ(frames.size(), packets_.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].type, packets_[i].stream == 0 ? kAviReadVideo : kAviReadAudio);
    EXPECT_EQ(frames[i].data.size(), packets_[i].size);
    // The reader reports where the chunk begins and ffprobe where its payload begins; between them
    // lie the four-character id and the 32-bit size, 8 bytes.
    EXPECT_EQ(frames[i].pos + 8, packets_[i].pos);
    if (frames[i].type == kAviReadVideo) {
      EXPECT_EQ(frames[i].key, packets_[i].key ? 1 : 0);
      // One frame lasts 1/25 s or 40000 microseconds, so frame 25 is due at 1000000.
      EXPECT_EQ(frames[i].time, packets_[i].pts * 40000);  // estimated from 25 frames per second
    } else {
      // For audio this value carries the track number and not a key flag, so 0 is expected.
      EXPECT_EQ(frames[i].key, 0);  // the first track
    }
  }
  AR_CloseFile(h);
}

TEST_P(AviForeign, NavigationAndPlayTime) {
  AVIHandle_S* h = AR_OpenFile(path_.c_str());
  ASSERT_NE(h, nullptr);
  // 60 s at 25 frames per second are 1500 frames, and one key frame in 25 makes 60.
  ASSERT_EQ(KeyCount(), 60u);
  EXPECT_EQ(h->keyCount, 60);
  EXPECT_GE(h->indexVideoCount, 1500);  // empty chunks of dropped frames count too
  EXPECT_EQ(AR_GetTotalTime(h, 0), 60);
  EXPECT_EQ(AR_Get_Total_Time(h), 60);

  std::vector<unsigned char> b(kAviMaxChunkBytes);
  int type = 0, key = 0;
  int64_t t = 0, s = 0;
  ASSERT_EQ(static_cast<size_t>(AR_ReadFirstIFrame(h, b.data(), &t, &s)), video_[KeyPacket(0)].size);
  EXPECT_EQ(t, 0);
  for (int k = 1; k < 5; ++k) {
    const ProbePacket& p = video_[KeyPacket(k)];
    ASSERT_EQ(static_cast<size_t>(AR_ForwardIFrame(h, b.data(), &type, &key, &t, &s)), p.size);
    EXPECT_EQ(t, p.pts * 40000);
    EXPECT_EQ(key, 1);
  }
  // The last forward step read key frame 4 and left the position behind it, so the first step back
  // returns frame 4 again and only the second reaches key frame 3.
  ASSERT_GT(AR_BackwardIFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(t, video_[KeyPacket(4)].pts * 40000);
  ASSERT_GT(AR_BackwardIFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(t, video_[KeyPacket(3)].pts * 40000);

  size_t at20 = KeyPacket(20);
  int64_t reached = 0;
  // The target is in microseconds: 20 s falls exactly on key frame 20, which is video frame 20 *
  // 25 = 500.
  ASSERT_EQ(AR_Seek_IFrame(h, 20000000, &reached), 0);
  EXPECT_EQ(reached, video_[at20].pts * 40000);
  // The seek only moves the position; this read has to deliver the key frame itself.
  ASSERT_EQ(static_cast<size_t>(AR_ReadFrame(h, b.data(), &type, &key, &t, &s)), video_[at20].size);
  EXPECT_EQ(t, reached);
  EXPECT_EQ(type, kAviReadVideo);
  EXPECT_EQ(key, 1);
  // Audio chunks may lie between two video frames, so they are passed over until the next video
  // frame.
  do {
    ASSERT_GT(AR_ReadFrame(h, b.data(), &type, &key, &t, &s), 0);
  } while (type != kAviReadVideo);
  EXPECT_EQ(t, video_[at20 + 1].pts * 40000);
  EXPECT_EQ(key, 0);
  AR_CloseFile(h);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, AviForeign,
                         ::testing::Values(Combo{"libx264", "pcm_alaw", 8000}, Combo{"libx264", "pcm_s16le", 8000},
                                           Combo{"libx264", "libmp3lame", 22050}, Combo{"mpeg4", "pcm_alaw", 8000},
                                           Combo{"mpeg4", "pcm_s16le", 8000}, Combo{"mpeg4", "libmp3lame", 22050}),
                         [](const ::testing::TestParamInfo<Combo>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must differ, which the codec pair ensures.
                           return std::string(info.param.video) + "_" + info.param.audio;
                         });

}  // namespace
