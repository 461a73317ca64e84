// Key-frame navigation, seeking by time and the play time of an open reader.
#include <algorithm>

#include "avicore/AviInternal.h"
#include "avicore/AviReaderInternal.h"

namespace avicore {
namespace {

// Passed as ReadNext's limit. Positions have 32 bits and never reach it, so such a read ends only
// with a chunk handed out or a negative result.
constexpr uint64_t kNoLimit = UINT64_MAX;
// Window of the backward searches.
constexpr uint32_t kWindowBytes = 512000;
// A chunk this far behind the target shows the table's estimated times are off.
constexpr int64_t kSeekTolerance = 5000000;
// Above this average rate (2 MiB a second) a play time counts as implausible.
constexpr uint64_t kPlausibleBytesPerSecond = 2097152;

bool Reader(const AVIHandle_S* h) { return h && h->mode == 1 && h->fd >= 0; }

// A sum beyond the 32-bit position is cut to the file size instead of wrapping to an early offset.
void GoTo(AVIHandle_S* h, uint64_t offset) { h->pos = static_cast<uint32_t>(std::min<uint64_t>(offset, h->fileSize)); }

// Reads until a video key frame comes: its length, or a result of 0 or less.
int ReadUntilKey(AVIHandle_S* h, unsigned char* buffer, int64_t* time, int64_t* second) {
  for (;;) {
    int type = -1, key = 0;
    uint32_t before = h->pos;
    int r = ReadNext(h, buffer, &type, &key, time, second, kNoLimit);
    if (r < 0) return r;
    // The type test is needed because an audio chunk returns its track number in key, so track 1
    // would pass for a key frame.
    if (r > 0 && type == kAviReadVideo && key == 1) return r;
    if (r == 0 && h->pos == before) return 0;
  }
}

// Searches backwards in windows for a chunk of the wanted type and key flag
// (-1 for any); true with its time.
bool FindFromEnd(AVIHandle_S* h, int wantType, int wantKey, int64_t* found) {
  unsigned char* buffer = WorkBuffer(h);
  if (!buffer) return false;
  uint64_t floor = static_cast<uint64_t>(h->moviStart);
  // A file of at most 512000 bytes starts at the current position. If nothing matches from there,
  // the next round starts at moviStart and covers the part before it.
  uint64_t start = h->fileSize > kWindowBytes ? h->fileSize - kWindowBytes : h->pos;
  start = std::max(start, floor);
  for (;;) {
    uint64_t limit = start + kWindowBytes;
    GoTo(h, start);
    for (;;) {
      int type = -1, key = 0;
      int64_t time = 0, second = 0;
      // A window usually starts in the middle of a chunk. Once ReadNext has had to re-synchronise,
      // it holds back everything up to the next video key frame, so the first chunk handed out may
      // lie well inside the window.
      int r = ReadNext(h, buffer, &type, &key, &time, &second, limit);
      if (r > 0 && type == wantType && (wantKey == -1 || key == wantKey)) {
        *found = time;
        return true;
      }
      if (r <= 0 || h->pos >= limit) break;
    }
    if (start <= floor) return false;
    // The last step is shortened to end exactly at the floor. With a floor of 4096, a start of
    // 600000 goes to 88000 and then to 4096, after which the search gives up.
    start = start > floor + kWindowBytes ? start - kWindowBytes : floor;
  }
}

// One chunk of the whole-file scan: counts video frames and enters key
// frames without a time chunk into the key table.
int ScanChunk(AVIHandle_S* h, unsigned char* buffer, int64_t* frames) {
  uint64_t at = h->pos;
  h->lastPos = h->pos;
  unsigned char hdr[8];
  if (!ReadFull(h, at, hdr, 8)) return -1;
  uint32_t length = Le32(hdr + 4);
  // A length of 0x80000000 or more is not followed. Only the 8 header bytes are passed.
  if (static_cast<int32_t>(length) < 0) {
    GoTo(h, at + 8);
    return 0;
  }
  int track = 0;
  ChunkKind kind = Classify(h, hdr, &track);
  uint64_t next = at + 8 + Padded(length);
  if (kind == ChunkKind::List) {
    GoTo(h, at + 12);
    return 0;
  }
  // Counted before the length is checked, so an empty chunk left for a dropped frame still adds
  // its period to the play time.
  if (kind == ChunkKind::Video) ++*frames;
  bool data =
      kind == ChunkKind::Video || kind == ChunkKind::Audio || kind == ChunkKind::Side || kind == ChunkKind::Alarm;
  // These chunks are passed by their header alone. That includes idx1, which ends reading in
  // ReadChunk but not this scan.
  if (!data || length > static_cast<uint32_t>(kAviMaxChunkBytes) || length == 0) {
    GoTo(h, next);
    return 0;
  }
  if (at + 8 + length > h->fileSize || !ReadFull(h, at + 8, buffer, length)) return -1;
  GoTo(h, next);
  if (kind != ChunkKind::Video) return static_cast<int>(length);
  unsigned char t[24];
  // A time chunk takes 24 bytes, 8 of header and 16 of data, and directly follows its video chunk.
  // A frame that has one is not entered into the key table.
  if (ReadFull(h, h->pos, t, sizeof(t)) && Le32(t + 4) == 16) {
    ChunkKind tk = Classify(h, t, nullptr);
    if (tk == ChunkKind::TimeKey || tk == ChunkKind::TimeOther) {
      GoTo(h, static_cast<uint64_t>(h->pos) + 24);
      if (tk == ChunkKind::TimeKey && h->keyCount == 0) h->curTime = Le64(t + 8);
      return static_cast<int>(length);
    }
  }
  int64_t period = FramePeriod(h->fps);
  if (NotKeyByBitstream(buffer, length)) {
    h->curTime = ToI64(static_cast<double>(h->curTime) + FramePeriodExact(h->fps) + 0.5);
  } else {
    h->curTime = SatAdd(h->curTime, period);
    AppendKey(h, static_cast<uint32_t>(at), length, h->curTime);  // a full table leaves the entry out
  }
  return static_cast<int>(length);
}

}  // namespace
}  // namespace avicore

