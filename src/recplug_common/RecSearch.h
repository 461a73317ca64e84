// CRecSearch: the base of every plug-in's search singleton. It walks folders
// for day folders and recordings, turns each recording into an
// AVFILEFileItem_S, groups recordings made together into AVFILEGroupItem_S
// records, completes and filters the groups and reports them through the
// caller's callback. It also checks single files and whole folders.
//
// A format derives its search class and supplies the format's slots
// (CreateRecFile, CheckFileName, GetFileChannels, IsAlarmFile, GetFileTime);
// the Export* operations are what the AVFILE_ exports call, and a format
// overrides those whose behaviour is its own.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "recplug_common/RecFile.h"

// A writer object of the plug-ins that write (the writer sub-interface).
class CRecFileWriter {
 public:
  CRecFileWriter() = default;
  virtual ~CRecFileWriter() = default;
  CRecFileWriter(const CRecFileWriter&) = delete;
  CRecFileWriter& operator=(const CRecFileWriter&) = delete;

  virtual int SetVideoParam(const void* param, int size) = 0;
  virtual int SetAudioParam(const void* param, int size) = 0;
  virtual int WriteHead(int a, int b) = 0;
  virtual int WriteFrame(const uint8_t* data, int length, int frameType, int64_t time) = 0;
  // Finishes the output; the export layer deletes the writer afterwards.
  virtual int Close() = 0;
};

// A group as it is built, before it becomes an AVFILEGroupItem_S.
using FileItemList = std::vector<AVFILEFileItem_S>;
using GroupList = std::vector<AVFILEGroupItem_S>;

class CRecSearch {
 public:
  static constexpr const char* kSettingsFile = "Player.ini";
  static constexpr int kMaxFolderDepth = 32;               // bounds the walk of linked folder trees
  static constexpr int64_t kMergeSeconds = 3;              // buckets this close are one group
  static constexpr int kMaxMergedFiles = 15;               // a merge keeps at most this many files
  static constexpr int64_t kSmallFileBytes = 0x10000;      // without a duration, smaller files are left out
  static constexpr int32_t kMaxGroupDurationMs = 72000000; // longer groups are reported without files
  static constexpr int kMaxChannel = 15;

  CRecSearch();
  virtual ~CRecSearch();
  CRecSearch(const CRecSearch&) = delete;
  CRecSearch& operator=(const CRecSearch&) = delete;

  // ---- Format slots ----
  // A new, opened file object and result 0; null and result 1 or 2 otherwise.
  virtual CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                  int checkPassword, int* result) = 0;
  virtual bool CheckFileName(const char* path) = 0;
  virtual bool GetFileChannels(const char* path, std::vector<int>* channels) = 0;
  virtual bool IsAlarmFile(const char* path) = 0;
  virtual bool GetFileTime(const char* path, lunoq::SystemTime* time) = 0;
  virtual bool IsFileFormated(const char* path);
  virtual bool GroupFiles(const FileItemList& items, GroupList* groups);
  virtual bool IsDayFolder(const char* name);
  virtual bool ReadGroupInfo(AVFILEGroupItem_S* group);
  virtual int64_t GetFileStartTime(const char* path);
  virtual void CopyGroup(const AVFILEGroupItem_S& group, AVFILEGroupItem_S* out);
  virtual bool KeepMatchingGroup(GroupList* groups, const char* path);
  virtual int ReportGroups(const FileItemList& items, intptr_t user, AVFILESearchFileCallBack callback,
                           const char* matchPath);
  // The channel of a file from its own header, else `defaultChannel`.
  virtual void ReadFileChannel(const char* path, int* channel, int defaultChannel);

  // ---- What the exports call ----
  virtual int ExportSearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback);
  virtual int ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback);
  virtual int ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback);
  virtual int ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback);
  virtual int ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                                AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  virtual int ExportCheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                              AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  // Plug-ins that write answer true and make writers.
  virtual bool CanWrite() const { return false; }
  virtual CRecFileWriter* CreateWriter(const char* path) {
    (void)path;
    return nullptr;
  }

  // ---- Shared operations ----
  // Lists the folder (and its sub-folders) for files matching the pattern's
  // name part and makes a file record of each.
  void SearchFolderFiles(const char* folder, const char* pattern, FileItemList* items, bool useFileTime);
  void MakeFileRecord(const char* path, FileItemList* items, bool useFileTime);
  void AddPictureFiles(AVFILEGroupItem_S* group);
  int CheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  int CheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                  AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName, bool descend);
  // One callback per day folder under the root.
  int SearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback);

  const std::string& SettingsPath() const { return m_szSettingsPath; }
  int IsReadFileInfo() const { return m_nIsReadFileInfo; }

 protected:
  // Buckets of files with the same start second, in time order.
  struct Bucket {
    int64_t llTime = 0;
    FileItemList files;
  };
  void IndexFilesByTime(const FileItemList& items, std::vector<Bucket>* buckets);
  void SearchFolderFilesAt(const std::string& folder, const std::string& pattern, FileItemList* items,
                           bool useFileTime, int depth);

  std::string m_szSettingsPath;
  int m_nIsReadFileInfo = 0;
};

// ---- Name parsers ----------------------------------------------------------------------------

// The day-folder name rule: "YYYY-MM-DD..." with year 1970..2050.
bool ParseDayFolderName(const char* name, int* year, int* month, int* day);
// Dates of 8 digits, 6 digits (year + 2000) or "YYYY-MM-DD", the year from
// 1970 to the current year (as of one day ahead).
bool ParseYyyyMmDd(const std::string& text, int* year, int* month, int* day);
// Six digits hhmmss, hour up to 23, minute and second up to 59.
bool ParseHhMmSs(const std::string& text, int* hour, int* minute, int* second);
// Eight date digits, "-", six time digits anywhere in a name.
bool ParseDateTimeFromName(const std::string& name, lunoq::SystemTime* time);
// The five-field "_" name rule, the parent folder's name, then the file's
// last-write time in local time.
bool ParseFileNameTime(const std::string& path, lunoq::SystemTime* time);
// The file's last-write time in seconds since 1970 (0 when unknown).
int64_t FileLastWriteSeconds(const std::string& path);
// Case-insensitive match of a name against a "*" and "?" pattern.
bool MatchPattern(const std::string& name, const std::string& pattern);
// Copies a text into a fixed field, cut to the field; false when it was cut.
bool CopyBounded(char* field, size_t fieldSize, const std::string& text);

// The body of a format's CreateRecFile: makes a File for its search object
// and opens it; the file when it opened (result 0), else null with the open
// result (1 when it could not even be made). who names the caller in the log.
template <class File, class Owner>
CRecFile* OpenNewRecFile(Owner* owner, const char* who, const char* path, int channel,
                         const AVFILEPassword_S* passwords, int count, int checkPassword, int* result) {
  int local = AVFILE_FAIL;
  int& answer = result ? *result : local;
  answer = AVFILE_FAIL;
  if (!path) return nullptr;
  try {
    std::unique_ptr<File> file(new File(owner));
    answer = file->OpenFile(path, channel, passwords, count, checkPassword);
    if (answer == AVFILE_OK) return file.release();
  } catch (const std::bad_alloc&) {
    GetLogFile()->WriteLog(kLogError, "%s: out of memory, file:%s", who, path);
    answer = AVFILE_FAIL;
  } catch (...) {
    GetLogFile()->WriteLog(kLogError, "%s: exception while opening, file:%s", who, path);
    answer = AVFILE_FAIL;
  }
  return nullptr;
}
