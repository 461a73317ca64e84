// Writes seeds for fuzz_ttxplugin with our GREC writer: plain and encrypted
// (password-index mode, index 7) recordings with audio, every side-data
// shape and an untyped chunk.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ContainerWriters.h"

using namespace lunoq::datgen;

namespace {

// Writes one recording in which every frame is followed by audio and by one of three side-data
// shapes in turn. It stops at the first of these writes that fails and returns false.
bool Grec(const std::string& path, const std::vector<EncodedFrame>& frames, const GrecSpec& spec) {
  CGrecWriter w;
  if (!w.Open(path, spec)) return false;
  const std::vector<uint8_t> audio(40, 0x55);
  RecorderSideSample s;
  s.hasGSensor = s.hasStatus = s.hasGps = true;
  // The lambda is called on the spot, because the third shape needs a flag set before its payload
  // is built.
  const std::vector<uint8_t> blocks[3] = {BuildRecorderSideBlock(s), GrecGpsOnlyBlock({}), [] {
                                            SideDataSections sections;
                                            sections.flags = SIDEDATA_GSENSOR;
                                            return SideDataPayload(sections);
                                          }()};
  for (size_t i = 0; i < frames.size(); ++i) {
    // The frames are 40000 microseconds apart, which matches 25 frames a second.
    const int64_t t = 1682935200000000LL + static_cast<int64_t>(i) * 40000;
    if (!w.WriteVideo(frames[i].data.data(), frames[i].data.size(), t, frames[i].key) ||
        !w.WriteAudio(audio.data(), audio.size(), t) || !w.WriteSideData(blocks[i % 3].data(), blocks[i % 3].size())) {
      return false;
    }
    if (i == 1) {
      const std::vector<uint8_t> body(12, 0x42);
      w.WriteChunk("02dc", 0, body.data(), body.size(), 0);
    }
  }
  return w.Close(true);
}

}  // namespace

// Nine frames are enough for each side-data shape to occur three times, and the small picture
// keeps the seeds short. The exit code is 2 for wrong usage and 1 when encoding or writing fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_ttxplugin CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<EncodedFrame> frames;
  std::string error;
  if (!EncodeH264Frames(64, 48, 25, 4, 9, &frames, &error)) {
    std::fprintf(stderr, "seed_ttxplugin: %s\n", error.c_str());
    return 1;
  }
  GrecSpec plain;
  GrecSpec encrypted;
  encrypted.encryptionFlags = 0xC0;
  // Index and password must agree with the line "7=secret" that the fuzz target puts into its
  // PwdIdx.dat; otherwise this seed would no longer reach the reading of a file opened through the
  // list.
  encrypted.passwordIndex = 7;
  encrypted.password = "secret";
  encrypted.shortTags = true;
  encrypted.extraHeaderBytes = 20;
  return Grec(dir + "plain.grec", frames, plain) && Grec(dir + "encrypted.grec", frames, encrypted) ? 0 : 1;
}
