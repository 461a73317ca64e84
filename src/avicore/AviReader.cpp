// The AR_ side: opens an AVI file, reads its header and index, builds the
// key-frame table and hands out the chunks of the movi list one at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "avicore/AviInternal.h"
#include "avicore/AviReaderInternal.h"
#include "helper/LogFile.h"

namespace avicore {
namespace {

// Re-synchronising scans this many bytes at a time (plus an 8-byte carry).
constexpr uint32_t kSyncBlock = 512000;
// Longest chunk length re-synchronising takes for a real chunk header.
constexpr uint32_t kSyncMaxLength = 511999;
// The key-frame table grows by this many entries at a time.
constexpr int kKeyGrowth = 4096;
// Chunks read at opening to find the start second when JUNK has none.
constexpr int kStartProbeReads = 20;
// movi size of an unfinished file once padded and without its list type.
constexpr uint64_t kUnfinishedMovi = 4278185984ull;
// Times above this (1 s) count as real presentation times.
constexpr uint64_t kMinRealTime = 1000000;
// Main-header flag: the file has an idx1 index.
constexpr uint32_t kHasIndexFlag = 0x10;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

size_t ReadSome(const AVIHandle_S* h, uint64_t offset, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(h->fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool ReadFull(const AVIHandle_S* h, uint64_t offset, void* buffer, size_t count) {
  if (h->mode != kModeRead) return ReadSome(h, offset, buffer, count) == count;
  return reinterpret_cast<const AviReaderHandle*>(h)->ahead.Read(h->fd, offset, buffer, count);
}

ChunkKind Classify(const AVIHandle_S* h, const unsigned char* c, int* track) {
  if (SameCode(c, "idx1")) return ChunkKind::Index;
  if (SameCode(c, "LIST")) return ChunkKind::List;
  if (SameCode(c, "03tm") || SameCode(c, "tm03")) return ChunkKind::TimeOther;
  if (SameCode(c, "04tm") || SameCode(c, "tm04")) return ChunkKind::TimeKey;
  if (SameCode(c, "02bt") || SameCode(c, "bt02")) return ChunkKind::Side;
  if (SameCode(c, "05al")) return ChunkKind::Alarm;
  if (SameCode(c, "06tp")) return ChunkKind::Skip;
  if (SameCode(c, "JUNK") || SameCode(c, "indx") || (Lower(c[0]) == 'i' && Lower(c[1]) == 'x') ||
      (Lower(c[2]) == 'i' && Lower(c[3]) == 'x'))
    return ChunkKind::Container;
  if (IsDigit(c[0]) && IsDigit(c[1])) {
    int stream = (c[0] - '0') * 10 + (c[1] - '0');
    unsigned char a = Lower(c[2]), b = Lower(c[3]);
    if (stream == h->videoStream && a == 'd' && (b == 'b' || b == 'c')) return ChunkKind::Video;
    if (a == 'w' && b == 'b') {
      for (int t = 0; t < h->trackCount; ++t) {
        if (h->trackStream[t] == stream) {
          if (track) *track = t;
          return ChunkKind::Audio;
        }
      }
    }
  }
  return ChunkKind::Unknown;
}

int FindKey(const AVIHandle_S* h, uint32_t offset) {
  if (h->keyCount <= 0) return -1;
  if (h->keyCursor >= 0 && h->keyCursor < h->keyCount && h->keyTable[h->keyCursor].offset == offset)
    return h->keyCursor;
  const AVIKeyEntry_S* begin = h->keyTable;
  const AVIKeyEntry_S* end = h->keyTable + h->keyCount;
  const AVIKeyEntry_S* it =
      std::lower_bound(begin, end, offset, [](const AVIKeyEntry_S& e, uint32_t o) { return e.offset < o; });
  if (it != end && it->offset == offset) return static_cast<int>(it - begin);
  return -1;
}

bool AppendKey(AVIHandle_S* h, uint32_t offset, uint32_t length, int64_t time) {
  if (h->keyCount >= h->keyCapacity) {
    size_t capacity = static_cast<size_t>(h->keyCapacity) + kKeyGrowth;
    void* grown = std::realloc(h->keyTable, capacity * sizeof(AVIKeyEntry_S));
    if (!grown) return false;
    h->keyTable = static_cast<AVIKeyEntry_S*>(grown);
    h->keyCapacity = static_cast<int32_t>(capacity);
  }
  h->keyTable[h->keyCount++] = AVIKeyEntry_S{offset, length, time};
  return true;
}

// A frame whose bytes say it is no key frame: an H.264 slice that is not an
// IDR picture, or an MPEG-4 video object plane that is not intra coded.
bool NotKeyByBitstream(const unsigned char* d, uint32_t length) {
  if (length >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] & 0x1F) == 1) return true;
  if (length >= 5 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1 && (d[4] & 0x1F) == 1) return true;
  if (length >= 5 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0xB6 && (d[4] >> 6) != 0) return true;
  return false;
}

namespace {

// Looks for the time chunk behind a video chunk. True when one was there.
bool ReadTimeChunk(AVIHandle_S* h, int* key, int64_t* time, int64_t* second) {
  unsigned char t[24];
  if (!ReadFull(h, h->pos, t, sizeof(t))) return false;
  ChunkKind kind = Classify(h, t, nullptr);
  if ((kind != ChunkKind::TimeKey && kind != ChunkKind::TimeOther) || Le32(t + 4) != 16) return false;
  h->pos += 24;
  *time = Le64(t + 8);
  *second = Le64(t + 16);
  if (kind == ChunkKind::TimeKey) {
    *key = 1;
    if (h->keyCount > 0) {
      int k = FindKey(h, h->lastPos);
      if (k >= 0) {
        h->keyCursor = k + 1;
        h->curTime = h->keyTable[k].time;
      }
    } else {
      h->curTime = *time;
    }
  } else {
    *key = 0;
  }
  if (h->keyCount == 0) *second = h->curTime;
  return true;
}

// Times of a video chunk without a time chunk, estimated from the frame rate.
void EstimateTime(AVIHandle_S* h, const unsigned char* data, uint32_t length, int* key, int64_t* time,
                  int64_t* second) {
  double d = FramePeriodExact(h->fps);
  int found = h->keyCount > 0 ? FindKey(h, h->lastPos) : -1;
  bool isKey;
  if (NotKeyByBitstream(data, length)) isKey = false;
  else if (h->keyCount > 0) isKey = found >= 0;  // the table lists every key frame of the file
  else isKey = true;
  if (!isKey) {
    *key = 0;
    *time = ToI64(static_cast<double>(h->curTime) + d);
    h->curTime = ToI64(static_cast<double>(h->curTime) + d + 0.5);
  } else {
    *key = 1;
    if (found >= 0) {
      h->keyCursor = found + 1;
      h->curTime = h->keyTable[found].time;
    } else {
      h->curTime = ToI64(static_cast<double>(h->curTime) + d + 0.5);
    }
    *time = h->curTime;
  }
  if (h->keyCount > 0) *second = SatAdd(h->curTime, -static_cast<int64_t>(h->startSecond) * 1000000);
  else *second = h->curTime;
}

// pos behind a chunk, kept inside the file so a huge length cannot wrap it.
void AdvancePast(AVIHandle_S* h, uint64_t at, uint64_t length) {
  uint64_t next = at + 8 + Padded(length);
  h->pos = static_cast<uint32_t>(std::min<uint64_t>(next, h->fileSize));
}

}  // namespace

int ReadChunk(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second) {
  if (h->fd < 0) return -1;
  uint64_t at = h->pos;
  h->lastPos = h->pos;
  unsigned char hdr[8];
  if (!ReadFull(h, at, hdr, 8)) return -1;
  uint32_t length = Le32(hdr + 4);
  int track = 0;
  ChunkKind kind = Classify(h, hdr, &track);
  switch (kind) {
    case ChunkKind::Index:
      return -1;
    case ChunkKind::List:
      // A list inside movi ("rec ") holds chunks: step into it.
      h->pos = static_cast<uint32_t>(std::min<uint64_t>(at + 12, h->fileSize));
      return 0;
    case ChunkKind::Container:
    case ChunkKind::TimeKey:
    case ChunkKind::TimeOther:
    case ChunkKind::Skip:
      AdvancePast(h, at, length);
      return 0;
    default:
      break;
  }
  if (length == 0 && kind != ChunkKind::Unknown) {
    // An empty chunk of a stream: other writers put one where a frame was
    // dropped. It holds nothing to hand out but still takes a frame period.
    if (kind == ChunkKind::Video) h->curTime = ToI64(static_cast<double>(h->curTime) + FramePeriodExact(h->fps));
    AdvancePast(h, at, 0);
    return 0;
  }
  if (length == 0 || length > static_cast<uint32_t>(kAviMaxChunkBytes)) {
    h->pos = static_cast<uint32_t>(at + 8);
    return -2;
  }
  if (kind == ChunkKind::Unknown) {
    AdvancePast(h, at, length);
    return 0;
  }
  // Reading stays inside the file as it was at opening (the handle's own
  // buffers are sized by it).
  if (at + 8 + length > h->fileSize || !ReadFull(h, at + 8, buffer, length)) return -1;
  AdvancePast(h, at, length);
  switch (kind) {
    case ChunkKind::Video:
      *type = kAviReadVideo;
      if (!ReadTimeChunk(h, key, time, second)) EstimateTime(h, buffer, length, key, time, second);
      break;
    case ChunkKind::Audio:
      *type = kAviReadAudio;
      *key = track;
      break;
    case ChunkKind::Side:
      *type = kAviReadSideData;
      *key = 0;
      break;
    default:
      *type = kAviReadAlarm;
      *key = 0;
      break;
  }
  return static_cast<int>(length);
}

// No chunk is longer than the file, so small files get small buffers.
size_t BufferBytes(const AVIHandle_S* h, size_t most) { return std::min<size_t>(most, h->fileSize + 16u); }

unsigned char* WorkBuffer(AVIHandle_S* h) {
  if (!h->workBuffer) h->workBuffer = static_cast<unsigned char*>(std::malloc(BufferBytes(h, kAviMaxChunkBytes)));
  return h->workBuffer;
}

bool Resync(AVIHandle_S* h, uint64_t limit) {
  if (!h->syncBuffer) h->syncBuffer = static_cast<unsigned char*>(std::malloc(BufferBytes(h, kSyncBlock + 8)));
  unsigned char* b = h->syncBuffer;
  if (!b) return false;
  struct stat st {};
  uint64_t size = h->fileSize;
  if (fstat(h->fd, &st) == 0 && st.st_size > 0)
    size = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), 0xFFFFFFFFull);
  uint64_t start = h->pos;
  uint64_t scanned = 0;
  std::memset(b, 0, 8);
  for (;;) {
    if (start + scanned >= limit) return false;
    if (start + scanned >= size) return false;
    uint64_t n = std::min<uint64_t>(BufferBytes(h, kSyncBlock + 8) - 8, size - start - scanned);
    if (!ReadFull(h, start + scanned, b + 8, n)) return false;
    uint64_t total = n + 8;
    for (uint64_t i = 0; i + 8 <= total; ++i) {
      const unsigned char* c = b + i;
      uint32_t length = Le32(c + 4);
      if (length < 1 || length > kSyncMaxLength) continue;
      bool code = false;
      switch (Classify(h, c, nullptr)) {
        case ChunkKind::Video:
        case ChunkKind::Audio:
        case ChunkKind::Side:
        case ChunkKind::Alarm:
        case ChunkKind::Skip:
        case ChunkKind::Index:
          code = true;
          break;
        default:
          code = SameCode(c, "07hd");
          break;
      }
      if (!code) continue;
      uint64_t found = start + scanned + i - 8;
      if (found < start) continue;  // inside the zeroed carry of the first block
      h->pos = h->lastPos = static_cast<uint32_t>(found);
      return true;
    }
    scanned += n;
    std::memmove(b, b + total - 8, 8);
  }
}

