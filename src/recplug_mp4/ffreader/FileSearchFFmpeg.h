// CFileSearchFFmpeg: the search of the MP4 and FLV plug-ins. Channels and
// start times come from the recorder's record names; "PerAlarm" folders hold
// one sub-folder per alarm, and each alarm folder is one event. The two
// plug-ins differ only in their names and their file class.
#pragma once

#include <string>
#include <vector>

#include "recplug_common/RecSearchCached.h"

class CFileSearchFFmpeg : public CCachedRecSearch {
 public:
  static constexpr const char* kAlarmFolder = "PerAlarm";
  static constexpr int kMaxAlarmDepth = 8;  // bounds the walk of alarm folders

  // pattern: "*.mp4" or "*.flv"; extensions: the names the plug-in takes.
  CFileSearchFFmpeg(const char* pattern, std::vector<std::string> extensions);

  bool CheckFileName(const char* path) override;
  bool GetFileChannels(const char* path, std::vector<int>* channels) override;
  bool IsAlarmFile(const char* path) override;
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override;
  bool IsDayFolder(const char* name) override;

  int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) override;

  // True when the folder's path names an alarm folder or the folder holds one.
  static bool HasAlarmFolders(const std::string& folder);

 private:
  void SearchAlarmEvents(const std::string& folder, intptr_t user, AVFILESearchEventCallBack callback, int depth);

  std::vector<std::string> m_extensions;
};

class CFileSearchMP4 : public CFileSearchFFmpeg {
 public:
  CFileSearchMP4() : CFileSearchFFmpeg("*.mp4", {".mp4", ".jpg"}) {}

 protected:
  CRecFile* NewRecFile() override;
};

class CFileSearchFLV : public CFileSearchFFmpeg {
 public:
  CFileSearchFLV() : CFileSearchFFmpeg("*.flv", {".flv"}) {}

 protected:
  CRecFile* NewRecFile() override;
};
