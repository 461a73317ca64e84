// Writes seeds for fuzz_diskindex with our disk image writer: the image from
// sector 132 on, after a byte choosing 512-byte sectors.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/TempDir.h"
#include "tools/DiskImageWriter.h"

using namespace lunoq::datgen;

namespace {

// A multiple of 86400, so offsets added to it are seconds after midnight UTC.
constexpr uint32_t kDay = 1694736000;

DiskImageEntry Entry(uint32_t start, uint32_t end, uint32_t channel, uint32_t state = kRecFileFinished) {
  DiskImageEntry e;
  e.entry.startTime = start;
  e.entry.endTime = end;
  e.entry.channel = channel;
  e.entry.fileState = state;
  // The second section starts where the first ends and runs ten seconds past the entry's own end
  // time.
  e.sections = {{start, end}, {end, end + 10}};
  return e;
}

bool Seed(const std::string& dir, const std::string& name, const DiskImageSpec& spec) {
  lunoq::test::TempDir tmp;
  std::string error;
  if (!WriteDiskImage(tmp / "disk.img", spec, &error)) return false;
  const std::string image = lunoq::test::ReadFileBytes(tmp / "disk.img");
  // With 512-byte sectors the cut is at byte 67584.
  const size_t from = 132 * spec.bytesPerSector;
  if (image.size() <= from) return false;
  std::ofstream out(dir + name, std::ios::binary);
  // Zero selects 512-byte sectors and leaves the overclaim bit clear, so each spec has to keep
  // that sector size.
  out.put(0);
  out.write(image.data() + from, static_cast<std::streamsize>(image.size() - from));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_diskindex CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  DiskImageSpec one;
  one.entries = {Entry(kDay, kDay + 60, 1)};
  DiskImageSpec four;
  four.channels = 4;
  // Includes a span longer than a day (90000 s), a channel number above the four declared and a
  // file still being recorded.
  four.entries = {Entry(kDay, kDay + 60, 1), Entry(kDay + 2, kDay + 70, 2), Entry(kDay, kDay + 90000, 3),
                  Entry(kDay, kDay + 60, 5), Entry(kDay + 5, kDay + 60, 4, kRecFileRecording)};
  four.entries[3].entry.typeMask[0] = 0xC;
  DiskImageSpec gap = one;
  // Puts the event table straight after the header, ahead of the file and section tables, with
  // unused sectors between them.
  gap.fileInfoSector = 140;
  gap.sectionInfoSector = 150;
  gap.eventInfoSector = 133;
  // Stops at the first seed that fails; those already written stay.
  const bool ok = Seed(dir, "seed-one", one) && Seed(dir, "seed-four", four) && Seed(dir, "seed-gap", gap);
  return ok ? 0 : 1;
}
