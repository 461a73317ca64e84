// Writes seeds for fuzz_aviplugin with our recording writer: small closed
// (with and without idx1), unfinished, encrypted (with the password the
// fuzz target offers) and multi-track recordings with side data and alarms;
// and by hand a file whose header list is empty (it once made the reader
// copy into an empty buffer's null pointer).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/AviFixtureWriter.h"

using namespace lunoq::avigen;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<lunoq::datgen::EncodedFrame> frames(8);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].key = i % 4 == 0;
    frames[i].data.assign(40 + i, static_cast<uint8_t>(i));
    frames[i].data[3] = 1;
  }
  struct Seed {
    const char* name;
    AviClose close;
    int tracks;
    const char* password;
    bool alarms;
  } seeds[] = {
      {"closed.avi", AviClose::kIdx1, 1, "", true},           {"noidx1.avi", AviClose::kNoIdx1, 1, "", false},
      {"unfinished.avi", AviClose::kUnfinished, 1, "", true}, {"encrypted.avi", AviClose::kIdx1, 1, "secret", false},
      {"tracks.avi", AviClose::kNoIdx1, 3, "", false},        {"video.avi", AviClose::kUnfinished, 0, "", false}};
  int failed = 0;
  for (const Seed& s : seeds) {
    AviFixtureOptions o;
    o.encoded = &frames;
    o.frames = 16;
    o.fps = 8;
    o.gop = 4;
    o.audioSamples = 16;
    o.close = s.close;
    o.audioTracks = s.tracks;
    o.password = s.password;
    o.alarms = s.alarms;
    std::string error;
    if (!WriteRecorderAvi(dir + s.name, o, nullptr, &error)) {
      std::fprintf(stderr, "%s: %s\n", s.name, error.c_str());
      ++failed;
    }
  }
  // RIFF "AVI " with an empty "hdrl" list and an empty "movi" list.
  const unsigned char empty[] = {'R', 'I', 'F', 'F', 28, 0,   0,   0,   'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T', 4,
                                 0,   0,   0,   'h', 'd', 'r', 'l', 'L', 'I', 'S', 'T', 4,   0,   0,   0,   'm', 'o',
                                 'v', 'i'};
  if (FILE* f = std::fopen((dir + "emptyheader.avi").c_str(), "wb")) {
    if (std::fwrite(empty, 1, sizeof empty, f) != sizeof empty) ++failed;
    if (std::fclose(f) != 0) ++failed;
  } else {
    ++failed;
  }
  return failed ? 1 : 0;
}
