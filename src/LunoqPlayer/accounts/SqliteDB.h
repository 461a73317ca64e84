// The operation log: what the users of the main program did, kept in the
// SQLite 3 database "data.db" (folder "Player" of the user's application
// data folder), table userlog. Every value goes to SQLite as a bound
// parameter; table and column names are fixed texts of this file. Texts
// and paths are UTF-8, as SQLite stores and takes them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "helper/Lock.h"

struct sqlite3;
struct sqlite3_stmt;

// Operation codes of the log.
enum : int {
  kOperationLogin = 1,
  kOperationExit = 2,
  kOperationOpenFolder = 3,
  kOperationPlayPreview = 4,
  kOperationLogPage = 5,
  kOperationAddUser = 7,
  kOperationDeleteUser = 8,
  kOperationPlay = 14,
  kOperationStop = 15,
  kOperationSlower = 17,
  kOperationFaster = 18,
  kOperationSnapshot = 21,
  kOperationConvert = 22,
  kOperationReport = 23,
  kOperationFullScreen = 27,
  kOperationSoundOn = 29,
  kOperationSoundOff = 30,
  kOperationVolume = 31,
  kOperationSeek = 32,
  kOperationMultiConvert = 35,
  kOperationRecorderLogSearch = 50,
  kOperationUserLogSearch = 51,
  kOperationOpenDbFolder = 54,
  kOperationImportDb = 55,
  kOperationConfigOpen = 60,
  kOperationConfigSaved = 61,
  kOperationLanguageChanged = 62,
  kOperationLanguageSetting = 63,
  kOperationAssociationOpen = 70,
  kOperationAssociationSaved = 71,
  kOperationPasswordChanged = 80,
  // A login that failed; the description is the name that was tried.
  kOperationLoginFailed = 90,
};

// Rows whose times lie before this local time are from an outdated layout.
inline constexpr const char* kOldestDatabaseTime = "2013-06-01 00:00:00";

// One row of userlog. The name and the time read back cut to their
// lengths in characters (not bytes).
struct ST_UserLogInfo {
  static constexpr size_t kMaxUserNameChars = 127;
  static constexpr size_t kMaxTimeChars = 63;
  int id = 0;
  std::string username;
  int operation = -1;
  std::string updatetime;
  std::string description;
};

// A bound parameter: null, an integer or a UTF-8 text.
using SqlValue = std::variant<std::monostate, int64_t, std::string>;

// Times of the database file, in microseconds since 1970 UTC.
struct DbFileTimes {
  bool hasBirthTime = false;
  int64_t birthMicros = 0;
  int64_t writeMicros = 0;
};
// Reads the times of a file; false when even the modification time cannot be read.
using DbFileTimesReader = bool (*)(const std::string& path, DbFileTimes* times);
bool ReadDbFileTimes(const std::string& path, DbFileTimes* times);

class CSqliteDB {
 public:
  // Text columns are read into a buffer of this size.
  static constexpr size_t kStringFieldBytes = 3096;
  static constexpr int kBusyTimeoutMs = 60000;
  static constexpr size_t kMaxPathBytes = 511;

  CSqliteDB();
  virtual ~CSqliteDB();
  CSqliteDB(const CSqliteDB&) = delete;
  CSqliteDB& operator=(const CSqliteDB&) = delete;

  // The process-wide log, opened with OpenDB on first use.
  static CSqliteDB* GetInstance();
  static void ReleaseInstance();
  // The reader of file times that OpenDB uses (tests replace it).
  static void SetFileTimesReader(DbFileTimesReader reader);

  // Opens "data.db" of the user's application data folder.
  bool OpenDB();
  // OpenDB on the given file: drops a file from an outdated layout, opens,
  // creates the table when missing.
  bool OpenDBAt(const std::string& path);

  // False for a path longer than kMaxPathBytes.
  bool Open(const std::string& path);
  bool OpenA(const char* path);
  // Opens an existing database without changing it (for imports).
  bool OpenReadOnlyA(const char* path);
  bool Close();
  bool IsOpen() const { return m_db != nullptr; }

  bool Exec(const std::string& statement, const std::vector<SqlValue>& params = {}, int64_t* rowId = nullptr);
  bool IsTableExist(const std::string& table);
  bool Query(const std::string& statement, const std::vector<SqlValue>& params = {});
  bool NextRow();
  bool IsEof() const { return m_bEof; }
  void FinalizeQuery();
  // The column of that name (letter case ignored), -1 when there is none.
  int FindFieldIndex(const std::string& name);
  int GetIntField(const std::string& name);
  // The text of the column cut to whole characters within size - 1 bytes.
  void GetStringFieldA(const std::string& name, char* buffer, size_t size);
  // At most kStringFieldBytes - 1 bytes of the column.
  std::string GetStringField(const std::string& name);

  bool CreateUserLogTable();
  bool ReadUserLogRows(const std::string& statement, const std::vector<SqlValue>& params,
                       std::vector<ST_UserLogInfo>& rows);
  bool QueryUserLog(const std::string& user, int operation, const std::string& from, const std::string& to,
                    std::vector<ST_UserLogInfo>& rows);
  bool QueryAllUserLog(std::vector<ST_UserLogInfo>& rows);
  // An empty description is stored as NULL.
  bool InsertUserLog(const std::string& user, int operation, const std::string& description = {});
  bool InsertUserLogWithTime(const ST_UserLogInfo& row);
  // Appends every row of another database file with its time (new ids);
  // the other file is opened read-only. False when it cannot be read.
  bool ImportUserLog(const std::string& path, size_t* imported = nullptr);

  const std::string& GetDBPath() const { return m_strPath; }

 private:
  bool OpenWithFlags(const char* path, int flags);
  bool Bind(sqlite3_stmt* stmt, const std::vector<SqlValue>& params);
  const char* ErrorText() const;

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  bool m_bEof = true;
  int m_nColumns = 0;
  CMutexLock m_lock;
  std::string m_strPath;
};

// Writes one entry for the current user into the process-wide log; an empty
// description is none. False (with a log line) when the entry could not be
// written.
bool WriteOperationLog(int operation, const std::string& description = {});
