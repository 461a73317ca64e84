/*
 * Turns a DiskImageSpec into a raw index image, a folder of recordings, or both. LayoutOf settles
 * the entry count and table positions before anything is written, and EntryIndex gives each listed
 * entry its number. That number picks the entry's slot in the tables and the name of its recording
 * file, so image and folder agree when both are written from one spec. Positions stay in sectors
 * until a write turns them into bytes. Failures return false with a reason in the optional error
 * string.
 */
#include "tools/DiskImageWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace lunoq::datgen {

namespace {

constexpr size_t kSectionsPerFile = 30;
// A section is a (start, end) pair of 32-bit values, 8 bytes, so each entry has a fixed slot of
// 240 bytes.
constexpr size_t kSectionBlockBytes = kSectionsPerFile * 8;
constexpr size_t kEventBlockBytes = 1200;
constexpr uint8_t kEventFill = 0xEE;  // event blocks are not interpreted by readers

// Rounds up: 513 bytes in 512-byte sectors take 2, and 0 bytes take none. The sector size must not
// be zero.
uint32_t SectorsFor(uint64_t bytes, uint32_t bytesPerSector) {
  return static_cast<uint32_t>((bytes + bytesPerSector - 1) / bytesPerSector);
}

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

// Entries with index -1, 7, -1 get the numbers 0, 7, 2: the fallback is the place in the list, not
// the next free number. Duplicates are not checked; in the image the later entry overwrites the
// earlier one.
uint32_t EntryIndex(const DiskImageSpec& spec, size_t position) {
  const int64_t index = spec.entries[position].index;
  return index < 0 ? static_cast<uint32_t>(position) : static_cast<uint32_t>(index);
}

DiskImageLayout LayoutOf(const DiskImageSpec& spec) {
  DiskImageLayout l;
  const uint32_t bps = spec.bytesPerSector;
  uint64_t n = 0;
  // One past the highest number, which need not be the list's length: numbers 0, 7, 2 give 8.
  // Widening before the +1 keeps the largest 32-bit number from wrapping to 0.
  for (size_t i = 0; i < spec.entries.size(); ++i) n = std::max<uint64_t>(n, uint64_t{EntryIndex(spec, i)} + 1);
  l.fileNum = spec.fileNum < 0 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(spec.fileNum);
  n = l.fileNum;
  l.fileInfoSector = spec.fileInfoSector ? spec.fileInfoSector : static_cast<uint32_t>(kDiskHeaderSector + 1);
  l.sectionInfoSector = spec.sectionInfoSector ? spec.sectionInfoSector
                                               : l.fileInfoSector + SectorsFor(n * sizeof(RecFileIndexEntry), bps);
  // A defaulted table starts where the previous one ends, even if that one was placed explicitly.
  // With two entries and 512-byte sectors the section table is 480 bytes, so the events start one
  // sector after it.
  l.eventInfoSector =
      spec.eventInfoSector ? spec.eventInfoSector : l.sectionInfoSector + SectorsFor(n * kSectionBlockBytes, bps);
  // The maximum over all the tables is needed because explicit sectors can put them in any order.
  uint64_t end = kDiskHeaderSector + 1;
  end = std::max<uint64_t>(end, l.fileInfoSector + SectorsFor(n * sizeof(RecFileIndexEntry), bps));
  end = std::max<uint64_t>(end, l.sectionInfoSector + SectorsFor(n * kSectionBlockBytes, bps));
  end = std::max<uint64_t>(end, l.eventInfoSector + SectorsFor(n * kEventBlockBytes, bps));
  l.sectors = spec.sectors ? spec.sectors : end;
  return l;
}

bool WriteDiskImage(const std::string& imagePath, const DiskImageSpec& spec, std::string* error) {
  const uint32_t bps = spec.bytesPerSector;
  // The header is copied into a buffer of one sector, so it has to fit. This also rules out a zero
  // sector size before LayoutOf divides by it.
  if (bps < sizeof(RecIndexHeader)) return Fail(error, "sector too small");
  const DiskImageLayout l = LayoutOf(spec);
  const uint64_t size = l.sectors * bps;

  RecIndexHeader h{};
  h.headFlag = spec.headFlag;
  h.isNormalClose = spec.isNormalClose;
  h.chnnNum = spec.channels;
  h.sectionNum = spec.sectionNum;
  h.eventNum = spec.eventNum;
  h.fileNum = l.fileNum;
  // The offset fields receive sector numbers from the layout, not byte positions.
  h.fileInfoOffset = l.fileInfoSector;
  h.sectionInfoOffset = l.sectionInfoSector;
  h.eventInfoOffset = l.eventInfoSector;
  std::vector<uint8_t> headerSector(bps, 0);
  std::memcpy(headerSector.data(), &h, sizeof h);

  const int fd = open(imagePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot create " + imagePath);
  // Sets the full size up front; whatever is not written later reads as zeros, including the slots
  // of unlisted entry numbers.
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  // Parts that would lie past the image's end are left out (small-disk fixtures).
  auto put = [&](uint64_t offset, const void* bytes, size_t length) {
    // The first failure latches in ok and stops further writes. A block crossing the end is cut:
    // 240 bytes at offset 900 of a 1000-byte image write 100. A short write counts as failure.
    if (!ok || length == 0 || offset >= size) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
    ok = pwrite(fd, bytes, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  };
  const std::vector<uint8_t> events(kEventBlockBytes, kEventFill);
  for (size_t i = 0; i < spec.entries.size(); ++i) {
    const uint64_t index = EntryIndex(spec, i);
    const RecLogEntrySpec& s = spec.entries[i].entry;
    RecFileIndexEntry e{};
    e.filetype = s.filetype;
    e.startTime = s.startTime;
    e.endTime = s.endTime;
    std::memcpy(e.typeMask, s.typeMask, sizeof e.typeMask);
    e.chnn = s.channel;
    e.fileState = s.fileState;
    put(uint64_t{l.fileInfoSector} * bps + index * sizeof e, &e, sizeof e);
    const auto& list = spec.entries[i].sections;
    // A longer list would not fit the zeroed block built below. Nothing owns the descriptor, so
    // this early return has to close it itself.
    if (list.size() > kSectionsPerFile) {
      close(fd);
      return Fail(error, "more than 30 sections");
    }
    std::vector<uint8_t> block(kSectionBlockBytes, 0);
    for (size_t j = 0; j < list.size(); ++j) {
      const uint32_t pair[2] = {list[j].first, list[j].second};
      std::memcpy(block.data() + j * 8, pair, 8);
    }
    put(uint64_t{l.sectionInfoSector} * bps + index * kSectionBlockBytes, block.data(), block.size());
    put(uint64_t{l.eventInfoSector} * bps + index * kEventBlockBytes, events.data(), events.size());
  }
  // Written after the tables, so the header wins if a spec places a table over its sector.
  put(kDiskHeaderSector * bps, headerSector.data(), headerSector.size());
  // close comes first in the expression so that the descriptor is released even when a write has
  // already failed.
  ok = close(fd) == 0 && ok;
  return ok ? true : Fail(error, "cannot write " + imagePath);
}

bool WriteDiskVolume(const std::string& folderIn, const DiskImageSpec& spec, std::string* error) {
  std::string folder = folderIn;
  if (folder.empty()) return Fail(error, "no volume folder");
  if (folder.back() != '/') folder += '/';
  std::error_code ec;
  // With an error_code this does not throw; a folder that could not be made shows up when a file
  // in it cannot be created.
  std::filesystem::create_directories(folder, ec);
  for (size_t i = 0; i < spec.entries.size(); ++i) {
    const DiskImageEntry& e = spec.entries[i];
    char name[32];
    std::snprintf(name, sizeof name, "%08u.dat", EntryIndex(spec, i));
    const std::string path = folder + name;
    // kNoFile matches neither branch: nothing is written, and a file already there under that name
    // stays.
    if (e.volumeFile == DiskImageEntry::kEmptyFile) {
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fclose(f) != 0) return Fail(error, "cannot create " + path);
    } else if (e.volumeFile == DiskImageEntry::kRecording) {
      SampleRecording sample = e.recording;
      if (e.followEntry) {
        // Entry times are in seconds, recording times in microseconds. An entry from 1694773230 to
        // 1694773234 gives 4 seconds; if the end is not after the start, the recording keeps its
        // own length.
        sample.startTime = int64_t{e.entry.startTime} * 1000000;
        if (e.entry.endTime > e.entry.startTime) sample.seconds = static_cast<int>(e.entry.endTime - e.entry.startTime);
      }
      if (!WriteSampleRecording(path, sample, error)) return false;
    }
  }
  return true;
}

bool WriteRecorderDisk(const std::string& imagePath, const std::string& volumeFolder, const DiskImageSpec& spec,
                       std::string* error) {
  // The image goes first, and the volume is not touched if it fails.
  return WriteDiskImage(imagePath, spec, error) && WriteDiskVolume(volumeFolder, spec, error);
}

}  // namespace lunoq::datgen
