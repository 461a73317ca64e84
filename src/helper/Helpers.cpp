/*
 * Answers questions about the program's location, the file system and time through free functions.
 * The program's folder and name are kept in static buffers, so the returned pointers stay valid.
 * Calendar differences and comparisons go through one tick count, while adding seconds uses the
 * platform's file-time conversion. The elapsed-time checks rest on unsigned counters instead of
 * the calendar.
 */
#include "Helpers.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Path.h"
#include "platform/ProgramDir.h"

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;

std::once_flag g_folderOnce;
char g_moduleFolder[4096];
std::mutex g_nameMutex;
char g_moduleName[260];

// 100-ns ticks of a calendar date-time since 1970, without range checks, so
// that arithmetic on odd records never fails.
int64_t CalendarTicks(const SystemTime& t) {
  // A month outside 1..12 counts as January and day 0 as the first, so an all-zero record still
  // gives a number.
  unsigned month = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth : 1;
  int64_t days = lunoq::DaysFromCivil(t.wYear, month, t.wDay ? t.wDay : 1);
  int64_t secs = days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  return secs * kTicksPerSecond + t.wMilliseconds * 10'000LL;
}

}  // namespace

const char* GetModuleFolder() {
  std::call_once(g_folderOnce, [] {
    std::string dir = lunoq::ProgramDir();
    snprintf(g_moduleFolder, sizeof g_moduleFolder, "%s", dir.c_str());
  });
  return g_moduleFolder;
}

const char* GetModuleBaseName() {
  std::lock_guard<std::mutex> guard(g_nameMutex);
  // An empty name is looked up again on the next call. Once filled, the buffer is not written
  // again, so callers may read it without the lock.
  if (!g_moduleName[0]) snprintf(g_moduleName, sizeof g_moduleName, "%s", lunoq::ProgramName().c_str());
  return g_moduleName;
}

bool GetAppDataFolder(char out[260]) {
  std::string dir = lunoq::UserConfigDir();
  if (dir.empty() || dir.size() >= 260) return false;
  // Drops the last character unchecked, relying on the folder ending in "/"; a bare "/" is kept.
  if (dir.size() > 1) dir.pop_back();
  snprintf(out, 260, "%s", dir.c_str());
  return true;
}

bool FileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0;
}

void CreateDirectoryTree(const char* path, unsigned mode) {
  if (!path || !*path) return;
  std::string p = lunoq::NormalizePath(path);
  if (FileExists(p.c_str())) return;
  size_t sep = p.rfind('/');
  if (sep == std::string::npos) return;
  // Parents come first, since mkdir makes one level only: for "/a/b/c" with just "/a" present,
  // "/a/b" is made and then "/a/b/c". The root ends the recursion.
  if (sep > 0) CreateDirectoryTree(p.substr(0, sep).c_str(), mode);
  mkdir(p.c_str(), static_cast<mode_t>(mode));
}

bool DeleteFolder(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string child = std::string(path) + "/" + entry->d_name;
    struct stat st;
    // lstat describes a link itself, so a link to a folder is unlinked; stat would lead the
    // recursion into its target.
    if (lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) DeleteFolder(child.c_str());
    else unlink(child.c_str());
  }
  closedir(dir);
  rmdir(path);
  return true;
}

void SplitString(const std::string& text, char separator, std::vector<std::string>& pieces) {
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(separator, start);
    if (pos == std::string::npos) {
      pieces.push_back(text.substr(start));
      return;
    }
    // "a,,b" gives "a", "" and "b"; an empty text gives one empty piece.
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

bool IsAllDigits(const char* text) {
  for (const char* p = text; p && *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

void MakeGuidText(char out[33]) {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (errno != EINTR) break;
  }
  for (; got < sizeof b; ++got) b[got] = static_cast<unsigned char>(rand());
  // These two bytes fix the 13th digit of the text as 4 and limit the 17th to 8, 9, A or B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  uint32_t d1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  unsigned d2 = (unsigned{b[4]} << 8) | b[5];
  unsigned d3 = (unsigned{b[6]} << 8) | b[7];
  snprintf(out, 33, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", d1, d2, d3, b[8], b[9], b[10], b[11], b[12], b[13],
           b[14], b[15]);
}

void TraceOut(const char* format, ...) {
  if (!getenv("LUNOQ_TRACE")) return;
  char buf[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  fprintf(stderr, "%s\n", buf);
}

CAnsiString FormatDateTimeText(const SystemTime& t) {
  CAnsiString s;
  s.Format("%4d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return s;
}

int32_t DiffTimeSeconds(const SystemTime& a, const SystemTime& b) {
  int64_t diff = CalendarTicks(a) - CalendarTicks(b);
  int64_t secs = (diff < 0 ? -diff : diff) / kTicksPerSecond;
  return static_cast<int32_t>(diff < 0 ? -secs : secs);
}

int32_t DateTimeToSeconds(const SystemTime& t) {
  SystemTime whole = t;
  // Division truncates toward zero, which would round times before 1970 up: 1969-12-31
  // 23:59:58.500 would give -1, but without its milliseconds it gives -2.
  whole.wMilliseconds = 0;
  return static_cast<int32_t>(CalendarTicks(whole) / kTicksPerSecond);
}

int32_t CompareDateTime(const SystemTime& a, const SystemTime& b) {
  // Milliseconds are dropped before comparing, so 10:00:01.000 is later than 10:00:00.900 here,
  // while DiffTimeSeconds returns 0 for the pair.
  int32_t sa = DateTimeToSeconds(a), sb = DateTimeToSeconds(b);
  return sa > sb ? 1 : sa < sb ? -1 : 0;
}

SystemTime AddSecondsToTime(const SystemTime& t, int32_t seconds) {
  SystemTime r = t;
  if (t.wYear == 0) {
    // 3725 seconds become 1 hour, 2 minutes and 5 seconds; the other fields keep their values.
    r.wHour = static_cast<uint16_t>(seconds / 3600);
    r.wMinute = static_cast<uint16_t>(seconds % 3600 / 60);
    r.wSecond = static_cast<uint16_t>(seconds % 60);
    return r;
  }
  int64_t fileTime;
  if (!lunoq::SystemTimeToFileTime(t, &fileTime)) return r;
  fileTime += static_cast<int64_t>(seconds) * kTicksPerSecond;
  lunoq::FileTimeToSystemTime(fileTime, &r);
  return r;
}

// Unsigned subtraction carries across the wrap: from 0xFFFFFFF0 to 0x00000010 is 32 ms.
bool IsTickElapsedAt(uint32_t last, uint32_t ms, uint32_t now) { return static_cast<uint32_t>(now - last) >= ms; }

bool IsTickElapsed(uint32_t last, uint32_t ms) { return IsTickElapsedAt(last, ms, lunoq::TickCount32()); }

uint64_t GetUpTimeMs() { return lunoq::UpTimeMs(); }

bool IsUpTimeElapsed(uint64_t start, uint32_t ms) {
  uint64_t now = GetUpTimeMs();
  // Without this test the unsigned difference would wrap to a huge value and count as elapsed.
  if (now < start) return false;
  return now - start >= ms;
}
