/*
 * Reads a GREC recording as a header followed by tagged chunks of video, audio and side data.
 * Scans forward or backward look for a chunk head, note its offset as the read position, and the
 * delivery step then hands out the payload found there. All scanning goes through one read buffer,
 * so a delivered pointer lasts only until a later call refills it. Opening has a fixed order:
 * header, data end, password, first and last times, frame rate, rewind. Public calls hold a lock
 * that the scans take again, so it must allow nesting.
 */
#include "recplug_ttx/FileTTX.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "helper/LogFile.h"
#include "recplug_common/PasswordBlock.h"
#include "recplug_common/PasswordIndex.h"
#include "recplug_common/RecSearch.h"

namespace {

// Sizes of the chunk heads. Both start with a 4-byte tag and a 4-byte payload length; the 64-bit
// time follows at 16 in the video head and at 8 in the small one, where only audio has it.
constexpr size_t kVideoHead = 32;
constexpr size_t kSmallHead = 16;
constexpr size_t kTagAndLength = 8;
constexpr size_t kGpsOnlyBytes = 4 + 20;  // the head and the GPS bytes the conversion reads

template <typename T>
T Get(const uint8_t* p) {
  // Copied because fields in the buffer may lie at unaligned addresses; the value is taken in the
  // host's byte order.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// V = minutes / 60 x 10,000,000 + fraction / 3600, cut to 32 bits.
double GpsOnlyDegrees(int8_t degrees, int8_t minutes, int32_t fraction) {
  // 22 degrees and 30 minutes with fraction 0 give 5,000,000 ten-millionths, so 22.5 degrees.
  const double v = static_cast<double>(minutes) / 60.0 * 10000000.0 + static_cast<double>(fraction) / 3600.0;
  const uint32_t cut = static_cast<uint32_t>(static_cast<int64_t>(v));
  return static_cast<double>(degrees) + static_cast<double>(cut) / 10000000.0;
}

}  // namespace

CFileTTX::CFileTTX(CRecSearch* search) : m_pSearch(search) {}

CFileTTX::~CFileTTX() {
  Close();
  // OPENSSL_cleanse is used because the compiler may drop a plain memset of memory that is about
  // to go away.
  OPENSSL_cleanse(m_password, sizeof m_password);
}

void CFileTTX::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  // Emptying the buffer makes the next At() read afresh, so bytes of the closed file are not
  // served for another.
  m_buffered = 0;
}

// The field at 72 counts from the end of the header: 0 means that the chunks follow it directly.
uint64_t CFileTTX::FirstChunk() const { return kHeaderBytes + static_cast<uint64_t>(Get<uint32_t>(m_header + 72)); }

