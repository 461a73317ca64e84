#include "datcore/RecFolderLog.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "helper/LogFile.h"
#include "recplug_common/RecSearch.h"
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

// The folder's names in lower case, mapped to their stored spelling (the
// first of the listing's spellings).
CRecFolderLog::FolderNameMap LowerCaseNames(const std::vector<std::string>& listed) {
  CRecFolderLog::FolderNameMap names;
  names.reserve(listed.size());
  for (const std::string& name : listed) names.emplace(Lower(name), name);
  return names;
}

// (A log path without a folder has no files beside it.)
CRecFolderLog::FolderNameMap FolderNames(const std::string& folder) {
  return folder.empty() ? CRecFolderLog::FolderNameMap{} : LowerCaseNames(ListFolderNames(folder));
}

// "%08zu.dat": entry i of the table describes this file (written out by
// hand, as the table is read at every folder check).
std::string NumberedFileName(size_t i) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, i).ptr;
  const size_t length = static_cast<size_t>(end - digits);
  std::string name(length < 8 ? 8 - length : 0, '0');
  name.append(digits, length);
  name += ".dat";
  return name;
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
  return RegisterListedFolder(dir, ListFolderNames(dir));
}

bool CRecFolderLog::RegisterListedFolder(const std::string& folder, const std::vector<std::string>& listed) {
  if (folder.empty()) return false;
  std::string dir = NormalizeSlashes(folder);
  if (dir.back() != '/') dir += '/';
  const auto names = LowerCaseNames(listed);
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

bool CRecFolderLog::Load(const std::string& reclogPath, const FolderNameMap& names) {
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
  // The folder is checked at every search: the records of the last load
  // are emptied, their places are taken again for the new ones.
  std::map<std::string, RecLogRecord> spare;
  spare.swap(m_usable);
  for (size_t i = 0; i < entries.size(); ++i) {
    RecFileIndexEntry& e = entries[i];
    const std::string name = NumberedFileName(i);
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
    // The names come in order: each record goes in at the end of its map.
    if (usable && !spare.empty()) {
      auto place = spare.extract(spare.begin());
      place.key().assign(folder).append(name);
      place.mapped() = record;
      m_usable.insert(m_usable.end(), std::move(place));
    } else {
      auto& into = usable ? m_usable : m_others;
      into.insert_or_assign(into.end(), folder + name, record);
    }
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
