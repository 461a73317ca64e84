/*
 * Answers the plug-in's questions about files and runs its searches, mostly by asking the disk
 * index first and the file itself or its name second. ReadFileChannel stores channels in a map
 * that GetFileChannels consults before anything else, and a lock guards that map. A folder check
 * has to find a disk before ExportSearchFile lists anything, and grouping needs the same index.
 */
#include "recplug_diskdat/FileSearchDiskDat.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "helper/LogFile.h"
#include "platform/Path.h"
#include "datcore/DatSearchShared.h"
#include "recplug_diskdat/DiskGroups.h"
#include "recplug_diskdat/FileDiskDat.h"
#include "recplug_diskdat/index/DiskRecReader.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

}  // namespace

CFileSearchDiskDat::CFileSearchDiskDat(CRecFileInfoMgr* index) : m_pIndex(index) {}

CFileSearchDiskDat::~CFileSearchDiskDat() = default;

CRecFile* CFileSearchDiskDat::CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                            int checkPassword, int* result) {
  return OpenNewRecFile<CFileDiskDat>(this, "CFileSearchDiskDat::CreateRecFile", path, channel, passwords, count,
                                      checkPassword, result);
}

bool CFileSearchDiskDat::CheckFileName(const char* path) { return CheckDiskFileName(path); }

// Tries three sources in order: the channel stored by ReadFileChannel, the index record, then the
// last field of the name. The channel is appended, so entries already in the list stay.
bool CFileSearchDiskDat::GetFileChannels(const char* path, std::vector<int>* channels) {
  if (!path || !channels) return false;
  {
    // Held for the map look-up only; the index is asked after the lock is released.
    CAutoLock lock(&m_channelLock);
    auto it = m_channels.find(path);
    if (it != m_channels.end()) {
      channels->push_back(it->second);
      return true;
    }
  }
  RecLogRecord record{};
  if (m_pIndex->GetRecFileInfo(path, &record)) {
    // Clamped so that a channel above INT_MAX doesn't turn negative in the cast.
    channels->push_back(static_cast<int>(std::min<uint32_t>(record.channel, INT_MAX)));
    return true;
  }
  int channel = 0;
  if (!DiskFileNameChannel(path, &channel)) return false;
  channels->push_back(channel);
  return true;
}

bool CFileSearchDiskDat::IsAlarmFile(const char* path) {
  RecLogRecord record{};
  return path && m_pIndex->GetRecFileInfo(path, &record) && CRecFileInfoMgr::IsAlarmRecordType(record.typeMask[0]);
}

bool CFileSearchDiskDat::GetFileTime(const char* path, lunoq::SystemTime* time) {
  if (!path || !time) return false;
  int64_t start = 0;
  RecLogRecord record{};
  if (m_pIndex->GetRecFileInfo(path, &record)) {
    // The index counts in seconds and the file header in microseconds, so the header's time is
    // divided below: 1700000000500000 becomes 1700000000.
    start = record.start;
  } else {
    CDiskRecReader reader;
    if (!reader.Open(path)) return false;
    start = reader.Header().llStartTime / kMicrosPerSecond;
  }
  // A start of zero or less counts as no time at all, and *time stays unwritten.
  if (start <= 0) return false;
  *time = lunoq::MicrosToUtc(start * kMicrosPerSecond);
  time->wMilliseconds = 0;
  return true;
}

bool CFileSearchDiskDat::GroupFiles(const FileItemList& items, GroupList* groups) {
  if (!groups) return false;
  FillDiskGroupList(items, ViewOf(m_pIndex), groups);
  // Looks at the whole list, so groups that were in it on entry count too.
  return !groups->empty();
}

bool CFileSearchDiskDat::ReadGroupInfo(AVFILEGroupItem_S* group) {
  if (!group) return false;
  // One member known to the index is enough to skip the base class, even if others were not found.
  if (ReadDiskGroupInfo(group, m_pIndex)) return true;
  GetLogFile()->WriteLog(kLogInfo,
                         "CFileSearchDiskDat::ReadFileInfo.... super::ReadFileInfo file:%s ===== ", group->szFiles[0]);
  return CRecSearch::ReadGroupInfo(group);
}

void CFileSearchDiskDat::ReadFileChannel(const char* path, int* channel, int defaultChannel) {
  if (!path) return;
  // Stays in force when the file can't be opened, has no extended block or holds a channel byte
  // out of range.
  int found = defaultChannel;
  CDiskRecReader reader;
  // A channel byte past the largest channel is damage, not a channel.
  if (reader.Open(path) && reader.HasExtInfo() && reader.ExtInfo().byChannel <= kMaxChannel) {
    found = reader.ExtInfo().byChannel;
  }
  if (channel) *channel = found;
  // Taken only after the file has been read, so slow disk access doesn't hold up GetFileChannels.
  CAutoLock lock(&m_channelLock);
  // Stored even when it is only the default. GetFileChannels then answers with that default and no
  // longer reaches the index for this path.
  m_channels[path] = found;
}

int CFileSearchDiskDat::ExportSearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback) {
  (void)root, (void)user, (void)callback;
  return AVFILE_OK;
}

int CFileSearchDiskDat::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  (void)folder;  // the disk found by the last check is searched, whatever the folder
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchDiskDat::SearchFile 111");
  // With no disk found the search still ends in AVFILE_OK, just without reporting groups.
  if (m_pIndex->IsFound()) {
    const std::string root = m_pIndex->Root();
    GetLogFile()->WriteLog(kLogInfo, "CFileSearchDiskDat::SearchFile 222 letter: %s", root.c_str());
    FileItemList items;
    SearchFolderFiles(root.c_str(), kPattern, &items, true);
    ReportGroups(items, user, callback, nullptr);
  }
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchDiskDat::SearchFile 333");
  return AVFILE_OK;
}

int CFileSearchDiskDat::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  if (!path || !*path) return AVFILE_FAIL;
  FileItemList items;
  // Lists the folder that holds path, not the root of the disk found.
  SearchFolderFiles(lunoq::FolderPart(path).c_str(), kPattern, &items, true);
  // FillDiskGroupList takes its items in order, so a file at the front seeds its own group instead
  // of joining another's.
  PutMatchingFileFirst(path, &items);
  return ReportGroups(items, user, callback, path);
}

int CFileSearchDiskDat::ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  return ReportRecorderEventLogs(folder, user, callback);
}

int CFileSearchDiskDat::ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count,
                                          int checkFlag, AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  (void)folder, (void)passwords, (void)count, (void)checkFlag, (void)terminal, (void)ioName;
  return m_pIndex->FindPhysicalDiskno() ? AVFILE_OK : AVFILE_FAIL;
}
