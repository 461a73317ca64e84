// Outside tools for the engine's tests: ffmpeg makes the streams and decodes
// the references, and the tests compare what the engine makes with them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace playcore::test {

inline int RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const void* data, size_t bytes) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

// A two-tone test signal, 8000 Hz mono 16-bit.
inline std::vector<int16_t> TestTone(int samples) {
  std::vector<int16_t> pcm(samples);
  for (int i = 0; i < samples; ++i) {
    const double t = i / 8000.0;
    pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 1250 * t));
  }
  return pcm;
}

// Cuts a payload stream into voice frames of `payloadBytes` bytes each.
inline std::vector<std::vector<uint8_t>> VoiceFrames(const std::vector<uint8_t>& payload, int payloadBytes) {
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + payloadBytes <= payload.size(); at += payloadBytes) {
    std::vector<uint8_t> frame = {0x00, 0x01, static_cast<uint8_t>(payloadBytes / 2), 0x00};
    frame.insert(frame.end(), payload.begin() + at, payload.begin() + at + payloadBytes);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace playcore::test
