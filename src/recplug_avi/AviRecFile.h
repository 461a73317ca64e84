// The recorders' AVI recording format: free functions over an
// AviFileContext, with one process-wide error code (AviFileError, texts from
// AviFileStrError). A recording is a RIFF/AVI file that general AVI readers
// play, with additions of its own:
//   - a 2048-byte header region rewritten whole by the writer, carrying the
//     state tag at offset 88 ("wkp1" recording, "wkp2" closed with idx1,
//     "wkp3" closed without) and a 128-byte extension block at 96;
//   - the extended recording header ("07hd", 352 bytes: flags at byte 7,
//     stored password block at 336) as the first chunk when the extension
//     block says "*Extend*";
//   - a 16-byte time chunk behind every "00db" video chunk ("04tm" after a
//     key frame, "03tm" otherwise): the time in microseconds, then that time
//     plus the payload length plus 2748;
//   - index pages ("06tp", 4096 entries of 16 bytes) flushed into the movi
//     data while recording, their offsets in the page table of the header
//     region, so an unfinished recording keeps all but its last page of
//     entries; "aidx" and "kidx" (alarm and key entries) and, in idx1 mode,
//     "idx1" after the movi data at close.
// All integers little-endian. Files with at most one audio track keep the
// page table at offset 592; with more tracks it starts behind the stream
// lists, the INFO list and the JUNK header (AviFilePageTableOffset), so no
// header part overlaps another.
//
// A context belongs to one thread at a time; the library takes no locks.
// Opening for reading never writes to the file.
#pragma once

#include <cstddef>
#include <cstdint>

// The key-frame cipher of recordings (EncryptWithPassword,
// DecryptWithPassword) and the stored password block's key are shared with
// the other plug-ins.
#include "recplug_common/PasswordBlock.h"

// ---- Format constants ----

inline constexpr uint32_t kAviRecHeaderBytes = 2048;
inline constexpr uint32_t kAviRecProvisionalSize = 0xFEFFF003u;  // RIFF and movi length while recording
inline constexpr uint32_t kAviRecMaxBytes = 0xFEFFF7FFu;         // a file never grows past this
inline constexpr int kAviRecMaxTracks = 8;
inline constexpr int kAviRecPageEntries = 4096;
inline constexpr int kAviRecMaxPages = 350;
inline constexpr uint32_t kAviRecPageTableOffset = 592;  // with at most one audio track
inline constexpr uint32_t kAviRecMoviListOffset = 2036;
inline constexpr uint32_t kAviRecTimeExtra = 2748;
inline constexpr int kAviRecExtendHeaderBytes = 352;
inline constexpr int kAviRecExtendBlockBytes = 128;
inline constexpr int kAviRecFlagsOffset = 7;            // in the extended header
inline constexpr int kAviRecPasswordBlockOffset = 336;  // in the extended header
inline constexpr uint8_t kAviRecFlagEncrypted = 0x80;
inline constexpr uint8_t kAviRecFlagPasswordIndex = 0x40;
inline constexpr uint8_t kAviRecFlagGps = 0x02;

// File states (tag at offset 88).
inline constexpr int kAviRecStateRecording = 1;  // "wkp1"
inline constexpr int kAviRecStateIdx1 = 2;       // "wkp2"
inline constexpr int kAviRecStateNoIdx1 = 3;     // "wkp3"

// Frame types of AviFileWriteFrame and AviFileReadChunk.
inline constexpr int kAviRecVideo = 0;
inline constexpr int kAviRecAudio = 1;
inline constexpr int kAviRecSideData = 2;
inline constexpr int kAviRecAlarm = 3;
inline constexpr int kAviRecExtendHeader = 4;  // read only

// Error codes (process-wide, last error wins).
enum AviFileErrorCode {
  AVI_ERR_NONE = 0,
  AVI_ERR_SIZELIM = 1,
  AVI_ERR_OPEN = 2,
  AVI_ERR_READ = 3,
  AVI_ERR_WRITE = 4,
  AVI_ERR_WRITE_INDEX = 5,
  AVI_ERR_CLOSE = 6,
  AVI_ERR_NOT_PERM = 7,
  AVI_ERR_NO_MEM = 8,
  AVI_ERR_NO_AVI = 9,
  AVI_ERR_NO_HDRL = 10,
  AVI_ERR_NO_MOVI = 11,
  AVI_ERR_NO_VIDS = 12,
  AVI_ERR_NO_IDX = 13,
};

