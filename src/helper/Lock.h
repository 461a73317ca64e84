// The recursive in-process lock and its scoped holder.
#pragma once

#include <mutex>

class CMutexLock {
 public:
  CMutexLock() = default;
  virtual ~CMutexLock() = default;
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

  void Lock() { m_section.lock(); }
  void Unlock() { m_section.unlock(); }
  bool TryLock() { return m_section.try_lock(); }

 private:
  std::recursive_mutex m_section;
};

// Holds a lock for a scope; built with a null lock it holds nothing.
class CAutoLock {
 public:
  CAutoLock() = default;
  explicit CAutoLock(CMutexLock* lock) : m_pLock(lock) {
    if (m_pLock) m_pLock->Lock();
  }
  virtual ~CAutoLock() { Release(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

  // Leaves the lock before the end of the scope (before a blocking call).
  void Release() {
    if (m_pLock) {
      m_pLock->Unlock();
      m_pLock = nullptr;
    }
  }

 private:
  CMutexLock* m_pLock = nullptr;
};
