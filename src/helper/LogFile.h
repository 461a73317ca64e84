// The levelled file logger: one per module, configured by "LOG.INI" in the
// program folder ([LOG] LEVEL, default 2; SIZE in MiB, default 5, 6..1024
// used as given). Files "<module>----<opened>----<named>.log" go to
// Log/<program>/ under the program folder; a file past 1 MiB is rolled over
// and the oldest files of the folder are deleted while it holds SIZE MiB or
// more. A file another process (or this one) still writes is locked and
// never deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Lock.h"
#include "platform/SystemTime.h"

inline constexpr int kLogInfo = 1;
inline constexpr int kLogError = 2;

struct LogFileEntry {
  std::string path;
  uint32_t size;           // low 32 bits of the file size
  uint16_t lastWriteDate;  // local last-write time in DOS date form
  uint16_t lastWriteTime;  // and DOS time form (two-second resolution)
};

class LogFile {
 public:
  static constexpr size_t kLineBytes = 10240;          // buffer size; a line holds at most 10239 bytes
  static constexpr uint64_t kRollOverBytes = 1048576;  // a file past this size is rolled over

  LogFile();
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // First part of every file name; "unknow" until set. Affects the next file opened.
  void SetModuleName(const char* name);
  void SetModuleName(const wchar_t* name);
  // Writes one line when level >= LEVEL.
  void WriteLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Wide format, where "%s" takes a wide argument.
  void WriteLogW(int level, const wchar_t* format, ...);
  // The output library's variant: settings re-read every 60 s, the stamp
  // "YYYY-MM-DD   hh:mm:ss   " without milliseconds, every line also printed
  // to standard output.
  void SetWideBuild(bool on);

  int Level() const { return m_nLevel; }
  int FolderSizeMiB() const { return m_nFolderSizeMiB; }
  std::string Folder() const { return m_szFolder; }
  std::string CurrentFileName();

  // The local clock the logger stamps with; tests may replace it.
  using Clock = lunoq::SystemTime (*)();
  static void SetClock(Clock clock);

 private:
  void LoadSettings();
  void MakeFileName();
  bool OpenFile();
  void CloseFile();
  void WriteLine(const char* text);
  void MaybeReloadSettings();

  std::string m_szIniPath;
  int m_nFolderSizeMiB = 5;
  std::atomic<int> m_nLevel{2};  // read before the lock by every WriteLog
  std::string m_szFolder;
  std::string m_szFileName;
  lunoq::SystemTime m_openTime{};
  lunoq::SystemTime m_nameTime{};
  int m_fd = -1;
  CMutexLock m_lock;
  std::string m_szModuleName = "unknow";
  bool m_bWideBuild = false;
  uint64_t m_nLastLoadMs = 0;
  char m_lineBuffer[kLineBytes];
  char m_formatBuffer[kLineBytes];
};

// The module's logger, created on first use; never null.
LogFile* GetLogFile();
// Destroys the module's logger; a later GetLogFile creates a new one.
void ReleaseLogFile();

// Deletes the oldest files of the folder while it holds sizeMiB MiB or more,
// passing over files that cannot be deleted or are locked by a live writer.
void CleanLogFolder(const std::string& folder, int sizeMiB);
// Lists the folder's files oldest first; returns the sum of their sizes.
uint64_t ListFolderFiles(const std::string& folder, std::vector<LogFileEntry>& entries);
bool CompareFileEntryByTime(const LogFileEntry& a, const LogFileEntry& b);

// Sets the module's log name when a library loads, and releases the module's
// logger when it unloads (a plug-in closed with dlclose takes its memory with it):
//   LUNOQ_LOG_MODULE("playcore");
struct LogModuleRegistration {
  explicit LogModuleRegistration(const char* name) { GetLogFile()->SetModuleName(name); }
  ~LogModuleRegistration() { ReleaseLogFile(); }
  LogModuleRegistration(const LogModuleRegistration&) = delete;
  LogModuleRegistration& operator=(const LogModuleRegistration&) = delete;
};
#define LUNOQ_LOG_MODULE(name)                                                   \
  namespace {                                                                    \
  [[maybe_unused]] const LogModuleRegistration lunoqLogModuleRegistration{name}; \
  }
