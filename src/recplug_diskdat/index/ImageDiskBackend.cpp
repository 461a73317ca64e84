// Disk image files as physical disks, with folders standing for their
// mounted volumes. Images are opened read-only, like real devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "recplug_diskdat/index/RecDiskBackend.h"

namespace {

// Owns the descriptor and a copy of the disk's description, so an open device keeps working after
// its disk is removed from the backend.
class CImageDiskDevice : public CRecDiskDevice {
 public:
  CImageDiskDevice(int fd, const RecDiskImage& disk) : m_fd(fd), m_disk(disk) {}
  ~CImageDiskDevice() override { close(m_fd); }

  bool GetBytesPerSector(uint32_t* bytes, int*) override {
    *bytes = m_disk.bytesPerSector;
    return true;
  }

  bool GetDiskSize(int64_t* bytes, int* error) override {
    // Zero counts as a reported size; only a negative value makes the image file's own length the
    // answer.
    if (m_disk.reportedSize >= 0) {
      *bytes = m_disk.reportedSize;
      return true;
    }
    struct stat st {};
    if (fstat(m_fd, &st) != 0) {
      *error = errno;
      return false;
    }
    *bytes = static_cast<int64_t>(st.st_size);
    return true;
  }

  int64_t ReadAt(uint64_t offset, void* buffer, size_t bytes, int* error) override {
    // Simulates bad sectors. A sector size of zero skips the check, as it would divide by zero.
    if (m_disk.bytesPerSector && !m_disk.failingSectors.empty()) {
      const uint64_t first = offset / m_disk.bytesPerSector;
      // The last sector touched, inclusive: 1024 bytes at offset 512 with 512-byte sectors end at
      // byte 1535, so sectors 1 to 2 are checked. An empty read counts as touching the sector at
      // its offset.
      const uint64_t last = (offset + (bytes ? bytes - 1 : 0)) / m_disk.bytesPerSector;
      // Finds the lowest failing sector from first upward, so a single comparison with last
      // settles the whole range.
      auto hit = m_disk.failingSectors.lower_bound(first);
      if (hit != m_disk.failingSectors.end() && *hit <= last) {
        *error = EIO;
        return -1;
      }
    }
    return PreadFully(m_fd, offset, buffer, bytes, error);
  }

 private:
  int m_fd;
  RecDiskImage m_disk;
};

}  // namespace

void CRecImageDiskBackend::AddDisk(const RecDiskImage& disk) {
  // Replaces a disk of the same number, which keeps numbers unique for FindDisk.
  RemoveDisk(disk.number);
  RecDiskImage copy = disk;
  // Brought into the form the look-ups compare with: "\rec\one" becomes "/rec/one/".
  for (RecDiskImageVolume& v : copy.volumes) v.folder = RecDiskRoot(v.folder);
  m_disks.push_back(std::move(copy));
}

void CRecImageDiskBackend::RemoveDisk(int number) {
  m_disks.erase(
      std::remove_if(m_disks.begin(), m_disks.end(), [number](const RecDiskImage& d) { return d.number == number; }),
      m_disks.end());
}

// The pointer leads into m_disks and holds only until the next AddDisk or RemoveDisk.
const RecDiskImage* CRecImageDiskBackend::FindDisk(int number) const {
  for (const RecDiskImage& d : m_disks) {
    if (d.number == number) return &d;
  }
  return nullptr;
}

// Lists volumes, not disks: a disk with two volumes appears twice, and one without volumes not at
// all.
std::vector<RecDiskDrive> CRecImageDiskBackend::ListDrives() {
  std::vector<RecDiskDrive> drives;
  for (const RecDiskImage& d : m_disks) {
    for (const RecDiskImageVolume& v : d.volumes) drives.push_back({v.folder, v.type});
  }
  return drives;
}

int CRecImageDiskBackend::GetPhysicalDiskNumber(const std::string& root) {
  const std::string wanted = RecDiskRoot(root);
  for (const RecDiskImage& d : m_disks) {
    for (const RecDiskImageVolume& v : d.volumes) {
      if (v.folder == wanted) return d.number;
    }
  }
  // No volume has this root; -1 is used because 0 can be a disk number.
  return -1;
}

int64_t CRecImageDiskBackend::GetPartitionLength(const std::string& root) {
  const std::string wanted = RecDiskRoot(root);
  for (const RecDiskImage& d : m_disks) {
    for (const RecDiskImageVolume& v : d.volumes) {
      if (v.folder == wanted) return v.length;
    }
  }
  return 0;
}

std::string CRecImageDiskBackend::PhysicalDiskName(int disk) {
  const RecDiskImage* d = FindDisk(disk);
  return d ? d->imagePath : std::string();
}

std::unique_ptr<CRecDiskDevice> CRecImageDiskBackend::OpenPhysicalDisk(int disk, int* error, std::string* message) {
  const RecDiskImage* d = FindDisk(disk);
  if (!d) {
    *error = ENODEV;
    *message = "no physical disk " + std::to_string(disk);
    return nullptr;
  }
  // Counts attempts on known disks, including those whose image then fails to open.
  ++m_nOpens;
  const int fd = open(d->imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    *message = DiskOpenMessage(d->imagePath, *error);
    return nullptr;
  }
  // The device takes over the descriptor and closes it when destroyed.
  return std::make_unique<CImageDiskDevice>(fd, *d);
}
