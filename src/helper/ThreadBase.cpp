/*
 * Runs one worker at a time on a std::thread whose lambda co-owns a State block, so events and
 * thread id outlive a detach. StartThread makes a new block and launches; StopThread signals,
 * waits for finished, then joins or detaches. Either way the object can start again.
 */
#include "ThreadBase.h"

#include <system_error>

#include "LogFile.h"
#include "platform/Thread.h"

CThreadBase::CThreadBase(bool setStopWhenDone)
    : m_bSetStopWhenDone(setStopWhenDone), m_state(std::make_shared<State>()) {}

CThreadBase::~CThreadBase() {
  // Destroying a std::thread that is still joinable would call std::terminate.
  if (m_thread.joinable()) {
    GetLogFile()->WriteLog(kLogError, "CThreadBase::~CThreadBase: thread %u still held; detached",
                           m_state->threadId.load());
    m_thread.detach();
  }
}

uint32_t CThreadBase::Run() { return 0; }

int CThreadBase::StartThread(Routine routine, void* argument) {
  // A thread whose work has returned still counts as held until StopThread joins it.
  if (m_thread.joinable()) return 0;
  // A fresh state per run: a thread detached by an earlier stop keeps its own.
  m_state = std::make_shared<State>();
  std::shared_ptr<State> state = m_state;
  const bool setStop = m_bSetStopWhenDone;
  try {
    m_thread = std::thread([this, state, routine, argument, setStop] {
      state->threadId = lunoq::CurrentThreadId();
      if (routine) routine(argument);
      else Run();
      // Set before finished, so a waiter released by finished already sees the stop event.
      if (setStop) state->stopEvent.Set();
      state->finished.Set();
    });
  } catch (const std::system_error& e) {
    GetLogFile()->WriteLog(kLogError, "CThreadBase::StartThread: thread creation failed: %s", e.what());
    return 0;
  }
  return 1;
}

int CThreadBase::StopThread(uint32_t timeoutMs) {
  if (!m_thread.joinable()) return 0;
  m_state->stopEvent.Set();
  if (m_state->finished.Wait(timeoutMs)) {
    m_thread.join();
    return 1;
  }
  GetLogFile()->WriteLog(kLogError, "CThreadBase::StopThread: thread %u did not stop within %u ms; detached",
                         m_state->threadId.load(), timeoutMs);
  m_thread.detach();
  return 0;
}
