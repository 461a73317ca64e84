/*
 * Keeps the operation log through one SQLite connection and at most one current query. Writes go
 * through Exec, which has a statement of its own; reads go through Query, the field getters and
 * NextRow, which share m_stmt and m_bEof. OpenDBAt checks the file's age, sets its mode, connects
 * and then makes sure of the table. An import reads all rows through a second connection before it
 * writes them here in one transaction. Methods that hold m_lock call others that take it again, so
 * the lock must allow re-entry by the same thread.
 */
#include "LunoqPlayer/accounts/SqliteDB.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "LunoqPlayer/accounts/UserMgr.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/SystemTime.h"

namespace {

// Held while the shared instance is created, opened or deleted, so two first callers cannot each
// create one.
std::mutex g_instanceMutex;
CSqliteDB* g_instance = nullptr;
// Not null at any time, since SetFileTimesReader turns null into the default; OpenDBAt calls it
// without a check.
DbFileTimesReader g_timesReader = &ReadDbFileTimes;

// The default time is local and written as "YYYY-MM-DD HH:MM:SS", so comparing such texts also
// compares the times. QueryUserLog depends on this.
constexpr const char* kCreateUserLog =
    "CREATE TABLE IF NOT EXISTS userlog ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "username VARCHAR(128), "
    "operation INTEGER, "
    "updatetime TIMESTAMP DEFAULT (datetime('now','localtime')), "
    "description VARCHAR(256) DEFAULT NULL)";
constexpr const char* kSelectUserLog = "SELECT id, username, operation, updatetime, description FROM userlog";

// Length of the longest prefix of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
size_t Utf8Prefix(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  // text[n] is the first byte left out; while it is a continuation byte, the cut lies inside a
  // character. For the bytes 61 C3 A9 and a limit of 2, text[2] is A9, so n drops to 1, where C3
  // starts a character, and only 61 is kept.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

bool ReadDbFileTimes(const std::string& path, DbFileTimes* times) {
  struct statx stx {};
  // statx can succeed without filling every requested field; the mask tells which ones count.
  // Without a modification time the plain stat below is tried.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0 && (stx.stx_mask & STATX_MTIME)) {
    times->writeMicros = stx.stx_mtime.tv_sec * 1000000LL + stx.stx_mtime.tv_nsec / 1000;
    times->hasBirthTime = (stx.stx_mask & STATX_BTIME) != 0;
    // birthMicros is left as it was when there is no creation time, so read it only with
    // hasBirthTime set.
    if (times->hasBirthTime) times->birthMicros = stx.stx_btime.tv_sec * 1000000LL + stx.stx_btime.tv_nsec / 1000;
    return true;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  times->hasBirthTime = false;
  times->writeMicros = st.st_mtim.tv_sec * 1000000LL + st.st_mtim.tv_nsec / 1000;
  return true;
}

CSqliteDB::CSqliteDB() = default;

CSqliteDB::~CSqliteDB() {
  FinalizeQuery();
  Close();
}

CSqliteDB* CSqliteDB::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (!g_instance) {
    g_instance = new CSqliteDB;
    // The result is not passed on: after a failed open the object still exists without a
    // connection, and its statements return false. Later calls of GetInstance do not try to open
    // again.
    g_instance->OpenDB();
  }
  return g_instance;
}

// Pointers handed out by GetInstance are dangling after this; the next GetInstance creates and
// opens a new object.
void CSqliteDB::ReleaseInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

void CSqliteDB::SetFileTimesReader(DbFileTimesReader reader) { g_timesReader = reader ? reader : &ReadDbFileTimes; }

const char* CSqliteDB::ErrorText() const { return m_db ? sqlite3_errmsg(m_db) : "no connection"; }

bool CSqliteDB::OpenDB() {
  char folder[260] = {0};
  if (!GetAppDataFolder(folder) || !folder[0]) {
    GetLogFile()->WriteLog(kLogError, "sqlite3: OpenDB() failed: no application data folder");
    return false;
  }
  std::string path = std::string(folder) + "/Player";
  // The result is ignored because the folder usually exists already; a real failure shows up when
  // the file is opened. The mode applies only to a folder created here.
  mkdir(path.c_str(), 0700);
  return OpenDBAt(path + "/data.db");
}

bool CSqliteDB::OpenDBAt(const std::string& path) {
  // The first path asked for is kept, even when opening it fails; later opens do not change what
  // GetDBPath returns.
  if (m_strPath.empty()) m_strPath = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // A file from before the current layout is dropped. The creation time
    // counts only where the file system keeps one; without it the
    // modification time decides alone, so such systems keep the log.
    DbFileTimes times;
    if (!g_timesReader(path, &times)) {
      GetLogFile()->WriteLog(kLogError, "CSqliteDB::OpenDB: times of %s unreadable, file kept", path.c_str());
    } else {
      // Must name the same moment as kOldestDatabaseTime, which serves only the log line here.
      lunoq::SystemTime oldest{2013, 6, 0, 1, 0, 0, 0, 0};
      int64_t cutoff = lunoq::LocalToMicros(oldest);
      // One old time is enough: a file created before the cutoff is dropped even if it was written
      // to yesterday. A time exactly at the cutoff is not old.
      bool old = times.writeMicros < cutoff || (times.hasBirthTime && times.birthMicros < cutoff);
      if (old) {
        if (unlink(path.c_str()) == 0)
          GetLogFile()->WriteLog(kLogInfo, "CSqliteDB::OpenDB: %s older than %s deleted", path.c_str(),
                                 kOldestDatabaseTime);
        else GetLogFile()->WriteLog(kLogError, "CSqliteDB::OpenDB: old %s could not be deleted", path.c_str());
      }
    }
  }
  // The log holds user names, paths and host names: the file is the user's
  // alone, made so before SQLite opens it (its journals take the same bits).
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    // The mode given to open affects only a newly created file, so this also narrows one that was
    // there before.
    fchmod(fd, 0600);
    // Closed before SQLite opens the file: closing any descriptor of a file drops the process's
    // POSIX locks on it, SQLite's included. A new file is still empty here, which SQLite accepts
    // as an empty database.
    close(fd);
  }
  if (!Open(path)) {
    GetLogFile()->WriteLog(kLogError, "sqlite3: OpenDB() failed: %s", path.c_str());
    return false;
  }
  if (!IsTableExist("userlog")) CreateUserLogTable();
  return true;
}

