// Linux block devices as recorder-disk candidates. Disks and partitions come
// from sysfs, mount points from the process's mount table; a disk is opened
// read-only and asked its sector size and size by ioctl.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "recplug_diskdat/index/RecDiskBackend.h"

// Repeats pread until the buffer is full, since one call may return less than asked. A count below
// bytes means the end was reached: asking for 4096 bytes with 1000 left returns 1000 and leaves
// *error alone. After a real error the result is -1, even if some bytes were already read.
int64_t PreadFully(int fd, uint64_t offset, void* buffer, size_t bytes, int* error) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // A signal interrupted the call before it read anything, so the same position is tried
      // again.
      if (errno == EINTR) continue;
      *error = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

namespace {

constexpr int64_t kSysfsSectorBytes = 512;   // sysfs "size" counts 512-byte units
constexpr uint32_t kImageSectorBytes = 512;  // a regular file read as a disk

// A missing file reads as an empty line. Refresh relies on this: an empty "removable" means a
// fixed disk, an empty "size" gives 0 and an empty "dev" skips the device.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Children(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(dir);
  // readdir promises no order. Sorting keeps the disk numbers built from these names the same
  // between refreshes while the devices stay the same.
  std::sort(names.begin(), names.end());
  return names;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string isn't
// scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Virtual block devices that never are a recorder's disk.
bool IsVirtualDisk(const std::string& name) {
  return StartsWith(name, "ram") || StartsWith(name, "zram") || StartsWith(name, "dm-") || StartsWith(name, "md");
}

// Mount-table fields escape blanks, tabs, newlines and backslashes as octal.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // The three digits are octal: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The loop's own
      // step passes the backslash and i += 3 the digits.
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Takes over the descriptor and closes it at the end. Whether it is a regular file is settled once
// in the constructor, because such a file doesn't answer the block-device ioctls and gets a fixed
// sector size and its file length instead.
class CFdDiskDevice : public CRecDiskDevice {
 public:
  explicit CFdDiskDevice(int fd) : m_fd(fd) {
    struct stat st {};
    m_bRegular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    m_fileSize = m_bRegular ? static_cast<int64_t>(st.st_size) : 0;
  }
  ~CFdDiskDevice() override { close(m_fd); }

  bool GetBytesPerSector(uint32_t* bytes, int* error) override {
    if (m_bRegular) {
      *bytes = kImageSectorBytes;
      return true;
    }
    int size = 0;
    if (ioctl(m_fd, BLKSSZGET, &size) != 0 || size <= 0) {
      *error = errno ? errno : EINVAL;
      return false;
    }
    *bytes = static_cast<uint32_t>(size);
    return true;
  }

  bool GetDiskSize(int64_t* bytes, int* error) override {
    if (m_bRegular) {
      *bytes = m_fileSize;
      return true;
    }
    uint64_t size = 0;
    // This request answers in bytes, so unlike the sysfs size it needs no multiplication.
    if (ioctl(m_fd, BLKGETSIZE64, &size) != 0) {
      *error = errno;
      return false;
    }
    *bytes = static_cast<int64_t>(size);
    return true;
  }

  int64_t ReadAt(uint64_t offset, void* buffer, size_t bytes, int* error) override {
    return PreadFully(m_fd, offset, buffer, bytes, error);
  }

 private:
  int m_fd;
  bool m_bRegular = false;
  int64_t m_fileSize = 0;
};

}  // namespace

std::string DiskOpenMessage(const std::string& device, int error) {
  if (error == EACCES || error == EPERM) {
    return "no read access to " + device +
           ": reading a recorder disk needs root or membership of the group that owns the device (usually disk)";
  }
  return "cannot open " + device + ": " + std::strerror(error);
}

