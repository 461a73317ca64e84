// The time source of the players: uptime in milliseconds. The players pace
// pictures and advance the group clock from it, and their threads wait
// their turns through it, so a test can drive it by hand instead of
// sleeping, or let it move only when every player thread waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Event.h"

class IPlayClock {
 public:
  virtual ~IPlayClock() = default;
  virtual int64_t NowMs() = 0;
  // A player thread's pause of ms milliseconds, cut short by its stop event:
  // true when the event is set. The default waits in real time.
  virtual bool Wait(lunoq::Event& stop, uint32_t ms) { return stop.Wait(ms); }
  // A player thread is about to start (told by the thread that starts it)
  // and has ended (told by the thread itself, or by the starter when the
  // start failed).
  virtual void ThreadStarts() {}
  virtual void ThreadEnds() {}
};

// The system's uptime.
class CRealPlayClock : public IPlayClock {
 public:
  int64_t NowMs() override;
  static CRealPlayClock* Instance();
};

// A clock that moves only when told to.
class CTestPlayClock : public IPlayClock {
 public:
  explicit CTestPlayClock(int64_t startMs = 1000) : m_now(startMs) {}
  int64_t NowMs() override { return m_now.load(); }
  void Advance(int64_t ms) { m_now.fetch_add(ms); }

 private:
  std::atomic<int64_t> m_now;
};
