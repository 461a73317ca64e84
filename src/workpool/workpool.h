// The thread-pool library (libworkpool.so): a task pool, whose dispatcher
// hands queued tasks to task threads that grow on demand between a minimum
// and a maximum, and a tick pool, whose worker threads call every registered
// object about every 15 ms.
//
// Results: 1 for success, 0 for failure or a null handle, except where a
// function says otherwise.
//
// Task pool
//   THRDPOOL_StartTaskPool(min, max) starts min task threads; both bounds
//   must lie in 1..254 and min <= max, else it returns null. Each queued task
//   wakes the dispatcher, which hands at most one task to an idle thread per
//   wake-up (a queued task or a 500-ms time-out); when no thread is idle and
//   fewer than max are busy, min(min, max - busy) threads are added.
//   The finished callback runs on the task thread after the task's work and
//   before the thread is idle again. The pool never copies or frees a task:
//   the caller keeps it alive until its finished callback has run or, without
//   a callback, until the pool has been stopped.
//   THRDPOOL_StopTaskPool stops the dispatcher and the task threads (a
//   running task is waited for, up to 3 s in all) and destroys the pool. Tasks
//   still queued are never run. A task thread whose task does not return in
//   time is logged and left running; no finished callback starts after the
//   stop has returned. Stop must not overlap calls that queue tasks.
//
// Tick pool
//   THRDPOOL_StartThrdPool(n) starts min(n, 32) workers; n <= 0 means twice
//   the number of processors. THRDPOOL_AddTPThread places an object on the
//   worker with the fewest objects (the lowest index among equal counts);
//   the worker calls ThrdPoolObject::Tick at least 15 ms after the end of its
//   previous pass, with the worker's lock held, so registering or removing an
//   object waits for the end of a running pass. A tick may remove objects of
//   its worker, itself included; a removed object gets no further tick, and
//   an object added by a tick is ticked from the next pass. THRDPOOL_StopThrdPool stops every worker (up to 3 s each; a
//   worker still in a tick is logged and left running, and calls no further
//   ticks) and clears the pool link of every object it held. Start, stop and
//   add must come from one thread.
#pragma once

#include <cstdint>

#include "platform/Export.h"

class CTaskPoolMgr;
class CThrdPoolMgr;
class CWorkThread;

// A unit of work queued on a task pool; owned by the caller.
class ThrdPoolTask {
 public:
  virtual ~ThrdPoolTask() = default;
  // The task's work, called once on a task thread.
  virtual void Run() = 0;
};

// An object ticked by a tick pool; owned by the caller, who removes it
// (THRDPOOL_DelTPThread) before freeing it.
class ThrdPoolObject {
 public:
  virtual ~ThrdPoolObject() = default;
  // Called on the worker thread about every 15 ms; the result is not used.
  virtual void Tick() = 0;

  // Reserved for the pool: the worker that holds the object, null when the
  // object is not registered.
  CWorkThread* m_pWorkThread = nullptr;
};

static_assert(sizeof(ThrdPoolObject) == 16, "vtable pointer, then the pool's word");

// Reports a finished task on its task thread.
typedef void (*TaskFinishedCallback)(intptr_t user, CTaskPoolMgr* pool, ThrdPoolTask* task);

// Library set-up; nothing to do beyond the library's load. Always 1.
LUNOQ_EXPORT int32_t THRDPOOL_Initialize();
LUNOQ_EXPORT int32_t THRDPOOL_UnInitialize();

// Task pool.
LUNOQ_EXPORT CTaskPoolMgr* THRDPOOL_StartTaskPool(int32_t minThreads, int32_t maxThreads);
LUNOQ_EXPORT int32_t THRDPOOL_StopTaskPool(CTaskPoolMgr* pool);
// 0 for a null task: nothing is queued.
LUNOQ_EXPORT int32_t THRDPOOL_AddTPTask(CTaskPoolMgr* pool, ThrdPoolTask* task);
// The function comes before its user value; a null function removes the callback.
LUNOQ_EXPORT int32_t THRDPOOL_RegFinishedTask(CTaskPoolMgr* pool, TaskFinishedCallback function, intptr_t user);
// Queued tasks not yet handed to a thread.
LUNOQ_EXPORT int32_t THRDPOOL_GetTPTaskNum(CTaskPoolMgr* pool);
LUNOQ_EXPORT int32_t THRDPOOL_GetIdleThreadNum(CTaskPoolMgr* pool);
// Task threads running (or about to run) a task.
LUNOQ_EXPORT int32_t THRDPOOL_GetWorkThreadNum(CTaskPoolMgr* pool);

// Tick pool. Start returns null only when memory runs out.
LUNOQ_EXPORT CThrdPoolMgr* THRDPOOL_StartThrdPool(int32_t threads);
LUNOQ_EXPORT int32_t THRDPOOL_StopThrdPool(CThrdPoolMgr* pool);
// 0 for a null pool or object, or a pool without workers.
LUNOQ_EXPORT int32_t THRDPOOL_AddTPThread(CThrdPoolMgr* pool, ThrdPoolObject* object);
// 1 when the object was removed from its worker; 0 for a null object or one
// that is not registered.
LUNOQ_EXPORT int32_t THRDPOOL_DelTPThread(ThrdPoolObject* object);
