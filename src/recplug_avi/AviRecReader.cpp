// The recording library's reader: parsing the header region, loading or
// rebuilding the indexes, reading chunks, key-frame steps, seeks, the
// extended header and the repair of unfinished recordings. Every length,
// count and offset taken from the file is checked against the file before
// it is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "recplug_avi/AviRecInternal.h"

using namespace avirec;

namespace {

// A header list larger than this is no recording's.
constexpr uint32_t kMaxHdrlBytes = 1 << 20;
// Bytes of one index page.
constexpr uint32_t kPageBytes = kAviRecPageEntries * 16;

// RIFF pads an odd payload with one byte, so the next chunk header lies behind the rounded length:
// a payload of 5 takes 6 bytes, one of 6 takes 6. The length field itself still holds the unpadded
// value.
uint32_t Even(uint32_t n) { return n + (n & 1); }

// The gate of the public reader functions: a null context, a writer (mode 0) and a context without
// a descriptor are all refused before a field is used.
bool IsReader(const AviFileContext* c) { return c && c->mode == 1 && c->fd >= 0; }

// The first four bytes of the bitmap header state its own size. Zero or a size beyond the chunk
// falls back to the chunk length: 40 in a 48-byte chunk keeps 40 bytes, 0 keeps 48, and 64 in a
// 40-byte chunk keeps 40. A header too short for a field leaves that field at its default.
void ParseVideoStrf(AviFileContext* c, const unsigned char* data, uint32_t length, uint32_t offset) {
  const uint32_t declared = length >= 4 ? Le32(data) : 0;
  const uint32_t n = std::min(declared ? declared : length, length);
  c->bitmapHeader.assign(data, data + n);
  if (n >= 12) {
    // Read as signed values, since bitmap headers use a negative height for rows stored top down.
    c->width = static_cast<int32_t>(Le32(data + 4));
    c->height = static_cast<int32_t>(Le32(data + 8));
  }
  if (n >= 20) std::memcpy(c->bitmapCompressor, data + 16, 4);
  c->videoStrf = offset;
}

// Copying into a zeroed 20-byte buffer first means a short chunk yields zeros for the missing
// fields, and the reads below stay inside the buffer whatever the chunk length is.
void ParseAudioStrf(AviTrack* t, const unsigned char* data, uint32_t length, uint32_t offset) {
  std::memset(t->waveFormat, 0, sizeof t->waveFormat);
  std::memcpy(t->waveFormat, data, std::min<uint32_t>(length, sizeof t->waveFormat));
  const unsigned char* w = t->waveFormat;
  t->format = Le16(w);
  t->channels = Le16(w + 2);
  t->sampleRate = static_cast<int>(Le32(w + 4));
  // Bytes per second to kbit/s is times 8 over 1000, hence 125: 16000 gives 128. The mask drops
  // the three top bits, which that multiplication would push out of 32 bits.
  t->bitrate = static_cast<int>((Le32(w + 8) & 0x1FFFFFFF) / 125);
  t->bits = Le16(w + 14);
  t->strfOffset = offset;
}

// Steps 7 and 8 of the parse: the streams of the hdrl list.
bool ParseHdrl(AviFileContext* c, const std::vector<unsigned char>& hdrl, uint32_t hdrlOffset) {
  // Remembers what the last stream header was, so that a format chunk is handed to the right
  // parser. It goes back to kNone after each format chunk, so a second one for the same stream is
  // ignored.
  enum { kNone, kVideo, kAudio } next = kNone;
  int streams = 0;
  bool haveVideo = false, haveVideoStrf = false;
  size_t i = 0;
  while (i + 8 <= hdrl.size()) {
    const unsigned char* p = hdrl.data() + i;
    const uint32_t length = Le32(p + 4);
    // Stepping over just the 12 bytes of the list header flattens the nesting: the chunks inside
    // each stream list are met by this same loop.
    if (TagIs(p, "LIST")) {
      i += 12;
      continue;
    }
    const size_t available = hdrl.size() - i - 8;
    // A chunk that claims more than the list holds is cut to what is there. The advance at the end
    // of the loop uses the claimed length, so such a chunk is also the last one.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, available));
    const unsigned char* data = p + 8;
    const uint32_t offset = hdrlOffset + static_cast<uint32_t>(i) + 8;
    if (TagIs(p, "strh") && n >= 4) {
      // The first video stream is the one used. A further one takes the last branch, where its
      // format chunk is ignored, yet it still counts in the stream numbers.
      if (TagIs(data, "vids") && !haveVideo) {
        if (n >= 36) {
          std::memcpy(c->compressor, data + 4, 4);
          const uint32_t scale = Le32(data + 20), rate = Le32(data + 24);
          // The rate is a fraction: 25000 over 1000 gives 25 frames per second. A zero scale
          // leaves fps at 0 instead of dividing by it.
          if (scale != 0) c->fps = static_cast<double>(rate) / scale;
          c->videoFrames = static_cast<int>(Le32(data + 32) & 0x7FFFFFFF);
        }
        c->videoStrh = offset;
        c->videoStream = streams;
        haveVideo = true;
        next = kVideo;
      } else if (TagIs(data, "auds")) {
        if (c->trackCount >= kAviRecMaxTracks) {
          std::fprintf(stderr, "error - only %d audio tracks supported\n", kAviRecMaxTracks);
          return false;
        }
        AviTrack& t = c->tracks[c->trackCount++];
        t = AviTrack{};
        t.streamNumber = streams;
        t.strhOffset = offset;
        if (n >= 36) t.audioBytes = static_cast<int64_t>(Le32(data + 32));  // times track 0's sample size below
        next = kAudio;
      } else {
        next = kNone;
      }
      ++streams;
    } else if (TagIs(p, "strf")) {
      if (next == kVideo) {
        ParseVideoStrf(c, data, n, offset);
        haveVideoStrf = true;
      } else if (next == kAudio) {
        ParseAudioStrf(&c->tracks[c->trackCount - 1], data, n, offset);
      }
      next = kNone;
    }
    i += 8 + static_cast<size_t>(Even(length));
  }
  if (!haveVideo || !haveVideoStrf) {
    Fail(AVI_ERR_NO_VIDS, 301);
    return false;
  }
  // Byte counts of the audio tracks: stream length x the first track's sample size.
  if (c->trackCount > 0) {
    const AviTrack& first = c->tracks[0];
    // For 16 bits and 2 channels this is 4 bytes. Smaller results are raised to 4, so 8-bit mono,
    // which gives 1, counts as 4 too.
    int64_t sample = (first.bits + 7) / 8 * first.channels;
    if (sample < 4) sample = 4;
    for (int j = 0; j < c->trackCount; ++j) c->tracks[j].audioBytes *= sample;
  }
  return true;
}

template <typename T>
bool LoadEntries(AviFileContext* c, uint64_t payload, uint32_t length, std::vector<T>* out) {
  // Entries are 16 bytes, and a remainder is ignored: a length of 40 gives 2 entries. T has to be
  // one of the 16-byte index records, because the bytes are read straight into the vector.
  const uint64_t count = length / 16;
  // Checked before the resize, so a damaged length cannot ask for more memory than the file has
  // bytes.
  if (payload + count * 16 > c->fileSize) {
    Fail(AVI_ERR_READ, 302);
    return false;
  }
  try {
    out->resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    Fail(AVI_ERR_NO_MEM, 303);
    return false;
  }
  if (count > 0 && !ReadAt(c->fd, out->data(), static_cast<size_t>(count * 16), payload)) {
    out->clear();
    Fail(AVI_ERR_READ, 304);
    return false;
  }
  return true;
}

void AddRebuilt(AviFileContext* c, const AviIndexEntry& e) {
  // page and tailEntries grow together. The entries kept here are those in no page on disk yet;
  // AviFileRepair writes them out as new pages.
  c->page.push_back(e);
  ++c->tailEntries;
}

// The index rebuild of an unfinished recording: its pages, then a scan of
// the chunks behind the last page. Only chunks that lie wholly inside the
// file are taken, so a recording cut off mid-chunk keeps every complete one.
void RebuildIndex(AviFileContext* c) {
  unsigned char table[kAviRecMaxPages * 4] = {};
  const uint32_t slots = static_cast<uint32_t>(c->tableSlots);
  // A failure anywhere in this function just ends the rebuild. Parse goes on with the entries
  // gathered up to then, so the recording still opens, with a shorter index.
  if (!ReadAt(c->fd, table, slots * 4, c->tableOffset)) return;
  uint64_t scanFrom = c->moviStart;
  std::vector<unsigned char> page;
  for (uint32_t i = 0; i < slots; ++i) {
    const uint32_t offset = Le32(table + 4 * i);
    // An empty slot is passed over and does not end the table, so pages behind a gap are still
    // found.
    if (offset == 0) continue;
    // AviFileRepair relies on these slots later: they tell it where free slots begin and which
    // pages to gather for idx1.
    c->pageTable[i] = offset;
    unsigned char header[8];
    if (offset < c->moviStart || !ReadAt(c->fd, header, 8, offset) || !TagIs(header, "06tp")) {
      Fail(AVI_ERR_READ, 310);
      return;
    }
    // The length is held to one full page of 65536 bytes, which bounds the buffer.
    const uint32_t length = std::min(Le32(header + 4), kPageBytes);
    if (offset + 8ull + length > c->fileSize) {
      Fail(AVI_ERR_READ, 311);
      return;
    }
    page.resize(length);
    if (!ReadAt(c->fd, page.data(), length, offset + 8)) {
      Fail(AVI_ERR_READ, 312);
      return;
    }
    for (uint32_t at = 0; at + 16 <= length; at += 16) {
      const unsigned char* e = page.data() + at;
      // One page mixes four kinds of record. Key entries have no tag, their first four bytes being
      // the chunk offset, so they are what remains once the tagged kinds have been tested. The
      // order of these tests therefore matters.
      if (TagIs(e, "00db")) {
        ++c->videoFrames;
      } else if (IsAudioTag(e)) {
        // audio entries are not needed for reading
      } else if (TagIs(e, "05al")) {
        AviAlarmEntry a;
        std::memcpy(&a, e, 16);
        c->alarms.push_back(a);
      } else {
        AviKeyEntry k;
        std::memcpy(&k, e, 16);
        c->keys.push_back(k);
      }
      // Entries from pages are counted but not put into c->page, since they are on disk already
      // and a repair would otherwise write them twice.
      ++c->pageEntriesOnDisk;
    }
    // The maximum puts the scan behind the page that lies furthest in the file, whatever order the
    // slots have. It uses the length as stated in the chunk, not the one held to a page.
    scanFrom = std::max<uint64_t>(scanFrom, offset + 8ull + Even(Le32(header + 4)));
  }
  // The chunks written after the last page.
  uint64_t pos = scanFrom;
  // A video chunk does not say whether it is a key frame; the tag of the time chunk behind it
  // does. Its offset and length are therefore held back until that chunk arrives, and a video
  // chunk without one gets no entry.
  bool haveFrame = false;
  uint32_t frameOffset = 0, frameLength = 0;
  unsigned char header[8];
  while (pos + 8 <= c->fileSize && ReadAt(c->fd, header, 8, pos)) {
    const uint32_t length = Le32(header + 4);
    if (TagIs(header, "LIST")) {
      pos += 12;
      continue;
    }
    const uint64_t end = pos + 8 + Even(length);
    // The test uses the unpadded length, so a last chunk whose payload is complete but whose
    // padding byte is absent still counts.
    if (pos + 8 + length > c->fileSize) break;  // cut off
    const uint32_t at = static_cast<uint32_t>(pos);
    AviIndexEntry e{};
    if (TagIs(header, "00db")) {
      haveFrame = true;
      frameOffset = at;
      frameLength = length;
    } else if (IsAudioTag(header)) {
      std::memcpy(e.tag, header, 4);
      e.offset = at;
      e.length = length;
      AddRebuilt(c, e);
    } else if ((TagIs(header, "04tm") || TagIs(header, "03tm")) && haveFrame && length >= 8) {
      const bool key = TagIs(header, "04tm");
      unsigned char stamp[8];
      if (!ReadAt(c->fd, stamp, 8, pos + 8)) break;
      std::memcpy(e.tag, "00db", 4);
      e.flags = key ? 16 : 0;
      e.offset = frameOffset;
      e.length = frameLength;
      // A key frame yields two records, the key entry first and the video entry behind it. The key
      // entry goes to c->keys for seeking and also, byte for byte, into the page entries for a
      // later repair.
      if (key) {
        // The 64-bit time is split low word first, the reverse of AviKeyTime: 5000000000
        // microseconds becomes 705032704 in the low word and 1 in the high one.
        const uint64_t t = static_cast<uint64_t>(Le64(stamp));
        AviKeyEntry k{frameOffset, frameLength, static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)};
        AviIndexEntry asEntry;
        std::memcpy(&asEntry, &k, 16);
        c->keys.push_back(k);
        AddRebuilt(c, asEntry);
      }
      AddRebuilt(c, e);
      ++c->videoFrames;
      haveFrame = false;
    } else if (TagIs(header, "05al")) {
      // An alarm is recorded twice as well: in c->alarms for AviFileReadNextAlarm and among the
      // page entries for a repair.
      AviAlarmEntry a{{'0', '5', 'a', 'l'}, 0, at, length};
      c->alarms.push_back(a);
      std::memcpy(&e, &a, 16);
      AddRebuilt(c, e);
    }
    pos = end;
  }
  // Rounded up to whole pages: 5000 entries give 8192, 4096 give 4096 and none give 0.
  c->pageCapacity = (c->tailEntries + kAviRecPageEntries - 1) / kAviRecPageEntries * kAviRecPageEntries;
}

