// The Linux backend over a made-up sysfs tree and mount table, with a disk
// image standing in the device folder for the block device.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "DiskFixtures.h"

namespace lunoq::test {
namespace {

// Members initialise in declaration order, so dir has to stay first: the other paths are built
// from it. The folder names only become real once something is written or created under them.
struct FakeMachine {
  TempDir dir;
  std::string sys = dir / "sys";
  std::string dev = dir / "dev";
  std::string mountInfo = dir / "mountinfo";
  std::string media = dir.Path() + "media/";

  // Sizes go in as 512-byte sectors, so 500000 stands for 256,000,000 bytes.
  void Disk(const std::string& name, const std::string& majMin, int64_t sectors512, bool removable) {
    const std::string d = "sys/block/" + name + "/";
    dir.Write(d + "dev", majMin + "\n");
    dir.Write(d + "size", std::to_string(sectors512) + "\n");
    dir.Write(d + "removable", removable ? "1\n" : "0\n");
  }
  void Partition(const std::string& disk, const std::string& name, const std::string& majMin, int64_t sectors512) {
    const std::string d = "sys/block/" + disk + "/" + name + "/";
    dir.Write(d + "dev", majMin + "\n");
    dir.Write(d + "size", std::to_string(sectors512) + "\n");
    // Each partition gets the same "1" here, sdb2 included, so the content cannot tell two
    // partitions apart.
    dir.Write(d + "partition", "1\n");
  }
};

// A machine with a system disk, a removable recorder disk of two volumes,
// a virtual disk and an optical drive.
void BuildMachine(FakeMachine* m) {
  m->Disk("sda", "8:0", 1000000, false);
  m->Partition("sda", "sda1", "8:1", 999000);
  m->Disk("sdb", "8:16", 500000, true);
  m->Partition("sdb", "sdb1", "8:17", 1000);
  m->Partition("sdb", "sdb2", "8:18", 400000);
  m->Disk("dm-0", "253:0", 1000, false);
  m->Disk("sr0", "11:0", 1000, true);
  // Only these two mount points exist as folders; bound, lvm and cd appear in the mount table
  // alone.
  std::filesystem::create_directories(m->media + "small");
  std::filesystem::create_directories(m->media + "rec disk");
  // The device numbers in the third field tie each mount to the sysfs tree: 8:18 is sdb2, while
  // 0:5 matches no block device. The kernel writes a space in a mount point as \040, so the reader
  // has to decode it to arrive at "rec disk".
  m->dir.Write("mountinfo",
               "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
               "30 22 8:17 / " +
                   m->media +
                   "small rw - vfat /dev/sdb1 rw\n"
                   "31 22 8:18 / " +
                   m->media +
                   "rec\\040disk rw - exfat /dev/sdb2 rw\n"
                   "32 22 8:18 /sub " +
                   m->media +
                   "bound rw - exfat /dev/sdb2 rw\n"
                   "33 22 253:0 / " +
                   m->media +
                   "lvm rw - ext4 /dev/dm-0 rw\n"
                   "34 22 11:0 / " +
                   m->media +
                   "cd ro - iso9660 /dev/sr0 ro\n"
                   "35 22 0:5 / /proc rw - proc proc rw\n");
}

// Records how devices are opened; can refuse them as a user without rights.
class CheckedBackend : public CRecLinuxDiskBackend {
 public:
  using CRecLinuxDiskBackend::CRecLinuxDiskBackend;
  int refuseWith = 0;
  int opens = 0;
  int readOnlyOpens = 0;

