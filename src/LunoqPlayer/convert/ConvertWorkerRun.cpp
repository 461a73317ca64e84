/*
 * Hands conversion jobs one by one to child processes through a shared section and gathers their
 * results. Start takes over the jobs and settings and launches a thread that picks a free slot,
 * writes the job and the shared header, then spawns a worker; Poll, on the caller's thread,
 * empties the mailboxes, counts and reports. A slot's nState ties both sides together: 1 while a
 * job is out in it, 0 when it is free or withdrawn. The thread reads m_jobs and m_settings without
 * a lock, so Start ends the old run before it replaces them.
 */
#include "LunoqPlayer/convert/ConvertWorkerRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "helper/LogFile.h"
#include "platform/ProgramDir.h"

// POSIX leaves the declaration of environ to the program; Spawn passes it on so that a worker gets
// this process's environment.
extern char** environ;

namespace lunoq::convert {

namespace {

// Poll counts an end message (type 1) with a value other than 0 as a failed job, so this must stay
// nonzero.
constexpr int kEndFailed = 2;
constexpr uint32_t kThreadStopMs = 5000;
constexpr int kWorkerLeaveMs = 5000;

// Packs the group index into the high half and the channel into the low half: index 3 with channel
// 2 gives 0x00030002. Without a valid naming group the index is -1 and the high half 0xFFFF. The
// shift is done unsigned because the index can be negative, and the mask keeps a channel of -1 out
// of the group half.
int UserValueOf(const ConvertRange& job) {
  const int index = job.groups.empty() || job.nGroupPos < 0 || job.nGroupPos >= static_cast<int>(job.groups.size())
                        ? -1
                        : job.groups[job.nGroupPos].nIndex;
  return static_cast<int>((static_cast<uint32_t>(index) << 16) | (static_cast<uint32_t>(job.nAudioChannel) & 0xFFFF));
}

}  // namespace

CConvertWorkerRun::CConvertWorkerRun(int slots, std::string workerPath, std::string consoleFile)
    : m_slots(slots < 1 ? 1 : slots),
      m_workerPath(workerPath.empty() ? lunoq::ProgramDir() + "LunoqConvert" : std::move(workerPath)),
      m_consoleFile(std::move(consoleFile)),
      m_pids(m_slots, 0),
      m_users(m_slots, 0) {
  std::string error;
  // A failed creation leaves the object usable but idle: Start then returns false and Poll returns
  // at once.
  m_section = lunoq::SharedMemory::Create(kSectionPrefix, SectionSize(m_slots), &error);
  if (!m_section)
    GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun: the shared memory was not made (%s)", error.c_str());
}

CConvertWorkerRun::~CConvertWorkerRun() {
  Stop();
  // Stop gives up on the thread after a bounded wait, but a joinable std::thread must not be
  // destroyed, so this join has no limit.
  if (m_thread.joinable()) m_thread.join();
  // The thread may have started one more worker after Stop had reaped; with a wait of 0 a worker
  // that is still alive is killed at once. The header is wiped again below for the same reason,
  // since Stop skips it while the thread is unjoined.
  ReapAll(0);
  if (m_section) explicit_bzero(Header()->szPwd, sizeof Header()->szPwd);
}

const std::string& CConvertWorkerRun::SectionName() const {
  static const std::string none;
  // The static empty string gives the returned reference something to refer to when there is no
  // section.
  return m_section ? m_section->Name() : none;
}

ST_ConvertShareHeader* CConvertWorkerRun::Header() const {
  return static_cast<ST_ConvertShareHeader*>(m_section->Data());
}
ST_ConvertJobSlot* CConvertWorkerRun::Slot(int i) const {
  return reinterpret_cast<ST_ConvertJobSlot*>(static_cast<unsigned char*>(m_section->Data()) + SlotOffset(i));
}
// The statuses lie behind the whole part that holds the header and the job slots, hence ReadSize
// before the offset. Like Header and Slot, this needs a mapped section.
ST_ConvertJobStatus* CConvertWorkerRun::Status(int i) const {
  return reinterpret_cast<ST_ConvertJobStatus*>(static_cast<unsigned char*>(m_section->Data()) + ReadSize(m_slots) +
                                                StatusOffset(i));
}

bool CConvertWorkerRun::Start(std::vector<ConvertRange> jobs, const WorkerRunSettings& settings,
                              OutputPathFn outputPath, MessageFn onMessage) {
  Stop();
  if (m_thread.joinable()) m_thread.join();
  if (!m_section || jobs.empty() || !outputPath) return false;
  m_jobs = std::move(jobs);
  m_settings = settings;
  m_outputPath = std::move(outputPath);
  m_onMessage = std::move(onMessage);
  m_failed = 0;
  m_running = 0;
  m_remain = static_cast<int>(m_jobs.size());
  m_stopThread = false;
  // Set in advance, so that the first pass of the thread does not sit out its wait.
  m_slotEvent.Set();
  m_converting = true;
  m_threadEnded.Reset();
  m_thread = std::thread([this] {
    StartThread();
    // The thread's last act; StopThread waits for this event because std::thread has no join with
    // a time limit.
    m_threadEnded.Set();
  });
  return true;
}

// Lets the start thread report a job without calling the message function itself; Poll picks the
// message up on its own thread. It takes m_lock, so it must not be called with that lock held.
void CConvertWorkerRun::Queue(const WorkerMessage& m) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_queued.push_back(m);
}