// Steps 3 to 10 of opening for reading.
bool Parse(AviFileContext* c, int buildIndex) {
  struct stat st {};
  if (fstat(c->fd, &st) != 0) {
    Fail(AVI_ERR_READ, 320);
    return false;
  }
  c->fileSize = static_cast<uint64_t>(st.st_size);
  unsigned char head[12];
  if (!ReadAt(c->fd, head, 12, 0)) {
    Fail(AVI_ERR_READ, 321);
    return false;
  }
  if (!TagIs(head, "RIFF") || !TagIs(head + 8, "AVI ")) {
    Fail(AVI_ERR_NO_AVI, 322);
    return false;
  }
  // One read covers the state tag at 88, the extension length at 92 and the 128-byte extension
  // block at 96.
  unsigned char region[8 + kAviRecExtendBlockBytes];
  if (!ReadAt(c->fd, region, sizeof region, 88)) {
    Fail(AVI_ERR_NO_AVI, 323);
    return false;
  }
  // The state decides how far the file's own structure can be relied on below: a closed file has
  // index chunks behind the movi data, while an unfinished one goes through RebuildIndex.
  if (TagIs(region, "wkp1")) {
    c->state = kAviRecStateRecording;
    c->closeMode = 2;
  } else if (TagIs(region, "wkp2")) {
    c->state = kAviRecStateIdx1;
    c->closeMode = 1;
  } else if (TagIs(region, "wkp3")) {
    c->state = kAviRecStateNoIdx1;
    c->closeMode = 0;
  } else {
    return false;  // no recording of ours; no new error code
  }
  // The stated length is held to the size of the block, so later copies out of extendBlock stay
  // inside it.
  c->extendLength = static_cast<int>(std::min<uint32_t>(Le32(region + 4), kAviRecExtendBlockBytes));
  std::memcpy(c->extendBlock, region + 8, kAviRecExtendBlockBytes);

  std::vector<unsigned char> hdrl;
  uint32_t hdrlOffset = 0;
  bool haveHdrl = false, haveMovi = false;
  bool keysLoaded = false, alarmsLoaded = false;
  uint64_t pos = 12;
  unsigned char header[12];
  // Walks the top-level chunks. Each turn moves on by at least the 8 header bytes, so the loop
  // ends even on zero lengths. The first hdrl, movi, kidx and aidx count, and later ones are
  // passed over.
  while (pos + 8 <= c->fileSize && ReadAt(c->fd, header, 8, pos)) {
    const uint32_t length = Le32(header + 4);
    const uint64_t next = pos + 8 + Even(length);
    if (TagIs(header, "LIST")) {
      if (!ReadAt(c->fd, header + 8, 4, pos + 8)) {
        Fail(AVI_ERR_READ, 330);
        return false;
      }
      if (TagIs(header + 8, "hdrl") && !haveHdrl) {
        // A list length includes the four bytes of the list type, which are not part of the
        // content read here.
        const uint32_t n = length >= 4 ? length - 4 : 0;
        if (n > kMaxHdrlBytes || pos + 12 + n > c->fileSize) {
          Fail(AVI_ERR_READ, 331);
          return false;
        }
        hdrl.resize(n);
        if (n > 0 && !ReadAt(c->fd, hdrl.data(), n, pos + 12)) {
          Fail(AVI_ERR_READ, 332);
          return false;
        }
        hdrlOffset = static_cast<uint32_t>(pos + 12);
        haveHdrl = true;
      } else if (TagIs(header + 8, "movi") && !haveMovi) {
        // Behind the 8-byte chunk header and the "movi" type, which is the offset of the first
        // chunk in the list. AviFileRepair counts back from it to find the list's length field.
        c->moviStart = static_cast<uint32_t>(pos + 12);
        haveMovi = true;
        // While recording, the movi length is a provisional value, so it cannot be used to step to
        // a following chunk.
        if (c->state == kAviRecStateRecording) break;
      }
    } else if (c->state != kAviRecStateRecording && buildIndex && TagIs(header, "kidx") && !keysLoaded) {
      // A damaged index makes the whole open fail. Opening with buildIndex 0 does not load it and
      // leaves the key index empty, so key seeks then fail.
      if (!LoadEntries(c, pos + 8, length, &c->keys)) return false;
      keysLoaded = true;
    } else if (c->state != kAviRecStateRecording && buildIndex && TagIs(header, "aidx") && !alarmsLoaded) {
      if (!LoadEntries(c, pos + 8, length, &c->alarms)) return false;
      alarmsLoaded = true;
    }
    if (next > UINT32_MAX) break;  // no recording is that long
    pos = next;
  }
  if (!haveHdrl) {
    Fail(AVI_ERR_NO_HDRL, 333);
    return false;
  }
  if (!haveMovi) {
    Fail(AVI_ERR_NO_MOVI, 334);
    return false;
  }
  // Has to come before the table offset and slot count are worked out, as both depend on the
  // number of audio tracks found.
  if (!ParseHdrl(c, hdrl, hdrlOffset)) return false;
  // Video takes its tag from the stream number, so stream 0 gives "00db". Audio tags count from 1,
  // so the first track is "01wb".
  MakeTag(c->videoTag, c->videoStream, "db");
  for (int j = 0; j < c->trackCount; ++j) MakeTag(c->tracks[j].tag, j + 1, "wb");
  if (c->trackCount > 0 && c->tracks[0].channels == 0) c->tracks[0].streamNumber = 99;
  c->tableOffset = AviFilePageTableOffset(c->trackCount);
  c->tableSlots = AviFilePageTableSlots(c->trackCount);
  if (buildIndex) {
    if (c->state == kAviRecStateRecording) {
      // The count from the stream header is dropped because RebuildIndex counts each video entry
      // itself and would otherwise add to it.
      c->videoFrames = 0;
      RebuildIndex(c);
    }
    // Key entries outside the movi data belong to no chunk this reader may read.
    c->keys.erase(std::remove_if(c->keys.begin(), c->keys.end(),
                                 [c](const AviKeyEntry& k) {
                                   return k.offset < c->moviStart || k.offset + 8ull + k.length > c->fileSize;
                                 }),
                  c->keys.end());
    if (!c->keys.empty()) {
      // The duration runs from the first to the last key frame, in whole seconds: a span of
      // 12900000 microseconds gives 12. Frames after the last key frame do not count, and a single
      // key frame gives 0.
      const int64_t span = AviKeyTime(c->keys.back()) - AviKeyTime(c->keys.front());
      c->duration = static_cast<int>(std::clamp<int64_t>(span / 1000000, INT32_MIN, INT32_MAX));
    }
  }
  c->pos = c->moviStart;
  c->selectedTrack = 0;
  Trace("movi start offset %lx  \n", static_cast<unsigned long>(c->moviStart));
  return true;
}