int ReadNext(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time, int64_t* second,
             uint64_t limit) {
  if (h->pos >= limit) return 0;
  bool resynced = false;
  int result = 0;
  do {
    *key = 0;
    result = ReadChunk(h, buffer, type, key, time, second);
    if (result == 0) continue;
    if (result == -2) {
      if (!Resync(h, limit)) return -2;
      resynced = true;
      continue;
    }
    if (result < 0) return result;
    if (resynced && !(*type == kAviReadVideo && *key != 0)) continue;
    return result;
  } while (h->pos < limit);
  return result;
}

namespace {

// The video stream's index code, exactly as our writer and AVI 1.0 writers spell it.
bool IsVideoIndexCode(const AVIHandle_S* h, const unsigned char* c) {
  if (!IsDigit(c[0]) || !IsDigit(c[1])) return false;
  int stream = (c[0] - '0') * 10 + (c[1] - '0');
  return stream == h->videoStream && c[2] == 'd' && (c[3] == 'b' || c[3] == 'c');
}

// Key-frame table from the idx1 entries. False when the index does not match
// the chunks of the file (then the chunks are scanned instead).
bool KeysFromIndex(AVIHandle_S* h, const unsigned char* idx, size_t entries, bool* noMemory) {
  // Offsets are absolute in our files and relative to the "movi" list type in
  // many others: the first entry that names a chunk tells which.
  uint64_t base = 0;
  for (size_t i = 0; i < entries && i < 16; ++i) {
    const unsigned char* e = idx + 16 * i;
    if (SameCode(e, "rec ") || SameCode(e, "LIST")) continue;
    uint64_t offset = Le32(e + 8);
    unsigned char code[4];
    uint64_t relativeBase = static_cast<uint64_t>(h->moviStart) - 4;
    if (ReadFull(h, offset, code, 4) && std::memcmp(code, e, 4) == 0) {
      base = 0;
    } else if (ReadFull(h, relativeBase + offset, code, 4) && std::memcmp(code, e, 4) == 0) {
      base = relativeBase;
    } else {
      GetLogFile()->WriteLog(kLogError, "AviParseInput: index entry %zu offset %llu matches no chunk", i,
                             static_cast<unsigned long long>(offset));
      return false;
    }
    break;
  }
  int64_t period = FramePeriod(h->fps);
  int64_t start = static_cast<int64_t>(h->startSecond) * 1000000;
  int64_t v = 0;
  for (size_t i = 0; i < entries; ++i) {
    const unsigned char* e = idx + 16 * i;
    if (!IsVideoIndexCode(h, e)) continue;
    uint32_t flags = Le32(e + 4);
    uint64_t offset = base + Le32(e + 8);
    uint32_t length = Le32(e + 12);
    if ((flags & 0x10) && offset + 8 + length <= h->fileSize) {
      if (!AppendKey(h, static_cast<uint32_t>(offset), length, period * v + start)) {
        *noMemory = true;
        return true;
      }
    }
    ++v;
  }
  h->indexVideoCount = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
  return true;
}

// Key-frame table from the chunks themselves, for a file whose index is cut
// short or does not match its chunks.
bool KeysFromScan(AVIHandle_S* h) {
  int64_t period = FramePeriod(h->fps);
  int64_t start = static_cast<int64_t>(h->startSecond) * 1000000;
  int64_t v = 0;
  uint64_t off = static_cast<uint64_t>(h->moviStart);
  unsigned char hdr[8];
  while (off + 8 <= h->fileSize && ReadFull(h, off, hdr, 8)) {
    ChunkKind kind = Classify(h, hdr, nullptr);
    if (kind == ChunkKind::Index) break;
    if (kind == ChunkKind::List) {
      off += 12;
      continue;
    }
    uint32_t length = Le32(hdr + 4);
    uint64_t next = off + 8 + Padded(length);
    if (next > h->fileSize) break;
    if (kind == ChunkKind::Video) {
      unsigned char t[24];
      bool isKey;
      if (ReadFull(h, next, t, sizeof(t)) && Le32(t + 4) == 16 &&
          (Classify(h, t, nullptr) == ChunkKind::TimeKey || Classify(h, t, nullptr) == ChunkKind::TimeOther)) {
        isKey = Classify(h, t, nullptr) == ChunkKind::TimeKey;
        next += 24;
      } else {
        unsigned char head[5] = {};
        size_t got = ReadSome(h, off + 8, head, std::min<uint32_t>(length, 5));
        isKey = !NotKeyByBitstream(head, static_cast<uint32_t>(got));
      }
      if (isKey && !AppendKey(h, static_cast<uint32_t>(off), length, period * v + start)) return false;
      ++v;
    }
    off = next;
  }
  h->indexVideoCount = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
  return true;
}

void SortKeys(AVIHandle_S* h) {
  auto byOffset = [](const AVIKeyEntry_S& a, const AVIKeyEntry_S& b) { return a.offset < b.offset; };
  if (!std::is_sorted(h->keyTable, h->keyTable + h->keyCount, byOffset))
    std::stable_sort(h->keyTable, h->keyTable + h->keyCount, byOffset);
}

enum class StreamKind { None, Video, Audio };

// Walks the hdrl data: stream headers and formats. False on a ninth track.
bool ParseHeaderList(AVIHandle_S* h, const std::vector<unsigned char>& hd, bool* videoSeen, bool* formatSeen,
                     uint32_t* mainFlags) {
  size_t len = hd.size();
  size_t i = 0;
  int stream = 0;
  StreamKind last = StreamKind::None;
  while (i + 8 <= len) {
    const unsigned char* c = hd.data() + i;
    if (SameCode(c, "LIST")) {
      i += 12;
      continue;
    }
    uint64_t m = Padded(Le32(c + 4));
    size_t d = i + 8;
    // Fields are read only inside both the chunk and the header data.
    size_t avail = static_cast<size_t>(std::min<uint64_t>(m, len - d));
    const unsigned char* p = hd.data() + d;
    if (SameCode(c, "avih")) {
      if (avail >= 16) *mainFlags = Le32(p + 12);
    } else if (SameCode(c, "strh")) {
      if (avail >= 4 && SameCode(p, "vids") && !*videoSeen) {
        if (avail >= 36) {
          std::memcpy(h->compressor, p + 4, 4);
          h->compressor[4] = 0;
          auto scale = static_cast<int32_t>(Le32(p + 20));
          auto rate = static_cast<int32_t>(Le32(p + 24));
          if (scale != 0) h->fps = static_cast<double>(rate) / scale;
          h->videoFrames = static_cast<int32_t>(Le32(p + 32));
        }
        h->videoStream = stream;
        *videoSeen = true;
        last = StreamKind::Video;
      } else if (avail >= 4 && SameCode(p, "auds")) {
        if (h->trackCount >= kAviMaxTracks) {
          std::fprintf(stderr, "error - only %d audio tracks supported\n", kAviMaxTracks);
          GetLogFile()->WriteLog(kLogError, "AviParseInput: more than %d audio streams", kAviMaxTracks);
          return false;
        }
        h->trackStream[h->trackCount++] = stream;
        last = StreamKind::Audio;
      } else {
        last = StreamKind::None;
      }
      ++stream;
    } else if (SameCode(c, "strf")) {
      if (last == StreamKind::Video && avail >= 12) {
        h->width = static_cast<int32_t>(Le32(p + 4));
        h->height = static_cast<int32_t>(Le32(p + 8));
        *formatSeen = true;
      } else if (last == StreamKind::Audio && avail >= 16) {
        AVITrack_S& t = h->tracks[h->trackCount - 1];
        t.format = Le16(p);
        t.channels = Le16(p + 2);
        t.rate = static_cast<int32_t>(Le32(p + 4));
        t.bitRate = static_cast<int32_t>(Le32(p + 8) * 8u / 1000u);
        t.bits = Le16(p + 14);
      }
      last = StreamKind::None;
    }
    i = static_cast<size_t>(std::min<uint64_t>(d + m, len));
  }
  return true;
}

const char* ParseInput(AVIHandle_S* h) {
  int fd = h->fd;
  unsigned char* sync = h->syncBuffer;
  unsigned char* work = h->workBuffer;
  std::memset(h, 0, sizeof(*h));
  h->fd = fd;
  h->syncBuffer = sync;
  h->workBuffer = work;
  h->mode = kModeRead;
  h->cacheSlot = -1;
  h->videoStream = -1;
  for (int& s : h->trackStream) s = -1;

  struct stat st {};
  if (fstat(fd, &st) != 0) return "cannot stat";
  h->fileSize =
      static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), 0xFFFFFFFFull));
  unsigned char riff[12];
  if (!ReadFull(h, 0, riff, 12) || !SameCode(riff, "RIFF") || !SameCode(riff + 8, "AVI ")) return "not a RIFF AVI file";

  std::vector<unsigned char> header;
  bool haveHeader = false;
  bool videoSeen = false, formatSeen = false, unfinished = false;
  uint32_t mainFlags = 0;
  std::vector<unsigned char> index;
  bool indexCut = false;
  uint64_t off = 12;
  unsigned char hdr[8];
  while (off + 8 <= h->fileSize && ReadFull(h, off, hdr, 8)) {
    uint64_t n = Padded(Le32(hdr + 4));
    off += 8;
    if (SameCode(hdr, "LIST")) {
      unsigned char type[4];
      if (!ReadFull(h, off, type, 4)) return "short list type";
      off += 4;
      n = n >= 4 ? n - 4 : 0;
      if (SameCode(type, "hdrl") && !haveHeader) {
        // Bounded by the file: a size field cannot make us allocate more.
        if (n > h->fileSize - std::min<uint64_t>(off, h->fileSize)) return "header list cut short";
        header.resize(n);
        if (!ReadFull(h, off, header.data(), n)) return "header list cut short";
        haveHeader = true;
        // The streams are known before the movi list is looked at.
        if (!ParseHeaderList(h, header, &videoSeen, &formatSeen, &mainFlags)) return "too many audio streams";
        std::vector<unsigned char>().swap(header);
        off += n;
      } else if (SameCode(type, "movi")) {
        h->moviStart = static_cast<int32_t>(off);
        if (h->startSecond == 0) {
          unsigned char* buffer = WorkBuffer(h);
          if (!buffer) return "no memory";
          h->pos = static_cast<uint32_t>(off);
          for (int r = 0; r < kStartProbeReads; ++r) {
            int type = 0, key = 0;
            int64_t t = 0, s = 0;
            int got = ReadNext(h, buffer, &type, &key, &t, &s, UINT64_MAX);
            if (got < 0) break;
            // Only a time chunk's time counts, not an estimate from the frame rate.
            unsigned char behind[4];
            bool timed = got > 0 && type == kAviReadVideo && h->pos >= 24 && ReadFull(h, h->pos - 24u, behind, 4) &&
                         (SameCode(behind, "03tm") || SameCode(behind, "04tm") || SameCode(behind, "tm03") ||
                          SameCode(behind, "tm04"));
            if (timed && static_cast<uint64_t>(t) > kMinRealTime) {
              h->startSecond = static_cast<uint32_t>(static_cast<uint64_t>(t) / 1000000u);
              break;
            }
          }
          // The probe leaves no trace in the reader's position and times.
          h->curTime = 0;
          h->lastPos = 0;
          h->keyCursor = 0;
        }
        if (n == kUnfinishedMovi) {
          unfinished = true;
          break;
        }
        off += n;
      } else {
        off += n;
      }
    } else if (SameCode(hdr, "idx1")) {
      uint64_t length = Le32(hdr + 4);
      if (off + length > h->fileSize) {
        indexCut = true;
        break;
      }
      index.resize(length / 16 * 16);
      if (!ReadFull(h, off, index.data(), index.size())) {
        indexCut = true;
        break;
      }
      off += n;
    } else if (SameCode(hdr, "JUNK")) {
      if (n >= 4) {
        unsigned char first[4];
        if (!ReadFull(h, off, first, 4)) return "short JUNK chunk";
        h->startSecond = Le32(first);
      }
      off += n;
    } else {
      off += n;
    }
  }
  if (!haveHeader) return "no hdrl list";
  if (h->moviStart == 0) return "no movi list";
  if (!videoSeen || !formatSeen) return "no video stream header or format";

  // A finished file whose main header promises an index but whose idx1 is
  // missing or cut short is scanned; an unfinished one has no index by design.
  bool scan = indexCut || (index.empty() && !unfinished && (mainFlags & kHasIndexFlag) != 0);
  if (!index.empty() && !indexCut) {
    bool noMemory = false;
    if (!KeysFromIndex(h, index.data(), index.size() / 16, &noMemory)) {
      scan = true;
      h->keyCount = 0;
    }
    if (noMemory) return "no memory for the key-frame table";
  }
  if (scan) {
    GetLogFile()->WriteLog(kLogError, "AviParseInput: index %s, scanning the chunks of %u bytes",
                           indexCut ? "cut short" : "missing or not matching", h->fileSize);
    if (!KeysFromScan(h)) return "no memory for the key-frame table";
  }
  SortKeys(h);
  h->pos = static_cast<uint32_t>(h->moviStart);
  h->keyCursor = 0;
  return nullptr;
}

}  // namespace

}  // namespace avicore

