// A recording group from our .dat writer whose channels differ by colour:
// channel N's pictures are one flat colour (with a black moving bar), so a
// decoded or displayed picture tells which channel it came from. Each file
// carries G.711 audio and one side-data block (GPS, G-sensor, status) per
// second, as the recorder writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

namespace lunoq::test {

struct ChannelColour {
  uint8_t y, u, v;  // the encoder's input (BT.601 studio range)
  uint8_t r, g, b;  // what a displayer shows for it
};

inline constexpr ChannelColour kChannelColours[4] = {
    {81, 90, 240, 255, 0, 0},     // red
    {145, 54, 34, 0, 255, 0},     // green
    {41, 240, 110, 0, 0, 255},    // blue
    {210, 16, 146, 255, 255, 0},  // yellow
};

inline constexpr int64_t kGroupStart = 1694773230LL * 1000000;  // 2023-09-15 10:20:30 UTC

struct ColourGroupSpec {
  int channels = 4;
  int seconds = 4;
  int width = 320;
  int height = 240;
  int fps = 25;
  int gop = 25;
  int damagedChannel = -1;    // this channel's file is cut short
  double damagedKeep = 0.45;  // the share of its chunk bytes it keeps
};

// "0000000N.dat" in folder (ending in '/') for every channel; the paths, or
// empty with a reason.
inline std::vector<std::string> WriteColourGroup(const std::string& folder, const ColourGroupSpec& spec,
                                                 std::string* error) {
  std::vector<std::string> paths;
  for (int ch = 0; ch < spec.channels; ++ch) {
    const ChannelColour& c = kChannelColours[ch % 4];
    std::vector<datgen::EncodedFrame> frames;
    if (!datgen::EncodeH264ColourFrames(spec.width, spec.height, spec.fps, spec.gop, spec.seconds * spec.fps, c.y, c.u,
                                        c.v, &frames, error))
      return {};
    datgen::SampleRecording sample;
    sample.startTime = kGroupStart;
    sample.seconds = spec.seconds;
    sample.gop = spec.gop;
    sample.frames = &frames;
    sample.options.width = static_cast<uint32_t>(spec.width);
    sample.options.height = static_cast<uint32_t>(spec.height);
    sample.options.frameRate = static_cast<uint32_t>(spec.fps);
    sample.options.channel = static_cast<uint8_t>(ch);
    const std::string path = folder + "0000000" + std::to_string(ch) + ".dat";
    if (ch == spec.damagedChannel) {
      // Written whole first to learn its size, then cut.
      if (!datgen::WriteSampleRecording(path, sample, error)) return {};
      FILE* f = std::fopen(path.c_str(), "rb");
      if (!f) return {};
      std::fseek(f, 0, SEEK_END);
      const long size = std::ftell(f);
      std::fclose(f);
      // The header and index stay whole; the chunks after them are cut.
      const double chunks = static_cast<double>(size) - dat::kFirstChunkOffset;
      sample.options.truncateTo = dat::kFirstChunkOffset + static_cast<uint64_t>(chunks * spec.damagedKeep);
    }
    if (!datgen::WriteSampleRecording(path, sample, error)) return {};
    paths.push_back(path);
  }
  return paths;
}

}  // namespace lunoq::test