AviFileContext* OpenOnDescriptor(AviFileContext* c, int buildIndex) {
  // This mode is what IsReader asks for, so the reader functions accept the context from here on.
  c->mode = 1;
  if (!Parse(c, buildIndex)) {
    FreeContext(c);
    return nullptr;
  }
  return c;
}

}  // namespace

AviFileContext* AviFileOpenInput(const char* path, int buildIndex) {
  if (!path) {
    Fail(AVI_ERR_OPEN, 340);
    return nullptr;
  }
  auto* c = new (std::nothrow) AviFileContext;
  if (!c) {
    Fail(AVI_ERR_NO_MEM, 341);
    return nullptr;
  }
  c->path = std::string(path).substr(0, 260);
  // Read and write access is asked for, as the recorders' tools do: a
  // read-only recording does not open. Nothing is written while reading.
  c->fd = open(path, O_RDWR | O_CLOEXEC);
  if (c->fd < 0) {
    Fail(AVI_ERR_OPEN, 342);
    delete c;
    return nullptr;
  }
  return OpenOnDescriptor(c, buildIndex);
}

AviFileContext* AviFileOpenInputHandle(int fd, int buildIndex) {
  if (fd < 0) {
    Fail(AVI_ERR_OPEN, 343);
    return nullptr;
  }
  auto* c = new (std::nothrow) AviFileContext;
  if (!c) {
    // The descriptor was handed over with the call, so it is closed even when there is no context
    // to own it.
    close(fd);
    Fail(AVI_ERR_NO_MEM, 344);
    return nullptr;
  }
  c->fd = fd;
  return OpenOnDescriptor(c, buildIndex);
}

