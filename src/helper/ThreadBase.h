// A worker thread with a manual-reset stop event, started with a routine or
// the virtual Run, and stopped with a bounded wait. A thread that does not
// end within the wait is never killed: it is logged and detached, and
// StopThread reports the failure; the owner must then keep alive whatever
// that thread still uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/Event.h"

class CThreadBase {
 public:
  using Routine = uint32_t (*)(void* argument);

  // setStopWhenDone: the thread sets its stop event when its work returns,
  // so that a set stop event also means the work has ended (the engine's and
  // the main program's threads); the thread pool and output library pass false.
  explicit CThreadBase(bool setStopWhenDone = true);
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // 1 when a thread was started, 0 when one is already held or creation failed.
  int StartThread(Routine routine, void* argument);
  // 0 when no thread is held; 1 when the thread ended within timeoutMs
  // (lunoq::kInfinite waits for ever); 0 after logging and detaching a thread
  // that did not end in time. In every case the object no longer holds a thread.
  int StopThread(uint32_t timeoutMs);

  // The work when no routine is given; the default returns 0 at once.
  virtual uint32_t Run();

  // True when the stop event is set within timeoutMs (0: just test it).
  bool WaitForStop(uint32_t timeoutMs) const { return m_state->stopEvent.Wait(timeoutMs); }
  bool IsStopRequested() const { return m_state->stopEvent.IsSet(); }
  // True while a started thread has not been stopped through StopThread.
  bool IsThreadHeld() const { return m_thread.joinable(); }
  // True once the held thread's work has returned.
  bool HasEnded() const { return m_state->finished.IsSet(); }
  uint32_t GetThreadId() const { return m_state->threadId.load(); }
  lunoq::Event& StopEvent() { return m_state->stopEvent; }

 private:
  // Shared with the running thread, so that a detached thread never touches
  // a freed event.
  struct State {
    lunoq::Event stopEvent{true, false};
    lunoq::Event finished{true, false};
    std::atomic<uint32_t> threadId{0};
  };

  const bool m_bSetStopWhenDone;
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};
