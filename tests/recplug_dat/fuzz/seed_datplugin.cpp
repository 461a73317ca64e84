// Writes seeds for fuzz_datplugin with our .dat writer: small closed,
// unclosed and cut recordings with audio and side data, and a full-layout
// recording encrypted with the password the fuzz target offers.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

using namespace lunoq::datgen;

namespace {

// Takes the options by value, so one set can serve several files. Frames are 40 ms apart, and
// audio and side data carry the time of the video frame they follow.
bool Write(const std::string& path, DatWriterOptions o, int frames) {
  CDatWriter w;
  if (!w.Open(path, o)) return false;
  const int64_t t0 = 1694773230LL * 1000000;
  std::vector<uint8_t> video(48, 0x22);
  video[3] = 1;
  for (int i = 0; i < frames; ++i) {
    const int64_t t = t0 + i * 40000;
    if (!w.WriteVideo(video.data(), video.size(), t, i % 4 == 0)) return false;
    const std::vector<uint8_t> audio = MakeG711Frame(o.audioCodec, 16, i, i % 2 == 0);
    if (o.audioCodec && !w.WriteAudio(audio.data(), audio.size(), t)) return false;
    // Side data follows frames 1, 5, 9 and 13 of a 16-frame recording. Frames 1 and 9 carry a time
    // inside the block; 5 and 13 have time 0 there but add gyro and boxes. Eight frames are thus
    // enough to get both kinds.
    if (i % 4 == 1) {
      RecorderSideSample s;
      s.time = i % 8 == 1 ? t : 0;
      s.hasGSensor = s.hasStatus = s.hasGps = true;
      s.hasGyro = i % 8 == 5;
      s.hasBoxes = i % 8 == 5;
      const std::vector<uint8_t> b = BuildRecorderSideBlock(s);
      if (!w.WriteSideData(b.data(), b.size(), t)) return false;
    }
  }
  return w.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_datplugin CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  DatWriterOptions small;
  small.extInfo = false;
  small.indexCapacity = 8;
  DatWriterOptions unclosed = small;
  unclosed.leaveUnclosed = true;
  DatWriterOptions cut = small;
  cut.truncateTo = 1200;
  DatWriterOptions h265 = small;
  h265.videoCodec = 265;
  h265.audioCodec = dat::kAudioG726;
  // Built from the writer's defaults, not from small, so extInfo and indexCapacity keep their
  // default values here. The password has to match one that fuzz_datplugin lists in its options.
  DatWriterOptions encrypted;
  encrypted.password = "secret";
  encrypted.channel = 3;
  encrypted.texts[0] = "terminal";
  const bool ok = Write(dir + "plugin-closed.dat", small, 16) && Write(dir + "plugin-unclosed.dat", unclosed, 16) &&
                  Write(dir + "plugin-cut.dat", cut, 16) && Write(dir + "plugin-h265.dat", h265, 9) &&
                  Write(dir + "plugin-encrypted.dat", encrypted, 8);
  return ok ? 0 : 1;
}
