// avicore_special: the 24 AR_/AW_ functions of avicore.h over the recording
// library, so that the recorders' AVI recordings (plain and encrypted) are
// read and written through the same binding as avicore. A handle is the
// address of a SpecialHandle (opaque to callers, who hold it as the
// AVIHandle_S* of the shared declarations); a null handle fails without
// effect everywhere.
//
// Beyond avicore: AR_ReadHeader copies the extended recording header
// ("07hd") into the caller's 4096-byte buffer and writes its length into the
// 32-bit integer right behind the AVIReadInfo_S record (0 without one);
// AW_SetBit stores the extended header of the output before its first frame;
// AW_set_index with mode 1 closes the file with an idx1 index ("wkp2").
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "avicore/avicore.h"
#include "helper/LogFile.h"
#include "recplug_avi/AviRecFile.h"

LUNOQ_LOG_MODULE("avicore_special");

namespace {

// The extended-header buffer the callers pass to AR_ReadHeader.
constexpr int kExtendedBufferBytes = 4096;

struct SpecialHandle {
  AviFileContext* context = nullptr;
  bool writer = false;
  int totalTimeMs = 0;
};

SpecialHandle* Of(AVIHandle_S* handle) { return reinterpret_cast<SpecialHandle*>(handle); }
AviFileContext* Reader(AVIHandle_S* handle) {
  SpecialHandle* h = Of(handle);
  return h && !h->writer ? h->context : nullptr;
}
AviFileContext* Writer(AVIHandle_S* handle) {
  SpecialHandle* h = Of(handle);
  return h && h->writer ? h->context : nullptr;
}

AVIHandle_S* Wrap(AviFileContext* context, bool writer) {
  if (!context) return nullptr;
  auto* h = new (std::nothrow) SpecialHandle;
  if (!h) {
    AviFileClose(context);
    return nullptr;
  }
  h->context = context;
  h->writer = writer;
  return reinterpret_cast<AVIHandle_S*>(h);
}

int ToReadType(int type) {
  switch (type) {
    case kAviRecVideo:
      return kAviReadVideo;
    case kAviRecAudio:
      return kAviReadAudio;
    case kAviRecSideData:
      return kAviReadSideData;
    default:
      return -1;
  }
}

using ChunkReader = int (*)(AviFileContext*, unsigned char*, int, int*, int*, int64_t*, int64_t*);

// One chunk through one of the library's readers, as AR_ReadFrame hands it
// out: the extended header and alarm chunks are passed over (0). With
// endBelowOne a result below 1 becomes -1 (the key-frame steps).
int ReadThrough(AVIHandle_S* handle, ChunkReader read, bool endBelowOne, unsigned char* buffer, int* type, int* key,
                int64_t* time, int64_t* secondTime) {
  AviFileContext* c = Reader(handle);
  if (!c || !buffer) return -1;
  int libraryType = -1, libraryKey = 0;
  int64_t at = 0, extra = 0;
  const int n = read(c, buffer, kAviMaxChunkBytes, &libraryType, &libraryKey, &at, &extra);
  if (n <= 0) return endBelowOne ? -1 : n;
  const int t = ToReadType(libraryType);
  if (t < 0) return endBelowOne ? -1 : 0;
  if (type) *type = t;
  if (key) *key = libraryKey;
  if (time) *time = at;
  if (secondTime) *secondTime = at;
  return n;
}

}  // namespace

// ---- Reader ----

LUNOQ_EXPORT AVIHandle_S* AR_OpenFile(const char* path) {
  AviFileSetTrace(false);
  AviFileContext* c = AviFileOpenInput(path, 1);
  if (!c) GetLogFile()->WriteLog(kLogInfo, "AR_OpenFile: %s not opened: %s", path ? path : "", AviFileStrError());
  return Wrap(c, false);
}

