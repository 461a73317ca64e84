#include "TaskPool.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "DetachedThreads.h"
#include "helper/LogFile.h"

namespace {

// Extra time Stop gives a thread that is reporting its task at the moment
// the stop's wait runs out.
constexpr uint32_t kGateGraceMs = 100;

uint32_t MsUntil(std::chrono::steady_clock::time_point deadline) {
  auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<uint32_t>(left);
}

}  // namespace

CTaskThread::CTaskThread(CTaskPoolMgr* pool, std::shared_ptr<TaskPoolGate> gate)
    : m_pPool(pool), m_gate(std::move(gate)) {}

void CTaskThread::SetTask(ThrdPoolTask* task) {
  m_pTask.store(task);
  m_wake.Set();
}

void CTaskThread::RequestStop() {
  StopEvent().Set();
  m_wake.Set();
}

uint32_t CTaskThread::Run() {
  for (;;) {
    // A task handed over before the stop request is still run.
    if (ThrdPoolTask* task = m_pTask.load()) {
      task->Run();
      std::shared_lock<std::shared_timed_mutex> gate(m_gate->mutex);
      // The pool was stopped without waiting for this task and may be gone.
      if (m_gate->closed.load()) return 0;
      m_pPool->OnTaskFinished(this, task);
      continue;
    }
    if (IsStopRequested()) return 0;
    m_wake.Wait(lunoq::kInfinite);
  }
}

CTaskPoolMgr::CTaskPoolMgr() : m_gate(std::make_shared<TaskPoolGate>()) {}

CTaskPoolMgr::~CTaskPoolMgr() { Stop(); }

int CTaskPoolMgr::Start(int32_t minThreads, int32_t maxThreads) {
  const auto inBounds = [](int32_t n) {
    return n >= static_cast<int32_t>(kTaskPoolMinBound) && n <= static_cast<int32_t>(kTaskPoolMaxBound);
  };
  if (!inBounds(minThreads) || !inBounds(maxThreads) || minThreads > maxThreads) {
    GetLogFile()->WriteLog(kLogError, "CTaskPoolMgr::Start: bounds min=%d max=%d refused", minThreads, maxThreads);
    return 0;
  }
  if (m_dispatcher.IsThreadHeld() || m_bStopped) return 0;
  m_minThreads = static_cast<uint32_t>(minThreads);
  m_maxThreads = static_cast<uint32_t>(maxThreads);
  if (!m_dispatcher.StartThread(&CTaskPoolMgr::DispatchThreadProc, this)) {
    GetLogFile()->WriteLog(kLogError, "CTaskPoolMgr::Start: dispatcher thread not started");
    return 0;
  }
  CreateThreads(m_minThreads);
  GetLogFile()->WriteLog(kLogInfo, "CTaskPoolMgr::Start: min=%d max=%d", minThreads, maxThreads);
  return 1;
}

int CTaskPoolMgr::AddTaskToPool(ThrdPoolTask* task) {
  // Key 0 is the dispatcher's stop signal, so a null task cannot be posted.
  if (!task) return 0;
  {
    CAutoLock lock(&m_taskLock);
    m_tasks.push_back(task);
  }
  m_port.Post(reinterpret_cast<uintptr_t>(task));
  return 1;
}

int CTaskPoolMgr::SetFinishedCallback(TaskFinishedCallback function, intptr_t user) {
  CAutoLock lock(&m_taskLock);
  m_finishedCallback = function;
  m_finishedUser = user;
  return 1;
}

int CTaskPoolMgr::GetTaskNum() {
  CAutoLock lock(&m_taskLock);
  return static_cast<int>(m_tasks.size());
}

int CTaskPoolMgr::GetIdleThreadNum() {
  CAutoLock lock(&m_threadLock);
  return static_cast<int>(m_idleThreads.size());
}

int CTaskPoolMgr::GetWorkThreadNum() {
  CAutoLock lock(&m_threadLock);
  return static_cast<int>(m_allThreads.size() - m_idleThreads.size());
}

uint32_t CTaskPoolMgr::DispatchThreadProc(void* argument) {
  static_cast<CTaskPoolMgr*>(argument)->DispatchTasks();
  return 0;
}

void CTaskPoolMgr::DispatchTasks() {
  for (;;) {
    uintptr_t key = 0;
    const bool got = m_port.Get(kDispatchWaitMs, &key);
    if (got && key == 0) return;
    // A packet or a time-out hands over at most one task.
    if (!HasTask()) continue;
    CTaskThread* thread = PopIdleThread();
    if (!thread) continue;
    ThrdPoolTask* task = PopTask();
    if (!task) {  // only this thread takes tasks, so it stays queued; kept for safety
      PushIdleThread(thread);
      continue;
    }
    thread->SetTask(task);
  }
}