void AviFileReadExtendHeader(AviFileContext* c, AviFileInfo* info, void* payload, int payloadBytes,
                             int32_t* payloadOffset) {
  // Set before the null checks, so the caller gets 0 on every early return.
  if (payloadOffset) *payloadOffset = 0;
  if (!c || !info) return;
  std::memset(info, 0, sizeof *info);
  info->width = c->width;
  info->height = c->height;
  info->fps = c->fps;
  std::memcpy(info->compressor, c->compressor, 4);
  // Without a selected track the audio fields keep the zeros from the memset.
  if (c->selectedTrack >= 0 && c->selectedTrack < c->trackCount) {
    const AviTrack& t = c->tracks[c->selectedTrack];
    info->channels = t.channels;
    info->sampleRate = t.sampleRate;
    info->bits = t.bits;
    info->format = t.format;
    info->bitrate = t.bitrate;
  }
  info->extendLength = c->extendLength;
  std::memcpy(info->extendBlock, c->extendBlock, sizeof info->extendBlock);
  info->duration = c->duration;
  info->closeMode = c->closeMode;
  if (!payload || payloadBytes <= 0 || c->fd < 0) return;
  // The marker is compared without regard to case. Without it there is no "07hd" chunk to look
  // for, and the block itself is the answer, cut to its stated length and to the buffer.
  if (strncasecmp(c->extendBlock, "*Extend*", 8) != 0) {
    const int n = std::min({c->extendLength, kAviRecExtendBlockBytes, payloadBytes});
    if (n > 0) std::memcpy(payload, c->extendBlock, static_cast<size_t>(n));
    return;
  }
  unsigned char header[8];
  if (!ReadAt(c->fd, header, 8, kAviRecHeaderBytes)) {
    Fail(AVI_ERR_READ, 350);
    return;
  }
  const uint32_t length = Le32(header + 4);
  if (length == 0 || !TagIs(header, "07hd")) return;
  // A longer payload is cut to the caller's buffer.
  const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(payloadBytes));
  if (kAviRecHeaderBytes + 8ull + n > c->fileSize || !ReadAt(c->fd, payload, n, kAviRecHeaderBytes + 8)) {
    Fail(AVI_ERR_READ, 351);
    return;
  }
  if (payloadOffset) *payloadOffset = static_cast<int32_t>(kAviRecHeaderBytes + 8);
  // Moves reading past the chunk just delivered, so AviFileReadChunk does not return it again:
  // with 352 bytes the position becomes 2408. The maximum keeps a reader that is already further
  // on from being sent back.
  if (c->mode == 1) c->pos = std::max(c->pos, kAviRecHeaderBytes + 8 + Even(length));
  // The full length in the file, which can exceed the bytes copied. A caller with a short buffer
  // can tell from it that the payload was cut.
  info->extendLength = static_cast<int32_t>(length);
}

