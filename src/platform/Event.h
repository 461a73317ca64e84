// Manual- and auto-reset events with timed waits, the way worker threads are
// told to stop or wake up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lunoq {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false) : m_bManual(manualReset), m_bSet(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set or timeoutMs passes (kInfinite waits for ever).
  // Returns true when the event was set; an auto-reset event is then cleared.
  bool Wait(uint32_t timeoutMs = kInfinite);
  // True when set, without waiting and without clearing an auto-reset event.
  bool IsSet() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  const bool m_bManual;
  bool m_bSet;
};

}  // namespace lunoq
