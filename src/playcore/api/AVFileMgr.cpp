/*
 * Loads recording plug-ins, shared libraries found in and below the program's folder, and answers
 * questions about files and folders by asking them through their function tables. CAVFileMgr::Load
 * walks the folders, makes a CAVFileEntity per library and keeps it in m_plugins under its file
 * name; checks and searches then go through that map. OpenFile wraps a plug-in's handle in a
 * CAVFile, which forwards reading and seeking to the entity it came from. The manager owns the
 * entities and the files merely point at them, so open files must be deleted before UnloadAll or
 * Release.
 */
#include "playcore/api/AVFileMgr.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "helper/LogFile.h"
#include "platform/ModulePath.h"
#include "platform/Path.h"
#include "platform/ProgramDir.h"
#include "playcore/playcore.h"

namespace {

constexpr const char* kPluginPrefix = "recplug_";
constexpr const char* kPluginSuffix = ".so";
// Folders beside the program that recordings, logs and users write: no code
// is ever loaded from them.
constexpr const char* kDataFolders[] = {"Log", "Mdump", "Language", "Theme"};

// Both ends are compared without regard to case, and something must stand between them:
// "recplug_.so" has 8 + 3 = 11 characters and is refused, "recplug_a.so" has 12 and passes. The
// length test also keeps the two substr calls inside the name.
bool IsPluginFileName(const std::string& name) {
  const size_t prefix = strlen(kPluginPrefix);
  const size_t suffix = strlen(kPluginSuffix);
  if (name.size() <= prefix + suffix) return false;
  return lunoq::EqualsNoCase(std::string_view(name).substr(0, prefix), kPluginPrefix) &&
         lunoq::EqualsNoCase(std::string_view(name).substr(name.size() - suffix), kPluginSuffix);
}

// Matches the whole folder name, so "Log" and "LOG" are data folders but "Log2" is not.
bool IsDataFolder(const std::string& name) {
  for (const char* data : kDataFolders)
    if (lunoq::EqualsNoCase(name, data)) return true;
  return false;
}

// The buffer must hold kPluginNameBytes; a longer name is cut and the result is always terminated.
// Callers that do not want the name pass null.
void CopyName(const std::string& name, char* out) {
  if (!out) return;
  const size_t n = std::min(name.size(), kPluginNameBytes - 1);
  memcpy(out, name.data(), n);
  out[n] = '\0';
}

// A plug-in that asks for a password has claimed the recording as much as one that reads it, so
// the checks stop at either answer.
bool Accepted(int answer) { return answer == AVFILE_OK || answer == AVFILE_NEED_PASSWORD; }

// The folder as the plug-ins list it, listed once for all of their checks.
struct FolderListing {
  bool listed = false;
  std::string dir;  // "/" separators, ending in "/"
  std::vector<std::string> files;
  bool folders = false;  // an entry that is, or may be, a folder
};

// On failure the result keeps listed == false, which MayTakeFolder reads as "cannot rule anything
// out". An empty folder name lists the current directory, and the files then go to the name rules
// without a folder in front.
FolderListing ListForChecks(const char* folder) {
  FolderListing out;
  std::string dir = folder;
  std::replace(dir.begin(), dir.end(), '?', '/');
  dir = lunoq::NormalizePath(dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // A link or a file system that does not tell the kind may hide a day folder.
    if (e->d_type != DT_REG && e->d_name[0] != '.') out.folders = true;
    // An entry that is neither a plain file nor a folder, such as a link, counts on both sides: as
    // a possible day folder above and as a file name here. Hidden folders count on neither.
    if (e->d_type != DT_DIR) out.files.emplace_back(e->d_name);
  }
  closedir(d);
  out.dir = std::move(dir);
  out.listed = true;
  return out;
}

// Whether the plug-in's folder check can take the folder: a plug-in takes
// a folder by one of its files, which its name rule must take, or by a day
// folder below. The others are not asked, so the folder is not listed again
// for each of them.
bool MayTakeFolder(const AVFilePluginApi& api, const FolderListing& listing) {
  // Without a listing, with a possible day folder or without a name rule there is no ground to
  // skip the plug-in, so it is asked. A wrong "true" costs one more folder check; a wrong "false"
  // would hide a recording.
  if (!listing.listed || listing.folders || !api.AVFILE_CheckFileName) return true;
  std::string path = listing.dir;
  return std::any_of(listing.files.begin(), listing.files.end(), [&](const std::string& name) {
    // Cuts the previous file name off so that one buffer serves all files: with the folder
    // "/rec/", "/rec/a.dat" shrinks back to 5 characters before the next name is added.
    path.resize(listing.dir.size());
    path += name;
    return api.AVFILE_CheckFileName(path.c_str()) == 0;
  });
}

}  // namespace