int AviFileReadChunk(AviFileContext* c, unsigned char* buffer, int bufferBytes, int* type, int* key, int64_t* time,
                     int64_t* extra) {
  if (!IsReader(c) || !buffer || bufferBytes < 0) return -1;
  // Lists and index pages are stepped over inside the loop. Other chunks end the call, either with
  // a payload or with 0, so a caller should go on after 0 and stop at -1.
  for (;;) {
    const uint32_t at = c->pos;
    unsigned char header[8];
    // The limit is the end of the file, not of the movi list. In a closed recording the index
    // chunks behind the movi data are therefore reached too and passed over with 0. Running out of
    // data and a failed read both set AVI_ERR_READ.
    if (at + 8ull > c->fileSize || !c->ahead.Read(c->fd, at, header, 8)) {
      AviFileSetError(AVI_ERR_READ);
      return -1;
    }
    c->lastChunkOffset = at;
    const uint32_t length = Le32(header + 4);
    // No chunk is that long: the data behind it cannot be found, so reading
    // ends here (passing it over without moving on would never end).
    if (length & 0x80000000u) {
      Fail(AVI_ERR_READ, 363);
      return -1;
    }
    const uint64_t end = at + 8ull + Even(length);
    if (TagIs(header, "LIST")) {
      c->pos = at + 12;
      continue;
    }
    if (TagIs(header, "06tp")) {
      // A page that runs past the end of the file ends reading with the error code left as it was.
      if (end > c->fileSize) return -1;
      c->pos = static_cast<uint32_t>(end);
      continue;
    }
    const bool fits = at + 8ull + length <= c->fileSize;
    if (!fits) {
      Fail(AVI_ERR_READ, 360);
      return -1;
    }
    if (TagIs(header, "00db")) {
      if (length > static_cast<uint32_t>(bufferBytes)) {
        Trace("Avi data %x:%x:%x \n", header[0], header[1], header[2]);
        // The skip covers the time chunk as well, 8 header bytes and 16 of payload. If that chunk
        // is not wholly there, the position goes just behind the frame.
        c->pos = static_cast<uint32_t>(end + 24 <= c->fileSize ? end + 24 : end);
        return 0;
      }
      unsigned char stamp[24];
      // A frame needs its complete time chunk to be delivered, since the time and the key flag
      // come from there.
      if (!c->ahead.Read(c->fd, at + 8, buffer, length) || end + 24 > c->fileSize ||
          !c->ahead.Read(c->fd, end, stamp, 24)) {
        Fail(AVI_ERR_READ, 361);
        return -1;
      }
      const int64_t first = Le64(stamp + 8);
      const int64_t second = Le64(stamp + 16);
      const bool isKey = !TagIs(stamp, "03tm");
      if (isKey) {
        // In steady playback the cursor already points at this frame's entry. After a jump it does
        // not, and the search below finds the entry. Either way the cursor ends one past the frame
        // just read, which the forward and backward steps count on.
        if (c->keyCursor >= 0 && c->keyCursor < static_cast<int>(c->keys.size()) &&
            c->keys[static_cast<size_t>(c->keyCursor)].offset == at) {
          ++c->keyCursor;
        } else if (c->keys.empty()) {
          Trace("Key Idex NULL \n");
        } else {
          for (size_t i = 0; i < c->keys.size(); ++i) {
            if (c->keys[i].offset == at) {
              c->keyCursor = static_cast<int>(i) + 1;
              break;
            }
          }
        }
      }
      if (type) *type = kAviRecVideo;
      if (key) *key = isKey ? 1 : 0;
      if (time) *time = first;
      if (extra)
        *extra = static_cast<int64_t>(static_cast<uint64_t>(second) - length - static_cast<uint64_t>(first) -
                                      kAviRecTimeExtra);
      c->pos = static_cast<uint32_t>(end + 24);
      return static_cast<int>(length);
    }
    int kind = -1;
    if (TagIs(header, "01wb")) {
      kind = kAviRecAudio;
    } else if (TagIs(header, "02bt")) {
      kind = kAviRecSideData;
    } else if (TagIs(header, "05al")) {
      kind = kAviRecAlarm;
    } else if (TagIs(header, "07hd")) {
      Trace("Read Extend tag Frame  \n");
      kind = kAviRecExtendHeader;
    }
    // Moved on before the payload is read, so the next call starts at the following chunk even
    // when this one is not delivered.
    c->pos = static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX));
    if (kind < 0 || length > static_cast<uint32_t>(bufferBytes)) {
      Trace("Avi data %x:%x:%x \n", header[0], header[1], header[2]);
      return 0;
    }
    if (length > 0 && !c->ahead.Read(c->fd, at + 8, buffer, length)) {
      Fail(AVI_ERR_READ, 362);
      return -1;
    }
    // A chunk with an empty payload also returns 0, but with type set, unlike one that was passed
    // over.
    if (type) *type = kind;
    if (key) *key = 0;
    if (time) *time = 0;
    if (extra) *extra = 0;
    return static_cast<int>(length);
  }
}

