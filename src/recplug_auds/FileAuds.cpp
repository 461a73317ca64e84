/*
 * Reads recordings in which a header is followed by tagged chunks of key frames, other video
 * frames and audio. Opening checks the header, then finds the first key and the last video frame
 * for the time range. Sequential reading slides one buffer over the data and hands out pointers
 * into it; key-frame stepping loads one key's body into the same buffer, so a frame lasts only
 * until the next read or step. m_chunkOffset links the two: it marks the chunk last delivered or
 * sought, from which the other can go on. The frame and seek calls take m_lock, and the helpers
 * beneath them rely on it.
 */
#include "recplug_auds/FileAuds.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "helper/LogFile.h"
#include "recplug_common/RecSearch.h"

namespace {

enum class Tag { kNone, kKey, kOther, kAudio };

constexpr size_t kVideoHead = 24;
constexpr size_t kAudioHead = 8;
constexpr size_t kTagBytes = 16;  // a tag is looked at only with this many bytes behind it

template <typename T>
T Get(const uint8_t* p) {
  // Copied because a field may lie at any alignment in the buffer; the bytes are taken in the
  // host's order.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The stream number in the low 4 bits of the first byte is ignored.
Tag TagAt(const uint8_t* p) {
  // Accepts first bytes 0x30 to 0x3F, so the same kind of chunk is recognised whatever its stream
  // number.
  if ((p[0] & 0xF0) != 0x30) return Tag::kNone;
  if (p[2] == 'i' && p[3] == 'p') {
    if (p[1] == '0') return Tag::kKey;
    if (p[1] == '1') return Tag::kOther;
  }
  if (p[1] == '3' && p[2] == 'a' && p[3] == 'a') return Tag::kAudio;
  return Tag::kNone;
}

// The fields read end within the 16 bytes required behind a tag. The sum is 64 bits wide, so a
// payload near 4 GiB does not wrap. Audio with a length of 160 takes 8 + 160 = 168 bytes; video
// with an extension of 44 and a payload of 1000 takes 24 + 44 + 1000 = 1068.
uint64_t ChunkSize(const uint8_t* p, Tag tag) {
  if (tag == Tag::kAudio) return kAudioHead + Get<uint16_t>(p + 4);
  return kVideoHead + Get<uint16_t>(p + 12) + static_cast<uint64_t>(Get<uint32_t>(p + 8));
}

// 123 gives 0.123: the stored number is the decimal digits after the point.
double DecimalFraction(int32_t stored) {
  // Widened before the sign change, since negating INT32_MIN as an integer would overflow.
  double v = stored < 0 ? -static_cast<double>(stored) : static_cast<double>(stored);
  while (v >= 1.0) v /= 10.0;
  return v;
}

// a < b + offset, computed without overflow.
bool Below(int64_t a, int64_t b, int64_t offset) {
  return static_cast<__int128>(a) < static_cast<__int128>(b) + offset;
}

}  // namespace

CFileAuds::CFileAuds() = default;

CFileAuds::~CFileAuds() { Close(); }

// Takes no lock itself: OpenFile and CloseFile call it with m_lock already held.
void CFileAuds::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_buffered = m_consumed = 0;
}