LUNOQ_EXPORT int AR_ReadHeader(AVIHandle_S* handle, AVIReadInfo_S* info, void* extendedHeader) {
  AviFileContext* c = Reader(handle);
  if (!c || !info) return -1;
  AviFileInfo fi{};
  std::vector<unsigned char> payload(kExtendedBufferBytes, 0);
  int32_t offset = 0;
  AviFileReadExtendHeader(c, &fi, payload.data(), kExtendedBufferBytes, &offset);
  std::memset(info, 0, sizeof *info);
  info->width = fi.width;
  info->height = fi.height;
  info->fps = fi.fps;
  std::memcpy(info->compressor, fi.compressor, 4);
  info->channels = fi.channels;
  info->rate = fi.sampleRate;
  info->bits = fi.bits;
  info->format = fi.format;
  info->bitRate = fi.bitrate;
  if (extendedHeader) {
    const int32_t length = offset != 0 ? std::min(fi.extendLength, kExtendedBufferBytes) : 0;
    if (length > 0) std::memcpy(extendedHeader, payload.data(), static_cast<size_t>(length));
    std::memcpy(reinterpret_cast<unsigned char*>(info) + sizeof(AVIReadInfo_S), &length, sizeof length);
  }
  // Reading starts again at the first chunk.
  AviFileSeekStart(c);
  return fi.bitrate;
}

LUNOQ_EXPORT int AR_ReadFrame(AVIHandle_S* handle, unsigned char* buffer, int* type, int* key, int64_t* time,
                              int64_t* secondTime) {
  return ReadThrough(handle, &AviFileReadChunk, false, buffer, type, key, time, secondTime);
}

LUNOQ_EXPORT int64_t AR_GetLastPos(AVIHandle_S* handle) {
  AviFileContext* c = Reader(handle);
  return c ? AviFileLastChunkOffset(c) : 0;
}

LUNOQ_EXPORT void AR_WKZhead(AVIHandle_S*, void*, int) {}

LUNOQ_EXPORT int AR_CloseFile(AVIHandle_S* handle) {
  SpecialHandle* h = Of(handle);
  if (!h) return -1;
  const int rc = AviFileClose(h->context);
  delete h;
  return rc;
}

LUNOQ_EXPORT int AR_Seek_Begin(AVIHandle_S* handle) { return AviFileSeekStart(Reader(handle)); }
LUNOQ_EXPORT int AR_Seek_FirstIFrame(AVIHandle_S* handle) { return AviFileSeekFirstKey(Reader(handle)); }
LUNOQ_EXPORT int AR_Seek_End(AVIHandle_S* handle) { return AviFileSeekEnd(Reader(handle)); }

LUNOQ_EXPORT int AR_ReadFirstIFrame(AVIHandle_S* handle, unsigned char* buffer, int64_t* time, int64_t* secondTime) {
  AviFileContext* c = Reader(handle);
  if (!c || !buffer || AviFileSeekFirstKey(c) != 0) return 0;
  int t = -1, k = 0;
  int64_t at = 0, extra = 0;
  const int n = AviFileReadChunk(c, buffer, kAviMaxChunkBytes, &t, &k, &at, &extra);
  if (n <= 0 || t != kAviRecVideo) return 0;
  if (time) *time = at;
  if (secondTime) *secondTime = at;
  return n;
}

LUNOQ_EXPORT int AR_BackwardIFrame(AVIHandle_S* handle, unsigned char* buffer, int* type, int* key, int64_t* time,
                                   int64_t* secondTime) {
  return ReadThrough(handle, &AviFileBackwardKeyFrame, true, buffer, type, key, time, secondTime);
}

LUNOQ_EXPORT int AR_ForwardIFrame(AVIHandle_S* handle, unsigned char* buffer, int* type, int* key, int64_t* time,
                                  int64_t* secondTime) {
  return ReadThrough(handle, &AviFileForwardKeyFrame, true, buffer, type, key, time, secondTime);
}

