// avicore: the AVI container library. AW_ functions write AVI files with a
// video stream, up to eight audio tracks, side-data chunks and a time chunk
// after every video chunk; AR_ functions read them (and plain AVI 1.0 files of
// other writers) chunk by chunk, step between key frames, seek by time and
// tell the play time.
//
// Loaded by name ("avicore.so") and bound by the exported names below. A
// handle is the address of an AVIHandle_S made by an open call and freed by
// AW_CloseFile / AR_CloseFile (the same function); callers treat it as opaque.
// Results: 0 success, -1 failure, -2 damaged data; reading functions return a
// length; a failed open returns null. Every function takes a null handle and
// fails without effect.
//
// File layout written by AW_ (all integers little-endian):
//   - the header fills exactly the first 2048 bytes; the first data chunk
//     starts at offset 2048; the first four bytes of the JUNK chunk hold the
//     recording's start second (UTC);
//   - "00db" video chunks, each followed by a 16-byte time chunk ("04tm" after
//     a key frame, "03tm" otherwise) holding the presentation time in
//     microseconds twice;
//   - audio of track k (from 0) in "0Nwb" chunks, N = k + 1;
//   - side data in "02bt" chunks, which belong to no stream and have no index
//     entry;
//   - with two or more audio tracks the stream numbers 2 to 4 belong to audio,
//     so side data goes in "bt02" chunks and time chunks are "tm04"/"tm03"
//     (names no stream number can take); files with at most one track keep
//     the names above;
//   - an "idx1" index with absolute file offsets, written at closing; until
//     then the header is a provisional one whose RIFF and movi sizes are
//     kAviProvisionalSize, so an unfinished file stays readable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"

// Largest data chunk the reader hands out; callers' read buffers hold this many bytes.
inline constexpr int kAviMaxChunkBytes = 512000;
// Audio tracks one file may carry.
inline constexpr int kAviMaxTracks = 8;
// Bytes of the header region; the first data chunk starts here.
inline constexpr uint32_t kAviHeaderBytes = 2048;
// RIFF and movi size of the provisional header of an unfinished file.
inline constexpr uint32_t kAviProvisionalSize = 4278185987u;
// The writer keeps every file at or below this size.
inline constexpr uint32_t kAviSizeLimit = 4278188031u;

// Frame types of AW_WriteFrame.
inline constexpr int kAviWriteVideo = 0;
inline constexpr int kAviWriteAudio = 1;
inline constexpr int kAviWriteSideData = 2;

// Frame types handed out by AR_ReadFrame.
inline constexpr int kAviReadVideo = 0;
inline constexpr int kAviReadAudio = 1;
inline constexpr int kAviReadSideData = 2;
inline constexpr int kAviReadAlarm = 3;

// Header information returned by AR_ReadHeader; packed, 44 bytes.
#pragma pack(push, 4)
struct AVIReadInfo_S {
  int32_t width;
  int32_t height;
  double fps;
  char compressor[8];  // four-character code of the video handler, zero-terminated
  int32_t channels;    // of the current audio track (0 without audio)
  int32_t rate;        // samples per second
  int32_t bits;        // bits per sample
  int32_t format;      // format tag
  int32_t bitRate;     // kbit/s
};
#pragma pack(pop)
static_assert(sizeof(AVIReadInfo_S) == 44);
static_assert(offsetof(AVIReadInfo_S, fps) == 8);
static_assert(offsetof(AVIReadInfo_S, compressor) == 16);
static_assert(offsetof(AVIReadInfo_S, channels) == 24);
static_assert(offsetof(AVIReadInfo_S, bitRate) == 40);

// One audio track.
struct AVITrack_S {
  int32_t format;  // format tag
  int32_t channels;
  int32_t rate;         // samples per second
  int32_t bits;         // bits per sample
  int32_t bitRate;      // kbit/s
  int32_t audioBytes;   // data bytes written to the track
  int32_t audioChunks;  // chunks written to the track
};
static_assert(sizeof(AVITrack_S) == 28);

