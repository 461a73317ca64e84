/*
 * Checks the operation log kept in a SQLite file: its schema, file permissions, inserts, filters,
 * import and the dropping of outdated files. Each test opens its own database in a temporary
 * folder with OpenDBAt, writes through CSqliteDB and reads back through it or through the sqlite3
 * tool, which shows what is really in the file. The last test goes through WriteOperationLog and
 * the shared instance, which has to be released before a changed config folder takes effect.
 */
#include "LunoqPlayer/accounts/SqliteDB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "LunoqPlayer/accounts/UserMgr.h"
#include "platform/Codepage.h"
#include "platform/SystemTime.h"
#include "support/CommandOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using lunoq::test::CommandOutput;
using lunoq::test::ScopedEnv;

// The shell sees the SQL inside double quotes and the path inside single quotes. The SQL must
// therefore hold no double quote, dollar or backtick, and the path no single quote. The tool is a
// separate process, so it sees only what has been committed.
std::string Sqlite3(const std::string& db, const std::string& sql) {
  return CommandOutput("sqlite3 '" + db + "' \"" + sql + "\"");
}

// Fills everything but the id, which the database assigns at insertion.
ST_UserLogInfo Row(const char* user, int op, const char* time, const char* description = "") {
  ST_UserLogInfo r;
  r.username = user;
  r.operation = op;
  r.updatetime = time;
  r.description = description;
  return r;
}