void CConvertWorkerRun::FillHeader() {
  ST_ConvertShareHeader* h = Header();
  const WorkerRunSettings& s = m_settings;
  std::memset(h->szPluginName, 0, sizeof h->szPluginName);
  std::memcpy(h->szPluginName, s.pluginName.data(), std::min(s.pluginName.size(), sizeof h->szPluginName));
  h->nMaxIFrame = s.maxIFrame;
  h->bKeepEncrypted = s.keepEncrypted;
  h->nOutputQuality = s.outputQuality;
  h->bAutoSplitByFps = s.autoSplitByFps;
  SetFpsThreshold(*h, s.fpsThreshold);
  if (s.videoConvert) {
    std::memcpy(h->nVideoParam, s.videoParam, sizeof h->nVideoParam);
    h->nSaturation = s.saturation;
    h->nHue = s.hue;
    h->nBrightness = s.brightness;
    h->nContrast = s.contrast;
  }
  if (!s.passwords.empty()) {
    const size_t count = std::min<size_t>(s.passwords.size(), kMaxPasswords);
    if (s.passwords.size() > count)
      GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun: %zu remembered passwords, only the first %d are used",
                             s.passwords.size(), kMaxPasswords);
    // The old entries are cleared first and each copy leaves out the last byte, so every password
    // ends in a zero.
    explicit_bzero(h->szPwd, sizeof h->szPwd);
    for (size_t i = 0; i < count; ++i)
      std::memcpy(h->szPwd[i], s.passwords[i].data(), std::min<size_t>(s.passwords[i].size(), kPasswordBytes - 1));
    // Stored last, with release order: whoever reads a nonzero count with acquire order also sees
    // the password bytes written before it.
    StoreRelease(h->nPwdNum, static_cast<int32_t>(count));
  }
  h->nTwoFrameDiffTime = s.twoFrameDiffTime < 0 ? 0 : s.twoFrameDiffTime;
  h->bXml = 0;
  h->nOutputFormat = s.outputFormat;
}

