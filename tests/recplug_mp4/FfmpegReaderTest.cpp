// The FFmpeg reader of the MP4 and FLV plug-ins over recordings that ffmpeg
// makes: JPEG pictures as I420, start times from names or the stream, the
// FLV duration rule, steps and seeks, files that do not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "platform/SystemTime.h"
#include "recplug_mp4/MediaFixtures.h"
#include "recplug_mp4/ffreader/FileFFmpeg.h"
#include "recplug_mp4/ffreader/FileSearchFFmpeg.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace lunoq::test;

namespace {

// Mean absolute difference of two byte ranges.
double MeanDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return n ? sum / static_cast<double>(n) : 0;
}

TEST(FfmpegReaderPictures, JpegFilesOfEveryChromaLayoutGiveOneI420Picture) {
  TempDir dir;
  const std::string reference = dir / "reference.yuv";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=1:duration=1 -frames:v 1 -pix_fmt yuvj420p -f rawvideo",
                     reference));
  std::ifstream in(reference, std::ios::binary);
  const std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t bytes = 176 * 144 * 3 / 2;
  ASSERT_EQ(want.size(), bytes);
  for (const char* format : {"yuvj420p", "yuvj422p", "yuvj444p"}) {
    const std::string path = dir / (std::string(format) + ".jpg");
    ASSERT_TRUE(Ffmpeg(
        "-f lavfi -i testsrc=size=176x144:rate=1:duration=1 -frames:v 1 -q:v 2 -pix_fmt " + std::string(format), path));
    CFileSearchMP4 search;
    CFileMP4 file(&search);
    ASSERT_EQ(file.OpenFile(path.c_str(), 0, nullptr, 0, 0), AVFILE_OK) << format;
    AVFILEFrame_S frame{};
    AVFILEFrame_S side{};
    ASSERT_EQ(file.ReadFrame(&frame, &side), AVFILE_OK) << format;
    EXPECT_TRUE(frame.nFrameType == AVFILE_FRAME_PICTURE_KEY || frame.nFrameType == AVFILE_FRAME_PICTURE);
    ASSERT_EQ(frame.nLength, static_cast<int32_t>(bytes)) << format;
    EXPECT_EQ(AVFILE_PictureWidth(frame), 176);
    EXPECT_EQ(AVFILE_PictureHeight(frame), 144);
    const size_t luma = 176 * 144;
    EXPECT_LT(MeanDifference(frame.pData, want.data(), luma), 4.0) << format << ": luma";
    EXPECT_LT(MeanDifference(frame.pData + luma, want.data() + luma, luma / 2), 4.0) << format << ": chroma";
    AVFILEFrame_S next{};
    EXPECT_NE(file.ReadFrame(&next, &side), AVFILE_OK) << "a picture file holds one frame";
  }
}

TEST(FfmpegReaderTimes, AnAbsoluteStreamStartIsTheBeginTimeInUtc) {
  TempDir dir;
  const std::string path = dir / "absolute.mp4";
  ASSERT_TRUE(Ffmpeg(PatternArgs(1, "libx264 -g 10", "") + " -output_ts_offset 1700000000", path));
  CFileSearchMP4 search;
  CFileMP4 file(&search);
  ASSERT_EQ(file.OpenFile(path.c_str(), 0, nullptr, 0, 0), AVFILE_OK);
  AVFILEFileInfo_S info{};
  file.GetFileInfo(&info);
  const int64_t first = info.llFirstTime;
  EXPECT_NEAR(static_cast<double>(first), 1.7e15, 1e5);
  EXPECT_EQ(info.stStart.wYear, 2023);
  EXPECT_EQ(info.stStart.wMonth, 11);
  EXPECT_EQ(info.stStart.wDay, 14);
  EXPECT_EQ(info.stStart.wHour, 22);  // 1700000000 is 2023-11-14 22:13:20 UTC
  EXPECT_EQ(info.stStart.wMinute, 13);
  EXPECT_EQ(info.nAlarm, 0);
  AVFILEFrame_S frame{};
  ASSERT_EQ(file.ReadFrame(&frame, nullptr), AVFILE_OK);
  EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_NEAR(static_cast<double>(frame.llTime), static_cast<double>(first), 100000.0);
  EXPECT_FALSE(file.RelativeTime()) << "absolute stamps are delivered unchanged";
}

