// The ASF plug-in's binding of asfcore: the library is loaded once, by its
// absolute path in the plug-in's own folder, and its entry points resolved
// once. Without the library every call that answers fails (1; writer
// creation 0) and the others do nothing.
#pragma once

#include <string>

#include "asfcore/asfcore.h"

struct AsfCoreApi {
  decltype(&ASF_LibInit) LibInit = nullptr;
  decltype(&ASF_CreateReader) CreateReader = nullptr;
  decltype(&ASF_DestroyReader) DestroyReader = nullptr;
  decltype(&ASF_ReadFileInfo) ReadFileInfo = nullptr;
  decltype(&ASF_ReadFrame) ReadFrame = nullptr;
  decltype(&ASF_FreeFrame) FreeFrame = nullptr;
  decltype(&ASF_SeekFrame) SeekFrame = nullptr;
  decltype(&ASF_BackwardIFrame) BackwardIFrame = nullptr;
  decltype(&ASF_ForwardIFrame) ForwardIFrame = nullptr;
  decltype(&ASF_CreateWriter) CreateWriter = nullptr;
  decltype(&ASF_SetVideoStreamParams) SetVideoStreamParams = nullptr;
  decltype(&ASF_SetAudioStreamParams) SetAudioStreamParams = nullptr;
  decltype(&ASF_SetBinaryStreamParams) SetBinaryStreamParams = nullptr;
  decltype(&ASF_BeginWriting) BeginWriting = nullptr;
  decltype(&ASF_WriteFrame) WriteFrame = nullptr;
  decltype(&ASF_EndWriting) EndWriting = nullptr;
  decltype(&ASF_Fd) Fd = nullptr;
  decltype(&ASF_DestroyWriter) DestroyWriter = nullptr;
};

namespace asfcore {

// The bound entry points (loaded on first use).
const AsfCoreApi& Api();
// Puts a statically linked asfcore in place of the library (fuzz targets).
void UseApi(const AsfCoreApi& api);
// The plug-in's folder with a trailing "/", from the loaded module's path.
std::string PluginFolder();

int CreateReader(int32_t* handle, const char* path);
void DestroyReader(int32_t handle);
int ReadFileInfo(int32_t handle, ASF_FileInfo* info);
int ReadFrame(int32_t handle, ASF_Frame* frame);
void FreeFrame(ASF_Frame* frame);
int SeekFrame(int32_t handle, int32_t stream, int64_t timeMs);
int BackwardIFrame(int32_t handle, ASF_Frame* frame);
int ForwardIFrame(int32_t handle, ASF_Frame* frame);
int CreateWriter(int32_t* handle, const char* path);  // the handle, 0 when none
int SetVideoStreamParams(int32_t handle, int32_t* stream, const void* params);
int SetAudioStreamParams(int32_t handle, int32_t* stream, const void* params);
int SetBinaryStreamParams(int32_t handle, int32_t* stream, int32_t a, int32_t b);
int BeginWriting(int32_t handle);
int WriteFrame(int32_t handle, int32_t stream, int64_t timeMs, const void* data, int32_t length);
int EndWriting(int32_t handle);
int Fd(int32_t handle);
int DestroyWriter(int32_t handle);

}  // namespace asfcore