// The other methods read the file through here, which makes m_dataEnd the limit of every scan. A
// short count means the data end or a failed read, so callers compare it with what they asked for.
size_t CFileAuds::ReadAt(uint64_t offset, uint8_t* out, size_t bytes) const {
  if (m_fd < 0 || offset >= m_dataEnd) return 0;
  bytes = static_cast<size_t>(std::min<uint64_t>(bytes, m_dataEnd - offset));
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(m_fd, out + done, bytes - done, static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int CFileAuds::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                        int checkPassword) {
  (void)channel, (void)passwords, (void)count, (void)checkPassword;
  CAutoLock lock(&m_lock);
  Close();
  if (!path) return AVFILE_FAIL;
  m_fd = open(path, O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return AVFILE_FAIL;
  struct stat st {};
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return AVFILE_FAIL;
  }
  CopyBounded(m_szPath, sizeof m_szPath, path);
  m_fileSize = static_cast<uint64_t>(st.st_size);
  // ReadAt needs an end before the header can be read, so the file size serves until the header's
  // own value is known.
  m_dataEnd = m_fileSize;
  if (ReadAt(0, m_header, sizeof m_header) != sizeof m_header ||
      strncasecmp(reinterpret_cast<const char*>(m_header + 80), kIdentification, 12) != 0 || m_header[92] != 0) {
    Close();
    return AVFILE_FAIL;
  }
  const uint32_t dataEnd = Get<uint32_t>(m_header + 68);
  // A zero, or a value not below the file size, is ignored, so the data end never lies past the
  // file.
  if (dataEnd != 0 && dataEnd < m_fileSize) m_dataEnd = dataEnd;
  // No read goes past the data end: a smaller file needs no larger buffer.
  m_capacity = static_cast<size_t>(
      std::clamp<uint64_t>(m_dataEnd > kFirstChunk ? m_dataEnd - kFirstChunk : 0, kTagBytes, kReadBuffer));
  m_buffer.reset(new uint8_t[m_capacity]);
  if (!m_sideBuffer) m_sideBuffer.reset(new uint8_t[kSideBuffer]);

  KeyChunk first;
  KeyChunk last;
  uint64_t stopped = 0;
  // Both scans need the final m_dataEnd. The forward one must find a key frame, while the backward
  // one accepts any video frame, since the recording may end between two keys.
  if (!NextKey(kFirstChunk, &first, &stopped) || !PreviousChunk(m_dataEnd, Want::kVideo, kEndBlock, &last)) {
    GetLogFile()->WriteLog(kLogError, "CFileAuds::OpenFile: no key frame or no video frame in %s", path);
    Close();
    return AVFILE_FAIL;
  }
  m_fileInfo.stStart = lunoq::SystemTime{};
  m_fileInfo.stStart.wYear = static_cast<uint16_t>(2000 + m_header[37]);
  m_fileInfo.stStart.wMonth = m_header[38];
  m_fileInfo.stStart.wDay = m_header[39];
  m_fileInfo.stStart.wHour = m_header[40];
  m_fileInfo.stStart.wMinute = m_header[41];
  m_fileInfo.stStart.wSecond = m_header[42];
  // A last frame stamped before the first gives no duration rather than a wrapped one.
  const uint64_t span = last.time > first.time ? static_cast<uint64_t>(last.time - first.time) / 1000 : 0;
  // Frame times are in microseconds: 1,000,000 to 61,000,000 gives 60,000 ms. The cap keeps a very
  // long span within the 32-bit field.
  m_fileInfo.nDuration = static_cast<int32_t>(std::min<uint64_t>(span, INT32_MAX));
  m_fileInfo.llFirstTime = first.time;
  m_fileInfo.llLastTime = last.time;
  m_fileInfo.nChannel = 0;
  m_fileInfo.nAlarm = 0;
  m_fileInfo.dFrameRate = 25.0;
  const size_t texts[4] = {372, 532, 512, 388};
  for (int i = 0; i < 4; ++i) {
    const char* text = reinterpret_cast<const char*>(m_header + texts[i]);
    std::memset(m_terminalInfo.szText[i], 0, sizeof m_terminalInfo.szText[i]);
    std::memcpy(m_terminalInfo.szText[i], text, strnlen(text, 19));
  }
  m_bHasTerminalInfo = 1;
  m_ioName = AVFILEIOName_S{};
  m_ioName.nCount = 4;
  m_bHasIOName = 1;
  // Gives audio that comes before the first video chunk a time to carry.
  m_currentTime = first.time;
  m_backwardMode = m_forwardMode = false;
  m_lastKey = KeyChunk{};
  m_chunkOffset = kFirstChunk;
  EmptyBuffer(kFirstChunk);
  return AVFILE_OK;
}

int CFileAuds::CloseFile() {
  CAutoLock lock(&m_lock);
  Close();
  return AVFILE_OK;
}

int CFileAuds::SeekBegin() {
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  EmptyBuffer(kFirstChunk);
  m_currentTime = m_fileInfo.llFirstTime;
  m_chunkOffset = kFirstChunk;
  m_backwardMode = m_forwardMode = false;
  return AVFILE_OK;
}

// m_bufferStart is the file offset of the buffer's first byte, so it has to change together with
// the emptying; otherwise the next Refill would read from the wrong place.
void CFileAuds::EmptyBuffer(uint64_t position) {
  m_bufferStart = position;
  m_buffered = m_consumed = 0;
}

// Moves the unread bytes to the front and fills the space behind them, which invalidates pointers
// into the buffer and any index taken before the call. False means that no byte was added, because
// the buffer is full of unread data or the data has ended.
bool CFileAuds::Refill() {
  if (m_consumed > 0) {
    std::memmove(m_buffer.get(), m_buffer.get() + m_consumed, m_buffered - m_consumed);
    m_bufferStart += m_consumed;
    m_buffered -= m_consumed;
    m_consumed = 0;
  }
  if (m_buffered >= m_capacity) return false;
  const size_t n = ReadAt(m_bufferStart + m_buffered, m_buffer.get() + m_buffered, m_capacity - m_buffered);
  m_buffered += n;
  return n > 0;
}

// Looks for the first key chunk at or after a position. Bytes that are no tag are stepped over one
// at a time, so the scan can start in the middle of a chunk. On failure the stop position tells
// BackwardIFrame where to begin searching the other way.
bool CFileAuds::NextKey(uint64_t from, KeyChunk* key, uint64_t* stopped) const {
  std::vector<uint8_t>& block = m_scanBuffer;
  block.resize(kScanBlock + kVideoHead);
  uint64_t p = std::max(from, kFirstChunk);
  while (p + kTagBytes <= m_dataEnd) {
    const size_t n = ReadAt(p, block.data(), kScanBlock);
    if (n < kTagBytes) break;
    bool jumped = false;
    size_t i = 0;
    while (i + kTagBytes <= n) {
      const Tag tag = TagAt(block.data() + i);
      if (tag == Tag::kNone) {
        ++i;
        continue;
      }
      if (tag == Tag::kKey) {
        // Zeroed first, so fields cut off by the data end read as 0.
        uint8_t copy[kKeyCopy] = {};
        ReadAt(p + i, copy, sizeof copy);
        key->offset = p + i;
        key->payload = Get<uint32_t>(copy + 8);
        key->extension = Get<uint16_t>(copy + 12);
        key->time = Get<int64_t>(copy + 16);
        // The distance occupies bytes 32 to 35 of the extension, so a shorter extension has none
        // and 0 stands for that.
        key->backDistance = key->extension >= 36 ? Get<uint32_t>(copy + kVideoHead + 32) : 0;
        *stopped = key->offset;
        return true;
      }
      // Another chunk is passed over whole; every step moves forward.
      const uint64_t next = p + i + ChunkSize(block.data() + i, tag);
      // A chunk ending inside this block is skipped within it; for a longer one the next block is
      // read from the chunk's end, without loading its payload.
      if (next < p + n) {
        i = static_cast<size_t>(next - p);
      } else {
        p = next;
        jumped = true;
        break;
      }
    }
    if (jumped) continue;
    if (n < kScanBlock) break;
    // Position n - 16 was the last one tested, so the next block starts at n - 15 and a tag lying
    // across the border is not missed.
    p += n - (kTagBytes - 1);
  }
  *stopped = std::min(p, m_dataEnd);
  return false;
}

// Finds the nearest wanted chunk that begins before a position, going back block by block. It
// tests each byte position from the end instead of hopping by chunk sizes, because those lead only
// forwards.
bool CFileAuds::PreviousChunk(uint64_t before, Want want, size_t blockBytes, KeyChunk* key) const {
  std::vector<uint8_t>& block = m_scanBuffer;
  block.resize(std::max(blockBytes, kScanBlock) + kVideoHead);
  uint64_t end = std::min(before, m_dataEnd);
  while (end > kFirstChunk) {
    const uint64_t start = end - kFirstChunk > blockBytes ? end - blockBytes : kFirstChunk;
    // The block and the head of a chunk that begins in its last bytes.
    const size_t n = ReadAt(start, block.data(), static_cast<size_t>(end - start) + kVideoHead - 1);
    // Positions from the block's end onwards are left out: the extra 23 bytes only complete a head
    // that begins in its last bytes.
    const size_t tags = static_cast<size_t>(std::min<uint64_t>(end - start, n));
    for (size_t i = tags; i-- > 0;) {
      if (i + kVideoHead > n) continue;
      const Tag tag = TagAt(block.data() + i);
      if (tag == Tag::kKey || (want == Want::kVideo && tag == Tag::kOther)) {
        uint8_t copy[kKeyCopy] = {};
        ReadAt(start + i, copy, sizeof copy);
        key->offset = start + i;
        key->payload = Get<uint32_t>(copy + 8);
        key->extension = Get<uint16_t>(copy + 12);
        key->time = Get<int64_t>(copy + 16);
        key->backDistance = key->extension >= 36 ? Get<uint32_t>(copy + kVideoHead + 32) : 0;
        return true;
      }
    }
    end = start;
  }
  return false;
}

void CFileAuds::FillSideData(const uint8_t* ext, size_t length, AVFILEFrame_S* second) {
  if (!second) return;
  // Each field is read only when the extension holds it.
  SideDataSections sections;
  sections.flags = SIDEDATA_GPS;
  // The last field used, the angle, ends at byte 26, hence the limit. Without the 'A' the GPS
  // section is still sent, but with no values filled in.
  if (length >= 26 && ext[8] == 'A') {
    ST_BFrameGps& gps = sections.gps;
    gps.bGpsValid = 1;
    gps.cSpeedUnit = static_cast<int8_t>(ext[9]);
    gps.usGpsAngle = Get<uint16_t>(ext + 24);
    gps.usSpeed = Get<uint16_t>(ext + 10);
    // Whole degrees plus minutes over 60: 10 degrees, 30 minutes and a stored fraction of 5 make
    // 10 + 30.5 / 60, about 10.5083.
    gps.lng = ext[14] + (ext[15] + DecimalFraction(Get<int32_t>(ext + 20))) / 60.0;
    gps.lat = ext[12] + (ext[13] + DecimalFraction(Get<int32_t>(ext + 16))) / 60.0;
  }
  if (length >= 44 && ext[43] != 0) {
    sections.flags |= SIDEDATA_ACCEL;
    sections.accel.AccelerateX = static_cast<int8_t>(ext[40]);
    sections.accel.AccelerateY = static_cast<int8_t>(ext[41]);
    sections.accel.AccelerateZ = static_cast<int8_t>(ext[42]);
  }
  const size_t size = BuildSideDataFrame(sections, m_sideBuffer.get(), kSideBuffer);
  second->pData = m_sideBuffer.get();
  second->nLength = static_cast<int32_t>(size);
  second->nFrameType = AVFILE_FRAME_SIDEDATA;
}

int CFileAuds::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  if (m_backwardMode || m_forwardMode) {
    // Stepping has overwritten the buffer with a key's body, so sequential reading starts afresh
    // at m_chunkOffset. After a step that is the key just shown, which is therefore delivered once
    // more.
    EmptyBuffer(m_chunkOffset);
    m_backwardMode = m_forwardMode = false;
  }
  for (;;) {
    if (m_buffered - m_consumed < kTagBytes) {
      Refill();
      if (m_buffered - m_consumed < kTagBytes) return AVFILE_FAIL;
    }
    size_t i = m_consumed;
    Tag tag = Tag::kNone;
    for (; i + kTagBytes <= m_buffered; ++i) {
      tag = TagAt(m_buffer.get() + i);
      if (tag != Tag::kNone) break;
    }
    if (tag == Tag::kNone) {
      // Up to 15 bytes are kept, as a tag may begin in them and need the bytes that follow. If
      // Refill adds nothing, no tag can be completed and reading ends.
      m_consumed = m_buffered - std::min<size_t>(m_buffered - m_consumed, kTagBytes - 1);
      if (!Refill()) return AVFILE_FAIL;
      continue;
    }
    m_consumed = i;
    const uint64_t size = ChunkSize(m_buffer.get() + i, tag);
    // m_consumed already points at this chunk, so further calls fail here too until a seek or a
    // step moves the position.
    if (size > kReadBuffer) {
      GetLogFile()->WriteLog(kLogError,
                             "CFileAuds::ReadFrame: chunk at %llu of %llu bytes over the %zu-byte buffer, %s ends here",
                             static_cast<unsigned long long>(m_bufferStart + i), static_cast<unsigned long long>(size),
                             kReadBuffer, m_szPath);
      return AVFILE_FAIL;
    }
    // Refill shifts the chunk to the front of the buffer, so the loop goes round again to find its
    // tag and index anew. If the chunk is still incomplete, it runs past the data end or the
    // buffer.
    if (m_buffered - m_consumed < size) {
      Refill();
      if (m_buffered - m_consumed < size) return AVFILE_FAIL;
      continue;
    }
    const uint8_t* chunk = m_buffer.get() + m_consumed;
    m_chunkOffset = m_bufferStart + m_consumed;
    if (tag == Tag::kAudio) {
      // Audio heads are read without a time of their own, so the frame takes that of the last
      // video frame.
      frame->llTime = m_currentTime;
      frame->pData = const_cast<uint8_t*>(chunk + kAudioHead);
      frame->nLength = Get<uint16_t>(chunk + 4);
      frame->nAudioCodec = 0;
      frame->nFrameType = AVFILE_FRAME_AUDIO;
    } else {
      const uint16_t extension = Get<uint16_t>(chunk + 12);
      frame->llTime = Get<int64_t>(chunk + 16);
      frame->pData = const_cast<uint8_t*>(chunk + kVideoHead + extension);
      frame->nLength = static_cast<int32_t>(Get<uint32_t>(chunk + 8));
      frame->nFrameType = tag == Tag::kKey ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      m_currentTime = frame->llTime;
      if (extension != 0) {
        FillSideData(chunk + kVideoHead, extension, second);
        if (second) second->llTime = frame->llTime;
      }
    }
    // Only the counter moves; the bytes stay in place for the caller until the next Refill.
    m_consumed += static_cast<size_t>(size);
    return AVFILE_OK;
  }
}