TEST(FfmpegReaderTimes, ARecordNameGivesChannelAndBeginAndStampsFollowIt) {
  TempDir dir;
  const std::string path = dir / "00_3_1A_7_2023091510203000.mp4";
  ASSERT_TRUE(Ffmpeg(PatternArgs(2, "libx264 -g 10 -bf 0", ""), path));
  CFileSearchMP4 search;
  CFileMP4 file(&search);
  ASSERT_EQ(file.OpenFile(path.c_str(), 0, nullptr, 0, 0), AVFILE_OK);
  AVFILEFileInfo_S info{};
  file.GetFileInfo(&info);
  EXPECT_EQ(info.nChannel, 3);
  EXPECT_EQ(info.nAlarm, 1);
  lunoq::SystemTime want{};
  want.wYear = 2023, want.wMonth = 9, want.wDay = 15, want.wHour = 10, want.wMinute = 20, want.wSecond = 30;
  const int64_t begin = lunoq::UtcToMicros(want);
  const int64_t first = info.llFirstTime;
  const int64_t last = info.llLastTime;
  EXPECT_EQ(first, begin);
  EXPECT_EQ(last, begin + static_cast<int64_t>(info.nDuration) * 1000);
  EXPECT_EQ(file.CurrentTime(), begin);

  AVFILEFrame_S frame{};
  AVFILEFrame_S side{};
  ASSERT_EQ(file.ReadFrame(&frame, &side), AVFILE_OK);
  EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_EQ(frame.llTime, begin);
  EXPECT_TRUE(file.RelativeTime()) << "set at the open: stamps from 0 follow the name's time";

  // Seeks take calendar times; key frames lie every 400 ms.
  ASSERT_EQ(file.SeekIFrame(begin + 1000000, 0), AVFILE_OK);
  frame = {};
  ASSERT_EQ(file.ReadFrame(&frame, &side), AVFILE_OK);
  EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_GE(frame.llTime, begin + 800000);
  EXPECT_LE(frame.llTime, begin + 1200000);
  EXPECT_EQ(file.SeekIFrameAndGetPts(begin + 400000), begin + 400000);

  // Key-frame steps both ways from the middle.
  const int64_t middle = file.CurrentTime();
  AVFILEFrame_S step{};
  ASSERT_EQ(file.ForwardIFrame(&step, &side), AVFILE_OK);
  EXPECT_EQ(step.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_GT(step.llTime, middle);
  const int64_t ahead = file.CurrentTime();
  ASSERT_EQ(file.BackwardIFrame(&step, &side), AVFILE_OK);
  EXPECT_EQ(step.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_LT(step.llTime, ahead);
}

TEST(FfmpegReaderTimes, FlvDurationsOfThreeSecondsOrLessAreMeasured) {
  TempDir dir;
  const std::string path = dir / "short.flv";
  ASSERT_TRUE(Ffmpeg(PatternArgs(2, "libx264 -g 10", "aac"), path));
  CFileSearchFLV search;
  CFileFLV file(&search);
  ASSERT_EQ(file.OpenFile(path.c_str(), 0, nullptr, 0, 0), AVFILE_OK);
  AVFILEFileInfo_S info{};
  file.GetFileInfo(&info);
  EXPECT_GE(info.nDuration, 1900);
  EXPECT_LE(info.nDuration, 2000);
  AVFILEFrame_S frame{};
  ASSERT_EQ(file.ReadFrame(&frame, nullptr), AVFILE_OK);
  EXPECT_EQ(frame.nFrameType, AVFILE_FRAME_VIDEO_KEY) << "the measurement leaves the file at its start";
  EXPECT_EQ(frame.llTime, file.CurrentTime());
}

// Without a header duration the length comes from the frame count and rate;
// a damaged header's rate of 0/0 (not a number) or n/0 (infinite) gives 0.
TEST(FfmpegReaderTimes, DurationFromFramesNeedsAPositiveFiniteRate) {
  struct Case {
    int64_t frames;
    int num, den;
    int32_t ms;
  } const cases[] = {
      {250, 25, 1, 10000}, {3, 30000, 1001, 100}, {0, 25, 1, 0},
      {-5, 25, 1, 0},      {100, 0, 0, 0},        {100, 25, 0, 0},
      {100, -25, 1, 0},    {100, 0, 1, 0},        {INT64_MAX, 1, 1, 2000000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CFileFFmpeg::DurationOfFrames(c.frames, c.num, c.den), c.ms)
        << c.frames << " at " << c.num << "/" << c.den;
}

// Frame times are stamps plus spans; a damaged file's stamp at the end of the
// range stays there.
TEST(FfmpegReaderTimes, StampsPlusSpansStopAtTheEndsOfTheRange) {
  const int64_t cases[][3] = {{1, 2, 3},
                              {INT64_MAX, 40000, INT64_MAX},
                              {INT64_MAX - 5, 5, INT64_MAX},
                              {INT64_MIN, -1, INT64_MIN},
                              {INT64_MIN, 1, INT64_MIN + 1},
                              {-40000, 40000, 0}};
  for (const auto& c : cases) EXPECT_EQ(CFileFFmpeg::AddStamps(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
}

// A damaged FLV's first and last stamps can lie at opposite ends of the range;
// the span between them is held, never wrapped round.
TEST(FfmpegReaderTimes, SpansBetweenStampsStopAtTheEndsOfTheRange) {
  const int64_t cases[][3] = {{0, 40000, 40},
                              {1000000, 0, -1000},
                              {INT64_MIN, INT64_MAX, 2000000000},
                              {INT64_MAX, INT64_MIN, -2000000000},
                              {INT64_MIN, 0, 2000000000}};
  for (const auto& c : cases) EXPECT_EQ(CFileFFmpeg::SpanMillis(c[0], c[1]), c[2]) << c[0] << " to " << c[1];
}

// What a reader delivered, frame by frame.
struct Delivered {
  std::string kinds;  // 'v' video, 'a' audio, 's' side data
  std::vector<int64_t> times;
  std::vector<uint64_t> videoSums;
  uint64_t soundBytes = 0;
  int loudSamples = 0;
  std::vector<int16_t> pcm;         // the sound, one frame after another
  std::vector<int> samplesPerSound;  // for each audio frame (0: no sound)
};

// keepRecord: one frame record for the whole read, as the conversion keeps
// it, instead of a cleared one for each frame.
void ReadFrames(CFileFFmpeg* file, int most, Delivered* out, bool keepRecord = false) {
  AVFILEFrame_S frame{}, side{};
  for (int i = 0; i < most && file->ReadFrame(&frame, &side) == AVFILE_OK; ++i) {
    const bool audio = frame.nFrameType == AVFILE_FRAME_AUDIO;
    out->kinds += audio ? 'a' : frame.nFrameType == AVFILE_FRAME_SIDEDATA ? 's' : 'v';
    out->times.push_back(frame.llTime);
    if (audio) out->samplesPerSound.push_back(frame.pData ? frame.nLength / 2 : 0);
    if (audio && frame.pData) {
      out->soundBytes += static_cast<uint64_t>(frame.nLength);
      const auto* pcm = reinterpret_cast<const int16_t*>(frame.pData);
      for (int k = 0; k < frame.nLength / 2; ++k) out->loudSamples += std::abs(pcm[k]) > 1000;
      out->pcm.insert(out->pcm.end(), pcm, pcm + frame.nLength / 2);
    } else if (!audio) {
      uint64_t sum = 1469598103934665603ull;
      for (int k = 0; k < frame.nLength; ++k) sum = (sum ^ frame.pData[k]) * 1099511628211ull;
      out->videoSums.push_back(sum);
    }
    if (!keepRecord) frame = {};
  }
}

// The packets' streams in the file's order, as libavformat gives them.
std::string PacketKinds(const std::string& path) {
  std::string kinds;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return kinds;
  avformat_find_stream_info(format, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVMediaType type = format->streams[packet->stream_index]->codecpar->codec_type;
    kinds += type == AVMEDIA_TYPE_AUDIO ? 'a' : type == AVMEDIA_TYPE_VIDEO ? 'v' : 's';
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return kinds;
}

// The reader of the file's container ("mp4" or "flv"), opened on it; null
// when it does not open.
std::unique_ptr<CFileFFmpeg> OpenReader(CFileSearchMP4* search, const std::string& extension,
                                        const std::string& path) {
  std::unique_ptr<CFileFFmpeg> file;
  if (extension == "mp4") file.reset(new CFileMP4(search));
  else file.reset(new CFileFLV(search));
  if (file->OpenFile(path.c_str(), 0, nullptr, 0, 0) != AVFILE_OK) file.reset();
  return file;
}

// The reader demultiplexes ahead while its sound thread decodes: every packet
// still comes in the file's order with its sound, and a seek or a rewind in
// the middle of a read gives what a fresh file gives there.
TEST(FfmpegReaderSound, EveryPacketInOrderWithItsSoundAcrossSeeksAndRewinds) {
  for (const char* extension : {"mp4", "flv"}) {
    SCOPED_TRACE(extension);
    TempDir dir;
    const std::string path = dir / (std::string("sound.") + extension);
    ASSERT_TRUE(Ffmpeg(PatternArgs(8, "libx264 -g 25 -bf 0", "aac"), path));
    CFileSearchMP4 search;
    std::unique_ptr<CFileFFmpeg> file = OpenReader(&search, extension, path);
    ASSERT_TRUE(file);
    Delivered whole;
    ReadFrames(file.get(), 1 << 20, &whole);
    EXPECT_EQ(whole.kinds, PacketKinds(path));
    // Eight seconds of 8 kHz 16-bit mono, less the resampler's delay, of a loud tone.
    EXPECT_NEAR(static_cast<double>(whole.soundBytes), 8 * 16000.0, 16000.0 * 0.2);
    EXPECT_GT(whole.loudSamples, 8 * 8000 / 4);
    EXPECT_NE(file->ReadFrame(nullptr, nullptr), AVFILE_OK);

    // A rewind after part of a read: what a fresh file gives after a rewind
    // (the sound within the resampler's delay: it is not reset).
    std::unique_ptr<CFileFFmpeg> fresh = OpenReader(&search, extension, path);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->SeekBegin(), AVFILE_OK);
    Delivered freshRewind;
    ReadFrames(fresh.get(), 1 << 20, &freshRewind);
    ASSERT_EQ(file->SeekBegin(), AVFILE_OK);
    Delivered part;
    ReadFrames(file.get(), 40, &part);
    ASSERT_EQ(file->SeekBegin(), AVFILE_OK);
    Delivered again;
    ReadFrames(file.get(), 1 << 20, &again);
    EXPECT_EQ(again.kinds, freshRewind.kinds);
    EXPECT_EQ(again.times, freshRewind.times);
    EXPECT_EQ(again.videoSums, freshRewind.videoSums);
    EXPECT_NEAR(static_cast<double>(again.soundBytes), static_cast<double>(freshRewind.soundBytes), 128);

    // A seek after part of a read: what a fresh file gives after the same seek.
    AVFILEFileInfo_S info{};
    file->GetFileInfo(&info);
    const int64_t target = info.llFirstTime + 5000000;
    ASSERT_EQ(file->SeekBegin(), AVFILE_OK);
    ReadFrames(file.get(), 30, &part);
    ASSERT_EQ(file->SeekIFrame(target, 0), AVFILE_OK);
    Delivered afterSeek;
    ReadFrames(file.get(), 60, &afterSeek);
    fresh = OpenReader(&search, extension, path);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->SeekIFrame(target, 0), AVFILE_OK);
    Delivered freshSeek;
    ReadFrames(fresh.get(), 60, &freshSeek);
    EXPECT_EQ(afterSeek.kinds, freshSeek.kinds);
    EXPECT_EQ(afterSeek.times, freshSeek.times);
    EXPECT_EQ(afterSeek.videoSums, freshSeek.videoSums);
    EXPECT_NEAR(static_cast<double>(afterSeek.soundBytes), static_cast<double>(freshSeek.soundBytes), 128);
    ASSERT_FALSE(afterSeek.times.empty());
    EXPECT_GE(afterSeek.times.front(), target - 1000000);
    // Closing in the middle of a read with the sound thread busy ends cleanly.
    ReadFrames(file.get(), 3, &part);
    EXPECT_EQ(file->CloseFile(), AVFILE_OK);
  }
}

// The samples each audio packet decodes to, in the file's order, and the
// stream's sample rate, as libavcodec's own AAC decoder gives them.
std::vector<int> DecodedSamples(const std::string& path, int* rate) {
  std::vector<int> counts;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return counts;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
      avcodec_open2(decoder, codec, nullptr) >= 0) {
    *rate = decoder->sample_rate;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) {
        const bool sound = avcodec_send_packet(decoder, packet) == 0 && avcodec_receive_frame(decoder, frame) == 0;
        counts.push_back(sound ? frame->nb_samples : 0);
      }
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return counts;
}

// The amplitude (full scale 1) of the tone of the given frequency in 8 kHz
// PCM: one DFT bin over a Hann window.
double ToneAmplitude(const std::vector<int16_t>& pcm, size_t from, size_t count, double hz) {
  double re = 0, im = 0, weights = 0;
  for (size_t i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count - 1));
    const double phase = 2 * M_PI * hz * static_cast<double>(from + i) / CFileFFmpeg::kAudioRate;
    const double x = w * pcm[from + i] / 32768.0;
    re += x * std::cos(phase);
    im -= x * std::sin(phase);
    weights += w;
  }
  return 2 * std::hypot(re, im) / weights;
}

double Decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-12)); }