bool IsTrustedPath(const std::string& path) { return lunoq::IsTrustedCodePath(path); }

// Takes a drive in the "C:\" form by its text alone, without touching the disk; other paths must
// be an existing folder where a file system is mounted. Null, empty and unreachable paths are no
// drive root.
bool IsDriveRoot(const char* folder) {
  if (!folder || !*folder) return false;
  const std::string text = folder;
  if (text.size() == 3 && isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
      (text[2] == '\\' || text[2] == '/'))
    return true;
  std::string path = lunoq::NormalizePath(text);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return true;
  struct stat self {
  }, parent{};
  if (stat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  if (stat((path + "/..").c_str(), &parent) != 0) return false;
  // A mounted folder lies on another device than its parent: if "/media/usb" is device 7 and
  // "/media" device 2, it is a root. The inode test covers the top folder, whose ".." is itself.
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// ---- CAVFileEntity ------------------------------------------------------------------------

CAVFileEntity::~CAVFileEntity() { Reset(); }

// Returns 0 once the library is open, even if exports are missing; those stay null in the table,
// so callers test each pointer before use. The entity can be loaded again, because Reset first
// lets the earlier library go. RTLD_NOW makes an unresolved symbol fail here and not in the middle
// of playback, and RTLD_LOCAL keeps the plug-ins' equally named exports apart.
int CAVFileEntity::LoadDll(const char* path) {
  Reset();
  if (!path) return 1;
  strncpy(m_path, path, sizeof(m_path) - 1);
  m_path[sizeof(m_path) - 1] = '\0';
  // Plug-ins are built to find their own dependencies beside them ($ORIGIN).
  m_module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!m_module) {
    // dlerror() forgets the message once it has returned it, so it is called once and kept; it may
    // also return null, which must not reach "%s".
    const char* error = dlerror();
    GetLogFile()->WriteLog(kLogError, "CAVFileEntity::LoadDll: LoadDll(%s) failed, error:%s", path,
                           error ? error : "unknown");
    return 1;
  }
  m_missing = 0;
// Looks one export up by its own name and stores it in the table's field of that name. A missing
// one is counted and logged but does not end the load.
#define AVFILE_BIND(name, result, args)                                                             \
  m_api.name = reinterpret_cast<name##_Fn>(dlsym(m_module, #name));                                 \
  if (!m_api.name) {                                                                                \
    ++m_missing;                                                                                    \
    GetLogFile()->WriteLog(kLogInfo, "CAVFileEntity::LoadDll: %s does not export %s", path, #name); \
  }
  LUNOQ_AVFILE_EXPORTS(AVFILE_BIND)
#undef AVFILE_BIND
  return 0;
}

// Has to run before Reset, which clears the pointer used here and closes the library.
void CAVFileEntity::UnInitialize() {
  if (m_api.AVFILE_UnInitialize) m_api.AVFILE_UnInitialize();
}

// Clears the table together with the library, since its pointers lead into code that may be
// unmapped after dlclose. Calling it twice does no harm: the second time there is no module to
// close. It does not call the plug-in's own clean-up; UnloadAll does that first.
void CAVFileEntity::Reset() {
  if (m_module) dlclose(m_module);
  m_module = nullptr;
  m_api = AVFilePluginApi{};
}

// ---- CAVFile ------------------------------------------------------------------------------

CAVFile::~CAVFile() {
  // Close() sets the handle to null, so a file closed by hand is not closed a second time here.
  // The entity must still be loaded at this point.
  if (m_handle && m_entity && m_entity->Api().AVFILE_FECloseFile) m_entity->Api().AVFILE_FECloseFile(m_handle);
  m_handle = nullptr;
  --s_live;
}

// Calls a plug-in function with this file's handle as its first argument, or answers 1 without a
// call when there is no entity or no such export. The ## drops the comma for functions that take
// the handle alone.
#define AVFILE_CALL(name, ...) (m_entity && m_entity->Api().name ? m_entity->Api().name(m_handle, ##__VA_ARGS__) : 1)

// Both lengths are zeroed first, so a failed read or a missing export does not leave the previous
// frame's length for the caller to use. Either frame may be null here. The two I-frame moves below
// do the same.
int CAVFile::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (frame) frame->nLength = 0;
  if (second) second->nLength = 0;
  return AVFILE_CALL(AVFILE_FEReadFrame, frame, second);
}

int CAVFile::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (frame) frame->nLength = 0;
  if (second) second->nLength = 0;
  return AVFILE_CALL(AVFILE_FEBackwardIFrame, frame, second);
}