// ---- Index records (16 bytes each) ----

struct AviIndexEntry {
  char tag[4];
  uint32_t flags;   // 16 for a key frame
  uint32_t offset;  // absolute offset of the chunk header
  uint32_t length;  // payload length
};
struct AviKeyEntry {
  uint32_t offset;  // of the video chunk header
  uint32_t length;
  uint32_t timeLow;  // time in microseconds, low word first
  uint32_t timeHigh;
};
struct AviAlarmEntry {
  char tag[4];  // "05al"
  uint32_t zero;
  uint32_t offset;
  uint32_t length;
};
static_assert(sizeof(AviIndexEntry) == 16 && sizeof(AviKeyEntry) == 16 && sizeof(AviAlarmEntry) == 16);

inline int64_t AviKeyTime(const AviKeyEntry& e) {
  return static_cast<int64_t>((static_cast<uint64_t>(e.timeHigh) << 32) | e.timeLow);
}

// Filled by AviFileReadExtendHeader: the values of the selected audio track.
struct AviFileInfo {
  int32_t width;
  int32_t height;
  double fps;
  char compressor[8];
  int32_t channels;
  int32_t sampleRate;
  int32_t bits;
  int32_t format;
  int32_t bitrate;       // kbit/s
  int32_t extendLength;  // the "07hd" payload length when one was read
  char extendBlock[kAviRecExtendBlockBytes];
  int32_t duration;  // seconds
  int32_t closeMode;
};

struct AviFileContext;

// ---- Errors ----

int AviFileError();
void AviFileSetError(int code);
// The text of the current error; codes 2 to 6 carry the system's text of
// errno too. Points into a process-wide buffer.
const char* AviFileStrError();
void AviFilePrintError(const char* text);
// The library's lines on standard output (failure steps, "movi start
// offset"); on by default, off for fuzzing and benchmarks.
void AviFileSetTrace(bool on);
constexpr uint32_t AviFileMaxBytes() { return kAviRecMaxBytes; }

// Offset and slot count of the page table for a file with this many audio
// tracks (592 and 350 for at most one track).
uint32_t AviFilePageTableOffset(int audioTracks);
int AviFilePageTableSlots(int audioTracks);

// ---- Opening and closing ----

// Null with the error code set when the file cannot be opened or parsed.
// With buildIndex the key and alarm indexes are loaded ("kidx"/"aidx") or,
// for an unfinished recording, rebuilt from its pages and a scan of the
// chunks after them.
AviFileContext* AviFileOpenInput(const char* path, int buildIndex);
// As AviFileOpenInput over a descriptor opened for reading; the context
// owns the descriptor from then on (closed also when the open fails).
AviFileContext* AviFileOpenInputHandle(int fd, int buildIndex);
// Creates the file, or opens an existing one without shortening it (the
// close cuts it), and reserves the header region.
AviFileContext* AviFileOpenOutput(const char* path);
// A writer finishes the file first. 0, or -1 when finishing failed. Null: 0.
int AviFileClose(AviFileContext* context);

// ---- Writer ----

void AviFileSetVideo(AviFileContext* context, int width, int height, double fps, const char* compressor);
// Adds and selects an audio track; -1 for a ninth track or once frames were
// written (the page table's place depends on the track count).
int AviFileSetAudio(AviFileContext* context, int channels, int sampleRate, int bits, int format, int bitrate);
// The extended recording header as the "07hd" chunk at offset 2048; before
// the first frame only (-1 otherwise).
int AviFileSetExtendHeader(AviFileContext* context, const void* payload, int length);
void AviFileSetWriteIdx1(AviFileContext* context, int mode);
// type 0 video, 1 audio of the selected track, 2 side data, 3 alarm data.
// 0 written, -1 refused (error code set).
int AviFileWriteFrame(AviFileContext* context, const void* data, int length, int type, int key, int64_t time);
int AviFileRepeatFrame(AviFileContext* context);
int AviFileAppendAudio(AviFileContext* context, const void* data, int length);
int AviFileUpdateHeader(AviFileContext* context);

