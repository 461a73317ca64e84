// Channel snapshots, the first-GPS search and the capture exports, over
// channels whose frames are H.264 pictures encoded by libx264 (or
// uncompressed pictures) and side-data frames built here, with the engine's
// real decoder binding.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "playcore/players/EngineChannel.h"
#include "playcore/MediaTools.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

using namespace playcore::test;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int64_t kBegin = 1700000000LL * 1000000;
constexpr int64_t kFrameUs = 40000;
constexpr int kGop = 10;

struct MemFrame {
  int kind;
  int64_t pts;
  std::vector<uint8_t> data;
  // A record handed out as the read's second one.
  bool second = false;
};

class MemorySource : public IChannelSource {
 public:
  explicit MemorySource(std::vector<MemFrame> frames, int hasGps = 0) : m_frames(std::move(frames)), m_hasGps(hasGps) {}

  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    *frame = {};
    *second = {};
    if (m_pos >= m_frames.size()) return 1;
    Fill(frame, m_frames[m_pos++]);
    if (m_pos < m_frames.size() && m_frames[m_pos].second) Fill(second, m_frames[m_pos++]);
    return 0;
  }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    while (m_pos < m_frames.size() && m_frames[m_pos].kind != AVFILE_FRAME_VIDEO_KEY) ++m_pos;
    return ReadFrame(frame, second);
  }
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int SeekBegin() override {
    m_pos = 0;
    ++rewinds;
    return 0;
  }
  int64_t SeekIFrameAndGetPts(int64_t pts) override {
    size_t key = 0;
    for (size_t i = 0; i < m_frames.size(); ++i) {
      if (m_frames[i].pts > pts) break;
      if (m_frames[i].kind == AVFILE_FRAME_VIDEO_KEY || m_frames[i].kind == AVFILE_FRAME_PICTURE_KEY) key = i;
    }
    m_pos = key;
    return m_frames.empty() ? 0 : m_frames[key].pts;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = m_frames.empty() ? kBegin : m_frames.front().pts;
    info->nDuration = static_cast<int>(m_frames.size() * kFrameUs / 1000);
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    param->nWidth = kWidth;
    param->nHeight = kHeight;
    param->dFrameRate = 25.0;
    strcpy(param->szCodec, "h264");
    return 0;
  }
  int HasGPS() override { return m_hasGps; }

  size_t Position() const { return m_pos; }
  int rewinds = 0;

 private:
  static void Fill(AVFILEFrame_S* out, MemFrame& in) {
    out->llTime = in.pts;
    out->pData = in.data.data();
    out->nLength = static_cast<int>(in.data.size());
    out->nFrameType = in.kind;
  }
  std::vector<MemFrame> m_frames;
  int m_hasGps;
  size_t m_pos = 0;
};

const std::vector<lunoq::datgen::EncodedFrame>& Encoded() {
  static std::vector<lunoq::datgen::EncodedFrame> frames;
  if (frames.empty()) {
    std::string error;
    lunoq::datgen::EncodeH264Frames(kWidth, kHeight, 25, kGop, 30, &frames, &error);
  }
  return frames;
}

// The encoded pictures as channel frames; withoutKeys leaves the key frames out.
std::vector<MemFrame> VideoFrames(bool withoutKeys = false) {
  std::vector<MemFrame> out;
  const auto& encoded = Encoded();
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (withoutKeys && encoded[i].key) continue;
    out.push_back({encoded[i].key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO,
                   kBegin + static_cast<int64_t>(i) * kFrameUs, encoded[i].data});
  }
  return out;
}

// What ffmpeg decodes the encoded stream into: one B, G, R picture per frame.
std::vector<std::vector<uint8_t>> ReferencePictures(const lunoq::test::TempDir& dir) {
  std::vector<uint8_t> stream;
  for (const auto& f : Encoded()) stream.insert(stream.end(), f.data.begin(), f.data.end());
  WriteBytes(dir / "stream.h264", stream.data(), stream.size());
  std::vector<std::vector<uint8_t>> pictures;
  if (RunTool("ffmpeg -y -i " + dir / "stream.h264" + " -f rawvideo -pix_fmt bgr24 " + dir / "stream.bgr") != 0)
    return pictures;
  const auto all = ReadBytes(dir / "stream.bgr");
  const size_t size = static_cast<size_t>(kWidth) * kHeight * 3;
  for (size_t at = 0; at + size <= all.size(); at += size)
    pictures.emplace_back(all.begin() + at, all.begin() + at + size);
  return pictures;
}