int CAVFile::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (frame) frame->nLength = 0;
  if (second) second->nLength = 0;
  return AVFILE_CALL(AVFILE_FEForwardIFrame, frame, second);
}

int CAVFile::SeekBegin() { return AVFILE_CALL(AVFILE_FESeekBegin); }
int CAVFile::SeekIFrame(int64_t pts) { return AVFILE_CALL(AVFILE_FESeekIFrame, pts); }

// The plug-in's 64-bit answer goes back unchanged; 1 stands for a missing entity or export, as in
// AVFILE_CALL.
int64_t CAVFile::SeekIFrameAndGetPts(int64_t pts) {
  if (!m_entity || !m_entity->Api().AVFILE_FESeekIFrameAndGetPts) return 1;
  return m_entity->Api().AVFILE_FESeekIFrameAndGetPts(m_handle, pts);
}

int CAVFile::GetFileInfo(AVFILEFileInfo_S* info) { return AVFILE_CALL(AVFILE_FEGetFileInfo, info); }
int CAVFile::GetVideoParam(AVFILEVideoParam_S* param) { return AVFILE_CALL(AVFILE_FEGetVideoParam, param); }
int CAVFile::GetAudioParam(AVFILEAudioParam_S* param) { return AVFILE_CALL(AVFILE_FEGetAudioParam, param); }

int CAVFile::GetWaveFormat(AVFILEWaveFormat_S* format, int* frameBytes, int* audioType, int* audioSubType) {
  return AVFILE_CALL(AVFILE_FEGetWaveFormat, format, frameBytes, audioType, audioSubType);
}

int CAVFile::GetTerminalInfo(AVFILETerminalInfo_S* terminal) { return AVFILE_CALL(AVFILE_FEGetTerminalInfo, terminal); }
int CAVFile::GetIOName(AVFILEIOName_S* ioName) { return AVFILE_CALL(AVFILE_FEGetIOName, ioName); }
int CAVFile::GetEncryptInfo(AVFILEEncryptInfo_S* info) { return AVFILE_CALL(AVFILE_FEGetEncryptInfo, info); }
int CAVFile::HasGPS() { return AVFILE_CALL(AVFILE_HasGPS); }

// A missing export means 0 here, where AVFILE_CALL would answer 1.
int CAVFile::HasWaterMark() {
  if (!m_entity || !m_entity->Api().AVFILE_HasWaterMark) return 0;
  return m_entity->Api().AVFILE_HasWaterMark(m_handle);
}

// Leaves both buffers untouched when the plug-in lacks the export, so the caller has to initialise
// them.
void CAVFile::GetWaterMarkKeyUser(char* key, char* user) {
  if (m_entity && m_entity->Api().AVFILE_GetWaterMarkKeyUser)
    m_entity->Api().AVFILE_GetWaterMarkKeyUser(m_handle, key, user);
}

// Turns the plug-in's answer round: its 0 becomes 1, and any other answer or a missing export
// becomes 0. The handle is not passed, so the result rests on the given bytes alone.
int CAVFile::CheckWaterMark(const uint8_t* data, int length) {
  if (!m_entity || !m_entity->Api().AVFILE_CheckWaterMark) return 0;
  return m_entity->Api().AVFILE_CheckWaterMark(data, length) == 0 ? 1 : 0;
}

// The flag travels inside the terminal info, as character 10 of text 4. The struct starts zeroed,
// so the flag is 0 if the plug-in fills in nothing, and the cast keeps the sign on every platform:
// a byte of 0xFF gives -1.
int CAVFile::GetWaterMarkFlag() {
  AVFILETerminalInfo_S terminal{};
  GetTerminalInfo(&terminal);
  return static_cast<signed char>(terminal.szText[4][10]);
}

