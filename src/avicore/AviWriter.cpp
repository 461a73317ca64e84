// The AW_ side: writes AVI files with a 2048-byte header, video chunks
// followed by time chunks, audio and side-data chunks, and an idx1 index.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "avicore/AviInternal.h"
#include "avicore/AviReaderInternal.h"
#include "helper/Lock.h"
#include "helper/LogFile.h"

// Builds an AVI file through a handle: opening claims a write-cache slot and reserves a zeroed
// 2048-byte header, the set calls rewrite a provisional header at offset 0, and frames are
// appended as padded chunks. A frame passes a size check, goes through its slot's cache and only
// then updates the index and counters, so a refused frame leaves these as they were. Between calls
// that succeed, the handle's cacheStart plus the slot's used bytes equals pos. Closing must flush
// the cache first, then write the index at pos, and last the final header, whose sizes depend on
// both. Declare tracks before the first frame, because their number decides chunk names.
LUNOQ_LOG_MODULE("avicore");

namespace avicore {
namespace {

// Writers open at once in a process; each owns one slot of the write cache.
constexpr int kCacheSlots = 20;
// Bytes each slot collects before they reach the file in one write.
constexpr uint32_t kCacheBytes = 524288;
// Video keeps the file below 2 GiB with this margin for the chunks that follow.
constexpr uint64_t kVideoMargin = 10485760;
// Video is refused once pos plus length reaches 2147483648 - 10485760 = 2136997888. Audio and side
// data are held only to kAviSizeLimit, so they can still follow after video has stopped.
constexpr uint64_t kVideoLimit = 0x80000000ull;
// The index grows by this many entries at a time.
constexpr int kIndexGrowth = 4096;
// Bytes of a time chunk (header and two 64-bit times).
constexpr uint32_t kTimeChunkBytes = 24;

// A null owner marks a free slot. The file offset of the buffer's first byte is kept in the
// owner's cacheStart, not here.
struct CacheSlot {
  AVIHandle_S* owner = nullptr;
  unsigned char* buffer = nullptr;
  uint32_t used = 0;
};

CacheSlot g_slots[kCacheSlots];
// Covers claiming and releasing slots only. Cached bytes are filled and flushed without it, so
// calls on one handle must not overlap. The function-local static is constructed on first use,
// whatever the order of static initialisation.
CMutexLock& SlotLock() {
  static CMutexLock lock;
  return lock;
}

// Uses pwrite with explicit offsets, so the header can be rewritten at 0 without moving any file
// position the chunks depend on. Zero length succeeds without a system call.
bool WriteAll(int fd, const unsigned char* data, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = pwrite(fd, data, length, static_cast<off_t>(offset));
    // Interrupted before any byte was written: repeat the same range. A short write instead
    // advances all three values below and continues with the rest.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, otherwise the loop could spin without progress.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Borrows its data for the duration of one WritePieces call. Length 0 is allowed and stands for a
// pad byte that is not needed.
struct Piece {
  const unsigned char* data;
  uint32_t length;
};

// Writes the pieces as one unit behind the cached bytes: either every byte is
// taken (in the cache or in the file) and pos advances, or pos stays and a
// later chunk overwrites whatever reached the file.
bool WritePieces(AVIHandle_S* h, const Piece* pieces, int count) {
  if (h->cacheSlot < 0) return false;
  CacheSlot& slot = g_slots[h->cacheSlot];
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].length;
  // With 500000 bytes cached, a 30000-byte unit would reach 530000, above 524288, so the cache is
  // flushed and the unit starts at its beginning. A failed flush leaves pos and the cache
  // unchanged.
  if (slot.used + total > kCacheBytes) {
    if (!FlushCache(h)) return false;
  }
  // Either the unit fitted behind the cached bytes or the flush above set used to 0, so the copy
  // cannot run past the buffer.
  if (total <= kCacheBytes) {
    for (int i = 0; i < count; ++i) {
      if (pieces[i].length) std::memcpy(slot.buffer + slot.used, pieces[i].data, pieces[i].length);
      slot.used += pieces[i].length;
    }
  } else {
    // A unit larger than the whole cache has forced the flush above, so nothing cached is waiting
    // and pos is the true end of the written chunks.
    uint64_t offset = h->pos;
    for (int i = 0; i < count; ++i) {
      if (!WriteAll(h->fd, pieces[i].data, pieces[i].length, offset)) return false;
      offset += pieces[i].length;
    }
    // The cache is empty but its start must move behind the direct write, or the next flush would
    // overwrite these bytes.
    h->cacheStart = static_cast<uint32_t>(h->pos + total);
  }
  // Fits 32 bits because the callers check FitsSizeLimit first.
  h->pos = static_cast<uint32_t>(h->pos + total);
  return true;
}

// Makes room for one more index entry before the chunk is written, so that a
// written chunk always gets its entry.
bool ReserveIndexEntry(AVIHandle_S* h) {
  if (h->indexCount < h->indexCapacity) return true;
  size_t capacity = static_cast<size_t>(h->indexCapacity) + kIndexGrowth;
  // The result goes into a separate pointer so that a failed realloc leaves the old index valid.
  // The first call passes the null pointer left by calloc, which acts as malloc.
  void* grown = std::realloc(h->index, capacity * sizeof(AVIIndexEntry_S));
  if (!grown) return false;
  h->index = static_cast<AVIIndexEntry_S*>(grown);
  h->indexCapacity = static_cast<int32_t>(capacity);
  return true;
}

// Needs a successful ReserveIndexEntry beforehand, as it does no bounds check, and must run after
// WritePieces so that no entry points at an unwritten chunk.
void AddIndexEntry(AVIHandle_S* h, const char* code, uint32_t flags, uint32_t offset, uint32_t length) {
  AVIIndexEntry_S& e = h->index[h->indexCount++];
  std::memcpy(e.code, code, 4);
  e.flags = flags;
  e.offset = offset;
  e.length = length;
  // The largest indexed length becomes the video stream's suggested buffer size in the final
  // header.
  if (static_cast<int64_t>(length) > h->maxChunkLength) h->maxChunkLength = static_cast<int32_t>(length);
}

// Chunk header plus pad byte around one data block.
struct ChunkFrame {
  unsigned char header[8];
  unsigned char pad = 0;
  ChunkFrame(const char* code, uint32_t length) { PutChunk(header, code, length); }
};

// Leaves room for closing the file: 16 bytes per existing entry, 16 for the new one, and 16 for
// the 8-byte headers of this chunk and of the index. For the first chunk of 1000 bytes at 2048
// that gives 2048 + 1000 + 32 = 3080. The sum is 64-bit so it cannot wrap.
bool FitsSizeLimit(const AVIHandle_S* h, uint32_t length) {
  uint64_t end = static_cast<uint64_t>(h->pos) + length + 16ull * (static_cast<uint64_t>(h->indexCount) + 2);
  return end <= kAviSizeLimit;
}

// Chunk names: stream numbers 2 to 4 are audio once a file has two tracks.
bool WideNames(const AVIHandle_S* h) { return h->trackCount >= 2; }

// Checks and index growth come before the write, counters after it, so a failure at any step
// leaves no half-counted frame.
int WriteVideo(AVIHandle_S* h, const unsigned char* data, uint32_t length, int key, int64_t time) {
  if (static_cast<uint64_t>(h->pos) + kVideoMargin + length >= kVideoLimit) return -1;
  if (!FitsSizeLimit(h, length)) return -1;
  if (!ReserveIndexEntry(h)) return -1;
  const char* timeCode = WideNames(h) ? (key ? "tm04" : "tm03") : (key ? "04tm" : "03tm");
  ChunkFrame video("00db", length);
  unsigned char timeChunk[kTimeChunkBytes];
  PutChunk(timeChunk, timeCode, 16);
  Put64(timeChunk + 8, time);
  Put64(timeChunk + 16, time);
  // Frame and time chunk go out as one unit, so pos never advances past a frame without its time.
  // A 1001-byte frame takes 8 + 1001 + 1 + 24 = 1034 bytes.
  Piece pieces[] = {{video.header, 8}, {data, length}, {&video.pad, length & 1u}, {timeChunk, kTimeChunkBytes}};
  // Taken before WritePieces moves pos, since the index needs the offset of the chunk header. The
  // time chunk gets no entry of its own.
  uint32_t offset = h->pos;
  if (!WritePieces(h, pieces, 4)) return -1;
  AddIndexEntry(h, "00db", key ? 0x10u : 0u, offset, length);
  ++h->videoFrames;
  h->lastPos = offset;
  return 0;
}

// The key argument selects the track here, and only when two or more are declared; otherwise it is
// ignored and track 0 is used.
int WriteAudio(AVIHandle_S* h, const unsigned char* data, uint32_t length, int key) {
  int track = 0;
  if (h->trackCount >= 2) {
    if (key < 0 || key >= h->trackCount) return -1;
    track = key;
  }
  if (!FitsSizeLimit(h, length)) return -1;
  if (!ReserveIndexEntry(h)) return -1;
  // "0%1dwb" of the track's stream number: "01wb" to "08wb".
  const char code[5] = {'0', static_cast<char>('1' + track), 'w', 'b', 0};
  ChunkFrame chunk(code, length);
  Piece pieces[] = {{chunk.header, 8}, {data, length}, {&chunk.pad, length & 1u}};
  uint32_t offset = h->pos;
  if (!WritePieces(h, pieces, 3)) return -1;
  AddIndexEntry(h, code, 0, offset, length);
  AVITrack_S& t = h->tracks[track];
  // Added as unsigned so that passing 2 GiB is defined; PutAudioList reads the total back as
  // unsigned.
  t.audioBytes = static_cast<int32_t>(static_cast<uint32_t>(t.audioBytes) + length);
  ++t.audioChunks;
  h->lastPos = offset;
  return 0;
}

// Adds no index entry, so it needs no ReserveIndexEntry and does not affect the largest chunk
// length.
int WriteSideData(AVIHandle_S* h, const unsigned char* data, uint32_t length) {
  if (!FitsSizeLimit(h, length)) return -1;
  ChunkFrame chunk(WideNames(h) ? "bt02" : "02bt", length);
  Piece pieces[] = {{chunk.header, 8}, {data, length}, {&chunk.pad, length & 1u}};
  uint32_t offset = h->pos;
  if (!WritePieces(h, pieces, 3)) return -1;
  h->lastPos = offset;
  return 0;
}

// Sizes of an audio stream: S (four times the block align) and R (bytes per second).
struct AudioSizes {
  uint32_t s;
  uint32_t r;
};

AudioSizes SizesOf(const AVITrack_S& t, bool final) {
  // Bytes per sample, rounded up, times channels: 16 bits and 2 channels give 4. The minimum of 4
  // keeps the later s / 4 at 1 or more and the division by s valid.
  int64_t s = ((static_cast<int64_t>(t.bits) + 7) / 8) * t.channels;
  if (s < 4) s = 4;
  // Converts kbit/s to bytes per second: 64 becomes 8000.
  uint32_t byBitRate = static_cast<uint32_t>(static_cast<int64_t>(t.bitRate) * 125);
  AudioSizes out{};
  if (t.format == 0x50) {
    out.s = 4;
    out.r = byBitRate;
  } else if (final && t.format == 1) {
    // For 16-bit stereo at 8000 Hz, s = 4 becomes 16, giving a block align of 4 and a rate of 16 *
    // 8000 / 4 = 32000 bytes per second. 16-bit mono gives 8, then 2 and 16000.
    out.s = static_cast<uint32_t>(t.channels >= 2 ? 4 * s : 2 * s);
    out.r = static_cast<uint32_t>(static_cast<uint64_t>(out.s) * static_cast<uint32_t>(t.rate) / 4);
  } else {
    out.s = static_cast<uint32_t>(s);
    out.r = byBitRate;
  }
  return out;
}

// Writes one audio stream list at p; returns its end.
uint32_t PutAudioList(unsigned char* b, uint32_t p, const AVITrack_S& t, bool final) {
  AudioSizes z = SizesOf(t, final);
  bool mpeg = final && t.format == 0x50;
  uint32_t strfSize = final ? (mpeg ? 30 : 18) : 16;
  // The 92 bytes are 12 for the list header and type, 72 for the strh chunk and 8 for the strf
  // header. A final format 1 track therefore takes 110 bytes, a final 0x50 track 122.
  uint32_t end = p + 92 + strfSize;
  PutList(b + p, end - (p + 8), "strl");
  StreamHeader strh;
  strh.type = "auds";
  strh.scale = z.s / 4;
  strh.rate = z.r;
  // Stream length in blocks, that is bytes divided by s / 4: 32000 bytes with s = 16 make 8000.
  // The product is 64-bit because four times the byte count may exceed 32 bits.
  strh.length = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(t.audioBytes)) * 4 / z.s);
  strh.quality = 0xFFFFFFFFu;
  strh.sampleSize = z.s / 4;
  uint32_t q = p + 12 + PutStreamHeader(b + p + 12, 64, strh);
  WaveFormat wave;
  wave.format = static_cast<uint32_t>(t.format);
  wave.channels = static_cast<uint32_t>(t.channels);
  wave.sampleRate = static_cast<uint32_t>(t.rate);
  wave.byteRate = z.r;
  wave.blockAlign = z.s / 4;
  wave.bits = static_cast<uint32_t>(t.bits);
  PutWaveFormat(b + q, strfSize, wave);
  if (final) {
    // Offset 24 lies behind the strf header and the 16-byte base format and holds the number of
    // extra bytes: 12 turns the 18-byte format into the 30 reserved above.
    Put16(b + q + 24, mpeg ? 12 : 0);
    if (mpeg) {
      Put16(b + q + 26, 1);
      Put32(b + q + 28, 2);
      Put16(b + q + 32, t.rate < 32000 ? 576 : 1152);
      Put16(b + q + 34, 1);
      Put16(b + q + 36, 0);
    }
  }
  return end;
}