// Gives folders one common form, so roots can be compared as plain text: "/mnt/rec" becomes
// "/mnt/rec/", and an empty text becomes "/". Applying it twice changes nothing more.
std::string RecDiskRoot(const std::string& folder) {
  std::string root = folder;
  std::replace(root.begin(), root.end(), '\\', '/');
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

CRecLinuxDiskBackend::CRecLinuxDiskBackend(std::string sysRoot, std::string mountInfo, std::string devRoot)
    : m_sysRoot(std::move(sysRoot)), m_mountInfo(std::move(mountInfo)), m_devRoot(std::move(devRoot)) {}

// Rebuilds both lists from nothing. Devices are collected before the mount table is read, because
// a mount line names its device only by "major:minor". Disk numbers are positions in m_disks, so a
// number from before a refresh may mean another disk afterwards.
void CRecLinuxDiskBackend::Refresh() {
  m_volumes.clear();
  m_disks.clear();

  // Block devices by their "major:minor": whole disks and their partitions.
  struct Device {
    std::string disk;
    int64_t length = 0;
    int type = kRecDriveUnknown;
  };
  std::map<std::string, Device> devices;
  std::vector<std::string> diskNames;
  const std::string block = m_sysRoot + "/block";
  for (const std::string& name : Children(block)) {
    if (IsVirtualDisk(name)) continue;
    const std::string dir = block + "/" + name;
    int type = ReadLine(dir + "/removable") == "1" ? kRecDriveRemovable : kRecDriveFixed;
    // Overrides the type taken from the removable flag, so an optical drive isn't listed as a
    // removable disk.
    if (StartsWith(name, "sr")) type = kRecDriveCdRom;
    diskNames.push_back(name);
    const std::string dev = ReadLine(dir + "/dev");
    if (!dev.empty()) {
      // A size line of "2048" gives 2048 * 512 = 1048576 bytes.
      devices[dev] = {name, std::atoll(ReadLine(dir + "/size").c_str()) * kSysfsSectorBytes, type};
    }
    for (const std::string& part : Children(dir)) {
      // A disk's folder also holds entries that are not partitions, such as "queue"; only
      // partitions have this file.
      if (!Exists(dir + "/" + part + "/partition")) continue;
      const std::string pdev = ReadLine(dir + "/" + part + "/dev");
      if (pdev.empty()) continue;
      // A partition keeps its own length but carries the name and type of its whole disk, since
      // that disk is what gets opened later.
      devices[pdev] = {name, std::atoll(ReadLine(dir + "/" + part + "/size").c_str()) * kSysfsSectorBytes, type};
    }
  }

  // Mounts of those devices: the first mount of a device's own root names it.
  std::ifstream in(m_mountInfo);
  std::string line;
  std::set<std::string> mounted;
  std::string systemDisk;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majMin, mountRoot, mountPoint;
    // Only the first five fields matter: "36 25 8:17 / /mnt/rec" gives device "8:17", root "/" and
    // mount point "/mnt/rec". A shorter line is skipped.
    if (!(fields >> id >> parent >> majMin >> mountRoot >> mountPoint)) continue;
    auto dev = devices.find(majMin);
    // Drops mounts without a listed device behind them, such as network or memory file systems.
    if (dev == devices.end()) continue;
    mountPoint = UnescapeMountField(mountPoint);
    // Checked before the mount root is tested, so the system disk is recognised even when "/"
    // shows only a subfolder of its file system.
    if (mountPoint == "/") systemDisk = dev->second.disk;
    // The root test comes first on purpose: a mount of a subfolder doesn't mark the device as
    // seen, so a later mount of its whole file system can still name it.
    if (mountRoot != "/" || !mounted.insert(majMin).second) continue;
    m_volumes.push_back({RecDiskRoot(mountPoint), dev->second.disk, dev->second.length, dev->second.type});
  }
  std::sort(m_volumes.begin(), m_volumes.end(), [](const Volume& a, const Volume& b) { return a.root < b.root; });

  // Disk 0 is the system's own disk (never a candidate); the others follow by name.
  m_disks.push_back(systemDisk);
  // With sda as the system disk, sdb and sdc become 1 and 2. If no listed device is mounted at
  // "/", slot 0 holds an empty name and the other disks still start at 1.
  for (const std::string& name : diskNames) {
    if (name != systemDisk) m_disks.push_back(name);
  }
}

// The pointer leads into m_volumes, so the next Refresh invalidates it.
const CRecLinuxDiskBackend::Volume* CRecLinuxDiskBackend::FindVolume(const std::string& root) {
  const std::string wanted = RecDiskRoot(root);
  for (const Volume& v : m_volumes) {
    if (v.root == wanted) return &v;
  }
  return nullptr;
}

std::vector<RecDiskDrive> CRecLinuxDiskBackend::ListDrives() {
  Refresh();
  std::vector<RecDiskDrive> drives;
  for (const Volume& v : m_volumes) drives.push_back({v.root, v.type});
  return drives;
}

int CRecLinuxDiskBackend::GetPhysicalDiskNumber(const std::string& root) {
  // Refreshes only when the root is unknown, so a known volume is answered from the lists, and the
  // numbering, already in use.
  if (!FindVolume(root)) Refresh();
  const Volume* v = FindVolume(root);
  if (!v) return -1;
  for (size_t i = 0; i < m_disks.size(); ++i) {
    if (m_disks[i] == v->disk) return static_cast<int>(i);
  }
  return -1;
}

int64_t CRecLinuxDiskBackend::GetPartitionLength(const std::string& root) {
  if (!FindVolume(root)) Refresh();
  const Volume* v = FindVolume(root);
  // An unknown root has length 0, the same answer as a partition whose size could not be read.
  return v ? v->length : 0;
}

std::string CRecLinuxDiskBackend::PhysicalDiskName(int disk) {
  // Refuses numbers outside the list and the empty slot 0 that Refresh leaves when it found no
  // system disk.
  if (disk < 0 || static_cast<size_t>(disk) >= m_disks.size() || m_disks[static_cast<size_t>(disk)].empty()) {
    return std::string();
  }
  return m_devRoot + "/" + m_disks[static_cast<size_t>(disk)];
}

int CRecLinuxDiskBackend::OpenDevice(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Relies on the lists of the last Refresh and doesn't renew them, so a drive has to be listed or
// looked up first. Without that the number has no name and the call fails with ENODEV.
std::unique_ptr<CRecDiskDevice> CRecLinuxDiskBackend::OpenPhysicalDisk(int disk, int* error, std::string* message) {
  const std::string path = PhysicalDiskName(disk);
  if (path.empty()) {
    *error = ENODEV;
    *message = "no physical disk " + std::to_string(disk);
    return nullptr;
  }
  const int fd = OpenDevice(path);
  if (fd < 0) {
    *error = errno;
    *message = DiskOpenMessage(path, *error);
    return nullptr;
  }
  return std::make_unique<CFdDiskDevice>(fd);
}