// Gives the plug-in's answer, or 1 if the file is already closed. The handle is dropped even when
// the plug-in reports a failure, so closing is tried once.
int CAVFile::Close() {
  if (!m_handle) return 1;
  const int result = AVFILE_CALL(AVFILE_FECloseFile);
  m_handle = nullptr;
  return result;
}

#undef AVFILE_CALL

// ---- CAVFileMgr ---------------------------------------------------------------------------

namespace {
CAVFileMgr* g_manager = nullptr;
}

// Created on first use and without a lock, so the first call and Release must not run alongside
// other calls.
CAVFileMgr* CAVFileMgr::GetInstance() {
  if (!g_manager) g_manager = new CAVFileMgr();
  return g_manager;
}

// Deleting the manager unloads the plug-ins through its destructor; pointers from earlier
// GetInstance calls are dead afterwards.
void CAVFileMgr::Release() {
  delete g_manager;
  g_manager = nullptr;
}

CAVFileMgr::~CAVFileMgr() { UnloadAll(); }

void CAVFileMgr::Load() { EnumDll(lunoq::ProgramDir()); }

bool CAVFileMgr::TryLoad(const std::string& folder, const std::string& name) {
  const std::string path = folder + name;
  // Names go out through CopyName and come back through FindEntity. A longer name would be cut on
  // the way out and never found again, so such a plug-in is not loaded at all.
  if (name.size() >= kPluginNameBytes) {
    GetLogFile()->WriteLog(kLogError, "CAVFileMgr::EnumDll: %s skipped, its name is longer than %zu characters",
                           path.c_str(), kPluginNameBytes - 1);
    return false;
  }
  // Comes before LoadDll because dlopen already runs the library's initialisers; a check after it
  // would be too late.
  if (!IsTrustedPath(path)) {
    GetLogFile()->WriteLog(kLogError,
                           "CAVFileMgr::EnumDll: %s skipped, not owned by this user or root, or writable by others",
                           path.c_str());
    return false;
  }
  auto entity = std::make_unique<CAVFileEntity>();
  if (entity->LoadDll(path.c_str()) != 0) {
    GetLogFile()->WriteLog(kLogError, "CAVFileMgr::EnumDll: LoadDll(%s) failed", path.c_str());
    return false;
  }
  GetLogFile()->WriteLog(kLogInfo, "CAVFileMgr::EnumDll: LoadDll(%s) ok", path.c_str());
  // The first plug-in of a name stays; a later one is unloaded again.
  if (m_plugins.count(name)) {
    entity->Reset();
    return false;
  }
  m_plugins.emplace(name, std::move(entity));
  return true;
}

