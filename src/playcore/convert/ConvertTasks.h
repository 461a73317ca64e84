// The share of the machine a conversion uses: a task pool (libworkpool) on
// which the files of a segment decode side by side, the tiles are scaled
// and the encoder runs while the next pictures are read, and the thread
// count the encoders are given.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Event.h"
#include "workpool/workpool.h"

// The thread count of a conversion when the process sets none: every
// processor the process may run on. ConvertThreads() answers what is set.
void SetConvertThreads(int threads);
int ConvertThreads();
// The thread count handed to an encoder: 0 (the encoder's own choice for
// the whole machine) when the process set none.
int ConvertEncoderThreads();

class CConvertTasks {
 public:
  // threads: how many run at once, the caller's thread among them; below 2
  // every piece of work runs on the caller's thread and no pool is started.
  explicit CConvertTasks(int threads);
  ~CConvertTasks();
  CConvertTasks(const CConvertTasks&) = delete;
  CConvertTasks& operator=(const CConvertTasks&) = delete;

  int Threads() const { return m_threads; }
  // Calls work(i) for every i below count, at most Threads() at once, and
  // returns when every call has returned.
  void ForEach(int count, const std::function<void(int)>& work);
  // Runs work on a pool thread (on the caller's when there is no pool) until
  // Join; one piece at a time.
  void Start(std::function<void()> work);
  // Waits for the work Start began; at once when there is none.
  void Join();
  // Queues a task of the caller's that runs beside all of the above for as
  // long as it likes (the caller keeps it alive until its Run returned).
  // False when there is no pool: the caller then does the work itself.
  bool Post(ThrdPoolTask* task);

 private:
  class Helper;
  class Single;
  // The pieces of one participant (0 the caller, 1.. the helpers).
  void Drain(int share);

  const int m_threads;
  CTaskPoolMgr* m_pool = nullptr;
  // The batch of ForEach: its pieces, how many share them, the helpers still running.
  const std::function<void(int)>* m_work = nullptr;
  int m_count = 0;
  int m_shares = 1;
  std::atomic<int> m_helpersLeft{0};
  lunoq::Event m_batchDone{true, false};
  std::vector<std::unique_ptr<Helper>> m_helpers;
  // The work of Start.
  std::unique_ptr<Single> m_single;
  bool m_singleRunning = false;
};