bool CSqliteDB::Open(const std::string& path) {
  if (m_strPath.empty()) m_strPath = path;
  // Counted in bytes, not characters: 511 pass, 512 are refused. A refusal comes before OpenA, so
  // a connection already open stays open.
  if (path.size() > kMaxPathBytes) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::Open: path of %zu bytes too long", path.size());
    return false;
  }
  return OpenA(path.c_str());
}

bool CSqliteDB::OpenA(const char* path) { return OpenWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool CSqliteDB::OpenReadOnlyA(const char* path) {
  if (!OpenWithFlags(path, SQLITE_OPEN_READONLY)) return false;
  // A file from elsewhere: its schema may hold triggers, views or functions
  // meant to act when read; SQLite's defensive settings keep them inert.
  CAutoLock lock(&m_lock);
  // An SQLite library that does not know one of these options reports an error; the connection is
  // then closed rather than used without the setting.
  if (sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK ||
      sqlite3_exec(m_db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr) != SQLITE_OK) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::OpenReadOnlyA: %s: defensive settings refused", path);
    Close();
    return false;
  }
  return true;
}

bool CSqliteDB::OpenWithFlags(const char* path, int flags) {
  if (!path) return false;
  CAutoLock lock(&m_lock);
  // The old query and connection end before the new open is tried, so a failed open leaves the
  // object with no connection at all.
  FinalizeQuery();
  Close();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path, &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::Open: %s: %s", path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // SQLite usually hands out a handle even when opening fails, and it must be closed. The
    // message belongs to that handle, so it is read first; closing null does nothing.
    sqlite3_close(db);
    return false;
  }
  m_db = db;
  // A statement that meets another connection's lock waits up to 60 seconds before it fails as
  // busy.
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  return true;
}

