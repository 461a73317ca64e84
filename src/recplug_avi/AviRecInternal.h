// Inside the recording library: the context and the helpers its parts share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "avicore/AviFormat.h"
#include "platform/ReadAhead.h"
#include "recplug_avi/AviRecFile.h"

struct AviTrack {
  int format = 0;
  int channels = 0;
  int sampleRate = 0;
  int bits = 0;
  int bitrate = 0;  // kbit/s
  int streamNumber = 0;
  int64_t audioBytes = 0;
  int chunks = 0;
  char tag[5] = {};
  uint32_t strhOffset = 0;
  uint32_t strfOffset = 0;
  unsigned char waveFormat[20] = {};
};

struct AviFileContext {
  std::string path;
  uint32_t pageTable[kAviRecMaxPages] = {};
  int fd = -1;
  int mode = 0;  // 1 reading, 0 writing
  int state = 0;
  int closeMode = 0;
  int width = 0;
  int height = 0;
  double fps = 0;
  char compressor[8] = {};
  char bitmapCompressor[8] = {};
  int videoStream = 0;
  int videoFrames = 0;
  char videoTag[5] = "00db";
  int maxVideoChunk = 0;
  AviTrack tracks[kAviRecMaxTracks];
  int trackCount = 0;
  int selectedTrack = 0;
  uint32_t pos = 0;       // writer: next chunk; reader: next chunk to read
  uint64_t fileSize = 0;  // reader: size at opening
  // Reader: chunks are read with what follows them, the next chunk's header
  // and often its payload.
  lunoq::ReadAhead ahead;
  // The open index page (writer) / the entries found after the last page (reader).
  std::vector<AviIndexEntry> page;
  int pageCapacity = 0;  // multiple of 4096; the page number is capacity / 4096
  int pagesWritten = 0;
  int tailEntries = 0;
  int pageEntriesOnDisk = 0;  // reader: entries of the pages in the page table
  uint32_t videoStrh = 0;
  uint32_t videoStrf = 0;
  uint32_t lastVideoOffset = 0;
  uint32_t lastVideoLength = 0;
  bool repeated = false;
  uint32_t moviStart = 0;
  std::vector<unsigned char> bitmapHeader;
  int sideDataCount = 0;
  char extendBlock[kAviRecExtendBlockBytes] = {};
  int extendLength = 0;
  bool hasExtendChunk = false;
  bool framesWritten = false;
  std::vector<AviKeyEntry> keys;
  int keyCursor = 0;
  std::vector<AviAlarmEntry> alarms;
  int alarmCursor = 0;
  int duration = 0;
  uint32_t lastChunkOffset = 0;
  uint32_t tableOffset = kAviRecPageTableOffset;
  int tableSlots = kAviRecMaxPages;
};

namespace avirec {

// Records the error, and the failing step on standard output when tracing.
void Fail(int code, int step);
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool ReadAt(int fd, void* data, size_t length, uint64_t offset);
bool WriteAt(int fd, const void* data, size_t length, uint64_t offset);

using avicore::Le16;
using avicore::Le32;
using avicore::Le64;
using avicore::Put16;
using avicore::Put32;
using avicore::PutBitmapFormat;
using avicore::PutChunk;
using avicore::PutCode;
using avicore::PutList;
using avicore::PutStreamHeader;
using avicore::PutWaveFormat;

// Two decimal digits (n modulo 100) and a two-letter suffix: "01wb", "00db".
inline void MakeTag(char out[5], int n, const char* suffix) {
  const unsigned v = static_cast<unsigned>(n) % 100;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  out[2] = suffix[0];
  out[3] = suffix[1];
  out[4] = '\0';
}
inline bool TagIs(const void* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }
inline bool IsAudioTag(const void* p) {
  const auto* c = static_cast<const unsigned char*>(p);
  return c[2] == 'w' && c[3] == 'b';
}

// The header region as it stands for the context (recording or closed form).
void BuildHeader(const AviFileContext* c, bool closed, unsigned char header[kAviRecHeaderBytes]);
// Writes the header region at offset 0: 0, or -1.
int WriteHeader(AviFileContext* c, bool closed);
// Finishes a writer: the last page, aidx, kidx, idx1, the header, the cut.
int CloseOutput(AviFileContext* c);
void FreeContext(AviFileContext* c);

}  // namespace avirec
