// CFileSearchTTX: the search singleton of the recplug_ttx plug-in, for GREC
// recordings named in the recorder's short (43 characters) or long (48)
// form: date, time, frame-rate digit, alarm mark and channel.
#pragma once

#include <string>

#include "recplug_common/RecSearch.h"

class CFileSearchTTX : public CRecSearch {
 public:
  static constexpr const char* kPattern = "*-*-*-*-*.grec";
  static constexpr const char* kExtension = ".grec";
  static constexpr size_t kShortName = 43;
  static constexpr size_t kLongName = 48;

  CFileSearchTTX();

  // The text the name rules read: the name in the short or long form, a
  // form found inside a longer name, or the name itself; empty for a path
  // without a separator.
  static std::string NameText(const char* path);
  static bool IsShortForm(const std::string& text);
  static bool IsLongForm(const std::string& text);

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
