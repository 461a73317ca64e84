// Conversions of recordings from our .dat writer through the engine's
// conversion entries, the real .dat plug-in and avicore, judged by ffprobe
// and ffmpeg (streams, frame counts, durations, sampled tile colours), and
// GPS track exports judged by Python's csv and json modules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/Codepage.h"
#include "playcore/api/AVFileMgr.h"
#include "playcore/ColourGroup.h"
#include "playcore/capture/FilterVideoScale.h"
#include "playcore/ConvertApi.h"
#include "playcore/convert/ConvertMulti.h"
#include "playcore/convert/ConvertTasks.h"
#include "playcore/convert/SrcDataMulti.h"
#include "playcore/output/LibAvi.h"
#include "playcore/MediaTools.h"
#include "playcore/codecs/VideoEncoders.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using lunoq::test::CommandOutput;
using lunoq::test::TempDir;
using namespace lunoq::datgen;

namespace {

// One program folder for the whole run, with the .dat plug-in and avicore.
class ProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"recplug_dat.so", "avicore.so", "avicore_special.so"}) {
      fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/" + name, m_folder.Path() + name);
      chmod((m_folder.Path() + name).c_str(), 0755);
    }
    setenv("LUNOQ_PROGRAM_DIR", m_folder.Path().c_str(), 1);
    CAVFileMgr::GetInstance()->Load();
    XvidGlobalInit();
  }
  void TearDown() override { CAVFileMgr::Release(); }

 private:
  TempDir m_folder;
};
const auto* const g_program = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

struct Events {
  std::mutex lock;
  std::vector<std::pair<int, int>> list;
  std::atomic<int> end{-1};
  std::atomic<int> ends{0};
  std::atomic<int> percent{0};
};

void Record(int type, int value, void* user) {
  auto* e = static_cast<Events*>(user);
  {
    std::lock_guard<std::mutex> guard(e->lock);
    e->list.emplace_back(type, value);
  }
  if (type == kConvertReportPercent) e->percent = value;
  if (type == kConvertReportEnd) {
    e->end = value;
    ++e->ends;
  }
}

bool WaitEnd(Events& e, int seconds = 120) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (e.end.load() < 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return e.end.load() >= 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// ffprobe's key=value lines of one stream ("v:0", "a:0").
std::map<std::string, std::string> Probe(const std::string& path, const char* stream, const std::string& options = "") {
  const std::string out =
      CommandOutput("ffprobe -v error " + options + " -count_packets -select_streams " + std::string(stream) +
                    " -show_entries stream=codec_name,width,height,nb_read_packets,sample_rate,"
                    "channels:format=duration -of default=nw=1 " +
                    Quote(path) + " 2>/dev/null");
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

int PacketBytes(const std::string& path, const char* stream) {
  const std::string out = CommandOutput("ffprobe -v error -select_streams " + std::string(stream) +
                                        " -show_entries packet=size -of csv=p=0 " + Quote(path) + " 2>/dev/null");
  int total = 0;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) total += std::atoi(line.c_str());
  return total;
}

int IntOf(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? -1 : std::atoi(it->second.c_str());
}

// Frame n of a video decoded by ffmpeg as YUV 4:2:0.
std::vector<uint8_t> DecodeFrame(const std::string& path, int n, const std::string& scratch) {
  const std::string yuv = scratch + "frame.yuv";
  fs::remove(yuv);
  playcore::test::RunTool("ffmpeg -v error -y -i " + Quote(path) + " -vf \"select=eq(n\\," + std::to_string(n) +
                          ")\" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p " + Quote(yuv));
  return playcore::test::ReadBytes(yuv);
}

struct Yuv {
  int y, u, v;
};

// The median colour of a grid of points inside one tile.
Yuv TileColour(const std::vector<uint8_t>& picture, int width, int height, int x0, int y0, int tw, int th) {
  std::vector<int> ys, us, vs;
  const uint8_t* u = picture.data() + static_cast<size_t>(width) * height;
  const uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) {
      const int x = x0 + tw * i / 6;
      const int y = y0 + th * j / 6;
      ys.push_back(picture[static_cast<size_t>(y) * width + x]);
      us.push_back(u[static_cast<size_t>(y / 2) * (width / 2) + x / 2]);
      vs.push_back(v[static_cast<size_t>(y / 2) * (width / 2) + x / 2]);
    }
  auto median = [](std::vector<int> a) {
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
  };
  return {median(ys), median(us), median(vs)};
}

class Convert : public ::testing::Test {
 protected:
  std::vector<std::string> Group(int channels, int seconds, int width = 176, int height = 144) {
    lunoq::test::ColourGroupSpec spec;
    spec.channels = channels;
    spec.seconds = seconds;
    spec.width = width;
    spec.height = height;
    spec.gop = 25;
    std::string error;
    const std::string folder = m_dir.Path() + "g" + std::to_string(m_groups++) + "/";
    fs::create_directories(folder);
    std::vector<std::string> paths = lunoq::test::WriteColourGroup(folder, spec, &error);
    EXPECT_EQ(static_cast<int>(paths.size()), channels) << error;
    return paths;
  }

  // Opens a job over the files (one segment) through the open entry.
  CAVConvertMulti* Open(const std::vector<std::string>& paths, int mp4, int audioFile = 0, bool exportJob = false,
                        int maxFrame = 250) {
    m_count = static_cast<int>(paths.size());
    for (int i = 0; i < m_count; ++i) {
      snprintf(m_files[i], sizeof m_files[i], "%s", paths[i].c_str());
      m_channels[i] = i;
    }
    CAVConvertMulti* job = nullptr;
    const int result = exportJob ? AVPLAY_OpenExportConvert(nullptr, m_files, m_channels, m_count, mp4, audioFile,
                                                            nullptr, 0, m_widths, m_heights, maxFrame, &job)
                                 : AVPLAY_OpenConvert(nullptr, m_files, m_channels, m_count, mp4, audioFile, nullptr, 0,
                                                      m_widths, m_heights, maxFrame, &job);
    EXPECT_EQ(result, 0);
    if (job) AVPLAY_SetConvertCallBack(job, &m_events, &Record);
    return job;
  }

  // Runs a conversion to its end: the end value.
  int Run(CAVConvertMulti* job, int beginMs, int endMs, const std::string& output) {
    EXPECT_EQ(AVPLAY_StartConvert(job, beginMs, endMs, output.c_str(), 0, 0), 0);
    EXPECT_TRUE(WaitEnd(m_events));
    return m_events.end.load();
  }

  std::vector<std::pair<int, int>> Reports(int type) {
    std::lock_guard<std::mutex> guard(m_events.lock);
    std::vector<std::pair<int, int>> out;
    for (auto& e : m_events.list)
      if (e.first == type) out.push_back(e);
    return out;
  }

