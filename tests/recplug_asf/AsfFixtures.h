// ".264" recordings for the asfcore and ASF plug-in tests, written with
// asfcore: H.264 from libx264, 84-byte audio blocks, the recorder's side
// data once a second and a private header block with texts, input names
// and password check data whose key frames are scrambled with a password.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "asfcore/asfcore.h"
#include "tools/DatWriter.h"

namespace lunoq::test {

struct AsfSpec {
  int seconds = 2;
  int fps = 25;
  int gop = 10;
  bool audio = true;
  bool sideData = true;
  int privateLength = 364;                 // 0: no private header block
  int start[6] = {23, 9, 15, 10, 20, 30};  // year - 2000, month, day, hour, minute, second
  std::string password;                    // empty: no password check data
  int compared = 16;                       // N of the check data
  bool ioNames = true;
};

// The recorder's private header block (layout B texts).
inline std::vector<uint8_t> AsfPrivateHeader(const AsfSpec& s) {
  std::vector<uint8_t> h(static_cast<size_t>(s.privateLength), 0);
  if (h.size() < 108) return h;
  for (int i = 0; i < 6; ++i) h[1 + i] = static_cast<uint8_t>(s.start[i]);
  const char* texts[4] = {"UNIT-7", "Depot North", "Bus 12", "Driver A"};
  const size_t at[4] = {8, 28, 48, 68};
  for (int i = 0; i < 4; ++i) std::memcpy(&h[at[i]], texts[i], std::strlen(texts[i]));
  std::memcpy(&h[88], "V2.1", 4);
  h[98] = 0x5A;
  if (h.size() < 116) return h;
  uint32_t sections = (s.ioNames ? 1u : 0u) | (s.password.empty() ? 0u : 2u);
  std::memcpy(&h[108], &sections, 4);
  size_t pos = 116;
  if (s.ioNames) {
    for (int i = 0; i < 8 && pos + 20 * i + 20 <= h.size(); ++i) {
      const std::string name = "input " + std::to_string(i + 1);
      std::memcpy(&h[pos + 20 * i], name.data(), name.size());
    }
    pos += 180;
  }
  if (!s.password.empty() && pos + 68 <= h.size()) {
    std::memcpy(&h[pos], &s.compared, 4);
    for (int i = 0; i < s.compared && i < 32; ++i) {
      const uint8_t check = static_cast<uint8_t>(0x30 + i * 7);
      h[pos + 4 + i] = check;
      h[pos + 36 + i] = static_cast<uint8_t>(check + static_cast<uint8_t>(s.password[i % s.password.size()]));
    }
  }
  return h;
}

// Writes the recording; the clear frames (as the reader must restore them) in `frames`.
inline bool WriteAsfRecording(const std::string& path, const AsfSpec& s, std::vector<datgen::EncodedFrame>* frames,
                              std::string* error) {
  std::vector<datgen::EncodedFrame> encoded;
  if (!datgen::EncodeH264Frames(176, 144, s.fps, s.gop, s.seconds * s.fps, &encoded, error)) return false;
  int32_t writer = 0;
  if (ASF_CreateWriter(&writer, path.c_str()) == 0) {
    *error = "no writer";
    return false;
  }
  ASF_VideoParams video{0, 176, 144, static_cast<double>(s.fps), "h264"};
  ASF_AudioParams audio{1, 16, 69, 1, 8000};
  int32_t v = 0, a = 0, b = 0;
  ASF_SetVideoStreamParams(writer, &v, &video);
  if (s.audio) ASF_SetAudioStreamParams(writer, &a, &audio);
  if (s.sideData) ASF_SetBinaryStreamParams(writer, &b, 0, 0);
  const std::vector<uint8_t> header = AsfPrivateHeader(s);
  if (!header.empty()) ASF_SetPrivateHeader(writer, header.data(), static_cast<int32_t>(header.size()));
  for (size_t i = 0; i < encoded.size(); ++i) {
    const int64_t ms = static_cast<int64_t>(i) * 1000 / s.fps;
    std::vector<uint8_t> stored = encoded[i].data;
    if (encoded[i].key && !s.password.empty()) {
      for (int k = 0; k < s.compared && k < static_cast<int>(stored.size()); ++k) {
        stored[k] = static_cast<uint8_t>(stored[k] + static_cast<uint8_t>(s.password[k % s.password.size()]));
      }
    }
    ASF_WriteFrameEx(writer, v, ms, stored.data(), static_cast<int32_t>(stored.size()), encoded[i].key ? 1 : 0);
    if (s.audio && i % 2 == 0) {
      std::vector<uint8_t> block(84, static_cast<uint8_t>(i));
      ASF_WriteFrameEx(writer, a, ms, block.data(), 84, 1);
    }
    if (s.sideData && i % s.fps == 0) {
      datgen::RecorderSideSample side = datgen::SampleSideData(static_cast<int>(i / s.fps), 0);
      const std::vector<uint8_t> block = datgen::BuildRecorderSideBlock(side);
      ASF_WriteFrameEx(writer, b, ms, block.data(), static_cast<int32_t>(block.size()), 1);
    }
  }
  ASF_EndWriting(writer);
  ASF_DestroyWriter(writer);
  if (frames) *frames = std::move(encoded);
  return true;
}

}  // namespace lunoq::test