std::vector<uint8_t> DecodeFile(const lunoq::test::TempDir& dir, const std::string& file) {
  const std::string out = dir / "file.bgr";
  std::filesystem::remove(out);
  if (RunTool("ffmpeg -y -i " + file + " -f rawvideo -pix_fmt bgr24 " + out) != 0) return {};
  return ReadBytes(out);
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / static_cast<double>(a.size());
}

// The reference picture closest to a file's picture, and how close it is.
int ClosestPicture(const std::vector<std::vector<uint8_t>>& references, const std::vector<uint8_t>& picture,
                   double* difference) {
  int best = -1;
  *difference = 1e9;
  for (size_t i = 0; i < references.size(); ++i) {
    const double d = MeanDifference(references[i], picture);
    if (d < *difference) {
      *difference = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

struct Group {
  std::unique_ptr<CMulPlay> player = std::make_unique<CMulPlay>();
  std::vector<MemorySource*> sources;

  // One channel per frame list (an empty list leaves an empty slot).
  explicit Group(std::vector<std::vector<MemFrame>> channels, std::vector<int> gps = {}) {
    std::vector<ChannelOpen> opens;
    for (size_t j = 0; j < channels.size(); ++j) {
      ChannelOpen open;
      open.path = "/rec/ch" + std::to_string(j) + ".dat";
      if (!channels[j].empty()) {
        auto source = std::make_unique<MemorySource>(std::move(channels[j]), j < gps.size() ? gps[j] : 0);
        sources.push_back(source.get());
        open.source = std::move(source);
        open.output = std::make_unique<CDecoderOutput>(nullptr, static_cast<int>(j), kWidth, kHeight, kVideoKindH264);
      } else {
        sources.push_back(nullptr);
      }
      opens.push_back(std::move(open));
    }
    player->OpenFile(std::move(opens));
  }
};

bool IsBmp(const std::string& bytes) { return bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M'; }
bool IsJpeg(const std::string& bytes) {
  return bytes.size() > 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8;
}

}  // namespace

// The first picture comes from the first channel that has a key frame; the
// files are rewound afterwards.
TEST(ChannelCaptures, FirstFrameFromTheFirstChannelWithAKeyFrame) {
  ASSERT_EQ(Encoded().size(), 30u);
  lunoq::test::TempDir dir;
  const auto references = ReferencePictures(dir);
  ASSERT_EQ(references.size(), 30u);
  struct Case {
    bool jpeg;
    const char* name;
  };
  for (const Case c : {Case{false, "first.bmp"}, Case{true, "first.jpg"}}) {
    Group group({VideoFrames(true), VideoFrames()});
    const std::string path = dir / c.name;
    ASSERT_EQ(c.jpeg ? AVPLAY_GetFirstFrameJpeg(group.player.get(), path.c_str())
                     : AVPLAY_GetFirstFrameBmp(group.player.get(), path.c_str()),
              0);
    const std::string bytes = lunoq::test::ReadFileBytes(path);
    EXPECT_TRUE(c.jpeg ? IsJpeg(bytes) : IsBmp(bytes));
    double difference = 0;
    EXPECT_EQ(ClosestPicture(references, DecodeFile(dir, path), &difference), 0) << c.name;
    // A JPEG holds full-range YCbCr, the reference is decoded as studio range.
    EXPECT_LT(difference, c.jpeg ? 12.0 : 2.0) << c.name;
    EXPECT_EQ(group.sources[1]->Position(), 0u) << "rewound after the capture";
  }
  // No channel with a key frame: 1 and no file.
  Group none({VideoFrames(true), VideoFrames(true)});
  const std::string path = dir / "none.bmp";
  EXPECT_EQ(AVPLAY_GetFirstFrameBmp(none.player.get(), path.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The picture at an offset is the key picture at or before it; the last
// decoded picture and the filtered capture follow it.
TEST(ChannelCaptures, FrameAtAnOffsetAndTheLastPicture) {
  lunoq::test::TempDir dir;
  const auto references = ReferencePictures(dir);
  ASSERT_EQ(references.size(), 30u);
  Group group({{}, VideoFrames()});
  CMulPlay* player = group.player.get();
  // No decoder yet: nothing to capture.
  EXPECT_EQ(AVPLAY_CaptureBMP(player, 1, (dir / "early.bmp").c_str()), 1);
  EXPECT_EQ(AVPLAY_CaptureBMPAndFliter(player, 1, (dir / "early2.bmp").c_str(), 0, nullptr, 1, "x"), 0);
  struct Case {
    int offsetMs;
    int picture;
  };
  for (const Case c : {Case{0, 0}, Case{500, 10}, Case{810, 20}, Case{5000, 20}}) {
    const std::string path = dir / ("at" + std::to_string(c.offsetMs) + ".bmp");
    ASSERT_EQ(AVPLAY_GetFrameBmp(player, c.offsetMs, path.c_str()), 0) << c.offsetMs;
    double difference = 0;
    EXPECT_EQ(ClosestPicture(references, DecodeFile(dir, path), &difference), c.picture) << c.offsetMs;
    EXPECT_LT(difference, 2.0);
  }
  // The last decoded picture is the one of the last capture (picture 20).
  const std::string last = dir / "last.jpg";
  ASSERT_EQ(AVPLAY_CaptureJPEG(player, 1, last.c_str()), 0);
  double difference = 0;
  EXPECT_EQ(ClosestPicture(references, DecodeFile(dir, last), &difference), 20);
  // A path with "\" separators names the same folder.
  const std::string windowsStyle = dir.Path() + "sub\\last.bmp";
  std::filesystem::create_directories(dir / "sub");
  EXPECT_EQ(AVPLAY_CaptureBMP(player, 1, windowsStyle.c_str()), 0);
  EXPECT_TRUE(IsBmp(lunoq::test::ReadFileBytes(dir / "sub/last.bmp")));
  const std::string filtered = dir / "filtered.bmp";
  EXPECT_EQ(AVPLAY_CaptureBMPAndFliter(player, 1, filtered.c_str(), 0, nullptr, 1, "cam: 1"), 0);
  EXPECT_TRUE(IsBmp(lunoq::test::ReadFileBytes(filtered)));
  // Channel numbers outside the open channels and null handles.
  for (int channel : {-1, 0, 2, 16}) {
    EXPECT_EQ(AVPLAY_CaptureBMP(player, channel, (dir / "bad.bmp").c_str()), 1) << channel;
    EXPECT_EQ(AVPLAY_CaptureJPEG(player, channel, (dir / "bad.jpg").c_str()), 1) << channel;
    EXPECT_EQ(AVPLAY_CaptureBMPAndFliter(player, channel, (dir / "bad.bmp").c_str(), 0, nullptr, 1, "x"), 1);
    EXPECT_EQ(AVPLAY_CaptureJPEGAndFliter(player, channel, (dir / "bad.jpg").c_str(), 0, nullptr, 1, "x"), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.bmp"));
  EXPECT_EQ(AVPLAY_CaptureBMP(nullptr, 0, last.c_str()), 1);
  EXPECT_EQ(AVPLAY_GetFirstFrameBmp(nullptr, last.c_str()), 1);
  EXPECT_EQ(AVPLAY_GetFrameBmp(nullptr, 0, last.c_str()), 1);
}

// An uncompressed key picture is written from its planes.
TEST(ChannelCaptures, UncompressedKeyPicture) {
  lunoq::test::TempDir dir;
  std::vector<uint8_t> planes(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i)
    planes[i] = static_cast<uint8_t>(16 + (i % kWidth) * 200 / kWidth);
  std::fill(planes.begin() + kWidth * kHeight, planes.end(), 128);
  WriteBytes(dir / "picture.yuv", planes.data(), planes.size());
  ASSERT_EQ(RunTool("ffmpeg -y -f rawvideo -pix_fmt yuv420p -s 320x240 -i " + dir / "picture.yuv" +
                    " -f rawvideo -pix_fmt bgr24 " + dir / "picture.bgr"),
            0);
  std::vector<MemFrame> frames = {{AVFILE_FRAME_PICTURE, kBegin, planes},
                                  {AVFILE_FRAME_PICTURE_KEY, kBegin + kFrameUs, planes}};
  Group group({frames});
  const std::string path = dir / "planes.bmp";
  ASSERT_EQ(AVPLAY_GetFirstFrameBmp(group.player.get(), path.c_str()), 0);
  EXPECT_LT(MeanDifference(DecodeFile(dir, path), ReadBytes(dir / "picture.bgr")), 1.5);
}

namespace {

struct GpsCase {
  const char* name;
  uint16_t flags;
  bool valid;
  bool truncated;
  bool asSecond;
};

// A side-data frame with the sections of its flags in ascending flag order;
// the GPS section carries the given latitude.
std::vector<uint8_t> SideData(uint16_t flags, bool valid, double lat, bool truncated) {
  std::vector<uint8_t> frame(4);
  for (uint16_t flag : {0x01, 0x04, 0x08, 0x40, 0x80}) {
    if (!(flags & flag)) continue;
    std::vector<uint8_t> section(SideDataSectionSize(flag), 0xEE);
    if (flag == 0x08) {
      ST_BFrameGps gps{};
      gps.bGpsValid = valid ? 1 : 0;
      gps.lat = lat;
      gps.lng = -lat;
      memcpy(section.data(), &gps, sizeof(gps));
    }
    frame.insert(frame.end(), section.begin(), section.end());
  }
  if (truncated) frame.resize(frame.size() - 8);
  const uint16_t length = static_cast<uint16_t>(frame.size());
  memcpy(frame.data(), &flags, 2);
  memcpy(frame.data() + 2, &length, 2);
  return frame;
}

}  // namespace

// The GPS section is found at its place after the lower sections; invalid,
// truncated and out-of-reach sections are not taken; the clock moves to the
// frame's time and the file is rewound.
TEST(ChannelGps, FirstValidSectionSetsTheClock) {
  const GpsCase cases[] = {
      {"gps only", 0x08, true, false, false},
      {"g-sensor and gps", 0x09, true, false, false},
      {"g-sensor, status, gps, boxes", 0x8D, true, false, false},
      {"second record", 0x09, true, false, true},
      {"invalid fix", 0x09, false, false, false},
      {"truncated", 0x09, true, true, false},
      {"no gps section", 0x05, true, false, false},
  };
  for (const GpsCase& c : cases) {
    std::vector<MemFrame> frames = VideoFrames();
    // One side-data frame after picture 3; a valid GPS frame after picture 25 for the fallback.
    MemFrame side{AVFILE_FRAME_SIDEDATA, kBegin + 3 * kFrameUs, SideData(c.flags, c.valid, 31.25, c.truncated),
                  c.asSecond};
    frames.insert(frames.begin() + 4, side);
    frames.insert(frames.begin() + 27,
                  MemFrame{AVFILE_FRAME_SIDEDATA, kBegin + 25 * kFrameUs, SideData(0x08, true, 40.5, false)});
    const bool firstTaken = c.valid && !c.truncated && (c.flags & 0x08);
    struct Reach {
      int maxFrames;
      bool found;
      double lat;
      int64_t pts;
    };
    // Reads count records: a second record shares its read with the picture before it.
    const int readsToFirst = c.asSecond ? 4 : 5;
    const Reach reaches[] = {
        {readsToFirst, firstTaken, 31.25, kBegin + 3 * kFrameUs},
        {readsToFirst - 1, false, 0, 0},
        {200, true, firstTaken ? 31.25 : 40.5, kBegin + (firstTaken ? 3 : 25) * kFrameUs},
    };
    for (const Reach& r : reaches) {
      Group group({{}, frames});
      CMulPlay* player = group.player.get();
      player->SetClock(kBegin);
      ST_BFrameGps gps{};
      const int rc = AVPLAY_ReadFirstGPSInfo(player, 1, r.maxFrames, &gps);
      EXPECT_EQ(rc, r.found ? 0 : 1) << c.name << " max " << r.maxFrames;
      if (r.found) {
        const double lat = gps.lat;
        const double lng = gps.lng;
        EXPECT_EQ(gps.bGpsValid, 1) << c.name;
        EXPECT_EQ(lat, r.lat) << c.name << " max " << r.maxFrames;
        EXPECT_EQ(lng, -r.lat) << c.name;
        // The time of the read's first record: the side frame's, or the picture's it came with (the same here).
        EXPECT_EQ(player->GetPlayPts(), r.pts) << c.name;
      } else {
        EXPECT_EQ(player->GetPlayPts(), kBegin) << c.name;
      }
      EXPECT_EQ(group.sources[1]->Position(), 0u) << c.name;
      EXPECT_EQ(group.sources[1]->rewinds, 2) << c.name;
    }
  }
}

TEST(ChannelGps, WaveFilesAndBadChannels) {
  std::vector<MemFrame> frames = {{AVFILE_FRAME_SIDEDATA, kBegin, SideData(0x08, true, 1.0, false)}};
  auto source = std::make_unique<MemorySource>(frames);
  std::vector<ChannelOpen> opens(1);
  opens[0].source = std::move(source);
  opens[0].output = std::make_unique<CDecoderOutput>(nullptr, 0, kWidth, kHeight, kVideoKindH264);
  opens[0].path = "/rec/sound.WAV";
  CMulPlay player;
  ASSERT_EQ(player.OpenFile(std::move(opens)), 0);
  ST_BFrameGps gps{};
  EXPECT_EQ(AVPLAY_ReadFirstGPSInfo(&player, 0, 10, &gps), 1);
  EXPECT_EQ(AVPLAY_ReadFirstGPSInfo(&player, 1, 10, &gps), 1);
  EXPECT_EQ(AVPLAY_ReadFirstGPSInfo(&player, -1, 10, &gps), 1);
  EXPECT_EQ(AVPLAY_ReadFirstGPSInfo(nullptr, 0, 10, &gps), 1);
  EXPECT_EQ(AVPLAY_ReadFirstGPSInfo(&player, 0, 10, nullptr), 1);
}

TEST(ChannelGps, GpsPresenceOfChannels) {
  Group group({VideoFrames(), {}, VideoFrames()}, {0, 0, 1});
  struct Case {
    int channel;
    int answer;
  };
  for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 0}, Case{-2, 0}})
    EXPECT_EQ(AVPLAY_GetGpsInfo(group.player.get(), c.channel), c.answer) << c.channel;
  Group without({VideoFrames()}, {0});
  EXPECT_EQ(AVPLAY_GetGpsInfo(without.player.get(), -1), 0);
  EXPECT_EQ(AVPLAY_GetGpsInfo(nullptr, 0), 1);
}

// The library publishes the capture and GPS exports under their plain names.
TEST(CaptureExports, AreExportedByTheLibrary) {
  void* library = dlopen((std::string(LUNOQ_PROGRAM_FOLDER) + "/libplaycore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"AVPLAY_CaptureBMP", "AVPLAY_CaptureJPEG", "AVPLAY_CaptureBMPAndFliter",
                           "AVPLAY_CaptureJPEGAndFliter", "AVPLAY_GetFirstFrameBmp", "AVPLAY_GetFirstFrameJpeg",
                           "AVPLAY_GetFrameBmp", "AVPLAY_ReadFirstGPSInfo", "AVPLAY_GetGpsInfo"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // Internals stay hidden.
  EXPECT_EQ(dlsym(library, "_Z16EscapeFilterTextB5cxx11St17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  reinterpret_cast<int (*)()>(dlsym(library, "AVPLAY_UnInitialize"))();
  dlclose(library);
}

namespace {

// The packets of a raw H.265 stream made by ffmpeg, as channel frames.
std::vector<MemFrame> Hevcframes(const lunoq::test::TempDir& dir) {
  std::vector<MemFrame> frames;
  const std::string stream = dir / "in.hevc";
  if (RunTool("ffmpeg -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 12 -pix_fmt yuv420p -c:v libx265 "
              "-x265-params keyint=10:bframes=0:log-level=none -f hevc " +
              stream) != 0)
    return frames;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, stream.c_str(), nullptr, nullptr) < 0) return frames;
  avformat_find_stream_info(format, nullptr);
  AVPacket* packet = av_packet_alloc();
  int64_t pts = kBegin;
  while (av_read_frame(format, packet) >= 0) {
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    frames.push_back({key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, pts,
                      std::vector<uint8_t>(packet->data, packet->data + packet->size)});
    pts += kFrameUs;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return frames;
}

}  // namespace

// A channel whose recording says H.264 but holds H.265: the failed capture
// detects the codec, makes the right decoder and captures once more.
TEST(ChannelCaptures, CaptureRetriesWithTheDetectedCodec) {
  lunoq::test::TempDir dir;
  auto frames = Hevcframes(dir);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames[0].kind, AVFILE_FRAME_VIDEO_KEY);
  ASSERT_EQ(RunTool("ffmpeg -y -i " + dir / "in.hevc" + " -frames:v 1 -f rawvideo -pix_fmt bgr24 " + dir / "ref.bgr"),
            0);
  Group group({frames});
  const std::string path = dir / "hevc.bmp";
  ASSERT_EQ(AVPLAY_GetFirstFrameBmp(group.player.get(), path.c_str()), 0);
  EXPECT_LT(MeanDifference(DecodeFile(dir, path), ReadBytes(dir / "ref.bgr")), 2.0);
}