// "Wed Jan  2 02:03:55 1980" in English whatever the locale.
void FormatCloseTime(char* out, size_t size) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm lt {};
  localtime_r(&now, &lt);
  // The result has 24 characters and so fits the caller's 32-byte buffer. The remainders keep both
  // table lookups in range.
  std::snprintf(out, size, "%s %s %2d %02d:%02d:%02d %04d", kDays[lt.tm_wday % 7], kMonths[lt.tm_mon % 12], lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, lt.tm_year + 1900);
}

// Builds the 2048-byte header. final: the closing header with the index at
// indexOffset (written or not); otherwise the provisional one.
void BuildHeader(const AVIHandle_S* h, bool final, bool indexWritten, uint32_t indexOffset, unsigned char* b) {
  std::memset(b, 0, kAviHeaderBytes);
  // A RIFF size leaves out its own 8-byte header. For the final header, pos must already include
  // the index if that was written.
  PutChunk(b, "RIFF", final ? h->pos - 8 : kAviProvisionalSize);
  PutCode(b + 8, "AVI ");
  PutCode(b + 12, "LIST");
  PutCode(b + 20, "hdrl");
  PutChunk(b + 24, "avih", 56);
  Put32(b + 32, static_cast<uint32_t>(FramePeriod(h->fps)));
  Put32(b + 44, final && indexWritten ? 0x10010u : 0x10000u);
  Put32(b + 48, final ? static_cast<uint32_t>(h->videoFrames) : 0);
  Put32(b + 56, static_cast<uint32_t>(h->trackCount + 1));
  Put32(b + 64, static_cast<uint32_t>(h->width));
  Put32(b + 68, static_cast<uint32_t>(h->height));

  PutList(b + 88, 124, "strl");
  StreamHeader strh;
  strh.type = "vids";
  strh.handler = h->compressor;
  strh.scale = 1000000;
  // Rate over scale is the frame rate: 25 fps is stored as 25000000 over 1000000. An unusable rate
  // is stored as 0.
  strh.rate = UsableFps(h->fps) ? ToU32(h->fps * 1000000.0 + 0.5) : 0;
  strh.length = static_cast<uint32_t>(h->videoFrames);
  strh.suggestedBufferSize = final ? static_cast<uint32_t>(h->maxChunkLength) : 0;
  strh.quality = 0xFFFFFFFFu;
  uint32_t strf = 100 + PutStreamHeader(b + 100, 64, strh);
  BitmapFormat bitmap;
  bitmap.width = static_cast<uint32_t>(h->width);
  bitmap.height = static_cast<uint32_t>(h->height);
  if (std::strncmp(h->compressor, "DIB", 3) != 0) bitmap.compression = h->compressor;
  bitmap.imageSize = static_cast<uint32_t>(h->width) * static_cast<uint32_t>(h->height);
  PutBitmapFormat(b + strf, bitmap);

  uint32_t e = 220;
  for (int k = 0; k < h->trackCount && k < kAviMaxTracks; ++k) e = PutAudioList(b, e, h->tracks[k], final);
  // Filled in last because the end of the header list is known only after the tracks. With no
  // track it is 220 - 20 = 200.
  Put32(b + 16, e - 20);

  uint32_t junk = e;
  if (final) {
    PutList(b + e, 76, "INFO");
    PutChunk(b + e + 12, "INAM", 64);
    b[e + 20] = '\t';
    PutChunk(b + e + 84, "ISFT", 64);
    std::snprintf(reinterpret_cast<char*>(b + e + 92), 64, "%s-%s", "guvcview", "0.9");
    PutChunk(b + e + 156, "ICMT", 64);
    char when[32];
    FormatCloseTime(when, sizeof(when));
    std::snprintf(reinterpret_cast<char*>(b + e + 164), 64, "\t%s", when);
    // The list header takes 12 bytes and the three text chunks 72 each, 228 together. Even eight
    // tracks of 122 bytes end at 1196 and this block at 1424, well before the movi list at 2036.
    junk = e + 228;
  }
  // Fills the gap up to 2036, so the 12-byte movi list header ends exactly at 2048, where the
  // chunks begin.
  PutChunk(b + junk, "JUNK", 2036 - (junk + 8));
  Put32(b + junk + 8, h->startSecond);

  // The list size counts from 2044, behind the code and size fields, up to the index. A file
  // without chunks has its index at 2048 and so a size of 4, the list type alone.
  PutList(b + 2036, final ? indexOffset - 2044 : kAviProvisionalSize, "movi");
}

