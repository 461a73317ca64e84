/*
 * Binds the plug-in's stored pattern to shared folder-listing and file-opening helpers, so
 * listing, file search and matching search all select by the same pattern.
 */
#include "recplug_common/RecSearchCached.h"

// The lambda defers creation to the helper, and its virtual call yields the file object of the
// concrete plug-in's format.
CRecFile* CCachedRecSearch::CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                          int checkPassword, int* result) {
  return OpenCachedRecFile(
      "CCachedRecSearch::CreateRecFile", path, channel, passwords, count, checkPassword,
      [this]() { return NewRecFile(); }, result);
}

void CCachedRecSearch::ListFolderFiles(const char* folder, FileItemList* items) {
  SearchFolderFiles(folder, m_szPattern.c_str(), items, false);
}

int CCachedRecSearch::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  return ReportFolderFiles(folder, m_szPattern.c_str(), user, callback);
}

int CCachedRecSearch::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  return ReportMatchingFile(path, m_szPattern.c_str(), user, callback);
}