// Loads the key chunk at an offset. The tag is tested again because BackwardIFrame gets the offset
// from a distance stored in the file, which need not lead to a key.
int CFileAuds::StepTo(uint64_t offset, AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  uint8_t head[kVideoHead];
  if (ReadAt(offset, head, sizeof head) != sizeof head || TagAt(head) != Tag::kKey) return AVFILE_FAIL;
  const uint16_t extension = Get<uint16_t>(head + 12);
  const uint32_t payload = Get<uint32_t>(head + 8);
  const uint64_t body = static_cast<uint64_t>(extension) + payload;
  if (body > m_capacity) {
    GetLogFile()->WriteLog(kLogError, "CFileAuds::StepTo: key chunk at %llu of %llu bytes over the %zu-byte buffer",
                           static_cast<unsigned long long>(offset), static_cast<unsigned long long>(body), m_capacity);
    return AVFILE_FAIL;
  }
  // Must come before the read: the body goes to the start of the buffer, and its old contents must
  // no longer count as unread stream data.
  EmptyBuffer(offset);
  if (ReadAt(offset + kVideoHead, m_buffer.get(), static_cast<size_t>(body)) != body) return AVFILE_FAIL;
  frame->llTime = Get<int64_t>(head + 16);
  frame->pData = m_buffer.get() + extension;
  frame->nLength = static_cast<int32_t>(payload);
  frame->nFrameType = AVFILE_FRAME_VIDEO_KEY;
  m_lastKey.offset = offset;
  m_lastKey.payload = payload;
  m_lastKey.extension = extension;
  m_lastKey.time = frame->llTime;
  // The buffer holds the body without the head, so the field is at 32 here, where the scans add
  // the 24 head bytes.
  m_lastKey.backDistance = extension >= 36 ? Get<uint32_t>(m_buffer.get() + 32) : 0;
  m_chunkOffset = offset;
  m_currentTime = frame->llTime;
  if (extension != 0) FillSideData(m_buffer.get(), extension, second);
  return AVFILE_OK;
}

