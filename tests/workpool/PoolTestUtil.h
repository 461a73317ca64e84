// Bounded waits and a gate that test tasks and ticks block on.
#pragma once

#include <chrono>
#include <thread>

#include "platform/Event.h"

namespace workpool_test {

// How long a test waits for something that should happen soon.
inline constexpr int kPatienceMs = 20000;

// Polls cond every 2 ms until it holds or the patience runs out.
template <typename Cond>
bool WaitFor(Cond cond, int patienceMs = kPatienceMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// A manual-reset event that releases whatever waits on it; its waits are
// bounded so that a failing test cannot leave a thread blocked for ever.
class Gate {
 public:
  void Open() { m_event.Set(); }
  bool Pass() { return m_event.Wait(2 * kPatienceMs); }

 private:
  lunoq::Event m_event{true, false};
};

}  // namespace workpool_test