// Goes straight to the file, past the cache. It may run while chunks are cached because they start
// at 2048, behind the header.
int UpdateHeader(AVIHandle_S* h) {
  unsigned char header[kAviHeaderBytes];
  BuildHeader(h, false, false, 0, header);
  return WriteAll(h->fd, header, sizeof(header), 0) ? 0 : -1;
}

AVIHandle_S* OpenOutput(const char* path) {
  if (!path) return nullptr;
  // Zeroed memory matters: the index and the buffers must be null for realloc and the frees at
  // closing, and the counters must start at 0.
  auto* h = static_cast<AVIHandle_S*>(std::calloc(1, sizeof(AVIHandle_S)));
  if (!h) return nullptr;
  // Both need -1 for "none", since 0 is a valid descriptor and a valid slot.
  h->fd = -1;
  h->cacheSlot = -1;
  h->mode = kModeWrite;
  {
    // Claim a slot before touching the file, so a refused open leaves any
    // existing file as it was.
    CAutoLock guard(&SlotLock());
    for (int i = 0; i < kCacheSlots; ++i) {
      if (!g_slots[i].owner) {
        h->cacheSlot = i;
        break;
      }
    }
    if (h->cacheSlot < 0) {
      GetLogFile()->WriteLog(kLogError, "AviOpenOutput: all %d write cache slots taken, path=%s", kCacheSlots, path);
      std::free(h);
      return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(std::calloc(1, kCacheBytes));
    if (!buffer) {
      std::free(h);
      return nullptr;
    }
    g_slots[h->cacheSlot].owner = h;
    g_slots[h->cacheSlot].buffer = buffer;
    g_slots[h->cacheSlot].used = 0;
  }
  h->fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (h->fd < 0) {
    GetLogFile()->WriteLog(kLogError, "AviOpenOutput: cannot create path=%s errno=%d", path, errno);
    // The guard's block has ended by now, which matters because ReleaseCacheSlot takes the same
    // lock.
    ReleaseCacheSlot(h);
    std::free(h);
    return nullptr;
  }
  static const unsigned char kZeros[kAviHeaderBytes] = {};
  if (!WriteAll(h->fd, kZeros, sizeof(kZeros), 0)) {
    GetLogFile()->WriteLog(kLogError, "AviOpenOutput: cannot write the header region, path=%s errno=%d", path, errno);
    close(h->fd);
    ReleaseCacheSlot(h);
    std::free(h);
    return nullptr;
  }
  // Both offsets start behind the header; the cache is empty, so they must be equal.
  h->pos = kAviHeaderBytes;
  h->cacheStart = kAviHeaderBytes;
  return h;
}

}  // namespace

