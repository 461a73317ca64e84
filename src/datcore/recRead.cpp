/*
 * Reads a recording through one file descriptor and a current chunk header that positioning and
 * chain stepping replace. Open needs a header marked closed, so an unclosed file is first repaired
 * on disk; if that fails, the index is rebuilt in memory and the file is read as still growing.
 * After Open, callers alternate ReadPayload, which leaves the position alone, with ReadNextHeader,
 * which follows the chunk's forward link. Position and SeekKeyFrameToTime jump to offsets taken
 * from the index. Repair and the in-memory rebuild share one routine, which walks the chunk chain
 * back from the last index entry until video is found.
 */
#include "datcore/recRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"

using namespace dat;

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// Beyond this distance from the key frame before it, a time goes to the next key frame.
constexpr int64_t kSeekPreferNextAfterMicros = 300 * kMicrosPerSecond;

// Loops because pread may return fewer bytes than asked. End of file before the full count is a
// failure, and the buffer may then be partly filled. The descriptor's own file position is neither
// used nor moved.
bool PReadAll(int fd, uint64_t offset, void* buffer, size_t bytes) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = pread(fd, p + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A failure after a partial write leaves the part already written in the file. A return of 0 also
// counts as failure, since retrying it could loop forever.
bool PWriteAll(int fd, uint64_t offset, const void* buffer, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = pwrite(fd, p + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Opens a regular file; anything else (a folder, a pipe, a device) is refused
// so that a read can neither block nor run without end.
int OpenRegular(const char* path, int flags, uint64_t* size) {
  // On success the caller owns the descriptor and must close it. The size is set only then.
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself, so that Open logs a defined error for
    // something that is not a regular file.
    errno = EINVAL;
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// Differences of times read from a file, without signed overflow.
__int128 Diff(int64_t a, int64_t b) { return static_cast<__int128>(a) - b; }

// Drops the fraction of the second before converting: 1,999,999 microseconds gives the same time
// as 1,000,000.
lunoq::SystemTime UtcOfSecond(int64_t micros) {
  return lunoq::MicrosToUtc(micros / kMicrosPerSecond * kMicrosPerSecond);
}

// The leading "00db" entries of a raw index area.
std::vector<DatIndexEntry> LeadingKeyEntries(const std::vector<uint8_t>& area) {
  std::vector<DatIndexEntry> entries;
  // The area can be cut short by the end of the file, and the division ignores an incomplete last
  // entry. The first entry with another code ends the scan, so key entries behind it are not used.
  const size_t count = area.size() / kIndexEntryBytes;
  for (size_t i = 0; i < count && i < kIndexCapacity; ++i) {
    DatIndexEntry e;
    std::memcpy(&e, area.data() + i * kIndexEntryBytes, sizeof e);
    if (!CodeIs(e.code, kCodeKeyVideo)) break;
    entries.push_back(e);
  }
  return entries;
}

// The end time means something only when bFound is set. The data end can lie behind the last video
// chunk, because audio and other valid chunks that follow it still belong to the chain.
struct WalkResult {
  bool bFound = false;    // a video chunk was reached
  int64_t llEndTime = 0;  // time of the last video chunk
  uint32_t dwDataEnd = 0;
  uint32_t dwFrames = 0;
};

// Follows the chunk chain of a file from a key frame. A chunk counts while
// its code is valid, its time is not before the start and its payload lies
// inside the file. The chain ends at the first chunk that fails, and where a
// link does not lead forward (a cycle or a step back): the file is damaged
// there. Chains without video that earlier walks followed are remembered, so
// walks from successive index entries read each chunk header at most once.
class ChainWalker {
 public:
  // The walker owns neither the descriptor nor the path string; both must outlive it.
  ChainWalker(int fd, uint64_t fileSize, int64_t start, const char* path)
      : m_fd(fd), m_size(fileSize), m_start(start), m_path(path) {}

  // The frame count starts at frameBase and rises by one for each video chunk, the key frame
  // included. An entry with frame number 100 whose chain holds the key frame and 24 more video
  // chunks gives 125.
  WalkResult Walk(uint32_t offset, uint32_t frameBase) {
    WalkResult r;
    r.dwFrames = frameBase;
    std::vector<uint32_t> sinceVideo;  // valid chunks after the last video chunk
    uint64_t at = offset;
    bool hitKnown = false;
    for (;;) {
      // An earlier walk already followed the chain from here and found no video, so only its data
      // end is taken over. A stored 0 marks an offset where no valid chunk starts; the data end
      // from this walk's last link then stands.
      auto known = m_known.find(at);
      if (known != m_known.end()) {
        if (known->second) r.dwDataEnd = known->second;
        hitKnown = true;
        break;
      }
      DatFrameHeader h;
      if (at > UINT32_MAX || !PReadAll(m_fd, at, &h, sizeof h)) break;
      if (!IsValidChunkCode(h.code) || h.llTime < m_start) break;
      // The sum is formed in 64 bits, so an offset and a length near the 32-bit limit cannot wrap
      // and pass the size check.
      const uint64_t payloadEnd = at + sizeof h + h.dwLength;
      if (h.dwLength > kMaxPayload || payloadEnd > m_size) break;
      sinceVideo.push_back(static_cast<uint32_t>(at));
      if (IsVideoCode(h.code)) {
        ++r.dwFrames;
        r.llEndTime = h.llTime;
        r.bFound = true;
        // Chunks up to a video chunk must not be remembered as leading to no video, so just the
        // ones behind the last video chunk stay listed.
        sinceVideo.clear();
      }
      // Each accepted link moves at least one header forward, which guarantees that the walk ends.
      // On a refused link the data end is taken from the payload, as the link cannot supply it.
      if (static_cast<uint64_t>(h.dwNext) < at + sizeof h) {
        GetLogFile()->WriteLog(kLogError,
                               "CRecReader::Repair: chunk %" PRIu64 " links back to %u, chain ends, file %s damaged",
                               at, h.dwNext, m_path);
        r.dwDataEnd = static_cast<uint32_t>(payloadEnd);
        break;
      }
      r.dwDataEnd = h.dwNext;
      at = h.dwNext;
    }
    // Example: a walk from 9000 finds an audio chunk linking to 9500, where nothing valid starts.
    // It stores 9000 with data end 9500 and 9500 with 0. A later walk from a video chunk at 8000
    // that links to 9000 stops there and takes 9500 as its data end.
    for (uint32_t o : sinceVideo) m_known[o] = r.dwDataEnd;
    // emplace keeps a value stored by the loop above, which matters after a backward link, where
    // this offset is the last chunk itself.
    if (!hitKnown && at <= UINT32_MAX) m_known.emplace(at, 0u);
    return r;
  }

 private:
  int m_fd;
  uint64_t m_size;
  int64_t m_start;
  const char* m_path;
  std::unordered_map<uint64_t, uint32_t> m_known;  // chunk offset -> data end of a chain without video
};

// Rebuilds the header fields and the index of a file that was not closed
// from the leading entries of its index area: the last entry whose chain
// reaches a video chunk ends the index. False when none does.
bool RebuildFromIndexArea(int fd, uint64_t fileSize, const char* path, const std::vector<uint8_t>& area,
                          const DatAudioBlock& audio, int64_t start, DatFileHeader* header,
                          std::vector<DatIndexEntry>* index) {
  std::vector<DatIndexEntry> entries = LeadingKeyEntries(area);
  if (entries.empty()) return false;
  ChainWalker walker(fd, fileSize, start, path);
  // Going backwards finds the latest usable key frame first. With 5 entries, if the last reaches
  // no video but the one before it does, k is 3 and the index keeps 4 entries. Header and index
  // are changed only on success.
  for (size_t k = entries.size(); k-- > 0;) {
    WalkResult r = walker.Walk(entries[k].dwOffset, entries[k].dwFrameNo);
    if (!r.bFound) continue;
    const uint32_t audioFlag = audio.dwCodec != kAudioNone ? kAudioPresentFlag : 0;
    header->dwAudioFlag1 = audioFlag;
    header->dwAudioFlag2 = audioFlag;
    header->dwFrameCount = r.dwFrames;
    header->dwDataEnd = r.dwDataEnd;
    header->llEndTime = r.llEndTime;
    header->dwIndexCount = static_cast<uint32_t>(k + 1);
    entries.resize(k + 1);
    *index = std::move(entries);
    return true;
  }
  return false;
}

// An offset at or past the end of the file, or a failed read, gives an empty area, from which no
// entries can be taken. An area reaching past the end is shortened to the bytes present.
std::vector<uint8_t> ReadIndexArea(int fd, uint64_t fileSize, uint32_t offset) {
  std::vector<uint8_t> area;
  if (offset >= fileSize) return area;
  const uint64_t available = fileSize - offset;
  area.resize(available < kIndexAreaBytes ? static_cast<size_t>(available) : kIndexAreaBytes);
  if (!PReadAll(fd, offset, area.data(), area.size())) area.clear();
  return area;
}

}  // namespace

CRecReader::~CRecReader() { Close(); }

bool CRecReader::ReadAt(uint64_t offset, void* buffer, size_t bytes) const {
  return m_fd >= 0 && PReadAll(m_fd, offset, buffer, bytes);
}

// Resets the per-file state so that the object can open another file. The path and the choice of
// logging stay, so the path of the last file can still be read after closing.
void CRecReader::Close() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
    if (m_bCloseLogged) GetLogFile()->WriteLog(kLogInfo, "CRecReader::Close file:%s suc", m_szPath);
  }
  m_index.clear();
  m_index.shrink_to_fit();
  m_nFileSize = 0;
  m_bClosed = false;
  m_header = {};
  m_video = {};
  m_audio = {};
  m_third = {};
  m_bHasExtInfo = false;
  m_ext = {};
  m_nCursor = 0;
  m_current = {};
  m_currentOffset = 0;
  m_ahead.Drop();
  m_bAtEnd = false;
  m_bEncrypted = false;
}

bool CRecReader::Open(const char* path) {
  // Comes before the path is replaced, so the close line names the file that was open until now.
  Close();
  if (!path) return false;
  std::snprintf(m_szPath, sizeof m_szPath, "%s", path);

  int fd = OpenRegular(path, O_RDONLY, &m_nFileSize);
  if (fd < 0) {
    // Saved at once, because the calls that follow may change errno.
    const int err = errno;
    GetLogFile()->WriteLog(kLogError, "CRecReader::Open error:%d, desc:%s, file:%s", err, std::strerror(err), m_szPath);
    return false;
  }
  m_fd = fd;

  auto fail = [this](const char* what) {
    GetLogFile()->WriteLog(kLogError, "CRecReader::Open: %s, file:%s", what, m_szPath);
    // Closed here rather than in Close, which then finds no descriptor and writes no success line
    // for a failed open.
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    Close();
    return false;
  };

  if (!ReadAt(0, &m_header, sizeof m_header)) return fail("header cannot be read");
  if (m_header.dwCloseMarker == kCloseMarkerOpen) {
    // A file without a start time cannot be rebuilt; it is left as it is.
    if (m_header.llStartTime == 0) return fail("file was not closed and has no start time");
    int64_t endTime = 0;
    // Repair opens the file a second time for writing. Its result is not needed: the size and
    // header are read again below, and if the marker is still not closed, the index is rebuilt in
    // memory. A read-only file can therefore still open.
    Repair(path, &endTime);
    struct stat st {};
    if (fstat(m_fd, &st) == 0) m_nFileSize = static_cast<uint64_t>(st.st_size);
    if (!ReadAt(0, &m_header, sizeof m_header)) return fail("header cannot be read again");
  }
  // This decides how later reads behave: anything but the closed marker brings retries and fresh
  // reads from disk.
  m_bClosed = m_header.dwCloseMarker == kCloseMarkerClosed;

  if (!ReadAt(m_header.dwVideoOffset, &m_video, sizeof m_video)) return fail("video block cannot be read");
  if (!ReadAt(m_header.dwAudioOffset, &m_audio, sizeof m_audio)) return fail("audio block cannot be read");
  if (!ReadAt(m_header.dwThirdOffset, &m_third, sizeof m_third)) return fail("third block cannot be read");
  if (m_header.dwExtMagic == kExtInfoMagic) {
    if (!ReadAt(kExtInfoOffset, &m_ext, sizeof m_ext)) return fail("extended block cannot be read");
    m_bHasExtInfo = true;
    m_bEncrypted = (m_ext.byFlags & kExtFlagEncrypted) != 0;
  }

  if (m_bClosed) {
    const uint32_t count = m_header.dwIndexCount;
    // The count comes from the file, so it is bounded before it sizes the vector and the read.
    if (count < 1 || count > kIndexCapacity) {
      GetLogFile()->WriteLog(kLogError, "CRecReader::Open: index count %u outside 1..%u, file:%s", count,
                             kIndexCapacity, m_szPath);
      return fail("index count");
    }
    m_index.resize(count);
    if (!ReadAt(m_header.dwIndexOffset, m_index.data(), count * sizeof(DatIndexEntry))) {
      return fail("index cannot be read");
    }
    for (uint32_t i = 0; i < count; ++i) {
      std::printf("m_pIndexInfo[%d].position = %ld\n", static_cast<int>(i), static_cast<long>(m_index[i].dwOffset));
      std::printf("m_pIndexInfo[%d].time = %ld\n", static_cast<int>(i), static_cast<long>(m_index[i].llTime));
      std::printf("m_pIndexInfo[%d].index = %ld\n", static_cast<int>(i), static_cast<long>(m_index[i].dwFrameNo));
    }
  } else if (!RebuildIndex()) {
    return fail("index cannot be rebuilt");
  }

  // Needs the index and m_bClosed, both set above. It loads the first chunk header, so ReadPayload
  // can be called straight after Open.
  if (Position(kDatPositionBegin) != kDatOk) return fail("first key frame cannot be read");

  const lunoq::SystemTime s = UtcOfSecond(m_header.llStartTime);
  const lunoq::SystemTime e = UtcOfSecond(m_header.llEndTime);
  GetLogFile()->WriteLog(kLogInfo,
                         "== dat == fileanme:%s, chn:%d, startime:%lld (%04d-%02d-%02d %02d:%02d:%02d), "
                         "\t\t\t\t\tendTime:%ul (%04d-%02d-%02d %02d:%02d:%02d),  ",
                         m_szPath, m_bHasExtInfo ? m_ext.byChannel : 0,
                         static_cast<long long>(m_header.llStartTime / kMicrosPerSecond), s.wYear, s.wMonth, s.wDay,
                         s.wHour, s.wMinute, s.wSecond, static_cast<unsigned>(m_header.llEndTime / kMicrosPerSecond),
                         e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute, e.wSecond);
  return true;
}

// Needs the header and the audio block, which decides the audio flags. It updates m_header and
// m_index in memory without writing the file, and the close marker stays as it was.
bool CRecReader::RebuildIndex() {
  if (m_header.llStartTime == 0) return false;
  std::vector<uint8_t> area = ReadIndexArea(m_fd, m_nFileSize, m_header.dwIndexOffset);
  return RebuildFromIndexArea(m_fd, m_nFileSize, m_szPath, area, m_audio, m_header.llStartTime, &m_header, &m_index);
}

// Tries again at once, without waiting, and returns the reason of the last failed attempt. Current
// chunk and offset change together and only on a valid header, so after a failure the reader still
// stands on the former chunk.
int CRecReader::ReadHeaderAt(uint32_t offset, int attempts) {
  int result = kDatEndOfData;
  for (int i = 0; i < attempts; ++i) {
    DatFrameHeader h;
    // Read afresh each time: a file still being written may have changed.
    m_ahead.Drop();
    if (!m_ahead.Read(m_fd, offset, &h, sizeof h)) {
      result = kDatEndOfData;
      continue;
    }
    if (!IsValidChunkCode(h.code)) {
      result = kDatReadFailed;
      continue;
    }
    m_current = h;
    m_currentOffset = offset;
    // A successful positioning leaves the end state, so payloads can be read again after the end
    // of the chain.
    m_bAtEnd = false;
    return kDatOk;
  }
  return result;
}

int CRecReader::ReadPayload(DatChunk* chunk) {
  if (!chunk) return kDatReadFailed;
  // Cleared before the first check that can fail, so a failed call does not leave the kind, length
  // or time of an earlier chunk.
  chunk->nKind = kDatChunkOther;
  chunk->bKey = false;
  chunk->nLength = 0;
  chunk->llTime = 0;
  if (m_fd < 0) return kDatReadFailed;
  if (m_bAtEnd) return kDatEndOfData;
  const uint32_t length = m_current.dwLength;
  // A length equal to the limit or to the capacity is accepted, and an empty payload needs no
  // buffer. The reader stays on the chunk, so the caller can retry with a larger buffer or step
  // past it.
  if (length > kMaxPayload || length > chunk->nCapacity || (length && !chunk->pData)) {
    GetLogFile()->WriteLog(kLogError, "CRecReader::ReadPayload: length %u over %u at %u, file:%s", length,
                           length > kMaxPayload ? kMaxPayload : chunk->nCapacity, m_currentOffset, m_szPath);
    return kDatPayloadTooLong;
  }
  // The payload comes from what was read ahead with the header or the
  // chunk before, the rest in one call that also reads what follows (at
  // least the next header). A file still being written is read afresh.
  const uint64_t payloadAt = static_cast<uint64_t>(m_currentOffset) + sizeof(DatFrameHeader);
  if (!m_bClosed) m_ahead.Drop();
  if (!m_ahead.Read(m_fd, payloadAt, chunk->pData, length)) {
    GetLogFile()->WriteLog(kLogError, "CRecReader::ReadPayload: %u bytes at %u cannot be read, file:%s", length,
                           m_currentOffset, m_szPath);
    return kDatReadFailed;
  }
  // The bytes are delivered as they are stored; IsEncrypted tells the caller about encryption.
  // Valid codes not matched here keep the kind kDatChunkOther.
  if (IsVideoCode(m_current.code)) {
    chunk->nKind = kDatChunkVideo;
    chunk->bKey = CodeIs(m_current.code, kCodeKeyVideo);
  } else if (CodeIs(m_current.code, kCodeAudio)) {
    chunk->nKind = kDatChunkAudio;
  } else if (CodeIs(m_current.code, kCodeSideData)) {
    chunk->nKind = kDatChunkSideData;
  }
  chunk->nLength = length;
  chunk->llTime = m_current.llTime;
  return kDatOk;
}

int CRecReader::ReadNextHeader() {
  if (m_fd < 0) return kDatNoFile;
  const uint64_t next = m_current.dwNext;
  // The link must clear the current header, so a damaged file cannot send the caller round in a
  // loop. From a chunk at 1000, a link to 1000 or less is refused and the chain counts as ended.
  if (next < static_cast<uint64_t>(m_currentOffset) + sizeof(DatFrameHeader)) {
    GetLogFile()->WriteLog(kLogError, "CRecReader::ReadNextHeader: chunk %u links back to %" PRIu64 ", file:%s",
                           m_currentOffset, next, m_szPath);
    m_bAtEnd = true;
    return kDatReadFailed;
  }
  DatFrameHeader h;
  // A header already read along with earlier data saves a file read. When it is missing or its
  // code is invalid, ReadHeaderAt drops that data and reads from the file.
  if (m_ahead.Peek(next, &h, sizeof h) && IsValidChunkCode(h.code)) {
    m_current = h;
    m_currentOffset = static_cast<uint32_t>(next);
    return kDatOk;
  }
  const int r = ReadHeaderAt(static_cast<uint32_t>(next), m_bClosed ? 1 : kOpenFileRetries);
  // An invalid code does not set the end state: the reader stays on the old chunk, and another
  // ReadPayload would deliver that chunk again.
  if (r == kDatEndOfData) m_bAtEnd = true;
  return r == kDatOk ? kDatOk : (r == kDatEndOfData ? kDatEndOfData : kDatReadFailed);
}

// For the previous and next key frame the current chunk's links decide, not the cursor, which is
// merely checked for range. These modes therefore also work from a chunk reached by stepping or by
// a time seek. The cursor moves before the header is read, so a failed read leaves it on the new
// entry.
int CRecReader::Position(int mode) {
  if (m_fd < 0) return kDatNoFile;
  const int count = static_cast<int>(m_index.size());
  switch (mode) {
    case kDatPositionBegin:
      if (count == 0) return kDatOutsideIndex;
      m_nCursor = 0;
      break;
    case kDatPositionPrevKey: {
      if (m_nCursor < 0 || m_nCursor >= count) return kDatOutsideIndex;
      // Takes the last entry at or before the back link. With key frames at 1000, 5000 and 9000, a
      // link of 6000 selects the one at 5000, while a link of 500 gives kDatNoEarlier.
      const uint32_t link = m_current.dwBackLink;
      int found = -1;
      for (int i = count - 1; i >= 0; --i) {
        if (m_index[static_cast<size_t>(i)].dwOffset <= link) {
          found = i;
          break;
        }
      }
      if (found < 0) return kDatNoEarlier;
      m_nCursor = found;
      break;
    }
    case kDatPositionNextKey: {
      if (m_nCursor < 0 || m_nCursor >= count) return kDatOutsideIndex;
      // Takes the first entry at or behind the next chunk. With the same key frames, a current
      // chunk at 5000 linking to 5400 selects 9000; behind the last key frame nothing is found.
      const uint32_t next = m_current.dwNext;
      int found = -1;
      for (int i = 0; i < count; ++i) {
        if (m_index[static_cast<size_t>(i)].dwOffset >= next) {
          found = i;
          break;
        }
      }
      if (found < 0) return kDatOutsideIndex;
      m_nCursor = found;
      break;
    }
    default:
      return kDatBadMode;
  }
  const int r = ReadHeaderAt(m_index[static_cast<size_t>(m_nCursor)].dwOffset, m_bClosed ? 1 : kOpenFileRetries);
  return r == kDatOk ? kDatOk : kDatReadFailed;
}

// A time outside the recording still positions the reader, and the code then reports on which side
// it lay. That code is returned only if the key frame's header could be read.
int CRecReader::SeekKeyFrameToTime(int64_t time) {
  if (m_fd < 0 || m_index.empty()) return kDatNoFile;
  GetLogFile()->WriteLog(kLogInfo, "diskDat CRecReader::SeekKeyFrameToTime time:%lld, file:%s",
                         static_cast<long long>(time), m_szPath);
  const int last = static_cast<int>(m_index.size()) - 1;
  auto timeOf = [this](int i) { return m_index[static_cast<size_t>(i)].llTime; };
  int chosen = 0;
  int code = kDatOk;
  if (time < m_header.llStartTime) {
    chosen = 0;
    code = kDatNoEarlier;
  } else if (time > m_header.llEndTime) {
    chosen = last;
    code = kDatOutsideIndex;
  } else if (time <= timeOf(0)) {
    chosen = 0;
  } else if (time >= timeOf(last)) {
    chosen = last;
  } else {
    // time(lo) <= time < time(hi) holds throughout, whatever order the index has.
    int lo = 0;
    int hi = last;
    // mid lies strictly between lo and hi, so each round narrows the range until the two are
    // neighbours. Among equal times in a sorted index, lo ends on the last one.
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      if (timeOf(mid) <= time) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const int64_t before = timeOf(lo);
    const int64_t after = timeOf(hi);
    chosen = lo;
    // An exact hit stays on its own key frame and skips the comparison.
    if (before < time) {
      const __int128 sinceBefore = Diff(time, before);
      const __int128 untilAfter = Diff(after, time);
      // Three cases prefer the later key frame. With neighbours at 0 s and 1000 s, 400 s goes to
      // 1000 s, being over 300 s from the earlier one. With 100.2 s and 100.9 s, 100.3 s goes to
      // 100.9 s, as both share a whole second. With 100 s and 110 s, 106 s goes to 110 s as the
      // nearer, while the tie at 105 s stays on 100 s.
      if (sinceBefore > kSeekPreferNextAfterMicros || time / kMicrosPerSecond == after / kMicrosPerSecond ||
          untilAfter < sinceBefore) {
        chosen = hi;
      }
    }
  }

  GetLogFile()->WriteLog(kLogInfo, "diskDat CRecReader::SeekKeyFrameToTime time:%lld, file:%s, index:%d   0000",
                         static_cast<long long>(time), m_szPath, chosen);
  const int r = ReadHeaderAt(m_index[static_cast<size_t>(chosen)].dwOffset, m_bClosed ? 1 : kOpenFileSeekRetries);
  if (r == kDatOk) {
    GetLogFile()->WriteLog(kLogInfo,
                           "diskDat CRecReader::SeekKeyFrameToTime time:%lld, file:%s, index:%d  dstTime:%lld 1111",
                           static_cast<long long>(time), m_szPath, chosen, static_cast<long long>(m_current.llTime));
    return code;
  }
  GetLogFile()->WriteLog(kLogInfo, "diskDat CRecReader::SeekKeyFrameToTime time:%lld, file:%s, index:%d   222",
                         static_cast<long long>(time), m_szPath, chosen);
  // Nothing readable at the indexed offset counts as a read failure here, not as the end of the
  // data; a readable header with an invalid code is reported separately.
  return r == kDatEndOfData ? kDatReadFailed : kDatInvalidKeyChunk;
}

bool CRecReader::Repair(const char* path, int64_t* endTime) {
  if (!path) return false;
  uint64_t size = 0;
  int fd = OpenRegular(path, O_RDWR, &size);
  if (fd < 0) {
    std::printf("Repair file path:%s is fail !\n", path);
    return false;
  }
  DatFileHeader header;
  if (!PReadAll(fd, 0, &header, sizeof header)) {
    close(fd);
    return false;
  }
  // A closed marker alone is not enough: the start must be positive and in the past, and the end
  // must follow it. Otherwise the header is rebuilt as for an unclosed file.
  if (header.dwCloseMarker == kCloseMarkerClosed && header.llStartTime > 0 &&
      header.llStartTime < lunoq::UtcNowMicros() && header.llEndTime > header.llStartTime) {
    close(fd);
    if (endTime) *endTime = header.llEndTime;
    return true;
  }

  DatAudioBlock audio;
  if (!PReadAll(fd, header.dwAudioOffset, &audio, sizeof audio)) {
    close(fd);
    return false;
  }
  std::vector<uint8_t> area = ReadIndexArea(fd, size, header.dwIndexOffset);
  // The walk rejects chunks dated before this time, so a header without a start takes the time of
  // the first key entry as that bound.
  int64_t start = header.llStartTime;
  if (start == 0 && area.size() >= kIndexEntryBytes) {
    DatIndexEntry first;
    std::memcpy(&first, area.data(), sizeof first);
    if (CodeIs(first.code, kCodeKeyVideo)) start = first.llTime;
  }
  std::vector<DatIndexEntry> index;
  // The rebuild works on a copy that keeps all other header fields. The rebuilt index is a leading
  // part of the one on disk, so writing the new count in the header is enough and the entries need
  // no rewriting.
  DatFileHeader repaired = header;
  if (start <= 0 || !RebuildFromIndexArea(fd, size, path, area, audio, start, &repaired, &index)) {
    GetLogFile()->WriteLog(kLogError, "CRecReader::Repair: no end found, file %s left unchanged", path);
    close(fd);
    return false;
  }
  // Set only once the end is known, because readers trust the index count of a file marked closed.
  repaired.dwCloseMarker = kCloseMarkerClosed;
  if (!PWriteAll(fd, 0, &repaired, sizeof repaired)) {
    std::printf("Repair file path:%s is fail !\n", path);
    close(fd);
    return false;
  }
  close(fd);
  std::printf("%s- %d Repair file path:%s is sucessfully !\n", "recRead.cpp", __LINE__, path);
  if (endTime) *endTime = repaired.llEndTime;
  return true;
}

// Works on closed and unclosed files alike and repairs nothing, so the caller must check the close
// marker before relying on the end time. A missing extended block is no failure, but one that is
// announced and unreadable is; the header is then filled although the result is false.
bool CRecReader::ReadFileFacts(const char* path, DatFileFacts* facts) {
  if (!path || !facts) return false;
  *facts = DatFileFacts{};
  uint64_t size = 0;
  int fd = OpenRegular(path, O_RDONLY, &size);
  if (fd < 0) return false;
  bool ok = PReadAll(fd, 0, &facts->header, sizeof facts->header);
  if (ok && facts->header.dwExtMagic == kExtInfoMagic) {
    facts->bHasExtInfo = PReadAll(fd, kExtInfoOffset, &facts->ext, sizeof facts->ext);
    ok = facts->bHasExtInfo;
  }
  close(fd);
  return ok;
}
