// Helpers of the window tests: a watchdog that turns a hang into a failure,
// and running Qt's events for a while or until a condition holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#include <QElapsedTimer>
#endif

namespace lunoq::test {

// Aborts the program when the scope does not end within its time: a
// deadlock shows as a failed test, not as one that never returns.
class Watchdog {
 public:
  Watchdog(int seconds, const char* what)
      : m_thread([this, seconds, what] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_bDone; })) {
            std::fprintf(stderr, "watchdog: %s hung for %d s\n", what, seconds);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_bDone = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bDone = false;
  std::thread m_thread;
};

#ifdef QT_CORE_LIB
// Runs Qt's events until cond() holds (true) or ms pass (false).
inline bool SpinUntil(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}
inline void Spin(int ms) {
  SpinUntil([] { return false; }, ms);
}
#endif

}  // namespace lunoq::test