// Reads up to the data end and returns how much it got; fewer bytes than asked mean the data end
// or a read error. pread keeps no file position, so reads at scattered offsets do not disturb one
// another.
size_t CFileTTX::ReadAt(uint64_t offset, uint8_t* out, size_t bytes) const {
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

// Returns the bytes at an offset, refilling the buffer from there when fewer than `need` are held.
// With bytes 1000 to 5095 held, 8 bytes at 5000 are served from memory, while 100 cause a refill.
// Near the data end `have` may still be below `need`, so callers must test it. `need` must not
// exceed m_capacity, and a refill overwrites what earlier pointers showed.
const uint8_t* CFileTTX::At(uint64_t offset, size_t need, size_t* have) {
  if (offset < m_bufferStart || offset - m_bufferStart > m_buffered || m_bufferStart + m_buffered - offset < need) {
    m_bufferStart = offset;
    m_buffered = ReadAt(offset, m_buffer.get(), m_capacity);
  }
  *have = static_cast<size_t>(m_bufferStart + m_buffered - offset);
  return m_buffer.get() + (offset - m_bufferStart);
}

// Decides whether 8 bytes look like a chunk head, by a plausible length and a known tag. The
// caller must set the offset, which is not known here.
bool CFileTTX::Recognise(const uint8_t* p, Chunk* chunk) {
  const uint32_t length = Get<uint32_t>(p + 4);
  if (length < kMinChunkLength || length > kMaxChunkLength) return false;
  static const char kZero[1] = {0};
  // Some tags occur with a zero byte in place of their first character, so those are compared from
  // the second byte on.
  auto shortTag = [&](const char* rest) { return p[0] == kZero[0] && std::memcmp(p + 1, rest, 3) == 0; };
  Kind kind = Kind::kNone;
  size_t head = 0;
  if (shortTag("0dc") || TagIs(p, "00dc")) {
    kind = Kind::kKey, head = kVideoHead;
  } else if (shortTag("1dc") || TagIs(p, "01dc")) {
    kind = Kind::kOther, head = kVideoHead;
  } else if (TagIs(p, "02dc")) {
    // No head is split off for this kind, so the delivered payload starts at the tag itself.
    kind = Kind::kUntyped, head = 0;
  } else if (shortTag("1wb")) {
    kind = Kind::kAudio, head = kSmallHead;
  } else if (shortTag("9dc") || TagIs(p, "99dc")) {
    kind = Kind::kSide, head = kSmallHead;
  } else {
    return false;
  }
  chunk->kind = kind;
  chunk->head = head;
  chunk->length = length;
  chunk->time = 0;
  return true;
}

bool CFileTTX::Wanted(Kind kind, Want want) {
  switch (want) {
    case Want::kKey:
      return kind == Kind::kKey;
    case Want::kVideo:
      return kind == Kind::kKey || kind == Kind::kOther;
    case Want::kAny:
      return kind != Kind::kNone;
  }
  return false;
}

// Fills in the time of video and audio chunks; other kinds keep 0. The chunk's offset must be set
// before the call.
bool CFileTTX::ReadTime(Chunk* chunk, const uint8_t* head, size_t have) {
  const bool video = chunk->kind == Kind::kKey || chunk->kind == Kind::kOther;
  if (!video && chunk->kind != Kind::kAudio) return true;
  const size_t bytes = video ? kVideoHead : kSmallHead;
  uint8_t copy[kVideoHead] = {};
  if (have < bytes) {
    // The scan's block ends inside this head. It is read into a local copy rather than through
    // At(), whose refill would overwrite the block the scan is still using.
    if (ReadAt(chunk->offset, copy, bytes) != bytes) return false;
    head = copy;
  }
  chunk->time = Get<int64_t>(head + (video ? 16 : 8));
  return true;
}

// Finds the first wanted chunk at or after `from` and leaves m_position on its head, not behind
// it, so that a following read delivers that chunk. When nothing is found, m_position stays as it
// was.
bool CFileTTX::ForwardScan(uint64_t from, Want want, Chunk* chunk) {
  CAutoLock lock(&m_lock);
  uint64_t p = from;
  for (;;) {
    size_t have = 0;
    const uint8_t* b = At(p, kTagAndLength, &have);
    if (have < kTagAndLength) return false;
    bool jumped = false;
    for (size_t i = 0; i + kTagAndLength <= have;) {
      Chunk c;
      if (!Recognise(b + i, &c)) {
        // Not a chunk head: moving on by single bytes finds the next chunk again after damaged
        // data.
        ++i;
        continue;
      }
      c.offset = p + i;
      if (Wanted(c.kind, want)) {
        ReadTime(&c, b + i, have - i);
        *chunk = c;
        m_position = c.offset;
        return true;
      }
      // An unwanted chunk is passed over whole: its length is at least 9,
      // so every step moves forward.
      const uint64_t next = c.End();
      // A chunk ending within the block is skipped in memory; one reaching beyond it makes the
      // next block start at its end, so its payload need not be read.
      if (next - p < have) {
        i = static_cast<size_t>(next - p);
      } else {
        p = next;
        jumped = true;
        break;
      }
    }
    // A head needs 8 bytes, so the last 7 positions of the block could not be tested and are read
    // again with the next one: after 4096 bytes it starts 4089 further on.
    if (!jumped) p += have - (kTagAndLength - 1);
  }
}

// Finds the last wanted chunk that starts before `before`. Lengths lead only forward, so every
// byte position is tried from the top down, block by block. As in the forward scan, m_position
// ends on the chunk found.
bool CFileTTX::BackwardScan(uint64_t before, Want want, Chunk* chunk) {
  CAutoLock lock(&m_lock);
  const uint64_t kBlock = m_capacity - kTagAndLength;  // the block and a chunk head at its end fit the buffer
  uint64_t end = before;
  while (end > 0) {
    const uint64_t start = end > kBlock ? end - kBlock : 0;
    if (start >= m_dataEnd) {
      end = start;
      continue;
    }
    size_t have = 0;
    // The 7 extra bytes complete a head that starts just below `end` and runs across it.
    const uint8_t* b = At(start, static_cast<size_t>(end - start) + kTagAndLength - 1, &have);
    // The buffer may hold more than was asked for; the limit keeps a chunk at `before` itself from
    // being found again, which would stall callers that step back.
    const size_t starts = static_cast<size_t>(std::min<uint64_t>(end - start, have));
    for (size_t i = starts; i-- > 0;) {
      Chunk c;
      if (i + kTagAndLength > have || !Recognise(b + i, &c) || !Wanted(c.kind, want)) continue;
      c.offset = start + i;
      ReadTime(&c, b + i, have - i);
      *chunk = c;
      m_position = c.offset;
      return true;
    }
    end = start;
  }
  return false;
}

// Takes the first video time above the lower bound, looking at a limited number of chunks, then
// walks back from the data end to the last video time that is plausible and not before it. A
// recording with a single picture can give the same time twice and so a duration of 0. The scans
// move m_position, so the caller has to rewind.
bool CFileTTX::FindTimes(int64_t* begin, int64_t* end) {
  Chunk c;
  uint64_t from = FirstChunk();
  bool found = false;
  for (int i = 0; i < kBeginCandidates && ForwardScan(from, Want::kVideo, &c); ++i) {
    if (c.time > kEarliestTime) {
      *begin = c.time;
      found = true;
      break;
    }
    from = c.End();
  }
  if (!found) return false;
  uint64_t before = m_dataEnd;
  while (BackwardScan(before, Want::kVideo, &c)) {
    if (c.time > kEarliestTime && c.time < kLatestTime && c.time >= *begin) {
      *end = c.time;
      return true;
    }
    before = c.offset;
  }
  return false;
}

int CFileTTX::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) {
  (void)channel;
  if (!path) return AVFILE_FAIL;
  GetLogFile()->WriteLog(kLogInfo, "CFileTTX::OpenFile(%s)", path);
  CAutoLock lock(&m_lock);
  Close();
  m_fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (m_fd < 0 || fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    GetLogFile()->WriteLog(kLogError, "fopen failed!!!");
    Close();
    return AVFILE_FAIL;
  }
  CopyBounded(m_szPath, sizeof m_szPath, path);
  m_fileSize = static_cast<uint64_t>(st.st_size);
  m_dataEnd = m_fileSize;
  m_bufferStart = 0;
  m_buffered = 0;
  // The small buffer serves until the header has told where the data ends.
  m_capacity = kMinBufferBytes;
  m_buffer.reset(new uint8_t[m_capacity]);
  if (ReadAt(0, m_header, kHeaderBytes) != kHeaderBytes || Get<uint32_t>(m_header) != kMagic) {
    GetLogFile()->WriteLog(kLogError, "CFileTTX::OpenFile ,Invalid file magic,file=%s", path);
    Close();
    return AVFILE_FAIL;
  }
  const uint32_t dataEnd = Get<uint32_t>(m_header + 68);
  // The header's data end counts only when it lies inside the file; 0 or a larger value leaves the
  // file size in force.
  if (dataEnd != 0 && dataEnd < m_fileSize) m_dataEnd = dataEnd;
  // No read goes past the data end: a smaller file needs no larger buffer.
  m_capacity = static_cast<size_t>(std::clamp<uint64_t>(m_dataEnd, kMinBufferBytes, kBufferBytes));
  // Nothing is lost with the first buffer: the header was read straight into m_header and
  // m_buffered is still 0.
  m_buffer.reset(new uint8_t[m_capacity]);
  std::vector<int> channels;
  if (m_pSearch && m_pSearch->GetFileChannels(path, &channels) && !channels.empty()) {
    m_fileInfo.nChannel = channels.front();
  }
  m_encryptInfo = AVFILEEncryptInfo_S{};
  m_encryptInfo.byFlags = m_header[273];
  std::memcpy(m_encryptInfo.byPasswordBlock, m_header + 274, sizeof m_encryptInfo.byPasswordBlock);
  // Without the check an encrypted file opens too, and the password is not looked at.
  // MatchPassword relies on this for its second reader.
  if (checkPassword) {
    const int checked = CheckPassword(passwords, count);
    if (checked == AVFILE_NEED_PASSWORD) {
      GetLogFile()->WriteLog(kLogError, "CFileTTX::OpenFile CheckEncrypted failed");
      Close();
      return AVFILE_NEED_PASSWORD;
    }
  }
  const uint32_t audioType = Get<uint32_t>(m_header + 180);
  // Type 1 is translated to the interface's constant; other values are passed on as stored.
  m_nAudioType = audioType == 1 ? AVFILE_AUDIO_TYPE_AVI : static_cast<int32_t>(audioType);
  m_nAudioSubType = 1;
  int64_t begin = 0;
  int64_t end = 0;
  if (!FindTimes(&begin, &end)) {
    Close();
    GetLogFile()->WriteLog(kLogError, "CFileTTX::OpenFile ,Failed to read begin pts and end pts,file=%s", path);
    return AVFILE_FAIL;
  }
  m_fileInfo.stStart = lunoq::SystemTime{};
  UsToSystemTime(begin, &m_fileInfo.stStart);
  // Times are in microseconds and the duration in milliseconds: a span of 90,500,000 gives 90,500.
  // The cap is applied in 64 bits, before the cast.
  m_fileInfo.nDuration =
      static_cast<int32_t>(std::min<int64_t>((end - begin) / 1000, static_cast<int64_t>(kMaxDurationMs)));
  m_fileInfo.llFirstTime = begin;
  m_fileInfo.llLastTime = end;
  const size_t texts[4] = {8, 132, 152, 112};
  for (int i = 0; i < 4; ++i) {
    const char* text = reinterpret_cast<const char*>(m_header + texts[i]);
    std::memset(m_terminalInfo.szText[i], 0, sizeof m_terminalInfo.szText[i]);
    // At most 19 characters are copied, so a header text without a terminator is not read into its
    // neighbour.
    std::memcpy(m_terminalInfo.szText[i], text, strnlen(text, 19));
  }
  m_latestTime = begin;
  // An hour above 23 shows that the stamp gave no usable calendar time; the file name's time
  // replaces it, or else just the hour is set to 0.
  if (m_fileInfo.stStart.wHour > 23) {
    lunoq::SystemTime named{};
    if (m_pSearch && m_pSearch->GetFileTime(path, &named)) {
      m_fileInfo.stStart = named;
    } else {
      m_fileInfo.stStart.wHour = 0;
    }
  }
  // The estimate reads frames; the file is rewound whether or not it found
  // a rate, so that a recording too short for one still reads from its start.
  SeekBegin();
  EstimateFrameRate(&m_fileInfo.dFrameRate, kFrameRateFrames);
  SeekBegin();
  return AVFILE_OK;
}

