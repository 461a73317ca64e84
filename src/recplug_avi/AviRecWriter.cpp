// The recording library's writer: chunks, time chunks, index pages flushed
// into the movi data, and the close with aidx, kidx and idx1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "recplug_avi/AviRecInternal.h"

using namespace avirec;

namespace {

// Guard for public calls: a null context, one whose mode is not 0 and one without a descriptor are
// turned away before its state is touched.
bool IsWriter(const AviFileContext* c) { return c && c->mode == 0 && c->fd >= 0; }

// The chunk header, the payload and its pad byte at the writer's position.
int WriteChunk(AviFileContext* c, const char* tag, const void* data, uint32_t length) {
  unsigned char header[8];
  PutChunk(header, tag, length);
  const unsigned char pad = 0;
  // The position moves only after all writes succeeded, so a failed chunk is overwritten by the
  // next one. An odd payload gets a pad byte that the header's length does not count: 5 bytes at
  // position 100 put the header at 100, data at 108, the pad at 113 and the next chunk at 114.
  const uint64_t at = c->pos;
  if (!WriteAt(c->fd, header, 8, at) || (length > 0 && !WriteAt(c->fd, data, length, at + 8)) ||
      ((length & 1) && !WriteAt(c->fd, &pad, 1, at + 8 + length))) {
    Fail(AVI_ERR_WRITE, 201);
    return -1;
  }
  c->pos += 8 + length + (length & 1);
  return 0;
}

// Asked before a frame is written, so that a refused frame leaves the file unchanged. The sum
// reserves room for the open page, 16 bytes per entry, which still has to be flushed behind the
// new chunk; it is formed in 64 bits so that it cannot wrap.
bool FitsSizeLimit(const AviFileContext* c, uint32_t length) {
  const uint64_t need = static_cast<uint64_t>(c->pos) + 16 * c->page.size() + length + 32;
  if (need > kAviRecMaxBytes) return false;
  // A frame adds at most two entries; their page must have a table slot.
  const int page = c->pageCapacity == 0 ? 1 : c->pageCapacity / kAviRecPageEntries;
  // The open page's number counts from 1. Below the last slot a spill into the next page is fine;
  // on the last slot both possible entries must still fit. Once that page is full, AddEntry raises
  // the number past tableSlots and further frames are refused.
  return page < c->tableSlots || (page == c->tableSlots && static_cast<int>(c->page.size()) + 2 <= kAviRecPageEntries);
}

// Writes the open page as a "06tp" chunk and records it in the page table.
int FlushPage(AviFileContext* c) {
  // Must come before the slot check: with no entry added yet the slot would be -1, and after the
  // last page was flushed it would lie one past the table.
  if (c->page.empty()) return 0;
  const int slot = c->pageCapacity / kAviRecPageEntries - 1;
  if (slot < 0 || slot >= c->tableSlots) {
    Fail(AVI_ERR_SIZELIM, 202);
    return -1;
  }
  // Taken before WriteChunk moves the position. The page goes to disk before its table slot, so
  // the table on disk does not point to a page that was not written.
  const uint32_t offset = c->pos;
  if (WriteChunk(c, "06tp", c->page.data(), static_cast<uint32_t>(c->page.size() * 16)) != 0) return -1;
  c->pageTable[slot] = offset;
  unsigned char value[4];
  Put32(value, offset);
  if (!WriteAt(c->fd, value, 4, c->tableOffset + 4 * static_cast<uint32_t>(slot))) {
    Fail(AVI_ERR_WRITE, 203);
    return -1;
  }
  ++c->pagesWritten;
  // Entries are dropped only after both writes succeeded. The capacity is left alone here, because
  // AddEntry raises it once the flush is done.
  c->page.clear();
  return 0;
}

// Index, key and alarm records share the same pages, which is why the entry comes in untyped and
// is copied as raw bytes.
int AddEntry(AviFileContext* c, const void* entry) {
  if (c->pageCapacity == 0) {
    c->page.reserve(kAviRecPageEntries);
    c->pageCapacity = kAviRecPageEntries;
  }
  AviIndexEntry e;
  std::memcpy(&e, entry, sizeof e);
  c->page.push_back(e);
  if (static_cast<int>(c->page.size()) < kAviRecPageEntries) return 0;
  // A full page is flushed at once. The capacity grows only afterwards, since FlushPage derives
  // the slot of the finished page from the old value: one page's worth gives slot 0, two give slot
  // 1.
  if (FlushPage(c) != 0) return -1;
  c->pageCapacity += kAviRecPageEntries;
  return 0;
}

int AddIndex(AviFileContext* c, const char* tag, uint32_t flags, uint32_t offset, uint32_t length) {
  AviIndexEntry e;
  std::memcpy(e.tag, tag, 4);
  e.flags = flags;
  e.offset = offset;
  e.length = length;
  return AddEntry(c, &e);
}

int AddKey(AviFileContext* c, uint32_t offset, uint32_t length, int64_t time) {
  // The 64-bit time is stored as low half, then high half: 0x100000005 becomes 5 and 1.
  AviKeyEntry k{offset, length, static_cast<uint32_t>(static_cast<uint64_t>(time)),
                static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32)};
  // Kept in memory as well as in the page, because CloseOutput writes the whole list as "kidx".
  c->keys.push_back(k);
  return AddEntry(c, &k);
}

