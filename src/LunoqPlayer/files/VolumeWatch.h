// Volume arrival and removal, as the device-change notification reports
// them: a watch on the mount table ("/proc/self/mountinfo", which signals
// every change through poll; LUNOQ_MOUNT_TABLE names a file of the same
// format to read instead) on a thread of its own. Each mount point that
// appears is an arrival, each that goes a removal; the mount points present
// when the watch starts are neither. The events are posted to a window as
// WM_DEVICECHANGE with a volume header the receiver takes over (and frees).
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/WindowHandle.h"

inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
inline constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

struct DEV_BROADCAST_HDR {
  uint32_t dbch_devicetype = 0;
  virtual ~DEV_BROADCAST_HDR() = default;
};
// A volume: its mount point stands for the drive letter of the unit mask.
struct DEV_BROADCAST_VOLUME : DEV_BROADCAST_HDR {
  std::string strMountPoint;
  DEV_BROADCAST_VOLUME() { dbch_devicetype = DBT_DEVTYP_VOLUME; }
};

// The mount points of a mount table's text (field 5 of each line, octal
// escapes such as "\040" decoded); lines that do not parse are skipped.
std::set<std::string> ParseMountPoints(const std::string& mountinfo);
// One line of the mount table: the mount point, the file-system type and
// the mount source (the fields after " - "), escapes decoded.
struct MountEntry {
  std::string mountPoint;
  std::string fsType;
  std::string source;
};
// The lines of a mount table's text in order; lines that do not parse are skipped.
std::vector<MountEntry> ParseMountTable(const std::string& mountinfo);

class CVolumeWatch {
 public:
  static constexpr const char* kMountInfo = "/proc/self/mountinfo";
  // The mount table the program reads: LUNOQ_MOUNT_TABLE when set and not
  // empty, else kMountInfo.
  static std::string MountTablePath();
  // The longest wait between two readings of the table (a plain file, as
  // tests give, signals nothing through poll).
  static constexpr int kDefaultPollMs = 1000;

  explicit CVolumeWatch(std::string mountInfoPath = MountTablePath(), int pollMs = kDefaultPollMs);
  ~CVolumeWatch();  // stops and joins
  CVolumeWatch(const CVolumeWatch&) = delete;
  CVolumeWatch& operator=(const CVolumeWatch&) = delete;

  // Reads the table once and starts watching; the events go to window.
  // False when the table cannot be read or the thread cannot start.
  bool Start(HWND window);
  void Stop();
  bool IsRunning() const { return m_thread.joinable(); }

  // Reads the table again and posts what changed since the last reading;
  // the number of events posted. The watch thread calls it; so may tests.
  int Rescan();

 private:
  bool ReadTable(std::set<std::string>* out) const;
  void Run();

  std::string m_strPath;
  int m_nPollMs;
  HWND m_hWindow = nullptr;
  std::set<std::string> m_mounts;
  int m_nWakeFd[2] = {-1, -1};
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};