LUNOQ_EXPORT int AR_Seek_IFrame(AVIHandle_S* handle, int64_t target, int64_t* reached) {
  AviFileContext* c = Reader(handle);
  if (!c) return -1;
  int64_t out = 0;
  const int rc = AviFileSeekTime(c, target, &out);
  if (rc == 0 && reached) *reached = out;
  return rc;
}

LUNOQ_EXPORT int AR_GetTotalTime(AVIHandle_S* handle, int) {
  AviFileContext* c = Reader(handle);
  if (!c) return 0;
  const int duration = AviFileDuration(c);
  if (duration > 0) return duration;
  const double fps = AviFileFps(c);
  return fps > 0 ? static_cast<int>(AviFileVideoFrames(c) / fps) : 0;
}

LUNOQ_EXPORT int AR_Get_Total_Time(AVIHandle_S* handle) { return AR_GetTotalTime(handle, 0); }

// ---- Writer ----

LUNOQ_EXPORT AVIHandle_S* AW_OpenFile(const char* path) {
  AviFileSetTrace(false);
  AviFileContext* c = AviFileOpenOutput(path);
  if (!c) GetLogFile()->WriteLog(kLogError, "AW_OpenFile: %s not opened: %s", path ? path : "", AviFileStrError());
  return Wrap(c, true);
}

LUNOQ_EXPORT int AW_Set_Video(AVIHandle_S* handle, int width, int height, double fps, const char* compressor) {
  AviFileContext* c = Writer(handle);
  if (!c) return -1;
  AviFileSetVideo(c, width, height, fps, compressor);
  return 0;
}

LUNOQ_EXPORT int AW_Set_Audio(AVIHandle_S* handle, int channels, int rate, int bits, int format, int bitRate) {
  AviFileContext* c = Writer(handle);
  if (!c) return -1;
  const int rc = AviFileSetAudio(c, channels, rate, bits, format, bitRate);
  AviFileSelectTrack(c, 0);
  return rc;
}

LUNOQ_EXPORT int AW_WriteFrame(AVIHandle_S* handle, const void* data, int length, int type, int key, int64_t time,
                               int64_t) {
  AviFileContext* c = Writer(handle);
  if (!c || !data || length <= 0) return -1;
  if (type == kAviWriteAudio) {
    // With several tracks the key flag names the track, as in avicore.
    const int track = AviFileAudioTracks(c) > 1 ? key : 0;
    if (AviFileSelectTrack(c, track) != 0) return -1;
    return AviFileWriteFrame(c, data, length, kAviRecAudio, 0, time);
  }
  if (type == kAviWriteVideo) return AviFileWriteFrame(c, data, length, kAviRecVideo, key ? 1 : 0, time);
  if (type == kAviWriteSideData) return AviFileWriteFrame(c, data, length, kAviRecSideData, 0, time);
  return 0;
}

LUNOQ_EXPORT int AW_CloseFile(AVIHandle_S* handle) { return AR_CloseFile(handle); }

LUNOQ_EXPORT int AW_set_index(AVIHandle_S* handle, int mode, const char*) {
  AviFileContext* c = Writer(handle);
  if (!c) return -1;
  AviFileSetWriteIdx1(c, mode == 1 ? 1 : 0);
  return 0;
}

LUNOQ_EXPORT void AW_WriteHeader(AVIHandle_S*, int, int) {}

LUNOQ_EXPORT void AW_SetTotalTime(AVIHandle_S* handle, int milliseconds) {
  if (SpecialHandle* h = Of(handle)) h->totalTimeMs = milliseconds;
}

LUNOQ_EXPORT void AW_SetBit(AVIHandle_S* handle, const void* data, int length) {
  AviFileContext* c = Writer(handle);
  if (!c || !data || length <= 0) return;
  if (AviFileSetExtendHeader(c, data, length) != 0)
    GetLogFile()->WriteLog(kLogError, "AW_SetBit: extended header of %d bytes not stored (after the first frame?)",
                           length);
}
