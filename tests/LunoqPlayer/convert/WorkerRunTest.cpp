// A multi-convert run through real LunoqConvert workers over recordings from
// our .dat writer: at most one worker per slot, every job finished and its
// output judged by ffprobe, a failing or refused job counted without
// stopping the run, a killed worker seen by the poll and reaped, a stop
// that withdraws every worker, and the run's section private and gone after.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LunoqPlayer/convert/ConvertWorkerRun.h"
#include "LunoqConvert/ColourGroupJob.h"
#include "support/CommandOutput.h"
#include "support/TempDir.h"

using namespace lunoq::convert;
using lunoq::test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kWorker = std::string(LUNOQ_PROGRAM_FOLDER) + "/LunoqConvert";

// The worker processes alive (not zombies) whose parent is this process.
std::vector<pid_t> LiveWorkers() {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(LunoqConvert)") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() && state != 'Z')
      pids.push_back(std::atoi(name.c_str()));
  }
  return pids;
}

bool ZombieChildren() {
  int status;
  // A reaped child is gone: waitpid has nothing left to give.
  return waitpid(-1, &status, WNOHANG) > 0;
}

class WorkerRun : public ::testing::Test {
 protected:
  // A group of 2 channels from our writer; one job over it.
  ConvertRange Job(int seconds, int width = 176, int height = 144, int index = 0) {
    return lunoq::test::ColourGroupJob(m_dir.Path() + "g" + std::to_string(m_groups++) + "/", 2, seconds, width, height,
                                       index, 1);
  }

  CConvertWorkerRun::OutputPathFn Outputs() {
    return [this](const ConvertRange&, size_t i) { return m_dir / ("job" + std::to_string(i) + ".avi"); };
  }