using namespace avicore;

LUNOQ_EXPORT int AR_Seek_Begin(AVIHandle_S* h) {
  if (!Reader(h)) return -1;
  GoTo(h, static_cast<uint64_t>(h->moviStart));
  h->lastPos = 0;
  h->keyCursor = 0;
  // Without a table, estimated times add up from curTime, so it has to restart at 0. With one, a
  // key frame found in the table sets curTime anew.
  if (h->keyCount == 0) h->curTime = 0;
  return 0;
}

// The -1 for an empty table leaves the position alone, and AR_ReadFirstIFrame relies on it to
// start from the beginning instead.
LUNOQ_EXPORT int AR_Seek_FirstIFrame(AVIHandle_S* h) {
  if (!Reader(h)) return -1;
  if (h->keyCount == 0) {
    h->curTime = 0;
    return -1;
  }
  h->keyCursor = 0;
  GoTo(h, h->keyTable[0].offset);
  return 0;
}

// Stops behind the last key frame, not at the end of the file, so the frames after it can still be
// read. The cursor goes one past the last entry, which makes AR_BackwardIFrame begin with that
// entry.
LUNOQ_EXPORT int AR_Seek_End(AVIHandle_S* h) {
  if (!Reader(h) || h->keyCount == 0) return -1;
  h->keyCursor = h->keyCount;
  const AVIKeyEntry_S& last = h->keyTable[h->keyCount - 1];
  GoTo(h, static_cast<uint64_t>(last.offset) + 8 + Padded(last.length));
  return 0;
}

// Chunks passed on the way are read into the caller's buffer too, so it must hold more than just
// the key frame. Failure and a missing key frame both give 0.
LUNOQ_EXPORT int AR_ReadFirstIFrame(AVIHandle_S* h, unsigned char* buffer, int64_t* time, int64_t* second) {
  if (!Reader(h) || !buffer) return 0;
  if (AR_Seek_FirstIFrame(h) == -1) AR_Seek_Begin(h);
  int64_t t = 0, s = 0;
  int r = ReadUntilKey(h, buffer, time ? time : &t, second ? second : &s);
  return r > 0 ? r : 0;
}

