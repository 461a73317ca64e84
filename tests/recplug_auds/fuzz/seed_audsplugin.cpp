// Writes seeds for fuzz_audsplugin with our writers: small AUDS files (with
// and without extensions, with a data end) and a raw stream, each ending in
// a byte that picks its reader.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ContainerWriters.h"

using namespace lunoq::datgen;

namespace {

bool Auds(const std::string& path, const std::vector<EncodedFrame>& frames, bool extensions, bool dataEnd) {
  CAudsWriter w;
  AudsHeaderSpec header;
  header.start.wYear = 2023, header.start.wMonth = 5, header.start.wDay = 1, header.start.wHour = 10;
  if (!w.Open(path, header)) return false;
  const std::vector<uint8_t> audio(40, 0x55);
  for (size_t i = 0; i < frames.size(); ++i) {
    AudsExtension e;
    e.present = extensions;
    e.fix = i % 2 == 0;
    e.hasAcceleration = i % 3 == 0;
    if (!w.WriteVideo(frames[i].data.data(), frames[i].data.size(), 1682935200000000LL + i * 40000, frames[i].key, e) ||
        !w.WriteAudio(audio.data(), audio.size())) {
      return false;
    }
  }
  return w.Close(dataEnd);
}

// Appends the byte that makes the fuzz target pick a reader.
bool Mark(const std::string& path, char last) {
  std::ofstream(path, std::ios::binary | std::ios::app).put(last);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_audsplugin CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<EncodedFrame> frames;
  std::string error;
  if (!EncodeH264Frames(64, 48, 25, 4, 9, &frames, &error)) {
    std::fprintf(stderr, "seed_audsplugin: %s\n", error.c_str());
    return 1;
  }
  const bool ok = Auds(dir + "auds-ext", frames, true, false) && Mark(dir + "auds-ext", '\x02') &&
                  Auds(dir + "auds-bare", frames, false, true) && Mark(dir + "auds-bare", '\x00') &&
                  WriteRawH264(dir + "raw", frames) && Mark(dir + "raw", '\x01');
  return ok ? 0 : 1;
}
