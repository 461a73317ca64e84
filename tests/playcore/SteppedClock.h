// A play clock that moves only while every player thread waits on it, and
// lets them take their turns one at a time: when all of them are paused in
// Wait, the time jumps to the earliest end of a pause (or of the test's
// RunFor) and only the thread of that pause goes on; the next goes on once
// it waits again. A test then sees the same turns however slowly the
// machine runs its threads. For players whose threads do not wait for each
// other between their pauses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "playcore/players/PlayClock.h"

namespace lunoq::test {

class CSteppedPlayClock : public IPlayClock {
 public:
  explicit CSteppedPlayClock(int64_t startMs = 1000) : m_now(startMs) {}

  int64_t NowMs() override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
  }

  bool Wait(lunoq::Event& stop, uint32_t ms) override {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_running > 0) --m_running;
    const Pause pause{m_now + ms, m_nextOrder++};
    m_pauses.insert(pause);
    bool stopped = false;
    while (!(m_released && *m_released == pause)) {
      if ((stopped = stop.IsSet())) break;
      Release();
      if (m_released && *m_released == pause) break;
      // The stop event has no hook into this clock: look at it every millisecond.
      m_moved.wait_for(lock, std::chrono::milliseconds(1));
    }
    m_pauses.erase(pause);
    if (m_released && *m_released == pause) m_released.reset();
    ++m_running;
    return stopped || stop.IsSet();
  }

  void ThreadStarts() override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_running;
  }

  void ThreadEnds() override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running > 0) --m_running;
    Release();
  }

  // Lets the clock run ms milliseconds; false when the player threads did
  // not get there within realLimitMs of real time. The player threads are
  // all paused when it returns true.
  bool RunFor(int64_t ms, int64_t realLimitMs = 60000) {
    std::unique_lock<std::mutex> lock(m_lock);
    const int64_t target = m_now + ms;
    m_targets.insert(target);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(realLimitMs);
    while (std::chrono::steady_clock::now() < limit) {
      Release();
      if (m_now >= target && m_running == 0 && !m_released) break;
      m_moved.wait_for(lock, std::chrono::milliseconds(1));
    }
    m_targets.erase(m_targets.find(target));
    return m_now >= target && m_running == 0 && !m_released;
  }

 private:
  using Pause = std::pair<int64_t, uint64_t>;  // its end, and the order the pauses began in

  // With the lock held: when no player thread runs, moves the time to the
  // earliest end and lets the thread of that pause go on.
  void Release() {
    if (m_running > 0 || m_released) return;
    // A run of the test has ended and its caller has yet to look.
    if (!m_targets.empty() && *m_targets.begin() <= m_now) return;
    const int64_t pauseEnd = m_pauses.empty() ? INT64_MAX : m_pauses.begin()->first;
    if (!m_targets.empty() && *m_targets.begin() <= pauseEnd) {
      m_now = *m_targets.begin();  // the test's run ends before any pause
      m_moved.notify_all();
      return;
    }
    if (m_pauses.empty()) return;
    if (pauseEnd > m_now) m_now = pauseEnd;
    m_released = *m_pauses.begin();
    m_moved.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_moved;
  int64_t m_now;
  int m_running = 0;  // player threads started and not paused
  uint64_t m_nextOrder = 0;
  std::set<Pause> m_pauses;
  std::optional<Pause> m_released;
  std::multiset<int64_t> m_targets;  // ends of the test's runs
};

}  // namespace lunoq::test
