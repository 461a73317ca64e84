// The plug-in manager: finds the "recplug_*.so" format plug-ins in the
// program folder and its plug-in sub-folders, binds their entry points,
// answers which plug-in takes a file or folder, forwards searches to a named
// plug-in and opens recordings through them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "playcore/api/PluginApi.h"
#include "recplug_common/DiskPluginName.h"

struct AVPLAYUnreadable_S;

inline constexpr size_t kPluginNameBytes = 48;  // callers' name buffers; names are at most 47 characters

class CAVFileEntity {
 public:
  CAVFileEntity() = default;
  virtual ~CAVFileEntity();
  CAVFileEntity(const CAVFileEntity&) = delete;
  CAVFileEntity& operator=(const CAVFileEntity&) = delete;

  // 0 loaded and bound, 1 not loaded (logged).
  int LoadDll(const char* path);
  void UnInitialize();
  void Reset();
  const AVFilePluginApi& Api() const { return m_api; }
  bool Loaded() const { return m_module != nullptr; }
  const char* Path() const { return m_path; }
  // Entry points the library lacks.
  int MissingCount() const { return m_missing; }

 private:
  AVFilePluginApi m_api;
  void* m_module = nullptr;
  char m_path[260] = {};
  int m_missing = 0;
};

// One recording open through a plug-in.
class CAVFile {
 public:
  CAVFile(CAVFileEntity* entity, void* handle) : m_handle(handle), m_entity(entity) { ++s_live; }
  virtual ~CAVFile();
  // Recordings alive in the process (players open, channels kept for a
  // thread left running): the plug-ins' code must stay loaded meanwhile.
  static int LiveCount() { return s_live.load(); }
  CAVFile(const CAVFile&) = delete;
  CAVFile& operator=(const CAVFile&) = delete;

  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second);
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second);
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second);
  int SeekBegin();
  int SeekIFrame(int64_t pts);
  int64_t SeekIFrameAndGetPts(int64_t pts);
  int GetFileInfo(AVFILEFileInfo_S* info);
  int GetVideoParam(AVFILEVideoParam_S* param);
  int GetAudioParam(AVFILEAudioParam_S* param);
  int GetWaveFormat(AVFILEWaveFormat_S* format, int* frameBytes, int* audioType, int* audioSubType);
  int GetTerminalInfo(AVFILETerminalInfo_S* terminal);
  int GetIOName(AVFILEIOName_S* ioName);
  int GetEncryptInfo(AVFILEEncryptInfo_S* info);
  int HasGPS();
  int HasWaterMark();
  void GetWaterMarkKeyUser(char* key, char* user);
  int CheckWaterMark(const uint8_t* data, int length);
  int GetWaterMarkFlag();
  int Close();
  void* Handle() const { return m_handle; }

 private:
  void* m_handle = nullptr;
  CAVFileEntity* m_entity = nullptr;
  static inline std::atomic<int> s_live{0};
};

class CAVFileMgr {
 public:
  // Sub-folders of the program folder that hold data, never plug-ins.
  static constexpr int kMaxFolderDepth = 8;
  // How deep the search for unreadable recordings walks below its folder.
  static constexpr int kMaxSearchDepth = 8;

  static CAVFileMgr* GetInstance();
  static void Release();

  virtual ~CAVFileMgr();

  void Load();
  // folder ends with "/".
  void EnumDll(const std::string& folder, int depth = 0);
  int CheckFileName(const char* path, char* outName);
  int CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outName,
                AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  int CheckFolder(const char* folder, AVFILEPassword_S* passwords, int count, int flag, char* outName,
                  AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  // Every plug-in that takes the folder, in the order CheckFolder asks them.
  std::vector<std::string> CheckFolderAll(const char* folder, AVFILEPassword_S* passwords, int count, int flag);
  // A new CAVFile, or null with *result the last plug-in answer. Without a
  // plug-in name, the plug-ins whose name rule takes the path are asked
  // first, then the others.
  CAVFile* OpenFile(const char* pluginName, const char* path, int channel, AVFILEPassword_S* passwords, int count,
                    int flag, int* result);
  CAVFileEntity* FindEntity(const char* pluginName);
  int SearchDay(const char* root, const char* pluginName, intptr_t user, AVFILESearchDayCallBack fn);
  int SearchFile(const char* folder, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn);
  int SearchMatchFile(const char* path, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn);
  int SearchEvent(const char* folder, const char* pluginName, intptr_t user, AVFILESearchEventCallBack fn);
  // Why a file cannot be read (an AVPLAY_UNREADABLE_ code), with the plug-in
  // its name belongs to or, for a renamed recording, the one that reads it;
  // 0 when a plug-in whose name rule takes the file reads it. A file no
  // plug-in's name rule takes is 0 unless `always` (a file asked for by name).
  int WhyUnreadable(const std::string& path, bool always, std::string* plugin, std::string* text);
  // AVPLAY_SearchUnreadable: the folder's files (sub-folders to kMaxSearchDepth) or the one file.
  // Files of readable (normalised paths, held by the caller) are skipped.
  int SearchUnreadable(const char* path, const std::unordered_set<std::string_view>& readable, intptr_t user,
                       void (*fn)(const AVPLAYUnreadable_S*, intptr_t));
  void UnloadAll();

  // Plug-in names in the order they are asked.
  std::string Names() const;
  size_t Count() const { return m_plugins.size(); }

 private:
  CAVFileMgr() = default;
  bool TryLoad(const std::string& folder, const std::string& name);
  // The group with the files its plug-in cannot open left out; false when none is left.
  static bool KeepReadableFiles(CAVFileEntity* entity, AVFILEGroupItem_S* group);
  static int32_t FilterGroup(const AVFILEGroupItem_S* group, intptr_t user);

  std::map<std::string, std::unique_ptr<CAVFileEntity>> m_plugins;
};

// True for a drive root: "X:\" as the recorder tools write it, "/", or a
// folder that is a mount point.
bool IsDriveRoot(const char* folder);
// True when a file or folder may be trusted to hold code: owned by this
// user or root and not writable by others.
bool IsTrustedPath(const std::string& path);
