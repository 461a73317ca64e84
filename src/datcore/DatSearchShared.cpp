/*
 * Moves a wanted file to the front of a list of found files, and feeds a folder's text logs to a
 * log reader that passes their events to the caller's callback.
 */
#include "datcore/DatSearchShared.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/Path.h"
#include "datcore/LunoqLog.h"

namespace {

constexpr const char* kEventLogs[] = {"guilog1.txt", "operate1.txt"};

}  // namespace

void PutMatchingFileFirst(const char* path, FileItemList* items) {
  const std::string wanted = lunoq::NormalizePath(path);
  // Starts at 1 because a match at the front is already in place; an empty list skips the loop as
  // well.
  for (size_t i = 1; i < items->size(); ++i) {
    if (lunoq::EqualsNoCase(lunoq::NormalizePath((*items)[i].szPath), wanted)) {
      std::swap((*items)[0], (*items)[i]);
      break;
    }
  }
}

int ReportRecorderEventLogs(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  if (!folder || !*folder) return AVFILE_FAIL;
  std::string dir = lunoq::NormalizePath(folder);
  if (dir.back() != '/') dir += '/';
  for (const char* name : kEventLogs) {
    const std::string path = dir + name;
    struct stat st {};
    // A log that is absent is passed over, so a folder without logs still gives AVFILE_OK.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    CLunoqDatLog reader;
    reader.SetCallback(callback, user);
    reader.Parse(path.c_str());
  }
  return AVFILE_OK;
}
