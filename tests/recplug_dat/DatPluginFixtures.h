// Shared set-up of the recplug_dat plug-in tests: one loaded plug-in per
// test program with its private program folder, settings helpers, and
// recordings written by our writer together with the frames a reader must
// deliver from them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "platform/ProfileFile.h"
#include "recplug_dat/DatFixtures.h"
#include "support/PluginHost.h"

namespace lunoq::test {

inline TempDir& ProgramFolder() {
  static TempDir dir;
  return dir;
}

inline PluginHost& DatPlugin() {
  static PluginHost host("recplug_dat.so", ProgramFolder().Path());
  return host;
}

inline const PluginApi& Dat() { return DatPlugin().Api(); }

inline void SetSetting(const char* section, const char* key, const char* value) {
  ASSERT_TRUE(profile::WriteString(section, key, value, ProgramFolder().Path() + "Player.ini"));
}

// A frame as the plug-in must deliver it.
struct ExpectedFrame {
  int kind = 0;
  int64_t time = 0;
  std::vector<uint8_t> data;
};

struct FixtureSpec {
  datgen::DatWriterOptions options;
  int frames = 50;            // video frames at 25 per second
  bool audio = true;          // one audio frame after every video frame
  bool sideData = true;       // one side-data block a second
  bool sideTimeZero = false;  // blocks carry no time of their own
  int64_t start = kFixtureStart;
};

inline datgen::DatWriterOptions SmallOptions() {
  datgen::DatWriterOptions o;
  o.width = 160;
  o.height = 120;
  return o;
}

// Writes the recording; the expected frames hold the video as encoded
// (before any encryption) and side data as converted.
inline std::vector<ExpectedFrame> WriteFixture(const std::string& path, const FixtureSpec& spec) {
  std::vector<ExpectedFrame> expected;
  const auto& frames = SharedFrames();
  datgen::CDatWriter w;
  EXPECT_TRUE(w.Open(path, spec.options));
  for (int i = 0; i < spec.frames; ++i) {
    const int64_t t = spec.start + i * 40000;
    const datgen::EncodedFrame& f = frames[static_cast<size_t>(i) % frames.size()];
    EXPECT_TRUE(w.WriteVideo(f.data.data(), f.data.size(), t, f.key));
    expected.push_back({f.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, t, f.data});
    if (spec.audio && spec.options.audioCodec != dat::kAudioNone) {
      const std::vector<uint8_t> a = datgen::MakeG711Frame(spec.options.audioCodec, 320, i, i % 2 == 0);
      EXPECT_TRUE(w.WriteAudio(a.data(), a.size(), t + 1000));
      expected.push_back({AVFILE_FRAME_AUDIO, t + 1000, a});
    }
    if (spec.sideData && i % 25 == 0) {
      datgen::RecorderSideSample s;
      s.time = spec.sideTimeZero ? 0 : t + 500;
      s.hasGSensor = s.hasStatus = s.hasGps = true;
      s.gsensor[0] = static_cast<int16_t>(i);
      s.latitude = 22.5;
      s.longitude = 114.05;
      const std::vector<uint8_t> block = datgen::BuildRecorderSideBlock(s);
      EXPECT_TRUE(w.WriteSideData(block.data(), block.size(), t + 2000));
      std::vector<uint8_t> converted(SIDEDATA_MAX_FRAME);
      size_t n = 0;
      EXPECT_TRUE(BuildSideDataFrame(block.data(), block.size(), converted.data(), converted.size(), &n));
      converted.resize(n);
      expected.push_back({AVFILE_FRAME_SIDEDATA, spec.sideTimeZero ? t + 2000 : t + 500, converted});
    }
  }
  EXPECT_TRUE(w.Close());
  return expected;
}

// Sets a file's last-write time (seconds since 1970).
inline void SetFileTime(const std::string& path, int64_t seconds) {
  struct utimbuf times {
    static_cast<time_t>(seconds), static_cast<time_t>(seconds)
  };
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Opens through the plug-in; the handle or null.
inline AVFILEHANDLE OpenDat(const std::string& path, const std::vector<std::string>& passwords = {},
                            int* result = nullptr, int checkPassword = 1) {
  std::vector<AVFILEPassword_S> list(passwords.size());
  for (size_t i = 0; i < passwords.size(); ++i) {
    std::snprintf(list[i].szPassword, sizeof list[i].szPassword, "%s", passwords[i].c_str());
  }
  AVFILEHANDLE handle = nullptr;
  const int r = Dat().AVFILE_FEOpenFile(path.c_str(), 3, list.empty() ? nullptr : list.data(),
                                        static_cast<int32_t>(list.size()), checkPassword, &handle);
  if (result) *result = r;
  return r == AVFILE_OK ? handle : nullptr;
}

struct ReadResult {
  std::vector<ExpectedFrame> frames;
  int endResult = 0;
};

inline ReadResult ReadAllFrames(AVFILEHANDLE handle, size_t limit = 100000) {
  ReadResult out;
  for (size_t i = 0; i < limit; ++i) {
    AVFILEFrame_S f{};
    AVFILEFrame_S second{};
    out.endResult = Dat().AVFILE_FEReadFrame(handle, &f, &second);
    if (out.endResult != 0) break;
    out.frames.push_back({f.nFrameType, f.llTime, std::vector<uint8_t>(f.pData, f.pData + f.nLength)});
  }
  return out;
}

}  // namespace lunoq::test