bool CSqliteDB::Close() {
  CAutoLock lock(&m_lock);
  // The statement must go first: sqlite3_close refuses to close a connection that still has an
  // unfinalized one.
  if (m_stmt) FinalizeQuery();
  if (m_db) {
    sqlite3_close(m_db);
    m_db = nullptr;
  }
  return true;
}

bool CSqliteDB::Bind(sqlite3_stmt* stmt, const std::vector<SqlValue>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] fills the first "?".
    int index = static_cast<int>(i + 1);
    int rc;
    if (const auto* n = std::get_if<int64_t>(&params[i])) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* s = std::get_if<std::string>(&params[i])) {
      // SQLITE_TRANSIENT makes SQLite copy the text. Query's statement is stepped again in
      // NextRow, when the caller's params may be gone.
      rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) {
      GetLogFile()->WriteLog(kLogError, "CSqliteDB::Bind: parameter %d: %s", index, ErrorText());
      return false;
    }
  }
  return true;
}

// Uses a local statement, so the row position of a current Query is kept.
bool CSqliteDB::Exec(const std::string& sql, const std::vector<SqlValue>& params, int64_t* rowId) {
  CAutoLock lock(&m_lock);
  if (!m_db) return false;
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement of the text is compiled; anything after its semicolon is ignored.
  if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::Exec: %s: %s", sql.c_str(), ErrorText());
    sqlite3_finalize(stmt);
    return false;
  }
  bool ok = Bind(stmt, params);
  if (ok) {
    int rc = sqlite3_step(stmt);
    // Steps once: a statement that yields a row counts as done, and the row is discarded.
    ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok) GetLogFile()->WriteLog(kLogError, "CSqliteDB::Exec: %s: %s", sql.c_str(), ErrorText());
  }
  sqlite3_finalize(stmt);
  // The id belongs to the connection, so it is read while the lock still keeps other Exec calls
  // out. It is meaningful only after an INSERT.
  if (ok && rowId) *rowId = sqlite3_last_insert_rowid(m_db);
  return ok;
}

bool CSqliteDB::IsTableExist(const std::string& table) {
  CAutoLock lock(&m_lock);
  if (!m_db) return false;
  sqlite3_stmt* stmt = nullptr;
  // The name is matched with letter case, unlike the column names in FindFieldIndex.
  const char* sql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?";
  if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::IsTableExist: %s", ErrorText());
    sqlite3_finalize(stmt);
    return false;
  }
  bool exists = false;
  if (Bind(stmt, {table}) && sqlite3_step(stmt) == SQLITE_ROW) exists = sqlite3_column_int(stmt, 0) > 0;
  sqlite3_finalize(stmt);
  return exists;
}

// Steps to the first row at once, so the fields can be read without a NextRow before them. An
// empty result returns true with IsEof already set; false means an error and leaves no current
// query.
bool CSqliteDB::Query(const std::string& sql, const std::vector<SqlValue>& params) {
  CAutoLock lock(&m_lock);
  FinalizeQuery();
  if (!m_db) return false;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::Query: %s: %s", sql.c_str(), ErrorText());
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return false;
  }
  if (!Bind(m_stmt, params)) {
    FinalizeQuery();
    return false;
  }
  int rc = sqlite3_step(m_stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::Query: %s: %s", sql.c_str(), ErrorText());
    FinalizeQuery();
    return false;
  }
  m_bEof = rc == SQLITE_DONE;
  m_nColumns = sqlite3_column_count(m_stmt);
  return true;
}

// True means no error, not that there is a row: check IsEof after each call. Do not call it again
// at the end, since stepping a finished statement makes SQLite run it from the start.
bool CSqliteDB::NextRow() {
  if (!m_stmt) return false;
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    m_bEof = true;
    return true;
  }
  GetLogFile()->WriteLog(kLogError, "CSqliteDB::NextRow: %s", ErrorText());
  FinalizeQuery();
  return false;
}

