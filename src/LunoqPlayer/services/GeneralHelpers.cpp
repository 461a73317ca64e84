/*
 * Gathers independent helpers for times, processes, folders and the local host. The time functions
 * convert between calendar fields, seconds and text. The cleaning functions form a chain:
 * CleanTempFolder calls CleanFolder, which runs DeleteFolderFiles with IsFileExpired as its test.
 * The path makers build names under the temporary folder from the settings store, the same folder
 * that CleanTempFolder empties. The only state kept between calls is the cached host text in
 * GetComputerInfoText, guarded by a mutex.
 */
#include "LunoqPlayer/services/GeneralHelpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cctype>
#include <mutex>
#include <thread>
#include <vector>

#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/services/UtilityEx.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/SystemTime.h"
#include "utility/StringUtil.h"

// Handed to posix_spawn so that the started program inherits this process's environment.
extern char** environ;

// Hours do not wrap at a day: 90061 seconds give "25:01:01".
std::string FormatDurationText(uint32_t seconds) {
  return FormatStdString("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60),
                         static_cast<int>(seconds % 60));
}

// 59 gives "59s", 60 gives "01:00" and 3600 gives "01:00:00".
std::string FormatDurationShortText(uint32_t seconds) {
  if (seconds < 60) return FormatStdString("%ds", static_cast<int>(seconds));
  if (seconds >= 3600) return FormatDurationText(seconds);
  return FormatStdString("%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int GetDaysInMonth(int year, int month) {
  switch (month) {
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    // A month outside 1 to 12 counts 30 days instead of failing.
    default:
      return 30;
  }
}

int64_t SystemTimeToTime64(const lunoq::SystemTime& local, int daylight) {
  std::tm tm{};
  tm.tm_year = local.wYear - 1900;
  tm.tm_mon = local.wMonth - 1;
  tm.tm_mday = local.wDay;
  tm.tm_hour = local.wHour;
  tm.tm_min = local.wMinute;
  tm.tm_sec = local.wSecond;
  // As mktime defines it, a positive value means summer time, 0 means standard time, and a
  // negative one lets the library decide.
  tm.tm_isdst = daylight;
  std::time_t t = std::mktime(&tm);
  // mktime returns -1 on failure. For the first minute of 1970 the seconds are returned instead,
  // so 00:00:30 gives 30; for other dates the -1 reaches the caller.
  if (t == static_cast<std::time_t>(-1) && local.wYear == 1970 && local.wMonth == 1 && local.wDay == 1 &&
      local.wHour == 0 && local.wMinute == 0) {
    return local.wSecond;
  }
  return static_cast<int64_t>(t);
}

lunoq::SystemTime Time64ToSystemTime(int64_t seconds) {
  constexpr int64_t kMaxSeconds = INT64_MAX / 1'000'000;  // the microsecond form must not overflow
  if (seconds > kMaxSeconds || seconds < -kMaxSeconds) return {};
  return lunoq::MicrosToLocal(seconds * 1'000'000);
}

lunoq::SystemTime AddSecondsToSystemTime(const lunoq::SystemTime& t, int seconds) {
  // Without a full date the value serves as a plain duration: the time fields are replaced, not
  // added to, so 3725 seconds give 1:02:05.
  if (t.wYear == 0 || t.wMonth == 0 || t.wDay == 0) {
    lunoq::SystemTime out = t;
    out.wHour = static_cast<uint16_t>(seconds / 3600);
    out.wMinute = static_cast<uint16_t>(seconds % 3600 / 60);
    out.wSecond = static_cast<uint16_t>(seconds % 60);
    return out;
  }
  int64_t fileTime = 0;
  if (!lunoq::SystemTimeToFileTime(t, &fileTime)) return t;
  lunoq::SystemTime out{};
  // File time counts units of 100 nanoseconds, hence ten million per second. If either conversion
  // fails, the caller gets its own time back unchanged.
  if (!lunoq::FileTimeToSystemTime(fileTime + static_cast<int64_t>(seconds) * 10000000LL, &out)) return t;
  return out;
}

// The fixed-width fields run from year to second, so for four-digit years these texts sort in time
// order.
std::string SystemTimeToText(const lunoq::SystemTime& t) {
  return FormatStdString("%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

bool StartProgram(const std::string& commandLine) {
  std::vector<std::string> args;
  std::string current;
  // any records that an argument has begun, even an empty one: "" in quotes yields an empty
  // argument, while repeated spaces yield none. The quotes themselves are dropped, and an unclosed
  // one runs to the end of the text.
  bool quoted = false, any = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  if (args.empty()) return false;
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which must stay unchanged until the spawn
  // returns. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument must be a usable path to the program.
  int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    GetLogFile()->WriteLog(kLogError, "StartProgram: cannot start %s: %s", argv[0], std::strerror(rc));
    return false;
  }
  // Nobody waits for the program; a detached reaper keeps it from lingering as a zombie.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait before the child ends, so EINTR starts it again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int ValueToPixelX(int left, int right, double value, double minimum, double maximum) {
  if (minimum >= maximum || right - left <= 0) return 0;
  // With left 10, right 110 and a range of 0 to 50, each pixel covers 0.5, so 25 gives 60. Values
  // outside the range are not clamped: 60 gives 130.
  return static_cast<int>(left + (value - minimum) / ((maximum - minimum) / (right - left)));
}

int DeleteFolderFiles(const std::string& folderIn, uint32_t threshold, FileExpiredFn predicate) {
  std::string folder = folderIn;
  for (auto& c : folder) {
    if (c == '\\') c = '/';
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> subFolders;
  int count = 0;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string full = folder + name;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Sub-folders are handled after this directory is closed, so deep trees do not hold one open
      // handle per level.
      subFolders.push_back(full);
      continue;
    }
    // Files and symbolic links alike: a link is removed itself, its target never touched.
    if (predicate && !predicate(folder, name, st, threshold)) continue;
    if (unlink(full.c_str()) == 0) ++count;
  }
  closedir(dir);
  for (const std::string& sub : subFolders) {
    count += DeleteFolderFiles(sub, threshold, predicate);
    // rmdir fails on a folder that still holds files, so sub-folders with unexpired files stay.
    // The starting folder itself is never removed, and folders are not counted.
    rmdir(sub.c_str());
  }
  return count;
}

bool IsFileExpiredAt(const struct stat& record, uint32_t threshold, int64_t nowSeconds) {
  int64_t age = nowSeconds - static_cast<int64_t>(record.st_atime);
  // An access time in the future gives a negative age and keeps the file. With a threshold of
  // 3600, an age of 3599 is kept and 3600 is expired.
  return age >= 0 && age >= static_cast<int64_t>(threshold);
}

// The two unnamed parameters are there to fit FileExpiredFn. The clock is read anew for each file.
bool IsFileExpired(const std::string&, const std::string&, const struct stat& record, uint32_t threshold) {
  return IsFileExpiredAt(record, threshold, lunoq::UtcNowMicros() / 1000000);
}

int CleanFolder(const std::string& folder, uint32_t ageSeconds) {
  return DeleteFolderFiles(folder, ageSeconds, &IsFileExpired);
}

// An age of 0 expires every file whose last access does not lie in the future.
int CleanTempFolder() { return CleanFolder(CSetting::GetInstance()->GetTempDir(), 0); }

std::string MakeTempFilePath(const std::string& prefix, const std::string& suffix) {
  char guid[33] = {};
  MakeGuidText(guid);
  // Only builds the name; no file is created here. The prefix follows the folder directly, so
  // GetTempDir has to supply the separator.
  return CSetting::GetInstance()->GetTempDir() + prefix + guid + suffix;
}

std::string MakePreviewCachePath(const std::string& source, const std::string& subFolder, const std::string& suffix) {
  std::string folder = CSetting::GetInstance()->GetTempDir() + subFolder;
  NormalizeFolderPath(folder);
  CreateDirectoryTree(folder.c_str());
  std::string name = source;
  for (auto& c : name) {
    // Both slash styles must hash alike, so that "a/b.avi" and "a\b.avi" share one cache file.
    if (c == '/') c = '\\';
  }
  std::u16string units = lunoq::Utf8ToUtf16(name);
  std::string bytes;
  for (char16_t u : units) {
    // Low byte first: "A" becomes the bytes 41 00. Changing this order would change every digest,
    // and existing cache files would no longer be found.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  CMD5 md5(bytes.data(), bytes.size());
  std::string digest = md5.ToString();
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folder + digest + suffix;
}

int GetLocalHostAddresses(std::string& host, std::list<std::string>& addresses) {
  char name[255] = {};
  // The last byte stays zero because gethostname may leave a truncated name unterminated.
  if (gethostname(name, sizeof name - 1) != 0) {
    std::printf("Error %d when getting local host name.\n", errno);
    return 1;
  }
  std::printf("Host name is: %s\n", name);
  // Set before the lookup, so host is filled even when the address lookup then fails and 1 is
  // returned.
  host = lunoq::Utf8FirstChars(name, 260);
  addrinfo hints{};
  // Limiting the family to IPv4 is what permits the sockaddr_in cast below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) {
    std::printf("Yow! Bad host lookup.");
    return 1;
  }
  for (addrinfo* p = result; p; p = p->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<sockaddr_in*>(p->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      std::string address = text;
      bool seen = false;
      // addresses is not cleared first, so entries the caller already holds also count as
      // duplicates.
      for (const auto& a : addresses) seen = seen || a == address;
      if (!seen) addresses.push_back(address);
    }
  }
  freeaddrinfo(result);
  return 0;
}

std::string GetComputerInfoText() {
  static std::mutex mutex;
  static std::string cached;
  // Held during the lookup too, so simultaneous first callers wait for one result.
  std::lock_guard<std::mutex> guard(mutex);
  if (cached.empty()) {
    std::string host;
    std::list<std::string> addresses;
    // The return code is ignored: after a failure the text is still built with whatever is known,
    // and it is cached, so the lookup is not tried again.
    GetLocalHostAddresses(host, addresses);
    cached = "computer: Host " + host + ",IP " + (addresses.empty() ? std::string() : addresses.front());
  }
  return cached;
}