LUNOQ_EXPORT int AR_BackwardIFrame(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time,
                                   int64_t* second) {
  if (!Reader(h) || !buffer) return -1;
  if (h->keyCursor > h->keyCount) h->keyCursor = h->keyCount;
  if (h->keyCursor - 1 < 0) {
    h->keyCursor = 0;
    return -1;
  }
  --h->keyCursor;
  const AVIKeyEntry_S& e = h->keyTable[h->keyCursor];
  GoTo(h, e.offset);
  h->curTime = e.time;
  int tp = 0, k = 0;
  int64_t t = 0, s = 0;
  int r = ReadNext(h, buffer, type ? type : &tp, key ? key : &k, time ? time : &t, second ? second : &s, kNoLimit);
  // Reading a key frame found in the table sets the cursor one past its entry, and this takes that
  // back. With three entries and the cursor at 3, entry 2 is read, the cursor goes from 2 to 3 and
  // back to 2, and the next call reads entry 1.
  h->keyCursor = std::max(h->keyCursor - 1, 0);
  return r;
}

LUNOQ_EXPORT int AR_ForwardIFrame(AVIHandle_S* h, unsigned char* buffer, int* type, int* key, int64_t* time,
                                  int64_t* second) {
  if (!Reader(h) || !buffer) return -1;
  if (h->keyCursor < 0) h->keyCursor = 0;
  if (h->keyCursor >= h->keyCount) return -1;
  const AVIKeyEntry_S& e = h->keyTable[h->keyCursor];
  GoTo(h, e.offset);
  h->curTime = e.time;
  int tp = 0, k = 0;
  int64_t t = 0, s = 0;
  // The cursor is not advanced here. ReadNext does it on finding the key frame in the table, and
  // the next call depends on that.
  return ReadNext(h, buffer, type ? type : &tp, key ? key : &k, time ? time : &t, second ? second : &s, kNoLimit);
}

LUNOQ_EXPORT int AR_Seek_IFrame(AVIHandle_S* h, int64_t target, int64_t* reached) {
  if (!Reader(h) || h->keyCount == 0) return -1;
  int64_t dummy = 0;
  if (!reached) reached = &dummy;
  // Times are compared unsigned, so a negative target becomes a huge value and lies beyond any
  // ordinary time.
  const auto wanted = static_cast<uint64_t>(target);
  int chosen = h->keyCount - 1;
  // Takes the first entry at or after the target, or the last one if none is. With entries at 0, 2
  // and 4 seconds, a target of 2.5 seconds chooses 4.
  for (int i = 0; i < h->keyCount; ++i) {
    if (static_cast<uint64_t>(h->keyTable[i].time) >= wanted) {
      chosen = i;
      break;
    }
  }
  const AVIKeyEntry_S entry = h->keyTable[chosen];
  h->keyCursor = chosen;
  GoTo(h, entry.offset);
  *reached = h->curTime = entry.time;

  unsigned char* buffer = WorkBuffer(h);
  if (!buffer) return 0;
  int type = -1, key = 0;
  int64_t time = 0, second = 0;
  int r = ReadNext(h, buffer, &type, &key, &time, &second, kNoLimit);
  if (r < 0) return 0;
  const auto got = static_cast<uint64_t>(time);
  // The chunk's own time checks the table. For a target of 10 seconds, 12 is accepted, 16 leads to
  // the backward search and 9 to reading on. Acceptance rewinds, because the check has moved both
  // position and cursor.
  if (got >= wanted && got - wanted < static_cast<uint64_t>(kSeekTolerance)) {
    h->keyCursor = chosen;
    GoTo(h, entry.offset);
    return 0;
  }
  auto found = [&](int rr) {
    return rr > 0 && type == kAviReadVideo && key != 0 && static_cast<uint64_t>(time) >= wanted;
  };
  if (got >= wanted) {
    // The table's times are far off: step back through the file.
    uint64_t offset = h->pos;
    while (offset > kWindowBytes) {
      offset -= kWindowBytes;
      GoTo(h, offset);
      type = -1;
      key = 0;
      time = 0;
      r = ReadNext(h, buffer, &type, &key, &time, &second, kNoLimit);
      if (found(r)) {
        *reached = h->curTime = time;
        // lastPos is the start of the chunk just read, so the next read hands out this key frame
        // again.
        h->pos = h->lastPos;
        return 0;
      }
    }
    return 0;
  }
  // The target lies after the last key frame: read on.
  for (;;) {
    type = -1;
    key = 0;
    time = 0;
    uint32_t before = h->pos;
    r = ReadNext(h, buffer, &type, &key, &time, &second, kNoLimit);
    if (r < 0) return 0;
    if (found(r)) {
      *reached = h->curTime = time;
      h->pos = h->lastPos;
      return 0;
    }
    if (r == 0 && h->pos == before) return 0;
  }
}

