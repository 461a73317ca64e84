/*
 * Converts between calendar fields, 100-ns counts since 1601 and microseconds since 1970, and
 * reads the system clocks. DaysFromCivil and CivilFromDays are inverse steps that turn a date into
 * a day number and back, and the file-time conversions build on them. Local times go through the C
 * library instead, which knows the time zone.
 */
#include "SystemTime.h"

#include <sys/time.h>
#include <time.h>

namespace lunoq {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta1601 = 11'644'473'600LL;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Works in 400-year eras of 146097 days and in years that begin on 1 March, so a leap day comes
// last in its year. Day 0 becomes 719468, which is era 4, year 369 of the era and day 306 of that
// year: 1 January 1970, the year being raised by one for January and February.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

SystemTime FromTm(const struct tm& tm, unsigned ms) {
  SystemTime st{};
  st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.wDay = static_cast<uint16_t>(tm.tm_mday);
  st.wHour = static_cast<uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<uint16_t>(tm.tm_min);
  st.wSecond = static_cast<uint16_t>(tm.tm_sec);
  st.wMilliseconds = static_cast<uint16_t>(ms);
  return st;
}

// Rounds down where C++ division rounds toward zero: -1 by 86400 gives -1, not 0. Times before
// 1970 thus fall on the previous day with a positive remainder.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The weekday is not looked at. The year limits keep the count from going negative or overflowing
// 64 bits.
bool SystemTimeToFileTime(const SystemTime& st, int64_t* fileTime) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  int64_t secs = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond + kEpochDelta1601;
  *fileTime = secs * kTicksPerSecond + st.wMilliseconds * 10'000LL;
  return true;
}

bool FileTimeToSystemTime(int64_t fileTime, SystemTime* st) {
  if (fileTime < 0) return false;
  int64_t secs = fileTime / kTicksPerSecond - kEpochDelta1601;
  unsigned ms = static_cast<unsigned>((fileTime % kTicksPerSecond) / 10'000);
  int64_t days = FloorDiv(secs, 86400);
  int64_t rem = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  if (y > 30827) return false;
  st->wYear = static_cast<uint16_t>(y);
  st->wMonth = static_cast<uint16_t>(m);
  st->wDay = static_cast<uint16_t>(d);
  // `days % 7` runs from -6 to 6, and adding 11 makes it positive. Day 0 gives 11 % 7 = 4,
  // Thursday when Sunday is 0.
  st->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<uint16_t>(rem / 3600);
  st->wMinute = static_cast<uint16_t>(rem % 3600 / 60);
  st->wSecond = static_cast<uint16_t>(rem % 60);
  st->wMilliseconds = static_cast<uint16_t>(ms);
  return true;
}

int64_t UtcNowMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

SystemTime MicrosToUtc(int64_t micros) {
  time_t secs = static_cast<time_t>(FloorDiv(micros, 1'000'000));
  // Since the seconds were rounded down, this is never negative: -1 microsecond gives second -1
  // and 999 ms.
  unsigned ms = static_cast<unsigned>((micros - static_cast<int64_t>(secs) * 1'000'000) / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  return FromTm(tm, ms);
}

SystemTime MicrosToLocal(int64_t micros) {
  time_t secs = static_cast<time_t>(FloorDiv(micros, 1'000'000));
  unsigned ms = static_cast<unsigned>((micros - static_cast<int64_t>(secs) * 1'000'000) / 1000);
  struct tm tm {};
  localtime_r(&secs, &tm);
  return FromTm(tm, ms);
}

int64_t UtcToMicros(const SystemTime& st) {
  // A month or day of 0 is read as 1, so a record with blank date fields still gives a valid day
  // number.
  int64_t days = DaysFromCivil(st.wYear, st.wMonth ? st.wMonth : 1, st.wDay ? st.wDay : 1);
  int64_t secs = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  return secs * 1'000'000 + st.wMilliseconds * 1000LL;
}

int64_t LocalToMicros(const SystemTime& st) {
  struct tm tm {};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  // A negative value asks mktime to work out whether daylight saving applies at that time.
  tm.tm_isdst = -1;
  time_t secs = mktime(&tm);
  return static_cast<int64_t>(secs) * 1'000'000 + st.wMilliseconds * 1000LL;
}

SystemTime UtcNow() { return MicrosToUtc(UtcNowMicros()); }
SystemTime LocalNow() { return MicrosToLocal(UtcNowMicros()); }

uint64_t UpTimeMs() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// Keeps the low 32 bits. An unsigned 32-bit difference of two ticks stays right across a wrap if
// they lie less than one full cycle apart.
uint32_t TickCount32() { return static_cast<uint32_t>(UpTimeMs()); }

}  // namespace lunoq