std::vector<int> Ids(const std::vector<ST_UserLogInfo>& rows) {
  std::vector<int> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

class SqliteDBTest : public ::testing::Test {
 protected:
  // The reader is static and would outlast the test that set it. Resetting it here also covers a
  // test that stopped at a failed assertion; nullptr brings back the real file times.
  void TearDown() override { CSqliteDB::SetFileTimesReader(nullptr); }
  std::string DbPath() const { return m_dir / "data.db"; }
  lunoq::test::TempDir m_dir;
};

TEST_F(SqliteDBTest, TableHasTheLogSchema) {
  {
    // The inner block closes the database before the tool opens the same file.
    CSqliteDB db;
    ASSERT_TRUE(db.OpenDBAt(DbPath()));
    EXPECT_TRUE(db.IsTableExist("userlog"));
    EXPECT_FALSE(db.IsTableExist("nothing"));
    EXPECT_EQ(db.GetDBPath(), DbPath());
  }
  // Each line reads position, name, type, not-null flag, default and primary key flag. Existing
  // files carry this layout, so a change here means that old and new files differ.
  EXPECT_EQ(Sqlite3(DbPath(), "PRAGMA table_info(userlog)"),
            "0|id|INTEGER|0||1\n"
            "1|username|VARCHAR(128)|0||0\n"
            "2|operation|INTEGER|0||0\n"
            "3|updatetime|TIMESTAMP|0|datetime('now','localtime')|0\n"
            "4|description|VARCHAR(256)|0|NULL|0\n");
}

// The log holds user names, paths and failed login names: nobody else may read it,
// whatever the umask, and a file left readable by an older version is made private.
TEST_F(SqliteDBTest, DatabaseFileIsTheUsersAlone) {
  // A file that cannot be examined gives 0, which fails the comparison with 0600 just as wrong
  // rights do.
  auto mode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  // Under this umask a plainly created file would end up readable by everybody, so 0600 can only
  // come from OpenDBAt. The umask belongs to the whole process, so the old one is put back at the
  // end.
  const mode_t old = umask(0022);
  {
    CSqliteDB db;
    ASSERT_TRUE(db.OpenDBAt(DbPath()));
    EXPECT_EQ(mode(DbPath()), 0600u);
  }
  // Loosens the rights by hand; the next open must tighten them and still find the table inside.
  chmod(DbPath().c_str(), 0644);
  {
    CSqliteDB db;
    ASSERT_TRUE(db.OpenDBAt(DbPath()));
    EXPECT_EQ(mode(DbPath()), 0600u);
    EXPECT_TRUE(db.IsTableExist("userlog"));
  }
  umask(old);
}

TEST_F(SqliteDBTest, InsertTakesTheLocalTimeAndStoresEmptyDescriptionsAsNull) {
  CSqliteDB db;
  ASSERT_TRUE(db.OpenDBAt(DbPath()));
  ASSERT_TRUE(db.InsertUserLog("alice", kOperationLogin, "computer: Host x,IP 1.2.3.4"));
  ASSERT_TRUE(db.InsertUserLog("alice", kOperationExit, ""));
  // Leaving the description out has to store the same NULL as passing an empty one, so the tool
  // lists both rows 2 and 3 below.
  ASSERT_TRUE(db.InsertUserLog("", kOperationExit));
  std::vector<ST_UserLogInfo> rows;
  ASSERT_TRUE(db.QueryAllUserLog(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Ids(rows), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rows[0].description, "computer: Host x,IP 1.2.3.4");
  EXPECT_EQ(rows[0].operation, kOperationLogin);
  // The time is the moment of insertion, so only its shape can be checked. That shape matters
  // because the filters compare times as texts.
  EXPECT_TRUE(std::regex_match(rows[0].updatetime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(rows[2].username, "");
  EXPECT_EQ(Sqlite3(DbPath(), "SELECT id FROM userlog WHERE description IS NULL"), "2\n3\n");
}

TEST_F(SqliteDBTest, QueryFilters) {
  CSqliteDB db;
  ASSERT_TRUE(db.OpenDBAt(DbPath()));
  ASSERT_TRUE(db.InsertUserLogWithTime(Row("alice", 1, "2024-01-01 08:00:00")));
  ASSERT_TRUE(db.InsertUserLogWithTime(Row("bob", 1, "2024-01-02 09:00:00")));
  ASSERT_TRUE(db.InsertUserLogWithTime(Row("alice", 14, "2024-01-02 10:00:00", "/rec/a.dat")));
  ASSERT_TRUE(db.InsertUserLogWithTime(Row("Alice", 2, "2024-01-03 00:00:00")));

  // An operation of -1 or 0 and an empty user mean no filter on that column. In the case "2024" to
  // "2024-01-02" only row 1 fits: a text sorts after its own prefix, so "2024-01-02 09:00:00" is
  // already greater than the upper bound "2024-01-02".
  struct Case {
    const char* user;
    int operation;
    const char* from;
    const char* to;
    std::vector<int> ids;
  } cases[] = {
      {"", -1, "", "", {1, 2, 3, 4}},
      {"", 0, "", "", {1, 2, 3, 4}},
      {"alice", -1, "", "", {1, 3}},  // names match exactly
      {"", 1, "", "", {1, 2}},
      {"alice", 1, "", "", {1}},
      {"", -1, "2024-01-02 09:00:00", "2024-01-02 10:00:00", {2, 3}},  // both bounds inclusive
      {"", -1, "2024-01-02", "", {1, 2, 3, 4}},                        // one bound is no filter
      {"", -1, "", "2024-01-02", {1, 2, 3, 4}},
      {"", -1, "2024", "2024-01-02", {1}},  // compared as texts
      {"alice", 14, "2024-01-02 00:00:00", "2024-01-02 23:59:59", {3}},
      {"nobody", -1, "", "", {}},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that no case starts with the rows of the one before.
    std::vector<ST_UserLogInfo> rows;
    ASSERT_TRUE(db.QueryUserLog(c.user, c.operation, c.from, c.to, rows));
    EXPECT_EQ(Ids(rows), c.ids) << c.user << " " << c.operation << " " << c.from << ".." << c.to;
  }
}

TEST_F(SqliteDBTest, HostileValuesAreStoredAndFoundVerbatim) {
  CSqliteDB db;
  ASSERT_TRUE(db.OpenDBAt(DbPath()));
  // Quotes, a statement end, format signs, a backslash and a text of 1001 characters. The last is
  // longer than the declared VARCHAR(256), which SQLite does not enforce, and must come back
  // whole.
  const std::string hostile[] = {
      "'; DROP TABLE userlog;--",   "O'Brien", "\"double\" 'single' `back`", "a%s%n%x\\", "\u4E2D\u6587 \u00e9",
      std::string(1000, 'x') + "'",
  };
  // Names are cut to 100 bytes to stay below the 127 character limit tested further down. The six
  // cut names still differ, so each query finds exactly one row.
  for (const auto& value : hostile) ASSERT_TRUE(db.InsertUserLog(value.substr(0, 100), 7, value.c_str()));
  for (const auto& value : hostile) {
    std::vector<ST_UserLogInfo> rows;
    ASSERT_TRUE(db.QueryUserLog(value.substr(0, 100), -1, "", "", rows));
    ASSERT_EQ(rows.size(), 1u) << value.substr(0, 40);
    EXPECT_EQ(rows[0].username, value.substr(0, 100));
    EXPECT_EQ(rows[0].description, value);
    // A hostile time bound is only a text too.
    ASSERT_TRUE(db.QueryUserLog("", -1, value, value, rows));
  }
  // Six rows mean that the table survived the DROP text and that no value was stored twice.
  EXPECT_EQ(Sqlite3(DbPath(), "SELECT count(*) FROM userlog"), "6\n");
  EXPECT_EQ(Sqlite3(DbPath(), "SELECT description FROM userlog WHERE id = 1"), "'; DROP TABLE userlog;--\n");
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The name is cut to 127 characters, not bytes, and never inside one.
TEST_F(SqliteDBTest, LongUserNamesReadBackCut) {
  CSqliteDB db;
  ASSERT_TRUE(db.OpenDBAt(DbPath()));
  ASSERT_TRUE(db.InsertUserLog(std::string(200, 'n'), 1));
  ASSERT_TRUE(db.InsertUserLog(Repeat("\u00e9", 200), 1));
  // 131 characters, the first of one byte and the others of three. Cut to 127 characters this
  // leaves the "a" and 126 others, 379 bytes in all; a limit counted in bytes would give a
  // different length.
  ASSERT_TRUE(db.InsertUserLog("a" + Repeat("\u65e5", 130), 1));
  std::vector<ST_UserLogInfo> rows;
  ASSERT_TRUE(db.QueryAllUserLog(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].username, std::string(127, 'n'));
  EXPECT_EQ(rows[1].username, Repeat("\u00e9", 127));
  EXPECT_EQ(rows[2].username, "a" + Repeat("\u65e5", 126));
}

// The rows hold UTF-8 as SQLite keeps it: a row that the sqlite3 tool wrote
// (as every earlier version stored its texts) reads back as the same text,
// and a row written now holds exactly the UTF-8 bytes.
TEST_F(SqliteDBTest, NonAsciiRowsKeepTheirBytes) {
  const std::string name = "M\u00fcller-\u65e5\u672c";
  const std::string description = "/rec/\u00c9t\u00e9/\u8def\u6bb5 1.dat";
  {
    // Opened and closed once only to create the file and its table, which the tool needs for its
    // INSERT.
    CSqliteDB db;
    ASSERT_TRUE(db.OpenDBAt(DbPath()));
  }
  Sqlite3(DbPath(), "INSERT INTO userlog (username, operation, updatetime, description) VALUES ('" + name +
                        "', 14, '2024-02-02 02:02:02', '" + description + "')");
  CSqliteDB db;
  ASSERT_TRUE(db.OpenDBAt(DbPath()));
  std::vector<ST_UserLogInfo> rows;
  ASSERT_TRUE(db.QueryUserLog(name, -1, "", "", rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].username, name);
  EXPECT_EQ(rows[0].description, description);

  ASSERT_TRUE(db.InsertUserLog(name, kOperationPlay, description));
  // The two lines must be equal: the first row came from the tool, the second from InsertUserLog.
  // hex() shows the stored bytes without any conversion for display; the second letter of the
  // name, for example, is C3BC.
  EXPECT_EQ(Sqlite3(DbPath(), "SELECT hex(username), hex(description) FROM userlog"),
            "4DC3BC6C6C65722DE697A5E69CAC|2F7265632FC38974C3A92FE8B7AFE6AEB520312E646174\n"
            "4DC3BC6C6C65722DE697A5E69CAC|2F7265632FC38974C3A92FE8B7AFE6AEB520312E646174\n");
}

TEST_F(SqliteDBTest, ImportKeepsTimesAndGivesNewIds) {
  std::string otherPath = m_dir / "other.db";
  {
    CSqliteDB other;
    ASSERT_TRUE(other.OpenDBAt(otherPath));
    ASSERT_TRUE(other.InsertUserLogWithTime(Row("bob", 1, "2020-05-05 05:05:05", "from elsewhere")));
    ASSERT_TRUE(other.InsertUserLogWithTime(Row("bob", 2, "2020-05-06 06:06:06")));
  }
  // Taken after the other database is closed, so later differences could only come from the
  // import.
  std::string before = lunoq::test::ReadFileBytes(otherPath);

  CSqliteDB db;
  ASSERT_TRUE(db.OpenDBAt(DbPath()));
  // Three rows occupy the ids 1 to 3. The imported rows had 1 and 2 in their own file and must get
  // 4 and 5 here, not overwrite or clash with these.
  ASSERT_TRUE(db.InsertUserLog("alice", 1));
  ASSERT_TRUE(db.InsertUserLog("alice", 2));
  ASSERT_TRUE(db.InsertUserLog("alice", 3));
  size_t imported = 0;
  ASSERT_TRUE(db.ImportUserLog(otherPath, &imported));
  EXPECT_EQ(imported, 2u);
  std::vector<ST_UserLogInfo> rows;
  ASSERT_TRUE(db.QueryUserLog("bob", -1, "", "", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Ids(rows), (std::vector<int>{4, 5}));
  EXPECT_EQ(rows[0].updatetime, "2020-05-05 05:05:05");
  EXPECT_EQ(rows[0].description, "from elsewhere");
  EXPECT_EQ(rows[1].updatetime, "2020-05-06 06:06:06");
  EXPECT_EQ(rows[1].description, "");
  EXPECT_EQ(lunoq::test::ReadFileBytes(otherPath), before);  // the source is not changed

  // Files that are no operation log import nothing and are not created.
  std::string text = m_dir.Write("notes.db", "just some text, not a database at all........");
  // A failed import also resets the count, which still held 2 from the import above.
  EXPECT_FALSE(db.ImportUserLog(text, &imported));
  EXPECT_EQ(imported, 0u);
  EXPECT_FALSE(db.ImportUserLog(m_dir / "missing.db"));
  struct stat st {};
  // SQLite creates a missing file when it is opened for writing in the usual way, so the import
  // has to avoid that for its source.
  EXPECT_NE(stat((m_dir / "missing.db").c_str(), &st), 0);
  rows.clear();
  ASSERT_TRUE(db.QueryAllUserLog(rows));
  // Three own rows and two imported ones: the failed imports added nothing.
  EXPECT_EQ(rows.size(), 5u);
}

// Returns void because ASSERT_EQ needs that. utime can set the access and modification times but
// not the birth time, so cases about birth times use the reader functions below instead.
void SetModificationTime(const std::string& path, int year) {
  lunoq::SystemTime t{static_cast<uint16_t>(year), 1, 0, 1, 0, 0, 0, 0};
  struct utimbuf times;
  // utime wants whole seconds, hence the division of the microseconds by one million.
  times.actime = times.modtime = static_cast<time_t>(lunoq::LocalToMicros(t) / 1000000);
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

int64_t Micros(int year) { return lunoq::LocalToMicros({static_cast<uint16_t>(year), 1, 0, 1, 0, 0, 0, 0}); }

// Models a file system that keeps no birth time; birthMicros is left unset and must not be used.
bool NoBirthRecent(const std::string&, DbFileTimes* t) {
  t->hasBirthTime = false;
  t->writeMicros = Micros(2024);
  return true;
}
// The birth time is old although the file was written recently, so this shows that the birth time
// alone is enough to drop a file.
bool OldBirth(const std::string&, DbFileTimes* t) {
  t->hasBirthTime = true;
  t->birthMicros = Micros(2012);
  t->writeMicros = Micros(2024);
  return true;
}
// Failing to read the times is no proof of age, so such a file is kept.
bool NoTimes(const std::string&, DbFileTimes*) { return false; }

TEST_F(SqliteDBTest, OutdatedFilesAreDroppedAndFilesWithoutBirthTimeKept) {
  auto makeDb = [&] {
    CSqliteDB db;
    ASSERT_TRUE(db.OpenDBAt(DbPath()));
    ASSERT_TRUE(db.InsertUserLog("alice", 1));
  };
  // Opens the file afresh, since its age is judged on a new open and not on rows already read.
  // Uses EXPECT because a lambda that returns a value cannot hold ASSERT.
  auto rowCount = [&] {
    CSqliteDB db;
    EXPECT_TRUE(db.OpenDBAt(DbPath()));
    std::vector<ST_UserLogInfo> rows;
    EXPECT_TRUE(db.QueryAllUserLog(rows));
    return rows.size();
  };

  makeDb();
  EXPECT_EQ(rowCount(), 1u);  // real file times of a new file

  struct Case {
    const char* what;
    DbFileTimesReader reader;
    size_t rows;
  } cases[] = {
      {"no birth time, recent modification", &NoBirthRecent, 1},
      {"birth time before 2013-06-01", &OldBirth, 0},
      {"times unreadable", &NoTimes, 1},
  };
  for (const auto& c : cases) {
    std::remove(DbPath().c_str());
    makeDb();
    // Set only after makeDb, so the file is created and filled under its real times and just the
    // reopening sees the prepared ones.
    CSqliteDB::SetFileTimesReader(c.reader);
    EXPECT_EQ(rowCount(), c.rows) << c.what;
    CSqliteDB::SetFileTimesReader(nullptr);
  }

  // A file last written before 2013-06-01 is dropped, whatever the file system keeps.
  std::remove(DbPath().c_str());
  makeDb();
  // The birth time, where the file system has one, is still today's; the old modification time is
  // enough by itself.
  SetModificationTime(DbPath(), 2012);
  EXPECT_EQ(rowCount(), 0u);
  // The query succeeds with 0, so the table is there again, empty and ready for new rows.
  EXPECT_EQ(Sqlite3(DbPath(), "SELECT count(*) FROM userlog"), "0\n");
}

TEST_F(SqliteDBTest, WriteOperationLogUsesTheCurrentUserAndReportsFailures) {
  ScopedEnv config("XDG_CONFIG_HOME", m_dir / "config");
  mkdir((m_dir / "config").c_str(), 0700);
  lunoq::Registry store(m_dir / "registry");
  // WriteOperationLog is not handed a manager and takes the current user from this one. The low
  // iteration count keeps the login below fast.
  CUserMgr users(store, nullptr, 1000);
  users.SetCurrentUser("O'Neil");
  // Closes an instance that an earlier use may have left open on another path, so the next write
  // opens the file under the folder set above.
  CSqliteDB::ReleaseInstance();
  EXPECT_TRUE(WriteOperationLog(kOperationAddUser, "bob"));
  EXPECT_TRUE(WriteOperationLog(kOperationExit));
  // A failed login goes to the log too, with the name that was tried.
  users.SetSleeper([](uint32_t) {});
  // No sink is set on this manager, so the failure reaches the log by the default way. The row is
  // filed under the current user, with the tried name as its description.
  EXPECT_FALSE(users.Login("mallory", "guess"));
  CSqliteDB::ReleaseInstance();
  std::string db = m_dir / "config/Player/data.db";
  EXPECT_EQ(Sqlite3(db, "SELECT username, operation, description FROM userlog"),
            "O'Neil|7|bob\nO'Neil|2|\nO'Neil|90|mallory\n");

  // "Player" taken by a file: the log cannot open, and every write says so.
  ScopedEnv broken("XDG_CONFIG_HOME", m_dir / "broken");
  m_dir.Write("broken/Player", "a file in the way");
  EXPECT_FALSE(WriteOperationLog(kOperationExit));
  // Leaves no instance behind for tests that follow.
  CSqliteDB::ReleaseInstance();
}

}  // namespace