// Writes the frame, then its time chunk, then the entries. A key frame adds a key entry and an
// index entry, the two that FitsSizeLimit allows for. The counters change only when all steps
// succeeded.
int WriteVideo(AviFileContext* c, const void* data, uint32_t length, int key, int64_t time) {
  // Saved first, since the time chunk and a page flushed by AddKey both move the position before
  // AddIndex needs it.
  const uint32_t offset = c->pos;
  if (WriteChunk(c, "00db", data, length) != 0) return -1;
  unsigned char stamp[16];
  const int64_t second = time + static_cast<int64_t>(length) + kAviRecTimeExtra;
  // Both values are stored low byte first: a time of 0x0102 gives 2, 1 and then zeros.
  for (int i = 0; i < 8; ++i) {
    stamp[i] = static_cast<unsigned char>(static_cast<uint64_t>(time) >> (8 * i));
    stamp[8 + i] = static_cast<unsigned char>(static_cast<uint64_t>(second) >> (8 * i));
  }
  if (WriteChunk(c, key ? "04tm" : "03tm", stamp, sizeof stamp) != 0) return -1;
  if (key && AddKey(c, offset, length, time) != 0) return -1;
  if (AddIndex(c, "00db", key ? 16 : 0, offset, length) != 0) return -1;
  ++c->videoFrames;
  // Remembered so that AviFileRepeatFrame can index this chunk again without writing data.
  c->lastVideoOffset = offset;
  c->lastVideoLength = length;
  if (static_cast<int>(length) > c->maxVideoChunk) c->maxVideoChunk = static_cast<int>(length);
  return 0;
}

int WriteData(AviFileContext* c, int type, const void* data, uint32_t length) {
  char tag[5] = {};
  switch (type) {
    case kAviRecAudio:
      MakeTag(tag, c->selectedTrack + 1, "wb");
      break;
    case kAviRecSideData:
      std::memcpy(tag, "02bt", 4);
      break;
    case kAviRecAlarm:
      std::memcpy(tag, "05al", 4);
      break;
    default:
      Trace("---avi_write_data  err-22--\n");
      Trace("---avi_write_data  err-11--\n");
      return -1;
  }
  const uint32_t offset = c->pos;
  if (WriteChunk(c, tag, data, length) != 0) return -1;
  if (type == kAviRecAudio) {
    // Audio is booked on the selected track, the one AviFileSetAudio added last.
    AviTrack& t = c->tracks[c->selectedTrack];
    t.audioBytes += length;
    ++t.chunks;
    return AddIndex(c, tag, 0, offset, length);
  }
  if (type == kAviRecAlarm) {
    AviAlarmEntry a;
    std::memcpy(a.tag, "05al", 4);
    a.zero = 0;
    a.offset = offset;
    a.length = length;
    // Alarms go to two places: this list becomes "aidx" at the close, and the same record enters
    // the open page.
    c->alarms.push_back(a);
    return AddEntry(c, &a);
  }
  // Side data is only counted; it gets no index entry.
  ++c->sideDataCount;
  return 0;
}

}  // namespace

AviFileContext* AviFileOpenOutput(const char* path) {
  if (!path) {
    Fail(AVI_ERR_OPEN, 210);
    return nullptr;
  }
  auto* c = new (std::nothrow) AviFileContext;
  if (!c) {
    Fail(AVI_ERR_NO_MEM, 211);
    return nullptr;
  }
  c->mode = 0;
  c->path = path;
  // Opened without truncating, so an older, longer file keeps its tail until CloseOutput cuts it
  // off.
  c->fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (c->fd < 0) {
    Fail(AVI_ERR_OPEN, 212);
    delete c;
    return nullptr;
  }
  c->state = kAviRecStateRecording;
  c->closeMode = 0;
  c->extendLength = kAviRecExtendBlockBytes;
  // Reserves the header's place with zeros, so that chunks can start right behind it and the
  // header can be rewritten there later.
  const unsigned char zeros[kAviRecHeaderBytes] = {};
  if (!WriteAt(c->fd, zeros, sizeof zeros, 0)) {
    Fail(AVI_ERR_WRITE, 213);
    FreeContext(c);
    return nullptr;
  }
  c->pos = kAviRecHeaderBytes;
  c->moviStart = kAviRecHeaderBytes;
  return c;
}