  // The bytes of a whole conversion of the files (0..endMs), to split it into parts.
  uint32_t WholeOutputSize(const std::vector<std::string>& paths, int endMs) {
    CAVConvertMulti* job = Open(paths, 0);
    const std::string out = m_dir.Path() + "whole" + std::to_string(m_groups) + ".avi";
    EXPECT_EQ(Run(job, 0, endMs, out), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
    m_events.end = -1;
    m_events.ends = 0;
    std::lock_guard<std::mutex> guard(m_events.lock);
    m_events.list.clear();
    return static_cast<uint32_t>(fs::file_size(out));
  }

  TempDir m_dir;
  int m_groups = 0;
  Events m_events;
  char m_files[16][260] = {};
  int m_channels[16] = {};
  int m_widths[16] = {};
  int m_heights[16] = {};
  int m_count = 0;
};

// A 3 s recording of our writer reports a duration of 2000 ms (its last
// frame's whole second): the range 0..2000 ms runs to the end of that second,
// the whole recording: 75 frames at 25 fps and 3 s of G.711 audio (16000
// bytes of PCM a second).
constexpr int kFrames = 75;
constexpr int kPcmBytes = 48000;

TEST_F(Convert, TiledAviOfOneToNineChannels) {
  struct Case {
    int channels;
    int sourceWidth;
    int width, height;  // of the output
    int perRow, rows;
  };
  // Five pictures 178 wide: 534 rounded down to 532, tiles of 177 raised to 178 (wider than the output).
  const Case cases[] = {{1, 176, 176, 144, 1, 1}, {2, 176, 352, 144, 2, 1}, {3, 176, 352, 288, 2, 2},
                        {4, 176, 352, 288, 2, 2}, {5, 178, 532, 288, 3, 2}, {9, 176, 528, 432, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    m_events.end = -1;
    CAVConvertMulti* job = Open(Group(c.channels, 3, c.sourceWidth), 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(m_widths[0], c.sourceWidth);
    EXPECT_EQ(m_heights[c.channels - 1], 144);
    const std::string out = m_dir.Path() + "tiled" + std::to_string(c.channels) + ".avi";
    EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
    AVPLAY_CloseConvert(job);

    const auto video = Probe(out, "v:0");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(IntOf(video, "width"), c.width);
    EXPECT_EQ(IntOf(video, "height"), c.height);
    EXPECT_EQ(IntOf(video, "nb_read_packets"), kFrames);
    EXPECT_NEAR(std::atof(video.at("duration").c_str()), 3.0, 0.001);
    const auto audio = Probe(out, "a:0");
    EXPECT_EQ(audio.at("codec_name"), "pcm_s16le");
    EXPECT_EQ(IntOf(audio, "sample_rate"), 8000);
    EXPECT_EQ(IntOf(audio, "channels"), 1);
    EXPECT_EQ(PacketBytes(out, "a:0"), kPcmBytes);

    // Each tile shows its channel's colour; a tile without a file is black.
    const std::vector<uint8_t> picture = DecodeFrame(out, 25, m_dir.Path());
    ASSERT_EQ(picture.size(), static_cast<size_t>(c.width) * c.height * 3 / 2);
    const int tw = c.width / c.perRow;
    const int th = c.height / c.rows;
    for (int i = 0; i < c.perRow * c.rows; ++i) {
      SCOPED_TRACE(i);
      const Yuv got = TileColour(picture, c.width, c.height, (i % c.perRow) * tw, (i / c.perRow) * th, tw, th);
      if (i < c.channels) {
        const auto& want = lunoq::test::kChannelColours[i % 4];
        EXPECT_NEAR(got.y, want.y, 12);
        EXPECT_NEAR(got.u, want.u, 12);
        EXPECT_NEAR(got.v, want.v, 12);
      } else {
        EXPECT_NEAR(got.y, 16, 4);
        EXPECT_NEAR(got.u, 128, 4);
        EXPECT_NEAR(got.v, 128, 4);
      }
    }
  }
}

TEST_F(Convert, Mp4OutputAndItsReports) {
  CAVConvertMulti* job = Open(Group(4, 3), 1);
  ASSERT_NE(job, nullptr);
  const std::string out = m_dir.Path() + "group.mp4";
  EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
  AVPLAY_CloseConvert(job);
  const auto video = Probe(out, "v:0");
  EXPECT_EQ(video.at("codec_name"), "h264");
  EXPECT_EQ(IntOf(video, "width"), 352);
  EXPECT_EQ(IntOf(video, "nb_read_packets"), kFrames);
  EXPECT_NEAR(std::atof(video.at("duration").c_str()), 3.0, 0.04);
  EXPECT_EQ(Probe(out, "a:0").at("codec_name"), "aac");
  // No intermediate is left beside it.
  EXPECT_FALSE(fs::exists(out + ".xvid.avi"));
  EXPECT_FALSE(fs::exists(m_dir.Path() + "Fliter_group.mp4"));

  // Percent only grows, up to 100; the fine progress never goes back; one end, last.
  const auto percents = Reports(kConvertReportPercent);
  ASSERT_FALSE(percents.empty());
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i].second, percents[i - 1].second);
  EXPECT_EQ(percents.back().second, 100);
  const auto fine = Reports(kConvertReportProgress);
  for (size_t i = 1; i < fine.size(); ++i) EXPECT_GE(fine[i].second, fine[i - 1].second);
  EXPECT_EQ(m_events.ends.load(), 1);
  std::lock_guard<std::mutex> guard(m_events.lock);
  EXPECT_EQ(m_events.list.back(), std::make_pair(kConvertReportEnd, kConvertEndFinished));
}

TEST_F(Convert, RangesOfASingleFileCopiedWithoutDecoding) {
  struct Case {
    int seconds, begin, end, frames;
  };
  // A range end 3 s or more before the file's end converts 3 s more; one
  // short of the duration ends there; one at the duration keeps the last second.
  const Case cases[] = {{5, 1000, 2000, 25}, {8, 0, 2000, 125}, {3, 0, 1000, 25}, {3, 0, 2000, 75}};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.seconds) + "-" + std::to_string(c.begin) + "-" + std::to_string(c.end);
    SCOPED_TRACE(label);
    m_events.end = -1;
    const std::vector<std::string> paths = Group(1, c.seconds);
    CAVConvertMulti* job = Open(paths, 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Segment(0)->source->Reencode(), 0);
    const std::string out = m_dir.Path() + "range" + label + ".avi";
    EXPECT_EQ(Run(job, c.begin, c.end, out), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
    EXPECT_EQ(IntOf(Probe(out, "v:0"), "nb_read_packets"), c.frames);
  }
}

// A .dat recording of a stream that ffmpeg encodes with the given encoder
// (raw stream format, options), labelled with the .dat codec code.
std::string WriteEncodedRecording(const std::string& dir, const std::string& name, const std::string& encoder,
                                  const std::string& format, uint32_t datCodec) {
  const std::string stream = dir + name + ".raw";
  if (playcore::test::RunTool("ffmpeg -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 75 -pix_fmt yuv420p " +
                              encoder + " -f " + format + " " + Quote(stream)) != 0)
    return std::string();
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, stream.c_str(), nullptr, nullptr) < 0) return std::string();
  avformat_find_stream_info(input, nullptr);
  DatWriterOptions options;
  options.width = 176;
  options.height = 144;
  options.videoCodec = datCodec;
  options.audioCodec = dat::kAudioNone;
  CDatWriter writer;
  const std::string path = dir + name + ".dat";
  writer.Open(path, options);
  AVPacket* packet = av_packet_alloc();
  int64_t t = lunoq::test::kGroupStart;
  while (av_read_frame(input, packet) >= 0) {
    writer.WriteVideo(packet->data, static_cast<size_t>(packet->size), t, (packet->flags & AV_PKT_FLAG_KEY) != 0);
    t += 40000;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  writer.Close();
  return path;
}

