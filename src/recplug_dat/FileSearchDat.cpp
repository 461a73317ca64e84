#include "recplug_dat/FileSearchDat.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "datcore/FileDat.h"
#include "datcore/DatSearchShared.h"
#include "datcore/recRead.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name before ".dat" (any case), or false.
bool DatBaseName(const char* path, std::string* base) {
  const std::string name = lunoq::FileNamePart(path);
  if (name.size() < 4 || lunoq::LowerExtension(name) != ".dat") return false;
  *base = name.substr(0, name.size() - 4);
  return true;
}

// Whether the listed names hold a "reclog.bin" (the name matched without case).
bool ListsRecLog(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return lunoq::EqualsNoCase(name, CRecFolderLog::kFileName); });
}

// Whether the folder holds a "reclog.bin".
bool HoldsRecLog(const std::string& folder) { return !folder.empty() && ListsRecLog(ListFolderNames(folder)); }

bool FolderHoldsRecLog(const std::string& filePath) { return HoldsRecLog(RecFolderOf(filePath)); }

}  // namespace

CFileSearchDat::CFileSearchDat() { GetLogFile()->SetModuleName("recplug_dat"); }

CFileSearchDat::~CFileSearchDat() = default;

CRecFile* CFileSearchDat::CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                        int checkPassword, int* result) {
  return OpenNewRecFile<CFileDat>(this, "CFileSearchDat::CreateRecFile", path, channel, passwords, count, checkPassword,
                                  result);
}

// Any ".dat" name: whether the file is a recording is for its contents to
// say (CheckFile opens it), so a recording copied under another name is
// still found.
bool CFileSearchDat::CheckFileName(const char* path) {
  std::string base;
  if (!path || !DatBaseName(path, &base)) return false;
  // A file of a formatted folder that its read folder log has no record of
  // is space the recorder has not filled.
  CRecFolderLog* log = FolderLog();
  return !(log->IsLogFolder(path) && !log->LookUp(path, nullptr));
}

bool CFileSearchDat::GetFileChannels(const char* path, std::vector<int>* channels) {
  if (!path || !channels) return false;
  {
    CAutoLock lock(&m_channelLock);
    auto it = m_channels.find(path);
    if (it != m_channels.end()) {
      channels->push_back(it->second);
      return true;
    }
  }
  RecLogRecord record{};
  if (FolderLog()->LookUp(path, &record)) {
    channels->push_back(static_cast<int>(std::min<uint32_t>(record.channel, INT_MAX)));
    return true;
  }
  std::string base;
  if (!DatBaseName(path, &base)) return false;
  std::vector<std::string> fields;
  SplitString(base, '-', fields);
  if (fields.size() != static_cast<size_t>(kDatNameFields) || fields[0] != "DAT") return false;
  const std::string& number = fields[kDatNameFields - 1];
  if (!AllDigits(number) || number.size() > 2 || std::stoi(number) > kMaxChannel) {
    GetLogFile()->WriteLog(kLogInfo, "CFileSearchDat::GetFileChannels: channel field \"%.20s\" not a channel, file:%s",
                           number.c_str(), path);
    return false;
  }
  channels->push_back(std::stoi(number));
  return true;
}

bool CFileSearchDat::IsAlarmFile(const char* path) {
  RecLogRecord record{};
  return path && FolderLog()->LookUp(path, &record) && IsAlarmRecordType(record.typeMask);
}

bool CFileSearchDat::GetFileTime(const char* path, lunoq::SystemTime* time) {
  if (!path || !time) return false;
  CRecFolderLog* log = FolderLog();
  RecLogRecord record{};
  const bool usable = log->LookUp(path, &record);
  // A formatted folder's file without a usable record is space the recorder
  // has not filled.
  if (!usable && log->IsLoaded() && log->IsLogFolder(path)) return false;
  int64_t start = 0;
  if (usable) {
    if (record.start == 0) return false;
    start = record.start;
  } else {
    DatFileFacts facts;
    if (!CRecReader::ReadFileFacts(path, &facts)) return false;
    start = facts.header.llStartTime / kMicrosPerSecond;
    const int64_t end = facts.header.llEndTime / kMicrosPerSecond;
    if (start <= 0 || start > UINT32_MAX || end < 0 || end > UINT32_MAX) {
      GetLogFile()->WriteLog(kLogError, "CFileSearchDat::GetFileTime: start %lld end %lld out of range, file:%s",
                             static_cast<long long>(start), static_cast<long long>(end), path);
      return false;
    }
    RecLogRecord own{};
    own.start = static_cast<uint32_t>(start);
    own.end = static_cast<uint32_t>(end);
    if (facts.bHasExtInfo) {
      if (facts.ext.byChannel <= kMaxChannel) own.channel = facts.ext.byChannel;
      own.flags = facts.ext.byFlags;
    }
    log->AddFileRecord(path, own);
  }
  if (start <= 0) return false;
  *time = lunoq::MicrosToUtc(start * kMicrosPerSecond);
  return true;
}