 protected:
  // Counts the attempt before any refusal, so opens includes failed ones. A refusal sets errno and
  // returns -1, just as a failing open() does.
  int OpenDevice(const std::string& path) override {
    ++opens;
    if (refuseWith) {
      errno = refuseWith;
      return -1;
    }
    const int fd = CRecLinuxDiskBackend::OpenDevice(path);
    // O_RDONLY is zero on Linux and cannot be tested as a bit; the access mode has to be masked
    // out and compared.
    if (fd >= 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) ++readOnlyOpens;
    return fd;
  }
};

TEST(LinuxDiskBackend, VolumesDisksAndLengthsComeFromSysfsAndTheMountTable) {
  FakeMachine m;
  BuildMachine(&m);
  CRecLinuxDiskBackend backend(m.sys, m.mountInfo, m.dev);
  const std::vector<RecDiskDrive> drives = backend.ListDrives();
  std::map<std::string, int> types;
  for (const RecDiskDrive& d : drives) types[d.root] = d.type;
  // The size check comes before the lookups below, because operator[] would insert a missing root
  // and change the count. The absent roots are checked with count() for the same reason.
  EXPECT_EQ(types.size(), 4u);  // "/", two volumes of sdb, the optical drive
  EXPECT_EQ(types["/"], kRecDriveFixed);
  EXPECT_EQ(types[m.media + "small/"], kRecDriveRemovable);
  EXPECT_EQ(types[m.media + "rec disk/"], kRecDriveRemovable);
  EXPECT_EQ(types[m.media + "cd/"], kRecDriveCdRom);
  EXPECT_EQ(types.count(m.media + "bound/"), 0u);  // a mount of a sub-folder is no volume
  EXPECT_EQ(types.count(m.media + "lvm/"), 0u);

  EXPECT_EQ(backend.GetPhysicalDiskNumber("/"), 0);  // the system's disk
  // The folder is accepted with or without its trailing slash, and both volumes of sdb lead to one
  // disk number.
  EXPECT_EQ(backend.GetPhysicalDiskNumber(m.media + "small"), backend.GetPhysicalDiskNumber(m.media + "rec disk/"));
  EXPECT_GT(backend.GetPhysicalDiskNumber(m.media + "small"), 0);
  // This folder lies under the mounted "/", yet gets -1: a path has to be a mount point itself,
  // not merely lie below one.
  EXPECT_EQ(backend.GetPhysicalDiskNumber(m.media + "elsewhere/"), -1);
  EXPECT_EQ(backend.GetPartitionLength(m.media + "rec disk/"), 400000LL * 512);
  EXPECT_EQ(backend.PhysicalDiskName(backend.GetPhysicalDiskNumber(m.media + "small/")), m.dev + "/sdb");
}

TEST(LinuxDiskBackend, FindsTheRecorderDiskThroughItsDeviceReadOnly) {
  FakeMachine m;
  BuildMachine(&m);
  datgen::DiskImageSpec spec;
  spec.entries = {Entry(kDay, kDay + 60, 1)};
  std::string error;
  // BuildMachine describes the devices but does not create their folder, which the images need.
  std::filesystem::create_directories(m.dev);
  ASSERT_TRUE(datgen::WriteRecorderDisk(m.dev + "/sdb", m.media + "rec disk/", spec, &error)) << error;
  // The system disk is never opened, even when it would carry an index.
  ASSERT_TRUE(datgen::WriteDiskImage(m.dev + "/sda", spec, &error)) << error;

  auto owned = std::make_unique<CheckedBackend>(m.sys, m.mountInfo, m.dev);
  // The manager takes ownership below; this pointer stays usable for reading the counters only
  // while the manager lives.
  CheckedBackend* backend = owned.get();
  CRecFileInfoMgr manager(std::move(owned));
  ASSERT_TRUE(manager.FindPhysicalDiskno());
  EXPECT_EQ(manager.Root(), m.media + "rec disk/");
  EXPECT_TRUE(manager.GetRecFileInfo(m.media + "rec disk/00000000.dat", nullptr));
  // One open covers both the search and the lookup after it. An attempt on sda would have raised
  // the count to 2.
  EXPECT_EQ(backend->opens, 1);
  EXPECT_EQ(backend->readOnlyOpens, 1);
}

TEST(LinuxDiskBackend, MissingRightsGiveAClearMessage) {
  FakeMachine m;
  BuildMachine(&m);
  auto owned = std::make_unique<CheckedBackend>(m.sys, m.mountInfo, m.dev);
  // Set before the move. No disk image is needed in this test, since the refusal comes before the
  // path is touched.
  owned->refuseWith = EACCES;
  CRecFileInfoMgr manager(std::move(owned));
  EXPECT_FALSE(manager.FindPhysicalDiskno());
  const std::string message = manager.LastError();
  EXPECT_NE(message.find("no read access to " + m.dev + "/sdb"), std::string::npos) << message;
  EXPECT_NE(message.find("root"), std::string::npos) << message;
  EXPECT_NE(message.find("disk"), std::string::npos) << message;
}

TEST(LinuxDiskBackend, MachineWithoutMountsHasNoCandidates) {
  FakeMachine m;
  BuildMachine(&m);
  // Replaces the table with the system mount alone. Sysfs still lists the removable sdb, so this
  // shows that a disk without a mounted volume is no candidate, and neither is the fixed system
  // disk.
  m.dir.Write("mountinfo", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n");
  CRecFileInfoMgr manager(std::make_unique<CRecLinuxDiskBackend>(m.sys, m.mountInfo, m.dev));
  RecDiskCandidateMap candidates;
  manager.GetUSBPhysicalDisk(&candidates);
  EXPECT_TRUE(candidates.empty());
  EXPECT_FALSE(manager.FindPhysicalDiskno());
}

}  // namespace
}  // namespace lunoq::test
