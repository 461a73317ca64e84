/*
 * Writes log lines to files that roll over by size, and keeps the log folder within a size limit.
 * A log call filters by level and formats its text without the lock, then takes the lock to copy
 * the text into the shared buffer and write it. The file is opened by the first line written, not
 * by the constructor, and each opening first cleans the folder. Shared file locks tell that
 * clean-up which files are in use. One logger is created on demand and lives until it is released.
 */
#include "LogFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "Helpers.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "platform/Thread.h"
#include "platform/WideFormat.h"

namespace {

constexpr uint32_t kSettingsReloadMs = 60000;
constexpr int kDefaultLevel = 2;
constexpr int kDefaultSizeMiB = 5;
constexpr int kMinSizeMiB = 6;
constexpr int kMaxSizeMiB = 1024;

std::atomic<LogFile*> g_pLogFile{nullptr};
std::mutex g_createMutex;
LogFile::Clock g_clock = &lunoq::LocalNow;

std::string TimeText(const lunoq::SystemTime& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%4d-%02d-%02d %02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return buf;
}

// Length of the longest prefix of text[0..max) that does not split a UTF-8 character.
size_t Utf8Prefix(const char* text, size_t len, size_t max) {
  if (len <= max) return len;
  // text[n] is the first byte left out; while it is a continuation byte, the cut moves back. For
  // the bytes 61 C3 A9 and max 2 the result is 1.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

// Null restores the local clock. The pointer is not locked, so change it while no other thread
// logs.
void LogFile::SetClock(Clock clock) { g_clock = clock ? clock : &lunoq::LocalNow; }

LogFile::LogFile() {
  m_szFolder = std::string(GetModuleFolder()) + "Log/" + GetModuleBaseName() + "/";
  m_openTime = m_nameTime = g_clock();
  m_lineBuffer[0] = m_formatBuffer[0] = '\0';
  LoadSettings();
  m_nLastLoadMs = GetUpTimeMs();
}

LogFile::~LogFile() { CloseFile(); }

void LogFile::SetModuleName(const char* name) {
  CAutoLock guard(&m_lock);
  std::string n = name ? name : "";
  m_szModuleName = n.substr(0, Utf8Prefix(n.c_str(), n.size(), 259));
}

void LogFile::SetModuleName(const wchar_t* name) {
  std::string n = name ? lunoq::WideToUtf8(name) : std::string();
  SetModuleName(n.c_str());
}

void LogFile::SetWideBuild(bool on) {
  CAutoLock guard(&m_lock);
  m_bWideBuild = on;
}

std::string LogFile::CurrentFileName() {
  CAutoLock guard(&m_lock);
  return m_fd >= 0 ? m_szFileName : std::string();
}

void LogFile::LoadSettings() {
  m_szIniPath = std::string(GetModuleFolder()) + "LOG.INI";
  m_nLevel = lunoq::profile::GetInt("LOG", "LEVEL", kDefaultLevel, m_szIniPath);
  int size = lunoq::profile::GetInt("LOG", "SIZE", kDefaultSizeMiB, m_szIniPath);
  // A size out of range falls back to the default rather than the nearest limit: 2000 gives 5, not
  // 1024.
  m_nFolderSizeMiB = size >= kMinSizeMiB && size <= kMaxSizeMiB ? size : kDefaultSizeMiB;
}

void LogFile::MaybeReloadSettings() {
  // Without the wide build, the settings read by the constructor stay in force.
  if (!m_bWideBuild || !IsUpTimeElapsed(m_nLastLoadMs, kSettingsReloadMs)) return;
  CAutoLock guard(&m_lock);
  LoadSettings();
  m_nLastLoadMs = GetUpTimeMs();
}

void LogFile::MakeFileName() {
  m_nameTime = g_clock();
  m_szFileName = m_szFolder + m_szModuleName + "----" + TimeText(m_openTime) + "----" + TimeText(m_nameTime) + ".log";
}

bool LogFile::OpenFile() {
  if (m_fd >= 0) return true;
  if (m_bWideBuild) CreateDirectoryTree(m_szFolder.c_str());
  // Runs before the new file exists, so that file is not counted. After a roll-over the file just
  // closed has lost its lock and may be deleted too.
  CleanLogFolder(m_szFolder, m_nFolderSizeMiB);
  m_openTime = g_clock();
  // Names change once a second. Opening again within that second finds the same file, which is
  // continued, not truncated.
  MakeFileName();
  CreateDirectoryTree(m_szFolder.c_str());
  // Lines may hold user names and paths: the file is the user's alone.
  int fd = open(m_szFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The line is lost, but m_fd stays -1, so the next line tries again.
  if (fd < 0) return false;
  // A shared lock marks the file as live: the clean-up of any process skips it.
  flock(fd, LOCK_SH);
  m_fd = fd;
  return true;
}

void LogFile::CloseFile() {
  if (m_fd >= 0) {
    close(m_fd);  // also drops the lock
    m_fd = -1;
  }
}

// The caller holds m_lock, which guards the descriptor and the line buffer.
void LogFile::WriteLine(const char* text) {
  if (m_fd < 0 && !OpenFile()) return;
  struct stat st;
  // Checked before writing, so the last line may carry a file past the limit; a file of exactly
  // 1048576 bytes still takes one more.
  if (fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kRollOverBytes) {
    CloseFile();
    if (!OpenFile()) return;
  }
  const lunoq::SystemTime now = g_clock();
  char stamp[64];
  if (m_bWideBuild)
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d   %02d:%02d:%02d   ", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
  else
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %04d", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond, now.wMilliseconds);
  char head[128];
  int headLen = snprintf(head, sizeof head, "%s [% 5d] ", stamp, static_cast<int>(lunoq::CurrentThreadId()));
  // The whole line, CR LF included, fits in kLineBytes - 1 bytes.
  const size_t room = kLineBytes - 1 - static_cast<size_t>(headLen) - 2;
  // Only the text is shortened, never the head or the line end. A 33-byte head leaves 10204 bytes:
  // 33 + 10204 + 2 = 10239.
  size_t textLen = Utf8Prefix(text, strlen(text), room);
  memcpy(m_lineBuffer, head, static_cast<size_t>(headLen));
  memcpy(m_lineBuffer + headLen, text, textLen);
  size_t len = static_cast<size_t>(headLen) + textLen;
  m_lineBuffer[len++] = '\r';
  m_lineBuffer[len++] = '\n';
  if (m_bWideBuild) fwrite(m_lineBuffer, 1, len, stdout);
  // The file is not opened in append mode, so without this seek a reopened file would be
  // overwritten from its start.
  lseek(m_fd, 0, SEEK_END);
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(m_fd, m_lineBuffer + done, len - done);
    // A short write is continued; an error drops the rest of the line.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// The text of a line is made before the logger's lock is taken: a thread's
// first text conversion sets up per-thread state, which waits for the
// dynamic loader's lock, and a library being loaded (holding that lock) may
// log from its start-up code.
void LogFile::WriteLog(int level, const char* format, ...) {
  // Comes before the level test, so a changed LEVEL already applies to this line.
  MaybeReloadSettings();
  if (level < m_nLevel || !format) return;
  std::vector<char> line(kLineBytes);
  va_list args;
  va_start(args, format);
  {
    std::string fmt = lunoq::TranslateNarrowFormat(format);
    lunoq::ScopedUtf8Locale utf8;
    vsnprintf(line.data(), line.size(), fmt.c_str(), args);
  }
  va_end(args);
  CAutoLock guard(&m_lock);
  // vsnprintf may have cut the text inside a character, but WriteLine shortens such a long line
  // further, at a character boundary.
  memcpy(m_formatBuffer, line.data(), kLineBytes);
  WriteLine(m_formatBuffer);
}

void LogFile::WriteLogW(int level, const wchar_t* format, ...) {
  MaybeReloadSettings();
  if (level < m_nLevel || !format) return;
  std::wstring text;
  va_list args;
  va_start(args, format);
  lunoq::VFormatWide(&text, format, args);
  va_end(args);
  // Each character needs at least one byte in UTF-8, so anything beyond this could not fit; the
  // exact cut in bytes follows the conversion.
  if (text.size() > kLineBytes - 1) text.resize(kLineBytes - 1);
  std::string narrow = lunoq::WideToUtf8(text);
  size_t n = Utf8Prefix(narrow.c_str(), narrow.size(), kLineBytes - 1);
  CAutoLock guard(&m_lock);
  memcpy(m_formatBuffer, narrow.data(), n);
  m_formatBuffer[n] = '\0';
  WriteLine(m_formatBuffer);
}

LogFile* GetLogFile() {
  // Creation is locked so that two threads logging first at once make one logger.
  LogFile* log = g_pLogFile.load(std::memory_order_acquire);
  if (log) return log;
  std::lock_guard<std::mutex> guard(g_createMutex);
  // Another thread may have created the logger while this one waited for the mutex.
  log = g_pLogFile.load(std::memory_order_relaxed);
  if (!log) {
    log = new LogFile();
    g_pLogFile.store(log, std::memory_order_release);
  }
  return log;
}

void ReleaseLogFile() {
  std::lock_guard<std::mutex> guard(g_createMutex);
  // The pointer is cleared before the logger is destroyed. Pointers obtained earlier from
  // GetLogFile are invalid afterwards.
  delete g_pLogFile.exchange(nullptr);
}

bool CompareFileEntryByTime(const LogFileEntry& a, const LogFileEntry& b) {
  if (a.lastWriteDate != b.lastWriteDate) return a.lastWriteDate < b.lastWriteDate;
  return a.lastWriteTime < b.lastWriteTime;
}

uint64_t ListFolderFiles(const std::string& folder, std::vector<LogFileEntry>& entries) {
  uint64_t total = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    // The folder must end in "/", as nothing is inserted before the name.
    std::string path = folder + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    struct tm tm {};
    time_t mtime = st.st_mtime;
    localtime_r(&mtime, &tm);
    LogFileEntry entry;
    entry.path = path;
    entry.size = static_cast<uint32_t>(st.st_size);
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    // The year sits in the highest bits, so comparing the numbers compares the dates: 2024-03-15
    // gives 44 * 512 + 3 * 32 + 15 = 22639. Years before 1980 count as 1980.
    entry.lastWriteDate = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    entry.lastWriteTime = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    total += entry.size;
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  std::stable_sort(entries.begin(), entries.end(), CompareFileEntryByTime);
  return total;
}

void CleanLogFolder(const std::string& folder, int sizeMiB) {
  const uint64_t limit = static_cast<uint64_t>(sizeMiB) * 1048576ULL;
  std::vector<LogFileEntry> entries;
  uint64_t total = ListFolderFiles(folder, entries);
  // With a limit of 5 MiB and three files of 2 MiB, only the oldest is deleted, leaving 4 MiB.
  if (total < limit) return;
  for (const LogFileEntry& entry : entries) {
    int fd = open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A live log file holds a shared lock; taking the exclusive one fails then.
    bool deleted = flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(entry.path.c_str()) == 0;
    close(fd);
    // A file that stays keeps its share of the total, so newer files may be deleted in its place.
    if (!deleted) continue;
    total -= entry.size;
    if (total < limit) return;
  }
}
