// CFileSearchAuds: the search singleton of the recplug_auds plug-in, for
// ".h264" recordings: AUDS containers, told by their 32-character names
// (channel digit, time of day, frame-rate letter, alarm mark), and raw
// Annex-B streams under any other name holding ".h264".
#pragma once

#include <string>

#include "recplug_common/RecSearch.h"

class CFileSearchAuds : public CRecSearch {
 public:
  static constexpr const char* kPattern = "*.h264";
  static constexpr size_t kAudsNameLength = 32;

  CFileSearchAuds();

  // The name part of an AUDS-form path, or empty.
  static std::string AudsName(const char* path);

  CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword, int* result) override;
  bool CheckFileName(const char* path) override;
  bool GetFileChannels(const char* path, std::vector<int>* channels) override;
  bool IsAlarmFile(const char* path) override;
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override;
  bool GetFileFrameRate(const char* path, double* rate) override;

  int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) override;
};