// Loads the plug-ins of one folder and then goes into its sub-folders; depth is 0 for the program
// folder. A folder that fails the ownership check is left out with everything below it.
void CAVFileMgr::EnumDll(const std::string& folderIn, int depth) {
  std::string folder = lunoq::NormalizePath(folderIn);
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  if (!IsTrustedPath(folder)) {
    GetLogFile()->WriteLog(
        kLogError, "CAVFileMgr::EnumDll: folder %s skipped, not owned by this user or root, or writable by others",
        folder.c_str());
    return;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> files, folders;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Folder links are not followed: no loops, and no way out of the program folder.
    if (lstat((folder + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(name);
    } else if (IsPluginFileName(name)) {
      struct stat target {};
      // stat follows a link, unlike the lstat above, so a link to a plug-in file counts while a
      // broken link or one to a folder does not.
      if (stat((folder + name).c_str(), &target) == 0 && S_ISREG(target.st_mode)) files.push_back(name);
    }
  }
  closedir(dir);
  // readdir gives no fixed order, and TryLoad keeps the first plug-in of a name. Sorting makes the
  // winner the same on each start, and loading files before sub-folders lets a plug-in beside the
  // program win over its namesake further down.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : files) TryLoad(folder, name);
  // Folders at kMaxFolderDepth still have their own plug-ins loaded, but nothing below them is
  // visited.
  if (depth >= kMaxFolderDepth) return;
  for (const std::string& name : folders) {
    // The data folder names count directly below the program folder only; deeper down a "Log"
    // folder is searched like any other.
    if (depth == 0 && IsDataFolder(name)) continue;
    EnumDll(folder + name + "/", depth + 1);
  }
}

// The first plug-in in map order whose name rule takes the path wins; outName is written only
// then. Returns 0 for a match and 1 for none.
int CAVFileMgr::CheckFileName(const char* path, char* outName) {
  for (const auto& [name, entity] : m_plugins) {
    if (entity->Api().AVFILE_CheckFileName && entity->Api().AVFILE_CheckFileName(path) == 0) {
      CopyName(name, outName);
      return 0;
    }
  }
  return 1;
}

// Hands back the winner's own answer, so the caller can tell an opened recording from one that
// needs a password. With no taker the result is 1 and outName stays as it was.
int CAVFileMgr::CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outName,
                          AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  for (const auto& [name, entity] : m_plugins) {
    if (!entity->Api().AVFILE_CheckFile) continue;
    const int answer = entity->Api().AVFILE_CheckFile(path, passwords, count, flag, terminal, ioName);
    if (Accepted(answer)) {
      CopyName(name, outName);
      return answer;
    }
  }
  return 1;
}

// A drive root is offered to the disk plug-in first. If that declines, the others get their turn,
// and the loop leaves the disk plug-in out, so it is never asked about an ordinary folder.
int CAVFileMgr::CheckFolder(const char* folder, AVFILEPassword_S* passwords, int count, int flag, char* outName,
                            AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  if (IsDriveRoot(folder)) {
    CAVFileEntity* disk = FindEntity(kDiskPluginFileName);
    if (disk && disk->Api().AVFILE_CheckFolder) {
      const int answer = disk->Api().AVFILE_CheckFolder(folder, passwords, count, flag, terminal, ioName);
      if (Accepted(answer)) {
        CopyName(kDiskPluginFileName, outName);
        return answer;
      }
    }
  }
  const FolderListing listing = ListForChecks(folder);
  for (const auto& [name, entity] : m_plugins) {
    if (name == kDiskPluginFileName || !entity->Api().AVFILE_CheckFolder) continue;
    if (!MayTakeFolder(entity->Api(), listing)) continue;
    const int answer = entity->Api().AVFILE_CheckFolder(folder, passwords, count, flag, terminal, ioName);
    if (Accepted(answer)) {
      CopyName(name, outName);
      return answer;
    }
  }
  return 1;
}

// Same order and rules as CheckFolder, but collects all takers instead of stopping at the first.
std::vector<std::string> CAVFileMgr::CheckFolderAll(const char* folder, AVFILEPassword_S* passwords, int count,
                                                    int flag) {
  std::vector<std::string> names;
  if (!folder) return names;
  if (IsDriveRoot(folder)) {
    CAVFileEntity* disk = FindEntity(kDiskPluginFileName);
    if (disk && disk->Api().AVFILE_CheckFolder &&
        Accepted(disk->Api().AVFILE_CheckFolder(folder, passwords, count, flag, nullptr, nullptr)))
      names.push_back(kDiskPluginFileName);
  }
  const FolderListing listing = ListForChecks(folder);
  for (const auto& [name, entity] : m_plugins) {
    if (name == kDiskPluginFileName || !entity->Api().AVFILE_CheckFolder) continue;
    if (!MayTakeFolder(entity->Api(), listing)) continue;
    if (Accepted(entity->Api().AVFILE_CheckFolder(folder, passwords, count, flag, nullptr, nullptr)))
      names.push_back(name);
  }
  return names;
}

// The caller owns the returned file. *result is written only when a plug-in is asked, so it should
// be preset: an unknown plug-in name, or no plug-ins at all, leaves it alone. After a search
// without success it holds the answer of the last plug-in asked.
CAVFile* CAVFileMgr::OpenFile(const char* pluginName, const char* path, int channel, AVFILEPassword_S* passwords,
                              int count, int flag, int* result) {
  auto open = [&](CAVFileEntity* entity) -> CAVFile* {
    if (!entity->Api().AVFILE_FEOpenFile) {
      if (result) *result = 1;
      return nullptr;
    }
    void* handle = nullptr;
    const int answer = entity->Api().AVFILE_FEOpenFile(path, channel, passwords, count, flag, &handle);
    if (result) *result = answer;
    return answer == 0 ? new CAVFile(entity, handle) : nullptr;
  };
  if (pluginName && *pluginName) {
    CAVFileEntity* entity = FindEntity(pluginName);
    return entity ? open(entity) : nullptr;
  }
  // Plug-ins whose name rule takes the path are asked first, so a recording
  // is read by the plug-in of its format even when another plug-in's name
  // sorts first; then the others, so a recording under a name that another
  // format claims (or no format) still opens.
  std::vector<CAVFileEntity*> order, others;
  for (const auto& [name, entity] : m_plugins) {
    const bool named = entity->Api().AVFILE_CheckFileName && entity->Api().AVFILE_CheckFileName(path) == 0;
    (named ? order : others).push_back(entity.get());
  }
  order.insert(order.end(), others.begin(), others.end());
  for (CAVFileEntity* entity : order) {
    CAVFile* file = open(entity);
    if (file) return file;
    // The recording has found its plug-in and lacks only the password; asking on would overwrite
    // that answer with another plug-in's refusal. This stop depends on result being given; with
    // null the search goes on.
    if (result && *result == AVFILE_NEED_PASSWORD) return nullptr;
  }
  return nullptr;
}

// The name is the plug-in's file name, as CopyName hands it out. The entity stays the manager's.
CAVFileEntity* CAVFileMgr::FindEntity(const char* pluginName) {
  if (!pluginName) return nullptr;
  auto it = m_plugins.find(pluginName);
  return it == m_plugins.end() ? nullptr : it->second.get();
}

// Days are passed straight from the plug-in to the caller, without the filter SearchFile uses. An
// unknown plug-in or a missing export gives 1.
int CAVFileMgr::SearchDay(const char* root, const char* pluginName, intptr_t user, AVFILESearchDayCallBack fn) {
  CAVFileEntity* entity = FindEntity(pluginName);
  if (!entity || !entity->Api().AVFILE_SearchDay) return 1;
  return entity->Api().AVFILE_SearchDay(root, user, fn);
}

namespace {

// A search's callback between the plug-in and the caller.
struct GroupFilterContext {
  CAVFileEntity* entity;
  intptr_t user;
  AVFILESearchFileCallBack fn;
};

}  // namespace

// Closes the gaps in place, keeping the order. With three files of which the second does not open,
// the third moves to slot 1, slot 2 is cleared and nCount becomes 2. The plug-in must export
// AVFILE_CheckFile, which FilterGroup tests beforehand. Returns false when no file is left.
bool CAVFileMgr::KeepReadableFiles(CAVFileEntity* entity, AVFILEGroupItem_S* group) {
  const int count = std::clamp(group->nCount, 0, AVFILE_MAX_GROUP_FILES);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    // The length is bounded because a name that fills its whole field has no terminator.
    const std::string path(group->szFiles[i], strnlen(group->szFiles[i], AVFILE_MAX_PATH));
    if (!Accepted(entity->Api().AVFILE_CheckFile(path.c_str(), nullptr, 0, 0, nullptr, nullptr))) {
      GetLogFile()->WriteLog(kLogError, "CAVFileMgr::SearchFile: %s left out of its group, it does not open",
                             path.c_str());
      continue;
    }
    if (kept != i) {
      std::memcpy(group->szFiles[kept], group->szFiles[i], AVFILE_MAX_PATH);
      group->nChannels[kept] = group->nChannels[i];
      group->nFlags[kept] = group->nFlags[i];
    }
    ++kept;
  }
  for (int i = kept; i < count; ++i) {
    std::memset(group->szFiles[i], 0, AVFILE_MAX_PATH);
    group->nChannels[i] = 0;
    group->nFlags[i] = 0;
  }
  group->nCount = kept;
  return kept > 0;
}

