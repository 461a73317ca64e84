/*
 * Does calendar arithmetic on SystemTime values and builds the names of conversion outputs. Times
 * are turned into whole seconds since 1970 and back without a time zone, so adding and comparing
 * need no calendar cases; only the timestamped folder uses local time. An output name comes from
 * the recording's title or its time range, and a counter is added when the path is taken. An empty
 * path tells the caller that none could be made.
 */
#include "LunoqPlayer/convert/ConvertNames.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace lunoq::convert {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down: -1 gives
  // era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March: 1 January has month index 10, so (153 * 10 + 2) / 5 + 1 - 1 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Any failure of stat counts as absent, not only a missing file.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

lunoq::SystemTime ParseSystemTime(const std::string& text) {
  lunoq::SystemTime t = {};
  unsigned y, mo, d, h, mi, s;
  // All six fields are required; on failure the caller gets an all-zero time.
  if (std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6) return t;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y > 9999) return t;
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  // A day the month lacks passes the check above and rolls over: 2023-02-30 becomes 2023-03-02.
  return SecondsTime(TimeSeconds(t));  // normalised, with its weekday
}

int64_t TimeSeconds(const lunoq::SystemTime& t) {
  // An all-zero time therefore counts as second 0, the same as 1970-01-01 00:00:00.
  if (t.wMonth < 1 || t.wMonth > 12) return 0;
  return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

lunoq::SystemTime SecondsTime(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // The remainder takes the sign of `seconds`: -1 becomes day -1 with 86399 seconds, which is
  // 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days (Howard Hinnant's algorithm).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March: day 306 gives 1532 / 153 = 10, which becomes January, and the day
  // works out as 306 - 306 + 1 = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  lunoq::SystemTime t = {};
  t.wYear = static_cast<uint16_t>(y + (m <= 2));
  t.wMonth = static_cast<uint16_t>(m);
  t.wDay = static_cast<uint16_t>(d);
  // Sunday is 0, so day 0 gives 11 % 7 = 4. Adding 11 also keeps the sum positive when days % 7 is
  // as low as -6.
  t.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.wHour = static_cast<uint16_t>(rest / 3600);
  t.wMinute = static_cast<uint16_t>(rest % 3600 / 60);
  t.wSecond = static_cast<uint16_t>(rest % 60);
  return t;
}

lunoq::SystemTime AddSeconds(const lunoq::SystemTime& t, int64_t seconds) {
  return SecondsTime(TimeSeconds(t) + seconds);
}

std::string GetFileTitle(const std::string& path, bool withExtension) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!withExtension) {
    // Only the last extension goes: "a.b.mp4" becomes "a.b".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

std::string MakeUniqueFileName(const std::string& path) {
  if (!Exists(path)) return path;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.rfind('.');
  // A dot in a folder's name is no extension: "/a.b/clip" has none.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? path.substr(0, dot) : path;
  const std::string ext = hasExt ? path.substr(dot) : std::string();
  // A taken "clip.mp4" becomes "clip-#2.mp4", then "clip-#3.mp4"; when all numbers up to 99999 are
  // taken, the result is empty.
  for (int n = 2; n < 100000; ++n) {
    const std::string candidate = stem + "-#" + std::to_string(n) + ext;
    if (!Exists(candidate)) return candidate;
  }
  return {};
}

std::string MakeOutputPath(const std::string& folder, const std::string& name, const std::string& extension) {
  // The parts are joined as they are, so `folder` must bring its closing slash and `extension` its
  // dot.
  return MakeUniqueFileName(folder + name + extension);
}

std::string MakeDatOutputName(const lunoq::SystemTime& begin, const lunoq::SystemTime& end, const std::string& path,
                              int a, int b) {
  const std::string title = GetFileTitle(path, false);
  int number = 0;
  // Fewer than ten digits fit an int, so stoi cannot overflow. "0012" gives 12; a title that is
  // not a plain number leaves 0.
  if (!title.empty() && title.size() < 10 && title.find_first_not_of("0123456789") == std::string::npos)
    number = std::stoi(title);
  char name[128];
  std::snprintf(name, sizeof(name), "DAT-%04d%02d%02d-%02d%02d%02d-%02d%02d%02d-%d-%d-%d", begin.wYear, begin.wMonth,
                begin.wDay, begin.wHour, begin.wMinute, begin.wSecond, end.wHour, end.wMinute, end.wSecond, a, b,
                number);
  return name;
}

std::string MakeGroupOutputPath(const std::string& folder, const lunoq::SystemTime& begin, const lunoq::SystemTime& end,
                                const std::string& source, int fileType, int channel, const std::string& extension) {
  if (source.empty()) return {};
  const std::string name = source.find(".dat") != std::string::npos
                               ? MakeDatOutputName(begin, end, source, fileType, channel)
                               : GetFileTitle(source, false);
  return MakeOutputPath(folder, name, extension);
}

std::string MakeTimestampedOutputFolder(const std::string& outputFolder, int64_t now) {
  const time_t t = static_cast<time_t>(now);
  struct tm local = {};
  localtime_r(&t, &local);
  char sub[64];
  // Two levels, the day and within it the time, as in "2023-01-02/030405/".
  std::snprintf(sub, sizeof(sub), "%04d-%02d-%02d/%02d%02d%02d/", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string folder = outputFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += sub;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder's existence decides, not the error code, so one that was already there is accepted.
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

std::string RenameForRangeStart(const std::string& path, const lunoq::SystemTime& groupBegin,
                                const lunoq::SystemTime& rangeBegin) {
  if (TimeSeconds(rangeBegin) <= TimeSeconds(groupBegin)) return path;
  char from[16], to[16];
  std::snprintf(from, sizeof(from), "%02d%02d%02d", groupBegin.wHour, groupBegin.wMinute, groupBegin.wSecond);
  std::snprintf(to, sizeof(to), "%02d%02d%02d", rangeBegin.wHour, rangeBegin.wMinute, rangeBegin.wSecond);
  std::string out = path;
  const size_t at = out.find(from);
  // Both texts have six digits, so the length stays the same: for a group from 10:00:00 and a
  // range from 10:05:30, "100000.mp4" becomes "100530.mp4". A path without the group's time is
  // returned unchanged.
  if (at != std::string::npos) out.replace(at, 6, to);
  return out;
}

}  // namespace lunoq::convert
