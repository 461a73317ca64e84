// CFileSearchDat: the search singleton of the recplug_dat plug-in. It knows
// the .dat names, answers file facts from the recorder folder log or the
// file headers, groups recordings, and reads the recorder's text logs as
// events.
#pragma once

#include <map>
#include <string>

#include "helper/Lock.h"
#include "recplug_common/RecSearch.h"
#include "datcore/RecFolderLog.h"

class CFileSearchDat : public CRecSearch {
 public:
  static constexpr const char* kPattern = "*.dat";
  static constexpr int kDatNameFields = 6;  // "DAT-a-b-c-d-channel"
  static constexpr size_t kNumberedNameDigits = 8;

  CFileSearchDat();
  ~CFileSearchDat() override;

  CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword, int* result) override;
  bool CheckFileName(const char* path) override;
  bool GetFileChannels(const char* path, std::vector<int>* channels) override;
  bool IsAlarmFile(const char* path) override;
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override;
  bool IsFileFormated(const char* path) override;
  bool ReadGroupInfo(AVFILEGroupItem_S* group) override;
  void ReadFileChannel(const char* path, int* channel, int defaultChannel) override;

  int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) override;
  int ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                        AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) override;
  int ExportCheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                      AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) override;

  CRecFolderLog* FolderLog() { return GetRecFolderLog(); }

 private:
  CMutexLock m_channelLock;
  std::map<std::string, int> m_channels;  // path -> channel found by ReadFileChannel
};