// Stands in for the caller's callback, with user leading to the GroupFilterContext. An empty
// group, or one with no file that opens, is answered with 0 and the caller never hears of it;
// otherwise the caller's answer goes back to the plug-in.
int32_t CAVFileMgr::FilterGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* context = reinterpret_cast<GroupFilterContext*>(user);
  if (!group || group->nCount <= 0) return 0;
  if (!context->entity->Api().AVFILE_CheckFile) return context->fn(group, context->user);
  // The plug-in's group is const, so the filter works on a copy, which the caller may use only
  // during the callback.
  auto copy = std::make_unique<AVFILEGroupItem_S>(*group);
  if (!KeepReadableFiles(context->entity, copy.get())) return 0;
  return context->fn(copy.get(), context->user);
}

int CAVFileMgr::SearchFile(const char* folder, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn) {
  CAVFileEntity* entity = FindEntity(pluginName);
  if (!entity || !entity->Api().AVFILE_SearchFile) return 1;
  // The context lives on this stack frame, so the plug-in has to make its callbacks before
  // AVFILE_SearchFile returns. SearchMatchFile relies on the same.
  GroupFilterContext context{entity, user, fn};
  return entity->Api().AVFILE_SearchFile(folder, reinterpret_cast<intptr_t>(&context), &FilterGroup);
}