int CFileTTX::CheckPassword(const AVFILEPassword_S* passwords, int count) {
  const uint8_t flags = m_encryptInfo.byFlags;
  if ((flags & AVFILE_ENCRYPT_FLAG_ENCRYPTED) == 0) return AVFILE_OK;
  // Set before the passwords are tried; if none fits, OpenFile closes the file again, so no frame
  // is delivered with an unmatched password.
  m_decrypt = true;
  if ((flags & AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX) == 0) {
    // The stored password is read through the AVI library's reader, which
    // reads AVI recordings only: a GREC file's never matches.
    GetLogFile()->WriteLog(kLogError, " CheckPassword failed");
    return AVFILE_NEED_PASSWORD;
  }
  if (MatchPassword(passwords, count, m_password)) return AVFILE_OK;
  GetLogFile()->WriteLog(kLogError, " CheckPassword index failed");
  return AVFILE_NEED_PASSWORD;
}

bool CFileTTX::MatchPassword(const AVFILEPassword_S* passwords, int count, char password[AVFILE_PASSWORD_MAX + 1]) {
  const uint32_t index = Get<uint32_t>(m_encryptInfo.byPasswordBlock);
  // The first key frame as stored, from a second reader that checks nothing.
  std::vector<std::vector<uint8_t>> frames;
  // The second reader has its own descriptor, buffer and position, so this one stays where it is.
  // Its checkPassword of 0 keeps it from coming back here and trying to match in turn.
  CFileTTX probe(nullptr);
  if (probe.OpenFile(m_szPath, 0, nullptr, 0, 0) == AVFILE_OK) {
    AVFILEFrame_S frame{};
    while (probe.ReadFrame(&frame, nullptr) == AVFILE_OK) {
      if (frame.nFrameType == AVFILE_FRAME_VIDEO_KEY) {
        frames.emplace_back(frame.pData, frame.pData + frame.nLength);
        break;
      }
    }
  }
  // A file without a key frame gives nothing to test a password against, so no password matches.
  return !frames.empty() && MatchIndexedPassword(index, passwords, count, frames, password);
}

