// A queue of completion keys that wakes one waiting thread per key: the
// dispatcher's stand-in for an I/O completion port.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class CCompletionQueue {
 public:
  CCompletionQueue() = default;
  CCompletionQueue(const CCompletionQueue&) = delete;
  CCompletionQueue& operator=(const CCompletionQueue&) = delete;

  // Appends a key and wakes one waiter.
  void Post(uintptr_t key);
  // Takes the oldest key, waiting up to timeoutMs (lunoq::kInfinite waits
  // for ever). False when the wait timed out.
  bool Get(uint32_t timeoutMs, uintptr_t* key);
  size_t Size() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<uintptr_t> m_keys;
};