int CFileAuds::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  m_forwardMode = false;
  if (!m_backwardMode) {
    m_backwardMode = true;
    KeyChunk key;
    uint64_t stopped = 0;
    // The first step has no previous key to go back from, so it takes the next key at or after the
    // current chunk, or the last one before the scan's stop when none follows.
    if (!NextKey(m_chunkOffset, &key, &stopped) && !PreviousChunk(stopped, Want::kKey, kScanBlock, &key)) {
      return AVFILE_FAIL;
    }
    return StepTo(key.offset, frame, second);
  }
  // Later steps follow the stored distance without scanning: a key at 5,000,000 with a distance of
  // 120,000 leads to 4,880,000. A distance of 0 means there is no earlier key to go to.
  if (m_lastKey.backDistance == 0 || m_lastKey.offset <= m_lastKey.backDistance) return AVFILE_FAIL;
  return StepTo(m_lastKey.offset - m_lastKey.backDistance, frame, second);
}

int CFileAuds::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  // Forward steps are refused while stepping backwards; ReadFrame, Seek and SeekBegin end that
  // mode.
  if (m_fd < 0 || !frame || m_backwardMode) return AVFILE_FAIL;
  // The first step may deliver a key at the current position, while later ones begin behind the
  // last key so that it is not found again.
  const uint64_t from = m_forwardMode ? m_lastKey.offset + m_lastKey.Size() : m_chunkOffset;
  m_forwardMode = true;
  KeyChunk key;
  uint64_t stopped = 0;
  if (!NextKey(from, &key, &stopped)) return AVFILE_FAIL;
  return StepTo(key.offset, frame, second);
}