TEST_F(Convert, H265AndH264AreCopiedAloneAndMpeg4IsEncodedAgain) {
  const std::string hevc = WriteEncodedRecording(
      m_dir.Path(), "hevc", "-c:v libx265 -x265-params keyint=25:bframes=0:log-level=none", "hevc", 265);
  // MPEG-4 labelled H.264 by the recording: the stream tells.
  const std::string mpeg4 = WriteEncodedRecording(m_dir.Path(), "mpeg4", "-c:v mpeg4 -g 25 -bf 0", "m4v", 0);
  // Raw H.264 of libx264: an access-unit delimiter, then SEI, before the pictures.
  const std::string aud =
      WriteEncodedRecording(m_dir.Path(), "aud", "-c:v libx264 -x264-params keyint=25:aud=1 -bf 2", "h264", 0);
  ASSERT_FALSE(hevc.empty());
  ASSERT_FALSE(mpeg4.empty());
  ASSERT_FALSE(aud.empty());
  struct Case {
    std::vector<std::string> files;
    const char* codec;
    int width;
  };
  const Case cases[] = {{{hevc}, "hevc", 176},
                        {{hevc, hevc}, "h264", 352},
                        {{mpeg4}, "h264", 176},
                        {{aud}, "h264", 176},
                        {{aud, aud}, "h264", 352}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    m_events.end = -1;
    CAVConvertMulti* job = Open(c.files, 0, -1);
    ASSERT_NE(job, nullptr);
    const std::string out = m_dir.Path() + "codec" + std::to_string(n++) + ".avi";
    EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
    const auto video = Probe(out, "v:0");
    EXPECT_EQ(video.at("codec_name"), c.codec);
    EXPECT_EQ(IntOf(video, "width"), c.width);
    EXPECT_EQ(IntOf(video, "nb_read_packets"), kFrames);
    EXPECT_EQ(DecodeFrame(out, 49, m_dir.Path()).size(), static_cast<size_t>(c.width) * 144 * 3 / 2);
  }
}

TEST_F(Convert, SplitBySizeIntoNumberedPlayableParts) {
  const std::vector<std::string> paths = Group(4, 3);
  const uint32_t whole = WholeOutputSize(paths, 2000);
  CAVConvertMulti* job = Open(paths, 0);
  ASSERT_NE(job, nullptr);
  job->SetSplitBytes(whole / 3);
  const std::string out = m_dir.Path() + "clip.avi";
  EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
  const std::vector<std::string> outputs = job->Outputs();
  AVPLAY_CloseConvert(job);
  ASSERT_GE(outputs.size(), 2u);
  int frames = 0;
  int bytes = 0;
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    EXPECT_EQ(outputs[i], m_dir.Path() + "clip#" + std::to_string(i + 1) + ".avi");
    const auto video = Probe(outputs[i], "v:0");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_GT(IntOf(video, "nb_read_packets"), 0);
    // Every part starts with a key frame: its first picture decodes.
    EXPECT_EQ(DecodeFrame(outputs[i], 0, m_dir.Path()).size(), 352u * 288 * 3 / 2);
    frames += IntOf(video, "nb_read_packets");
    bytes += PacketBytes(outputs[i], "a:0");
  }
  EXPECT_FALSE(fs::exists(out));
  // No picture and no sample is lost at a split.
  EXPECT_EQ(frames, kFrames);
  EXPECT_EQ(bytes, kPcmBytes);
}

// An MP4 job split by size: each part's pass reads its own intermediate
// file (a part whose header was written again with the measured rate is
// passed again over the finished file); no picture is lost at a split.
TEST_F(Convert, Mp4SplitBySizeGivesWholePlayableParts) {
  const std::vector<std::string> paths = Group(4, 12);
  CAVConvertMulti* job = Open(paths, 1);
  ASSERT_NE(job, nullptr);
  // Xvid puts a key frame every 250 pictures: the part is full long before.
  job->SetSplitBytes(100000);
  const std::string out = m_dir.Path() + "clip.mp4";
  EXPECT_EQ(Run(job, 0, 11000, out), kConvertEndFinished);
  const std::vector<std::string> outputs = job->Outputs();
  AVPLAY_CloseConvert(job);
  ASSERT_EQ(outputs.size(), 2u);
  int frames = 0;
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    EXPECT_EQ(outputs[i], m_dir.Path() + "clip#" + std::to_string(i + 1) + ".mp4");
    const auto video = Probe(outputs[i], "v:0");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(Probe(outputs[i], "a:0").at("codec_name"), "aac");
    EXPECT_EQ(DecodeFrame(outputs[i], 0, m_dir.Path()).size(), 352u * 288 * 3 / 2);
    frames += IntOf(video, "nb_read_packets");
    EXPECT_FALSE(fs::exists(outputs[i] + ".xvid.avi"));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "Fliter_clip#" + std::to_string(i + 1) + ".mp4"));
  }
  EXPECT_EQ(frames, 12 * 25);
}

// How many Xvid encoders a job's share gets: one below 720p and on a
// share of four or less; from five processors on (five pinned cores, where
// one encoder held the whole job back) at least two, three from twelve.
TEST(XvidLanes, FollowTheThreadShare) {
  struct Case {
    int width, height, threads, lanes;
  };
  const Case cases[] = {{640, 360, 16, 1},  {1280, 720, 1, 1},   {1280, 720, 4, 1},    {1280, 720, 5, 2},
                        {1280, 720, 8, 2},  {1920, 1080, 11, 2}, {1920, 1080, 12, 3}, {1920, 1080, 16, 3},
                        {1920, 1080, 64, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(CSrcDataMulti::XvidLanesFor(c.width, c.height, c.threads), c.lanes)
        << c.width << "x" << c.height << ", " << c.threads << " threads";
}

// A group whose picture is 720p or more goes through the Xvid pass in runs
// on several encoders: every picture arrives in the MP4, each run's key
// frame with it (the H.264 pass follows the intermediate's key frames).
TEST_F(Convert, Mp4Of720pPicturesEncodedInRuns) {
  // Eight threads a job, whatever the machine: two encoders.
  SetConvertThreads(8);
  ASSERT_EQ(CSrcDataMulti::XvidLanesFor(1280, 720, ConvertThreads()), 2);
  CAVConvertMulti* job = Open(Group(4, 3, 640, 360), 1);
  ASSERT_NE(job, nullptr);
  const std::string out = m_dir.Path() + "runs.mp4";
  EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
  AVPLAY_CloseConvert(job);
  SetConvertThreads(0);
  const auto video = Probe(out, "v:0");
  EXPECT_EQ(IntOf(video, "width"), 1280);
  EXPECT_EQ(IntOf(video, "height"), 720);
  EXPECT_EQ(IntOf(video, "nb_read_packets"), kFrames);
  const std::string flags = CommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + Quote(out) + " 2>/dev/null");
  std::istringstream in(flags);
  std::string line;
  std::vector<int> keys;
  for (int i = 0; std::getline(in, line); ++i)
    if (!line.empty() && line[0] == 'K') keys.push_back(i);
  const int run = CSrcDataMulti::XvidRunFor(250);
  std::vector<int> expected;
  for (int i = 0; i < kFrames; i += run) expected.push_back(i);
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(fs::exists(out + ".xvid.avi"));
}

TEST_F(Convert, SplitNeverReplacesAFile) {
  const std::vector<std::string> paths = Group(4, 3);
  const uint32_t whole = WholeOutputSize(paths, 2000);
  CAVConvertMulti* job = Open(paths, 0);
  ASSERT_NE(job, nullptr);
  job->SetSplitBytes(whole / 3);
  const std::string taken = m_dir.Path() + "clip#2.avi";
  std::ofstream(taken) << "keep me";
  EXPECT_EQ(Run(job, 0, 2000, m_dir.Path() + "clip.avi"), kConvertEndFailed);
  AVPLAY_CloseConvert(job);
  std::ifstream in(taken);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  // The finished part is kept under its numbered name.
  EXPECT_GT(IntOf(Probe(m_dir.Path() + "clip#1.avi", "v:0"), "nb_read_packets"), 0);
}

TEST_F(Convert, SplitOfATimedNameCarriesTheSplitTime) {
  // The group starts at 2023-09-15 10:20:30 UTC; 6 s in parts of about 2 s.
  const std::vector<std::string> paths = Group(4, 7);
  const uint32_t whole = WholeOutputSize(paths, 6000);
  CAVConvertMulti* job = Open(paths, 0);
  ASSERT_NE(job, nullptr);
  job->SetSplitBytes(whole / 3);
  const std::string out = m_dir.Path() + "CH01-20230915-102030-102040.avi";
  EXPECT_EQ(Run(job, 0, 6000, out), kConvertEndFinished);
  const std::vector<std::string> outputs = job->Outputs();
  AVPLAY_CloseConvert(job);
  ASSERT_GE(outputs.size(), 2u);
  const std::regex timed(".*/CH01-20230915-(1020[3-4][0-9])-(1020[3-4][0-9])\\.avi");
  std::string previousEnd = "102030";
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(outputs[i], m, timed));
    // Each part begins where the one before it ended; the last ends as the name did.
    EXPECT_EQ(m[1].str(), previousEnd);
    previousEnd = m[2].str();
    if (i + 1 == outputs.size()) {
      EXPECT_EQ(m[2].str(), "102040");
    }
    EXPECT_GT(IntOf(Probe(outputs[i], "v:0"), "nb_read_packets"), 0);
  }
}

