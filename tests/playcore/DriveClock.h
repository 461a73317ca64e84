// Bounded waits of the player tests over the drivable play clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "playcore/players/PlayClock.h"

namespace lunoq::test {

// Waits (bounded) for a condition while the test clock moves stepMs per
// turn; a turn lasts about as long as one turn of the group thread, so the
// command queue is worked off as fast as the channels fill it.
inline bool Drive(CTestPlayClock& clock, int64_t stepMs, const std::function<bool()>& done, int turns = 3000) {
  for (int i = 0; i < turns; ++i) {
    if (done()) return true;
    clock.Advance(stepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace lunoq::test
