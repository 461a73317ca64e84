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
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

// Which date forms the name rules take: kDigits, eight digits (YYYYMMDD);
// kRecorder, also "X_YYMMDD" (a character and "-" or "_" before six digits,
// year + 2000) and "YYYY-MM-DD" (see ParseNameDate).
enum class NameDateForms { kDigits, kRecorder };

// What tells the two builds of the search base apart. Build B (the default)
// is that of the .dat, disk, MP4, ASF and FLV plug-ins; build A, that of the
// raw H.264/AUDS, GREC and AVI plug-ins. A plug-in's search class passes its
// build to the base's constructor; everything else is one class.
struct RecSearchRules {
  // Dates the name rules of file records and start times accept.
  NameDateForms dates = NameDateForms::kDigits;
  // A folder scan enters every sub-folder (build B), or only those whose own
  // names match the scan's pattern (build A).
  bool descendAllFolders = true;
  // A group's file takes the channel of its file information when that is
  // 0..15 (build B), or that channel cut to at most 15 (build A).
  bool capGroupChannel = false;
  // Lines the export layer writes: the caller named in the failure line of
  // AVFILE_FEOpenFile ("AVFILE_FEOpenFile, Failed to call %s->CreateRecFile,
  // ..."), none when null; and a line at every AVFILE_FEGetWaveFormat call.
  const char* openFailureCaller = nullptr;
  bool logWaveFormatCalls = false;

  static RecSearchRules BuildB() { return RecSearchRules{}; }
  static RecSearchRules BuildA() {
    RecSearchRules rules;
    rules.dates = NameDateForms::kRecorder;
    rules.descendAllFolders = false;
    rules.capGroupChannel = true;
    return rules;
  }
};

class CRecSearch {
 public:
  static constexpr const char* kSettingsFile = "Player.ini";
  static constexpr int kMaxFolderDepth = 32;                // bounds the walk of linked folder trees
  static constexpr int64_t kMergeSeconds = 3;               // buckets this close are one group
  static constexpr int kMaxMergedFiles = 15;                // a merge keeps at most this many files
  static constexpr int64_t kSmallFileBytes = 0x10000;       // without a duration, smaller files are left out
  static constexpr int32_t kMaxGroupDurationMs = 72000000;  // longer groups are reported without files
  static constexpr int kMaxChannel = 15;

  CRecSearch();
  explicit CRecSearch(const RecSearchRules& rules);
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
  // The frame rate a name announces; false when it announces none.
  virtual bool GetFileFrameRate(const char* path, double* rate) {
    (void)path, (void)rate;
    return false;
  }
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
  // The snapshots (*.jpg) of a folder with their file times, listed once a
  // search for all the groups found in it.
  struct Picture {
    std::string path;
    lunoq::SystemTime time;
  };
  using PictureFolders = std::map<std::string, std::vector<Picture>>;
  // Adds to the group the snapshots of its first file's folder taken in the
  // group's start second.
  void AddPictureFiles(AVFILEGroupItem_S* group, PictureFolders* folders);
  int CheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  int CheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                  AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName, bool descend);
  // CheckFolder of a folder the caller has listed: dir as CheckFolderPath
  // gives it, names as ListFolderNames gave them.
  int CheckListedFolder(const std::string& dir, const std::vector<std::string>& names,
                        const AVFILEPassword_S* passwords, int count, int checkFlag, AVFILETerminalInfo_S* terminal,
                        AVFILEIOName_S* ioName, bool descend);
  // One callback per day folder under the root.
  int SearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback);
  // The file search of a plug-in with one listing pattern: lists the folder
  // (file times from the names) and reports its groups; 0.
  int ReportFolderFiles(const char* folder, const char* pattern, intptr_t user, AVFILESearchFileCallBack callback);
  // The match search: lists the folder of the path with the pattern, puts
  // the path's own record first and reports the group that holds it (every
  // group when none does). 1 when nothing was reported or the path names
  // no folder.
  int ReportMatchingFile(const char* path, const char* pattern, intptr_t user, AVFILESearchFileCallBack callback);
  // Swaps the first record after the first one whose path equals `path`
  // (without case) with the first record; false when none does.
  static bool MoveFileToFront(FileItemList* items, const char* path);

  const std::string& SettingsPath() const { return m_szSettingsPath; }
  int IsReadFileInfo() const { return m_nIsReadFileInfo; }
  const RecSearchRules& Rules() const { return m_rules; }

 protected:
  // Buckets of files with the same start second, in time order.
  struct Bucket {
    int64_t llTime = 0;
    FileItemList files;
  };
  void IndexFilesByTime(const FileItemList& items, std::vector<Bucket>* buckets);
  void SearchFolderFilesAt(const std::string& folder, const std::string& pattern, FileItemList* items, bool useFileTime,
                           int depth);

  RecSearchRules m_rules;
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
// A date at the start of a name text: when text[1] is "-" or "_", six
// digits from text[2] (year + 2000); else, when the text is longer than 9
// characters with "-" at 4 and 7, "YYYY-MM-DD"; else eight digits. The year
// from 1970 to the current UTC year (as of one day ahead).
bool ParseNameDate(std::string_view text, int* year, int* month, int* day);
// Six digits hhmmss at the start of a text that may go on.
bool ParseNameClock(std::string_view text, int* hour, int* minute, int* second);
// A date and time around a "-" anywhere in a name: for each "-" from the
// left, a date in the eight characters before it and a clock right after
// it, else a date right after it and a clock eight characters further.
// Fills the date and time fields (others untouched) and, when asked, the
// offset of the "-".
bool ParseDateTimeFromName(const std::string& name, lunoq::SystemTime* time,
                           NameDateForms forms = NameDateForms::kDigits, int* dashOffset = nullptr);
