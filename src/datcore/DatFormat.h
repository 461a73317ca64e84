// The byte layout of the recorder's .dat recordings, shared by the reader and
// the writer: a fixed header, three parameter blocks, a key-frame index, an
// optional extended block and a chain of 48-byte chunk headers each followed
// by its payload. All numbers are little-endian; offsets are file offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the .dat layout is little-endian");

namespace dat {

inline constexpr uint32_t kExtInfoMagic = 0x574A5932;  // header offset 8: the extended block exists
inline constexpr uint32_t kCloseMarkerClosed = 0;
inline constexpr uint32_t kCloseMarkerOpen = 0x5A5A;  // the recorder has not closed the file
inline constexpr uint32_t kAudioPresentFlag = 0x0FFFFFFF;
inline constexpr uint32_t kIndexCapacity = 8192;  // entries of the index area
inline constexpr size_t kIndexEntryBytes = 40;
inline constexpr size_t kIndexAreaBytes = kIndexCapacity * kIndexEntryBytes;  // 327,680
inline constexpr uint32_t kExtInfoOffset = 0x501E0;                           // 328,160
inline constexpr uint32_t kMaxPayload = 1048576;                              // bounds the frame buffer of a reader

// Layout the writer uses (the reader follows the header's offsets).
inline constexpr uint32_t kVideoBlockOffset = 136;
inline constexpr uint32_t kAudioBlockOffset = 216;
inline constexpr uint32_t kThirdBlockOffset = 284;
inline constexpr uint32_t kIndexOffset = kExtInfoOffset - kIndexAreaBytes;  // 480
inline constexpr uint32_t kFirstChunkOffset = 0x50400;

// Chunk codes.
inline constexpr char kCodeKeyVideo[4] = {'0', '0', 'd', 'b'};
inline constexpr char kCodeVideo[4] = {'0', '0', 'd', 'c'};
inline constexpr char kCodeAudio[4] = {'0', '0', 'w', 'b'};
inline constexpr char kCodeSideData[4] = {'0', '0', 't', 'x'};

// Audio codec codes of the audio block.
inline constexpr uint32_t kAudioNone = 0;
inline constexpr uint32_t kAudioG711U = 2;
inline constexpr uint32_t kAudioG711A = 4;
inline constexpr uint32_t kAudioG726 = 6;

// Video codec codes that mean H.265 (every other code means H.264).
inline constexpr bool IsH265Codec(uint32_t code) { return code == 2 || code == 3 || code == 256 || code == 265; }

struct DatFileHeader {
  uint8_t reserved0[8];
  uint32_t dwExtMagic;     // kExtInfoMagic when the extended block is present
  uint32_t dwDataEnd;      // just past the last chunk
  uint32_t dwCloseMarker;  // kCloseMarkerClosed or kCloseMarkerOpen
  uint32_t dwIndexCount;   // 1 to 8192
  uint32_t dwFrameCount;   // video frames
  uint32_t dwAudioFlag1;   // kAudioPresentFlag after a repair of a file with audio
  uint32_t dwAudioFlag2;
  uint32_t dwVideoOffset;
  uint32_t dwAudioOffset;
  uint32_t dwThirdOffset;
  uint32_t dwIndexOffset;
  uint32_t dwFirstChunk;
  int64_t llStartTime;  // first frame, microseconds since 1970 UTC
  int64_t llEndTime;    // last video frame; 0 while not closed
  uint8_t reserved72[64];
};
static_assert(sizeof(DatFileHeader) == 136);
static_assert(offsetof(DatFileHeader, dwExtMagic) == 8);
static_assert(offsetof(DatFileHeader, dwDataEnd) == 12);
static_assert(offsetof(DatFileHeader, dwCloseMarker) == 16);
static_assert(offsetof(DatFileHeader, dwIndexCount) == 20);
static_assert(offsetof(DatFileHeader, dwFrameCount) == 24);
static_assert(offsetof(DatFileHeader, dwAudioFlag1) == 28);
static_assert(offsetof(DatFileHeader, dwAudioFlag2) == 32);
static_assert(offsetof(DatFileHeader, dwVideoOffset) == 36);
static_assert(offsetof(DatFileHeader, dwAudioOffset) == 40);
static_assert(offsetof(DatFileHeader, dwThirdOffset) == 44);
static_assert(offsetof(DatFileHeader, dwIndexOffset) == 48);
static_assert(offsetof(DatFileHeader, dwFirstChunk) == 52);
static_assert(offsetof(DatFileHeader, llStartTime) == 56);
static_assert(offsetof(DatFileHeader, llEndTime) == 64);

struct DatVideoBlock {
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwFrameRate;
  uint32_t reserved12;
  uint32_t dwCodec;
  uint8_t reserved20[60];
};
static_assert(sizeof(DatVideoBlock) == 80);
static_assert(offsetof(DatVideoBlock, dwCodec) == 16);

struct DatAudioBlock {
  uint32_t dwCodec;  // kAudio*
  uint32_t dwRate;
  uint8_t reserved8[60];
};
static_assert(sizeof(DatAudioBlock) == 68);

struct DatThirdBlock {
  uint8_t bytes[68];
};
static_assert(sizeof(DatThirdBlock) == 68);

struct DatIndexEntry {
  char code[4];        // "00db"
  uint32_t dwFrameNo;  // video frames before this key frame
  uint32_t dwOffset;   // file offset of the key frame's chunk header
  uint32_t reserved12;
  int64_t llTime;
  uint8_t reserved24[16];
};
static_assert(sizeof(DatIndexEntry) == kIndexEntryBytes);
static_assert(offsetof(DatIndexEntry, dwOffset) == 8);
static_assert(offsetof(DatIndexEntry, llTime) == 16);

#pragma pack(push, 1)
struct DatExtInfo {
  char szText1[36];
  char szText2[20];
  char szText3[20];
  char szText4[20];
  char szText5[28];
  uint8_t byFlags;    // bit 7: key frames are encrypted
  uint8_t byChannel;  // 0 to 15
  uint8_t reserved126[2];
  uint8_t byPasswordBlock[16];
  uint8_t reserved144[128];
};
#pragma pack(pop)
static_assert(sizeof(DatExtInfo) == 272);
static_assert(offsetof(DatExtInfo, szText2) == 36);
static_assert(offsetof(DatExtInfo, szText3) == 56);
static_assert(offsetof(DatExtInfo, szText4) == 76);
static_assert(offsetof(DatExtInfo, szText5) == 96);
static_assert(offsetof(DatExtInfo, byFlags) == 124);
static_assert(offsetof(DatExtInfo, byChannel) == 125);
static_assert(offsetof(DatExtInfo, byPasswordBlock) == 128);
static_assert(kIndexOffset + kIndexAreaBytes == kExtInfoOffset);
static_assert(kExtInfoOffset + sizeof(DatExtInfo) <= kFirstChunkOffset);

inline constexpr uint8_t kExtFlagEncrypted = 0x80;

struct DatFrameHeader {
  char code[4];
  uint32_t dwBackLink;  // the backward key-frame step starts from here
  uint32_t dwNext;      // file offset of the next chunk header
  uint32_t reserved12;
  uint32_t dwLength;  // payload bytes, at most kMaxPayload
  uint32_t reserved20;
  int64_t llTime;
  uint8_t reserved32[16];
};
static_assert(sizeof(DatFrameHeader) == 48);
static_assert(offsetof(DatFrameHeader, dwNext) == 8);
static_assert(offsetof(DatFrameHeader, dwLength) == 16);
static_assert(offsetof(DatFrameHeader, llTime) == 24);

// A platform file time (100 ns since 1601) as microseconds since 1970.
inline constexpr int64_t FileTimeToMicros(int64_t fileTime) { return (fileTime - 116444736000000000LL) / 10; }

// Name of the recording numbered n in a folder the recorder formatted.
inline constexpr const char* kNumberedFileFormat = "%s%08d.dat";

inline bool CodeIs(const char* code, const char (&want)[4]) { return std::memcmp(code, want, 4) == 0; }
inline bool IsValidChunkCode(const char* code) {
  return CodeIs(code, kCodeKeyVideo) || CodeIs(code, kCodeVideo) || CodeIs(code, kCodeAudio) ||
         CodeIs(code, kCodeSideData);
}
inline bool IsVideoCode(const char* code) { return CodeIs(code, kCodeKeyVideo) || CodeIs(code, kCodeVideo); }

}  // namespace dat
