// CFileSearchAvi: the AVI plug-in's search object. Name rules for channel,
// alarm flag, start time and frame rate; the recorder's file list
// "recfilelist" for group information; the event search over the recorder
// logs; the open-file cache with its password rule; the writer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "helper/Lock.h"
#include "platform/SystemTime.h"
#include "recplug_common/RecSearch.h"

// One record of "recfilelist" in its current form (712 bytes) and what the
// search keeps of it.
struct RecFileListEntry {
  uint8_t record[712] = {};
  lunoq::SystemTime start{};
  lunoq::SystemTime end{};
  int timeSource = 0;  // 0 durations not trusted, 1 from the list, 2 end from the last write time
  uint32_t startSeconds = 0;
  uint32_t endSeconds = 0;
};

class CFileSearchAvi : public CRecSearch {
 public:
  static constexpr uint32_t kListMagic = 0x12345678;
  static constexpr uint32_t kRecordMarker = 0x20120828;

  CFileSearchAvi();
  ~CFileSearchAvi() override;

  CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword, int* result) override;
  bool CheckFileName(const char* path) override;
  bool GetFileChannels(const char* path, std::vector<int>* channels) override;
  bool IsAlarmFile(const char* path) override;
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override;
  bool GetFileFrameRate(const char* path, double* fps) override;
  bool ReadGroupInfo(AVFILEGroupItem_S* group) override;

  int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) override;
  int ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                        AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) override;
  bool CanWrite() const override { return true; }
  CRecFileWriter* CreateWriter(const char* path) override;

  // Reads the folder's "recfilelist" into the map: true when an entry was added.
  bool AddFileList(const std::string& folder);
  bool ListEntry(const std::string& path, RecFileListEntry* entry);
  int UseZebPublicKey() const { return m_useZebPublicKey; }

 private:
  bool ReadListGroupInfo(AVFILEGroupItem_S* group);

  CMutexLock m_listLock;
  std::map<std::string, RecFileListEntry> m_fileList;
  int m_useZebPublicKey = 0;
};

// Name rules of .avi file names (the part after the last '/' or '\').
int AviNameChannel(const std::string& name, bool* found);
bool AviNameIsAlarm(const std::string& name);
