/*
 * Turns successive readings of the mount table into arrival and removal messages. Start takes the
 * first reading as the baseline, then the thread in Run sleeps in poll and calls Rescan, which
 * compares a new reading with m_mounts, posts the differences and keeps the new set. Stop must end
 * the thread before the wake pipe is closed, since Run polls that pipe. The two parsers work on
 * text alone and share the octal decoding of mount fields.
 */
#include "LunoqPlayer/files/VolumeWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "helper/LogFile.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

// "\040" and the other octal escapes of the mount table.
std::string DecodeMountField(const std::string& field) {
  // Takes a backslash as an escape only when three octal digits follow and the first is 0 to 3, so
  // the value fits one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a space. Any other backslash is
  // copied as it stands.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Deleting through the base type is right because DEV_BROADCAST_HDR has a virtual destructor,
// which also frees the volume's string.
void FreeVolumeHeader(intptr_t payload) { delete reinterpret_cast<DEV_BROADCAST_HDR*>(payload); }

}  // namespace

std::set<std::string> ParseMountPoints(const std::string& mountinfo) {
  std::set<std::string> out;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    if (mountPoint.empty() || mountPoint[0] != '/') continue;
    // Decoded only after the line was split: an escaped space must not yet be a space while >>
    // separates the fields.
    out.insert(DecodeMountField(mountPoint));
  }
  return out;
}

std::vector<MountEntry> ParseMountTable(const std::string& mountinfo) {
  std::vector<MountEntry> out;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint, field;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    if (mountPoint.empty() || mountPoint[0] != '/') continue;
    // The optional fields end at the separator "-".
    while (fields >> field && field != "-") {
    }
    MountEntry entry;
    // The loop above also ends when the line runs out; field then is not "-" and the line is
    // dropped.
    if (field != "-" || !(fields >> entry.fsType >> entry.source)) continue;
    entry.mountPoint = DecodeMountField(mountPoint);
    entry.source = DecodeMountField(entry.source);
    out.push_back(std::move(entry));
  }
  return out;
}

std::string CVolumeWatch::MountTablePath() {
  const char* given = std::getenv("LUNOQ_MOUNT_TABLE");
  return given && *given ? std::string(given) : std::string(kMountInfo);
}

CVolumeWatch::CVolumeWatch(std::string mountInfoPath, int pollMs)
    : m_strPath(std::move(mountInfoPath)), m_nPollMs(pollMs > 0 ? pollMs : kDefaultPollMs) {}

CVolumeWatch::~CVolumeWatch() { Stop(); }

bool CVolumeWatch::ReadTable(std::set<std::string>* out) const {
  const int fd = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  // A failed read leaves *out untouched, so a partial table is never compared and cannot pass for
  // a wave of removals.
  if (n < 0) return false;
  *out = ParseMountPoints(text);
  return true;
}

bool CVolumeWatch::Start(HWND window) {
  if (IsRunning()) return true;
  m_hWindow = window;
  // The baseline is read before the thread exists, so mount points already present post no
  // arrival.
  if (!ReadTable(&m_mounts)) {
    GetLogFile()->WriteLog(kLogError, "CVolumeWatch::Start: cannot read %s (errno %d)", m_strPath.c_str(), errno);
    return false;
  }
  // Non-blocking, so the write in Stop cannot hang.
  if (pipe2(m_nWakeFd, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  m_bStop = false;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    close(m_nWakeFd[0]);
    close(m_nWakeFd[1]);
    m_nWakeFd[0] = m_nWakeFd[1] = -1;
    return false;
  }
  return true;
}

void CVolumeWatch::Stop() {
  if (!m_thread.joinable()) return;
  // Set before the wake byte is written, so the woken thread finds it true and leaves without
  // another Rescan.
  m_bStop = true;
  const char wake = 1;
  (void)!write(m_nWakeFd[1], &wake, 1);
  m_thread.join();
  close(m_nWakeFd[0]);
  close(m_nWakeFd[1]);
  m_nWakeFd[0] = m_nWakeFd[1] = -1;
}

int CVolumeWatch::Rescan() {
  std::set<std::string> now;
  if (!ReadTable(&now)) return 0;
  int posted = 0;
  auto post = [&](uint32_t event, const std::string& mountPoint) {
    auto* header = new DEV_BROADCAST_VOLUME;
    header->strMountPoint = mountPoint;
    if (PostMessageOwned(m_hWindow, WM_DEVICECHANGE, event, reinterpret_cast<intptr_t>(header), &FreeVolumeHeader))
      ++posted;
  };
  for (const std::string& m : now)
    if (!m_mounts.count(m)) post(DBT_DEVICEARRIVAL, m);
  for (const std::string& m : m_mounts)
    if (!now.count(m)) post(DBT_DEVICEREMOVECOMPLETE, m);
  // The new reading becomes the baseline, so a change is posted once and not again on the next
  // call.
  m_mounts.swap(now);
  return posted;
}

void CVolumeWatch::Run() {
  // The table signals a change as POLLPRI | POLLERR; it is read again then,
  // and after every quiet period.
  const int table = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
  while (!m_bStop) {
    pollfd fds[2] = {{m_nWakeFd[0], POLLIN, 0}, {table, POLLPRI, 0}};
    const int ready = poll(fds, table >= 0 ? 2 : 1, m_nPollMs);
    if (m_bStop) break;
    if (ready < 0 && errno != EINTR) break;
    if (table >= 0 && (fds[1].revents & (POLLPRI | POLLERR))) {
      char buffer[4096];
      // These bytes are thrown away; Rescan opens the path anew and parses that reading.
      lseek(table, 0, SEEK_SET);
      while (read(table, buffer, sizeof buffer) > 0) {
      }
    }
    Rescan();
  }
  if (table >= 0) close(table);
}