// Checks a further caller's passwords against a file that is already open, without moving its read
// position. An unencrypted file, or a caller that asks for no check, passes at once.
int CFileTTX::CheckSharedOpen(const AVFILEPassword_S* passwords, int count, int checkPassword) {
  CAutoLock lock(&m_lock);
  const uint8_t flags = m_encryptInfo.byFlags;
  if (!checkPassword || (flags & AVFILE_ENCRYPT_FLAG_ENCRYPTED) == 0) return AVFILE_OK;
  // Matched into a local copy, so a failed attempt cannot overwrite the password that the reader
  // is deciphering with.
  char password[AVFILE_PASSWORD_MAX + 1] = {};
  const bool matched = (flags & AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX) && MatchPassword(passwords, count, password);
  if (matched && !m_decrypt) {
    // Opened before without a check: from now on its key frames are deciphered.
    std::memcpy(m_password, password, sizeof m_password);
    m_decrypt = true;
  }
  OPENSSL_cleanse(password, sizeof password);
  if (matched) return AVFILE_OK;
  GetLogFile()->WriteLog(kLogError, "CFileTTX::CheckSharedOpen: no password opens %s", m_szPath);
  return AVFILE_NEED_PASSWORD;
}

int CFileTTX::CloseFile() {
  CAutoLock lock(&m_lock);
  Close();
  return AVFILE_OK;
}

