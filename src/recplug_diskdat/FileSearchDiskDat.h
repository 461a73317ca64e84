// CFileSearchDiskDat: the search singleton of the recplug_diskdat plug-in.
// A folder check scans the machine's drives for a recorder disk; searches
// list the recordings of the disk found, whatever folder they are given,
// and group them by the disk index.
#pragma once

#include <map>
#include <string>

#include "helper/Lock.h"
#include "recplug_common/RecSearch.h"
#include "recplug_diskdat/index/RecFileInfoMgr.h"

class CFileSearchDiskDat : public CRecSearch {
 public:
  static constexpr const char* kPattern = "*.dat";

  explicit CFileSearchDiskDat(CRecFileInfoMgr* index);
  ~CFileSearchDiskDat() override;

  CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword, int* result) override;
  bool CheckFileName(const char* path) override;
  bool GetFileChannels(const char* path, std::vector<int>* channels) override;
  bool IsAlarmFile(const char* path) override;
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override;
  bool GroupFiles(const FileItemList& items, GroupList* groups) override;
  bool ReadGroupInfo(AVFILEGroupItem_S* group) override;
  void ReadFileChannel(const char* path, int* channel, int defaultChannel) override;

  int ExportSearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback) override;
  int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) override;
  int ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                        AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) override;

  CRecFileInfoMgr* Index() { return m_pIndex; }

 private:
  CRecFileInfoMgr* m_pIndex;
  CMutexLock m_channelLock;
  std::map<std::string, int> m_channels;  // path -> channel of the file's extended block
};