using namespace avicore;

LUNOQ_EXPORT AVIHandle_S* AR_OpenFile(const char* path) {
  if (!path) return nullptr;
  auto* reader = new (std::nothrow) AviReaderHandle;
  if (!reader) return nullptr;
  AVIHandle_S* h = &reader->handle;
  h->mode = kModeRead;
  h->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (h->fd < 0) {
    GetLogFile()->WriteLog(kLogError, "AviOpenInput: cannot open path=%s errno=%d", path, errno);
    delete reader;
    return nullptr;
  }
  if (const char* why = ParseInput(h)) {
    GetLogFile()->WriteLog(kLogError, "AviParseInput: %s, path=%s size=%u", why, path, h->fileSize);
    AR_CloseFile(h);
    return nullptr;
  }
  h->currentTrack = 0;
  return h;
}

LUNOQ_EXPORT int AR_ReadHeader(AVIHandle_S* h, AVIReadInfo_S* info, void* /*extendedHeader*/) {
  if (!h || !info) return -1;
  std::memset(info, 0, sizeof(*info));
  info->width = h->width;
  info->height = h->height;
  info->fps = h->fps;
  std::memcpy(info->compressor, h->compressor, sizeof(info->compressor));
  if (h->currentTrack >= 0 && h->currentTrack < h->trackCount) {
    const AVITrack_S& t = h->tracks[h->currentTrack];
    info->channels = t.channels;
    info->rate = t.rate;
    info->bits = t.bits;
    info->format = t.format;
    info->bitRate = t.bitRate;
  }
  return info->bitRate;
}

LUNOQ_EXPORT int AR_ReadFrame(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time,
                              int64_t* second) {
  if (!h || !buffer || h->mode != kModeRead) return -1;
  int t = 0, k = 0;
  int64_t tm = 0, s = 0;
  int r = ReadNext(h, buffer, type ? type : &t, key ? key : &k, time ? time : &tm, second ? second : &s, UINT64_MAX);
  return r;
}

LUNOQ_EXPORT int64_t AR_GetLastPos(AVIHandle_S* h) {
  if (!h) return -1;
  return static_cast<int64_t>(static_cast<int32_t>(h->lastPos));
}

LUNOQ_EXPORT void AR_WKZhead(AVIHandle_S*, void*, int) {}
