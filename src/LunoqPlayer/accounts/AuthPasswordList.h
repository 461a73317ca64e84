// The remembered recording passwords and their file "authz.dat".
//
// The file is a plain sequence of 56-byte records, little-endian:
//   0  magic 0x99776655        4  reserved (0)
//   8  text length n           12 reserved (0)
//   16 the 36-byte text field, its first n bytes scrambled
//   52 use count (not scrambled)
// Byte i of the text is scrambled by adding byte i of a 40-character key
// (a configuration value) modulo 256. A record whose length word lies
// outside 0..35 cannot have been written by this program and ends the
// reading, as a foreign magic does; the records before it are kept.
//
// The list is locked: the user-interface thread changes it while players
// and converters on other threads read it. Readers on other threads take a
// copy (CopyEntries) rather than keep the pointer of GetAt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "helper/Lock.h"

#pragma pack(push, 1)
struct ST_AuthPasswordEntry {
  char text[36];  // password in UTF-8, NUL-terminated, at most 35 bytes
  int32_t count;  // use count
};
#pragma pack(pop)
static_assert(sizeof(ST_AuthPasswordEntry) == 40);
static_assert(offsetof(ST_AuthPasswordEntry, count) == 36);

inline constexpr uint32_t kAuthRecordMagic = 0x99776655;
inline constexpr size_t kAuthRecordHeaderBytes = 16;
inline constexpr size_t kAuthRecordBytes = kAuthRecordHeaderBytes + sizeof(ST_AuthPasswordEntry);
inline constexpr size_t kAuthMaxTextBytes = sizeof(ST_AuthPasswordEntry::text) - 1;
inline constexpr size_t kAuthScrambleKeyChars = 40;
inline constexpr const char* kAuthFileName = "authz.dat";

class CAuthPasswordList {
 public:
  // scrambleKey: the 40-character key of the file's scrambling.
  explicit CAuthPasswordList(std::string scrambleKey);
  ~CAuthPasswordList();
  CAuthPasswordList(const CAuthPasswordList&) = delete;
  CAuthPasswordList& operator=(const CAuthPasswordList&) = delete;

  void SetScrambleKey(std::string key);

  // Remembers the path and appends the file's records; true when at least one was read.
  bool Load(const std::string& path);
  // Rewrites the file from the list (deletes it when the list is empty);
  // false, with a log line, when it could not be written completely; the
  // old file then stays as it was.
  bool Save();
  // An equal text raises its use count (false); otherwise a copy is
  // appended with use count 1 (true). The entry's count is set either way.
  bool Add(ST_AuthPasswordEntry& entry);
  void Release(int index);
  void Remove(const char* text);
  void Clear();
  // Pointer into the list, null outside 0..count-1; valid until the next change.
  const ST_AuthPasswordEntry* GetAt(int index) const;
  int GetCount() const;
  int Find(const char* text) const;
  // A copy of the entries, taken under the lock.
  std::vector<ST_AuthPasswordEntry> CopyEntries() const;
  const std::string& GetPath() const { return m_strPath; }

 private:
  friend bool WriteAuthPasswordFile(CAuthPasswordList& list);
  friend bool ReadAuthPasswordFile(CAuthPasswordList& list, std::vector<ST_AuthPasswordEntry>& entries);

  mutable CMutexLock m_lock;
  std::string m_strPath;
  std::vector<ST_AuthPasswordEntry> m_entries;
  std::string m_strScrambleKey;
};

bool WriteAuthPasswordFile(CAuthPasswordList& list);
bool ReadAuthPasswordFile(CAuthPasswordList& list, std::vector<ST_AuthPasswordEntry>& entries);