int CFileTTX::SeekBegin() {
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  m_position = FirstChunk();
  // Side data has no time of its own and takes the latest one seen, so a rewind must set that back
  // as well.
  m_latestTime = m_fileInfo.llFirstTime;
  return AVFILE_OK;
}

void CFileTTX::ConvertSideData(const uint8_t* payload, size_t length, AVFILEFrame_S* frame) {
  // Large enough both for a payload copied as it is and for the largest frame built here.
  m_sideBuffer.resize(std::max(length, SIDEDATA_MAX_FRAME + sizeof(ST_BFrameGSensor)));
  uint8_t* out = m_sideBuffer.data();
  const size_t capacity = m_sideBuffer.size();
  size_t size = 0;
  // Tested before the "already a frame" case, because the flags at the start of such a payload may
  // also begin with a byte of 1.
  if (length >= 4 && Get<uint16_t>(payload + 2) == 4) {
    // GPS only; the section is read only when the payload holds it.
    SideDataSections sections;
    if ((Get<uint16_t>(payload) & SIDEDATA_GPS) && length >= kGpsOnlyBytes) {
      const uint8_t* g = payload + 4;
      sections.flags = SIDEDATA_GPS;
      ST_BFrameGps& gps = sections.gps;
      // The position is filled in only for a fix marked 'A'; speed and its unit are taken in
      // either case.
      if (g[0] == 'A') {
        gps.bGpsValid = 1;
        double lat = GpsOnlyDegrees(static_cast<int8_t>(g[4]), static_cast<int8_t>(g[5]), Get<int32_t>(g + 8));
        double lng = GpsOnlyDegrees(static_cast<int8_t>(g[6]), static_cast<int8_t>(g[7]), Get<int32_t>(g + 12));
        // Any letter but 'E' makes the longitude negative, and any but 'N' the latitude: 22.5 with
        // 'S' becomes -22.5.
        if (g[19] != 'E') lng = -lng;
        if (g[18] != 'N') lat = -lat;
        gps.lat = lat;
        gps.lng = lng;
        gps.usGpsAngle = Get<uint16_t>(g + 16);
      }
      gps.cSpeedUnit = static_cast<int8_t>(g[1]);
      gps.usSpeed = Get<uint16_t>(g + 2);
    }
    size = BuildSideDataFrame(sections, out, capacity);
  } else if (length >= 1 && payload[0] == 1) {
    // Already a side-data frame.
    std::memcpy(out, payload, length);
    size = length;
  } else if (!BuildSideDataFrame(payload, length, out, capacity, &size)) {
    // A payload that cannot be converted becomes a frame without sections, so the caller still
    // gets well-formed side data.
    size = BuildSideDataFrame(SideDataSections{}, out, capacity);
  }
  frame->pData = out;
  frame->nLength = static_cast<int32_t>(size);
  frame->llTime = m_latestTime;
  frame->nFrameType = AVFILE_FRAME_SIDEDATA;
}

