// Feeds arbitrary bytes to the recorder-disk index reader as the disk from
// sector 132 on: the first byte picks the sector size and whether the device
// claims more sectors than it delivers; the rest is the header sector and
// what follows it. The volume holds a few empty recordings so that entries
// can match files.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../recplug_dat/fuzz/FuzzSetup.h"
#include "recplug_diskdat/index/RecFileInfoMgr.h"

namespace {

constexpr uint64_t kHeaderSector = CRecFileInfoMgr::kHeaderSector;
constexpr uint32_t kSectorSizes[4] = {512, 1024, 2048, 4096};
constexpr uint64_t kClaimedExtraSectors = 64;

std::string g_volume;
const uint8_t* g_data = nullptr;
size_t g_size = 0;

class CFuzzDisk : public CRecDiskDevice {
 public:
  CFuzzDisk(uint32_t bytesPerSector, bool overclaim) : m_bps(bytesPerSector), m_overclaim(overclaim) {}
  bool GetBytesPerSector(uint32_t* bytes, int*) override {
    *bytes = m_bps;
    return true;
  }
  bool GetDiskSize(int64_t* bytes, int*) override {
    const uint64_t sectors = kHeaderSector + (g_size + m_bps - 1) / m_bps + (m_overclaim ? kClaimedExtraSectors : 0);
    *bytes = static_cast<int64_t>(sectors * m_bps);
    return true;
  }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t bytes, int*) override {
    // Sectors before the header read as zeros; the data ends the disk.
    const uint64_t dataStart = kHeaderSector * m_bps;
    const uint64_t end = dataStart + g_size;
    if (offset >= end) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, end - offset));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t at = offset + i;
      out[i] = at < dataStart ? 0 : g_data[at - dataStart];
    }
    return static_cast<int64_t>(n);
  }

 private:
  uint32_t m_bps;
  bool m_overclaim;
};

class CFuzzBackend : public CRecDiskBackend {
 public:
  CFuzzBackend(uint32_t bytesPerSector, bool overclaim) : m_bps(bytesPerSector), m_overclaim(overclaim) {}
  std::vector<RecDiskDrive> ListDrives() override { return {{g_volume, kRecDriveRemovable}}; }
  int GetPhysicalDiskNumber(const std::string&) override { return 1; }
  int64_t GetPartitionLength(const std::string&) override { return 1 << 30; }
  std::string PhysicalDiskName(int) override { return "fuzz"; }
  std::unique_ptr<CRecDiskDevice> OpenPhysicalDisk(int, int*, std::string*) override {
    return std::make_unique<CFuzzDisk>(m_bps, m_overclaim);
  }

 private:
  uint32_t m_bps;
  bool m_overclaim;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_volume = lunoq::fuzz::QuietProgramDir() + "volume/";
  std::filesystem::create_directories(g_volume);
  for (int i = 0; i < 4; ++i) std::ofstream(RecDiskFilePath(g_volume, static_cast<uint32_t>(i)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_data = data + 1;
  g_size = size - 1;
  CRecFileInfoMgr manager(std::make_unique<CFuzzBackend>(kSectorSizes[data[0] & 3], (data[0] & 4) != 0));
  if (manager.FindPhysicalDiskno()) {
    for (const auto& [path, file] : manager.FileTable()) {
      RecLogRecord record{};
      manager.GetRecFileInfo(path, &record);
    }
    manager.SectionTable();
  }
  return 0;
}
