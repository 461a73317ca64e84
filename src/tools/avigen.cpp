// lunoq-avigen: writes one recorder AVI recording.
//   lunoq-avigen OUT.avi [--frames N] [--tracks N] [--close idx1|noidx1|unfinished]
//                [--password TEXT] [--password-index N] [--alarms] [--no-side-data]
//                [--size 176x144] [--fps N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/AviFixtureWriter.h"

// The output path is argv[1], so options are read from index 2. Exit status is 2 for a bad command
// line, 1 when the recording could not be written, 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.avi [options]\n", argv[0]);
    return 2;
  }
  lunoq::avigen::AviFixtureOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Only peeks at the next argument: a branch that uses v must also do ++i, or the value would
    // be read as an option on the next pass.
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--frames") {
      o.frames = std::atoi(v), ++i;
    } else if (a == "--tracks") {
      o.audioTracks = std::atoi(v), ++i;
    } else if (a == "--fps") {
      // Ties gop to the rate, so --fps 10 also sets gop to 10, one second of pictures.
      o.fps = std::atoi(v), o.gop = o.fps, ++i;
    } else if (a == "--size") {
      std::sscanf(v, "%dx%d", &o.width, &o.height), ++i;
    } else if (a == "--close") {
      const std::string m = v;
      // A word other than noidx1 and unfinished selects kIdx1.
      o.close = m == "noidx1"       ? lunoq::avigen::AviClose::kNoIdx1
                : m == "unfinished" ? lunoq::avigen::AviClose::kUnfinished
                                    : lunoq::avigen::AviClose::kIdx1;
      ++i;
    } else if (a == "--password") {
      o.password = v, ++i;
    } else if (a == "--password-index") {
      o.passwordIndex = std::atoi(v), ++i;
    } else if (a == "--alarms") {
      o.alarms = true;
    } else if (a == "--no-side-data") {
      o.sideData = false;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::string error;
  if (!lunoq::avigen::WriteRecorderAvi(argv[1], o, nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