// The header is shared by every worker: the next worker's passwords go in
// only once the previous worker has taken (and wiped) its own.
bool CConvertWorkerRun::WaitPasswordsTaken() {
  if (m_settings.passwords.empty()) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerLeaveMs);
  while (LoadAcquire(Header()->nPwdNum) != 0) {
    // When the time is up without a stop request the answer is true, so one worker that never took
    // its passwords cannot hold up the rest of the run. False is returned only for a stop.
    if (m_stopThread || std::chrono::steady_clock::now() > until) return !m_stopThread;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Returns the worker's process id, or 0 after logging the failure. The caller holds m_lock.
pid_t CConvertWorkerRun::Spawn(int slot) {
  const WorkerPlaces p = PlacesOf(slot, m_slots);
  std::vector<std::string> args = {m_workerPath,
                                   m_section->Name(),
                                   std::to_string(p.paramOffset),
                                   std::to_string(p.readSize),
                                   std::to_string(p.statusOffset),
                                   std::to_string(p.writeSize)};
  if (!m_settings.settingsFile.empty()) args.push_back(m_settings.settingsFile);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or change from here until the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!m_consoleFile.empty()) {
    // Opened for appending, since several workers write to the same file. Standard error is then
    // made a copy of descriptor 1, which must already be the file at that point.
    posix_spawn_file_actions_addopen(&actions, 1, m_consoleFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Nothing but the three standard descriptors goes to the worker.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the signal mask of the thread that spawns it; the empty mask keeps signals
  // blocked here from staying blocked in the worker.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // A path that is not absolute is refused without a try, as it would depend on the current
  // folder. posix_spawn returns its error number instead of setting errno.
  const int error = m_workerPath.empty() || m_workerPath[0] != '/'
                        ? ENOENT
                        : posix_spawn(&pid, m_workerPath.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::string line;
    for (size_t i = 0; i + 1 < argv.size(); ++i) line += (i ? " " : "") + args[i];
    GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun::StartThread: posix_spawn(%s) fail, error=%d", line.c_str(),
                           error);
    return 0;
  }
  return pid;
}

void CConvertWorkerRun::StartThread() {
  size_t next = 0;
  while (!m_stopThread) {
    // The result is not looked at: after a timeout the loop checks the stop request and the slots
    // just the same. If Poll sets the event between the count below and the Reset, that costs one
    // wait of a second, not the run.
    m_slotEvent.Wait(1000);
    if (m_stopThread) break;
    if (m_running.load() >= m_slots) {
      m_slotEvent.Reset();
      continue;
    }
    // A slot is free once its earlier worker has left, so that no more
    // workers than slots are ever alive.
    int slot = -1;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (int i = 0; i < m_slots && slot < 0; ++i) {
        if (LoadAcquire(Slot(i)->nState) != 0) continue;
        // A waitpid answer of 0 means the worker still lives. Any other answer, also -1 for a
        // process already collected, frees the slot.
        if (m_pids[i] > 0 && waitpid(m_pids[i], nullptr, WNOHANG) == 0) continue;
        m_pids[i] = 0;
        slot = i;
      }
    }
    if (slot < 0) {
      // A finished worker still leaving: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (next >= m_jobs.size()) break;
    const ConvertRange& job = m_jobs[next];
    const size_t index = next++;
    const int user = UserValueOf(job);
    // Called without m_lock, so a slow path function does not block Poll.
    const std::string output = m_outputPath(job, index);
    std::string error;
    if (output.empty()) error = "no output path";
    ST_ConvertJobStatus* status = Status(slot);
    // Cleared before nState becomes 1, otherwise Poll could take the previous job's message for
    // this one's.
    StoreRelease(status->bNewMsg, 0);
    status->nUser = user;
    if (error.empty()) FillJobSlot(job, m_settings.mute ? -1 : AudioFileIndex(job), output, Slot(slot), &error);
    if (!error.empty()) {
      // A job that does not fit a slot is refused and counted as failed.
      GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun::StartThread: job %zu refused: %s", index, error.c_str());
      Queue({1, kEndFailed, user});
      continue;
    }
    if (m_stopThread || !WaitPasswordsTaken()) break;
    FillHeader();
    if (m_stopThread) break;
    pid_t pid;
    {
      // State, process id and user value change under one lock, because Poll takes a slot with
      // state 1 and process id 0 for a worker that has died.
      std::lock_guard<std::mutex> guard(m_lock);
      StoreRelease(Slot(slot)->nState, 1);
      pid = Spawn(slot);
      if (pid > 0) {
        m_pids[slot] = pid;
        m_users[slot] = user;
        m_lastPasswordWorker = pid;
        ++m_running;
      } else {
        StoreRelease(Slot(slot)->nState, 0);
        // Pushed directly, as Queue would lock m_lock a second time. m_running was not raised for
        // this job, and Poll does not lower it for queued messages.
        m_queued.push_back({1, kEndFailed, user});
      }
    }
  }
}

// Messages are gathered under m_lock but delivered after it is released, so the message function
// may call Stop, which takes the lock itself.
void CConvertWorkerRun::Poll() {
  if (!m_section || !m_converting) return;
  std::vector<std::pair<WorkerMessage, bool>> messages;  // with: came from a started worker
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const WorkerMessage& m : m_queued) messages.push_back({m, false});
    m_queued.clear();
    for (int i = 0; i < m_slots; ++i) {
      ST_ConvertJobSlot* slot = Slot(i);
      if (LoadAcquire(slot->nState) != 1) continue;
      ST_ConvertJobStatus* status = Status(i);
      // The id is already 0 when an earlier poll saw the exit but still found an unfinished
      // message to deliver; this poll then reports the failure.
      bool gone = m_pids[i] == 0;
      if (!gone) {
        int wstatus = 0;
        // The exit is checked before the mailbox. The other way round, a worker that posts its end
        // and leaves in between would be reported as failed.
        if (waitpid(m_pids[i], &wstatus, WNOHANG) == m_pids[i]) {
          m_pids[i] = 0;
          gone = true;
        }
      }
      if (LoadAcquire(status->bNewMsg) == 1) {
        const bool finished = LoadAcquire(status->bFinished) == 1;
        WorkerMessage m{status->nMsgType, status->nMsgValue, m_users[i]};
        // A finished worker stays in its slot until it has left (the start
        // thread reaps it before it reuses the slot).
        if (finished) StoreRelease(slot->nState, 0);
        StoreRelease(status->bNewMsg, 0);
        // What a worker wrote is checked before it is believed.
        const bool leftOut = m.type == kLeftOutMessage && LeftOutSegment(m.value) < kMaxSegments &&
                             LeftOutChannel(m.value) <= kMaxChannel &&
                             m.value == LeftOutValue(LeftOutSegment(m.value), LeftOutChannel(m.value));
        // An unknown type is dropped while the job still runs. A bad finished message becomes a
        // failure instead, since its slot is already given back and the job must still be counted
        // down.
        if ((!leftOut && (m.type < 0 || m.type > 3)) || (finished && m.type != 1)) {
          GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun::Poll: slot %d sent type %d value %d", i, m.type,
                                 m.value);
          if (!finished) continue;
          m = {1, kEndFailed, m_users[i]};
        }
        if (m.type == 1 && !finished) m.type = 3, m.value = 10000;  // an end without bFinished is not an end
        if (m.type == 2) m.value = std::clamp(m.value, 0, 100);
        if (m.type == 3) m.value = std::clamp(m.value, 0, 10000);
        messages.push_back({m, true});
      } else if (gone) {
        // The worker left without its finished message.
        GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun::Poll: the worker of slot %d ended without finishing", i);
        StoreRelease(slot->nState, 0);
        messages.push_back({{1, kEndFailed, m_users[i]}, true});
      }
    }
  }
  for (const auto& [m, started] : messages) {
    // The message function may have stopped the run; the messages left over are then dropped.
    if (!m_converting) break;
    if (m.type == 1) {
      if (m.value != 0) ++m_failed;
      --m_remain;
      if (started) --m_running;
      if (m_onMessage) m_onMessage(m);
      if (m_remain <= 0) {
        Stop();
        break;
      }
      if (m_running.load() < m_slots) m_slotEvent.Set();
    } else if (m_onMessage) {
      m_onMessage(m);
    }
  }
}

