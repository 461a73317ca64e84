#include "datcore/RecFolderLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "helper/LogFile.h"
#include "platform/Path.h"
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

// The number a table entry's file name "%08zu.dat" stands for (".dat" in
// any case), or false for any other name.
bool ParseNumberedFileName(const std::string& name, size_t* number) {
  constexpr size_t kExtension = 4;   // ".dat"
  constexpr size_t kMinDigits = 8;   // zero-padded to eight digits
  constexpr size_t kMaxDigits = 19;  // and never more than a size_t holds
  if (name.size() < kMinDigits + kExtension || name.size() > kMaxDigits + kExtension) return false;
  const size_t digits = name.size() - kExtension;
  if (!lunoq::EqualsNoCase(std::string_view(name).substr(digits), ".dat")) return false;
  // Only eight digits have leading zeros: "000000001.dat" is no entry's name.
  if (digits > kMinDigits && name[0] == '0') return false;
  size_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + static_cast<size_t>(name[i] - '0');
  }
  *number = value;
  return true;
}

// Appends "%08zu.dat", the name of the file that entry i of the table
// describes, written out by hand, as the table is read at every check.
void AppendNumberedFileName(size_t i, std::string* out) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, i).ptr;
  const size_t length = static_cast<size_t>(end - digits);
  if (length < 8) out->append(8 - length, '0');
  out->append(digits, length);
  out->append(".dat");
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CRecFolderLog::FolderNames::FolderNames(const std::vector<std::string>& listed) {
  // The numbers are read from the names instead of a name being written
  // and looked up for every entry: a folder holds a thousand of them and is
  // read again at every check. A recorder numbers its files from 0, so the
  // numbers index a table; a folder of other numbers is sorted.
  std::vector<std::pair<size_t, const std::string*>> numbered;
  size_t highest = 0;
  for (const std::string& name : listed) {
    size_t number = 0;
    if (ParseNumberedFileName(name, &number)) {
      numbered.emplace_back(number, &name);
      highest = std::max(highest, number);
    } else if (!m_recLog && lunoq::EqualsNoCase(name, kFileName)) {
      m_recLog = &name;
    }
  }
  if (numbered.empty()) return;
  if (highest < 2 * numbered.size()) {
    m_byNumber.assign(highest + 1, nullptr);
    for (const auto& [number, name] : numbered)
      if (!m_byNumber[number]) m_byNumber[number] = name;  // the listing's first spelling
    return;
  }
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  m_sorted = std::move(numbered);
}

const std::string* CRecFolderLog::FolderNames::Numbered(size_t number) const {
  if (!m_byNumber.empty()) return number < m_byNumber.size() ? m_byNumber[number] : nullptr;
  auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), number,
                             [](const auto& entry, size_t value) { return entry.first < value; });
  return it != m_sorted.end() && it->first == number ? it->second : nullptr;
}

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
  const FolderNames names(listed);
  if (!names.RecLog() || !Load(dir + *names.RecLog(), names)) return false;
  CAutoLock lock(&m_lock);
  m_folders.insert(dir);
  m_logFolders.insert(dir);
  return true;
}

bool CRecFolderLog::Load(const std::string& reclogPath) {
  // (A log path without a folder has no files beside it.)
  const std::string folder = RecFolderOf(reclogPath);
  const std::vector<std::string> listed = folder.empty() ? std::vector<std::string>{} : ListFolderNames(folder);
  return Load(reclogPath, FolderNames(listed));
}

bool CRecFolderLog::Load(const std::string& reclogPath, const FolderNames& names) {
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
  // The folder is checked at every search, most often with the table of
  // the last load: a record whose key that load had keeps its place in the
  // map (the keys come in order), the other records of that load go.
  auto kept = m_usable.begin();
  std::string key;
  for (size_t i = 0; i < entries.size(); ++i) {
    RecFileIndexEntry& e = entries[i];
    key.assign(folder);
    AppendNumberedFileName(i, &key);
    const std::string* onDisk = names.Numbered(i);
    if (e.fileState == kRecFileRecording && onDisk) {
      int64_t endTime = 0;
      if (CRecReader::Repair((folder + *onDisk).c_str(), &endTime) && endTime > 0) {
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
                        e.chnn <= header.chnnNum && onDisk;
    if (!usable) {
      m_others.insert_or_assign(m_others.end(), key, record);
      continue;
    }
    // Before `kept` lie only this load's records.
    while (kept != m_usable.end() && kept->first < key) kept = m_usable.erase(kept);
    if (kept != m_usable.end() && kept->first == key) {
      kept->second = record;
      ++kept;
    } else {
      m_usable.emplace_hint(kept, key, record);
    }
  }
  m_usable.erase(kept, m_usable.end());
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
