#include "datcore/RecFolderLog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "helper/LogFile.h"
#include "datcore/recRead.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string NormalizeSlashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// The folder's names in lower case, mapped to their stored spelling.
std::map<std::string, std::string> FolderNames(const std::string& folder) {
  std::map<std::string, std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) names.emplace(Lower(e->d_name), e->d_name);
  closedir(dir);
  return names;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsAlarmRecordType(const uint32_t typeMask[4]) { return (typeMask[0] & kRecKindAlarmMask) != 0; }

std::string RecFolderOf(const std::string& path) {
  std::string p = NormalizeSlashes(path);
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string RecFolderLogKey(const std::string& filePath) {
  std::string p = NormalizeSlashes(filePath);
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return Lower(p);
  return p.substr(0, slash + 1) + Lower(p.substr(slash + 1));
}

bool CRecFolderLog::RegisterFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::string dir = NormalizeSlashes(folder);
  if (dir.back() != '/') dir += '/';
  if (!IsDirectory(dir)) return false;
  auto names = FolderNames(dir);
  auto found = names.find(kFileName);
  if (found == names.end()) return false;
  if (!Load(dir + found->second, names)) return false;
  CAutoLock lock(&m_lock);
  m_folders.insert(dir);
  m_logFolders.insert(dir);
  return true;
}

bool CRecFolderLog::Load(const std::string& reclogPath) {
  return Load(reclogPath, FolderNames(RecFolderOf(reclogPath)));
}

bool CRecFolderLog::Load(const std::string& reclogPath, const std::map<std::string, std::string>& names) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(reclogPath.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  RecIndexHeader header;
  if (std::fread(&header, sizeof header, 1, file.get()) != 1) return false;
  if (header.headFlag != kRecIndexHeadFlag || header.chnnNum == 0 || header.fileNum == 0) {
    GetLogFile()->WriteLog(kLogError, "CRecFolderLog::Load: header flag %u channels %u files %u, file %s",
                           header.headFlag, header.chnnNum, header.fileNum, reclogPath.c_str());
    return false;
  }
  // The table must lie inside the file: a count from a damaged file never
  // sizes an allocation larger than the file itself.
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0 ||
      static_cast<uint64_t>(header.fileInfoOffset) + static_cast<uint64_t>(header.fileNum) * sizeof(RecFileIndexEntry) >
          static_cast<uint64_t>(st.st_size)) {
    GetLogFile()->WriteLog(kLogError, "CRecFolderLog::Load: %u entries at %u run past the end, file %s", header.fileNum,
                           header.fileInfoOffset, reclogPath.c_str());
    return false;
  }
  std::vector<RecFileIndexEntry> entries(header.fileNum);
  if (std::fseek(file.get(), static_cast<long>(header.fileInfoOffset), SEEK_SET) != 0 ||
      std::fread(entries.data(), sizeof(RecFileIndexEntry), entries.size(), file.get()) != entries.size()) {
    GetLogFile()->WriteLog(kLogError, "CRecFolderLog::Load: %u entries at %u cannot be read, file %s", header.fileNum,
                           header.fileInfoOffset, reclogPath.c_str());
    return false;
  }
  file.reset();

  const std::string folder = RecFolderOf(reclogPath);

  CAutoLock lock(&m_lock);
  m_usable.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    RecFileIndexEntry& e = entries[i];
    char name[32];
    std::snprintf(name, sizeof name, "%08zu.dat", i);
    auto onDisk = names.find(name);
    if (e.fileState == kRecFileRecording && onDisk != names.end()) {
      int64_t endTime = 0;
      if (CRecReader::Repair((folder + onDisk->second).c_str(), &endTime) && endTime > 0) {
        e.endTime = static_cast<uint32_t>(endTime / 1000000);
      }
    }
    RecLogRecord record{};
    record.number = static_cast<uint16_t>(i);
    std::memcpy(record.typeMask, e.typeMask, sizeof record.typeMask);
    record.channel = e.chnn;
    record.start = e.startTime;
    record.end = e.endTime;
    const bool anyKind = e.typeMask[0] || e.typeMask[1] || e.typeMask[2] || e.typeMask[3];
    const bool usable = e.fileState == kRecFileFinished && anyKind && e.startTime < e.endTime &&
                        (e.typeMask[0] & kRecKindNotUsable) == 0 && e.endTime - e.startTime <= kRecMaxDurationSeconds &&
                        e.chnn <= header.chnnNum && onDisk != names.end();
    (usable ? m_usable : m_others)[folder + name] = record;
  }
  m_lastHeader = header;
  m_bLoaded = true;
  return true;
}

bool CRecFolderLog::LookUp(const std::string& filePath, RecLogRecord* record) {
  const std::string folder = RecFolderOf(filePath);
  const std::string key = RecFolderLogKey(filePath);
  CAutoLock lock(&m_lock);
  if (key.size() <= folder.size() || m_folders.count(folder) == 0) return false;
  auto it = m_usable.find(key);
  if (it == m_usable.end()) return false;
  if (record) *record = it->second;
  return true;
}

bool CRecFolderLog::IsFolderRegistered(const std::string& filePath) {
  const std::string folder = RecFolderOf(filePath);
  CAutoLock lock(&m_lock);
  return m_folders.count(folder) != 0;
}

bool CRecFolderLog::IsLogFolder(const std::string& filePath) {
  const std::string folder = RecFolderOf(filePath);
  CAutoLock lock(&m_lock);
  return m_logFolders.count(folder) != 0;
}

void CRecFolderLog::AddFileRecord(const std::string& filePath, const RecLogRecord& record) {
  const std::string folder = RecFolderOf(filePath);
  CAutoLock lock(&m_lock);
  m_usable[RecFolderLogKey(filePath)] = record;
  if (!folder.empty()) m_folders.insert(folder);
}

bool CRecFolderLog::IsLoaded() {
  CAutoLock lock(&m_lock);
  return m_bLoaded;
}

RecIndexHeader CRecFolderLog::LastHeader() {
  CAutoLock lock(&m_lock);
  return m_lastHeader;
}

bool CRecFolderLog::HasAnyRecord(const std::string& filePath) {
  const std::string key = RecFolderLogKey(filePath);
  CAutoLock lock(&m_lock);
  return m_usable.count(key) != 0 || m_others.count(key) != 0;
}

CRecFolderLog* GetRecFolderLog() {
  static CRecFolderLog store;
  return &store;
}