// On failure cacheStart and used stay as they are, so a later call writes the same bytes to the
// same place again. A handle without a slot has nothing to flush and succeeds.
bool FlushCache(AVIHandle_S* h) {
  if (h->cacheSlot < 0) return true;
  CacheSlot& slot = g_slots[h->cacheSlot];
  if (slot.used == 0) return true;
  if (!WriteAll(h->fd, slot.buffer, slot.used, h->cacheStart)) return false;
  h->cacheStart += slot.used;
  slot.used = 0;
  return true;
}

// Drops bytes still cached, so FlushCache has to come first. Afterwards WritePieces refuses this
// handle, and a second release does nothing.
void ReleaseCacheSlot(AVIHandle_S* h) {
  if (h->cacheSlot < 0) return;
  CAutoLock guard(&SlotLock());
  CacheSlot& slot = g_slots[h->cacheSlot];
  std::free(slot.buffer);
  slot = CacheSlot{};
  h->cacheSlot = -1;
}

// Expects the cache to be flushed, as it writes directly at pos. With three entries and pos 5000,
// the index takes 8 + 48 bytes, pos becomes 5056, the RIFF size 5048 and the movi size 2956.
int FinishOutput(AVIHandle_S* h) {
  uint32_t indexOffset = h->pos;
  size_t indexBytes = 16u * static_cast<size_t>(h->indexCount);
  unsigned char chunkHeader[8];
  PutChunk(chunkHeader, "idx1", static_cast<uint32_t>(indexBytes));
  bool indexWritten = WriteAll(h->fd, chunkHeader, 8, indexOffset) &&
                      (indexBytes == 0 || WriteAll(h->fd, reinterpret_cast<const unsigned char*>(h->index), indexBytes,
                                                   indexOffset + 8ull));
  if (indexWritten) {
    // Advances only for a complete index. Otherwise pos stays at the end of the chunks, the
    // truncation below cuts off a partial index, and the header is built without the index flag.
    h->pos = static_cast<uint32_t>(h->pos + 8 + indexBytes);
  } else {
    GetLogFile()->WriteLog(kLogError, "AviFinishOutput: index of %d entries not written at %u errno=%d", h->indexCount,
                           indexOffset, errno);
  }
  unsigned char header[kAviHeaderBytes];
  BuildHeader(h, true, indexWritten, indexOffset, header);
  // Written last, so the provisional header stays in place until the index has been tried. The
  // truncation also removes remains of a failed direct write behind pos.
  if (!WriteAll(h->fd, header, sizeof(header), 0) || ftruncate(h->fd, static_cast<off_t>(h->pos)) != 0) {
    GetLogFile()->WriteLog(kLogError, "AviFinishOutput: final header not written errno=%d", errno);
    return -1;
  }
  return indexWritten ? 0 : -1;
}

}  // namespace avicore