void CConvertWorkerRun::StopThread() {
  // The request is set before the event, so that the woken thread finds it.
  m_stopThread = true;
  m_slotEvent.Set();
  if (!m_thread.joinable()) return;
  // The thread looks at the stop request at least once a second; one that
  // has not ended in time is logged and joined by the destructor.
  if (m_threadEnded.Wait(kThreadStopMs)) m_thread.join();
  else GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun: the start thread did not end within %u ms", kThreadStopMs);
}

void CConvertWorkerRun::ReapAll(int waitMs) {
  std::vector<pid_t> pids;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The ids are moved out under the lock, so nobody else waits for the same process and the lock
    // is free during the wait.
    for (pid_t& p : m_pids)
      if (p > 0) pids.push_back(p), p = 0;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!pids.empty()) {
    for (auto it = pids.begin(); it != pids.end();) it = waitpid(*it, nullptr, WNOHANG) != 0 ? pids.erase(it) : it + 1;
    if (pids.empty()) break;
    if (std::chrono::steady_clock::now() >= until) {
      for (pid_t p : pids) {
        GetLogFile()->WriteLog(kLogError, "CConvertWorkerRun: worker %d did not leave in time; killed", p);
        kill(p, SIGKILL);
        // Blocks only until the killed process is gone, and collects it so that no zombie stays
        // behind.
        waitpid(p, nullptr, 0);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void CConvertWorkerRun::Stop() {
  if (m_section)
    for (int i = 0; i < m_slots; ++i) StoreRelease(Slot(i)->nState, 0);
  const bool wasConverting = m_converting;
  m_converting = false;
  StopThread();
  if (wasConverting) ReapAll(kWorkerLeaveMs);
  // Passwords no worker took do not stay in the section.
  if (m_section && !m_thread.joinable()) {
    explicit_bzero(Header()->szPwd, sizeof Header()->szPwd);
    StoreRelease(Header()->nPwdNum, 0);
  }
}

}  // namespace lunoq::convert
