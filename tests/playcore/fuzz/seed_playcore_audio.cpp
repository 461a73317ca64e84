// Seeds for fuzz_playcore_audio: voice frames of each codec, made by the
// voice kit's own G.711 encoder, and a frame of each size class.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "playcore/codecs/HiVoice.h"

namespace {

// Fills the folder named by the first argument with small seed files. Write fixes the layout: two
// type bytes, then frames that each follow a 16-bit length, low byte first. The frames come from
// the voice kit's encoder, from VoiceFrame's patterned payloads or from literal bytes. The folder
// must already exist, since an ofstream creates files but no directories.
void Write(const std::string& folder, const std::string& name, int audioType, int subType,
           const std::vector<std::vector<uint8_t>>& frames) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(audioType));
  out.put(static_cast<char>(subType));
  for (const auto& frame : frames) {
    // A 324-byte frame is stored as 0x44 0x01. Two bytes hold lengths up to 65535, so larger
    // frames do not fit this layout.
    out.put(static_cast<char>(frame.size() & 0xFF));
    out.put(static_cast<char>(frame.size() >> 8));
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
}

std::vector<uint8_t> VoiceFrame(int payloadBytes, uint8_t fill) {
  // The third header byte is half the payload size: 84 bytes give 42 and a frame of 88 bytes in
  // all.
  std::vector<uint8_t> frame = {0x00, 0x01, static_cast<uint8_t>(payloadBytes / 2), 0x00};
  for (int i = 0; i < payloadBytes; ++i) frame.push_back(static_cast<uint8_t>(fill + i * 7));
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  std::vector<int16_t> pcm(320);
  for (int i = 0; i < 320; ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.3));
  for (int kit : {HI_VOICE_TYPE_G711A, HI_VOICE_TYPE_G711U}) {
    HiVoiceState state;
    HI_VOICE_EncReset(&state, kit);
    std::vector<uint8_t> frame(324);
    HI_VOICE_EncodeFrame(&state, pcm.data(), frame.data(), 320);
    Write(folder, "g711_" + std::to_string(kit), kit == HI_VOICE_TYPE_G711A ? 10 : 11, 1, {frame, frame});
  }
  Write(folder, "adpcm", 1, 0, {VoiceFrame(84, 3), VoiceFrame(84, 9)});
  Write(folder, "g726_40", 3, 1, {VoiceFrame(100, 1), VoiceFrame(100, 2)});
  Write(folder, "g726_16", 0, 2, {VoiceFrame(40, 5), VoiceFrame(40, 6)});
  Write(folder, "pcm", 22, 0, {std::vector<uint8_t>(320, 0x10)});
  Write(folder, "aac", 12, 0,
        {{0xFF, 0xF1, 0x6C, 0x40, 0x0B, 0x9F, 0xFC, 0x21, 0x00, 0x49, 0x90, 0x02, 0x19, 0x00, 0x23, 0x80}});
  Write(folder, "video", 0, 0, {{0x00, 0x00, 0x00, 0x01, 0x67, 0x42}});
  return 0;
}