// A packet that gives no sound (the decoder's first, or a damaged one) comes
// as an audio frame without data, not with what the caller's frame record
// held before: a conversion keeps one record for the whole read, and the
// picture before would have been taken for sound.
TEST(FfmpegReaderSound, AFrameRecordKeptAcrossReadsGetsTheSameFrames) {
  for (const char* extension : {"mp4", "flv"}) {
    SCOPED_TRACE(extension);
    TempDir dir;
    const std::string path = dir / (std::string("kept.") + extension);
    // With B-frames the pictures start before the sound, so the first sound
    // packet, which the decoder keeps, follows a picture.
    ASSERT_TRUE(Ffmpeg(PatternArgs(2, "libx264 -g 25 -bf 2", "aac"), path));
    CFileSearchMP4 search;
    Delivered cleared, kept;
    for (Delivered* out : {&cleared, &kept}) {
      std::unique_ptr<CFileFFmpeg> file = OpenReader(&search, extension, path);
      ASSERT_TRUE(file);
      ReadFrames(file.get(), 1 << 20, out, out == &kept);
    }
    EXPECT_EQ(kept.kinds, cleared.kinds);
    EXPECT_EQ(kept.times, cleared.times);
    EXPECT_EQ(kept.videoSums, cleared.videoSums);
    EXPECT_EQ(kept.samplesPerSound, cleared.samplesPerSound);
    EXPECT_EQ(kept.pcm, cleared.pcm);
  }
}