int AviFileUpdateHeader(AviFileContext* c) {
  if (!IsWriter(c)) return -1;
  return WriteHeader(c, false);
}

void AviFileSetVideo(AviFileContext* c, int width, int height, double fps, const char* compressor) {
  if (!IsWriter(c)) return;
  c->width = width;
  c->height = height;
  c->fps = fps;
  // Clearing first leaves zeros for a null name, for "RGB" and behind names shorter than four
  // characters; longer names are cut to four.
  std::memset(c->compressor, 0, sizeof c->compressor);
  if (compressor && std::strcmp(compressor, "RGB") != 0) std::strncpy(c->compressor, compressor, 4);
  std::memcpy(c->bitmapCompressor, c->compressor, sizeof c->compressor);
  AviFileUpdateHeader(c);
}

// Adds one audio track and selects it. Tracks must be set up before the first frame.
int AviFileSetAudio(AviFileContext* c, int channels, int sampleRate, int bits, int format, int bitrate) {
  if (!IsWriter(c)) return -1;
  if (c->trackCount >= kAviRecMaxTracks) {
    std::fprintf(stderr, "error - only %d audio tracks supported\n", kAviRecMaxTracks);
    return -1;
  }
  if (c->framesWritten) {
    // The page table's place follows from the track count; pages may lie there already.
    Fail(AVI_ERR_NOT_PERM, 214);
    return -1;
  }
  AviTrack& t = c->tracks[c->trackCount];
  t = AviTrack{};
  t.channels = channels;
  t.sampleRate = sampleRate;
  t.bits = bits;
  t.format = format;
  t.bitrate = bitrate;
  t.streamNumber = c->trackCount + 1;
  MakeTag(t.tag, c->trackCount + 1, "wb");
  // The selected track is a zero-based index while stream numbers start at 1: the first call
  // selects 0 and leaves a count of 1. The table's place and size below need the raised count.
  c->selectedTrack = c->trackCount++;
  c->tableOffset = AviFilePageTableOffset(c->trackCount);
  c->tableSlots = AviFilePageTableSlots(c->trackCount);
  return AviFileUpdateHeader(c);
}

// Moves the extended header out of the fixed block: the block keeps only the marker "*Extend*" and
// the payload becomes a "07hd" chunk. Allowed once, and only before the first frame.
int AviFileSetExtendHeader(AviFileContext* c, const void* payload, int length) {
  if (!IsWriter(c) || !payload || length <= 0) return -1;
  if (c->framesWritten || c->hasExtendChunk) {
    Fail(AVI_ERR_NOT_PERM, 215);
    return -1;
  }
  std::memset(c->extendBlock, 0, sizeof c->extendBlock);
  std::memcpy(c->extendBlock, "*Extend*", 8);
  c->extendLength = 8;
  if (AviFileUpdateHeader(c) != 0) return -1;
  // The chunk must be the first one behind the header. Resetting the position loses nothing, as no
  // frame has been written, and a failed attempt can be repeated at the same place.
  c->pos = kAviRecHeaderBytes;
  if (WriteChunk(c, "07hd", payload, static_cast<uint32_t>(length)) != 0) return -1;
  c->hasExtendChunk = true;
  return 0;
}

// Mode 1 makes CloseOutput add an "idx1" chunk; other values leave it out.
void AviFileSetWriteIdx1(AviFileContext* c, int mode) {
  if (c) c->closeMode = mode;
}

int AviFileWriteFrame(AviFileContext* c, const void* data, int length, int type, int key, int64_t time) {
  if (!c) return -1;
  if (c->mode != 0) {
    Fail(AVI_ERR_NOT_PERM, 220);
    return -1;
  }
  if ((!data && length > 0) || length < 0) return -1;
  if (type < kAviRecVideo || type > kAviRecAlarm) return -1;
  const uint32_t n = static_cast<uint32_t>(length);
  if (!FitsSizeLimit(c, n)) {
    Fail(AVI_ERR_SIZELIM, 221);
    return -1;
  }
  if (type == kAviRecAudio && c->trackCount == 0) return -1;
  // Set before writing, so even a failed first frame locks the track count and the extended
  // header, whose places depend on an empty data area.
  c->framesWritten = true;
  return type == kAviRecVideo ? WriteVideo(c, data, n, key, time) : WriteData(c, type, data, n);
}

// Repeats the last video frame by adding an index entry with the same offset and length; no
// payload is written.
int AviFileRepeatFrame(AviFileContext* c) {
  if (!IsWriter(c) || c->videoFrames == 0) return -1;
  if (AddIndex(c, "00db", 16, c->lastVideoOffset, c->lastVideoLength) != 0) return -1;
  ++c->videoFrames;
  c->repeated = true;
  return 0;
}

