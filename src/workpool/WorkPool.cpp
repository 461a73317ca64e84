// The library's flat interface over the task pool and the tick pool.
#include "workpool.h"

#include <new>

#include "DetachedThreads.h"
#include "TaskPool.h"
#include "TickPool.h"
#include "helper/LogFile.h"

LUNOQ_EXPORT int32_t THRDPOOL_Initialize() { return 1; }

LUNOQ_EXPORT int32_t THRDPOOL_UnInitialize() { return 1; }

LUNOQ_EXPORT CTaskPoolMgr* THRDPOOL_StartTaskPool(int32_t minThreads, int32_t maxThreads) {
  auto* pool = new (std::nothrow) CTaskPoolMgr;
  if (!pool) return nullptr;
  // Start answers 0 for bounds such as (0, 4) or (5, 4). Nobody else has the handle yet, so the
  // pool is deleted here.
  if (!pool->Start(minThreads, maxThreads)) {
    delete pool;
    return nullptr;
  }
  return pool;
}

LUNOQ_EXPORT int32_t THRDPOOL_StopTaskPool(CTaskPoolMgr* pool) {
  if (!pool) return 0;
  pool->Stop();
  // Read only after Stop: the flag starts out true, so a pool still running would also pass for
  // free.
  if (pool->CanBeFreed()) {
    delete pool;
  } else {
    // A thread left running is still inside the pool: it is freed once that
    // thread has ended.
    GetLogFile()->WriteLog(kLogError, "THRDPOOL_StopTaskPool: pool %p kept until its threads end",
                           static_cast<void*>(pool));
    // The lambda keeps a copy of the pointer because it may run long after this call has returned.
    // For the caller the handle is dead in both branches.
    workpool::KeepUntilEnded(pool->TakeLeftThreads(), [pool] { delete pool; });
  }
  return 1;
}

LUNOQ_EXPORT int32_t THRDPOOL_AddTPTask(CTaskPoolMgr* pool, ThrdPoolTask* task) {
  if (!pool || !task) return 0;
  return pool->AddTaskToPool(task);
}

LUNOQ_EXPORT int32_t THRDPOOL_RegFinishedTask(CTaskPoolMgr* pool, TaskFinishedCallback function, intptr_t user) {
  if (!pool) return 0;
  return pool->SetFinishedCallback(function, user);
}

LUNOQ_EXPORT int32_t THRDPOOL_GetTPTaskNum(CTaskPoolMgr* pool) { return pool ? pool->GetTaskNum() : 0; }

LUNOQ_EXPORT int32_t THRDPOOL_GetIdleThreadNum(CTaskPoolMgr* pool) { return pool ? pool->GetIdleThreadNum() : 0; }

LUNOQ_EXPORT int32_t THRDPOOL_GetWorkThreadNum(CTaskPoolMgr* pool) { return pool ? pool->GetWorkThreadNum() : 0; }

LUNOQ_EXPORT CThrdPoolMgr* THRDPOOL_StartThrdPool(int32_t threads) {
  auto* pool = new (std::nothrow) CThrdPoolMgr;
  if (!pool) return nullptr;
  // The result is always 1, so a pool without workers is returned too; adding an object to it then
  // answers 0.
  pool->Start(threads);
  return pool;
}

LUNOQ_EXPORT int32_t THRDPOOL_StopThrdPool(CThrdPoolMgr* pool) {
  if (!pool) return 0;
  pool->Stop();
  // Unlike the task pool this one goes at once: a worker left in a tick uses its own lock and set,
  // and Stop has already handed it over to be kept.
  delete pool;
  return 1;
}

LUNOQ_EXPORT int32_t THRDPOOL_AddTPThread(CThrdPoolMgr* pool, ThrdPoolObject* object) {
  if (!pool) return 0;
  return pool->AddObject(object);
}

LUNOQ_EXPORT int32_t THRDPOOL_DelTPThread(ThrdPoolObject* object) {
  // The link alone leads to the worker, so no pool is passed. Stopping the pool clears it, and a
  // later removal ends here with 0.
  if (!object || !object->m_pWorkThread) return 0;
  return object->m_pWorkThread->DelObject(object);
}