// The sound comes to 8 kHz mono PCM through the resampler's short filter: a
// 1 kHz and a 3 kHz tone (the top of the speech band) keep their level, a 6 kHz tone (beyond what 8 kHz PCM carries:
// it would fold back to 2 kHz) stays out, and every packet gives the sound
// it decoded to at 8000 samples a second, none invented, at most 3 ms held
// back in the resampler. Stereo and mono sources, AAC at the rates of the
// recorders.
TEST(FfmpegReaderSound, ToneLevelsAndSampleCountsAt8kHz) {
  struct Case {
    const char* extension;
    int rate;
    int channels;
  };
  const Case cases[] = {
      {"mp4", 44100, 2}, {"flv", 44100, 2}, {"mp4", 48000, 1}, {"flv", 22050, 2}, {"mp4", 32000, 2},
  };
  constexpr double kAmplitude = 0.25;  // of each tone, in each channel
  constexpr double kSeconds = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                 " channel(s)");
    TempDir dir;
    const std::string path = dir / (std::string("tones.") + c.extension);
    const std::string tones = "0.25*sin(2*PI*1000*t)+0.25*sin(2*PI*3000*t)+0.25*sin(2*PI*6000*t)";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25:duration=" + std::to_string(kSeconds) +
                           " -f lavfi -i 'aevalsrc=" + tones + ":s=" + std::to_string(c.rate) +
                           ":d=" + std::to_string(kSeconds) + "' -c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -b:a 128k -ac " +
                           std::to_string(c.channels),
                       path));
    int rate = 0;
    const std::vector<int> decoded = DecodedSamples(path, &rate);
    ASSERT_EQ(rate, c.rate);

    CFileSearchMP4 search;
    std::unique_ptr<CFileFFmpeg> file = OpenReader(&search, c.extension, path);
    ASSERT_TRUE(file);
    Delivered got;
    ReadFrames(file.get(), 1 << 20, &got);
    ASSERT_EQ(got.samplesPerSound.size(), decoded.size());

    // After every packet: the sound decoded so far at 8 kHz, less what the
    // resampler still holds (its filter's half length: under 3 ms).
    int64_t in = 0, out = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
      in += decoded[i];
      out += got.samplesPerSound[i];
      const double due = static_cast<double>(in) * CFileFFmpeg::kAudioRate / c.rate;
      ASSERT_LE(static_cast<double>(out), due + 1) << "packet " << i;
      ASSERT_GE(static_cast<double>(out), due - 24) << "packet " << i;
    }

    // One second from the middle of the sound.
    ASSERT_GE(got.pcm.size(), static_cast<size_t>(3 * CFileFFmpeg::kAudioRate));
    const size_t from = got.pcm.size() / 2 - CFileFFmpeg::kAudioRate / 2;
    const double tone = Decibels(ToneAmplitude(got.pcm, from, CFileFFmpeg::kAudioRate, 1000));
    const double high = Decibels(ToneAmplitude(got.pcm, from, CFileFFmpeg::kAudioRate, 3000));
    const double folded = Decibels(ToneAmplitude(got.pcm, from, CFileFFmpeg::kAudioRate, 2000));
    // Two equal channels mix down 3 dB below either, as they always did.
    const double level = Decibels(c.channels == 2 ? kAmplitude * M_SQRT1_2 : kAmplitude);
    EXPECT_NEAR(tone, level, 1.0);
    EXPECT_NEAR(high, level, 1.0);
    EXPECT_LE(folded, tone - 40);
  }
}

