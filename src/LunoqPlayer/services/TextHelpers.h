// Text, number and time helpers of the main program: coordinate texts, the
// distance of two GPS positions, sizes, durations, time ranges and grouped
// numbers as texts, the program's date-time text in both directions, text
// splitting, and file times as Unix seconds. No state; any thread.
//
// Text is UTF-8 inside the program, and so are these helpers' texts;
// conversions to and from wide text and fixed-size record fields are
// platform/Codepage.h's.
// The window helpers of the same family live with the window layer:
// SendMessageTimeoutSafe (ui/WindowLayer.h) and the text measures of
// skin/WindowHelpers.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LunoqPlayer/services/UtilityEx.h"  // IsNumberText, IsValidLongitudeText, IsValidLatitudeText
#include "platform/SystemTime.h"
#include "utility/StringUtil.h"

// The first `chars` characters of a UTF-8 text, never cutting one in two
// (the whole text when it is shorter). A byte that continues no character
// counts as one.
std::string Utf8Prefix(std::string_view text, size_t chars);

// Haversine distance in metres on a sphere of 6378.137 km, plus 0.5.
double GetGpsDistanceMeters(double lat1, double lng1, double lat2, double lng2);

// "" for 0; "%.2f GB" / "MB" / "KB" above 1 GiB - 1 / 1 MiB - 1 / 1023; else "%d".
std::string FormatFileSize(uint64_t bytes);
// "%04u-%02u-%02u %02u:%02u:%02u".
std::string FormatSystemTime(const lunoq::SystemTime& t);
// The reverse; fields not read, the weekday and the milliseconds are 0.
lunoq::SystemTime ParseSystemTime(const char* text);
// "%02d:%02d" (minutes, seconds) up to 3600 s, then "%02d:%02d:%02d".
std::string FormatDuration(uint32_t seconds);
// "YYYY-MM-DD hh:mm:ss--hh:mm:ss": the begin, then the time of day of begin + seconds.
std::string FormatTimeRange(const lunoq::SystemTime& begin, int seconds);
// "%u" with ',' before every group of three digits from the right.
std::string FormatThousands(uint32_t value);
// Appends the pieces between separators (empty ones too) and a non-empty
// rest; false for an empty text or separator. The array is not cleared.
bool SplitText(const std::string& text, const std::string& separator, std::vector<std::string>& pieces);

// A file time is the 100-ns count since 1601-01-01. False for times up to
// and including 1970-01-01 00:00:00; else the whole seconds since then.
bool FileTimeToUnixTime(int64_t fileTime, int64_t* seconds);
// The record taken as it is (no time-zone shift).
bool SystemTimeToUnixTime(const lunoq::SystemTime& t, int64_t* seconds);
int64_t FileTimeToUnixTime64(int64_t fileTime);
int64_t SystemTimeToUnixTime64(const lunoq::SystemTime& t);