// Grows the newest audio chunk in place instead of starting another. With the chunk at 1000,
// length 100 and position 1108, appending 51 bytes gives length 151, a pad byte at 1159 and
// position 1160.
int AviFileAppendAudio(AviFileContext* c, const void* data, int length) {
  if (!IsWriter(c) || !data || length <= 0 || c->page.empty()) return -1;
  AviIndexEntry& last = c->page.back();
  // The chunk must still be the last thing in the file and have an even length, since an odd one
  // is already followed by its pad byte. An entry whose page was flushed is out of reach, hence
  // the test for an empty page above.
  if (!IsAudioTag(last.tag) || (last.length & 1) || last.offset + 8 + last.length != c->pos) return -1;
  if (!FitsSizeLimit(c, static_cast<uint32_t>(length))) {
    Fail(AVI_ERR_SIZELIM, 222);
    return -1;
  }
  const uint32_t grown = last.length + static_cast<uint32_t>(length);
  unsigned char value[4];
  Put32(value, grown);
  const unsigned char pad = 0;
  // The size field is written last, so a failure before it leaves the old chunk valid with its old
  // length.
  if (!WriteAt(c->fd, data, static_cast<size_t>(length), c->pos) ||
      ((grown & 1) && !WriteAt(c->fd, &pad, 1, c->pos + static_cast<uint32_t>(length))) ||
      !WriteAt(c->fd, value, 4, last.offset + 4)) {
    Fail(AVI_ERR_WRITE, 223);
    return -1;
  }
  c->pos = last.offset + 8 + grown + (grown & 1);
  // This changes the entry inside the open page, so the index follows the grown chunk. The track's
  // chunk count stays as it is.
  last.length = grown;
  c->tracks[c->selectedTrack].audioBytes += length;
  return 0;
}

namespace avirec {

// Carries on after a failed step so that the header is still written, and reports -1 at the end.
// The descriptor stays open for the caller.
int CloseOutput(AviFileContext* c) {
  int result = 0;
  if (FlushPage(c) != 0) {
    Fail(AVI_ERR_WRITE_INDEX, 230);
    result = -1;
  }
  // Taken after the last page and before the closing indexes, which lie outside the movi data.
  // Empty lists still produce chunks, with length 0.
  const uint32_t moviEnd = c->pos;
  if (WriteChunk(c, "aidx", c->alarms.data(), static_cast<uint32_t>(c->alarms.size() * 16)) != 0 ||
      WriteChunk(c, "kidx", c->keys.data(), static_cast<uint32_t>(c->keys.size() * 16)) != 0) {
    Fail(AVI_ERR_WRITE_INDEX, 231);
    result = -1;
  }
  if (c->closeMode == 1) {
    // Every page read back in table order, behind one idx1 header.
    std::vector<unsigned char> all;
    // Slots are filled in order and no page can start at 0, where the header lies, so the first
    // zero ends the table.
    for (int i = 0; i < c->tableSlots && c->pageTable[i] != 0; ++i) {
      unsigned char header[8];
      if (!ReadAt(c->fd, header, 8, c->pageTable[i])) break;
      // Rounded down to whole 16-byte entries: 40 bytes count as 32.
      const uint32_t bytes = Le32(header + 4) / 16 * 16;
      const size_t at = all.size();
      all.resize(at + bytes);
      if (!ReadAt(c->fd, all.data() + at, bytes, c->pageTable[i] + 8)) {
        all.resize(at);
        break;
      }
    }
    if (WriteChunk(c, "idx1", all.data(), static_cast<uint32_t>(all.size())) != 0) {
      Fail(AVI_ERR_WRITE_INDEX, 232);
      result = -1;
      // Cleared before BuildHeader receives the context, so that it does not ask for an "idx1"
      // that failed to be written.
      c->closeMode = 0;
    }
  }
  // The movi list ends behind the last index page.
  const uint32_t end = c->pos;
  // The position is lowered for BuildHeader only. The RIFF size then covers the whole file less
  // its first 8 bytes, so a file of 10000 bytes stores 9992.
  c->pos = moviEnd;
  unsigned char header[kAviRecHeaderBytes];
  BuildHeader(c, true, header);
  Put32(header + 4, end - 8);
  c->pos = end;
  if (!WriteAt(c->fd, header, sizeof header, 0)) {
    Fail(AVI_ERR_CLOSE, 233);
    result = -1;
  }
  // Cuts off whatever an older file or a failed write left behind the final position.
  if (ftruncate(c->fd, static_cast<off_t>(c->pos)) != 0) {
    Fail(AVI_ERR_CLOSE, 234);
    result = -1;
  }
  return result;
}

}  // namespace avirec
