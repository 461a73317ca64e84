#include "TickPool.h"

#include <algorithm>

#include "DetachedThreads.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/SystemTime.h"
#include "platform/Thread.h"

void CWorkThread::AddObject(ThrdPoolObject* object) {
  CAutoLock lock(&m_lock);
  m_objects.insert(object);
  // Linked under the worker's lock: its first tick may already remove it.
  object->m_pWorkThread = this;
}

int CWorkThread::DelObject(ThrdPoolObject* object) {
  CAutoLock lock(&m_lock);
  if (m_objects.erase(object) == 0) return 0;
  object->m_pWorkThread = nullptr;
  return 1;
}

int CWorkThread::GetObjectNum() {
  CAutoLock lock(&m_lock);
  return static_cast<int>(m_objects.size());
}

void CWorkThread::ClearObjectLinks(bool takeLock) {
  CAutoLock lock(takeLock ? &m_lock : nullptr);
  for (ThrdPoolObject* object : m_objects) {
    if (object->m_pWorkThread == this) object->m_pWorkThread = nullptr;
  }
}

uint32_t CWorkThread::Run() {
  uint32_t last = lunoq::TickCount32();
  while (!IsStopRequested()) {
    if (IsTickElapsed(last, kTickIntervalMs)) {
      {
        CAutoLock lock(&m_lock);
        // A tick may remove objects, itself included: the pass walks a copy
        // and skips what is no longer held. Objects added by a tick are
        // ticked from the next pass on.
        m_pass.assign(m_objects.begin(), m_objects.end());
        for (ThrdPoolObject* object : m_pass) {
          // A stopping worker calls no further ticks: after a stop that gave
          // up on it, its objects may already be gone.
          if (IsStopRequested()) break;
          if (m_objects.count(object)) object->Tick();
        }
      }
      last = lunoq::TickCount32();
    }
    WaitForStop(kTickIntervalMs);
  }
  return 0;
}

CThrdPoolMgr::~CThrdPoolMgr() { Stop(); }

int CThrdPoolMgr::Start(int32_t threads) { return Start(threads, lunoq::UsableProcessorCount()); }

int CThrdPoolMgr::Start(int32_t threads, int32_t processors) {
  if (m_bStarted) return 1;
  if (threads <= 0) threads = 2 * std::max(processors, 0);
  m_nWorkerCount = std::min(threads, kMaxTickWorkers);
  m_nDetached = 0;
  if (m_nWorkerCount <= 0) {
    m_nWorkerCount = 0;
    m_bStarted = 1;
    GetLogFile()->WriteLog(kLogError, "CThrdPoolMgr::Start: no processors reported; no workers");
    return 1;
  }
  for (int i = 0; i < m_nWorkerCount; ++i) {
    m_workers[i] = new CWorkThread;
    if (!m_workers[i]->StartThread(nullptr, nullptr))
      GetLogFile()->WriteLog(kLogError, "CThrdPoolMgr::Start: worker %d not started", i);
  }
  m_bStarted = 1;
  GetLogFile()->WriteLog(kLogInfo, "CThrdPoolMgr::Start: %d workers", m_nWorkerCount);
  return 1;
}

int CThrdPoolMgr::Stop() {
  if (!m_bStarted) return 0;
  int detached = 0;
  for (int i = 0; i < m_nWorkerCount; ++i) {
    CWorkThread* worker = m_workers[i];
    m_workers[i] = nullptr;
    if (!worker) continue;
    // A worker that never started is not held: StopThread answers 0 at once.
    const bool running = worker->IsThreadHeld();
    if (!running || worker->StopThread(kWorkerStopWaitMs)) {
      worker->ClearObjectLinks(true);
      delete worker;
      continue;
    }
    // Still in a tick: its objects are let go, the worker itself is kept
    // until its thread ends.
    GetLogFile()->WriteLog(2, "CThrdPoolMgr::Stop: worker %d still in a tick after %u ms; left running", i,
                           kWorkerStopWaitMs);
    worker->ClearObjectLinks(false);
    workpool::KeepDetachedThread(worker);
    ++detached;
  }
  m_nWorkerCount = 0;
  m_bStarted = 0;
  m_nDetached = detached;
  workpool::ReapDetachedThreads();
  return 1;
}

int CThrdPoolMgr::AddObject(ThrdPoolObject* object) {
  if (m_nWorkerCount <= 0 || !object) return 0;
  CAutoLock lock(&m_lock);
  int chosen = 0;
  int fewest = m_workers[0]->GetObjectNum();
  for (int i = 1; i < m_nWorkerCount; ++i) {
    const int count = m_workers[i]->GetObjectNum();
    if (count < fewest) {
      fewest = count;
      chosen = i;
    }
  }
  m_workers[chosen]->AddObject(object);
  return 1;
}