// Delivers the next chunk of any kind from m_position. The frame points into the read buffer, the
// side-data buffer or the deciphered copy, so its data must be used before the next call on this
// reader.
int CFileTTX::Deliver(AVFILEFrame_S* frame) {
  Chunk c;
  if (!ForwardScan(m_position, Want::kAny, &c)) return AVFILE_FAIL;
  const uint64_t size = static_cast<uint64_t>(c.head) + c.length;
  // The payload is handed out in one piece, so head and payload must fit the buffer together.
  if (size > m_capacity) {
    GetLogFile()->WriteLog(
        kLogError, "CFileTTX::ReadFrame: chunk at %llu of %llu bytes over the %zu-byte buffer, %s ends here",
        static_cast<unsigned long long>(c.offset), static_cast<unsigned long long>(size), m_capacity, m_szPath);
    return AVFILE_FAIL;
  }
  size_t have = 0;
  const uint8_t* chunk = At(c.offset, static_cast<size_t>(size), &have);
  // The chunk is cut off by the data end or a read error. m_position still stands on it, so a
  // repeated read meets the same chunk again.
  if (have < size) return AVFILE_FAIL;
  const uint8_t* payload = chunk + c.head;
  frame->pData = const_cast<uint8_t*>(payload);
  frame->nLength = static_cast<int32_t>(c.length);
  switch (c.kind) {
    case Kind::kKey:
      frame->llTime = c.time;
      frame->nFrameType = AVFILE_FRAME_VIDEO_KEY;
      if (m_decrypt) {
        // Deciphered in a copy: the read buffer keeps the file's bytes.
        m_keyFrame.assign(payload, payload + c.length);
        DecryptWithPassword(m_keyFrame.data(), static_cast<int>(m_keyFrame.size()), m_password);
        frame->pData = m_keyFrame.data();
      }
      break;
    case Kind::kOther:
      frame->llTime = c.time;
      frame->nFrameType = AVFILE_FRAME_VIDEO;
      break;
    case Kind::kAudio:
      frame->llTime = c.time;
      frame->nFrameType = AVFILE_FRAME_AUDIO;
      break;
    case Kind::kSide:
      ConvertSideData(payload, c.length, frame);
      break;
    // Time and type are left as the caller passed them in.
    case Kind::kUntyped:
    case Kind::kNone:
      break;
  }
  // An untyped chunk's llTime is whatever the caller left there, so it must not count. The maximum
  // keeps the latest time from falling when stamps run out of order.
  if (c.kind != Kind::kUntyped) m_latestTime = std::max(m_latestTime, frame->llTime);
  m_position = c.End();
  return AVFILE_OK;
}