// Moves the position without reading. The cursor is left on the entry itself, and AviFileReadChunk
// steps it on once the frame has been read. Parse has already removed key entries that lie outside
// the movi data or the file.
int AviFileSeekKeyEntry(AviFileContext* c, int index, int64_t* time) {
  if (!IsReader(c) || index < 0 || index >= static_cast<int>(c->keys.size())) return -1;
  const AviKeyEntry& k = c->keys[static_cast<size_t>(index)];
  c->pos = k.offset;
  c->keyCursor = index;
  if (time) *time = AviKeyTime(k);
  return 0;
}

int AviFileForwardKeyFrame(AviFileContext* c, unsigned char* buffer, int bufferBytes, int* type, int* key,
                           int64_t* time, int64_t* extra) {
  // The step forward comes from AviFileReadChunk, which advances the cursor when it delivers the
  // key frame. Reading ordinary frames in between does not disturb it.
  if (!IsReader(c) || AviFileSeekKeyEntry(c, c->keyCursor, nullptr) != 0) return 0;
  const int n = AviFileReadChunk(c, buffer, bufferBytes, type, key, time, extra);
  return n > 0 ? n : 0;
}

int AviFileBackwardKeyFrame(AviFileContext* c, unsigned char* buffer, int bufferBytes, int* type, int* key,
                            int64_t* time, int64_t* extra) {
  // The cursor is one past the last key frame read, so two back is the one before it: after entry
  // 5 the cursor is 6 and entry 4 is read, which leaves it at 5. At the first key frame the index
  // turns negative and the seek refuses it.
  if (!IsReader(c) || AviFileSeekKeyEntry(c, c->keyCursor - 2, nullptr) != 0) return 0;
  const int n = AviFileReadChunk(c, buffer, bufferBytes, type, key, time, extra);
  return n > 0 ? n : 0;
}