  // Polls every 200 ms until the run ends or the time is up; the most
  // workers seen running at once.
  int PollToEnd(CConvertWorkerRun& run, int seconds = 120) {
    int most = 0;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (run.IsConverting() && Clock::now() < until) {
      most = std::max({most, run.Running(), static_cast<int>(LiveWorkers().size())});
      run.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return most;
  }

  std::vector<WorkerMessage> m_messages;
  CConvertWorkerRun::MessageFn Record() {
    return [this](const WorkerMessage& m) { m_messages.push_back(m); };
  }
  int Ends(int value) const {
    int n = 0;
    for (const WorkerMessage& m : m_messages) n += m.type == 1 && m.value == value;
    return n;
  }

  TempDir m_dir;
  int m_groups = 0;
};

TEST_F(WorkerRun, FiveJobsOnTwoSlotsAllFinishWithOneFailureShown) {
  std::vector<ConvertRange> jobs;
  for (int i = 0; i < 5; ++i) jobs.push_back(Job(2, 176, 144, i));
  // Fails to open: no channel of it is there (one that is missing alone is left out).
  for (ConvertFile& f : jobs[3].groups[0].files) f.path = m_dir / "missing.dat";
  WorkerRunSettings settings;
  settings.passwords = {"first", "second"};
  CConvertWorkerRun run(2, kWorker, m_dir / "console.txt");
  ASSERT_TRUE(run.IsMapped());
  const std::string name = run.SectionName();
  ASSERT_TRUE(run.Start(jobs, settings, Outputs(), Record()));
  const int most = PollToEnd(run);
  EXPECT_FALSE(run.IsConverting());
  EXPECT_LE(most, 2);
  EXPECT_GE(most, 1);
  EXPECT_EQ(run.Remain(), 0);
  EXPECT_EQ(run.Failed(), 1);
  EXPECT_EQ(Ends(0), 4);
  // Messages carry the naming group and the audio channel.
  bool sawJob3 = false;
  for (const WorkerMessage& m : m_messages)
    if (m.type == 1 && m.value != 0) sawJob3 = m.user == ((3 << 16) | 1);
  EXPECT_TRUE(sawJob3);
  for (int i : {0, 1, 2, 4}) {
    const std::string probe = lunoq::test::CommandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width -of default=nw=1 '" +
        (m_dir / ("job" + std::to_string(i) + ".avi")) + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << i << ": " << probe;
    EXPECT_NE(probe.find("width=352"), std::string::npos) << i << ": " << probe;
  }
  EXPECT_TRUE(LiveWorkers().empty());
  EXPECT_FALSE(ZombieChildren());
  // Passwords do not stay in the section.
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st = {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  void* view = mmap(nullptr, SectionSize(2), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(view, MAP_FAILED);
  const auto* header = static_cast<const ST_ConvertShareHeader*>(view);
  EXPECT_EQ(header->nPwdNum, 0);
  EXPECT_EQ(std::string(header->szPwd[0], strnlen(header->szPwd[0], 40)), "");
  munmap(view, SectionSize(2));
}

TEST_F(WorkerRun, RefusedJobsAreCountedAndTheRestRun) {
  ConvertRange good = Job(2);
  ConvertRange tooMany = good;
  tooMany.groups.assign(17, good.groups[0]);
  ConvertRange longPath = good;
  longPath.groups[0].files[0].path = "/" + std::string(300, 'p');
  CConvertWorkerRun run(2, kWorker, m_dir / "console.txt");
  ASSERT_TRUE(run.Start({tooMany, good, longPath}, {}, Outputs(), Record()));
  PollToEnd(run);
  EXPECT_EQ(run.Remain(), 0);
  EXPECT_EQ(run.Failed(), 2);
  EXPECT_EQ(Ends(0), 1);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "job1.avi"));
}

// The pixels of frame 10 of a video far brighter than any channel colour (white text).
int BrightPixels(const std::string& video) {
  const std::string gray = lunoq::test::CommandOutput("ffmpeg -v error -i '" + video +
                                                      "' -vf \"select=eq(n\\,10)\" -vsync 0 -frames:v 1 -f rawvideo "
                                                      "-pix_fmt gray - 2>/dev/null");
  int n = 0;
  for (unsigned char c : gray) n += c > 220 ? 1 : 0;
  return n;
}

// The overlay keys come from the settings file the main program uses (the
// user's own copy), not from the program folder's Player.ini.
TEST_F(WorkerRun, WorkersTakeTheOverlayFromTheProgramsSettingsFile) {
  std::filesystem::create_directories(m_dir / "user");
  const std::string ini = m_dir / "user/Player.ini";
  std::ofstream(ini) << "[FLITER]\r\nEnableTextFliter=1\r\nTextContext=LUNOQ 1234\r\n";
  WorkerRunSettings settings;
  settings.settingsFile = ini;
  const std::vector<ConvertRange> jobs = {Job(3), Job(3)};
  for (int given = 1; given >= 0; --given) {
    SCOPED_TRACE(given);
    m_messages.clear();
    CConvertWorkerRun run(1, kWorker, m_dir / "console.txt");
    auto output = [this, given](const ConvertRange&, size_t) {
      return m_dir / ("text" + std::to_string(given) + ".avi");
    };
    ASSERT_TRUE(
        run.Start({jobs[static_cast<size_t>(given)]}, given ? settings : WorkerRunSettings{}, output, Record()));
    PollToEnd(run);
    EXPECT_EQ(Ends(0), 1);
    // The program folder's copy has no overlay.
    if (given) EXPECT_GT(BrightPixels(m_dir / "text1.avi"), 150);
    else EXPECT_LT(BrightPixels(m_dir / "text0.avi"), 20);
  }
}

TEST_F(WorkerRun, AKilledWorkerIsReportedFailedAndReaped) {
  CConvertWorkerRun run(1, kWorker, m_dir / "console.txt");
  ASSERT_TRUE(run.Start({Job(6, 352, 288)}, {}, Outputs(), Record()));
  std::vector<pid_t> workers;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while ((workers = LiveWorkers()).empty() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(kill(workers[0], SIGKILL), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.Poll();
  EXPECT_FALSE(run.IsConverting());
  EXPECT_EQ(run.Failed(), 1);
  ASSERT_FALSE(m_messages.empty());
  EXPECT_EQ(m_messages.back().type, 1);
  EXPECT_NE(m_messages.back().value, 0);
  EXPECT_TRUE(LiveWorkers().empty());
  EXPECT_FALSE(ZombieChildren());
  EXPECT_NE(waitpid(workers[0], nullptr, WNOHANG), workers[0]);  // already reaped
}

TEST_F(WorkerRun, StopWithdrawsEveryWorkerAndTheSectionGoesWithTheRun) {
  std::string name;
  {
    CConvertWorkerRun run(2, kWorker, m_dir / "console.txt");
    name = run.SectionName();
    ASSERT_TRUE(run.Start({Job(6, 352, 288), Job(6, 352, 288), Job(2)}, {}, Outputs(), Record()));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (LiveWorkers().size() < 2 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(LiveWorkers().size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stop = Clock::now();
    run.Stop();
    // Each worker looks once a second and then stops its engine.
    // Workers are given 5 s to leave before they are ended; on a loaded
    // machine the whole stop may take that long.
    EXPECT_LT(Clock::now() - stop, std::chrono::milliseconds(8000));
    EXPECT_FALSE(run.IsConverting());
    EXPECT_TRUE(LiveWorkers().empty());
    EXPECT_FALSE(ZombieChildren());
    m_messages.clear();
    run.Poll();
    EXPECT_TRUE(m_messages.empty());  // nothing after a stop
    EXPECT_FALSE(std::filesystem::exists(m_dir / "job2.avi"));
  }
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0);
  if (fd >= 0) close(fd);
}

TEST_F(WorkerRun, AMissingWorkerProgramFailsEveryJobInsteadOfHanging) {
  CConvertWorkerRun run(2, m_dir / "no-such-worker", m_dir / "console.txt");
  ConvertRange job = Job(1);
  ASSERT_TRUE(run.Start({job, job, job}, {}, Outputs(), Record()));
  PollToEnd(run, 20);
  EXPECT_FALSE(run.IsConverting());
  EXPECT_EQ(run.Failed(), 3);
}

}  // namespace

namespace {

// A stand-in worker that never reads its slot: the header it was given can
// be looked at while it runs, and it ignores the withdrawal.
TEST_F(WorkerRun, TheHeaderHoldsAtMostSixteenPasswordsAndADeafWorkerIsEndedAfterItsBound) {
  const std::string deaf = m_dir / "deaf-worker";
  { std::ofstream(deaf) << "#!/bin/sh\ntrap '' TERM\nexec sleep 60\n"; }
  chmod(deaf.c_str(), 0700);
  WorkerRunSettings settings;
  for (int i = 0; i < 20; ++i) settings.passwords.push_back("pass" + std::to_string(i));
  settings.pluginName = "recplug_dat.so";
  settings.maxIFrame = 50;
  settings.outputFormat = 1;
  settings.autoSplitByFps = 1;
  settings.fpsThreshold = 2.5;
  CConvertWorkerRun run(1, deaf, m_dir / "console.txt");
  ConvertRange job = Job(1);
  ASSERT_TRUE(run.Start({job}, settings, Outputs(), Record()));
  const int fd = shm_open(run.SectionName().c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, SectionSize(1), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(view, MAP_FAILED);
  const auto* header = static_cast<const ST_ConvertShareHeader*>(view);
  const auto* slot = reinterpret_cast<const ST_ConvertJobSlot*>(static_cast<const char*>(view) + SlotOffset(0));
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (LoadAcquire(slot->nState) != 1 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(LoadAcquire(slot->nState), 1);
  EXPECT_EQ(header->nPwdNum, 16);
  EXPECT_STREQ(header->szPwd[15], "pass15");
  EXPECT_EQ(header->szUserName[0], 0);  // not overwritten by the passwords past 16
  EXPECT_STREQ(header->szPluginName, "recplug_dat.so");
  EXPECT_EQ(header->nMaxIFrame, 50);
  EXPECT_EQ(header->nOutputFormat, 1);
  EXPECT_EQ(FpsThreshold(*header), 2.5);
  EXPECT_EQ(slot->nSegmentNum, 1);
  EXPECT_EQ(slot->nAudioFile, 1);  // channel 1 is the second file
  const auto stop = Clock::now();
  run.Stop();
  EXPECT_LT(Clock::now() - stop, std::chrono::seconds(8));
  EXPECT_TRUE(LiveWorkers().empty() && !ZombieChildren());
  EXPECT_EQ(header->nPwdNum, 0);
  EXPECT_EQ(header->szPwd[0][0], 0);
  munmap(view, SectionSize(1));
}

}  // namespace
