// One host callback and its user value, set by the host's thread and called
// from worker threads. A call copies both under the slot's lock and runs the
// copy after leaving it, so no lock is held while host code runs and a
// setter never waits for a call in flight: a callback that waits for the
// host's thread cannot deadlock with a setter called there. A call already
// past the copy may still run the callback that was replaced.
//
// Close makes every later call a no-op. An owner closes its slots once the
// threads that call them have stopped; from then on none of its callbacks
// runs again, so the host may free its user values.
#pragma once

#include <mutex>
#include <utility>

template <typename Fn, typename User = void*>
class CCallbackSlot {
 public:
  CCallbackSlot() = default;
  CCallbackSlot(const CCallbackSlot&) = delete;
  CCallbackSlot& operator=(const CCallbackSlot&) = delete;

  void Set(Fn fn, User user) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_fn = fn;
    m_user = user;
  }

  // Calls fn(args..., user); false when none is set or the slot is closed.
  template <typename... Args>
  bool Call(Args&&... args) {
    Fn fn;
    User user;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_closed || !m_fn) return false;
      fn = m_fn;
      user = m_user;
    }
    fn(std::forward<Args>(args)..., user);
    return true;
  }

  // The callback and user value for a caller that needs the callback's
  // result or calls it more than once; false (and nothing copied) when none
  // is set or the slot is closed.
  bool Copy(Fn* fn, User* user) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed || !m_fn) return false;
    *fn = m_fn;
    *user = m_user;
    return true;
  }

  bool IsSet() {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_closed && m_fn;
  }

  void Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
  }

 private:
  std::mutex m_lock;
  Fn m_fn{};
  User m_user{};
  bool m_closed = false;
};