using namespace avicore;

LUNOQ_EXPORT AVIHandle_S* AW_OpenFile(const char* path) { return OpenOutput(path); }

LUNOQ_EXPORT int AW_Set_Video(AVIHandle_S* h, int width, int height, double fps, const char* compressor) {
  if (!h || h->mode != kModeWrite) return -1;
  h->width = width;
  h->height = height;
  h->fps = fps;
  // Clearing all 8 bytes and copying at most 4 keeps the code zero-terminated, also when a shorter
  // one replaces a longer one.
  std::memset(h->compressor, 0, sizeof(h->compressor));
  if (compressor && std::strncmp(compressor, "RGB", 3) != 0) {
    for (int i = 0; i < 4 && compressor[i]; ++i) h->compressor[i] = compressor[i];
  }
  return UpdateHeader(h);
}

LUNOQ_EXPORT int AW_Set_Audio(AVIHandle_S* h, int channels, int rate, int bits, int format, int bitRate) {
  if (!h || h->mode != kModeWrite) return -1;
  if (h->trackCount >= kAviMaxTracks) {
    GetLogFile()->WriteLog(kLogError, "AW_Set_Audio: only %d audio tracks supported", kAviMaxTracks);
    return -1;
  }
  AVITrack_S& t = h->tracks[h->trackCount];
  t.channels = channels;
  t.rate = rate;
  t.bits = bits;
  t.format = format;
  t.bitRate = bitRate;
  // Reaching two tracks switches the names of later time and side-data chunks, so a track declared
  // between frames would leave both kinds of names in one file.
  h->currentTrack = h->trackCount;
  ++h->trackCount;
  return UpdateHeader(h);
}