void CTaskPoolMgr::CreateThreads(uint32_t count) {
  CAutoLock lock(&m_threadLock);
  for (uint32_t i = 0; i < count; ++i) {
    auto* thread = new CTaskThread(this, m_gate);
    if (!thread->StartThread(nullptr, nullptr)) {
      GetLogFile()->WriteLog(kLogError, "CTaskPoolMgr::CreateThreads: thread %u of %u not started", i + 1, count);
      delete thread;
      return;
    }
    m_allThreads.push_back(thread);
    m_idleThreads.push_back(thread);
  }
}

CTaskThread* CTaskPoolMgr::PopIdleThread() {
  CAutoLock lock(&m_threadLock);
  if (m_idleThreads.empty()) {
    const uint32_t busy = static_cast<uint32_t>(m_allThreads.size() - m_idleThreads.size());
    if (busy < m_maxThreads) CreateThreads(std::min(m_minThreads, m_maxThreads - busy));
  }
  if (m_idleThreads.empty()) return nullptr;
  CTaskThread* thread = m_idleThreads.front();
  m_idleThreads.pop_front();
  return thread;
}

void CTaskPoolMgr::PushIdleThread(CTaskThread* thread) {
  CAutoLock lock(&m_threadLock);
  m_idleThreads.push_back(thread);
}

ThrdPoolTask* CTaskPoolMgr::PopTask() {
  CAutoLock lock(&m_taskLock);
  if (m_tasks.empty()) return nullptr;
  ThrdPoolTask* task = m_tasks.front();
  m_tasks.pop_front();
  return task;
}

bool CTaskPoolMgr::HasTask() {
  CAutoLock lock(&m_taskLock);
  return !m_tasks.empty();
}

void CTaskPoolMgr::OnTaskFinished(CTaskThread* thread, ThrdPoolTask* task) {
  TaskFinishedCallback callback;
  intptr_t user;
  {
    CAutoLock lock(&m_taskLock);
    callback = m_finishedCallback;
    user = m_finishedUser;
  }
  if (callback) callback(user, this, task);
  // The task is cleared before the thread is idle: the dispatcher hands the
  // next one only to a thread it takes from the idle list.
  thread->m_pTask.store(nullptr);
  PushIdleThread(thread);
  RunIdleHook(thread);
}

void CTaskPoolMgr::RunIdleHook(CTaskThread* thread) {
  if (IdleHook hook = m_idleHook.load()) hook(m_idleHookUser, thread);
}

std::vector<CBaseThread*> CTaskPoolMgr::TakeLeftThreads() {
  std::vector<CBaseThread*> threads;
  threads.swap(m_leftThreads);
  return threads;
}

int CTaskPoolMgr::Stop() {
  if (m_bStopped) return 1;
  m_bStopped = true;

  // The dispatcher runs none of the caller's code and ends at the packet.
  m_port.Post(0);
  m_dispatcher.StopThread(lunoq::kInfinite);

  // The threads are stopped without holding the thread lock: a thread that
  // finishes its task takes that lock to go idle.
  std::vector<CTaskThread*> threads;
  {
    CAutoLock lock(&m_threadLock);
    threads.assign(m_allThreads.begin(), m_allThreads.end());
  }
  m_bStopping = true;
  for (CTaskThread* thread : threads) thread->RequestStop();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTaskThreadStopWaitMs);
  std::vector<CTaskThread*> joined;
  std::vector<CTaskThread*> left;
  for (CTaskThread* thread : threads) {
    if (thread->StopThread(MsUntil(deadline))) joined.push_back(thread);
    else left.push_back(thread);
  }

  // Close the gate: from here on no thread left running reports to the pool,
  // and none is reporting once the exclusive lock is held.
  {
    std::unique_lock<std::shared_timed_mutex> gate(m_gate->mutex, std::defer_lock);
    const bool held = left.empty() ? (gate.lock(), true)
                                   : gate.try_lock_until(std::max(deadline, std::chrono::steady_clock::now()) +
                                                         std::chrono::milliseconds(kGateGraceMs));
    m_gate->closed = true;
    if (!held) {
      m_bCanBeFreed = false;
      GetLogFile()->WriteLog(kLogError, "CTaskPoolMgr::Stop: a thread still reports a task; the pool is kept");
    }
  }

  for (CTaskThread* thread : joined) delete thread;
  for (CTaskThread* thread : left) {
    GetLogFile()->WriteLog(2, "CTaskPoolMgr::Stop: task thread %u still runs its task after %u ms; left running",
                           thread->GetThreadId(), kTaskThreadStopWaitMs);
    if (m_bCanBeFreed) workpool::KeepDetachedThread(thread);
    else m_leftThreads.push_back(thread);
  }
  m_nDetached = static_cast<int>(left.size());
  {
    CAutoLock lock(&m_threadLock);
    m_allThreads.clear();
    m_idleThreads.clear();
  }
  workpool::ReapDetachedThreads();
  GetLogFile()->WriteLog(1, "CTaskPoolMgr::Stop: %zu threads stopped, %zu left running, %d tasks never run",
                         joined.size(), left.size(), GetTaskNum());
  return 1;
}
