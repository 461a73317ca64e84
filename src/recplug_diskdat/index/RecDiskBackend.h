// How the recorder-disk reader reaches drives: a small backend that lists the
// mounted volumes (a volume's mount point stands where a drive letter would),
// tells the physical disk and length of each volume, and opens a physical
// disk for reading whole sectors. Every device is opened read-only.
//
//   CRecLinuxDiskBackend  block devices of /sys/block, mounts of /proc/self/mountinfo
//   CRecImageDiskBackend  disk image files, each with folders standing for its volumes
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Drive kinds, numbered as the drive-type codes the index logic knows.
inline constexpr int kRecDriveUnknown = 0;
inline constexpr int kRecDriveRemovable = 2;
inline constexpr int kRecDriveFixed = 3;
inline constexpr int kRecDriveCdRom = 5;

// One mounted volume.
// Reads up to `bytes` at `offset`, going on after short reads and
// interruptions; the count read (short only at the end of the device), or -1
// with *error set.
int64_t PreadFully(int fd, uint64_t offset, void* buffer, size_t bytes, int* error);

struct RecDiskDrive {
  std::string root;  // mount point, ending in "/"
  int type = kRecDriveUnknown;
};

// An open physical disk.
class CRecDiskDevice {
 public:
  virtual ~CRecDiskDevice() = default;
  // Logical sector size; false with an errno value.
  virtual bool GetBytesPerSector(uint32_t* bytes, int* error) = 0;
  // Size of the whole disk in bytes; false with an errno value.
  virtual bool GetDiskSize(int64_t* bytes, int* error) = 0;
  // Reads up to `bytes` at `offset`: the count read (less at the end of the
  // device), or -1 with an errno value.
  virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t bytes, int* error) = 0;
};

class CRecDiskBackend {
 public:
  virtual ~CRecDiskBackend() = default;
  // The mounted volumes, in a stable order.
  virtual std::vector<RecDiskDrive> ListDrives() = 0;
  // The number of the physical disk that holds a volume, -1 when unknown.
  // Disk 0 is the disk the running system lives on.
  virtual int GetPhysicalDiskNumber(const std::string& root) = 0;
  // The length of a volume in bytes, 0 when unknown.
  virtual int64_t GetPartitionLength(const std::string& root) = 0;
  // The name of a physical disk for log lines ("/dev/sdb").
  virtual std::string PhysicalDiskName(int disk) = 0;
  // Opens a physical disk read-only. Null on failure, with an errno value
  // and a message fit for the user.
  virtual std::unique_ptr<CRecDiskDevice> OpenPhysicalDisk(int disk, int* error, std::string* message) = 0;
};

// The user's message for a device that cannot be opened.
std::string DiskOpenMessage(const std::string& device, int error);

// Linux block devices. The three folders can be moved for tests; a regular
// file in place of a device node is read as a disk of 512-byte sectors.
class CRecLinuxDiskBackend : public CRecDiskBackend {
 public:
  explicit CRecLinuxDiskBackend(std::string sysRoot = "/sys", std::string mountInfo = "/proc/self/mountinfo",
                                std::string devRoot = "/dev");

  std::vector<RecDiskDrive> ListDrives() override;
  int GetPhysicalDiskNumber(const std::string& root) override;
  int64_t GetPartitionLength(const std::string& root) override;
  std::string PhysicalDiskName(int disk) override;
  std::unique_ptr<CRecDiskDevice> OpenPhysicalDisk(int disk, int* error, std::string* message) override;

 protected:
  // Opens a device node read-only; -1 with errno set. Tests replace it.
  virtual int OpenDevice(const std::string& path);

 private:
  struct Volume {
    std::string root;
    std::string disk;    // name under /sys/block
    int64_t length = 0;  // bytes
    int type = kRecDriveUnknown;
  };
  // Reads the block devices and mounts afresh.
  void Refresh();
  const Volume* FindVolume(const std::string& root);

  std::string m_sysRoot;
  std::string m_mountInfo;
  std::string m_devRoot;
  std::vector<Volume> m_volumes;
  std::vector<std::string> m_disks;  // index = physical disk number
};

// A volume of a disk image: a folder standing for the mounted volume.
struct RecDiskImageVolume {
  std::string folder;
  int64_t length = 0;
  int type = kRecDriveRemovable;
};

// A disk image with its volumes and, for tests, its faults.
struct RecDiskImage {
  int number = 1;  // physical disk number
  std::string imagePath;
  uint32_t bytesPerSector = 512;
  int64_t reportedSize = -1;          // -1: the image file's size
  std::set<uint64_t> failingSectors;  // reads touching these fail with EIO
  std::vector<RecDiskImageVolume> volumes;
};

class CRecImageDiskBackend : public CRecDiskBackend {
 public:
  void AddDisk(const RecDiskImage& disk);
  void RemoveDisk(int number);
  void Clear() { m_disks.clear(); }
  // Every open of an image so far, for checks (always read-only).
  int OpenCount() const { return m_nOpens; }

  std::vector<RecDiskDrive> ListDrives() override;
  int GetPhysicalDiskNumber(const std::string& root) override;
  int64_t GetPartitionLength(const std::string& root) override;
  std::string PhysicalDiskName(int disk) override;
  std::unique_ptr<CRecDiskDevice> OpenPhysicalDisk(int disk, int* error, std::string* message) override;

 private:
  const RecDiskImage* FindDisk(int number) const;
  std::vector<RecDiskImage> m_disks;
  int m_nOpens = 0;
};

// Root folder text as the index keeps it: normalised to "/" and ending in "/".
std::string RecDiskRoot(const std::string& folder);