LUNOQ_EXPORT int AW_WriteFrame(AVIHandle_S* h, const void* data, int length, int type, int key, int64_t time,
                               int64_t /*secondTime*/) {
  if (!h) return -1;
  // Taken once, from the first time above one second, even if the frame is then refused:
  // 1700000000500000 gives 1700000000. It reaches the file with the next header write, at closing
  // at the latest.
  if (h->startSecond == 0 && static_cast<uint64_t>(time) > 1000000u)
    h->startSecond = static_cast<uint32_t>(static_cast<uint64_t>(time) / 1000000u);
  if (type < kAviWriteVideo || type > kAviWriteSideData) return 0;
  if (h->mode != kModeWrite) return -1;
  // An empty chunk would read back as damage; a negative length is no frame.
  if (length <= 0 || !data) return -1;
  auto* bytes = static_cast<const unsigned char*>(data);
  auto len = static_cast<uint32_t>(length);
  switch (type) {
    case kAviWriteVideo:
      return WriteVideo(h, bytes, len, key, time);
    case kAviWriteAudio:
      return WriteAudio(h, bytes, len, key);
    default:
      return WriteSideData(h, bytes, len);
  }
}

LUNOQ_EXPORT int AW_CloseFile(AVIHandle_S* h) { return AR_CloseFile(h); }

