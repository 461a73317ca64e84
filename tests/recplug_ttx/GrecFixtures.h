// Fixtures of the recplug_ttx tests: GREC files written by our writer from
// H.264 frames that libavcodec encodes, with the frames and side data they
// were written with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ContainerWriters.h"

namespace lunoq::test {

inline constexpr int kGrecWidth = 176;
inline constexpr int kGrecHeight = 144;
inline constexpr int64_t kGrecStart = 1682935200LL * 1000000;  // 2023-05-01 10:00:00 UTC
inline constexpr int64_t kGrecStep = 40000;

inline const std::vector<datgen::EncodedFrame>& GrecFrames() {
  static const std::vector<datgen::EncodedFrame> frames = [] {
    std::vector<datgen::EncodedFrame> f;
    std::string error;
    datgen::EncodeH264Frames(kGrecWidth, kGrecHeight, 25, 25, 75, &f, &error);
    return f;
  }();
  return frames;
}

struct GrecExpected {
  int32_t kind = 0;
  int64_t time = 0;
  std::vector<uint8_t> data;  // video and audio: the payload as written, before enciphering
};

struct GrecFileSpec {
  datgen::GrecSpec header;
  int frames = 75;
  bool audio = true;  // an audio chunk after every video frame
  size_t audioBytes = 320;
  bool sideData = true;  // a side-data chunk of each shape in turn every 5 frames
  bool untyped = false;  // an "02dc" chunk after the first frame
  bool dataEnd = false;
  std::string trailer;
  int64_t start = kGrecStart;
  int64_t firstTime = 0;  // non-zero: the first frame's time instead of `start`
};

// The recorder block of flags 0x09 (G-sensor and GPS).
inline std::vector<uint8_t> GrecRecorderBlock(int i) {
  datgen::RecorderSideSample s;
  s.hasGSensor = true;
  s.gsensor[0] = static_cast<int16_t>(i);
  s.gsensor[1] = -2;
  s.gsensor[2] = 3;
  s.gsensor[3] = 1;
  s.hasGps = true;
  s.latitude = 31.25;
  s.longitude = -121.5;
  s.gpsSpeed = static_cast<uint16_t>(60 + i);
  s.direction = 90;
  return datgen::BuildRecorderSideBlock(s);
}

inline datgen::GrecGpsSample GrecGpsOnly(int i) {
  datgen::GrecGpsSample g;
  g.speed = static_cast<uint16_t>(i);
  g.latDegrees = 22;
  g.latMinutes = 30;
  g.latFraction = 36000;  // 10 units of 1/10,000,000 degree
  g.lngDegrees = 113;
  g.lngMinutes = 15;
  g.lngFraction = 0;
  g.direction = 45;
  g.ew = 'W';
  return g;
}

inline SideDataSections GrecReadySections(int i) {
  SideDataSections s;
  s.flags = SIDEDATA_GSENSOR;
  s.gsensor.AccelerateX = static_cast<int16_t>(i);
  s.gsensor.AccelerateY = 7;
  return s;
}

// Writes a GREC file; the frames in the order the reader must give them
// (side-data frames with their kind and time only).
inline std::vector<GrecExpected> WriteGrec(const std::string& path, const GrecFileSpec& spec) {
  std::vector<GrecExpected> expected;
  datgen::CGrecWriter w;
  EXPECT_TRUE(w.Open(path, spec.header));
  const std::vector<uint8_t> audio(spec.audioBytes, 0x55);
  const auto& frames = GrecFrames();
  int64_t latest = spec.start;
  for (int i = 0; i < spec.frames; ++i) {
    const auto& f = frames[i % frames.size()];
    const int64_t t = (i == 0 && spec.firstTime) ? spec.firstTime : spec.start + i * kGrecStep;
    EXPECT_TRUE(w.WriteVideo(f.data.data(), f.data.size(), t, f.key));
    expected.push_back({f.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, t, f.data});
    latest = std::max(latest, t);
    if (spec.untyped && i == 0) {
      const std::vector<uint8_t> body(16, 0x42);
      w.WriteChunk("02dc", 0, body.data(), body.size(), 0);
    }
    if (spec.audio) {
      w.WriteAudio(audio.data(), audio.size(), t + 1000);
      expected.push_back({AVFILE_FRAME_AUDIO, t + 1000, audio});
      latest = std::max(latest, t + 1000);
    }
    if (spec.sideData && i % 5 == 0) {
      std::vector<uint8_t> block;
      switch ((i / 5) % 3) {
        case 0:
          block = GrecRecorderBlock(i);
          break;
        case 1:
          block = datgen::GrecGpsOnlyBlock(GrecGpsOnly(i));
          break;
        default:
          block = datgen::SideDataPayload(GrecReadySections(i));
          break;
      }
      w.WriteSideData(block.data(), block.size());
      expected.push_back({AVFILE_FRAME_SIDEDATA, latest, {}});
    }
  }
  if (!spec.trailer.empty()) w.WriteRaw(reinterpret_cast<const uint8_t*>(spec.trailer.data()), spec.trailer.size());
  EXPECT_TRUE(w.Close(spec.dataEnd));
  return expected;
}

inline std::string GrecNameAt(int64_t start, int channel, bool longForm, char alarm = '0') {
  return datgen::GrecName(lunoq::MicrosToUtc(start), 5, alarm, channel, longForm);
}

}  // namespace lunoq::test
