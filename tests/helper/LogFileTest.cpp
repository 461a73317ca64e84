#include "helper/LogFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "helper/Helpers.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using lunoq::test::ReadFileBytes;

namespace {

// The program folder of this test binary: set before anything asks for it.
const std::string& ProgramFolder() {
  static const std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "lunoq-logtest-XXXXXX").string();
    std::string made = mkdtemp(tmpl.data());
    setenv("LUNOQ_PROGRAM_DIR", made.c_str(), 1);
    return made + "/";
  }();
  return dir;
}

lunoq::SystemTime g_now{2023, 9, 5, 15, 6, 45, 0, 7};
lunoq::SystemTime FakeNow() { return g_now; }

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseLogFile();
    fs::remove_all(ProgramFolder() + "Log");
    fs::remove(ProgramFolder() + "LOG.INI");
    g_now = {2023, 9, 5, 15, 6, 45, 0, 7};
    LogFile::SetClock(&FakeNow);
  }
  void TearDown() override {
    ReleaseLogFile();
    LogFile::SetClock(nullptr);
  }
  static void WriteIni(const std::string& text) {
    std::ofstream(ProgramFolder() + "LOG.INI", std::ios::binary) << text;
  }
  static std::string LogFolder() { return ProgramFolder() + "Log/" + GetModuleBaseName() + "/"; }
  static std::vector<std::string> LogFiles() {
    std::vector<std::string> names;
    if (fs::exists(LogFolder()))
      for (auto& e : fs::directory_iterator(LogFolder())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_F(LogFileTest, FileNameAndLineFormat) {
  LogFile* log = GetLogFile();
  EXPECT_EQ(log->Folder(), LogFolder());
  log->SetModuleName("playcore");
  log->WriteLog(2, "CTest::Run: value=%d text=%s", 42, "abc");
  std::vector<std::string> files = LogFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "playcore----2023-09-15 06-45-00----2023-09-15 06-45-00.log");
  std::string content = ReadFileBytes(LogFolder() + files[0]);
  std::regex line(R"(2023-09-15 06:45:00 0007 \[ *\d+\] CTest::Run: value=42 text=abc\r\n)");
  EXPECT_TRUE(std::regex_match(content, line)) << content;
  // The thread id stands right-aligned in five places after the space flag.
  std::string id = content.substr(content.find('[') + 1, content.find(']') - content.find('[') - 1);
  EXPECT_GE(id.size(), 5u);
  EXPECT_EQ(id[0], ' ');
}

TEST_F(LogFileTest, ModuleWithoutNameIsUnknow) {
  GetLogFile()->WriteLog(2, "x");
  ASSERT_EQ(LogFiles().size(), 1u);
  EXPECT_EQ(LogFiles()[0].rfind("unknow----", 0), 0u);
}

TEST_F(LogFileTest, LongMessageIsCutToOneLineOf10239Bytes) {
  std::string message(20000, 'm');
  GetLogFile()->WriteLog(2, "%s", message.c_str());
  std::string content = ReadFileBytes(LogFolder() + LogFiles().at(0));
  EXPECT_EQ(content.size(), 10239u);
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
}

TEST_F(LogFileTest, LevelFilter) {
  struct Case {
    const char* ini;
    bool infoWritten, errorWritten;
  } cases[] = {
      {"", false, true},
      {"[LOG]\nLEVEL=1\n", true, true},
      {"[LOG]\nLEVEL=2\n", false, true},
      {"[log]\nlevel=3\n", false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    WriteIni(c.ini);
    GetLogFile()->WriteLog(1, "info-line");
    GetLogFile()->WriteLog(2, "error-line");
    std::string content;
    for (const std::string& f : LogFiles()) content += ReadFileBytes(LogFolder() + f);
    EXPECT_EQ(content.find("info-line") != std::string::npos, c.infoWritten) << c.ini;
    EXPECT_EQ(content.find("error-line") != std::string::npos, c.errorWritten) << c.ini;
  }
}

TEST_F(LogFileTest, SizeSetting) {
  struct Case {
    const char* ini;
    int expected;
  } cases[] = {
      {"", 5},
      {"[LOG]\nSIZE=5\n", 5},
      {"[LOG]\nSIZE=3\n", 5},
      {"[LOG]\nSIZE=0\n", 5},
      {"[LOG]\nSIZE=-7\n", 5},
      {"[LOG]\nSIZE=6\n", 6},
      {"[LOG]\nSIZE=1024\n", 1024},
      {"[LOG]\nSIZE=1025\n", 5},
  };
  for (const Case& c : cases) {
    SetUp();
    WriteIni(c.ini);
    EXPECT_EQ(GetLogFile()->FolderSizeMiB(), c.expected) << c.ini;
  }
}

TEST_F(LogFileTest, RollsOverPastOneMebibyte) {
  LogFile* log = GetLogFile();
  log->SetModuleName("m");
  std::string chunk(1000, 'x');
  std::string first;
  // Fill the first file until it is past 1,048,576 bytes.
  for (;;) {
    log->WriteLog(2, "%s", chunk.c_str());
    first = log->CurrentFileName();
    if (fs::file_size(first) > LogFile::kRollOverBytes) break;
  }
  const uintmax_t firstSize = fs::file_size(first);
  g_now.wSecond = 9;
  log->WriteLog(2, "after");
  std::string second = log->CurrentFileName();
  EXPECT_NE(second, first);
  EXPECT_EQ(fs::file_size(first), firstSize);  // the old file ends with the line that passed the limit
  EXPECT_EQ(fs::path(second).filename(), "m----2023-09-15 06-45-09----2023-09-15 06-45-09.log");
  EXPECT_NE(ReadFileBytes(second).find("after"), std::string::npos);
}

TEST_F(LogFileTest, CleanUpDeletesOldestAndSkipsLiveFiles) {
  fs::create_directories(LogFolder());
  // Seven old files of 1 MiB, a day apart; the oldest is held by another process.
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) {
    std::string p = LogFolder() + "old" + std::to_string(i) + ".log";
    std::ofstream(p, std::ios::binary) << std::string(1048576, 'o');
    struct timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = 1600000000 + i * 86400;
    tv[0].tv_usec = tv[1].tv_usec = 0;
    utimes(p.c_str(), tv);
    paths.push_back(p);
  }
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(paths[0].c_str(), O_RDWR);
    flock(fd, LOCK_SH);  // what a live logger of another process holds
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  GetLogFile()->WriteLog(2, "opens a file and cleans the folder");

  c = 0;
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  close(release[0]);
  close(release[1]);

  // 7 MiB with a 5 MiB budget: old1, old2 and old3 go (old0 is live), leaving 4 MiB.
  EXPECT_TRUE(fs::exists(paths[0]));
  EXPECT_FALSE(fs::exists(paths[1]));
  EXPECT_FALSE(fs::exists(paths[2]));
  EXPECT_FALSE(fs::exists(paths[3]));
  EXPECT_TRUE(fs::exists(paths[4]));
  EXPECT_TRUE(fs::exists(paths[5]));
  EXPECT_TRUE(fs::exists(paths[6]));
}

TEST(LogFileEntryOrder, DateFirstThenTime) {
  LogFileEntry a{"a", 0, 100, 500}, b{"b", 0, 100, 600}, c{"c", 0, 99, 900};
  EXPECT_TRUE(CompareFileEntryByTime(a, b));
  EXPECT_FALSE(CompareFileEntryByTime(b, a));
  EXPECT_TRUE(CompareFileEntryByTime(c, a));  // an earlier date wins over a later time
  EXPECT_FALSE(CompareFileEntryByTime(a, a));
}

TEST_F(LogFileTest, WideBuildStampAndWideFormat) {
  LogFile* log = GetLogFile();
  log->SetWideBuild(true);
  log->SetModuleName(L"avrender");
  testing::internal::CaptureStdout();
  log->WriteLogW(2, L"CDisplay::Open: name=%s size=%d", L"\u901A\u9053", 3);
  std::string printed = testing::internal::GetCapturedStdout();
  std::string content = ReadFileBytes(log->CurrentFileName());
  std::regex line("2023-09-15   06:45:00    \\[ *\\d+\\] CDisplay::Open: name=\xE9\x80\x9A\xE9\x81\x93 size=3\r\n");
  EXPECT_TRUE(std::regex_match(content, line)) << content;
  EXPECT_EQ(printed, content);  // the wide build also prints every line
  EXPECT_EQ(fs::path(log->CurrentFileName()).filename().string().rfind("avrender----", 0), 0u);
}

// Lines may hold user names and paths: a new log file is the user's alone, whatever the umask.
TEST_F(LogFileTest, NewLogFileIsPrivate) {
  const mode_t old = umask(0022);
  LogFile* log = GetLogFile();
  log->WriteLog(2, "CTest::Run: user=%s", "someone");
  struct stat st {};
  ASSERT_EQ(stat(log->CurrentFileName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  umask(old);
}

// A narrow argument that is not UTF-8 ends the wide line where it stands.
TEST_F(LogFileTest, WideLineWithBadNarrowTextEndsThere) {
  LogFile* log = GetLogFile();
  log->SetModuleName(L"avrender");
  log->WriteLogW(2, L"CDisplay::Open: file=%S size=%d", "\xff\xfe", 3);
  std::string content = ReadFileBytes(log->CurrentFileName());
  EXPECT_NE(content.find("CDisplay::Open: file=\xEF\xBF\xBD\r\n"), std::string::npos) << content;
}

// A library's start-up code logs while the loader holds its lock, and a
// thread that has never converted text logs at the same time: its first
// conversion sets up per-thread state, which waits for the loader's lock.
// Neither may wait for the other (the browser library hung the program at
// start-up that way).
std::thread g_freshThread;

extern "C" __attribute__((visibility("default"))) void LogFileTestWhileLoading() {
  g_freshThread =
      std::thread([] { GetLogFile()->WriteLogW(kLogError, L"from a fresh thread: %ls", L"\u00e9t\u00e9"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  GetLogFile()->WriteLogW(kLogError, L"from the library's start-up code");
}

TEST_F(LogFileTest, ALibraryLoggingAtStartUpAndAFreshThreadDoNotWaitForEachOther) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GetLogFile()->WriteLog(kLogError, "before the load");
    void* library = dlopen(LUNOQ_LOADING_LIBRARY, RTLD_NOW);
    if (!library) _exit(2);
    g_freshThread.join();
    _exit(0);
  }
  int status = -1;
  for (int waited = 0; waited < 200 && waitpid(child, &status, WNOHANG) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the library's start-up and the fresh thread waited for each other";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string text;
  for (const std::string& name : LogFiles()) text += ReadFileBytes(LogFolder() + name);
  EXPECT_NE(text.find("from a fresh thread: \xc3\xa9t\xc3\xa9"), std::string::npos) << text;
  EXPECT_NE(text.find("from the library's start-up code"), std::string::npos) << text;
}