LUNOQ_EXPORT int AW_set_index(AVIHandle_S*, int, const char*) { return 0; }
LUNOQ_EXPORT void AW_WriteHeader(AVIHandle_S*, int, int) {}
LUNOQ_EXPORT void AW_SetTotalTime(AVIHandle_S*, int) {}
LUNOQ_EXPORT void AW_SetBit(AVIHandle_S*, const void*, int) {}

// Closes handles of both directions. For a writer the order is flush, release the slot, then
// finish, which no longer needs the cache. A failed flush does not stop the finishing but makes
// the result -1.
LUNOQ_EXPORT int AR_CloseFile(AVIHandle_S* h) {
  if (!h) return 0;
  int result = 0;
  if (h->mode == kModeWrite) {
    bool flushed = FlushCache(h);
    if (!flushed)
      GetLogFile()->WriteLog(kLogError, "AviClose: cached chunks not written at %u errno=%d", h->cacheStart, errno);
    ReleaseCacheSlot(h);
    result = FinishOutput(h);
    if (!flushed) result = -1;
  }
  if (h->fd >= 0) close(h->fd);
  std::free(h->index);
  std::free(h->keyTable);
  std::free(h->syncBuffer);
  std::free(h->workBuffer);
  // A reading handle is the first member of an AviReaderHandle, so the address is the same and
  // delete also destroys the read-ahead state. A writing handle came from calloc and must go to
  // free.
  if (h->mode == kModeRead) delete reinterpret_cast<AviReaderHandle*>(h);
  else std::free(h);
  return result;
}
