/*
 * Turns values into display texts and back, and times into Unix seconds, with results that depend
 * on the arguments alone. The time conversions form a chain: a calendar time becomes a file time,
 * and FileTimeToUnixTime alone does the range check and the arithmetic. The two forms ending in 64
 * wrap that chain for callers who want a plain value instead of a success flag.
 */
#include "LunoqPlayer/services/TextHelpers.h"

#include <cmath>
#include <cstdio>

#include "LunoqPlayer/services/GeneralHelpers.h"  // AddSecondsToSystemTime

namespace {

// Degrees to radians with the single-precision value of pi.
constexpr double kPi = 3.1415927410125732;
constexpr double kEarthRadiusKm = 6378.137;
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochFileTime = 0x019DB1DED53E8000LL;

double Radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

std::string Utf8Prefix(std::string_view text, size_t chars) {
  size_t at = 0;
  for (size_t taken = 0; at < text.size(); ++taken) {
    if (taken == chars) break;
    // One lead byte is taken, then its continuation bytes (10xxxxxx), so a character counts once
    // whatever its length: for two characters of "aéb" the loop stops at byte 3.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

double GetGpsDistanceMeters(double lat1, double lng1, double lat2, double lng2) {
  const double a = Radians(lat1), b = Radians(lat2);
  const double dLat = a - b;
  const double dLng = Radians(lng1) - Radians(lng2);
  const double s = std::sin(dLat / 2), t = std::sin(dLng / 2);
  // The haversine form keeps its precision for close positions, where an arc cosine would lose it.
  // Equal positions give an angle of 0 and so a result of 0.5.
  const double angle = 2 * std::asin(std::sqrt(s * s + std::cos(a) * std::cos(b) * t * t));
  return angle * kEarthRadiusKm * 1000 + 0.5;
}

std::string FormatFileSize(uint64_t bytes) {
  if (bytes == 0) return {};
  // The limits are tested from the largest down, so the first match picks the unit: 1536 gives
  // "1.50 KB", and 1023 stays "1023".
  if (bytes > 1073741823ULL) return FormatStdString("%.2f GB", static_cast<double>(bytes) / 1073741824.0);
  if (bytes > 1048575ULL) return FormatStdString("%.2f MB", static_cast<double>(bytes) / 1048576.0);
  if (bytes > 1023ULL) return FormatStdString("%.2f KB", static_cast<double>(bytes) / 1024.0);
  return FormatStdString("%d", static_cast<int>(bytes));
}

std::string FormatSystemTime(const lunoq::SystemTime& t) {
  return FormatStdString("%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

lunoq::SystemTime ParseSystemTime(const char* text) {
  lunoq::SystemTime t{};
  if (!text) return t;
  // sscanf stops at the first mismatch and leaves the remaining values at 0, so "2024-05-06" gives
  // that date at 00:00:00. Field ranges are not checked.
  unsigned v[6] = {};
  std::sscanf(text, "%04u-%02u-%02u %02u:%02u:%02u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  t.wYear = static_cast<uint16_t>(v[0]);
  t.wMonth = static_cast<uint16_t>(v[1]);
  t.wDay = static_cast<uint16_t>(v[2]);
  t.wHour = static_cast<uint16_t>(v[3]);
  t.wMinute = static_cast<uint16_t>(v[4]);
  t.wSecond = static_cast<uint16_t>(v[5]);
  return t;
}

std::string FormatDuration(uint32_t seconds) {
  // Exactly one hour still takes the short form: 3600 gives "60:00" and 3601 gives "01:00:01".
  if (seconds <= 3600)
    return FormatStdString("%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return FormatStdString("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60),
                         static_cast<int>(seconds % 60));
}

std::string FormatTimeRange(const lunoq::SystemTime& begin, int seconds) {
  const lunoq::SystemTime end = AddSecondsToSystemTime(begin, seconds);
  return FormatStdString("%04d-%02d-%02d %02d:%02d:%02d--%02d:%02d:%02d", begin.wYear, begin.wMonth, begin.wDay,
                         begin.wHour, begin.wMinute, begin.wSecond, end.wHour, end.wMinute, end.wSecond);
}

std::string FormatThousands(uint32_t value) {
  std::string digits = FormatStdString("%u", value);
  // Working from the right keeps the positions still to come valid, as an insertion moves only
  // what lies behind it: 1234567 becomes 1234,567 and then 1,234,567.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

bool SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& pieces) {
  if (text.empty() || separator.empty()) return false;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
    pieces.push_back(text.substr(from, at - from));
  // A separator at the end adds no empty piece: "a,,b," split at "," gives "a", "" and "b".
  if (from < text.size()) pieces.push_back(text.substr(from));
  return true;
}

bool FileTimeToUnixTime(int64_t fileTime, int64_t* seconds) {
  // On failure the output keeps its old value. Half a second after the epoch succeeds with 0,
  // because the division drops the fraction.
  if (fileTime <= kUnixEpochFileTime) return false;
  if (seconds) *seconds = (fileTime - kUnixEpochFileTime) / 10000000;
  return true;
}

bool SystemTimeToUnixTime(const lunoq::SystemTime& t, int64_t* seconds) {
  int64_t fileTime = 0;
  if (!lunoq::SystemTimeToFileTime(t, &fileTime)) return false;
  return FileTimeToUnixTime(fileTime, seconds);
}

int64_t FileTimeToUnixTime64(int64_t fileTime) {
  // A result of 0 stands both for a failed conversion and for a time within the first second after
  // the epoch.
  int64_t seconds = 0;
  return FileTimeToUnixTime(fileTime, &seconds) ? seconds : 0;
}

int64_t SystemTimeToUnixTime64(const lunoq::SystemTime& t) {
  int64_t seconds = 0;
  return SystemTimeToUnixTime(t, &seconds) ? seconds : 0;
}
