/*
 * Checks that calendar fields convert to FILETIME ticks and to microseconds since 1970 and back,
 * in UTC and local time.
 */
#include "platform/SystemTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace lunoq;

TEST(SystemTime, FileTimeRoundTrip) {
  SystemTime st{2024, 2, 0, 29, 23, 59, 30, 123};
  int64_t ft = 0;
  ASSERT_TRUE(SystemTimeToFileTime(st, &ft));
  SystemTime back{};
  ASSERT_TRUE(FileTimeToSystemTime(ft, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
  // The input weekday was 0, so this one is computed from the date.
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wSecond, 30);
  EXPECT_EQ(back.wMilliseconds, 123);

  SystemTime bad{2023, 2, 0, 29, 0, 0, 0, 0};  // no 29 February in 2023
  EXPECT_FALSE(SystemTimeToFileTime(bad, &ft));
  SystemTime epoch{1970, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(epoch, &ft));
  // The 100 ns ticks from 1601 to 1970.
  EXPECT_EQ(ft, 116444736000000000LL);
}

TEST(SystemTime, MicrosAndZones) {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  const int64_t t = 1694760300LL * 1'000'000 + 250'000;  // 2023-09-15 06:45:00.25 UTC
  SystemTime utc = MicrosToUtc(t);
  EXPECT_EQ(utc.wHour, 6);
  EXPECT_EQ(utc.wMilliseconds, 250);
  SystemTime local = MicrosToLocal(t);
  // Shanghai is eight hours ahead of UTC: 6 + 8 = 14.
  EXPECT_EQ(local.wHour, 14);
  EXPECT_EQ(UtcToMicros(utc), t);
  EXPECT_EQ(LocalToMicros(local), t);
  // Negative times must round down, since rounding toward zero would give 1970.
  EXPECT_EQ(MicrosToUtc(-1).wYear, 1969);
  setenv("TZ", "UTC", 1);
  tzset();
}