int CAVFileMgr::SearchMatchFile(const char* path, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn) {
  CAVFileEntity* entity = FindEntity(pluginName);
  if (!entity || !entity->Api().AVFILE_SearchMatchFile) return 1;
  GroupFilterContext context{entity, user, fn};
  return entity->Api().AVFILE_SearchMatchFile(path, reinterpret_cast<intptr_t>(&context), &FilterGroup);
}

// Returns 0 when there is nothing to report, otherwise the reason, with the plug-in's name and a
// text. Cheap causes are settled first (no access, not a plain file, empty), then the plug-ins are
// asked. Without always, a file whose name no plug-in takes is passed over; with it, such a file
// is examined too, but one that reads well still gives 0.
int CAVFileMgr::WhyUnreadable(const std::string& path, bool always, std::string* plugin, std::string* text) {
  plugin->clear();
  text->clear();
  std::vector<std::pair<std::string, CAVFileEntity*>> named, others;
  for (const auto& [name, entity] : m_plugins) {
    if (name == kDiskPluginFileName) continue;  // it reads drives, never single files
    const bool takes = entity->Api().AVFILE_CheckFileName && entity->Api().AVFILE_CheckFileName(path.c_str()) == 0;
    (takes ? named : others).emplace_back(name, entity.get());
  }
  if (named.empty() && !always) return 0;
  if (!named.empty()) *plugin = named.front().first;
  // Never blocks: a pipe or device under a recording's name is no recording.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *text = std::string("cannot be opened: ") + std::strerror(errno);
    return AVPLAY_UNREADABLE_ACCESS;
  }
  struct stat st {};
  // Asks the open descriptor and not the path, so kind and size belong to the very file that was
  // opened.
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) {
    *text = "not a regular file";
    return AVPLAY_UNREADABLE_ACCESS;
  }
  if (st.st_size == 0) {
    *text = "the file is empty";
    return AVPLAY_UNREADABLE_EMPTY;
  }
  for (const auto& [name, entity] : named) {
    if (entity->Api().AVFILE_CheckFile &&
        Accepted(entity->Api().AVFILE_CheckFile(path.c_str(), nullptr, 0, 0, nullptr, nullptr)))
      return 0;
  }
  // A check can teach a plug-in that the file is no recording at all (the
  // unfilled space of a formatted recorder folder): then its name rule no
  // longer takes it, and there is nothing to report.
  const bool stillNamed = std::any_of(named.begin(), named.end(), [&](const auto& entry) {
    return entry.second->Api().AVFILE_CheckFileName(path.c_str()) == 0;
  });
  if (!named.empty() && !stillNamed && !always) return 0;
  // A plug-in that reads the contents although the name is not its own.
  for (const auto& [name, entity] : others) {
    // Needs both functions, since a file opened here as a test must be closed again. A request for
    // a password counts as reading it, but leaves nothing to close.
    if (!entity->Api().AVFILE_FEOpenFile || !entity->Api().AVFILE_FECloseFile) continue;
    void* handle = nullptr;
    const int answer = entity->Api().AVFILE_FEOpenFile(path.c_str(), 0, nullptr, 0, 0, &handle);
    if (answer == AVFILE_OK && handle) entity->Api().AVFILE_FECloseFile(handle);
    if (!Accepted(answer)) continue;
    *text = plugin->empty() ? "its name is no recording format's; it reads as " + name
                            : "its name is " + *plugin + "'s but it reads as " + name;
    *plugin = name;
    return AVPLAY_UNREADABLE_RENAMED;
  }
  *text = plugin->empty() ? "no plug-in reads it" : "damaged: " + *plugin + " cannot read it";
  return AVPLAY_UNREADABLE_DAMAGED;
}