TEST(FfmpegReaderErrors, FilesWithoutVideoOrNotMediaAtAllDoNotOpen) {
  TempDir dir;
  const std::string audioOnly = dir / "audio.mp4";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=duration=1 -c:a aac", audioOnly));
  const std::string junk = dir.Write("junk.mp4", std::string(5000, '\x47'));
  const std::string truncated = dir / "cut.mp4";
  ASSERT_TRUE(Ffmpeg(PatternArgs(1, "libx264", ""), truncated));
  std::filesystem::resize_file(truncated, 600);
  CFileSearchMP4 search;
  for (const std::string& path : {audioOnly, junk, dir / "missing.mp4", truncated}) {
    CFileMP4 file(&search);
    EXPECT_EQ(file.OpenFile(path.c_str(), 0, nullptr, 0, 0), AVFILE_FAIL) << path;
    AVFILEFrame_S frame{};
    EXPECT_NE(file.ReadFrame(&frame, nullptr), AVFILE_OK);
    EXPECT_NE(file.BackwardIFrame(&frame, nullptr), AVFILE_OK);
  }
  CFileMP4 never(&search);
  EXPECT_EQ(never.SeekBegin(), AVFILE_FAIL);
  EXPECT_EQ(never.SeekIFrame(0, 0), AVFILE_FAIL);
  EXPECT_EQ(never.CloseFile(), AVFILE_FAIL);
}

}  // namespace
