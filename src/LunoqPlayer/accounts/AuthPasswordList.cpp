/*
 * Keeps a use-counted list of passwords in memory and turns it into scrambled fixed-size records
 * on disk and back. Load sets the path that later Save calls write to, so it has to run first even
 * when the file does not exist yet. The two file functions work directly on the list's private
 * members and take its lock themselves. Since Load, Save, Remove and Release call on while holding
 * that lock, it must allow the same thread to enter again.
 */
#include "LunoqPlayer/accounts/AuthPasswordList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "helper/LogFile.h"
#include "platform/AtomicFile.h"

namespace {

// Far more passwords than anyone types; a bigger file is not read further.
constexpr size_t kMaxRecords = 65536;
constexpr mode_t kFileMode = 0600;

size_t TextLength(const ST_AuthPasswordEntry& entry) { return strnlen(entry.text, sizeof entry.text); }

// The length check comes first, so memcmp stays within the field even when the entry has no
// terminator.
bool SameText(const ST_AuthPasswordEntry& entry, const char* text) {
  size_t n = TextLength(entry);
  return std::strlen(text) == n && std::memcmp(entry.text, text, n) == 0;
}

// Lowest byte first whatever the machine's byte order: 0x99776655 is stored as 55 66 77 99.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The top byte is widened to unsigned before the shift, because a value such as 0x99 moved up 24
// bits does not fit a signed int.
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// read may deliver less than asked, so this goes on until the buffer is full, the file ends or an
// error occurs. The caller sees the last two only as a short count.
size_t ReadAll(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Bytes 0..34 of the key are used, one for each possible text byte, so 35 characters are enough
// and further ones have no effect.
bool KeyUsable(const std::string& key) { return key.size() >= kAuthMaxTextBytes; }

}  // namespace

CAuthPasswordList::CAuthPasswordList(std::string scrambleKey) : m_strScrambleKey(std::move(scrambleKey)) {}

CAuthPasswordList::~CAuthPasswordList() = default;

void CAuthPasswordList::SetScrambleKey(std::string key) {
  CAutoLock lock(&m_lock);
  m_strScrambleKey = std::move(key);
}

// Records are appended without a search for equal texts, so loading the same file twice without
// Clear lists its entries twice.
bool CAuthPasswordList::Load(const std::string& path) {
  CAutoLock lock(&m_lock);
  m_strPath = path;
  return ReadAuthPasswordFile(*this, m_entries);
}

bool CAuthPasswordList::Save() {
  CAutoLock lock(&m_lock);
  return WriteAuthPasswordFile(*this);
}

bool CAuthPasswordList::Add(ST_AuthPasswordEntry& entry) {
  CAutoLock lock(&m_lock);
  // The terminator is forced into the caller's own entry, so a text filling all 36 bytes is cut to
  // 35 before it is searched for and stored.
  entry.text[sizeof entry.text - 1] = '\0';
  int index = Find(entry.text);
  if (index >= 0) {
    ++m_entries[static_cast<size_t>(index)].count;
    entry.count = m_entries[static_cast<size_t>(index)].count;
    return false;
  }
  entry.count = 1;
  m_entries.push_back(entry);
  return true;
}

// Takes back one use; the entry goes when none is left, which moves the later entries down by one
// index. An index out of range is ignored.
void CAuthPasswordList::Release(int index) {
  CAutoLock lock(&m_lock);
  if (index < 0 || index >= GetCount()) return;
  auto it = m_entries.begin() + index;
  if (--it->count <= 0) m_entries.erase(it);
}

void CAuthPasswordList::Remove(const char* text) {
  if (!text) return;
  CAutoLock lock(&m_lock);
  // The lock is held across both calls, so the index cannot go stale in between. An unknown text
  // gives -1, which Release ignores.
  Release(Find(text));
}

void CAuthPasswordList::Clear() {
  CAutoLock lock(&m_lock);
  m_entries.clear();
}

const ST_AuthPasswordEntry* CAuthPasswordList::GetAt(int index) const {
  CAutoLock lock(&m_lock);
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return nullptr;
  return &m_entries[static_cast<size_t>(index)];
}

int CAuthPasswordList::GetCount() const {
  CAutoLock lock(&m_lock);
  return static_cast<int>(m_entries.size());
}

int CAuthPasswordList::Find(const char* text) const {
  if (!text) return -1;
  CAutoLock lock(&m_lock);
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (SameText(m_entries[i], text)) return static_cast<int>(i);
  return -1;
}

std::vector<ST_AuthPasswordEntry> CAuthPasswordList::CopyEntries() const {
  CAutoLock lock(&m_lock);
  return m_entries;
}

bool WriteAuthPasswordFile(CAuthPasswordList& list) {
  CAutoLock lock(&list.m_lock);
  const std::string& path = list.m_strPath;
  if (path.empty()) {
    GetLogFile()->WriteLog(kLogError, "WriteAuthPasswordFile: no path set");
    return false;
  }
  // An empty list is represented by no file at all, so one that is already absent counts as
  // success. This path needs no key.
  if (list.m_entries.empty()) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      GetLogFile()->WriteLog(kLogError, "WriteAuthPasswordFile: %s not deleted: %s", path.c_str(),
                             std::strerror(errno));
      return false;
    }
    return true;
  }
  const std::string& key = list.m_strScrambleKey;
  if (!KeyUsable(key)) {
    GetLogFile()->WriteLog(kLogError, "WriteAuthPasswordFile: scramble key of %zu characters unusable", key.size());
    return false;
  }

  std::vector<uint8_t> data;
  data.reserve(list.m_entries.size() * kAuthRecordBytes);
  for (const auto& entry : list.m_entries) {
    uint8_t record[kAuthRecordBytes] = {};
    // The scrambling works on a copy; the list in memory must keep its plain text for Find.
    ST_AuthPasswordEntry copy = entry;
    size_t n = TextLength(copy);
    if (n > kAuthMaxTextBytes) n = kAuthMaxTextBytes;
    // The sum wraps at 256: text byte 200 with key byte 81 gives 281, stored as 25. Reading
    // subtracts 81 and gets 200 again.
    for (size_t i = 0; i < n; ++i)
      copy.text[i] = static_cast<char>(static_cast<uint8_t>(copy.text[i]) + static_cast<uint8_t>(key[i]));
    PutU32(record, kAuthRecordMagic);
    PutU32(record + 8, static_cast<uint32_t>(n));
    std::memcpy(record + kAuthRecordHeaderBytes, &copy, sizeof copy);
    data.insert(data.end(), record, record + sizeof record);
  }

  // Written beside the file and moved over it, so a failed write leaves the old file.
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  bool ok = lunoq::WriteFileAtomically(path, bytes, kFileMode, lunoq::FileModeRule::kAlways);
  if (!ok)
    GetLogFile()->WriteLog(kLogError, "WriteAuthPasswordFile: writing %s failed: %s", path.c_str(),
                           std::strerror(errno));
  return ok;
}

