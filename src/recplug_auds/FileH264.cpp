#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "helper/LogFile.h"
#include "recplug_auds/FileAuds.h"
#include "recplug_common/RecSearch.h"

namespace {

constexpr size_t kFirstWindow = 65536;  // frames are looked for in a window that grows up to the frame buffer
constexpr size_t kNalBytes = 3;         // bytes of a NAL unit the framing looks at

struct StartCode {
  size_t at;   // its first byte; the zero byte of a 4-byte code included
  size_t nal;  // the NAL unit's header
};

// The next 00 00 01 at or after `from`.
bool NextStartCode(const uint8_t* p, size_t length, size_t from, StartCode* out) {
  for (size_t i = from; i + 3 <= length; ++i) {
    if (p[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      out->at = i > 0 && p[i - 1] == 0 ? i - 1 : i;
      out->nal = i + 3;
      return true;
    }
  }
  return false;
}

// What a NAL unit means for the access units: a picture's slice (the first
// of its picture or not), a unit that may only open an access unit, a key picture.
struct NalRole {
  bool slice = false;
  bool firstSlice = false;
  bool opens = false;
  bool key = false;
};

// nal: the header and up to kNalBytes - 1 bytes behind it (fewer at the end of the file).
NalRole RoleOf(bool h265, const uint8_t* nal, size_t bytes) {
  NalRole role;
  if (bytes == 0) return role;
  if (h265) {
    const int type = (nal[0] >> 1) & 0x3F;
    role.slice = type <= 31;
    role.firstSlice = role.slice && bytes > 2 && (nal[2] & 0x80) != 0;
    role.key = (type >= 16 && type <= 23) || type == 33;  // IRAP pictures, sequence parameter sets
    role.opens = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
  } else {
    const int type = nal[0] & 0x1F;
    role.slice = type >= 1 && type <= 5;
    // first_mb_in_slice is 0 exactly when its Exp-Golomb code is the single bit 1.
    role.firstSlice = role.slice && bytes > 1 && (nal[1] & 0x80) != 0;
    role.key = type == 5 || type == 7;  // IDR pictures, sequence parameter sets
    role.opens = (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
  }
  return role;
}

// H.265 parameter sets, delimiters and SEI have a second header byte of 1
// (layer 0, temporal id 0); no H.264 stream begins with these two bytes.
bool LooksLikeH265(const uint8_t* nal, size_t bytes) {
  if (bytes < 2 || (nal[0] & 0x81) != 0 || nal[1] != 1) return false;
  const int type = (nal[0] >> 1) & 0x3F;
  return (type >= 32 && type <= 35) || type == 39;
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
  struct stat st {};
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
  m_keys.clear();
  {
    uint8_t head[64];
    const ssize_t n = pread(m_fd, head, sizeof head, 0);
    StartCode first{};
    m_h265 = n > 0 && NextStartCode(head, static_cast<size_t>(n), 0, &first) &&
             LooksLikeH265(head + first.nal, static_cast<size_t>(n) - first.nal);
  }
  int64_t last = m_fileInfo.llFirstTime;
  bool any = false;
  AVFILEFrame_S frame{};
  for (;;) {
    const uint64_t offset = m_position;
    if (ReadFrame(&frame, nullptr) != AVFILE_OK) break;
    last = frame.llTime;
    any = true;
    if (frame.nFrameType == AVFILE_FRAME_VIDEO_KEY) m_keys.push_back({offset, frame.llTime});
  }
  m_fileInfo.llLastTime = last;
  // The stream lasts until its last picture's interval ends, so that a
  // range of the whole duration holds every picture.
  const int64_t end = any ? last + kFrameMicros : last;
  m_fileInfo.nDuration = static_cast<int32_t>(std::min<int64_t>((end - m_fileInfo.llFirstTime) / 1000, INT32_MAX));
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
  m_lastOffset = 1;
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
  bool begun = false;     // the access unit's first start code was found
  size_t first = 0;       // where the access unit begins
  size_t scan = 0;        // where the search for the next start code goes on
  size_t end = SIZE_MAX;  // where the access unit ends
  bool slices = false;
  bool key = false;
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
    StartCode code{};
    while (end == SIZE_MAX && NextStartCode(buffer, have, scan, &code)) {
      if (code.nal + kNalBytes > have && !whole) break;  // looked at again with more bytes
      const NalRole role = RoleOf(m_h265, buffer + code.nal, std::min(kNalBytes, have - code.nal));
      if (!begun) {
        begun = true;
        first = code.at;
      } else if (slices && (role.opens || role.firstSlice)) {
        end = code.at;
        break;
      }
      slices = slices || role.slice;
      key = key || role.key;
      scan = code.nal + 1;
    }
    if (end == SIZE_MAX && whole) {
      if (!begun) return AVFILE_FAIL;  // no start code in the rest of the file
      end = have;                      // the last access unit ends with the file
    }
    if (end != SIZE_MAX) break;
    if (window >= kFrameBuffer) {
      GetLogFile()->WriteLog(kLogError,
                             "CFileH264::ReadFrame: no frame end within %zu bytes at %llu of %s, reading ends",
                             kFrameBuffer, static_cast<unsigned long long>(m_position), m_szPath);
      return AVFILE_FAIL;
    }
    window = std::min(window * 4, kFrameBuffer);
  }
  frame->llTime = m_currentTime;
  frame->pData = buffer + first;
  frame->nLength = static_cast<int32_t>(end - first);
  frame->nFrameType = key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
  m_lastOffset = m_position + first;
  m_position += end;
  m_currentTime += kFrameMicros;
  return AVFILE_OK;
}

const CFileH264::KeyFrame* CFileH264::KeyAtOrBefore(int64_t time) const {
  auto after =
      std::upper_bound(m_keys.begin(), m_keys.end(), time, [](int64_t t, const KeyFrame& k) { return t < k.time; });
  return after == m_keys.begin() ? nullptr : &*(after - 1);
}

int CFileH264::ReadKeyAt(const KeyFrame& key, AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  m_position = key.offset;
  m_currentTime = key.time;
  return ReadFrame(frame, second);
}

int CFileH264::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  const KeyFrame* key = KeyAtOrBefore(time);
  if (!key && !m_keys.empty()) key = &m_keys.front();
  if (!key) {
    // No key frame in the stream: the frames up to the time are passed over.
    if (time < m_currentTime) SeekBegin();
    AVFILEFrame_S frame{};
    if (ReadFrame(&frame, nullptr) != AVFILE_OK) return AVFILE_FAIL;
    while (m_currentTime < time) {
      if (ReadFrame(&frame, nullptr) != AVFILE_OK) return AVFILE_FAIL;
    }
    m_currentTime = time;
    m_lastOffset = m_position + 1;
    return AVFILE_OK;
  }
  m_position = key->offset;
  m_currentTime = key->time;
  m_lastOffset = m_position + 1;  // a step back from here gives this key frame
  return AVFILE_OK;
}

int64_t CFileH264::SeekIFrameAndGetPts(int64_t time) {
  CAutoLock lock(&m_lock);
  if (SeekIFrame(time, 0) != AVFILE_OK) return time;
  return m_keys.empty() ? time : m_currentTime;
}

int CFileH264::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  // The key frame before the frame delivered last.
  auto at = std::lower_bound(m_keys.begin(), m_keys.end(), m_lastOffset,
                             [](const KeyFrame& k, uint64_t offset) { return k.offset < offset; });
  if (at == m_keys.begin()) return AVFILE_FAIL;
  return ReadKeyAt(*(at - 1), frame, second);
}

int CFileH264::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  auto at = std::lower_bound(m_keys.begin(), m_keys.end(), m_position,
                             [](const KeyFrame& k, uint64_t offset) { return k.offset < offset; });
  if (at == m_keys.end()) return AVFILE_FAIL;
  return ReadKeyAt(*at, frame, second);
}

void CFileH264::GetVideoParam(AVFILEVideoParam_S* param) {
  if (!param) return;
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return;
  // The decoder is chosen by this text when the first unit does not name the codec (a delimiter or SEI).
  CopyBounded(param->szCodec, sizeof param->szCodec, m_h265 ? "h265" : "h264");
}
