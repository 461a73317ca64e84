/*
 * Binds the entry points of an AVI library at run time and forwards calls to them through member
 * pointers. Load opens the file and looks up each name in the LIBAVI_ENTRY_POINTS list; the same
 * list drives clearing and counting, so the three cannot drift apart. A plug-in object turns a
 * folder and file name into a path and loads it in its constructor, and the two Instance functions
 * each keep one such object. A failed load leaves an object whose forwarders all answer with their
 * defaults.
 */
#include "playcore/output/LibAvi.h"

#include <dlfcn.h>
#include <unistd.h>

#include "helper/LogFile.h"
#include "platform/ProgramDir.h"
#include "platform/ModulePath.h"

CLibAvi::~CLibAvi() { Unload(); }

// Drops the previous binding first, so a false result means nothing is bound, even if an earlier
// Load succeeded. A missing file returns false without a log line; the other failures are logged.
bool CLibAvi::Load(const std::string& path) {
  Unload();
  if (access(path.c_str(), F_OK) != 0) return false;
  if (!lunoq::IsTrustedCodePath(path)) {
    GetLogFile()->WriteLog(
        kLogError, "CLibAvi::Load: %s skipped, not owned by this user or root, or writable by others", path.c_str());
    return false;
  }
  // The library stays mapped once loaded: readers and writers it handed out
  // may outlive a binding, and its own logger lives until the process ends.
  m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!m_module) {
    // Read at once and only once: dlerror clears its message when read and may return null.
    const char* error = dlerror();
    GetLogFile()->WriteLog(kLogError, "CLibAvi::Load: %s not loaded: %s", path.c_str(), error ? error : "unknown");
    return false;
  }
// A name the library lacks leaves its pointer null and does not fail the load, so true means
// opened, not complete. BoundCount shows the difference: 24 names with one missing give 23.
#define LIBAVI_BIND(name) m_##name = reinterpret_cast<decltype(&::name)>(dlsym(m_module, #name));
  LIBAVI_ENTRY_POINTS(LIBAVI_BIND)
#undef LIBAVI_BIND
  return true;
}

// Can be called repeatedly or with nothing loaded. The pointers are cleared along with the handle,
// so later calls get defaults although the code stays mapped.
void CLibAvi::Unload() {
#define LIBAVI_CLEAR(name) m_##name = nullptr;
  LIBAVI_ENTRY_POINTS(LIBAVI_CLEAR)
#undef LIBAVI_CLEAR
  if (m_module) dlclose(m_module);
  m_module = nullptr;
}

int CLibAvi::BoundCount() const {
  int count = 0;
#define LIBAVI_COUNT(name) count += m_##name ? 1 : 0;
  LIBAVI_ENTRY_POINTS(LIBAVI_COUNT)
#undef LIBAVI_COUNT
  return count;
}

