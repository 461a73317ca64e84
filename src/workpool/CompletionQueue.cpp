/*
 * Keys pass first in, first out from Post to Get through a deque that one mutex guards.
 */
#include "CompletionQueue.h"

#include <chrono>

#include "platform/Event.h"

void CCompletionQueue::Post(uintptr_t key) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys.push_back(key);
  }
  m_cond.notify_one();
}

bool CCompletionQueue::Get(uint32_t timeoutMs, uintptr_t* key) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Tested before any sleep as well, so a key posted earlier is not missed.
  auto ready = [this] { return !m_keys.empty(); };
  if (timeoutMs == lunoq::kInfinite) {
    m_cond.wait(lock, ready);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    // On a timeout *key is left unwritten.
    return false;
  }
  *key = m_keys.front();
  m_keys.pop_front();
  return true;
}

size_t CCompletionQueue::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_keys.size();
}
