// The grid's engine callbacks against the UI's stop: fake channel threads
// fire play messages (end of file and steps included), display callbacks
// and end callbacks while the UI thread opens, plays and stops groups, a
// thousand rounds. A hang fails through the watchdog; a race shows under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "GridTestSupport.h"

namespace {

class GridStress : public GridTest {
 protected:
  GridStress() : GridTest("[VIDEO]\nIsAutoPlayNextDatFile=1\nIsAutoPlayNextGroup=1\n") {}
};

TEST_F(GridStress, CallbacksWhileTheUiStops) {
  lunoq::test::Watchdog watchdog(240, "callbacks against stop");
  host.dat = true;  // channel ends take the .dat continuation path
  groups = {MakeGroup({2024, 5, 3, 2, 10, 0, 0, 0}, 60000,
                      {{0, "/r/0.dat"}, {1, "/r/1.dat"}, {2, "/r/2.dat"}, {3, "/r/3.dat"}})};
  env.Settings().WriteInt("VIDEO", "IsAutoPlayNextDatFile", 0);  // general open, day mode off
  engine.runChannels = true;
  std::atomic<bool> stop{false};
  std::thread ender([&] {
    while (!stop.load()) {
      engine.FireEnd();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const long before = engine.callbacksFired.load();
  for (int round = 0; round < 1000; ++round) {
    ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1) << round;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (round % 3 == 0) grid->CloseWnd(round % 4);
    if (round % 5 == 0) grid->SetPause(1);
    grid->StopPlay();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  stop = true;
  ender.join();
  Pump(50);
  EXPECT_GT(engine.callbacksFired.load(), before);
  EXPECT_FALSE(grid->Player().IsOpen());
}

}  // namespace
