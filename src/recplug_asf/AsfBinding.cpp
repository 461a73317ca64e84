/*
 * Forwards calls to the asfcore library through a table of function pointers. The first wrapper
 * call goes through Api, which takes the lock, finds the folder of this module, loads the library
 * from there and fills the table; later calls find it filled. UseApi fills the same table from
 * outside and marks it bound. Each wrapper fetches its entry and tests it for null before calling,
 * so a library that lacks one function fails only in that function.
 */
#include "recplug_asf/AsfBinding.h"

#include <dlfcn.h>

#include <mutex>

#include "helper/LogFile.h"

namespace asfcore {
namespace {

std::mutex g_lock;
// Means that binding was tried, not that it succeeded; guarded by g_lock like the table.
bool g_bound = false;
AsfCoreApi g_api;

// dlsym gives null for a name the library does not export, so the slot becomes null and its
// wrapper takes the failure path.
template <class Fn>
void Resolve(void* module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(dlsym(module, name));
}

void Bind() {
  const std::string path = PluginFolder() + "asfcore.so";
  // A name without a slash would make dlopen search the system's library paths. When the folder is
  // unknown the path is just "asfcore.so", so the test for a leading slash skips the load.
  void* module = path.front() == '/' ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!module) {
    GetLogFile()->WriteLog(kLogError, "asfcore: %s not loaded", path.c_str());
    return;
  }
  // The module handle is not kept and the library is not closed again, so the resolved pointers
  // stay valid for the life of the process.
  Resolve(module, "ASF_LibInit", &g_api.LibInit);
  Resolve(module, "ASF_CreateReader", &g_api.CreateReader);
  Resolve(module, "ASF_DestroyReader", &g_api.DestroyReader);
  Resolve(module, "ASF_ReadFileInfo", &g_api.ReadFileInfo);
  Resolve(module, "ASF_ReadFrame", &g_api.ReadFrame);
  Resolve(module, "ASF_FreeFrame", &g_api.FreeFrame);
  Resolve(module, "ASF_SeekFrame", &g_api.SeekFrame);
  Resolve(module, "ASF_BackwardIFrame", &g_api.BackwardIFrame);
  Resolve(module, "ASF_ForwardIFrame", &g_api.ForwardIFrame);
  Resolve(module, "ASF_CreateWriter", &g_api.CreateWriter);
  Resolve(module, "ASF_SetVideoStreamParams", &g_api.SetVideoStreamParams);
  Resolve(module, "ASF_SetAudioStreamParams", &g_api.SetAudioStreamParams);
  Resolve(module, "ASF_SetBinaryStreamParams", &g_api.SetBinaryStreamParams);
  Resolve(module, "ASF_BeginWriting", &g_api.BeginWriting);
  Resolve(module, "ASF_WriteFrame", &g_api.WriteFrame);
  Resolve(module, "ASF_EndWriting", &g_api.EndWriting);
  Resolve(module, "ASF_Fd", &g_api.Fd);
  Resolve(module, "ASF_DestroyWriter", &g_api.DestroyWriter);
  // Runs under g_lock during the first Api call, so initialisation is complete before any wrapper
  // gets an entry point.
  if (g_api.LibInit) g_api.LibInit();
}

}  // namespace

std::string PluginFolder() {
  Dl_info info{};
  // dladdr looks up the module that contains this function's own address, which gives the
  // plug-in's file and not the host program's when the plug-in is a shared library.
  if (!dladdr(reinterpret_cast<void*>(&PluginFolder), &info) || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  // The slash is kept so a file name can be appended directly: "/opt/x/plug.so" gives "/opt/x/". A
  // path without a slash gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const AsfCoreApi& Api() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_bound) {
    // Set before Bind, so a failed load is not tried again on every call; the table then simply
    // stays null.
    g_bound = true;
    Bind();
  }
  return g_api;
}

void UseApi(const AsfCoreApi& api) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Called before the first Api call, this keeps the library from being loaded at all. LibInit of
  // the given table is not called here, unlike in Bind.
  g_api = api;
  g_bound = true;
}

int CreateReader(int32_t* handle, const char* path) {
  const auto fn = Api().CreateReader;
  return fn ? fn(handle, path) : 1;
}
void DestroyReader(int32_t handle) {
  if (const auto fn = Api().DestroyReader) fn(handle);
}
int ReadFileInfo(int32_t handle, ASF_FileInfo* info) {
  const auto fn = Api().ReadFileInfo;
  return fn ? fn(handle, info) : 1;
}
int ReadFrame(int32_t handle, ASF_Frame* frame) {
  const auto fn = Api().ReadFrame;
  return fn ? fn(handle, frame) : 1;
}
void FreeFrame(ASF_Frame* frame) {
  if (const auto fn = Api().FreeFrame) fn(frame);
}
int SeekFrame(int32_t handle, int32_t stream, int64_t timeMs) {
  const auto fn = Api().SeekFrame;
  // The entry point's fourth argument is fixed at 0 and not offered to callers.
  return fn ? fn(handle, stream, timeMs, 0) : 1;
}
int BackwardIFrame(int32_t handle, ASF_Frame* frame) {
  const auto fn = Api().BackwardIFrame;
  return fn ? fn(handle, frame) : 1;
}
int ForwardIFrame(int32_t handle, ASF_Frame* frame) {
  const auto fn = Api().ForwardIFrame;
  return fn ? fn(handle, frame) : 1;
}
int CreateWriter(int32_t* handle, const char* path) {
  const auto fn = Api().CreateWriter;
  // The result is the handle itself, so failure is 0 here and not the 1 of the other wrappers.
  if (!fn) return 0;
  int32_t local = 0;
  // A caller may pass null and use only the returned handle; the local then gives the library a
  // place to write to.
  return fn(handle ? handle : &local, path);
}
int SetVideoStreamParams(int32_t handle, int32_t* stream, const void* params) {
  const auto fn = Api().SetVideoStreamParams;
  return fn ? fn(handle, stream, params) : 1;
}
int SetAudioStreamParams(int32_t handle, int32_t* stream, const void* params) {
  const auto fn = Api().SetAudioStreamParams;
  return fn ? fn(handle, stream, params) : 1;
}
int SetBinaryStreamParams(int32_t handle, int32_t* stream, int32_t a, int32_t b) {
  const auto fn = Api().SetBinaryStreamParams;
  return fn ? fn(handle, stream, a, b) : 1;
}
int BeginWriting(int32_t handle) {
  const auto fn = Api().BeginWriting;
  return fn ? fn(handle) : 1;
}
int WriteFrame(int32_t handle, int32_t stream, int64_t timeMs, const void* data, int32_t length) {
  const auto fn = Api().WriteFrame;
  return fn ? fn(handle, stream, timeMs, data, length) : 1;
}
int EndWriting(int32_t handle) {
  const auto fn = Api().EndWriting;
  return fn ? fn(handle) : 1;
}
int Fd(int32_t handle) {
  const auto fn = Api().Fd;
  return fn ? fn(handle) : 1;
}
int DestroyWriter(int32_t handle) {
  const auto fn = Api().DestroyWriter;
  return fn ? fn(handle) : 1;
}

}  // namespace asfcore
