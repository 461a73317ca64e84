// asfcore: a small ASF container library. Readers and writers of ASF files
// with one video, one audio and one binary (side-data) stream, as the
// recorders' ".264" recordings are made: a header object with the file
// properties, the stream properties, a header extension and the recorder's
// private header block; a data object of fixed-size data packets with send
// times, each packet carrying one payload (a whole media object or a piece
// of one) with its presentation time.
//
// Handles are small positive numbers; every function answers 0 on success
// unless it says otherwise. Times are milliseconds and include the file's
// preroll of 10,000 ms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"

inline constexpr int64_t ASF_PREROLL_MS = 10000;

// One media object as a reader delivers it. The payload belongs to asfcore
// until ASF_FreeFrame.
struct ASF_Frame {
  int64_t llTime;  // presentation time, milliseconds, preroll included
  int64_t llReserved;
  uint8_t* pData;
  int32_t nLength;
  int32_t nStream;    // stream number, 1 to 127
  int32_t nKeyFrame;  // non-zero for a key frame
  int32_t nReserved;
};
static_assert(sizeof(ASF_Frame) == 40);
static_assert(offsetof(ASF_Frame, pData) == 16);
static_assert(offsetof(ASF_Frame, nLength) == 24);
static_assert(offsetof(ASF_Frame, nStream) == 28);
static_assert(offsetof(ASF_Frame, nKeyFrame) == 32);

// What a reader knows of its file. The private header block stays valid
// while the reader lives.
struct ASF_FileInfo {
  uint8_t byReserved1[96];
  int32_t nHours;  // play duration, preroll included
  int32_t nMinutes;
  int32_t nSeconds;
  int32_t nReserved2;
  int32_t nVideoStream;  // stream numbers, 0 when the file has none
  int32_t nAudioStream;
  int32_t nBinaryStream;
  int32_t nReserved3;
  int32_t nWidth;
  int32_t nHeight;
  uint8_t byReserved4[8];
  uint32_t uFrameRate;
  uint8_t byReserved5[12];
  int32_t nAudioChannels;
  int32_t nAudioSampleRate;
  uint8_t byReserved6[6];
  uint16_t usAudioBits;
  const uint8_t* pPrivateHeader;
  int32_t nPrivateHeaderLength;
  int32_t nReserved7;
};
static_assert(sizeof(ASF_FileInfo) == 192);
static_assert(offsetof(ASF_FileInfo, nHours) == 96);
static_assert(offsetof(ASF_FileInfo, nVideoStream) == 112);
static_assert(offsetof(ASF_FileInfo, nBinaryStream) == 120);
static_assert(offsetof(ASF_FileInfo, nWidth) == 128);
static_assert(offsetof(ASF_FileInfo, uFrameRate) == 144);
static_assert(offsetof(ASF_FileInfo, nAudioChannels) == 160);
static_assert(offsetof(ASF_FileInfo, usAudioBits) == 174);
static_assert(offsetof(ASF_FileInfo, pPrivateHeader) == 176);
static_assert(offsetof(ASF_FileInfo, nPrivateHeaderLength) == 184);

// The video stream's parameters (32 bytes): a kind word, then the start of
// the plug-in interface's video parameters.
#pragma pack(push, 4)
struct ASF_VideoParams {
  int32_t nKind;  // 0
  int32_t nWidth;
  int32_t nHeight;
  double dFrameRate;
  char szCodec[12];
};
#pragma pack(pop)
static_assert(sizeof(ASF_VideoParams) == 32);
static_assert(offsetof(ASF_VideoParams, dFrameRate) == 12);

// The audio stream's parameters (20 bytes): a kind word, then the start of
// the plug-in interface's audio parameters.
struct ASF_AudioParams {
  int32_t nKind;  // 1
  int32_t nBitsPerSample;
  int32_t nFormatTag;  // 0 stands for G.726 (69)
  int32_t nChannels;
  int32_t nSampleRate;
};
static_assert(sizeof(ASF_AudioParams) == 20);

// Bounds of what a reader takes from a file.
inline constexpr int64_t ASF_MAX_OBJECT_BYTES = 8 * 1024 * 1024;
inline constexpr int64_t ASF_MAX_HEADER_BYTES = 1024 * 1024;
inline constexpr size_t ASF_MAX_FRAMES = 4 * 1024 * 1024;

LUNOQ_EXPORT int32_t ASF_LibInit(void);

LUNOQ_EXPORT int32_t ASF_CreateReader(int32_t* handle, const char* path);
LUNOQ_EXPORT void ASF_DestroyReader(int32_t handle);
LUNOQ_EXPORT int32_t ASF_ReadFileInfo(int32_t handle, ASF_FileInfo* info);
LUNOQ_EXPORT int32_t ASF_ReadFrame(int32_t handle, ASF_Frame* frame);
LUNOQ_EXPORT void ASF_FreeFrame(ASF_Frame* frame);
// Positions the reader at the key frame of the video stream for the time
// (the last one at or before it, else the first): the next ASF_ReadFrame
// delivers it. stream 0 stands for the video stream.
LUNOQ_EXPORT int32_t ASF_SeekFrame(int32_t handle, int32_t stream, int64_t timeMs, int32_t flags);
// The video key frame before (after) the frame delivered last, delivered.
LUNOQ_EXPORT int32_t ASF_BackwardIFrame(int32_t handle, ASF_Frame* frame);
LUNOQ_EXPORT int32_t ASF_ForwardIFrame(int32_t handle, ASF_Frame* frame);

// A non-zero handle when the file was created.
LUNOQ_EXPORT int32_t ASF_CreateWriter(int32_t* handle, const char* path);
LUNOQ_EXPORT int32_t ASF_SetVideoStreamParams(int32_t handle, int32_t* stream, const void* params);
LUNOQ_EXPORT int32_t ASF_SetAudioStreamParams(int32_t handle, int32_t* stream, const void* params);
LUNOQ_EXPORT int32_t ASF_SetBinaryStreamParams(int32_t handle, int32_t* stream, int32_t a, int32_t b);
// The recorder's private header block, stored in the header (before the first frame).
LUNOQ_EXPORT int32_t ASF_SetPrivateHeader(int32_t handle, const void* data, int32_t length);
LUNOQ_EXPORT int32_t ASF_BeginWriting(int32_t handle);
// One media object at timeMs (without the preroll). A video frame is a key
// frame when it holds an H.264 IDR slice or parameter sets (or the H.265
// ones); other streams' objects are all key frames.
LUNOQ_EXPORT int32_t ASF_WriteFrame(int32_t handle, int32_t stream, int64_t timeMs, const void* data, int32_t length);
// The same with the key-frame flag given.
LUNOQ_EXPORT int32_t ASF_WriteFrameEx(int32_t handle, int32_t stream, int64_t timeMs, const void* data, int32_t length,
                                      int32_t keyFrame);
LUNOQ_EXPORT int32_t ASF_EndWriting(int32_t handle);
LUNOQ_EXPORT int32_t ASF_Fd(int32_t handle);
LUNOQ_EXPORT int32_t ASF_DestroyWriter(int32_t handle);
