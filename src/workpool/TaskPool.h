// The task pool behind the THRDPOOL_ task functions: a dispatcher thread
// hands queued tasks, one per wake-up, to idle task threads; the pool grows
// its threads on demand between a minimum and a maximum.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "BaseThread.h"
#include "CompletionQueue.h"
#include "helper/Lock.h"
#include "platform/Event.h"
#include "workpool.h"

// Bounds of both thread counts.
inline constexpr uint32_t kTaskPoolMinBound = 1;
inline constexpr uint32_t kTaskPoolMaxBound = 254;
// How long the dispatcher waits for a packet before it retries tasks that
// found no idle thread.
inline constexpr uint32_t kDispatchWaitMs = 500;
// How long Stop waits, in all, for the task threads to finish their tasks.
inline constexpr uint32_t kTaskThreadStopWaitMs = 3000;

// What a task thread shares with its pool and keeps after a stop that left
// it running: once closed, the thread never touches the pool again.
struct TaskPoolGate {
  // Held shared while a thread reports a finished task, exclusively by Stop
  // when it closes the gate.
  std::shared_timed_mutex mutex;
  // Set by Stop; a thread tests it with mutex held shared.
  std::atomic<bool> closed{false};
};

class CTaskThread : public CBaseThread {
 public:
  CTaskThread(CTaskPoolMgr* pool, std::shared_ptr<TaskPoolGate> gate);

  // Hands the thread a task and wakes it.
  void SetTask(ThrdPoolTask* task);
  bool HasTask() const { return m_pTask.load() != nullptr; }
  // Sets the stop event and wakes the thread. A stored task is still run.
  void RequestStop();

  uint32_t Run() override;

 private:
  friend class CTaskPoolMgr;

  CTaskPoolMgr* const m_pPool;
  const std::shared_ptr<TaskPoolGate> m_gate;
  std::atomic<ThrdPoolTask*> m_pTask{nullptr};
  // Stands for the thread's suspend and resume: a wake given before the
  // thread sleeps is kept, so a task handed over while the thread is on its
  // way to sleep is run at once.
  lunoq::Event m_wake{false, false};
};

class CTaskPoolMgr {
 public:
  CTaskPoolMgr();
  virtual ~CTaskPoolMgr();
  CTaskPoolMgr(const CTaskPoolMgr&) = delete;
  CTaskPoolMgr& operator=(const CTaskPoolMgr&) = delete;

  // 1 when started; 0 for bounds outside 1..254 or min > max, or when the
  // dispatcher thread cannot be started.
  int Start(int32_t minThreads, int32_t maxThreads);
  // 0 for a null task, else 1.
  int AddTaskToPool(ThrdPoolTask* task);
  int SetFinishedCallback(TaskFinishedCallback function, intptr_t user);
  int GetTaskNum();
  int GetIdleThreadNum();
  int GetWorkThreadNum();
  // Stops the dispatcher, then every task thread; always 1. A second call
  // does nothing.
  int Stop();
  // False when a task thread left running may still use the pool: the pool
  // must then not be freed before those threads, which TakeLeftThreads hands
  // over, have ended.
  bool CanBeFreed() const { return m_bCanBeFreed; }
  std::vector<CBaseThread*> TakeLeftThreads();

  // For tests: true once Stop has stopped the dispatcher and is stopping the
  // task threads; task threads left running by the last Stop.
  bool IsStopping() const { return m_bStopping.load(); }
  int GetDetachedThreadNum() const { return m_nDetached; }
  // For tests: called on a task thread after it has put itself on the idle
  // list and before it sleeps.
  using IdleHook = void (*)(intptr_t user, CTaskThread* thread);
  void SetIdleHook(IdleHook hook, intptr_t user) {
    m_idleHookUser = user;
    m_idleHook = hook;
  }

 private:
  friend class CTaskThread;

  static uint32_t DispatchThreadProc(void* argument);
  void DispatchTasks();
  void CreateThreads(uint32_t count);
  CTaskThread* PopIdleThread();
  void PushIdleThread(CTaskThread* thread);
  ThrdPoolTask* PopTask();
  bool HasTask();
  // Runs on the task thread with its gate held shared.
  void OnTaskFinished(CTaskThread* thread, ThrdPoolTask* task);
  void RunIdleHook(CTaskThread* thread);

  CBaseThread m_dispatcher;
  CCompletionQueue m_port;
  CMutexLock m_taskLock;
  TaskFinishedCallback m_finishedCallback = nullptr;  // under m_taskLock
  intptr_t m_finishedUser = 0;                        // under m_taskLock
  std::list<ThrdPoolTask*> m_tasks;
  CMutexLock m_threadLock;
  std::list<CTaskThread*> m_allThreads;
  uint32_t m_minThreads = 0;
  uint32_t m_maxThreads = 0;
  std::list<CTaskThread*> m_idleThreads;
  std::shared_ptr<TaskPoolGate> m_gate;
  std::atomic<bool> m_bStopping{false};
  bool m_bStopped = false;
  bool m_bCanBeFreed = true;
  int m_nDetached = 0;
  std::vector<CBaseThread*> m_leftThreads;  // only while the pool cannot be freed
  std::atomic<IdleHook> m_idleHook{nullptr};
  intptr_t m_idleHookUser = 0;
};
