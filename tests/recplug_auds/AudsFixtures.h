// Fixtures of the recplug_auds tests: AUDS files and raw streams written by
// our writers from H.264 frames that libavcodec encodes, with the frames,
// times and side data they were written with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ContainerWriters.h"

namespace lunoq::test {

inline constexpr int kAudsWidth = 176;
inline constexpr int kAudsHeight = 144;
inline constexpr int kAudsGop = 25;
inline constexpr int64_t kAudsStart = 1682935200LL * 1000000;  // 2023-05-01 10:00:00 UTC
inline constexpr int64_t kAudsStep = 40000;

// 75 frames, a key frame every 25; encoded once per program.
inline const std::vector<datgen::EncodedFrame>& AudsFrames() {
  static const std::vector<datgen::EncodedFrame> frames = [] {
    std::vector<datgen::EncodedFrame> f;
    std::string error;
    datgen::EncodeH264Frames(kAudsWidth, kAudsHeight, 25, kAudsGop, 75, &f, &error);
    return f;
  }();
  return frames;
}

struct AudsExpected {
  int32_t kind = 0;
  int64_t time = 0;
  std::vector<uint8_t> data;
};

struct AudsSpec {
  int frames = 75;
  bool audioFirst = true;  // two audio chunks before the first video chunk
  bool audio = true;       // an audio chunk after every video chunk
  bool extensions = true;  // the 48-byte extension on every video chunk
  bool dataEnd = false;    // the header names the end of the chunks
  std::string trailer;     // bytes written after the last chunk
  int64_t start = kAudsStart;
};

// The extension of frame i: a fix on even frames, acceleration on every third.
inline datgen::AudsExtension AudsExtensionOf(int i, bool present) {
  datgen::AudsExtension e;
  e.present = present;
  e.fix = i % 2 == 0;
  e.speedUnit = -1;
  e.speed = static_cast<uint16_t>(100 + i);
  e.latDegrees = 31;
  e.latMinutes = 12;
  e.latFraction = 345;  // 12.345 minutes
  e.lngDegrees = 121;
  e.lngMinutes = 30;
  e.lngFraction = 5;  // 30.5 minutes
  e.direction = static_cast<uint16_t>(i * 3);
  e.hasAcceleration = i % 3 == 0;
  e.accel[0] = static_cast<int8_t>(i);
  e.accel[1] = -5;
  e.accel[2] = 9;
  return e;
}

// Writes an AUDS file; the frames in the order the reader must give them.
inline std::vector<AudsExpected> WriteAuds(const std::string& path, const AudsSpec& spec) {
  std::vector<AudsExpected> expected;
  datgen::CAudsWriter w;
  datgen::AudsHeaderSpec header;
  header.start = lunoq::MicrosToUtc(spec.start);
  header.texts[0] = "plate A1";
  header.texts[1] = "dev 2";
  header.texts[2] = "text three";
  header.texts[3] = "four";
  EXPECT_TRUE(w.Open(path, header));
  const std::vector<uint8_t> audio(320, 0x55);
  int64_t last = spec.start;
  if (spec.audioFirst) {
    for (int i = 0; i < 2; ++i) {
      w.WriteAudio(audio.data(), audio.size());
      expected.push_back({AVFILE_FRAME_AUDIO, spec.start, audio});
    }
  }
  const auto& frames = AudsFrames();
  for (int i = 0; i < spec.frames; ++i) {
    const auto& f = frames[i % frames.size()];
    const int64_t t = spec.start + i * kAudsStep;
    EXPECT_TRUE(w.WriteVideo(f.data.data(), f.data.size(), t, f.key, AudsExtensionOf(i, spec.extensions)));
    expected.push_back({f.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, t, f.data});
    last = t;
    if (spec.audio) {
      w.WriteAudio(audio.data(), audio.size());
      expected.push_back({AVFILE_FRAME_AUDIO, last, audio});
    }
  }
  if (!spec.trailer.empty()) w.WriteRaw(reinterpret_cast<const uint8_t*>(spec.trailer.data()), spec.trailer.size());
  EXPECT_TRUE(w.Close(spec.dataEnd));
  return expected;
}

}  // namespace lunoq::test
