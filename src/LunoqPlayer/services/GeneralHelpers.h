// Helpers shared by the main program's windows and services that draw
// nothing: duration and date-time texts and conversions, process start,
// temporary-folder cleaning and naming, and the local host's name and address.
// Texts and paths are UTF-8.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <string>

#include "platform/SystemTime.h"

std::string FormatDurationText(uint32_t seconds);
std::string FormatDurationShortText(uint32_t seconds);
bool IsLeapYear(int year);
int GetDaysInMonth(int year, int month);
// Local calendar time to seconds since 1970 (mktime with the given DST flag).
int64_t SystemTimeToTime64(const lunoq::SystemTime& local, int daylight);
// Seconds since 1970 to local calendar time.
lunoq::SystemTime Time64ToSystemTime(int64_t seconds);
lunoq::SystemTime AddSecondsToSystemTime(const lunoq::SystemTime& t, int seconds);
std::string SystemTimeToText(const lunoq::SystemTime& t);

// Starts the command line as a new process without a shell and without
// waiting: the text is split into arguments at spaces outside double quotes.
// False for an empty command line or when the process cannot be started.
bool StartProgram(const std::string& commandLine);

// left + (value - minimum) / ((maximum - minimum) / (right - left)), truncated;
// 0 when minimum >= maximum or the range is empty.
int ValueToPixelX(int left, int right, double value, double minimum, double maximum);

// Whether a file of the folder (lstat record) is old enough to be deleted.
using FileExpiredFn = bool (*)(const std::string& folder, const std::string& name, const struct stat& record,
                               uint32_t threshold);
// Deletes the folder's files (all, or those the predicate picks) and, in
// turn, its emptied sub-folders; returns the number of files deleted. A
// symbolic link is deleted as an entry of its own, never followed.
int DeleteFolderFiles(const std::string& folder, uint32_t threshold, FileExpiredFn predicate);
// True when now minus the last access is not negative and at least threshold seconds.
bool IsFileExpired(const std::string& folder, const std::string& name, const struct stat& record, uint32_t threshold);
bool IsFileExpiredAt(const struct stat& record, uint32_t threshold, int64_t nowSeconds);
int CleanFolder(const std::string& folder, uint32_t ageSeconds);
// Empties the settings store's temporary folder.
int CleanTempFolder();
// Temporary folder + prefix + a new GUID + suffix.
std::string MakeTempFilePath(const std::string& prefix, const std::string& suffix);
// The preview cache file of a source path: temporary folder + sub-folder +
// the upper-case MD5 of the path's UTF-16LE bytes (every "/" as "\") + suffix.
std::string MakePreviewCachePath(const std::string& source, const std::string& subFolder, const std::string& suffix);

// 0 with the host name (at most 260 characters) and its IPv4 addresses in
// the resolver's order; 1 on failure.
int GetLocalHostAddresses(std::string& host, std::list<std::string>& addresses);
// "computer: Host <name>,IP <first address>", computed once.
std::string GetComputerInfoText();
