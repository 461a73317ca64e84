// A multi-convert run through LunoqConvert worker processes, without a
// window: the run's private shared memory, a start thread that fills a free
// job slot and starts a worker whenever fewer run than there are slots, the
// one-second poll that fetches the workers' mailboxes (and sees a worker
// that died), the counters of the run, and a bounded cooperative stop. The
// dialog calls Poll from its one-second timer on its own thread and shows
// what the message function reports.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LunoqConvert/ConvertShare.h"
#include "LunoqPlayer/convert/ConvertJobList.h"
#include "platform/Event.h"
#include "platform/SharedMemory.h"

namespace lunoq::convert {

struct WorkerRunSettings {
  std::string pluginName;
  int maxIFrame = 250;
  int keepEncrypted = 0;
  int outputQuality = 0;  // 1..8, 0 the engine's own
  int outputFormat = 0;   // 0 AVI, 1 MP4
  int autoSplitByFps = 0;
  double fpsThreshold = 0;
  int twoFrameDiffTime = 0;
  bool mute = false;
  bool videoConvert = false;
  int videoParam[16] = {};
  int saturation = 0, hue = 0, brightness = 0, contrast = 0;
  std::vector<std::string> passwords;  // at most 16 are handed on
  // The settings file the main program uses (the workers read the overlay
  // keys from it); empty: the program folder's Player.ini.
  std::string settingsFile;
};

// One conversion message of a worker: the engine's (type, value), or a
// recording left out of the job (type kLeftOutMessage, value as
// LeftOutValue), and the job's user value (naming group << 16 | channel).
struct WorkerMessage {
  int type = 0;
  int value = 0;
  int user = 0;
};

class CConvertWorkerRun {
 public:
  // The section name's prefix; the user id and a random part follow.
  static constexpr const char* kSectionPrefix = "Lunoq_convertor_mem";

  using OutputPathFn = std::function<std::string(const ConvertRange& job, size_t index)>;
  using MessageFn = std::function<void(const WorkerMessage& message)>;

  // workerPath: the worker program by absolute path (the program folder's
  // "LunoqConvert" when empty); consoleFile: where the workers' console
  // lines go (inherited standard output when empty).
  CConvertWorkerRun(int slots, std::string workerPath = {}, std::string consoleFile = {});
  ~CConvertWorkerRun();
  CConvertWorkerRun(const CConvertWorkerRun&) = delete;
  CConvertWorkerRun& operator=(const CConvertWorkerRun&) = delete;

  // The section was made and mapped.
  bool IsMapped() const { return m_section != nullptr; }
  const std::string& SectionName() const;
  int Slots() const { return m_slots; }

  // Starts the start thread over the jobs (an earlier run is stopped first).
  // outputPath runs on the start thread; a job it gives no path, or that
  // does not fit a slot, or whose worker cannot be started, is counted as
  // finished with failure. onMessage runs inside Poll.
  bool Start(std::vector<ConvertRange> jobs, const WorkerRunSettings& settings, OutputPathFn outputPath,
             MessageFn onMessage);
  // The one-second poll: fetches every running slot's message, counts it
  // and hands it on. A worker that exited without a finished message is
  // reported finished with failure. Ends the run when no job is left.
  void Poll();
  // Withdraws every slot, stops the start thread (bounded wait) and reaps
  // the workers (those that do not leave in time are killed).
  void Stop();

  bool IsConverting() const { return m_converting; }
  int Running() const { return m_running.load(); }
  int Remain() const { return m_remain; }
  int Failed() const { return m_failed; }
  // The command line's four numbers for a slot.
  WorkerPlaces PlacesOfSlot(int slot) const { return PlacesOf(slot, m_slots); }

 private:
  ST_ConvertShareHeader* Header() const;
  ST_ConvertJobSlot* Slot(int i) const;
  ST_ConvertJobStatus* Status(int i) const;

  void StartThread();
  void FillHeader();
  bool WaitPasswordsTaken();
  pid_t Spawn(int slot);
  void Queue(const WorkerMessage& m);
  void Handle(const WorkerMessage& m);
  void StopThread();
  void ReapAll(int waitMs);

  const int m_slots;
  std::string m_workerPath;
  std::string m_consoleFile;
  std::unique_ptr<lunoq::SharedMemory> m_section;

  std::vector<ConvertRange> m_jobs;
  WorkerRunSettings m_settings;
  OutputPathFn m_outputPath;
  MessageFn m_onMessage;

  std::thread m_thread;
  lunoq::Event m_threadEnded{true, false};
  lunoq::Event m_slotEvent{true, true};
  std::atomic<bool> m_stopThread{false};
  std::atomic<int> m_running{0};
  int m_remain = 0;
  int m_failed = 0;
  bool m_converting = false;

  std::mutex m_lock;                   // the fields below
  std::vector<pid_t> m_pids;           // per slot: its worker until reaped, 0 none
  std::vector<int> m_users;            // per slot: the user value it was given
  std::deque<WorkerMessage> m_queued;  // messages of jobs that never reached a worker
  pid_t m_lastPasswordWorker = 0;
};

}  // namespace lunoq::convert
