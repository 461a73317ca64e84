// CCachedRecSearch: the search base of the plug-ins whose file objects are
// shared through the open-file cache (the MP4, FLV and ASF plug-ins). It
// differs from CRecSearch in a few rules only:
//  - CreateRecFile hands out the cached object of a path that is already
//    open (rewound, one more reference), after that object has checked the
//    new call's passwords like a first open;
//  - the file search lists the folder and all its sub-folders with the
//    plug-in's pattern, each start time taken from the name (the five-field
//    record rule, then a date and time around "-") or the file's time;
//  - the matching search lists the file's folder the same way and puts the
//    file's record first;
//  - events: none.
#pragma once

#include <string>

#include "recplug_common/RecSearch.h"

class CCachedRecSearch : public CRecSearch {
 public:
  // pattern: the listing pattern, e.g. "*.mp4".
  explicit CCachedRecSearch(const char* pattern) : m_szPattern(pattern) {}

  CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword, int* result) override;

  int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) override;
  int ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) override;

  const std::string& Pattern() const { return m_szPattern; }

 protected:
  // A new, unopened file object of the plug-in's format.
  virtual CRecFile* NewRecFile() = 0;
  // The listing of a folder and its sub-folders with the plug-in's pattern.
  void ListFolderFiles(const char* folder, FileItemList* items);

 private:
  std::string m_szPattern;
};