// Returns the number of files reported; fn may be null to log and count only. The entries of
// readable must be normalised paths, and the strings behind these views must outlive the call. A
// path that is no folder, or cannot be looked at, is examined by itself with always set.
int CAVFileMgr::SearchUnreadable(const char* path, const std::unordered_set<std::string_view>& readable, intptr_t user,
                                 void (*fn)(const AVPLAYUnreadable_S*, intptr_t)) {
  int reported = 0;
  auto report = [&](const std::string& file, bool always) {
    if (!readable.empty() && readable.count(lunoq::NormalizePath(file))) return;
    std::string plugin, text;
    const int reason = WhyUnreadable(file, always, &plugin, &text);
    if (reason == 0) return;
    GetLogFile()->WriteLog(kLogError, "CAVFileMgr::SearchUnreadable: %s cannot be read: %s", file.c_str(),
                           text.c_str());
    AVPLAYUnreadable_S item{};
    // snprintf cuts what does not fit its field and still terminates it; the log line above has
    // the full path.
    std::snprintf(item.szPath, sizeof item.szPath, "%s", file.c_str());
    item.nReason = reason;
    std::snprintf(item.szPlugin, sizeof item.szPlugin, "%s", plugin.c_str());
    std::snprintf(item.szText, sizeof item.szText, "%s", text.c_str());
    ++reported;
    if (fn) fn(&item, user);
  };
  const std::string start = lunoq::NormalizePath(path);
  struct stat st {};
  if (stat(start.c_str(), &st) != 0) {
    report(start, true);
    return reported;
  }
  if (!S_ISDIR(st.st_mode)) {
    report(start, true);
    return reported;
  }
  // The folder and its sub-folders, in name order; folder links are not followed.
  std::vector<std::pair<std::string, int>> folders{{start.back() == '/' ? start : start + "/", 0}};
  // The list works as a stack, so a folder's whole subtree is finished before its next sibling.
  // Files are reported while their folder is read, ahead of those in its sub-folders.
  while (!folders.empty()) {
    const auto [folder, depth] = folders.back();
    folders.pop_back();
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    // The listing's own file kinds save a look at each file; links and
    // file systems that do not say are looked at. Files known to read are
    // left out as they are listed, before the rest is put in name order.
    std::vector<std::pair<std::string, unsigned char>> names;
    std::string listed = folder;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (entry->d_type != DT_DIR && !readable.empty()) {
        listed.resize(folder.size());
        listed += entry->d_name;
        // A path without a "\" is already normal: no doubled "/" comes out of the walk.
        if (listed.find('\\') == std::string::npos ? readable.count(listed)
                                                   : readable.count(lunoq::NormalizePath(listed)))
          continue;
      }
      names.emplace_back(entry->d_name, entry->d_type);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<std::string> below;
    for (const auto& [name, kind] : names) {
      const std::string full = folder + name;
      bool isFolder = kind == DT_DIR, isFile = kind == DT_REG;
      if (kind != DT_DIR && kind != DT_REG) {
        struct stat entry {
        }, target{};
        if (lstat(full.c_str(), &entry) != 0) continue;
        isFolder = S_ISDIR(entry.st_mode);
        // a link to a file is read as the plug-ins read it
        isFile = !isFolder && stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode);
      }
      if (isFolder) {
        // Folders at kMaxSearchDepth are still searched themselves, but not what lies below them.
        if (depth < kMaxSearchDepth) below.push_back(full + "/");
      } else if (isFile) {
        report(full, false);
      }
    }
    // Pushed backwards because the last entry is taken first: for "a/" and "b/", b goes on first
    // and a is visited next.
    for (auto it = below.rbegin(); it != below.rend(); ++it) folders.emplace_back(*it, depth + 1);
  }
  return reported;
}

int CAVFileMgr::SearchEvent(const char* folder, const char* pluginName, intptr_t user, AVFILESearchEventCallBack fn) {
  CAVFileEntity* entity = FindEntity(pluginName);
  if (!entity || !entity->Api().AVFILE_SearchEvent) return 1;
  return entity->Api().AVFILE_SearchEvent(folder, user, fn);
}

// The plug-ins clean up while their code is still loaded, and only then is the library closed.
// Clearing the map destroys the entities, so CAVFile objects must not outlive this call.
void CAVFileMgr::UnloadAll() {
  for (auto& [name, entity] : m_plugins) {
    entity->UnInitialize();
    entity->Reset();
  }
  m_plugins.clear();
}

// File names separated by commas, in map order; empty when nothing is loaded.
std::string CAVFileMgr::Names() const {
  std::string names;
  for (const auto& [name, entity] : m_plugins) {
    if (!names.empty()) names += ",";
    names += name;
  }
  return names;
}