LUNOQ_EXPORT int AR_GetTotalTime(AVIHandle_S* h, int mode) {
  if (!Reader(h)) return 0;
  const int64_t period = FramePeriod(h->fps);
  // At 25 frames a second the period is 40000, so 250 indexed frames give 10 seconds. Without an
  // index count, the header's frame count is used.
  int64_t estimate = static_cast<int64_t>(h->indexVideoCount) * period / 1000000;
  if (estimate == 0) estimate = static_cast<int64_t>(static_cast<uint32_t>(h->videoFrames)) * period / 1000000;

  unsigned char* buffer = WorkBuffer(h);
  if (!buffer) return static_cast<int>(static_cast<uint32_t>(estimate));
  const uint32_t noted = h->pos;
  int64_t span = 0;
  GoTo(h, static_cast<uint64_t>(h->moviStart));
  int64_t first = 0, second = 0;
  if (ReadUntilKey(h, buffer, &first, &second) > 0 && first != 0) {
    int64_t last = 0;
    bool haveLast = false;
    if (h->keyCount > 0) {
      const AVIKeyEntry_S& e = h->keyTable[h->keyCount - 1];
      if (e.offset != 0 && e.offset <= h->fileSize && static_cast<uint64_t>(e.offset) + e.length <= h->fileSize) {
        last = e.time;
        haveLast = true;
      }
    }
    // Frames that are not key frames are tried first, and key frames only if none is found.
    if (!haveLast) haveLast = FindFromEnd(h, kAviReadVideo, 0, &last) || FindFromEnd(h, kAviReadVideo, 1, &last);
    if (haveLast && last > first)
      span = static_cast<int64_t>((static_cast<uint64_t>(last) - static_cast<uint64_t>(first)) / 1000000);
  }
  GoTo(h, noted);
  int64_t candidate = span != 0 ? std::max(span, estimate) : estimate;
  // A file of 100 MiB with a candidate of 10 seconds would need 10 MiB a second and fails this
  // test, while 60 seconds passes.
  if (candidate != 0 &&
      static_cast<uint64_t>(h->fileSize) / static_cast<uint64_t>(candidate) <= kPlausibleBytesPerSecond)
    return static_cast<int>(static_cast<uint32_t>(candidate));
  // Bit 0 of mode permits the scan of the whole file. Without it, or with a key table present,
  // even an implausible candidate is returned.
  if ((mode & 1) == 0 || h->keyCount > 0) return static_cast<int>(static_cast<uint32_t>(candidate));

  GoTo(h, static_cast<uint64_t>(h->moviStart));
  int64_t frames = 0;
  // Skipped chunks give 0 and keep the loop going. It ends when a header or a chunk's data cannot
  // be read.
  while (ScanChunk(h, buffer, &frames) >= 0) {
  }
  GoTo(h, noted);
  return static_cast<int>(static_cast<uint32_t>(frames * period / 1000000));
}

LUNOQ_EXPORT int AR_Get_Total_Time(AVIHandle_S* h) { return AR_GetTotalTime(h, 1); }
