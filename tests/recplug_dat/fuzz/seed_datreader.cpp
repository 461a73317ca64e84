// Writes seeds for fuzz_datreader with our .dat writer: small closed,
// unclosed, truncated and encrypted recordings.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

using namespace lunoq::datgen;

namespace {

// Video goes first at each step, then audio and side data with the same time. The first failed
// write answers false and leaves the rest unwritten.
bool Write(const std::string& path, DatWriterOptions o, int frames) {
  CDatWriter w;
  if (!w.Open(path, o)) return false;
  const int64_t t0 = 1694773230LL * 1000000;
  std::vector<uint8_t> video(40, 0x11);
  video[3] = 1;
  for (int i = 0; i < frames; ++i) {
    const int64_t t = t0 + i * 40000;
    if (!w.WriteVideo(video.data(), video.size(), t, i % 5 == 0)) return false;
    const std::vector<uint8_t> audio = MakeG711Frame(o.audioCodec, 16, i, true);
    // Codec 0 means no audio track, as in the silent seed.
    if (o.audioCodec && !w.WriteAudio(audio.data(), audio.size(), t)) return false;
    // Side data shares the step of every fifth frame: 0 and 10 add mileage, 5 adds boxes. Even the
    // shortest seed, with 6 frames, gets both forms.
    if (i % 5 == 0) {
      RecorderSideSample s;
      s.time = t;
      s.hasGSensor = s.hasStatus = s.hasGps = true;
      s.hasMileage = i % 10 == 0;
      s.hasBoxes = i % 10 == 5;
      // One negative and one positive coordinate, so that both signs occur in the position data.
      s.latitude = -22.5;
      s.longitude = 114.1;
      const std::vector<uint8_t> b = BuildRecorderSideBlock(s);
      if (!w.WriteSideData(b.data(), b.size(), t)) return false;
    }
  }
  return w.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_datreader CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  DatWriterOptions small;
  small.extInfo = false;
  small.indexCapacity = 8;
  DatWriterOptions unclosed = small;
  unclosed.leaveUnclosed = true;
  // Copied from unclosed, so this seed combines the unclosed ending with the cut.
  DatWriterOptions cut = unclosed;
  cut.truncateTo = 1400;
  DatWriterOptions silent = small;
  silent.audioCodec = 0;
  DatWriterOptions full;
  full.password = "secret";
  full.texts[0] = "vehicle";
  bool ok = Write(dir + "seed-closed.dat", small, 12) && Write(dir + "seed-unclosed.dat", unclosed, 12) &&
            Write(dir + "seed-cut.dat", cut, 12) && Write(dir + "seed-silent.dat", silent, 7) &&
            Write(dir + "seed-full.dat", full, 6);
  return ok ? 0 : 1;
}
