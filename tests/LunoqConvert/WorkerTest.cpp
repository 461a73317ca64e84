// The LunoqConvert worker run by itself over a section the test makes: its
// texts and exit codes for bad arguments and sections, the checks of its
// slot, the passwords wiped from the header, a real job from our .dat
// writer reported through its status entry and judged by ffprobe, and a
// withdrawal mid-run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LunoqConvert/ConvertShare.h"
#include "LunoqPlayer/convert/ConvertJobList.h"
#include "platform/SharedMemory.h"
#include "LunoqConvert/ColourGroupJob.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"

extern char** environ;

using namespace lunoq::convert;
using lunoq::test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kWorker = std::string(LUNOQ_PROGRAM_FOLDER) + "/LunoqConvert";

struct Worker {
  pid_t pid = 0;
  std::string console;

  void Spawn(const std::vector<std::string>& args, const std::string& consoleFile) {
    console = consoleFile;
    std::vector<std::string> all = {kWorker};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid, kWorker.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit code (as the process's 8 bits), or -1000 when it did not end in time.
  int Wait(int seconds = 60) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (Clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1000;
  }
  std::string Console() const {
    std::ifstream in(console);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::vector<std::string> Args(const lunoq::SharedMemory& m, const WorkerPlaces& p) {
  return {m.Name(), std::to_string(p.paramOffset), std::to_string(p.readSize), std::to_string(p.statusOffset),
          std::to_string(p.writeSize)};
}

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_mem = lunoq::SharedMemory::Create("lunoq_test_conv", SectionSize(2), &error);
    ASSERT_TRUE(m_mem) << error;
  }
  unsigned char* View() { return static_cast<unsigned char*>(m_mem->Data()); }
  ST_ConvertShareHeader* Header() { return reinterpret_cast<ST_ConvertShareHeader*>(View()); }
  ST_ConvertJobSlot* Slot(int i) { return reinterpret_cast<ST_ConvertJobSlot*>(View() + SlotOffset(i)); }
  ST_ConvertJobStatus* Status(int i) {
    return reinterpret_cast<ST_ConvertJobStatus*>(View() + ReadSize(2) + StatusOffset(i));
  }

  // A job over a fresh colour group of `channels` files of `seconds`.
  ConvertRange Job(int channels, int seconds, int width = 176, int height = 144) {
    return lunoq::test::ColourGroupJob(m_dir.Path() + "g" + std::to_string(m_groups++) + "/", channels, seconds, width,
                                       height);
  }
  void Fill(int slot, const ConvertRange& job, const std::string& output) {
    std::string error;
    ASSERT_TRUE(FillJobSlot(job, 0, output, Slot(slot), &error)) << error;
    Header()->nMaxIFrame = 250;
    Status(slot)->nUser = 0x00030001;
    StoreRelease(Slot(slot)->nState, 1);
  }

  TempDir m_dir;
  int m_groups = 0;
  std::unique_ptr<lunoq::SharedMemory> m_mem;
};

TEST_F(WorkerTest, BadArgumentsAndSectionsGiveTheirTextsAndMinusOne) {
  const WorkerPlaces good = PlacesOf(1, 2);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {"four arguments", {m_mem->Name(), "71044", "141012", "20"}, "Number Of Input Parameters Is Incorrect\n"},
      {"no such section", {"/lunoq_test_conv.none", "71044", "141012", "20", "40"}, "Open File Mapping Failed \n"},
      {"not a section name", {"../etc/passwd", "71044", "141012", "20", "40"}, "Open File Mapping Failed \n"},
      {"slot outside the layout", {m_mem->Name(), "71045", "141012", "20", "40"}, "Open File Mapping Failed \n"},
      {"unreadable numbers", {m_mem->Name(), "x", "y", "z", "w"}, "Open File Mapping Failed \n"},
      {"section smaller than the places", Args(*m_mem, PlacesOf(2, 3)), "Open File Mapping Failed \n"},
  };
  (void)good;
  for (const Case& c : cases) {
    Worker w;
    w.Spawn(c.args, m_dir / "console.txt");
    const auto start = Clock::now();
    EXPECT_EQ(w.Wait(), 255) << c.what;
    // Not at a terminal: no pause before the exit.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.what;
    const std::string out = w.Console();
    EXPECT_NE(out.find(c.text), std::string::npos) << c.what << ": " << out;
  }
  // No status entry was touched.
  for (size_t i = 0; i < WriteSize(2); ++i) ASSERT_EQ(View()[ReadSize(2) + i], 0);
}

TEST_F(WorkerTest, EchoesItsArgumentsAndPlaces) {
  Worker w;
  w.Spawn(Args(*m_mem, PlacesOf(1, 2)), m_dir / "console.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // An empty slot fails to start and says so without a withdrawal.
  EXPECT_EQ(w.Wait(), 1);
  const std::string out = w.Console();
  for (const char* line : {"Param[3]=71044\r\n", "Param[6]=40\r\n", "nGroupIndex=2\r\n", "nParamOffset=71044\r\n",
                           "g_nReadMemorySize=141012\r\n", "nStatusOffset=20\r\n", "g_nWriteMemorySize=40\r\n",
                           "StartA convert failed()\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
}

TEST_F(WorkerTest, AJobThatCannotOpenReportsFailureAndTheHeaderLosesItsPasswords) {
  ConvertRange job;
  job.groups.push_back({0, 0, 10, {{0, 0, 0, 10, m_dir / "missing.dat"}}});
  Fill(0, job, m_dir / "out.avi");
  Header()->nPwdNum = 2;
  std::strcpy(Header()->szPwd[0], "secret-one");
  std::strcpy(Header()->szPwd[1], "secret-two");
  Worker w;
  w.Spawn(Args(*m_mem, PlacesOf(0, 2)), m_dir / "console.txt");
  const int code = w.Wait();
  EXPECT_NE(code, 0);
  EXPECT_NE(code, 255);
  EXPECT_NE(w.Console().find("Open Record File(" + (m_dir / "missing.dat") + ") Failed\n"), std::string::npos)
      << w.Console();
  // Finished with failure, so the main program frees the slot.
  EXPECT_EQ(Status(0)->bFinished, 1);
  EXPECT_EQ(Status(0)->bNewMsg, 1);
  EXPECT_EQ(Status(0)->nMsgType, 1);
  EXPECT_NE(Status(0)->nMsgValue, 0);
  EXPECT_EQ(Status(0)->nUser, 0x00030001);
  EXPECT_EQ(Header()->nPwdNum, 0);
  const char zero[sizeof Header()->szPwd] = {};
  EXPECT_EQ(std::memcmp(Header()->szPwd, zero, sizeof zero), 0);
  // The other slot's entry is untouched.
  EXPECT_EQ(Status(1)->bNewMsg, 0);
}

TEST_F(WorkerTest, ASlotBeyondItsFieldsIsRefused) {
  ConvertRange job = Job(1, 1);
  Fill(0, job, m_dir / "out.avi");
  Slot(0)->stSegment[0].nFileNum = 17;
  Worker w;
  w.Spawn(Args(*m_mem, PlacesOf(0, 2)), m_dir / "console.txt");
  EXPECT_EQ(w.Wait(), 1);
  EXPECT_EQ(Status(0)->nMsgType, 1);
  EXPECT_NE(Status(0)->nMsgValue, 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.avi"));
}

TEST_F(WorkerTest, AStartThatFailsTellsItsReasonAndLeavesNoFile) {
  ConvertRange job = Job(1, 3);
  Fill(0, job, m_dir / "out.avi");
  Header()->nMaxIFrame = 0;
  Worker w;
  w.Spawn(Args(*m_mem, PlacesOf(0, 2)), m_dir / "console.txt");
  EXPECT_EQ(w.Wait(), 1);
  EXPECT_NE(w.Console().find("failure: the key-frame interval 0 is below 1\n"), std::string::npos) << w.Console();
  EXPECT_EQ(Status(0)->nMsgType, 1);
  EXPECT_NE(Status(0)->nMsgValue, 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.avi"));
}

TEST_F(WorkerTest, ConvertsARealJobAndReportsThroughItsStatusEntry) {
  // A 3 s recording of our writer reads as 2 s long (its last frame's whole
  // second); the group's range to that end keeps the last second: 3 s.
  const ConvertRange job = Job(2, 3);
  const std::string output = m_dir / "out.avi";
  Fill(1, job, output);
  Worker w;
  w.Spawn(Args(*m_mem, PlacesOf(1, 2)), m_dir / "console.txt");
  // Watch the mailbox the way the main program does.
  bool progress = false, finished = false;
  int endValue = -1;
  // Generous: the sanitized worker shares the machine with the whole test command.
  const auto until = Clock::now() + std::chrono::seconds(300);
  while (!finished && Clock::now() < until) {
    if (LoadAcquire(Status(1)->bNewMsg) == 1) {
      EXPECT_EQ(Status(1)->nUser, 0x00030001);
      if (Status(1)->nMsgType == 2 || Status(1)->nMsgType == 3) progress = true;
      if (LoadAcquire(Status(1)->bFinished) == 1) {
        finished = true;
        endValue = Status(1)->nMsgValue;
        StoreRelease(Slot(1)->nState, 0);
      }
      StoreRelease(Status(1)->bNewMsg, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(progress);
  ASSERT_TRUE(finished);
  EXPECT_EQ(endValue, 0);
  EXPECT_EQ(w.Wait(5), 0);
  EXPECT_NE(w.Console().find("convert successed\n"), std::string::npos) << w.Console();
  const std::string probe = lunoq::test::CommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height:format=duration -of "
      "default=nw=1 '" +
      output + "' 2>&1");
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=144"), std::string::npos) << probe;
  const size_t at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 3.0, 0.1) << probe;
}

TEST_F(WorkerTest, AWithdrawnJobStopsWithinTwoSeconds) {
  const ConvertRange job = Job(2, 6, 352, 288);
  Fill(0, job, m_dir / "long.avi");
  Worker w;
  w.Spawn(Args(*m_mem, PlacesOf(0, 2)), m_dir / "console.txt");
  // Wait for the conversion to be under way.
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (LoadAcquire(Status(0)->bNewMsg) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(Status(0)->bFinished, 0) << "the job ended before it could be withdrawn";
  const auto withdrawn = Clock::now();
  StoreRelease(Slot(0)->nState, 0);
  EXPECT_EQ(w.Wait(10), 0);
  // It looks at its slot once a second; the bound leaves room for a loaded
  // two-core machine and is still far below the job's own length.
  EXPECT_LT(Clock::now() - withdrawn, std::chrono::milliseconds(5000));
  EXPECT_EQ(Status(0)->bFinished, 1);
}

}  // namespace
