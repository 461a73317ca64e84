// Fixtures of the recorder-disk tests: recorder disks written by our image
// writer, served by the image backend to a fresh index manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "recplug_diskdat/index/RecFileInfoMgr.h"
#include "support/TempDir.h"
#include "tools/DiskImageWriter.h"

namespace lunoq::test {

inline constexpr uint32_t kDay = 1694736000;  // 2023-09-15 00:00:00 UTC

inline datgen::DiskImageEntry Entry(uint32_t start, uint32_t end, uint32_t channel,
                                    datgen::DiskImageEntry::VolumeFile file = datgen::DiskImageEntry::kEmptyFile) {
  datgen::DiskImageEntry e;
  e.entry.startTime = start;
  e.entry.endTime = end;
  e.entry.channel = channel;
  e.volumeFile = file;
  e.sections = {{start, end}};
  return e;
}

// One recorder disk in a temporary folder: "disk<N>.img" and the volume folder "vol<N>/".
struct DiskFixture {
  TempDir dir;
  CRecImageDiskBackend* backend = nullptr;  // owned by the manager
  std::unique_ptr<CRecFileInfoMgr> manager;

  DiskFixture() {
    auto b = std::make_unique<CRecImageDiskBackend>();
    backend = b.get();
    manager = std::make_unique<CRecFileInfoMgr>(std::move(b));
  }

  std::string Image(int n) const { return dir / ("disk" + std::to_string(n) + ".img"); }
  std::string Volume(int n, const char* name = "vol") const { return dir.Path() + name + std::to_string(n) + "/"; }

  // Writes disk `number` with one volume and registers it; answers the image description.
  RecDiskImage AddDisk(int number, const datgen::DiskImageSpec& spec, int64_t volumeLength = 1 << 30) {
    std::string error;
    EXPECT_TRUE(datgen::WriteRecorderDisk(Image(number), Volume(number), spec, &error)) << error;
    RecDiskImage disk;
    disk.number = number;
    disk.imagePath = Image(number);
    disk.bytesPerSector = spec.bytesPerSector;
    disk.volumes = {{Volume(number), volumeLength, kRecDriveRemovable}};
    backend->AddDisk(disk);
    return disk;
  }
};

}  // namespace lunoq::test
