// Fixtures of the .dat tests: encoded frames shared by all tests of a
// program, and small helpers over our writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/DatWriter.h"

namespace lunoq::test {

inline constexpr int64_t kFixtureStart = 1694773230LL * 1000000;  // 2023-09-15 10:20:30 UTC

// 50 H.264 frames of 160x120, a key frame every 25, encoded once.
inline const std::vector<datgen::EncodedFrame>& SharedFrames() {
  static const std::vector<datgen::EncodedFrame> frames = [] {
    std::vector<datgen::EncodedFrame> f;
    std::string error;
    if (!datgen::EncodeH264Frames(160, 120, 25, 25, 50, &f, &error)) ADD_FAILURE() << error;
    return f;
  }();
  return frames;
}

inline datgen::SampleRecording SmallSample(int seconds = 2) {
  datgen::SampleRecording s;
  s.startTime = kFixtureStart;
  s.seconds = seconds;
  s.frames = &SharedFrames();
  s.options.width = 160;
  s.options.height = 120;
  return s;
}

inline std::string WriteSample(const TempDir& dir, const std::string& name, const datgen::SampleRecording& s) {
  const std::string path = dir / name;
  std::string error;
  EXPECT_TRUE(datgen::WriteSampleRecording(path, s, &error)) << error;
  return path;
}

// Runs a shell command and answers its exit status.
inline int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void PatchFile(const std::string& path, long offset, const void* data, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, offset, SEEK_SET);
  std::fwrite(data, 1, bytes, f);
  std::fclose(f);
}

}  // namespace lunoq::test
