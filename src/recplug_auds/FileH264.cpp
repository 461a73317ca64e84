#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "helper/LogFile.h"
#include "recplug_auds/FileAuds.h"
#include "recplug_common/RecSearch.h"

namespace {

constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalIdr = 5;
constexpr size_t kFirstWindow = 65536;  // frames are looked for in a window that grows up to the frame buffer

// The next 00 00 00 01 at or after `from` with a NAL header byte behind it.
size_t NextStartCode(const uint8_t* p, size_t length, size_t from) {
  for (size_t i = from; i + 5 <= length; ++i) {
    if (p[i + 3] > 1) {
      i += 3;
      continue;
    }
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) return i;
  }
  return SIZE_MAX;
}

}  // namespace

CFileH264::CFileH264() = default;

CFileH264::~CFileH264() {
  if (m_fd >= 0) close(m_fd);
}

int CFileH264::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                        int checkPassword) {
  (void)channel, (void)passwords, (void)count, (void)checkPassword;
  CAutoLock lock(&m_lock);
  if (m_fd >= 0) close(m_fd);
  m_fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (m_fd < 0) return AVFILE_FAIL;
  struct stat st{};
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFile();
    return AVFILE_FAIL;
  }
  CopyBounded(m_szPath, sizeof m_szPath, path);
  m_fileSize = static_cast<uint64_t>(st.st_size);
  // A frame never reaches past the file: a smaller file needs no larger buffer.
  m_capacity = static_cast<size_t>(std::clamp<uint64_t>(m_fileSize, 8, kFrameBuffer));
  m_buffer.reset(new uint8_t[m_capacity]);
  uint64_t written = 0;
  GetFileWriteSystemTime(path, &m_fileInfo.stStart);
  GetFileWriteTimeUs(path, &written);
  m_fileInfo.llFirstTime = static_cast<int64_t>(written);
  UnderscoreName fields;
  lunoq::SystemTime named{};
  if (ParseUnderscoreName(path, &fields, &named)) {
    m_fileInfo.nChannel = fields.second;
    m_fileInfo.nAlarm = 1;
    m_fileInfo.stStart = named;
    int64_t micros = 0;
    if (SystemTimeToUs(named, &micros)) m_fileInfo.llFirstTime = micros;
  }
  m_currentTime = m_fileInfo.llFirstTime;
  m_position = 0;
  int64_t last = m_fileInfo.llFirstTime;
  AVFILEFrame_S frame{};
  while (ReadFrame(&frame, nullptr) == AVFILE_OK) last = frame.llTime;
  m_fileInfo.llLastTime = last;
  m_fileInfo.nDuration = static_cast<int32_t>(std::min<int64_t>((last - m_fileInfo.llFirstTime) / 1000, INT32_MAX));
  SeekBegin();
  return AVFILE_OK;
}

int CFileH264::CloseFile() {
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  close(m_fd);
  m_fd = -1;
  return AVFILE_OK;
}

int CFileH264::SeekBegin() {
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  m_position = 0;
  m_currentTime = m_fileInfo.llFirstTime;
  return AVFILE_OK;
}

int CFileH264::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame || m_position >= m_fileSize) return AVFILE_FAIL;
  uint8_t* buffer = m_buffer.get();
  size_t have = 0;
  size_t window = kFirstWindow;
  size_t s1 = SIZE_MAX;
  size_t s2 = SIZE_MAX;
  size_t scan = 0;
  uint8_t type = 0;
  bool waitingForIdr = false;
  for (;;) {
    // Read more of the window; the scans go on where they stopped.
    const size_t want = std::min<uint64_t>(std::min(window, m_capacity), m_fileSize - m_position);
    while (have < want) {
      const ssize_t n = pread(m_fd, buffer + have, want - have, static_cast<off_t>(m_position + have));
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (have == 0) return AVFILE_FAIL;
    const bool whole = m_position + have >= m_fileSize;  // the rest of the file is in the buffer
    if (s1 == SIZE_MAX) {
      s1 = NextStartCode(buffer, have, 0);
      if (s1 != SIZE_MAX) {
        type = buffer[s1 + 4] & 0x1F;
        waitingForIdr = type == kNalSps;
        scan = s1 + 4;
      }
    }
    while (s1 != SIZE_MAX && s2 == SIZE_MAX) {
      const size_t next = NextStartCode(buffer, have, scan);
      if (next == SIZE_MAX) break;
      scan = next + 4;
      if (waitingForIdr) {
        if ((buffer[next + 4] & 0x1F) == kNalIdr) waitingForIdr = false;
        continue;
      }
      s2 = next;
    }
    if (s2 != SIZE_MAX) break;
    if (whole) return AVFILE_FAIL;  // the bytes behind the last start code are never a frame
    if (window >= kFrameBuffer) {
      GetLogFile()->WriteLog(kLogError, "CFileH264::ReadFrame: no frame end within %zu bytes at %llu of %s, reading ends",
                             kFrameBuffer, static_cast<unsigned long long>(m_position), m_szPath);
      return AVFILE_FAIL;
    }
    window = std::min(window * 4, kFrameBuffer);
  }
  frame->llTime = m_currentTime;
  frame->pData = buffer + s1;
  frame->nLength = static_cast<int32_t>(s2 - s1);
  frame->nFrameType = (type == kNalIdr || type == kNalSps) ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
  m_position += s2;
  m_currentTime += kFrameMicros;
  return AVFILE_OK;
}

int CFileH264::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  if (time < m_currentTime) SeekBegin();
  AVFILEFrame_S frame{};
  if (ReadFrame(&frame, nullptr) != AVFILE_OK) return AVFILE_FAIL;
  while (m_currentTime < time) {
    if (ReadFrame(&frame, nullptr) != AVFILE_OK) return AVFILE_FAIL;
  }
  m_currentTime = time;
  return AVFILE_OK;
}

int64_t CFileH264::SeekIFrameAndGetPts(int64_t time) {
  SeekIFrame(time, 0);
  return time;
}