// The five "_" fields of a recorder name "00_a_b_c_time.ext" (or "02_...").
struct UnderscoreName {
  int first = 0;          // field 1, "00" or "02"
  int second = 0;         // field 2: the channel of raw streams
  int third = 0;          // field 3, hexadecimal
  int fourth = 0;         // field 4
  std::string extension;  // with its dot
};
// True when the name has the five-field form, with the fields when asked.
// With a time asked for, true only when a time was found too: field 5 (its
// last 16 characters a date and a clock 8 characters later, or a middle
// "-" piece of 14 digits YYYYMMDDhhmmss), else the parent folder's name
// ("a_YYMMDDhhmmss_b_c"), else the file's last-write time in local time.
bool ParseUnderscoreName(const std::string& path, UnderscoreName* fields, lunoq::SystemTime* time,
                         NameDateForms forms = NameDateForms::kRecorder);
// Build B's name time: the underscore form with eight-digit dates.
bool ParseFileNameTime(const std::string& path, lunoq::SystemTime* time);
// The time of a file record: the underscore form, a date and time around a
// "-" in the name, else the file's last-write time (UTC).
bool GetDefaultFileTime(const std::string& path, lunoq::SystemTime* time,
                        NameDateForms forms = NameDateForms::kRecorder);
// The file's last-write time in microseconds since 1970 UTC, and as a UTC calendar time.
bool GetFileWriteTimeUs(const std::string& path, uint64_t* micros);
bool GetFileWriteSystemTime(const std::string& path, lunoq::SystemTime* time);
// Times at or before this one are no recording's (some 11 days after 1970).
inline constexpr int64_t kEarliestRecordingMicros = 946656000000LL;
// A UTC calendar time of microseconds since 1970; refuses the earliest times.
bool UsToSystemTime(int64_t micros, lunoq::SystemTime* time);
// Microseconds since 1970 of a UTC calendar time; false for fields out of range.
bool SystemTimeToUs(const lunoq::SystemTime& time, int64_t* micros);
// The file's last-write time in seconds since 1970 (0 when unknown).
int64_t FileLastWriteSeconds(const std::string& path);
// The names of a folder, in the order the file system lists them ("." and
// ".." left out); none when it cannot be listed.
std::vector<std::string> ListFolderNames(const std::string& folder);
// The folder a folder check lists: "?" and "\" read as "/", ending in "/".
std::string CheckFolderPath(const char* folder);
// Case-insensitive match of a name against a "*" and "?" pattern.
bool MatchPattern(const std::string& name, const std::string& pattern);
// Copies a text into a fixed field, cut to the field; false when it was cut.
bool CopyBounded(char* field, size_t fieldSize, const std::string& text);

// The body of a CreateRecFile that shares open files (build A): the cached
// file of the path, rewound and with one more reference (result 0); or a
// new object from `make`, opened and entered into the plug-in's cache when
// the open answered 0. Null with the open's result (1 when no object could
// be made) otherwise. who names the caller in the log.
CRecFile* OpenCachedRecFile(const char* who, const char* path, int channel, const AVFILEPassword_S* passwords,
                            int count, int checkPassword, const CRecFileCache::Factory& make, int* result);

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
