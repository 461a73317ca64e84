// The recorder folder log: a formatted recorder folder pre-allocates numbered
// recordings "%08d.dat" and keeps their table in "reclog.bin". The store
// answers, before any file is opened, which files are real recordings and
// their channel, alarm kinds and times; files opened through their own header
// add their facts too. One store per plug-in library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helper/Lock.h"

// Every field of these records lies on its natural boundary, so no packing is needed.
// Header of "reclog.bin" (the same record as a recorder disk's raw index,
// where the table positions are sector numbers instead of byte offsets).
struct RecIndexHeader {
  uint16_t headFlag;  // kRecIndexHeadFlag
  uint16_t isNormalClose;
  uint16_t chnnNum;  // camera channels, also the largest channel accepted
  uint16_t sectionNum;
  uint16_t eventNum;
  uint16_t reserved10;
  uint32_t fileNum;  // file entries
  uint32_t fileInfoOffset;
  uint32_t sectionInfoOffset;
  uint32_t eventInfoOffset;
  uint8_t reserved28[32];
};

// One file entry; entry i describes "%08d.dat".
struct RecFileIndexEntry {
  uint32_t filetype;
  uint32_t startTime;  // seconds since 1970 UTC
  uint32_t endTime;
  uint32_t typeMask[4];  // record-kind bits; all zero: not in use
  uint32_t chnn;
  uint32_t fileState;  // kRecFileRecording or kRecFileFinished
  uint8_t reserved36[76];
};

// A file's facts as the store answers them.
struct RecLogRecord {
  uint16_t number;  // the file's number in "reclog.bin"; 0 from a file header
  uint16_t reserved2;
  uint32_t typeMask[4];  // zero from a file header
  uint32_t channel;
  uint32_t start;  // seconds
  uint32_t end;
  uint8_t reserved32[12];
  uint8_t flags;  // extended-block flags of a file header (bit 7 encrypted)
  uint8_t reserved45[19];
};
static_assert(sizeof(RecIndexHeader) == 60);
static_assert(offsetof(RecIndexHeader, fileNum) == 12);
static_assert(offsetof(RecIndexHeader, fileInfoOffset) == 16);
static_assert(offsetof(RecIndexHeader, eventInfoOffset) == 24);
static_assert(sizeof(RecFileIndexEntry) == 112);
static_assert(offsetof(RecFileIndexEntry, typeMask) == 12);
static_assert(offsetof(RecFileIndexEntry, chnn) == 28);
static_assert(offsetof(RecFileIndexEntry, fileState) == 32);
static_assert(sizeof(RecLogRecord) == 64);
static_assert(offsetof(RecLogRecord, typeMask) == 4);
static_assert(offsetof(RecLogRecord, channel) == 20);
static_assert(offsetof(RecLogRecord, end) == 28);
static_assert(offsetof(RecLogRecord, flags) == 44);

inline constexpr uint16_t kRecIndexHeadFlag = 18;
inline constexpr uint32_t kRecFileRecording = 1;
inline constexpr uint32_t kRecFileFinished = 2;
inline constexpr uint32_t kRecKindNotUsable = 0x4;         // first kind word
inline constexpr uint32_t kRecKindAlarmMask = 0x3FFFFFF8;  // first kind word: alarm kinds
inline constexpr uint32_t kRecMaxDurationSeconds = 86400;

// True when the kind bits name an alarm recording.
bool IsAlarmRecordType(const uint32_t typeMask[4]);

class CRecFolderLog {
 public:
  static constexpr const char* kFileName = "reclog.bin";
  // The names of a folder a load needs, matched without case: its
  // "reclog.bin" and the numbered files of the table ("%08zu.dat"), each
  // with its spelling on disk (the first of the listing's spellings). The
  // listing must outlive it.
  class FolderNames {
   public:
    explicit FolderNames(const std::vector<std::string>& listed);
    const std::string* RecLog() const { return m_recLog; }
    // The file entry `number` of the table describes, or null.
    const std::string* Numbered(size_t number) const;

   private:
    const std::string* m_recLog = nullptr;
    std::vector<const std::string*> m_byNumber;                   // by number, when the numbers are few
    std::vector<std::pair<size_t, const std::string*>> m_sorted;  // else by number, then listing order
  };

  // Registers a folder: loads its "reclog.bin" (found case-insensitively)
  // and remembers the folder. False for an empty or missing folder or a log
  // that cannot be loaded.
  bool RegisterFolder(const std::string& folder);
  // The same for a folder the caller has listed: names are all of its
  // names, as the file system lists them.
  bool RegisterListedFolder(const std::string& folder, const std::vector<std::string>& names);
  // Loads one "reclog.bin": the usable map is emptied first. Files that are
  // still being recorded are repaired and take the repaired end.
  bool Load(const std::string& reclogPath);
  // A copy of the file's record when its folder is registered and it is usable.
  bool LookUp(const std::string& filePath, RecLogRecord* record);
  bool IsFolderRegistered(const std::string& filePath);
  // Whether the file's folder was registered with its own "reclog.bin"
  // (not only through AddFileRecord).
  bool IsLogFolder(const std::string& filePath);
  // Adds a record built from a file's own header as usable, and registers the
  // file's folder (without loading anything).
  void AddFileRecord(const std::string& filePath, const RecLogRecord& record);
  bool IsLoaded();
  // The header of the last "reclog.bin" loaded.
  RecIndexHeader LastHeader();
  // Whether a record of any kind (usable or not) is known for the file.
  bool HasAnyRecord(const std::string& filePath);

 private:
  // Load with the folder's names (lower case to their spelling) listed once
  // by the caller.
  bool Load(const std::string& reclogPath, const FolderNames& names);

  CMutexLock m_lock;
  bool m_bLoaded = false;
  std::set<std::string> m_folders;               // ending in "/"
  std::set<std::string> m_logFolders;            // registered with their "reclog.bin"
  std::map<std::string, RecLogRecord> m_usable;  // by full path
  std::map<std::string, RecLogRecord> m_others;
  RecIndexHeader m_lastHeader{};
};

// The plug-in library's store, created on first use.
CRecFolderLog* GetRecFolderLog();

// Splits a path into its folder (normalised to "/", ending in "/") and the
// file name; the store's keys are folder + file name in lower case.
std::string RecFolderOf(const std::string& path);
std::string RecFolderLogKey(const std::string& filePath);
