/*
 * Checks the crash dumps of xMiniDumper, mostly from outside: RunChild starts a helper program
 * that crashes, and the test then inspects its wait status and the files in its Mdump folder. A
 * separate process is needed because a real crash ends the process it happens in. The last test
 * stays in this process, calling the path formatting and WriteDump directly, and puts the signal
 * handlers back at the end.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "LunoqPlayer/services/MiniDumper.h"
#include "ServicesTestSupport.h"

extern char** environ;

namespace {

using lunoq::test::ReadFileBytes;
using lunoq::test::TempDir;

// Runs the crashing child with the program folder pointed at `programDir`;
// returns its wait status.
int RunChild(const std::string& programDir, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {LUNOQ_CRASH_CHILD};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must not change from here until the
  // spawn. The same goes for env and envp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This is the child's whole environment; nothing is inherited from the test. The sanitizer
  // options let the program's own handlers receive SIGSEGV and SIGABRT.
  std::vector<std::string> env = {"LUNOQ_PROGRAM_DIR=" + programDir, "TZ=UTC",
                                  "ASAN_OPTIONS=allow_user_segv_handler=1:handle_abort=0"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  // Waits until the child has ended, so the dump is complete when the caller looks for it.
  waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> DumpFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a missing folder yields an empty list instead of an exception, and the
  // caller's count check then fails. The order of the names is unspecified.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  return names;
}

// One run of the child: its arguments, the signal that must end it, and a pattern for the whole
// dump name. An index of 3 appears in the name, while -1 gives the same name as no index.
struct CrashCase {
  std::vector<std::string> args;
  int signal;
  const char* namePattern;
};

TEST(CrashDump, ChildWritesOneDumpAndEndsAsACrash) {
  const CrashCase cases[] = {
      {{"segv"}, SIGSEGV, R"(crash_child_\d{4}_\d\d_\d\d \d\d-\d\d-\d\d\.dmp)"},
      {{"segv", "/instanceindex=3"}, SIGSEGV, R"(crash_child_3_\d{4}_\d\d_\d\d \d\d-\d\d-\d\d\.dmp)"},
      {{"segv", "/instanceindex=-1"}, SIGSEGV, R"(crash_child_\d{4}_\d\d_\d\d \d\d-\d\d-\d\d\.dmp)"},
      {{"abort"}, SIGABRT, R"(crash_child_\d{4}_\d\d_\d\d \d\d-\d\d-\d\d\.dmp)"},
  };
  for (const CrashCase& c : cases) {
    TempDir dir;
    std::string program = dir / "deep/new/tree/";  // not there yet
    int status = RunChild(program, c.args);
    // The child must still die from the signal after writing its dump; a normal exit would hide
    // the crash from whoever started it.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.args.back() << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    std::vector<std::string> files = DumpFiles(program + "Mdump");
    ASSERT_EQ(files.size(), 1u) << c.args.back();
    EXPECT_TRUE(std::regex_match(files[0], std::regex(c.namePattern))) << files[0];
    std::string dump = ReadFileBytes(program + "Mdump/" + files[0]);
    EXPECT_NE(dump.find("signal: " + std::to_string(c.signal) + "\n"), std::string::npos);
    EXPECT_NE(dump.find("level: 2\n"), std::string::npos);  // no LOG.ini
    EXPECT_NE(dump.find("stack:\n"), std::string::npos);
    EXPECT_NE(dump.find("libraries:\n"), std::string::npos);
    EXPECT_NE(dump.find("crash_child"), std::string::npos);
    EXPECT_LT(dump.size(), 1024u * 1024u);  // a small dump, no process memory
    struct stat st {};
    stat((program + "Mdump/" + files[0]).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(CrashDump, LevelComesFromTheLoggersSettings) {
  // Either spelling of the file name must work. Each round has a fresh folder, so just one of them
  // exists, and level 0 differs from the 2 written when there is no such file.
  for (const char* name : {"LOG.INI", "LOG.ini"}) {
    TempDir dir;
    dir.Write(name, "[LOG]\nDUMP_LEVEL=0\n");
    int status = RunChild(dir.Path(), {"segv"});
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> files = DumpFiles(dir / "Mdump");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(ReadFileBytes(dir / ("Mdump/" + files[0])).find("level: 0\n"), std::string::npos) << name;
  }
}

TEST(CrashDump, NamesAndASecondDumpInTheSameSecond) {
  char path[512];
  // The values run year, month, weekday, day, hour, minute, second, millisecond, which gives
  // 2024_03_09 07-05-03 below.
  lunoq::SystemTime t{2024, 3, 0, 9, 7, 5, 3, 0};
  ASSERT_TRUE(xMiniDumper::FormatDumpPath(path, sizeof path, "/p/Mdump/", "Player_2", t, 1));
  EXPECT_STREQ(path, "/p/Mdump/Player_2_2024_03_09 07-05-03.dmp");
  // The last argument is the attempt number: 1 adds nothing to the name, 2 adds "_2".
  ASSERT_TRUE(xMiniDumper::FormatDumpPath(path, sizeof path, "/p/Mdump/", "Player", t, 2));
  EXPECT_STREQ(path, "/p/Mdump/Player_2024_03_09 07-05-03_2.dmp");
  // A buffer that is too small makes the call fail, so no shortened path is used.
  EXPECT_FALSE(xMiniDumper::FormatDumpPath(path, 10, "/p/Mdump/", "Player", t, 1));

  TempDir dir;
  lunoq::test::ScopedEnv env("LUNOQ_PROGRAM_DIR", dir.Path());
  // Installs the handler in this process for the test; its dumps never overwrite each other.
  xMiniDumper dumper(L"Player");
  std::string first = xMiniDumper::WriteDump(SIGSEGV, nullptr, nullptr);
  std::string second = xMiniDumper::WriteDump(SIGSEGV, nullptr, nullptr);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Holds even if the clock ticks between the two calls: the names then differ in their time
  // instead of the suffix.
  EXPECT_NE(first, second);
  EXPECT_EQ(DumpFiles(dir / "Mdump").size(), 2u);
  // Signal handlers belong to the whole process, so leaving them installed would affect the tests
  // that run later.
  xMiniDumper::RestorePreviousHandlers();
}

}  // namespace