// ---- Reader ----

// Reads the next media chunk into buffer (bufferBytes long): its length with
// type, key flag, time and extra value; 0 for a chunk passed over (also one
// longer than the buffer); -1 at the end or on an error.
int AviFileReadChunk(AviFileContext* context, unsigned char* buffer, int bufferBytes, int* type, int* key,
                     int64_t* time, int64_t* extra);
// The key frame at the current key entry / one entry before the last one
// read; 0 past either end.
int AviFileForwardKeyFrame(AviFileContext* context, unsigned char* buffer, int bufferBytes, int* type, int* key,
                           int64_t* time, int64_t* extra);
int AviFileBackwardKeyFrame(AviFileContext* context, unsigned char* buffer, int bufferBytes, int* type, int* key,
                            int64_t* time, int64_t* extra);
int AviFileSeekKeyEntry(AviFileContext* context, int index, int64_t* time);
int AviFileSeekFirstKey(AviFileContext* context);
int AviFileSeekEnd(AviFileContext* context);
// Positions at the movi start (every chunk again).
int AviFileSeekStart(AviFileContext* context);
// Positions at the key frame for the time; -1 with an empty key index.
int AviFileSeekTime(AviFileContext* context, int64_t time, int64_t* reached);
// The payload of the next alarm chunk through the alarm index; 0 after the last.
int AviFileReadNextAlarm(AviFileContext* context, unsigned char* buffer, int bufferBytes);
// Offset of the chunk read last.
int64_t AviFileLastChunkOffset(const AviFileContext* context);

// Copies the header values into info; with a payload buffer (payloadBytes
// long) also the extended header: the "07hd" payload (cut to the buffer),
// or the extension block itself when it does not say "*Extend*". The
// payload's file offset goes to payloadOffset when given (0 without one).
void AviFileReadExtendHeader(AviFileContext* context, AviFileInfo* info, void* payload, int payloadBytes,
                             int32_t* payloadOffset);
// Finishes an unfinished recording in place (pages for the scanned entries,
// idx1, aidx, kidx, "wkp2"); closed files get an idx1. 0, or -1 with nothing
// changed when the entries do not fit the page table or the file cannot be
// opened for writing.
int AviFileRepair(AviFileContext* context);

bool AviFileIsEncrypted(const char* path);
// The deciphered stored password ('/' filler turned into zero bytes, byte 16
// zero) of an encrypted recording; false otherwise.
bool AviFileReadStoredPassword(const char* path, char password[17]);

// ---- Accessors ----

int AviFileWidth(const AviFileContext* context);
int AviFileHeight(const AviFileContext* context);
double AviFileFps(const AviFileContext* context);
const char* AviFileCompressor(const AviFileContext* context);
int AviFileState(const AviFileContext* context);
int AviFileCloseMode(const AviFileContext* context);
int AviFileVideoFrames(const AviFileContext* context);
int AviFileMaxVideoChunk(const AviFileContext* context);
int AviFileSideDataCount(const AviFileContext* context);
int AviFileAudioTracks(const AviFileContext* context);
int AviFileSelectedTrack(const AviFileContext* context);
int AviFileSelectTrack(AviFileContext* context, int track);  // -1 out of range
int AviFileAudioChannels(const AviFileContext* context);
int AviFileAudioRate(const AviFileContext* context);
int AviFileAudioBits(const AviFileContext* context);
int AviFileAudioFormat(const AviFileContext* context);
int AviFileAudioBitrate(const AviFileContext* context);
int64_t AviFileAudioBytes(const AviFileContext* context);
int AviFileAudioChunks(const AviFileContext* context);
int AviFileDuration(const AviFileContext* context);
int AviFileKeyCount(const AviFileContext* context);
const AviKeyEntry* AviFileKeyIndex(const AviFileContext* context);
int AviFileAlarmCount(const AviFileContext* context);
// Writer: bytes written so far and bytes left before the size limit; 0 on a reader.
int64_t AviFileBytesWritten(const AviFileContext* context);
int64_t AviFileBytesLeft(const AviFileContext* context);
// Index entries the rebuild of an unfinished recording found after its last page.
int AviFileTailEntries(const AviFileContext* context);