// One "idx1" entry as stored in the file.
struct AVIIndexEntry_S {
  char code[4];     // chunk code
  uint32_t flags;   // 0x10 for a key video frame
  uint32_t offset;  // absolute file offset of the chunk header
  uint32_t length;  // data length without header and pad byte
};
static_assert(sizeof(AVIIndexEntry_S) == 16);

// One key video frame of the reader's key-frame table.
struct AVIKeyEntry_S {
  uint32_t offset;  // file offset of the frame's chunk header
  uint32_t length;  // its data length
  int64_t time;     // its time in microseconds, estimated from the frame rate
};
static_assert(sizeof(AVIKeyEntry_S) == 16);
static_assert(offsetof(AVIKeyEntry_S, time) == 8);

// The handle record of both directions (mode 0 writing, 1 reading).
struct AVIHandle_S {
  int32_t fd;
  int32_t mode;
  int32_t width;
  int32_t height;
  double fps;
  char compressor[8];
  int32_t videoFrames;     // writing: video chunks written; reading: video stream length
  int32_t maxChunkLength;  // largest indexed data length
  AVITrack_S tracks[kAviMaxTracks];
  uint32_t pos;  // writing: offset of the next chunk; reading: of the next chunk to read
  int32_t indexCount;
  int32_t indexCapacity;
  AVIIndexEntry_S* index;
  uint32_t lastPos;         // offset of the last chunk written or read
  int32_t moviStart;        // offset just behind the "movi" list type
  int32_t indexVideoCount;  // video entries of the file's index
  int32_t trackCount;
  int32_t currentTrack;
  AVIKeyEntry_S* keyTable;
  uint32_t startSecond;  // recording start, whole seconds
  int32_t keyCount;
  int32_t keyCapacity;
  int32_t keyCursor;  // key-frame entry the reader expects next
  int64_t curTime;    // reader's current time in microseconds
  uint32_t fileSize;  // reading: file size at opening (at most 4 GiB - 1)
  // Writer: cache slot and the file offset of the first byte it holds.
  int32_t cacheSlot;
  uint32_t cacheStart;
  // Reader: stream numbers of the video stream and of each audio track.
  int32_t videoStream;
  int32_t trackStream[kAviMaxTracks];
  // Reader: scratch buffers of re-synchronising and of the seek and time calls.
  unsigned char* syncBuffer;
  unsigned char* workBuffer;
};
static_assert(offsetof(AVIHandle_S, fps) == 16);
static_assert(offsetof(AVIHandle_S, tracks) == 40);
static_assert(offsetof(AVIHandle_S, pos) == 264);
static_assert(offsetof(AVIHandle_S, index) == 280);
static_assert(offsetof(AVIHandle_S, keyTable) == 312);
static_assert(offsetof(AVIHandle_S, curTime) == 336);
static_assert(offsetof(AVIHandle_S, fileSize) == 344);
static_assert(sizeof(AVIHandle_S) == 408);

// ---- Writer ----

// Creates (or truncates) the file and reserves its 2048-byte header. Null when
// the file cannot be made or no write cache slot is free (at most 20 writers
// are open at once in a process).
LUNOQ_EXPORT AVIHandle_S* AW_OpenFile(const char* path);
// Declares the video stream; a compressor text starting with "RGB" stores the
// code 0. Rewrites the provisional header: 0, or -1 when that write failed.
LUNOQ_EXPORT int AW_Set_Video(AVIHandle_S* handle, int width, int height, double fps, const char* compressor);
// Declares the next audio track (at most eight; a ninth returns -1 and changes
// nothing). Rewrites the provisional header: 0, or -1.
LUNOQ_EXPORT int AW_Set_Audio(AVIHandle_S* handle, int channels, int rate, int bits, int format, int bitRate);
// Writes one frame: type 0 video (key flag marks key frames), 1 audio, 2 side
// data; time in microseconds; the second time is not used. For audio with
// two or more tracks the key flag names the track (0 = first declared); with
// one track every block goes to it. 0 written, -1 not written (empty frame,
// size guard, no such track, write failure). Any other type: 0, nothing written.
LUNOQ_EXPORT int AW_WriteFrame(AVIHandle_S* handle, const void* data, int length, int type, int key, int64_t time,
                               int64_t secondTime);