int AviFileSeekFirstKey(AviFileContext* c) { return AviFileSeekKeyEntry(c, 0, nullptr); }

int AviFileSeekStart(AviFileContext* c) {
  if (!IsReader(c)) return -1;
  // This can lie before the current position even if no frame was read yet, because
  // AviFileReadExtendHeader may have moved past the "07hd" chunk.
  c->pos = c->moviStart;
  c->keyCursor = 0;
  // The key seeks leave the alarm cursor alone, so reading the alarms over again takes this call.
  c->alarmCursor = 0;
  return 0;
}

int AviFileSeekEnd(AviFileContext* c) {
  if (!IsReader(c) || c->keys.empty()) return -1;
  const AviKeyEntry& k = c->keys.back();
  // Behind the last key frame, its padding and its 24-byte time chunk. Frames that follow the last
  // key frame are still ahead of this position.
  c->pos = k.offset + 8 + Even(k.length) + 24;
  c->keyCursor = static_cast<int>(c->keys.size());
  return 0;
}

int AviFileSeekTime(AviFileContext* c, int64_t target, int64_t* reached) {
  if (!IsReader(c) || c->keys.empty()) return -1;
  int64_t out = 0;
  const int count = static_cast<int>(c->keys.size());
  // Seeks entry by entry until the time is reached, then steps back if it went past, which needs
  // keys in rising time order. With keys at 0, 1 and 2 seconds, 1.5 passes 1, finds 2 too late and
  // settles on 1. A time after the last key stays on the last one.
  for (int i = 1; i < count; ++i) {
    AviFileSeekKeyEntry(c, i, &out);
    if (out == target) break;
    if (out > target) {
      AviFileSeekKeyEntry(c, i - 1, &out);
      break;
    }
  }
  if (reached) *reached = out;
  return 0;
}

int AviFileReadNextAlarm(AviFileContext* c, unsigned char* buffer, int bufferBytes) {
  if (!IsReader(c) || !buffer) return 0;
  while (c->alarmCursor < static_cast<int>(c->alarms.size())) {
    // The cursor moves before the entry is checked, so one that is skipped or fails to read is not
    // tried again by the next call.
    const AviAlarmEntry& a = c->alarms[static_cast<size_t>(c->alarmCursor++)];
    // The alarm index is not filtered when the file is opened, unlike the key index, so each entry
    // is checked against the file here.
    if (a.length > static_cast<uint32_t>(bufferBytes) || a.offset + 8ull + a.length > c->fileSize) continue;
    // Reads at the entry's own offset and leaves c->pos alone, so alarms can be fetched in the
    // middle of playback.
    if (!ReadAt(c->fd, buffer, a.length, a.offset + 8)) {
      Fail(AVI_ERR_READ, 370);
      return 0;
    }
    return static_cast<int>(a.length);
  }
  return 0;
}

// ---- Repair ----

namespace {

// Every entry of the page chunks in the table, in table order.
bool ReadPages(const AviFileContext* c, int fd, std::vector<unsigned char>* out) {
  for (int i = 0; i < c->tableSlots; ++i) {
    const uint32_t offset = c->pageTable[i];
    if (offset == 0) continue;
    unsigned char header[8];
    if (!ReadAt(fd, header, 8, offset)) return false;
    // Cut to whole entries, so 1000 bytes become 992. That keeps the pages joined in out aligned
    // to 16 bytes.
    const uint32_t length = std::min(Le32(header + 4), kPageBytes) / 16 * 16;
    const size_t at = out->size();
    out->resize(at + length);
    if (!ReadAt(fd, out->data() + at, length, offset + 8)) return false;
  }
  return true;
}

bool AppendChunk(int fd, uint64_t* pos, const char* tag, const void* data, uint32_t length) {
  unsigned char header[8];
  PutChunk(header, tag, length);
  const unsigned char pad = 0;
  // The header holds the length without the padding byte. The position moves on after all writes
  // have succeeded: 5 bytes at 100 put the next chunk at 114.
  if (!WriteAt(fd, header, 8, *pos) || (length && !WriteAt(fd, data, length, *pos + 8)) ||
      ((length & 1) && !WriteAt(fd, &pad, 1, *pos + 8 + length)))
    return false;
  *pos += 8 + length + (length & 1);
  return true;
}

}  // namespace

