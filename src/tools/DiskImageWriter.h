// Writer of recorder disks for tests and samples: a disk image file holding
// the raw index (header at sector 132, file table, section table and event
// table at the sectors the header names) and a folder standing for the
// disk's volume with the "%08d.dat" recordings the file table describes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/DatWriter.h"

namespace lunoq::datgen {

struct DiskImageEntry {
  int64_t index = -1;                                   // the entry's number; -1: its place in the list
  RecLogEntrySpec entry;                                // times, kinds, channel, state
  std::vector<std::pair<uint32_t, uint32_t>> sections;  // at most 30 (start, end)
  enum VolumeFile { kNoFile, kEmptyFile, kRecording };
  VolumeFile volumeFile = kEmptyFile;
  // For kRecording: the recording written; its start and length follow the
  // entry's times when `followEntry` is set.
  SampleRecording recording;
  bool followEntry = true;
};

struct DiskImageSpec {
  uint32_t bytesPerSector = 512;
  uint64_t sectors = 0;  // 0: just past the last table
  uint16_t headFlag = kRecIndexHeadFlag;
  uint16_t channels = 4;
  uint16_t isNormalClose = 1;
  uint16_t sectionNum = 0;
  uint16_t eventNum = 0;
  int64_t fileNum = -1;  // -1: one past the highest entry number
  // 0: the tables follow the header one after the other.
  uint32_t fileInfoSector = 0;
  uint32_t sectionInfoSector = 0;
  uint32_t eventInfoSector = 0;
  std::vector<DiskImageEntry> entries;
};

inline constexpr uint64_t kDiskHeaderSector = 132;

// The sectors the tables take under a spec, after defaults are filled in.
struct DiskImageLayout {
  uint32_t fileNum = 0;
  uint32_t fileInfoSector = 0;
  uint32_t sectionInfoSector = 0;
  uint32_t eventInfoSector = 0;
  uint64_t sectors = 0;
};
DiskImageLayout LayoutOf(const DiskImageSpec& spec);

// The file number of the entry at this position of the image description.
uint32_t EntryIndex(const DiskImageSpec& spec, size_t position);

// The image alone (sparse: only the header and the listed entries are written).
bool WriteDiskImage(const std::string& imagePath, const DiskImageSpec& spec, std::string* error);
// The volume's recordings alone, in `folder`.
bool WriteDiskVolume(const std::string& folder, const DiskImageSpec& spec, std::string* error);
// Both.
bool WriteRecorderDisk(const std::string& imagePath, const std::string& volumeFolder, const DiskImageSpec& spec,
                       std::string* error);

}  // namespace lunoq::datgen