// Writes the index and the final header and closes the file; the handle is
// released in every case. 0, or -1 when finishing the file failed.
LUNOQ_EXPORT int AW_CloseFile(AVIHandle_S* handle);
// Accepted for callers that expect them; they do nothing.
LUNOQ_EXPORT int AW_set_index(AVIHandle_S* handle, int mode, const char* path);
LUNOQ_EXPORT void AW_WriteHeader(AVIHandle_S* handle, int a, int b);
LUNOQ_EXPORT void AW_SetTotalTime(AVIHandle_S* handle, int milliseconds);
LUNOQ_EXPORT void AW_SetBit(AVIHandle_S* handle, const void* data, int length);

// ---- Reader ----

// Opens the file, reads its header and index and builds the key-frame table.
// Null when the file is missing, not an AVI file or damaged beyond use.
LUNOQ_EXPORT AVIHandle_S* AR_OpenFile(const char* path);
// Fills the record (audio values of the current track, track 0 after opening);
// returns the bit rate. The extended-header buffer is not touched.
LUNOQ_EXPORT int AR_ReadHeader(AVIHandle_S* handle, AVIReadInfo_S* info, void* extendedHeader);
// Reads the next chunk into buffer (at least kAviMaxChunkBytes bytes):
// the length (> 0) with type (kAviRead*), key flag and times; 0 for a chunk
// passed over; -1 at the end of the chunks or on a read error; -2 when damage
// is followed by nothing to re-synchronise on. For audio the key flag holds
// the track number (0 = first track).
LUNOQ_EXPORT int AR_ReadFrame(AVIHandle_S* handle, unsigned char* buffer, int* type, int* key, int64_t* time,
                              int64_t* secondTime);
// File offset of the last chunk read.
LUNOQ_EXPORT int64_t AR_GetLastPos(AVIHandle_S* handle);
LUNOQ_EXPORT void AR_WKZhead(AVIHandle_S* handle, void* data, int length);
LUNOQ_EXPORT int AR_CloseFile(AVIHandle_S* handle);

// ---- Key-frame navigation and play time ----

LUNOQ_EXPORT int AR_Seek_Begin(AVIHandle_S* handle);
// -1 without a key-frame table.
LUNOQ_EXPORT int AR_Seek_FirstIFrame(AVIHandle_S* handle);
LUNOQ_EXPORT int AR_Seek_End(AVIHandle_S* handle);
// Reads the first key video frame: its length, or 0.
LUNOQ_EXPORT int AR_ReadFirstIFrame(AVIHandle_S* handle, unsigned char* buffer, int64_t* time, int64_t* secondTime);
// Step one key frame back (to the start of the current group of pictures) or
// forward and read it; as AR_ReadFrame, -1 when there is none.
LUNOQ_EXPORT int AR_BackwardIFrame(AVIHandle_S* handle, unsigned char* buffer, int* type, int* key, int64_t* time,
                                   int64_t* secondTime);
LUNOQ_EXPORT int AR_ForwardIFrame(AVIHandle_S* handle, unsigned char* buffer, int* type, int* key, int64_t* time,
                                  int64_t* secondTime);
// Positions at the key frame for the target time and reports the time
// reached: 0, or -1 without a key-frame table.
LUNOQ_EXPORT int AR_Seek_IFrame(AVIHandle_S* handle, int64_t target, int64_t* reached);
// Play time in whole seconds; bit 0 of mode scans the file when nothing else
// gives a plausible time.
LUNOQ_EXPORT int AR_GetTotalTime(AVIHandle_S* handle, int mode);
LUNOQ_EXPORT int AR_Get_Total_Time(AVIHandle_S* handle);