int AviFileRepair(AviFileContext* c) {
  if (!IsReader(c)) return -1;
  // Decide first whether the rebuilt entries fit: one page chunk per 4096
  // entries, each in a free slot of the page table.
  int used = 0;
  // Counts up to the last slot in use, gaps included: with slots 0 and 2 filled the new pages
  // start at slot 3. Filling a gap would put newer entries before older ones, as ReadPages goes in
  // table order.
  for (int i = 0; i < c->tableSlots; ++i)
    if (c->pageTable[i] != 0) used = i + 1;
  const int newPages = c->state == kAviRecStateRecording
                           ? (static_cast<int>(c->page.size()) + kAviRecPageEntries - 1) / kAviRecPageEntries
                           : 0;
  // Tested before the file is opened for writing, so a refusal leaves it untouched.
  if (used + newPages > c->tableSlots) {
    Fail(AVI_ERR_SIZELIM, 380);
    return -1;
  }
  const int fd = open(c->path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Fail(AVI_ERR_OPEN, 381);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    Fail(AVI_ERR_READ, 382);
    return -1;
  }
  uint64_t pos = static_cast<uint64_t>(st.st_size);
  bool ok = true;
  // Chunks start at even offsets, so an odd file length is evened out before anything is appended.
  if (pos & 1) {
    const unsigned char zero = '0';
    ok = WriteAt(fd, &zero, 1, pos);
    ++pos;
  }
  if (ok && c->state == kAviRecStateRecording) {
    // The scanned entries as pages of their own, recorded in the table.
    for (int p = 0; ok && p < newPages; ++p) {
      const size_t first = static_cast<size_t>(p) * kAviRecPageEntries;
      const size_t n = std::min<size_t>(kAviRecPageEntries, c->page.size() - first);
      const uint32_t offset = static_cast<uint32_t>(pos);
      unsigned char value[4];
      Put32(value, offset);
      // The page is written first and its table slot second, so a stop in between leaves a page
      // without a slot and not a slot that points at nothing.
      ok = AppendChunk(fd, &pos, "06tp", c->page.data() + first, static_cast<uint32_t>(n * 16)) &&
           WriteAt(fd, value, 4, c->tableOffset + 4 * static_cast<uint32_t>(used + p));
      c->pageTable[used + p] = offset;
    }
    std::vector<unsigned char> entries;
    const uint32_t idx1At = static_cast<uint32_t>(pos);
    // Runs after the loop above has entered the new pages in the table, so idx1 covers the old
    // entries and the scanned ones alike.
    ok = ok && ReadPages(c, fd, &entries) &&
         AppendChunk(fd, &pos, "idx1", entries.data(), static_cast<uint32_t>(entries.size()));
    unsigned char value[4];
    Put32(value, static_cast<uint32_t>(c->videoFrames));
    // The frame count is stored in two places of the header region, and both have to agree.
    ok = ok && WriteAt(fd, value, 4, 276) && WriteAt(fd, value, 4, 48);
    // The list length counts from the "movi" type, four bytes before moviStart, up to the idx1
    // chunk: with moviStart 2048 and idx1 at 10240 it is 8196. It replaces the provisional length
    // and leaves idx1 outside the list.
    Put32(value, idx1At + 8 - c->moviStart - 4);
    ok = ok && WriteAt(fd, value, 4, c->moviStart - 8) && WriteAt(fd, "wkp2", 4, 88);
    if (ok && (!AppendChunk(fd, &pos, "aidx", c->alarms.data(), static_cast<uint32_t>(c->alarms.size() * 16)) ||
               !AppendChunk(fd, &pos, "kidx", c->keys.data(), static_cast<uint32_t>(c->keys.size() * 16)))) {
      Fail(AVI_ERR_WRITE_INDEX, 383);
      ok = false;
    }
    // The RIFF length leaves out its own 8-byte header. It is written last because pos has its
    // final value once aidx and kidx are appended.
    Put32(value, static_cast<uint32_t>(pos - 8));
    ok = ok && WriteAt(fd, value, 4, 4);
    if (ok) {
      c->state = kAviRecStateIdx1;
      // These entries are in pages on disk now. Clearing them together with the state change keeps
      // a second repair from appending them again.
      c->page.clear();
      c->tailEntries = 0;
    }
  } else if (ok) {
    std::vector<unsigned char> entries;
    ok = ReadPages(c, fd, &entries) &&
         AppendChunk(fd, &pos, "idx1", entries.data(), static_cast<uint32_t>(entries.size()));
  }
  close(fd);
  c->ahead.Drop();  // the file has changed under what was read ahead
  if (!ok) {
    // A failure while writing aidx or kidx has already set its own code, which the general write
    // error must not replace.
    if (AviFileError() != AVI_ERR_WRITE_INDEX) Fail(AVI_ERR_WRITE, 384);
    return -1;
  }
  c->closeMode = 1;
  // The appended chunks have to count as part of the file, because the reader functions check
  // offsets against this size.
  c->fileSize = pos;
  return 0;
}
