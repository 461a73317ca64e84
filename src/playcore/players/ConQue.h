// The command queue of the group and channel threads: commands are appended
// by any thread and taken, oldest first, by the thread that executes them.
#pragma once

#include <deque>

#include "helper/Lock.h"

template <typename Cmd>
class TConQue {
 public:
  TConQue() = default;
  virtual ~TConQue() = default;
  TConQue(const TConQue&) = delete;
  TConQue& operator=(const TConQue&) = delete;

  void Push(const Cmd& cmd) {
    CAutoLock guard(&m_lock);
    m_items.push_back(cmd);
  }
  // Copies and removes the oldest command; false when the queue is empty.
  bool Pop(Cmd* out) {
    CAutoLock guard(&m_lock);
    if (m_items.empty()) return false;
    *out = m_items.front();
    m_items.pop_front();
    return true;
  }
  size_t Size() {
    CAutoLock guard(&m_lock);
    return m_items.size();
  }
  void Clear() {
    CAutoLock guard(&m_lock);
    m_items.clear();
  }
  // Removes every command and hands them over, oldest first.
  std::deque<Cmd> TakeAll() {
    CAutoLock guard(&m_lock);
    std::deque<Cmd> taken;
    taken.swap(m_items);
    return taken;
  }

 private:
  CMutexLock m_lock;
  std::deque<Cmd> m_items;
};