int CFileTTX::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  return Deliver(frame);
}

int CFileTTX::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  Chunk c;
  if (!BackwardScan(m_position, Want::kKey, &c)) return AVFILE_FAIL;
  const uint64_t noted = c.offset;
  // The backward scan left m_position on the key frame, so this read delivers that one and then
  // moves past it.
  if (ReadFrame(frame, second) != AVFILE_OK) return AVFILE_FAIL;
  m_position = noted;
  if (noted < kFirstMiB) return AVFILE_FAIL;  // delivered: the step reports the beginning
  // Going on from behind the frame would find the same key frame again; starting below it makes
  // the next step reach an earlier one.
  m_position = noted > kStepBack ? noted - kStepBack : 0;
  return AVFILE_OK;
}

int CFileTTX::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  Chunk c;
  // After a key frame was read, m_position lies behind it, so repeated calls move from one key
  // frame to the next.
  if (!ForwardScan(m_position, Want::kKey, &c)) return AVFILE_FAIL;
  return ReadFrame(frame, second);
}

int CFileTTX::Seek(int64_t t) {
  if (m_fd < 0) return AVFILE_FAIL;
  Chunk k;
  // The starting point is the next key frame from the current position, or the last one before it
  // near the end of the recording. Its time decides the direction of the walk.
  if (!ForwardScan(m_position, Want::kKey, &k) && !BackwardScan(m_position, Want::kKey, &k)) return AVFILE_FAIL;
  // The scan has already put m_position on this key frame.
  if (k.time == t) return AVFILE_OK;
  if (t < k.time) {
    Chunk p;
    if (!BackwardScan(k.offset, Want::kKey, &p)) return AVFILE_FAIL;
    // Going back ends on a key frame at or before the time. With key frames at 10, 20 and 30 s and
    // a start at 30, a seek to 25 lands on 20.
    while (p.time > t) {
      // Past this point in the file no further step back is made, and the seek reports failure.
      if (p.offset < kFirstMiB) return AVFILE_FAIL;
      if (!BackwardScan(p.offset > kStepBack ? p.offset - kStepBack : 0, Want::kKey, &p)) return AVFILE_FAIL;
    }
    m_position = p.offset;
    return AVFILE_OK;
  }
  // Going forward ends on the first key frame at or after the time: from 10 s, a seek to 25 lands
  // on 30. If there is none, the seek fails with m_position on the last key frame found.
  while (k.time < t) {
    if (!ForwardScan(k.End(), Want::kKey, &k)) return AVFILE_FAIL;
  }
  m_position = k.offset;
  return AVFILE_OK;
}

int CFileTTX::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  CAutoLock lock(&m_lock);
  return Seek(time);
}

int64_t CFileTTX::SeekIFrameAndGetPts(int64_t time) {
  CAutoLock lock(&m_lock);
  Seek(time);
  return time;
}

void CFileTTX::GetVideoParam(AVFILEVideoParam_S* param) {
  if (!param) return;
  const uint32_t codec = Get<uint32_t>(m_header + 176);
  const bool h265 = codec == 2 || codec == 3 || codec == 256 || codec == 265;
  // Exactly four characters are written, without a terminator.
  std::memcpy(param->szCodec, h265 ? "h265" : "h264", 4);
  param->dFrameRate = m_fileInfo.dFrameRate;
  static const int kSizes[7][2] = {{0, 0}, {176, 144}, {352, 288}, {704, 288}, {704, 576}, {1280, 720}, {1920, 1080}};
  // The size code at 272 has precedence and the one at 94 serves when it is 0. With 0 and 5 the
  // size is 1280 x 720; a code outside 1 to 6 leaves the caller's width and height untouched.
  const uint8_t code = m_header[272] != 0 ? m_header[272] : m_header[94];
  if (code >= 1 && code <= 6) {
    param->nWidth = kSizes[code][0];
    param->nHeight = kSizes[code][1];
  }
}
