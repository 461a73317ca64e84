#include "playcore/convert/ConvertTasks.h"

#include <algorithm>

#include "helper/LogFile.h"
#include "platform/Thread.h"

namespace {

std::atomic<int> g_convertThreads{0};

}  // namespace

void SetConvertThreads(int threads) { g_convertThreads = std::max(0, threads); }

int ConvertThreads() {
  const int set = g_convertThreads.load();
  if (set > 0) return set;
  return lunoq::UsableProcessorCount();
}

int ConvertEncoderThreads() { return g_convertThreads.load(); }

class CConvertTasks::Helper : public ThrdPoolTask {
 public:
  Helper(CConvertTasks* owner, int share) : m_owner(owner), m_share(share) {}
  void Run() override {
    m_owner->Drain(m_share);
    if (m_owner->m_helpersLeft.fetch_sub(1) == 1) m_owner->m_batchDone.Set();
  }

 private:
  CConvertTasks* const m_owner;
  const int m_share;
};

class CConvertTasks::Single : public ThrdPoolTask {
 public:
  void Run() override {
    m_work();
    m_work = nullptr;
    m_done.Set();
  }
  std::function<void()> m_work;
  lunoq::Event m_done{true, false};
};

CConvertTasks::CConvertTasks(int threads) : m_threads(std::max(1, threads)), m_single(std::make_unique<Single>()) {
  if (m_threads < 2) return;
  // Up to threads - 1 helpers and the piece of Start run at once; a thread
  // that has just finished counts as busy for a moment, so the pool may grow
  // to twice that rather than let a task wait for the dispatcher's time-out.
  const int least = std::min(m_threads, 254);
  m_pool = THRDPOOL_StartTaskPool(least, std::min(2 * least + 2, 254));
  if (!m_pool) {
    GetLogFile()->WriteLog(kLogError, "CConvertTasks: no task pool of %d threads, converting on one", least);
    return;
  }
  for (int i = 1; i < m_threads; ++i) m_helpers.push_back(std::make_unique<Helper>(this, i));
}

CConvertTasks::~CConvertTasks() {
  Join();
  if (m_pool) THRDPOOL_StopTaskPool(m_pool);
}

void CConvertTasks::Drain(int share) {
  // Each takes every shares-th piece from its own: on a loaded machine a
  // helper may start late, and a caller that took whatever was left would
  // end up doing most pieces itself.
  for (int i = share; i < m_count; i += m_shares) (*m_work)(i);
}

void CConvertTasks::ForEach(int count, const std::function<void(int)>& work) {
  if (count <= 0) return;
  const int helpers = m_pool ? std::min(count - 1, static_cast<int>(m_helpers.size())) : 0;
  if (helpers == 0) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  m_work = &work;
  m_count = count;
  m_shares = helpers + 1;
  m_batchDone.Reset();
  m_helpersLeft = helpers;
  for (int i = 0; i < helpers; ++i) {
    Helper* helper = m_helpers[static_cast<size_t>(i)].get();
    if (!THRDPOOL_AddTPTask(m_pool, helper)) helper->Run();  // its share on the caller's thread
  }
  Drain(0);
  m_batchDone.Wait();
  m_work = nullptr;
}

void CConvertTasks::Start(std::function<void()> work) {
  Join();
  if (!work) return;
  if (!m_pool) {
    work();
    return;
  }
  m_single->m_work = std::move(work);
  m_single->m_done.Reset();
  if (!THRDPOOL_AddTPTask(m_pool, m_single.get())) {
    m_single->Run();
    return;
  }
  m_singleRunning = true;
}

void CConvertTasks::Join() {
  if (!m_singleRunning) return;
  m_single->m_done.Wait();
  m_singleRunning = false;
}

bool CConvertTasks::Post(ThrdPoolTask* task) { return m_pool && task && THRDPOOL_AddTPTask(m_pool, task); }
