// The tick pool behind the THRDPOOL_ tick functions: a fixed set of worker
// threads, each calling every object registered with it about every 15 ms.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "BaseThread.h"
#include "helper/Lock.h"
#include "workpool.h"

inline constexpr int32_t kMaxTickWorkers = 32;
// The least time from the end of one pass to the start of the next, and the
// worker's sleep between tests.
inline constexpr uint32_t kTickIntervalMs = 15;
// How long Stop waits for each worker.
inline constexpr uint32_t kWorkerStopWaitMs = 3000;

class CWorkThread : public CBaseThread {
 public:
  // Adds the object once and links it to this worker; the set is ordered by address.
  void AddObject(ThrdPoolObject* object);
  // 1 and the object's pool word cleared when it was present, else 0.
  int DelObject(ThrdPoolObject* object);
  int GetObjectNum();
  // Clears the pool word of every object held. takeLock: take the worker's
  // lock; a worker stuck in a tick holds it for ever, and its set is then
  // read without it (nothing else changes the set while the pool stops).
  void ClearObjectLinks(bool takeLock);

  uint32_t Run() override;

 private:
  CMutexLock m_lock;
  std::set<ThrdPoolObject*> m_objects;  // under m_lock
  std::vector<ThrdPoolObject*> m_pass;  // the objects of the running pass
};

class CThrdPoolMgr {
 public:
  CThrdPoolMgr() = default;
  virtual ~CThrdPoolMgr();
  CThrdPoolMgr(const CThrdPoolMgr&) = delete;
  CThrdPoolMgr& operator=(const CThrdPoolMgr&) = delete;

  // threads <= 0: twice the processors the system reports. Always 1.
  int Start(int32_t threads);
  // The same with the processor count given (tests).
  int Start(int32_t threads, int32_t processors);
  // 1, or 0 when not started.
  int Stop();
  // 1 when placed; 0 for a null object or a pool without workers.
  int AddObject(ThrdPoolObject* object);

  int GetWorkerCount() const { return m_nWorkerCount; }
  CWorkThread* GetWorker(int index) const { return index >= 0 && index < m_nWorkerCount ? m_workers[index] : nullptr; }
  // Workers left running by the last Stop (tests).
  int GetDetachedWorkerNum() const { return m_nDetached; }

 private:
  int32_t m_bStarted = 0;
  CMutexLock m_lock;
  CWorkThread* m_workers[kMaxTickWorkers] = {};
  int32_t m_nWorkerCount = 0;
  int m_nDetached = 0;
};
