// Calendar date-times in the 16-byte record layout that recordings and
// interface records store, and the clocks the system reads.
#pragma once

#include <cstdint>

namespace lunoq {

struct SystemTime {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// 100-ns intervals since 1601-01-01 00:00:00, by the calendar (no time zone).
// Returns false for fields outside their ranges.
bool SystemTimeToFileTime(const SystemTime& st, int64_t* fileTime);
// The calendar date-time of a 100-ns count since 1601; weekday computed.
bool FileTimeToSystemTime(int64_t fileTime, SystemTime* st);

// Microseconds since 1970-01-01 UTC.
int64_t UtcNowMicros();
// Now, as UTC and as local time (through the C library's time zone).
SystemTime UtcNow();
SystemTime LocalNow();
// Conversion between microseconds since 1970 UTC and local or UTC calendar times.
SystemTime MicrosToUtc(int64_t micros);
SystemTime MicrosToLocal(int64_t micros);
int64_t UtcToMicros(const SystemTime& st);
int64_t LocalToMicros(const SystemTime& st);

// Milliseconds since the system started (monotonic, counts suspend).
uint64_t UpTimeMs();
// The 32-bit millisecond tick counter; wraps after 49.7 days.
uint32_t TickCount32();

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

}  // namespace lunoq
