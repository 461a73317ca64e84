// Writes seeds for fuzz_sidedata: recorder side-data blocks from our writer.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

using namespace lunoq::datgen;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_sidedata CORPUS_DIR\n");
    return 2;
  }
  // Each sample switches on a different mix of optional parts, so the seeds start the fuzzer on
  // different block shapes. Sample 4 combines six of the parts in one block.
  std::vector<RecorderSideSample> samples(6);
  samples[0].hasGSensor = samples[0].hasGps = true;
  samples[0].hasMileage = true;
  samples[1].hasSkipped = samples[1].hasGps = true;
  samples[1].fix = 'V';
  samples[2].hasStatus = true;
  samples[3].hasGyro = samples[3].hasBoxes = true;
  samples[3].boxes[192] = 200;
  samples[4].hasGSensor = samples[4].hasSkipped = samples[4].hasStatus = samples[4].hasGps = samples[4].hasGyro =
      samples[4].hasBoxes = true;
  // The last sample sets a time and switches on no part, which leaves its flags at their defaults.
  samples[5].time = 1694773230LL * 1000000;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Negative values put the position south and west, so the sign of both coordinates is
    // exercised. Samples without GPS receive them too.
    samples[i].latitude = -22.5;
    samples[i].longitude = -114.25;
    const std::vector<uint8_t> b = BuildRecorderSideBlock(samples[i]);
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // next sample is built.
    std::ofstream(std::string(argv[1]) + "/side-" + std::to_string(i) + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  return 0;
}