bool ReadAuthPasswordFile(CAuthPasswordList& list, std::vector<ST_AuthPasswordEntry>& entries) {
  CAutoLock lock(&list.m_lock);
  const std::string& path = list.m_strPath;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string& key = list.m_strScrambleKey;
  if (!KeyUsable(key)) {
    GetLogFile()->WriteLog(kLogError, "ReadAuthPasswordFile: scramble key of %zu characters unusable", key.size());
    close(fd);
    return false;
  }
  size_t read = 0;
  while (read < kMaxRecords) {
    uint8_t record[kAuthRecordBytes];
    size_t got = ReadAll(fd, record, sizeof record);
    // The end of the file also arrives here, as a count of 0.
    if (got < kAuthRecordHeaderBytes || GetU32(record) != kAuthRecordMagic) break;
    if (got < sizeof record) break;
    int32_t n = static_cast<int32_t>(GetU32(record + 8));
    if (n > static_cast<int32_t>(kAuthMaxTextBytes)) {
      GetLogFile()->WriteLog(kLogError, "ReadAuthPasswordFile: record %zu of %s has length %d, reading stops", read,
                             path.c_str(), n);
      break;
    }
    ST_AuthPasswordEntry entry;
    std::memcpy(&entry, record + kAuthRecordHeaderBytes, sizeof entry);
    for (int32_t i = 0; i < n; ++i)
      entry.text[i] =
          static_cast<char>(static_cast<uint8_t>(entry.text[i]) - static_cast<uint8_t>(key[static_cast<size_t>(i)]));
    entry.text[sizeof entry.text - 1] = '\0';  // a text always ends inside its field
    entries.push_back(entry);
    ++read;
  }
  close(fd);
  return read > 0;
}
