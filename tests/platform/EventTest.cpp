/*
 * Pins the rules of lunoq::Event: with manual reset it stays set until Reset, with auto reset one
 * successful wait clears it, and Set ends an endless wait.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lunoq;

TEST(Event, ManualAndAutoReset) {
  Event manual(true, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());

  Event automatic(false, true);
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // cleared by the wait

  Event wake(false, false);
  std::thread t([&] { wake.Set(); });
  EXPECT_TRUE(wake.Wait(kInfinite));
  t.join();
}
