// Writes seeds for fuzz_reclog with our "reclog.bin" writer: finished,
// still-recording, alarm, unusable and out-of-range entries, and a table
// placed after a gap.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

using namespace lunoq::datgen;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_reclog CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const uint32_t t = 1694773230;
  std::vector<RecLogEntrySpec> entries(6);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].startTime = t + static_cast<uint32_t>(i) * 60;
    entries[i].endTime = entries[i].startTime + 60;
    entries[i].channel = static_cast<uint32_t>(i % 2);
  }
  entries[1].fileState = kRecFileRecording;
  entries[2].typeMask[0] = 0x10;  // an alarm kind
  entries[3].typeMask[0] = kRecKindNotUsable;
  entries[4].endTime = entries[4].startTime;  // no span
  entries[5].channel = 9;                     // over the channel count
  const bool ok = WriteRecLogBin(dir + "reclog-mixed.bin", 2, entries) &&
                  WriteRecLogBin(dir + "reclog-gap.bin", 4, {entries[0], entries[2]}, 200) &&
                  WriteRecLogBin(dir + "reclog-one.bin", 1, {entries[0]});
  if (!ok) std::fprintf(stderr, "seed_reclog: cannot write the seeds\n");
  return ok ? 0 : 1;
}
