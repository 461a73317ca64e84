/*
 * Guards one flag with a mutex and wakes the threads waiting for it; the flag stays set until
 * Reset or, in auto-reset mode, until a Wait takes it.
 */
#include "Event.h"

#include <chrono>

namespace lunoq {

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = true;
  }
  if (m_bManual) m_cond.notify_all();
  else m_cond.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bSet = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [this] { return m_bSet; };
  if (timeoutMs == kInfinite) {
    m_cond.wait(lock, ready);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  // Cleared under the lock that saw it set, so no second waiter can take the same signal.
  if (!m_bManual) m_bSet = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bSet;
}

}  // namespace lunoq