void CSqliteDB::FinalizeQuery() {
  if (m_stmt) {
    // The code returned here is that of the last failed step, if any. The statement is freed in
    // either case, so the pointer is cleared regardless.
    if (sqlite3_finalize(m_stmt) != SQLITE_OK)
      GetLogFile()->WriteLog(kLogError, "CSqliteDB::FinalizeQuery: %s", ErrorText());
    m_stmt = nullptr;
  }
  // With these values a row loop ends and every column lookup fails until the next Query.
  m_bEof = true;
  m_nColumns = 0;
}

int CSqliteDB::FindFieldIndex(const std::string& name) {
  if (!m_stmt || name.size() > 127) return -1;
  for (int i = 0; i < m_nColumns; ++i) {
    const char* column = sqlite3_column_name(m_stmt, i);
    // When two columns share a name, the first one is taken.
    if (column && strcasecmp(column, name.c_str()) == 0) return i;
  }
  return -1;
}

// Gives 0 for a missing column, for no current row and for NULL, so callers cannot tell these from
// a stored 0.
int CSqliteDB::GetIntField(const std::string& name) {
  int index = FindFieldIndex(name);
  if (index < 0 || m_bEof) return 0;
  return sqlite3_column_int(m_stmt, index);
}

void CSqliteDB::GetStringFieldA(const std::string& name, char* buffer, size_t size) {
  int index = FindFieldIndex(name);
  // An unknown column leaves the buffer untouched, so callers must initialise it; NULL or no
  // current row gives an empty text.
  if (index < 0 || !buffer || size == 0) return;
  const char* text = m_bEof ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
  // Asked after sqlite3_column_text, so that the length is that of the UTF-8 form just produced,
  // for example when the column holds a number.
  size_t length = text ? static_cast<size_t>(sqlite3_column_bytes(m_stmt, index)) : 0;
  size_t n = text ? Utf8Prefix(text, length, size - 1) : 0;
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

std::string CSqliteDB::GetStringField(const std::string& name) {
  // The zero fill makes an unknown column come back as an empty string.
  std::string buffer(kStringFieldBytes, '\0');
  GetStringFieldA(name, buffer.data(), buffer.size());
  // The text ends at its first zero byte, even if the column holds more behind it.
  buffer.resize(strlen(buffer.c_str()));
  return buffer;
}

bool CSqliteDB::CreateUserLogTable() {
  Exec(kCreateUserLog);
  return true;
}

// Appends to rows without clearing it. The statement must select all five columns; a missing one
// reads as 0 or an empty text.
bool CSqliteDB::ReadUserLogRows(const std::string& statement, const std::vector<SqlValue>& params,
                                std::vector<ST_UserLogInfo>& rows) {
  if (!Query(statement, params)) return false;
  while (!IsEof()) {
    ST_UserLogInfo row;
    row.id = GetIntField("id");
    row.username = std::string(lunoq::Utf8FirstChars(GetStringField("username"), ST_UserLogInfo::kMaxUserNameChars));
    row.operation = GetIntField("operation");
    row.updatetime = std::string(lunoq::Utf8FirstChars(GetStringField("updatetime"), ST_UserLogInfo::kMaxTimeChars));
    row.description = GetStringField("description");
    rows.push_back(std::move(row));
    if (!NextRow()) break;
  }
  FinalizeQuery();
  return true;
}

bool CSqliteDB::QueryUserLog(const std::string& user, int operation, const std::string& from, const std::string& to,
                             std::vector<ST_UserLogInfo>& rows) {
  std::string sql = kSelectUserLog;
  std::vector<SqlValue> params;
  std::string where;
  auto add = [&](const char* condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
  };
  // Each condition and its parameters are added together, so the values stay in the order of the
  // question marks. A user with operation 14 and no times gives " WHERE username = ? AND operation
  // = ?"; with no filter set, all rows are read.
  if (!user.empty()) {
    add("username = ?");
    params.emplace_back(user);
  }
  // Both 0 and -1 stand for any operation.
  if (operation != -1 && operation != 0) {
    add("operation = ?");
    params.emplace_back(static_cast<int64_t>(operation));
  }
  // One bound without the other is ignored. Both ends are included, but as texts: an upper bound
  // of "2020-01-31" leaves out "2020-01-31 08:00:00", which is longer and so sorts after it.
  if (!from.empty() && !to.empty()) {
    // Compared as texts, whatever the column's affinity makes of a bound.
    add("CAST(updatetime AS TEXT) BETWEEN ? AND ?");
    params.emplace_back(from);
    params.emplace_back(to);
  }
  return ReadUserLogRows(sql + where, params, rows);
}

bool CSqliteDB::QueryAllUserLog(std::vector<ST_UserLogInfo>& rows) { return ReadUserLogRows(kSelectUserLog, {}, rows); }

// The time is left out of both statements so that the table's default stamps the row.
bool CSqliteDB::InsertUserLog(const std::string& user, int operation, const std::string& description) {
  if (!description.empty())
    return Exec("INSERT INTO userlog (username, operation, description) VALUES (?, ?, ?)",
                {user, static_cast<int64_t>(operation), description});
  return Exec("INSERT INTO userlog (username, operation) VALUES (?, ?)", {user, static_cast<int64_t>(operation)});
}

// The time is stored as given; an empty one stays empty and does not get the table's default.
bool CSqliteDB::InsertUserLogWithTime(const ST_UserLogInfo& row) {
  if (!row.description.empty())
    return Exec("INSERT INTO userlog (username, operation, updatetime, description) VALUES (?, ?, ?, ?)",
                {row.username, static_cast<int64_t>(row.operation), row.updatetime, row.description});
  return Exec("INSERT INTO userlog (username, operation, updatetime) VALUES (?, ?, ?)",
              {row.username, static_cast<int64_t>(row.operation), row.updatetime});
}

bool CSqliteDB::ImportUserLog(const std::string& path, size_t* imported) {
  // Set first, so every failure below reports 0.
  if (imported) *imported = 0;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    GetLogFile()->WriteLog(kLogError, "CSqliteDB::ImportUserLog: %s is not a file", path.c_str());
    return false;
  }
  std::vector<ST_UserLogInfo> rows;
  {
    // The block closes the other connection before writing begins. Since all rows are in memory by
    // then, importing the log's own file adds each row once more instead of reading rows it is
    // just adding.
    CSqliteDB other;
    if (!other.OpenReadOnlyA(path.c_str()) || !other.IsTableExist("userlog") || !other.QueryAllUserLog(rows)) {
      GetLogFile()->WriteLog(kLogError, "CSqliteDB::ImportUserLog: %s holds no readable userlog", path.c_str());
      return false;
    }
  }
  if (!IsOpen()) return false;
  // One transaction makes the import all or nothing, and spares a separate commit to disk for each
  // row.
  if (!Exec("BEGIN")) return false;
  for (const auto& row : rows) {
    if (!InsertUserLogWithTime(row)) {
      Exec("ROLLBACK");
      GetLogFile()->WriteLog(kLogError, "CSqliteDB::ImportUserLog: insert failed, nothing imported");
      return false;
    }
  }
  if (!Exec("COMMIT")) {
    // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN would then fail.
    Exec("ROLLBACK");
    return false;
  }
  if (imported) *imported = rows.size();
  return true;
}

bool WriteOperationLog(int operation, const std::string& description) {
  CSqliteDB* db = CSqliteDB::GetInstance();
  CUserMgr* users = CUserMgr::GetInstance();
  // Without a user manager the entry is still written, under an empty name.
  std::string name = users ? users->GetCurrentUserName() : std::string();
  if (db->InsertUserLog(name, operation, description)) return true;
  GetLogFile()->WriteLog(kLogError, "WriteOperationLog: entry %d for \"%s\" not written to %s", operation, name.c_str(),
                         db->GetDBPath().c_str());
  return false;
}