bool CFileSearchDat::IsFileFormated(const char* path) {
  // Only a folder log that was read says which files are unfilled space; a
  // folder whose "reclog.bin" is damaged has its files read by their headers.
  if (!path || !FolderHoldsRecLog(path) || !FolderLog()->IsLogFolder(path)) return false;
  if (FolderLog()->LookUp(path, nullptr)) return false;
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchDat::IsFileFormated(%s) = TRUE", path);
  return true;
}

bool CFileSearchDat::ReadGroupInfo(AVFILEGroupItem_S* group) {
  if (!group) return false;
  const int count = std::clamp(group->nCount, 0, AVFILE_MAX_GROUP_FILES);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    RecLogRecord record{};
    if (!FolderLog()->LookUp(group->szFiles[i], &record)) continue;
    any = true;
    group->nChannels[i] = static_cast<int32_t>(std::min<uint32_t>(record.channel, INT32_MAX));
    const bool alarm = IsAlarmRecordType(record.typeMask);
    const bool encrypted = (record.flags & dat::kExtFlagEncrypted) != 0;
    group->nFlags[i] = (alarm ? AVFILE_GROUP_FLAG_ALARM : 0) | (encrypted ? AVFILE_GROUP_FLAG_ENCRYPTED : 0);
    const int64_t ms = (static_cast<int64_t>(record.end) - static_cast<int64_t>(record.start)) * 1000;
    group->nDuration = std::max<int32_t>(group->nDuration, static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
  }
  return any ? true : CRecSearch::ReadGroupInfo(group);
}

void CFileSearchDat::ReadFileChannel(const char* path, int* channel, int defaultChannel) {
  if (!path || !channel) return;
  int found = defaultChannel;
  DatFileFacts facts;
  if (CRecReader::ReadFileFacts(path, &facts) && facts.bHasExtInfo) {
    if (facts.ext.byChannel <= kMaxChannel) {
      found = facts.ext.byChannel;
    } else {
      GetLogFile()->WriteLog(kLogError, "CFileSearchDat::ReadFileChannel: channel byte %u over %d, file:%s",
                             facts.ext.byChannel, kMaxChannel, path);
    }
  }
  *channel = found;
  CAutoLock lock(&m_channelLock);
  m_channels[path] = found;
}

int CFileSearchDat::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  FileItemList items;
  SearchFolderFiles(folder, kPattern, &items, true);
  ReportGroups(items, user, callback, nullptr);
  return AVFILE_OK;
}

int CFileSearchDat::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  GetLogFile()->WriteLog(kLogError, "CFileSearchDat::SearchMatchFile start 000");
  if (!path || !*path) return AVFILE_FAIL;
  FileItemList items;
  SearchFolderFiles(lunoq::FolderPart(path).c_str(), kPattern, &items, true);
  PutMatchingFileFirst(path, &items);
  {
    CAutoLock lock(&m_channelLock);
    m_channels.clear();
  }
  GetLogFile()->WriteLog(kLogError, "CFileSearchDat::SearchMatchFile start 1111");
  return ReportGroups(items, user, callback, path);
}

int CFileSearchDat::ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  return ReportRecorderEventLogs(folder, user, callback);
}

int CFileSearchDat::ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                                      AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  if (!folder || !*folder) return AVFILE_FAIL;
  // One listing serves the folder log and the check. A path with "?" or
  // "\" is listed apart for each, as each reads such a path its own way.
  const std::string dir = CheckFolderPath(folder);
  const std::vector<std::string> names = ListFolderNames(dir);
  const bool sameFolder = std::strpbrk(folder, "?\\") == nullptr;
  // The folder log, when the folder has a readable one, dates and sorts its
  // files; without one (none, or damaged) the folder is still this
  // plug-in's when one of its files opens as a .dat recording.
  const bool registered =
      sameFolder ? FolderLog()->RegisterListedFolder(folder, names) : FolderLog()->RegisterFolder(folder);
  if (!registered && (sameFolder ? ListsRecLog(names) : HoldsRecLog(folder)))
    GetLogFile()->WriteLog(kLogError,
                           "CFileSearchDat::CheckFolder: the reclog.bin of %s cannot be read, "
                           "recordings are dated by their headers",
                           folder);
  return CheckListedFolder(dir, names, passwords, count, checkFlag, terminal, ioName, true);
}

int CFileSearchDat::ExportCheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                                    AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  if (!path || !*path) return AVFILE_FAIL;
  // A file of a formatted recorder folder that its folder log holds a
  // record for is taken without opening it, when nothing more is asked. The
  // log is read once: a search checks every file of the folder.
  const std::string folder = RecFolderOf(path);
  CRecFolderLog* log = FolderLog();
  if (!folder.empty() && (log->IsLogFolder(path) || log->RegisterFolder(folder)) && log->LookUp(path, nullptr) &&
      checkFlag == 0 && !terminal && !ioName) {
    return CheckFileName(path) ? AVFILE_OK : AVFILE_FAIL;
  }
  return CheckFile(path, passwords, count, checkFlag, terminal, ioName);
}
