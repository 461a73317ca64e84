// The time source of the players: uptime in milliseconds. The players pace
// pictures and advance the group clock from it, so a test can drive it by
// hand instead of sleeping.
#pragma once

#include <atomic>
#include <cstdint>

class IPlayClock {
 public:
  virtual ~IPlayClock() = default;
  virtual int64_t NowMs() = 0;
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