// Guesses a position from the time, finds a key near it and then walks key by key towards the
// target. Times outside the first and last frame fail, and the time handed back is then the
// requested one.
int CFileAuds::Seek(int64_t t, int64_t* firstKeyTime) {
  const int64_t begin = m_fileInfo.llFirstTime;
  const int64_t end = m_fileInfo.llLastTime;
  *firstKeyTime = t;
  if (m_fd < 0 || t < begin || t > end) return AVFILE_FAIL;
  m_backwardMode = false;
  uint64_t estimate = kFirstChunk;
  // Equal times would divide by zero. Otherwise the share of the time span is applied to the data:
  // 25 s into 100 s starts a quarter of the way in.
  if (end > begin) {
    const long double share = (static_cast<long double>(t) - static_cast<long double>(begin)) /
                              (static_cast<long double>(end) - static_cast<long double>(begin));
    estimate += static_cast<uint64_t>(share * static_cast<long double>(m_dataEnd - kFirstChunk));
  }
  KeyChunk key;
  uint64_t stopped = 0;
  if (!NextKey(estimate, &key, &stopped) && !PreviousChunk(estimate, Want::kKey, kScanBlock, &key)) {
    // With no key on either side the estimate itself becomes the position, and ReadFrame looks for
    // the next tag from there.
    EmptyBuffer(estimate);
    m_chunkOffset = estimate;
    return AVFILE_OK;
  }
  *firstKeyTime = key.time;
  if (Below(key.time, t, -kRefineMicros)) {
    // Short of the target: on to the first key no more than a second before it.
    KeyChunk next;
    while (Below(key.time, t, -kRefineMicros) && NextKey(key.offset + key.Size(), &next, &stopped)) key = next;
  } else if (Below(t, key.time, -kRefineMicros)) {
    // Past the target: back to the first key no more than a second after it.
    KeyChunk previous;
    // The result goes to a separate variable, so when no earlier key is found the last good one is
    // kept.
    while (Below(t, key.time, -kRefineMicros) && PreviousChunk(key.offset, Want::kKey, kScanBlock, &previous)) {
      key = previous;
    }
  }
  EmptyBuffer(key.offset);
  m_chunkOffset = key.offset;
  return AVFILE_OK;
}

int CFileAuds::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  CAutoLock lock(&m_lock);
  int64_t first = 0;
  return Seek(time, &first);
}

// Returns the time of the key the seek settled on, or the requested time when the seek failed or
// found no key.
int64_t CFileAuds::SeekIFrameAndGetPts(int64_t time) {
  CAutoLock lock(&m_lock);
  int64_t first = time;
  Seek(time, &first);
  return first;
}