// A recording whose pictures come every firstMs for 60 frames, then every secondMs.
std::string WriteRateChange(const std::string& path, int firstUs, int secondUs) {
  std::vector<EncodedFrame> frames;
  std::string error;
  EXPECT_TRUE(EncodeH264ColourFrames(176, 144, 25, 10, 120, 81, 90, 240, &frames, &error)) << error;
  DatWriterOptions options;
  options.width = 176;
  options.height = 144;
  options.audioCodec = dat::kAudioNone;
  CDatWriter writer;
  EXPECT_TRUE(writer.Open(path, options));
  int64_t t = lunoq::test::kGroupStart;
  for (int i = 0; i < 120; ++i) {
    writer.WriteVideo(frames[i].data.data(), frames[i].data.size(), t, frames[i].key);
    t += i < 60 ? firstUs : secondUs;
  }
  writer.Close();
  return path;
}

TEST_F(Convert, SplitByFrameRateChange) {
  struct Case {
    int secondUs;
    size_t parts;
  };
  // Threshold 3.0: 25 to 12.5 frames a second starts a new part, 25 to 23 does not.
  const Case cases[] = {{80000, 2}, {43478, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondUs);
    m_events.end = -1;
    const std::string source =
        WriteRateChange(m_dir.Path() + "rate" + std::to_string(c.secondUs) + ".dat", 40000, c.secondUs);
    CAVConvertMulti* job = Open({source}, 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(AVPLAY_SetConvertAutoSplitByFps(job, 3.0), 0);
    const std::string out = m_dir.Path() + "rate" + std::to_string(c.secondUs) + ".avi";
    EXPECT_EQ(AVPLAY_StartConvert(job, 0, job->Segment(0)->end[0], out.c_str(), 0, 0), 0);
    ASSERT_TRUE(WaitEnd(m_events));
    EXPECT_EQ(m_events.end.load(), kConvertEndFinished);
    const std::vector<std::string> outputs = job->Outputs();
    AVPLAY_CloseConvert(job);
    EXPECT_EQ(outputs.size(), c.parts);
    for (const std::string& part : outputs) EXPECT_GT(IntOf(Probe(part, "v:0"), "nb_read_packets"), 0) << part;
  }
}

TEST_F(Convert, StopReportsStoppedOnceAndKeepsAPlayableAvi) {
  CAVConvertMulti* job = Open(Group(4, 8, 352, 288), 0);
  ASSERT_NE(job, nullptr);
  const std::string out = m_dir.Path() + "stopped.avi";
  ASSERT_EQ(AVPLAY_StartConvert(job, 0, 7000, out.c_str(), 0, 0), 0);
  while (m_events.percent.load() < 5 && m_events.end.load() < 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(AVPLAY_StopConvert(job), 0);
  EXPECT_EQ(m_events.end.load(), kConvertEndStopped);
  EXPECT_EQ(m_events.ends.load(), 1);
  AVPLAY_CloseConvert(job);
  EXPECT_EQ(m_events.ends.load(), 1);
  const int frames = IntOf(Probe(out, "v:0"), "nb_read_packets");
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 175);
}

TEST_F(Convert, StopDuringTheMp4PassLeavesNoMp4) {
  CAVConvertMulti* job = Open(Group(4, 8, 352, 288), 1);
  ASSERT_NE(job, nullptr);
  const std::string out = m_dir.Path() + "stopped.mp4";
  ASSERT_EQ(AVPLAY_StartConvert(job, 0, 7000, out.c_str(), 0, 0), 0);
  // Past half the reports the first pass is done and the MP4 pass runs.
  while (m_events.percent.load() < 50 && m_events.end.load() < 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool stoppedInPass = m_events.end.load() < 0;
  EXPECT_EQ(AVPLAY_StopConvert(job), 0);
  AVPLAY_CloseConvert(job);
  EXPECT_EQ(m_events.ends.load(), 1);
  if (stoppedInPass) {
    EXPECT_EQ(m_events.end.load(), kConvertEndStopped);
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_FALSE(fs::exists(out + ".xvid.avi"));
  EXPECT_FALSE(fs::exists(m_dir.Path() + "Fliter_stopped.mp4"));
}

// Pixels of two decoded pictures that differ by more than a re-encode does.
int ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t luma, int* smallDiffs) {
  int changed = 0;
  *smallDiffs = 0;
  for (size_t i = 0; i < luma && i < a.size() && i < b.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    if (d > 48) ++changed;
    else if (d > 16) ++*smallDiffs;
  }
  return changed;
}

TEST_F(Convert, OverlaysChangeOnlyTheirArea) {
  const std::vector<std::string> paths = Group(1, 3);
  const std::string logo = m_dir.Path() + "logo.png";
  ASSERT_EQ(
      playcore::test::RunTool("ffmpeg -v error -y -f lavfi -i color=c=0xff00ff:s=24x24 -frames:v 1 " + Quote(logo)), 0);
  const std::string plain = m_dir.Path() + "plain.avi";
  {
    m_events.end = -1;
    CAVConvertMulti* job = Open(paths, 0);
    ASSERT_EQ(Run(job, 0, 2000, plain), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
  }
  const std::vector<uint8_t> reference = DecodeFrame(plain, 10, m_dir.Path());
  const size_t luma = 176 * 144;
  struct Case {
    const char* name;
    bool logo;
    const char* text;
    int maxChanged;
  };
  // The hostile text has every character the filter syntax could take as its own.
  // The logo area with a margin for the re-encode's blur at its edges.
  const int logoArea = 30 * 30;
  const Case cases[] = {{"logo", true, nullptr, logoArea},
                        {"text", false, "Plate 'A:1'; [x] %{pts} \\n, done", 176 * 40},
                        {"both", true, "x:y", logoArea + 176 * 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_events.end = -1;
    CAVConvertMulti* job = Open(paths, 0);
    if (c.logo) {
      EXPECT_EQ(AVPLAY_SetLogoFliterInfo(job, logo.c_str()), 0);
      EXPECT_EQ(AVPLAY_EnAbleLogoFliter(job, 1), 0);
    }
    if (c.text) {
      EXPECT_EQ(AVPLAY_SetTextFliterInfo(job, c.text), 0);
      EXPECT_EQ(AVPLAY_EnAbleTextFliter(job, 1), 0);
    }
    const std::string out = m_dir.Path() + c.name + ".avi";
    EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
    EXPECT_EQ(IntOf(Probe(out, "v:0"), "nb_read_packets"), kFrames);
    int small = 0;
    const int changed = ChangedPixels(reference, DecodeFrame(out, 10, m_dir.Path()), luma, &small);
    EXPECT_GT(changed, 20);
    EXPECT_LE(changed, c.maxChanged);
    // Elsewhere only the re-encode's small differences.
    EXPECT_LT(small, static_cast<int>(luma / 10));
  }
}

// A flat picture makes a first pass of a few kbit/s; the overlay pass does
// not take that rate: the text and the logo are there from the first
// picture, and the picture keeps its colour.
TEST_F(Convert, OverlaysStayLegibleOnAFlatPicture) {
  const std::vector<std::string> paths = Group(1, 3, 352, 288);
  const std::string logo = m_dir.Path() + "flat-logo.png";
  ASSERT_EQ(
      playcore::test::RunTool("ffmpeg -v error -y -f lavfi -i color=c=0xff00ff:s=32x32 -frames:v 1 " + Quote(logo)), 0);
  const std::string plain = m_dir.Path() + "flat.avi";
  {
    m_events.end = -1;
    CAVConvertMulti* job = Open(paths, 0);
    ASSERT_EQ(Run(job, 0, 2000, plain), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
  }
  const int width = 352, height = 288;
  const size_t luma = static_cast<size_t>(width) * height;
  for (int mp4 = 0; mp4 < 2; ++mp4) {
    SCOPED_TRACE(mp4);
    m_events.end = -1;
    CAVConvertMulti* job = Open(paths, mp4);
    EXPECT_EQ(AVPLAY_SetLogoFliterInfo(job, logo.c_str()), 0);
    EXPECT_EQ(AVPLAY_EnAbleLogoFliter(job, 1), 0);
    EXPECT_EQ(AVPLAY_SetTextFliterInfo(job, "LUNOQ 1234"), 0);
    EXPECT_EQ(AVPLAY_EnAbleTextFliter(job, 1), 0);
    const std::string out = m_dir.Path() + (mp4 ? "flat-over.mp4" : "flat-over.avi");
    EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
    for (int n : {0, 1, 10, 45}) {
      SCOPED_TRACE(n);
      const std::vector<uint8_t> reference = DecodeFrame(plain, n, m_dir.Path());
      const std::vector<uint8_t> picture = DecodeFrame(out, n, m_dir.Path());
      ASSERT_EQ(reference.size(), luma * 3 / 2);
      ASSERT_EQ(picture.size(), luma * 3 / 2);
      const Yuv flat = TileColour(reference, width, height, 0, 0, width, height);
      const Yuv got = TileColour(picture, width, height, 0, 0, width, height);
      // The picture keeps its colour.
      EXPECT_NEAR(got.y, flat.y, 12);
      EXPECT_NEAR(got.u, flat.u, 12);
      EXPECT_NEAR(got.v, flat.v, 12);
      // White text: luma far above the picture's.
      int text = 0;
      for (size_t i = 0; i < luma; ++i) text += picture[i] > flat.y + 80 ? 1 : 0;
      // A magenta logo: both chroma planes far above neutral.
      const uint8_t* u = picture.data() + luma;
      const uint8_t* v = u + luma / 4;
      int logoPixels = 0;
      for (size_t i = 0; i < luma / 4; ++i) logoPixels += u[i] > 170 && v[i] > 170 ? 1 : 0;
      EXPECT_GT(text, 150);
      EXPECT_GT(logoPixels, 16 * 16 / 2);
    }
  }
}

TEST_F(Convert, EveryOverlayKindAlsoMakesAnMp4) {
  const std::vector<std::string> paths = Group(2, 3);
  const std::string logo = m_dir.Path() + "logo.jpg";
  ASSERT_EQ(playcore::test::RunTool("ffmpeg -v error -y -f lavfi -i color=c=white:s=16x16 -frames:v 1 " + Quote(logo)),
            0);
  CAVConvertMulti* job = Open(paths, 1);
  EXPECT_EQ(AVPLAY_SetLogoFliterInfo(job, logo.c_str()), 0);
  AVPLAY_EnAbleLogoFliter(job, 1);
  AVPLAY_SetTextFliterInfo(job, "Lunoq");
  AVPLAY_EnAbleTextFliter(job, 1);
  const std::string out = m_dir.Path() + "over.mp4";
  EXPECT_EQ(Run(job, 0, 2000, out), kConvertEndFinished);
  AVPLAY_CloseConvert(job);
  EXPECT_EQ(Probe(out, "v:0").at("codec_name"), "h264");
  EXPECT_EQ(Probe(out, "a:0").at("codec_name"), "aac");
}

struct AviChunk {
  int type, key;
  std::vector<uint8_t> data;
};

// The chunks of an AVI file read through a binding of the AVI library.
std::vector<AviChunk> ReadAvi(CLibAvi& binding, const std::string& path, uint8_t* extended = nullptr) {
  std::vector<AviChunk> chunks;
  AVIHandle_S* h = binding.OpenRead(path.c_str());
  if (!h) return chunks;
  // The encrypting library writes the extended header's length behind the record.
  struct {
    AVIReadInfo_S info;
    int32_t extendedLength;
  } header{};
  std::vector<uint8_t> extendedBuffer(4096);
  binding.ReadHeader(h, &header.info, extended ? extendedBuffer.data() : nullptr);
  if (extended) memcpy(extended, extendedBuffer.data(), 352);
  std::vector<uint8_t> buffer(kAviMaxChunkBytes);
  for (;;) {
    int type = 0, key = 0;
    int64_t time = 0, second = 0;
    const int n = binding.ReadFrame(h, buffer.data(), &type, &key, &time, &second);
    if (n < 0) break;
    if (n > 0 && type == kAviReadVideo)
      chunks.push_back({type, key, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
  }
  binding.CloseRead(h);
  return chunks;
}

TEST_F(Convert, EncryptedSourceKeptEncrypted) {
  SampleRecording sample;
  sample.seconds = 3;
  sample.options.width = 176;
  sample.options.height = 144;
  sample.options.password = "secret7";
  const std::string source = m_dir.Path() + "00000000.dat";
  std::string error;
  ASSERT_TRUE(WriteSampleRecording(source, sample, &error)) << error;
  AVFILEPassword_S passwords[2] = {};
  snprintf(passwords[0].szPassword, sizeof passwords[0].szPassword, "wrong");
  snprintf(passwords[1].szPassword, sizeof passwords[1].szPassword, "secret7");
  struct Case {
    const char* name;
    int keep;
  };
  // ".AVI" with keep-encrypted: the encrypting writer; keep off, or an MP4: plain.
  for (const Case& c : {Case{"kept.AVI", 1}, Case{"plain.avi", 0}}) {
    SCOPED_TRACE(c.name);
    m_events.end = -1;
    snprintf(m_files[0], 260, "%s", source.c_str());
    CAVConvertMulti* job = nullptr;
    ASSERT_EQ(AVPLAY_OpenConvert(nullptr, m_files, m_channels, 1, 0, 0, passwords, 2, m_widths, m_heights, 250, &job),
              0);
    AVPLAY_SetConvertCallBack(job, &m_events, &Record);
    AVPLAY_MultiConvertSetKeepEncrypted(job, c.keep);
    EXPECT_EQ(Run(job, 0, 2000, m_dir.Path() + c.name), kConvertEndFinished);
    AVPLAY_CloseConvert(job);
    // ffprobe parses the container either way; enciphered key frames cannot
    // be probed by decoding them, so the encrypted file is read without.
    const auto video = Probe(m_dir.Path() + c.name, "v:0", c.keep ? "-probesize 32 -analyzeduration 0" : "");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_GE(IntOf(video, "nb_read_packets"), kFrames);
  }
  static CLibAviPlugin special(std::string(LUNOQ_PROGRAM_FOLDER), "avicore_special.so");
  static CLibAviPlugin normal(std::string(LUNOQ_PROGRAM_FOLDER), "avicore.so");
  uint8_t extended[352] = {};
  const std::vector<AviChunk> kept = ReadAvi(special, m_dir.Path() + "kept.AVI", extended);
  const std::vector<AviChunk> plain = ReadAvi(normal, m_dir.Path() + "plain.avi");
  EXPECT_NE(extended[7] & 0x80, 0);
  ASSERT_EQ(kept.size(), plain.size());
  ASSERT_EQ(kept.size(), static_cast<size_t>(kFrames));
  int keys = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    std::vector<uint8_t> frame = kept[i].data;
    if (kept[i].key) {
      ++keys;
      EXPECT_NE(frame, plain[i].data) << i;
      ASSERT_EQ(DecryptWithPassword(frame.data(), static_cast<int>(frame.size()), "secret7"), 0);
    }
    EXPECT_EQ(frame, plain[i].data) << i;
  }
  EXPECT_GE(keys, 2);
}

// ---- GPS track export ---------------------------------------------------------------------

std::string RunPython(const std::string& script, const std::string& file) {
  const std::string path = file + ".py";
  playcore::test::WriteBytes(path, script.data(), script.size());
  return CommandOutput("python3 " + Quote(path) + " " + Quote(file) + " 2>&1");
}

TEST_F(Convert, TrackExportAsTextAndCsv) {
  SampleRecording sample;
  sample.seconds = 4;
  sample.options.width = 176;
  sample.options.height = 144;
  sample.options.texts[0] = "DEV01";
  sample.options.texts[2] = lunoq::Utf8ToGbk("粤B12345");
  const std::string source = m_dir.Path() + "00000000.dat";
  std::string error;
  ASSERT_TRUE(WriteSampleRecording(source, sample, &error)) << error;
  struct Case {
    int type;
    const char* given;
    const char* written;
  };
  const Case cases[] = {{0, "track.v1/gps.txt", "track.v1/gps.txt"}, {1, "track.v1/gps.txt", "track.v1/gps.csv"}};
  // Lines: Date, Plate, Latitude, Longitude, Speed.
  const char* textScript =
      "import json,sys\n"
      "for l in open(sys.argv[1],'rb').read().decode('utf-8').split('\\r\\n'):\n"
      "  if l:\n"
      "    o=json.loads(l); print('|'.join([o['Date'],o['Plate'],o['Latitude'],o['Longtitude'],o['Speed']]))\n";
  const char* csvScript =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "assert rows[0]==['Date','DevIDNO','Latitude','Longitude','Speed'],rows[0]\n"
      "for r in rows[1:]: print('|'.join(r))\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    m_events.end = -1;
    fs::create_directories(m_dir.Path() + "track.v1");
    CAVConvertMulti* job = Open({source}, 0, 0, true);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(AVPLAY_SetExportConvertType(job, c.type), 0);
    ASSERT_EQ(AVPLAY_StartExportConvert(job, 0, job->Segment(0)->end[0], (m_dir.Path() + c.given).c_str()), 0);
    ASSERT_TRUE(WaitEnd(m_events));
    EXPECT_EQ(m_events.end.load(), kConvertEndFinished);
    AVPLAY_CloseExportConvert(job);
    const std::string written = m_dir.Path() + c.written;
    ASSERT_TRUE(fs::exists(written));
    std::istringstream lines(RunPython(c.type == 0 ? textScript : csvScript, written));
    std::vector<std::string> got;
    std::string line;
    while (std::getline(lines, line)) got.push_back(line);
    // A side-data block each second; the range to the duration (3 s) keeps
    // the last second: seconds 0 to 3.
    ASSERT_EQ(got.size(), 4u) << (got.empty() ? "" : got[0]);
    for (int s = 0; s < 4; ++s) {
      const RecorderSideSample side = SampleSideData(s, 0);
      char want[256];
      // Each line shows the speed of the status section before it (the GPS
      // section is written first), all in the file's one unit: the
      // recorder's speed unit code 0 is miles.
      char speed[32];
      snprintf(speed, sizeof speed, "%.2f mp/h", s == 0 ? 0.0 : (SampleSideData(s - 1, 0).statusSpeed / 10) / 1.6 / 10);
      snprintf(want, sizeof want, "2023-09-15 10:20:%02d|粤B12345(DEV01)|%.07f|%.07f|%s", 30 + s, side.latitude,
               side.longitude, speed);
      // The coordinates pass through degrees, minutes and 1/10,000,000 seconds.
      std::vector<std::string> a, b;
      std::stringstream ga(got[static_cast<size_t>(s)]), wa(want);
      for (std::string part; std::getline(ga, part, '|');) a.push_back(part);
      for (std::string part; std::getline(wa, part, '|');) b.push_back(part);
      ASSERT_EQ(a.size(), 5u) << got[static_cast<size_t>(s)];
      EXPECT_EQ(a[0], b[0]);
      EXPECT_EQ(a[1], b[1]);
      EXPECT_NEAR(std::atof(a[2].c_str()), side.latitude, 2e-7);
      EXPECT_NEAR(std::atof(a[3].c_str()), side.longitude, 2e-7);
      EXPECT_EQ(a[4], b[4]);
    }
  }
}

// Every channel of a group carries the same track: it is written once, in
// time order, in one unit, and Python's csv module reads the recording's
// positions back.
TEST_F(Convert, TrackOfAGroupHasEachPointOnceInTimeOrder) {
  std::vector<std::string> paths;
  for (int ch = 0; ch < 4; ++ch) {
    SampleRecording sample;
    sample.seconds = 6;
    sample.options.width = 176;
    sample.options.height = 144;
    sample.options.channel = static_cast<uint8_t>(ch);
    paths.push_back(m_dir.Path() + "track" + std::to_string(ch) + ".dat");
    std::string error;
    ASSERT_TRUE(WriteSampleRecording(paths.back(), sample, &error)) << error;
  }
  CAVConvertMulti* job = Open(paths, 0, 0, true);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(AVPLAY_SetExportConvertType(job, 1), 0);
  const std::string out = m_dir.Path() + "group.csv";
  ASSERT_EQ(AVPLAY_StartExportConvert(job, 0, job->Segment(0)->end[0], out.c_str()), 0);
  ASSERT_TRUE(WaitEnd(m_events));
  EXPECT_EQ(m_events.end.load(), kConvertEndFinished);
  AVPLAY_CloseExportConvert(job);
  const char* script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "assert rows[0]==['Date','DevIDNO','Latitude','Longitude','Speed'],rows[0]\n"
      "units=set(r[4].split(' ')[1] for r in rows[1:])\n"
      "print(len(units), ' '.join(sorted(units)))\n"
      "for r in rows[1:]: print(r[0], float(r[2]), float(r[3]))\n";
  std::istringstream lines(RunPython(script, out));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "1 mp/h");
  std::vector<std::string> times;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string date, time;
    double latitude = 0, longitude = 0;
    fields >> date >> time >> latitude >> longitude;
    // The duration reads 5 s: seconds 0 to 4 of the recording.
    const RecorderSideSample side = SampleSideData(static_cast<int>(times.size()), 0);
    EXPECT_NEAR(latitude, side.latitude, 2e-7) << line;
    EXPECT_NEAR(longitude, side.longitude, 2e-7) << line;
    times.push_back(time);
  }
  ASSERT_GE(times.size(), 4u);
  for (size_t i = 0; i < times.size(); ++i) {
    char want[32];
    snprintf(want, sizeof want, "10:20:%02d", 30 + static_cast<int>(i));
    EXPECT_EQ(times[i], want);
  }
}

TEST_F(Convert, ExportWithoutATypeFails) {
  CAVConvertMulti* job = Open(Group(1, 3), 0, 0, true);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(AVPLAY_StartExportConvert(job, 0, 1000, (m_dir.Path() + "none.txt").c_str()), 1);
  EXPECT_EQ(AVPLAY_CloseExportConvert(job), 0);
}

TEST_F(Convert, QualityAndBitRateChoices) {
  const std::vector<std::string> paths = Group(2, 3);
  struct Case {
    int quality;
    int bitRate;
    double factor;  // of the default; 0: the bit rate itself
  };
  const Case cases[] = {{1, 0, 1.375}, {4, 0, 1.0}, {8, 0, 0.5}, {0, 0, 1.0}, {9, 0, 1.0}, {1, 640000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    CAVConvertMulti* job = Open(paths, 0);
    ASSERT_NE(job, nullptr);
    AVPLAY_MultiConvertSetOutputQuality(job, c.quality);
    AVPLAY_MultiConvertSetBitRate(job, c.bitRate);
    ASSERT_TRUE(job->ComputeOutputSize());
    CSrcDataMulti* source = job->Segment(0)->source.get();
    const int base = source->DefaultBitRate();
    ASSERT_GT(base, 0);
    job->ApplyBitRate();
    if (c.factor == 0) EXPECT_EQ(source->BitRate(), c.bitRate);
    else EXPECT_EQ(source->BitRate(), static_cast<int>(static_cast<unsigned>(base * c.factor)));
    AVPLAY_CloseConvert(job);
  }
}

TEST_F(Convert, WavInputsAndNullHandlesAreRefused) {
  const std::vector<std::string> paths = Group(1, 3);
  char files[3][260] = {};
  snprintf(files[0], 260, "%s", paths[0].c_str());
  snprintf(files[1], 260, "%s", (m_dir.Path() + "voice.WAV").c_str());
  snprintf(files[2], 260, "%s", paths[0].c_str());
  int channels[3] = {0, 1, 2}, w[3], h[3];
  CAVConvertMulti* job = reinterpret_cast<CAVConvertMulti*>(1);
  EXPECT_EQ(AVPLAY_OpenConvert(nullptr, files, channels, 3, 0, 0, nullptr, 0, w, h, 250, &job), 1);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(AVPLAY_OpenExportConvert(nullptr, files, channels, 3, 0, 0, nullptr, 0, w, h, 250, &job), 1);
  CAVConvertMulti* multi = AVPLAY_NewMultiConvert();
  ASSERT_NE(multi, nullptr);
  int segment = 7;
  EXPECT_EQ(AVPLAY_OpenMultiConvert(multi, nullptr, files, channels, 3, 0, 0, nullptr, 0, w, h, 250, &segment), 1);
  EXPECT_EQ(multi->SegmentCount(), 0);
  EXPECT_EQ(AVPLAY_OpenMultiConvert(multi, nullptr, files, channels, 1, 0, 0, nullptr, 0, w, h, 250, &segment), 0);
  EXPECT_EQ(segment, 0);
  EXPECT_EQ(AVPLAY_StartMultiConvert(multi, nullptr), 1);
  EXPECT_EQ(AVPLAY_CloseMultiConvert(multi), 0);

  // A null handle: 1 without effect, but 0 from the close calls and the multi callback setter.
  CAVConvertMulti* null = nullptr;
  int begin[16] = {}, end[16] = {};
  const int ones[] = {AVPLAY_OpenMultiConvert(null, nullptr, files, channels, 1, 0, 0, nullptr, 0, w, h, 250, &segment),
                      AVPLAY_CloseMultiConvert(null),
                      AVPLAY_StartMultiConvert(null, "x.avi"),
                      AVPLAY_StopMultiConvert(null),
                      AVPLAY_MultiConvertSetRange(null, 0, 0, 1),
                      AVPLAY_MultiConvertSetRanges(null, 0, begin, end),
                      AVPLAY_MultiConvertSetFZ(null, 0, 1),
                      AVPLAY_MultiConvertSetBitRate(null, 1),
                      AVPLAY_MultiConvertSetKeepEncrypted(null, 1),
                      AVPLAY_MultiConvertSetOutputQuality(null, 1),
                      AVPLAY_SetMultiConvertAutoSplitByFps(null, 1.0),
                      AVPLAY_SetMultiConvertUserName(null, "u"),
                      AVPLAY_StartConvert(null, 0, 1, "x.avi", 0, 0),
                      AVPLAY_StartExportConvert(null, 0, 1, "x.txt"),
                      AVPLAY_StopConvert(null),
                      AVPLAY_StopExportConvert(null),
                      AVPLAY_SetConvertCallBack(null, nullptr, nullptr),
                      AVPLAY_SetConvertAutoSplitByFps(null, 1.0),
                      AVPLAY_SetConvertUserName(null, "u"),
                      AVPLAY_SetExportConvertType(null, 0),
                      AVPLAY_EnAbleLogoFliter(null, 1),
                      AVPLAY_EnAbleTextFliter(null, 1),
                      AVPLAY_SetLogoFliterInfo(null, "/a/b.png"),
                      AVPLAY_SetTextFliterInfo(null, "t"),
                      AVPLAY_SetConvertVideoParam(1, 2, 3, 4, 5, 6),
                      AVPLAY_SetConvertToolTip(1, 2),
                      AVPLAY_WriteAllXml(1, 2, 3, 4)};
  for (int r : ones) EXPECT_EQ(r, 1);
  EXPECT_EQ(AVPLAY_CloseConvert(null), 0);
  EXPECT_EQ(AVPLAY_CloseExportConvert(null), 0);
  EXPECT_EQ(AVPLAY_SetConvertMultiCallBack(null, nullptr, nullptr), 0);
  EXPECT_EQ(AVPLAY_SetExportFileDataCallBack(0, 1, 2), 1);
  EXPECT_EQ(AVPLAY_SetExportFileDataCallBack(5, 1, 2), 0);
}

TEST_F(Convert, MultiConvertRunsItsSegmentsIntoOneOutput) {
  // Two groups of two channels, the second recorded after the first.
  std::vector<std::vector<std::string>> groups(2);
  for (int g = 0; g < 2; ++g)
    for (int ch = 0; ch < 2; ++ch) {
      SampleRecording sample;
      sample.seconds = 3;
      sample.startTime = lunoq::test::kGroupStart + g * 3000000LL;
      sample.options.width = 176;
      sample.options.height = 144;
      sample.options.channel = static_cast<uint8_t>(ch);
      const std::string path = m_dir.Path() + "m" + std::to_string(g) + std::to_string(ch) + ".dat";
      std::string error;
      ASSERT_TRUE(WriteSampleRecording(path, sample, &error)) << error;
      groups[static_cast<size_t>(g)].push_back(path);
    }
  CAVConvertMulti* job = AVPLAY_NewMultiConvert();
  ASSERT_NE(job, nullptr);
  AVPLAY_SetConvertMultiCallBack(job, &m_events, &Record);
  for (const auto& group : groups) {
    char files[2][260] = {};
    int channels[2] = {0, 1}, w[16] = {}, h[16] = {};
    for (int i = 0; i < 2; ++i) snprintf(files[i], 260, "%s", group[static_cast<size_t>(i)].c_str());
    int segment = -5;
    ASSERT_EQ(AVPLAY_OpenMultiConvert(job, nullptr, files, channels, 2, 0, 0, nullptr, 0, w, h, 250, &segment), 0);
    int begin[16] = {}, end[16] = {};
    for (int i = 0; i < 16; ++i) end[i] = 1000;
    EXPECT_EQ(AVPLAY_MultiConvertSetRanges(job, segment, begin, end), 0);
  }
  const std::string out = m_dir.Path() + "multi.avi";
  ASSERT_EQ(AVPLAY_StartMultiConvert(job, out.c_str()), 0);
  ASSERT_TRUE(WaitEnd(m_events));
  EXPECT_EQ(m_events.end.load(), kConvertEndFinished);
  EXPECT_EQ(AVPLAY_CloseMultiConvert(job), 0);
  // Two segments of 1 s each, one after the other.
  EXPECT_EQ(IntOf(Probe(out, "v:0"), "nb_read_packets"), 50);
  EXPECT_EQ(PacketBytes(out, "a:0"), 2 * 16000);
}

// A recording that does not open is left out of its segment and listed
// with its segment, place, channel and path; the others convert.
TEST_F(Convert, RecordingsThatDoNotOpenAreListedAsLeftOut) {
  CAVConvertMulti* job = AVPLAY_NewMultiConvert();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(AVPLAY_GetConvertLeftOut(job, nullptr, 0), 0);
  // Segment 0 loses its third file, segment 1 its first.
  const int damaged[] = {2, 0};
  std::vector<std::string> lost;
  for (int g = 0; g < 2; ++g) {
    std::vector<std::string> paths = Group(3, 3);
    ASSERT_EQ(paths.size(), 3u);
    fs::resize_file(paths[static_cast<size_t>(damaged[g])], 100);
    lost.push_back(paths[static_cast<size_t>(damaged[g])]);
    char files[3][260] = {};
    int channels[3] = {4, 5, 6}, w[16] = {}, h[16] = {};
    for (int i = 0; i < 3; ++i) snprintf(files[i], 260, "%s", paths[static_cast<size_t>(i)].c_str());
    int segment = -1;
    ASSERT_EQ(AVPLAY_OpenMultiConvert(job, nullptr, files, channels, 3, 0, 0, nullptr, 0, w, h, 250, &segment), 0);
    EXPECT_EQ(segment, g);
    EXPECT_EQ(job->Segment(g)->fileCount, 2);
  }
  ConvertLeftOutFile left[4] = {};
  ASSERT_EQ(AVPLAY_GetConvertLeftOut(job, left, 4), 2);
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(left[g].segment, g);
    EXPECT_EQ(left[g].index, damaged[g]);
    EXPECT_EQ(left[g].channel, 4 + damaged[g]);
    EXPECT_NE(left[g].result, 0);
    EXPECT_EQ(std::string(left[g].path), lost[static_cast<size_t>(g)]);
  }
  // A short array gets the first entries and the whole count; nothing is
  // written past it.
  ConvertLeftOutFile one[2] = {};
  one[1].channel = 99;
  EXPECT_EQ(AVPLAY_GetConvertLeftOut(job, one, 1), 2);
  EXPECT_EQ(std::string(one[0].path), lost[0]);
  EXPECT_EQ(one[1].channel, 99);
  EXPECT_EQ(AVPLAY_GetConvertLeftOut(job, nullptr, 1), -1);
  EXPECT_EQ(AVPLAY_GetConvertLeftOut(job, left, -1), -1);
  EXPECT_EQ(AVPLAY_GetConvertLeftOut(nullptr, left, 4), -1);
  // The channels that opened convert.
  AVPLAY_SetConvertMultiCallBack(job, &m_events, &Record);
  const std::string out = m_dir.Path() + "left-out.avi";
  ASSERT_EQ(AVPLAY_StartMultiConvert(job, out.c_str()), 0);
  ASSERT_TRUE(WaitEnd(m_events));
  EXPECT_EQ(m_events.end.load(), kConvertEndFinished);
  EXPECT_EQ(AVPLAY_CloseMultiConvert(job), 0);
  EXPECT_GT(IntOf(Probe(out, "v:0"), "nb_read_packets"), 0);
}

// The MP4 pass reads the intermediate file while the first pass still
// writes it. The file is written here as the first pass writes it (our AVI
// writer, Xvid pictures, PCM blocks, in steps): read as it grows, the pass
// gives the same MP4 as over the finished file, and a pass that waits for
// more ends when it is cancelled or aborted.
class GrowingInput : public ::testing::Test {
 protected:
  static constexpr int kWidth = 352, kHeight = 288, kPictures = 60;

  // Writes the intermediate AVI; after every picture, step() (the reader's pace).
  bool WriteIntermediate(const std::string& path, const std::function<void()>& step) {
    CLibAviWriter writer(&CLibAviNormal::Instance());
    if (!writer.Open(path.c_str())) return false;
    writer.SetVideo(kWidth, kHeight, 25.0, "xvid");
    writer.SetAudio(1, 8000, 16, 1, 128);
    CXvidEncore xvid;
    if (!xvid.Create(kWidth, kHeight, 25, 25.0, 400000)) return false;
    std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2, 128), out(kWidth * kHeight * 4);
    const std::vector<int16_t> tone = playcore::test::TestTone(320 * kPictures);
    for (int i = 0; i < kPictures; ++i) {
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) picture[y * kWidth + x] = static_cast<uint8_t>((x + y + 5 * i) & 0xff);
      int key = 0, length = 0;
      const int64_t t = 1694773230000000 + i * 40000LL;
      if (xvid.Encode(picture.data(), kWidth, out.data(), static_cast<int>(out.size()), &key, &length, 0) && length > 0)
        writer.WriteFrame(out.data(), length, kAviWriteVideo, key, t, t);
      writer.WriteFrame(tone.data() + 320 * i, 640, kAviWriteAudio, 0, t, t);
      step();
    }
    writer.Close();
    return true;
  }

  TempDir m_dir;
};

TEST_F(GrowingInput, GivesTheSameMp4AsTheFinishedFile) {
  const std::string finished = m_dir.Path() + "finished.avi";
  ASSERT_TRUE(WriteIntermediate(finished, [] {}));
  FilterVideoScale whole;
  whole.SetMp4Mode(1);
  whole.SetVideoBitRate(500000);
  const std::string reference = m_dir.Path() + "reference.mp4";
  ASSERT_EQ(whole.doVideoFliterFoMp4(finished.c_str(), reference.c_str()), 1);

  const std::string growing = m_dir.Path() + "growing.avi";
  FilterVideoScale pass;
  pass.SetMp4Mode(1);
  pass.SetVideoBitRate(500000);
  pass.SetGrowingInput(true);
  bool written = false;
  std::thread writer([&] {
    // Slower than the pass reads, so that it waits for the file to grow.
    written = WriteIntermediate(growing, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    pass.EndGrowingInput();
  });
  // The writer makes the file; the pass opens it as soon as it is there.
  while (!fs::exists(growing)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string ours = m_dir.Path() + "ours.mp4";
  const int done = pass.doVideoFliterFoMp4(growing.c_str(), ours.c_str());
  writer.join();
  ASSERT_TRUE(written);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(playcore::test::ReadBytes(ours), playcore::test::ReadBytes(reference));
  EXPECT_EQ(IntOf(Probe(ours, "v:0"), "nb_read_packets"), kPictures);

  // The next pass reads a finished file as before.
  const std::string again = m_dir.Path() + "again.mp4";
  ASSERT_EQ(pass.doVideoFliterFoMp4(finished.c_str(), again.c_str()), 1);
  EXPECT_EQ(playcore::test::ReadBytes(again), playcore::test::ReadBytes(reference));
}

TEST_F(GrowingInput, AWaitingPassEndsWhenCancelledOrAborted) {
  const std::string finished = m_dir.Path() + "finished.avi";
  ASSERT_TRUE(WriteIntermediate(finished, [] {}));
  const std::vector<uint8_t> bytes = playcore::test::ReadBytes(finished);
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "cancelled");
    // Half a file whose writer never closes it.
    const std::string half = m_dir.Path() + "half.avi";
    playcore::test::WriteBytes(half, bytes.data(), bytes.size() / 2);
    FilterVideoScale pass;
    pass.SetMp4Mode(1);
    pass.SetGrowingInput(true);
    std::atomic<int> done{-1};
    const std::string out = m_dir.Path() + "half.mp4";
    std::thread reader([&] { done = pass.doVideoFliterFoMp4(half.c_str(), out.c_str()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(done.load(), -1) << "the pass did not wait for the rest";
    if (abort) pass.RequestAbort();
    else pass.CancelGrowingInput();
    reader.join();
    EXPECT_EQ(done.load(), 0);
  }
}

}  // namespace