AVIHandle_S* CLibAvi::OpenRead(const char* path) { return m_AR_OpenFile ? m_AR_OpenFile(path) : nullptr; }
// Without the entry point the result is 1 and the output arguments keep the caller's values.
int CLibAvi::ReadFrame(AVIHandle_S* h, unsigned char* b, int* t, int* k, int64_t* time, int64_t* s) {
  return m_AR_ReadFrame ? m_AR_ReadFrame(h, b, t, k, time, s) : 1;
}
int CLibAvi::ReadFirstIFrame(AVIHandle_S* h, unsigned char* b, int64_t* time, int64_t* s) {
  return m_AR_ReadFirstIFrame ? m_AR_ReadFirstIFrame(h, b, time, s) : 1;
}
int CLibAvi::BackwardIFrame(AVIHandle_S* h, unsigned char* b, int* t, int* k, int64_t* time, int64_t* s) {
  return m_AR_BackwardIFrame ? m_AR_BackwardIFrame(h, b, t, k, time, s) : 1;
}
int CLibAvi::ForwardIFrame(AVIHandle_S* h, unsigned char* b, int* t, int* k, int64_t* time, int64_t* s) {
  return m_AR_ForwardIFrame ? m_AR_ForwardIFrame(h, b, t, k, time, s) : 1;
}
int CLibAvi::SeekFirstIFrame(AVIHandle_S* h) { return m_AR_Seek_FirstIFrame ? m_AR_Seek_FirstIFrame(h) : 1; }
int CLibAvi::SeekBegin(AVIHandle_S* h) { return m_AR_Seek_Begin ? m_AR_Seek_Begin(h) : 1; }
int CLibAvi::SeekEnd(AVIHandle_S* h) { return m_AR_Seek_End ? m_AR_Seek_End(h) : 1; }
int CLibAvi::SeekIFrame(AVIHandle_S* h, int64_t target, int64_t* reached) {
  return m_AR_Seek_IFrame ? m_AR_Seek_IFrame(h, target, reached) : 1;
}
int CLibAvi::GetTotalTimeSimple(AVIHandle_S* h) { return m_AR_Get_Total_Time ? m_AR_Get_Total_Time(h) : 1; }
int CLibAvi::GetTotalTime(AVIHandle_S* h, int mode) { return m_AR_GetTotalTime ? m_AR_GetTotalTime(h, mode) : 1; }
int CLibAvi::CloseRead(AVIHandle_S* h) { return m_AR_CloseFile ? m_AR_CloseFile(h) : 1; }
void CLibAvi::ReadHeader(AVIHandle_S* h, AVIReadInfo_S* info, void* extended) {
  if (m_AR_ReadHeader) m_AR_ReadHeader(h, info, extended);
}
void CLibAvi::WKZhead(AVIHandle_S* h, void* data, int length) {
  if (m_AR_WKZhead) m_AR_WKZhead(h, data, length);
}
int64_t CLibAvi::GetLastPos(AVIHandle_S* h) { return m_AR_GetLastPos ? m_AR_GetLastPos(h) : 0; }
AVIHandle_S* CLibAvi::OpenWrite(const char* path) { return m_AW_OpenFile ? m_AW_OpenFile(path) : nullptr; }
void CLibAvi::SetVideo(AVIHandle_S* h, int width, int height, double fps, const char* compressor) {
  if (m_AW_Set_Video) m_AW_Set_Video(h, width, height, fps, compressor);
}
void CLibAvi::SetAudio(AVIHandle_S* h, int channels, int rate, int bits, int format, int bitRate) {
  if (m_AW_Set_Audio) m_AW_Set_Audio(h, channels, rate, bits, format, bitRate);
}
// Returns nothing, so a frame dropped for lack of the entry point goes unreported here.
void CLibAvi::WriteFrame(AVIHandle_S* h, const void* data, int length, int type, int key, int64_t time,
                         int64_t second) {
  if (m_AW_WriteFrame) m_AW_WriteFrame(h, data, length, type, key, time, second);
}
void CLibAvi::CloseWrite(AVIHandle_S* h) {
  if (m_AW_CloseFile) m_AW_CloseFile(h);
}
void CLibAvi::SetIndex(AVIHandle_S* h, int mode, const char* path) {
  if (m_AW_set_index) m_AW_set_index(h, mode, path);
}
void CLibAvi::WriteHeader(AVIHandle_S* h, int a, int b) {
  if (m_AW_WriteHeader) m_AW_WriteHeader(h, a, b);
}
void CLibAvi::SetTotalTime(AVIHandle_S* h, int ms) {
  if (m_AW_SetTotalTime) m_AW_SetTotalTime(h, ms);
}
void CLibAvi::SetBit(AVIHandle_S* h, const void* data, int length) {
  if (m_AW_SetBit) m_AW_SetBit(h, data, length);
}

CLibAviPlugin::CLibAviPlugin(const char* fileName) : CLibAviPlugin(lunoq::ProgramDir(), fileName) {}

// The result of Load is not kept; callers ask Loaded().
CLibAviPlugin::CLibAviPlugin(const std::string& folder, const char* fileName) {
  if (folder.empty() || folder[0] != '/') return;  // only by absolute path
  std::string path = folder;
  // "/opt/app" becomes "/opt/app/" before the file name is appended.
  if (!path.empty() && path.back() != '/') path += '/';
  Load(path + fileName);
}

std::string CLibAviPlugin::OwnFolder() {
  // The function's own address serves as the marker that identifies the module.
  return lunoq::ModuleFolderOf(reinterpret_cast<const void*>(&CLibAviPlugin::OwnFolder));
}

CLibAviNormal& CLibAviNormal::Instance() {
  // Constructed on the first call, which loads the library; a failed load is not retried by later
  // calls.
  static CLibAviNormal binding;
  return binding;
}

CLibAviSpecial& CLibAviSpecial::Instance() {
  static CLibAviSpecial binding;
  return binding;
}
