/*
 * Finds recordings in folders, derives their start times and channels from names or file data, and
 * reports them in groups through callbacks. A search lists files into records, buckets them by
 * start second, merges near buckets, reads facts from a file of each group, filters the files and
 * attaches pictures before the callback runs. Checks take a shorter path: they open a file through
 * CreateRecFile and pass on its result. The rules and the setting that allows files to be opened
 * are fixed at construction. Files opened for a check or a group are given back through
 * DropCheckedFile.
 */
#include "recplug_common/RecSearch.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "helper/LogFile.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

// An empty text is not a number here, so the parsers need no separate test for a missing part.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks neither characters nor overflow: callers pass pieces of at most four characters that
// AllDigits has accepted.
int Number(const std::string& s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// Empty parts are kept and at least one part is returned: "a__b" gives "a", "" and "b". The
// callers rely on this when they test for an exact number of fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsDirectoryPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The -1 for an unreadable file keeps it below the size threshold in CopyGroup, so such a file is
// not kept.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A folder path for listing: "/" separators, ending in "/".
std::string FolderForListing(const std::string& folder) {
  std::string dir = lunoq::NormalizePath(folder);
  // An empty path stays empty instead of becoming "/"; ListFolderNames then lists the current
  // directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool SameSecond(const lunoq::SystemTime& a, const lunoq::SystemTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

bool SameDay(const lunoq::SystemTime& a, const lunoq::SystemTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

lunoq::SystemTime MakeTime(int year, int month, int day, int hour, int minute, int second) {
  lunoq::SystemTime t{};
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  return t;
}

// `out` is written only after both texts have parsed, so a failed attempt leaves it free for the
// next source.
bool DateAndTime(const std::string& date, const std::string& time, lunoq::SystemTime* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!ParseYyyyMmDd(date, &y, &mo, &d) || !ParseHhMmSs(time, &h, &mi, &s)) return false;
  *out = MakeTime(y, mo, d, h, mi, s);
  return true;
}

// Releases a file a check or a group read opened: one that answered 2 is
// removed from the cache at once.
void DropCheckedFile(CRecFile* file, int result) {
  CRecFileCache* cache = GetRecFileCache();
  // Remove ignores a file the cache does not hold, so such a file has to go on to Release, which
  // deletes it.
  if (result == AVFILE_NEED_PASSWORD && cache->Contains(file)) {
    cache->Remove(file);
    return;
  }
  cache->Release(file);
}

}  // namespace

// The names come in the order of readdir, unsorted and with hidden ones included. A folder that
// cannot be opened gives the same empty list as an empty folder.
std::vector<std::string> ListFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

std::string CheckFolderPath(const char* folder) {
  std::string dir = folder ? folder : "";
  // A "?" stands for a separator in these paths: "a?b" is listed as "a/b/". A null folder becomes
  // an empty path.
  std::replace(dir.begin(), dir.end(), '?', '/');
  return FolderForListing(dir);
}

// ---- Name parsers ----------------------------------------------------------------------------

bool MatchPattern(const std::string& name, const std::string& pattern) {
  // Case is ignored, and FNM_PERIOD keeps a wildcard from matching a leading dot, so "*.jpg"
  // passes over ".x.jpg". The second test lets "*.*" accept any non-empty name, including one
  // without a dot such as "README", which fnmatch would refuse.
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0 || (pattern == "*.*" && !name.empty());
}

// The field is terminated even when the text is cut; the result tells whether it fitted. "abcd"
// into a field of 4 bytes stores "abc" and answers false, and callers use that to skip a path
// instead of reporting a shortened one.
bool CopyBounded(char* field, size_t fieldSize, const std::string& text) {
  if (!field || fieldSize == 0) return false;
  const size_t n = std::min(text.size(), fieldSize - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
  return n == text.size();
}

// Only the first two characters of the third part are read, and further parts are ignored, so
// "2024-03-05_x" is 5 March 2024. Days up to 31 pass in any month. The outputs may be null, which
// is how IsDayFolder asks only for the verdict.
bool ParseDayFolderName(const char* name, int* year, int* month, int* day) {
  if (!name) return false;
  const std::vector<std::string> parts = Split(name, '-');
  if (parts.size() < 3) return false;
  if (parts[0].size() != 4 || !AllDigits(parts[0])) return false;
  if (parts[1].size() != 2 || !AllDigits(parts[1])) return false;
  if (parts[2].size() < 2 || !AllDigits(parts[2].substr(0, 2))) return false;
  const int y = Number(parts[0]);
  const int m = Number(parts[1]);
  const int d = Number(parts[2].substr(0, 2));
  if (y < 1970 || y > 2050 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  return true;
}

// Accepts "20240305", "240305" and "2024-03-05", all meaning 5 March 2024; two-digit years count
// from 2000. The three outputs must not be null, unlike those of ParseDayFolderName, and are
// written only on success.
bool ParseYyyyMmDd(const std::string& text, int* year, int* month, int* day) {
  int y = 0, m = 0, d = 0;
  if (text.size() == 8 && AllDigits(text)) {
    y = Number(text.substr(0, 4));
    m = Number(text.substr(4, 2));
    d = Number(text.substr(6, 2));
  } else if (text.size() == 6 && AllDigits(text)) {
    y = Number(text.substr(0, 2)) + 2000;
    m = Number(text.substr(2, 2));
    d = Number(text.substr(4, 2));
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-' && AllDigits(text.substr(0, 4)) &&
             AllDigits(text.substr(5, 2)) && AllDigits(text.substr(8, 2))) {
    y = Number(text.substr(0, 4));
    m = Number(text.substr(5, 2));
    d = Number(text.substr(8, 2));
  } else {
    return false;
  }
  // The limit is the year it will be 24 hours from now, so on 31 December a date in the coming
  // year is already accepted, while later years are taken as digits that are no date.
  const int latestYear = lunoq::MicrosToLocal(lunoq::UtcNowMicros() + 86400 * kMicrosPerSecond).wYear;
  if (y < 1970 || y > latestYear || m < 1 || m > 12 || d < 1 || d > 31) return false;
  *year = y;
  *month = m;
  *day = d;
  return true;
}

// Exactly six digits are required: "235959" is the latest time accepted, and "240000" or a second
// of 60 is refused. The outputs stay untouched on failure.
bool ParseHhMmSs(const std::string& text, int* hour, int* minute, int* second) {
  if (text.size() != 6 || !AllDigits(text)) return false;
  const int h = Number(text.substr(0, 2));
  const int m = Number(text.substr(2, 2));
  const int s = Number(text.substr(4, 2));
  if (h > 23 || m > 59 || s > 59) return false;
  *hour = h;
  *minute = m;
  *second = s;
  return true;
}

namespace {

// A date at the start of `text` in the given forms.
bool ParseDateAt(std::string_view text, NameDateForms forms, int* year, int* month, int* day) {
  // The two forms differ in what may stand in the eight characters: kRecorder also takes a short
  // or dashed date through ParseNameDate, the other form only eight plain digits.
  if (forms == NameDateForms::kRecorder) return ParseNameDate(text, year, month, day);
  return text.size() >= 8 && ParseYyyyMmDd(std::string(text.substr(0, 8)), year, month, day);
}

bool DateAndClockAt(std::string_view date, std::string_view clock, NameDateForms forms, lunoq::SystemTime* out) {
  // Both parts are read into locals first, so a date without a valid clock does not leave a
  // half-written time in `out`. Only the six fields below are set; anything else in `out` keeps
  // its value.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!ParseDateAt(date, forms, &y, &mo, &d) || !ParseNameClock(clock, &h, &mi, &s)) return false;
  out->wYear = static_cast<uint16_t>(y);
  out->wMonth = static_cast<uint16_t>(mo);
  out->wDay = static_cast<uint16_t>(d);
  out->wHour = static_cast<uint16_t>(h);
  out->wMinute = static_cast<uint16_t>(mi);
  out->wSecond = static_cast<uint16_t>(s);
  return true;
}

}  // namespace

bool ParseNameDate(std::string_view text, int* year, int* month, int* day) {
  // Eight characters are the minimum for every form, which also covers the fixed positions read
  // below; the dashed form needs ten and tests for that itself.
  if (text.size() < 8) return false;
  std::string digits;
  // A separator in second place marks one leading character before a six-digit date: "1-240305"
  // yields "240305", which is 5 March 2024.
  if (text[1] == '-' || text[1] == '_') {
    digits = std::string(text.substr(2, 6));
  } else if (text.size() > 9 && text[4] == '-' && text[7] == '-') {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) + std::string(text.substr(8, 2));
  } else {
    digits = std::string(text.substr(0, 8));
  }
  if (!AllDigits(digits)) return false;
  int y = 0, m = 0, d = 0;
  if (digits.size() == 6) {
    y = 2000 + Number(digits.substr(0, 2));
    m = Number(digits.substr(2, 2));
    d = Number(digits.substr(4, 2));
  } else {
    y = Number(digits.substr(0, 4));
    m = Number(digits.substr(4, 2));
    d = Number(digits.substr(6, 2));
  }
  // The limit is again the year 24 hours ahead, but in UTC, where ParseYyyyMmDd uses local time.
  const int latestYear = lunoq::MicrosToUtc(lunoq::UtcNowMicros() + 86400 * kMicrosPerSecond).wYear;
  if (y < 1970 || y > latestYear || m < 1 || m > 12 || d < 1 || d > 31) return false;
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  return true;
}

bool ParseNameClock(std::string_view text, int* hour, int* minute, int* second) {
  // Only the first six characters count, so whatever follows the clock, such as an extension, does
  // no harm.
  if (text.size() < 6) return false;
  return ParseHhMmSs(std::string(text.substr(0, 6)), hour, minute, second);
}

// Tries every dash from the left in two ways. In "cam20240305-101500.dat" the date ends at the
// dash and the clock follows it; in "01-20240305101500.avi" both follow the dash, the clock eight
// characters after the date. The first dash that gives a valid date and clock wins, and its
// position goes to dashOffset.
bool ParseDateTimeFromName(const std::string& name, lunoq::SystemTime* time, NameDateForms forms, int* dashOffset) {
  const std::string_view text(name);
  for (size_t p = name.find('-'); p != std::string::npos; p = name.find('-', p + 1)) {
    bool found = p >= 8 && DateAndClockAt(text.substr(p - 8, 8), text.substr(p + 1), forms, time);
    // The length test is needed because string_view::substr throws when its start lies beyond the
    // end.
    if (!found && p + 9 <= text.size()) found = DateAndClockAt(text.substr(p + 1), text.substr(p + 9), forms, time);
    if (found) {
      if (dashOffset) *dashOffset = static_cast<int>(p);
      return true;
    }
  }
  return false;
}

// A file that cannot be read answers 0, which callers treat as no time: IndexFilesByTime drops
// such a file.
int64_t FileLastWriteSeconds(const std::string& path) {
  struct stat st {};
  if (stat(lunoq::NormalizePath(path).c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

// Splits the name without its extension into five fields, the first "00" or "02", and then looks
// for a time in four places: the last field, its middle piece, the parent folder's name and
// finally the file's last write time. With a null `time` only the shape and the fields matter. The
// fields are filled before the time is sought, so they are set even when no time is found and the
// answer is false.
bool ParseUnderscoreName(const std::string& path, UnderscoreName* fields, lunoq::SystemTime* time,
                         NameDateForms forms) {
  const std::string name = lunoq::FileNamePart(path);
  const size_t dot = name.rfind('.');
  const std::vector<std::string> parts = Split(dot == std::string::npos ? name : name.substr(0, dot), '_');
  if (parts.size() != 5 || (parts[0] != "00" && parts[0] != "02")) return false;
  if (fields) {
    fields->first = static_cast<int>(std::strtol(parts[0].c_str(), nullptr, 10));
    fields->second = static_cast<int>(std::strtol(parts[1].c_str(), nullptr, 10));
    // The third field is hexadecimal, the others decimal: "1f" gives 31.
    fields->third = static_cast<int>(std::strtoul(parts[2].c_str(), nullptr, 16));
    fields->fourth = static_cast<int>(std::strtol(parts[3].c_str(), nullptr, 10));
    fields->extension = dot == std::string::npos ? std::string() : name.substr(dot);
  }
  if (!time) return true;
  const std::string& last = parts[4];
  // A last field without dashes is read from its final 16 characters, of which the last two are
  // ignored: "2024030510150000" is 5 March 2024, 10:15:00. With two dashes the middle piece must
  // be date and clock in 14 digits, as in "x-20240305101500-y".
  const std::vector<std::string> pieces = Split(last, '-');
  if (pieces.size() == 1) {
    if (last.size() >= 16) {
      const std::string_view tail = std::string_view(last).substr(last.size() - 16);
      if (DateAndClockAt(tail, tail.substr(8), forms, time)) return true;
    }
  } else if (pieces.size() == 3 && pieces[1].size() == 14 &&
             DateAndTime(pieces[1].substr(0, 8), pieces[1].substr(8, 6), time)) {
    return true;
  }
  // The parent folder helps when the name gave no time: four fields with twelve digits in the
  // second, so "a_240305101500_b_c" means 5 March 2024, 10:15:00.
  const std::string normalized = lunoq::NormalizePath(path);
  const size_t slash = normalized.find_last_of('/');
  const std::string parent =
      slash == std::string::npos ? std::string() : lunoq::FileNamePart(normalized.substr(0, slash));
  const std::vector<std::string> folderFields = Split(parent, '_');
  if (folderFields.size() == 4 && folderFields[1].size() == 12 &&
      DateAndTime(folderFields[1].substr(0, 6), folderFields[1].substr(6, 6), time)) {
    return true;
  }
  // The last resort is the write time, converted to local time.
  const int64_t seconds = FileLastWriteSeconds(path);
  if (seconds <= 0) return false;
  *time = lunoq::MicrosToLocal(seconds * kMicrosPerSecond);
  return true;
}

bool ParseFileNameTime(const std::string& path, lunoq::SystemTime* time) {
  return ParseUnderscoreName(path, nullptr, time, NameDateForms::kDigits);
}

// A five-field name normally gets its time in the first step, because that step itself falls back
// to the write time. The later steps therefore serve names of other shapes.
bool GetDefaultFileTime(const std::string& path, lunoq::SystemTime* time, NameDateForms forms) {
  if (!time) return false;
  if (ParseUnderscoreName(path, nullptr, time, forms)) return true;
  if (ParseDateTimeFromName(lunoq::FileNamePart(path), time, forms)) return true;
  return GetFileWriteSystemTime(path, time);
}

bool GetFileWriteTimeUs(const std::string& path, uint64_t* micros) {
  struct stat st {};
  // A write time before 1970 is refused, since it would wrap round in the unsigned result.
  if (!micros || stat(lunoq::NormalizePath(path).c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return false;
  *micros = static_cast<uint64_t>(st.st_mtim.tv_sec) * kMicrosPerSecond + st.st_mtim.tv_nsec / 1000;
  return true;
}

bool GetFileWriteSystemTime(const std::string& path, lunoq::SystemTime* time) {
  uint64_t micros = 0;
  // The result is in UTC, unlike the write-time fallback of ParseUnderscoreName, which gives local
  // time.
  if (!time || !GetFileWriteTimeUs(path, &micros)) return false;
  *time = lunoq::MicrosToUtc(static_cast<int64_t>(micros));
  return true;
}

bool UsToSystemTime(int64_t micros, lunoq::SystemTime* time) {
  // The limit itself is refused too; only later times are converted.
  if (!time || micros <= kEarliestRecordingMicros) return false;
  *time = lunoq::MicrosToUtc(micros);
  return true;
}

bool SystemTimeToUs(const lunoq::SystemTime& time, int64_t* micros) {
  int64_t fileTime = 0;
  // The conversion to a file time serves only as a test that the fields form a valid time; its
  // value is not used.
  if (!micros || !lunoq::SystemTimeToFileTime(time, &fileTime)) return false;
  *micros = lunoq::UtcToMicros(time);
  return true;
}

// ---- CRecSearch ------------------------------------------------------------------------------

CRecSearch::CRecSearch() : CRecSearch(RecSearchRules::BuildB()) {}

CRecSearch::CRecSearch(const RecSearchRules& rules) : m_rules(rules) {
  m_szSettingsPath = lunoq::ProgramDir() + kSettingsFile;
  // Read once, so a changed setting takes effect only with a new object. Without the entry the
  // value is 0, and ReadGroupInfo then opens no files.
  m_nIsReadFileInfo = lunoq::profile::GetInt("Config", "IsReadFileInfo", 0, m_szSettingsPath);
}

CRecSearch::~CRecSearch() = default;

bool CRecSearch::IsFileFormated(const char* path) {
  (void)path;
  // False lets ReadGroupInfo open the file; true would make it go on to the group's next one.
  return false;
}

bool CRecSearch::IsDayFolder(const char* name) { return ParseDayFolderName(name, nullptr, nullptr, nullptr); }

// The channel is left as the caller set it, so callers must give it a usable value before the
// call.
void CRecSearch::ReadFileChannel(const char* path, int* channel, int defaultChannel) {
  (void)path, (void)channel, (void)defaultChannel;
}

// Answers seconds, with 0 for unknown. The time in the name is preferred and GetFileTime is asked
// only without one; either is taken as local time.
int64_t CRecSearch::GetFileStartTime(const char* path) {
  if (!path) return 0;
  lunoq::SystemTime t{};
  if (!ParseDateTimeFromName(lunoq::FileNamePart(path), &t, m_rules.dates) && !GetFileTime(path, &t)) return 0;
  if (t.wYear == 0) return 0;
  return lunoq::LocalToMicros(t) / kMicrosPerSecond;
}

// The map is keyed by start second, so the buckets come out in ascending time, which the merging
// in GroupFiles depends on. Within a bucket files keep the order of the items.
void CRecSearch::IndexFilesByTime(const FileItemList& items, std::vector<Bucket>* buckets) {
  std::map<int64_t, FileItemList> byTime;
  for (const AVFILEFileItem_S& source : items) {
    AVFILEFileItem_S item = source;
    int64_t t = GetFileStartTime(item.szPath);
    if (t <= 0) t = FileLastWriteSeconds(item.szPath);
    // A file with neither a start time nor a readable write time cannot be placed and is left out.
    if (t == 0) continue;
    FileItemList& bucket = byTime[t];
    const bool channelTaken = std::any_of(
        bucket.begin(), bucket.end(), [&](const AVFILEFileItem_S& other) { return other.nChannel == item.nChannel; });
    // Two files of one second may claim the same channel. For ".dat" files ReadFileChannel is
    // asked again with the next free number as default: beside channels 0 and 1, a second file of
    // channel 0 is offered 2. Other files keep the duplicate.
    if (channelTaken && lunoq::LowerExtension(item.szPath) == ".dat") {
      int highest = -1;
      for (const AVFILEFileItem_S& other : bucket) highest = std::max(highest, other.nChannel);
      ReadFileChannel(item.szPath, &item.nChannel, highest + 1);
    }
    bucket.push_back(item);
  }
  for (auto& [time, files] : byTime) buckets->push_back(Bucket{time, std::move(files)});
}

// Appends to `groups` and answers whether anything was added; groups already in the list stay as
// they are.
bool CRecSearch::GroupFiles(const FileItemList& items, GroupList* groups) {
  if (!groups) return false;
  std::vector<Bucket> buckets;
  IndexFilesByTime(items, &buckets);
  std::vector<Bucket> merged;
  for (Bucket& bucket : buckets) {
    if (!merged.empty()) {
      Bucket& previous = merged.back();
      // The distance is measured to the previous bucket's time, and a merged bucket takes the
      // later one. A chain of short gaps can thus join files further apart than kMergeSeconds,
      // until the day changes or kMaxMergedFiles would be exceeded.
      if (bucket.llTime - previous.llTime <= kMergeSeconds &&
          SameDay(bucket.files.front().stStart, previous.files.front().stStart) &&
          previous.files.size() + bucket.files.size() <= static_cast<size_t>(kMaxMergedFiles)) {
        // The earlier files go in front so that the stable sort below keeps time order among files
        // of the same channel.
        bucket.files.insert(bucket.files.begin(), previous.files.begin(), previous.files.end());
        merged.pop_back();
      }
    }
    merged.push_back(std::move(bucket));
  }
  const size_t before = groups->size();
  for (Bucket& bucket : merged) {
    std::stable_sort(bucket.files.begin(), bucket.files.end(),
                     [](const AVFILEFileItem_S& a, const AVFILEFileItem_S& b) { return a.nChannel < b.nChannel; });
    AVFILEGroupItem_S group{};
    // After the sort this is the start of the lowest channel's first file, which need not be the
    // earliest in the group.
    group.stStart = bucket.files.front().stStart;
    for (const AVFILEFileItem_S& file : bucket.files) {
      if (group.nCount >= AVFILE_MAX_GROUP_FILES) break;
      std::memcpy(group.szFiles[group.nCount], file.szPath, AVFILE_MAX_PATH);
      group.nChannels[group.nCount] = file.nChannel;
      group.nFlags[group.nCount] = file.nFlags;
      ++group.nCount;
    }
    groups->push_back(group);
  }
  return groups->size() > before;
}

// Opens the group's files in turn until one delivers its facts, then fills the group from that
// single file. False means no file would do, and ReportGroups drops the group. With the setting
// off it answers true and leaves the group as the names described it.
bool CRecSearch::ReadGroupInfo(AVFILEGroupItem_S* group) {
  if (!group) return false;
  if (m_nIsReadFileInfo == 0) return true;
  const int count = std::clamp(group->nCount, 0, AVFILE_MAX_GROUP_FILES);
  for (int i = 0; i < count; ++i) {
    const char* path = group->szFiles[i];
    if (IsFileFormated(path)) continue;
    int result = AVFILE_FAIL;
    CRecFile* file = nullptr;
    try {
      // No passwords are given but the check is on, so a protected recording can answer
      // AVFILE_NEED_PASSWORD; when a file object comes with that answer, its facts are still used.
      file = CreateRecFile(path, group->nChannels[i], nullptr, 0, 1, &result);
    } catch (...) {
      GetLogFile()->WriteLog(kLogError, "CRecSearch::ReadGroupInfo: open of %s failed with an exception", path);
      file = nullptr;
    }
    if (!file) continue;
    if (result != AVFILE_OK && result != AVFILE_NEED_PASSWORD) {
      DropCheckedFile(file, result);
      continue;
    }
    AVFILEFileInfo_S info{};
    file->GetFileInfo(&info);
    // A file without a duration is passed over while others remain to be tried; the last file is
    // accepted even so.
    if (count > 1 && i != count - 1 && info.nDuration == 0) {
      DropCheckedFile(file, result);
      continue;
    }
    AVFILEIOName_S names{};
    if (file->GetIOName(&names) == AVFILE_OK) group->ioName = names;
    AVFILEEncryptInfo_S encrypt{};
    file->GetEncryptInfo(&encrypt);
    // Everything needed has been copied by now. The file may be deleted by this call and must not
    // be touched afterwards.
    DropCheckedFile(file, result);
    if (info.stStart.wYear == 0) {
      GetFileTime(path, &group->stStart);
    } else {
      group->stStart = info.stStart;
    }
    group->nDuration = std::max(group->nDuration, info.nDuration);
    // This assignment has to come before the encryption flag is added, or it would clear that flag
    // for file i. The flag goes to every file of the group, although only this one was opened.
    group->nFlags[i] = IsAlarmFile(path) ? AVFILE_GROUP_FLAG_ALARM : 0;
    if (encrypt.byFlags & AVFILE_ENCRYPT_FLAG_ENCRYPTED) {
      for (int k = 0; k < count; ++k) group->nFlags[k] |= AVFILE_GROUP_FLAG_ENCRYPTED;
    }
    // Under the cap rule a number above kMaxChannel becomes kMaxChannel. Without it, a number
    // outside 0..kMaxChannel is ignored and the channel found earlier stays.
    if (m_rules.capGroupChannel) {
      group->nChannels[i] = std::min(info.nChannel, kMaxChannel);
    } else if (info.nChannel >= 0 && info.nChannel <= kMaxChannel) {
      group->nChannels[i] = info.nChannel;
    }
    return true;
  }
  return false;
}

// Copies the group's common fields and then refills the per-file arrays without gaps, so nCount
// may shrink, even to 0. `out` must not be the group itself, because its arrays are cleared before
// they are refilled.
void CRecSearch::CopyGroup(const AVFILEGroupItem_S& group, AVFILEGroupItem_S* out) {
  if (!out) return;
  *out = group;
  std::memset(out->szFiles, 0, sizeof out->szFiles);
  std::memset(out->nChannels, 0, sizeof out->nChannels);
  std::memset(out->nFlags, 0, sizeof out->nFlags);
  const int count = std::clamp(group.nCount, 0, AVFILE_MAX_GROUP_FILES);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    bool keep = false;
    // Without a known duration each file is judged by its own size. With one, the duration decides
    // for all files alike, so an overlong group ends up empty and ReportGroups skips it.
    if (group.nDuration <= 0) {
      keep = FileSize(lunoq::NormalizePath(group.szFiles[i])) > kSmallFileBytes;
    } else {
      keep = group.nDuration <= kMaxGroupDurationMs;
    }
    if (!keep) continue;
    std::memcpy(out->szFiles[kept], group.szFiles[i], AVFILE_MAX_PATH);
    out->nChannels[kept] = group.nChannels[i];
    out->nFlags[kept] = group.nFlags[i];
    ++kept;
  }
  out->nCount = kept;
}

// Without a match the list stays as it is, so ReportGroups then reports all groups and not none.
bool CRecSearch::KeepMatchingGroup(GroupList* groups, const char* path) {
  if (!groups || !path || !*path) return false;
  const std::string wanted = lunoq::NormalizePath(path);
  for (const AVFILEGroupItem_S& group : *groups) {
    const int count = std::clamp(group.nCount, 0, AVFILE_MAX_GROUP_FILES);
    for (int i = 0; i < count; ++i) {
      if (lunoq::EqualsNoCase(lunoq::NormalizePath(group.szFiles[i]), wanted)) {
        // The copy is needed because assign() destroys the elements that `group` refers to.
        const AVFILEGroupItem_S keep = group;
        groups->assign(1, keep);
        return true;
      }
    }
  }
  return false;
}

// The order matters: facts are read before CopyGroup, whose filter uses the duration, and pictures
// come last because they are matched by the final start time. The result is AVFILE_OK only if at
// least one group passed all steps.
int CRecSearch::ReportGroups(const FileItemList& items, intptr_t user, AVFILESearchFileCallBack callback,
                             const char* matchPath) {
  if (items.empty()) return AVFILE_FAIL;
  GroupList groups;
  GroupFiles(items, &groups);
  KeepMatchingGroup(&groups, matchPath);
  int reported = 0;
  // Shared by all groups of this call, so a folder's pictures are listed only once.
  PictureFolders pictures;
  for (AVFILEGroupItem_S& group : groups) {
    if (!ReadGroupInfo(&group)) continue;
    AVFILEGroupItem_S record{};
    CopyGroup(group, &record);
    if (record.nCount < 1) continue;
    AddPictureFiles(&record, &pictures);
    if (callback) callback(&record, user);
    ++reported;
  }
  GetLogFile()->WriteLog(kLogInfo, "CRecSearch::SearchFolderFiles: nCount=%d", reported);
  return reported > 0 ? AVFILE_OK : AVFILE_FAIL;
}

void CRecSearch::AddPictureFiles(AVFILEGroupItem_S* group, PictureFolders* folders) {
  if (!group || group->nCount < 1 || !folders) return;
  const std::string folder = FolderForListing(lunoq::FolderPart(lunoq::NormalizePath(group->szFiles[0])));
  // try_emplace reports true only for a new folder. A folder without pictures keeps its empty
  // entry and is not listed again either.
  auto [found, listed] = folders->try_emplace(folder);
  if (listed) {
    for (const std::string& name : ListFolderNames(folder)) {
      if (!MatchPattern(name, "*.jpg")) continue;
      Picture picture{folder + name, {}};
      if (IsRegularPath(picture.path) && GetFileTime(picture.path.c_str(), &picture.time))
        found->second.push_back(std::move(picture));
    }
  }
  int slot = 0;
  for (const Picture& picture : found->second) {
    if (slot >= AVFILE_MAX_GROUP_FILES) break;
    // A picture belongs to the group when its time equals the group's start to the second.
    if (!SameSecond(picture.time, group->stStart)) continue;
    if (CopyBounded(group->szPictures[slot], AVFILE_MAX_PATH, picture.path)) ++slot;
  }
}

// Appends one record, or nothing when the name rule refuses the file, the path is too long, or a
// requested file time is not available.
void CRecSearch::MakeFileRecord(const char* path, FileItemList* items, bool useFileTime) {
  if (!path || !items || !CheckFileName(path)) return;
  AVFILEFileItem_S item{};
  if (!CopyBounded(item.szPath, sizeof item.szPath, path)) {
    GetLogFile()->WriteLog(kLogError, "CRecSearch::MakeFileRecord: path of %zu characters over %d, skipped: %.200s",
                           std::strlen(path), AVFILE_MAX_PATH - 1, path);
    return;
  }
  // With useFileTime only GetFileTime counts. Otherwise the name is tried in both shapes and the
  // write time comes last, so this branch does not reject a file.
  if (useFileTime) {
    if (!GetFileTime(path, &item.stStart)) return;
  } else if (!ParseUnderscoreName(path, nullptr, &item.stStart, m_rules.dates) &&
             !ParseDateTimeFromName(lunoq::FileNamePart(path), &item.stStart, m_rules.dates)) {
    item.stStart = lunoq::MicrosToUtc(FileLastWriteSeconds(path) * kMicrosPerSecond);
  }
  std::vector<int> channels;
  if (GetFileChannels(path, &channels) && !channels.empty()) {
    item.nChannel = channels.front();
  } else if (lunoq::LowerExtension(path) == ".dat") {
    // Preset to -1 because ReadFileChannel may leave the value alone; -1 then marks an unknown
    // channel.
    int channel = -1;
    ReadFileChannel(path, &channel, -1);
    item.nChannel = channel;
  }
  item.nFlags = IsAlarmFile(path) ? AVFILE_GROUP_FLAG_ALARM : 0;
  items->push_back(item);
}

// Every folder path passed in must end in "/", since names are appended directly. The depth limit
// bounds the recursion: a folder beyond it is logged and left out, while the rest of the search
// goes on.
void CRecSearch::SearchFolderFilesAt(const std::string& folder, const std::string& pattern, FileItemList* items,
                                     bool useFileTime, int depth) {
  if (depth > kMaxFolderDepth) {
    GetLogFile()->WriteLog(kLogError, "CRecSearch::SearchFolderFiles: folder %s deeper than %d, not searched",
                           folder.c_str(), kMaxFolderDepth);
    return;
  }
  const std::vector<std::string> names = ListFolderNames(folder);
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    struct stat st {};
    // lstat does not follow links, so a linked folder is not entered and cannot lead the search in
    // circles. A link to a regular file is still accepted, because IsRegularPath follows it.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (m_rules.descendAllFolders || MatchPattern(name, pattern)) folders.push_back(path + "/");
    } else if (MatchPattern(name, pattern) && IsRegularPath(path)) {
      MakeFileRecord(path.c_str(), items, useFileTime);
    }
  }
  // Subfolders wait until the folder's own files are recorded. They are searched with useFileTime
  // off, so that choice applies to the top folder only.
  for (const std::string& sub : folders) SearchFolderFilesAt(sub, pattern, items, false, depth + 1);
}

void CRecSearch::SearchFolderFiles(const char* folder, const char* pattern, FileItemList* items, bool useFileTime) {
  if (!folder || !*folder || !items) return;
  // Only the name part of the pattern is used, and a null or empty pattern means "*.*".
  const std::string namePattern = lunoq::FileNamePart(pattern && *pattern ? pattern : "*.*");
  SearchFolderFilesAt(FolderForListing(folder), namePattern, items, useFileTime, 0);
  GetLogFile()->WriteLog(kLogInfo, "CRecSearch::SearchFolderFiles: RecList.size=%d", static_cast<int>(items->size()));
}

int CRecSearch::SearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback) {
  if (!root || !*root) return AVFILE_OK;
  std::string base = root;
  // Reported paths keep the caller's style of separator, while listing uses the normalized form: a
  // root of "D:\rec" reports "D:\rec\2024-03-05\".
  const char separator = base.find('\\') != std::string::npos ? '\\' : '/';
  if (base.back() != '/' && base.back() != '\\') base += separator;
  const std::string listing = FolderForListing(base);
  for (const std::string& name : ListFolderNames(listing)) {
    // Two "-" at least before the pattern is asked: most names are recordings'.
    if (std::count(name.begin(), name.end(), '-') < 2) continue;
    if (!MatchPattern(name, "*-*-*") || !IsDirectoryPath(listing + name)) continue;
    AVFILEDayItem_S day{};
    if (!ParseDayFolderName(name.c_str(), &day.nYear, &day.nMonth, &day.nDay)) continue;
    if (!CopyBounded(day.szPath, sizeof day.szPath, base + name + separator)) {
      GetLogFile()->WriteLog(kLogError, "CRecSearch::SearchDay: path too long, skipped: %.200s%s", base.c_str(),
                             name.c_str());
      continue;
    }
    if (callback) callback(&day, user);
  }
  return AVFILE_OK;
}

// The result is that of the open itself, so AVFILE_NEED_PASSWORD reaches the caller. An exception
// during the open is logged and answered as AVFILE_FAIL.
int CRecSearch::CheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                          AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  if (!path || !*path || !CheckFileName(path)) return AVFILE_FAIL;
  // The file is opened even when nothing is asked of it: a name says which
  // plug-in may read a file, its contents whether it is a recording.
  int result = AVFILE_FAIL;
  CRecFile* file = nullptr;
  try {
    std::vector<int> channels;
    // A name that gives no channel opens channel 0.
    const int channel = GetFileChannels(path, &channels) && !channels.empty() ? channels.front() : 0;
    file = CreateRecFile(path, channel, passwords, count, checkFlag, &result);
  } catch (...) {
    GetLogFile()->WriteLog(kLogError, "CRecSearch::CheckFile: open of %s failed with an exception", path);
    return AVFILE_FAIL;
  }
  if (file && (result == AVFILE_OK || result == AVFILE_NEED_PASSWORD)) {
    file->GetTerminalInfo(terminal);
    if (ioName) file->GetIOName(ioName);
  }
  // Comes after the texts have been copied, since the file may be deleted here.
  if (file) DropCheckedFile(file, result);
  return result;
}

int CRecSearch::CheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                            AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName, bool descend) {
  if (!folder || !*folder) return AVFILE_FAIL;
  const std::string dir = CheckFolderPath(folder);
  return CheckListedFolder(dir, ListFolderNames(dir), passwords, count, checkFlag, terminal, ioName, descend);
}

int CRecSearch::CheckListedFolder(const std::string& dir, const std::vector<std::string>& names,
                                  const AVFILEPassword_S* passwords, int count, int checkFlag,
                                  AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName, bool descend) {
  for (const std::string& name : names) {
    const std::string path = dir + name;
    int result = AVFILE_FAIL;
    // The name rule first: a folder of thousands of another format's files
    // costs no look at each of them.
    if (CheckFileName(path.c_str()) && IsRegularPath(path)) {
      result = CheckFile(path.c_str(), passwords, count, checkFlag, terminal, ioName);
    } else if (descend && name[0] != '.' && IsDayFolder(name.c_str()) && IsDirectoryPath(path)) {
      // The false stops the descent, so day folders are searched one level deep and not within
      // each other.
      result = CheckFolder(path.c_str(), passwords, count, checkFlag, terminal, ioName, false);
    }
    // The first file that opens or asks for a password settles the folder; other results only move
    // on to the next name.
    if (result == AVFILE_OK || result == AVFILE_NEED_PASSWORD) return result;
  }
  return AVFILE_FAIL;
}

// Answers AVFILE_OK even when nothing was found, unlike ReportMatchingFile, which passes on the
// result of ReportGroups.
int CRecSearch::ReportFolderFiles(const char* folder, const char* pattern, intptr_t user,
                                  AVFILESearchFileCallBack callback) {
  FileItemList items;
  SearchFolderFiles(folder, pattern, &items, false);
  ReportGroups(items, user, callback, nullptr);
  return AVFILE_OK;
}

int CRecSearch::ReportMatchingFile(const char* path, const char* pattern, intptr_t user,
                                   AVFILESearchFileCallBack callback) {
  if (!path || !*path) return AVFILE_FAIL;
  const std::string normalized = lunoq::NormalizePath(path);
  const size_t slash = normalized.find_last_of('/');
  // A bare file name has no folder to search and is refused.
  if (slash == std::string::npos) return AVFILE_FAIL;
  FileItemList items;
  SearchFolderFiles(normalized.substr(0, slash + 1).c_str(), pattern, &items, false);
  // Being first lets the wanted file enter its time bucket first: it keeps its own channel there,
  // and the stable sort leaves it ahead of files with the same channel and second.
  MoveFileToFront(&items, path);
  return ReportGroups(items, user, callback, path);
}

// Swaps the wanted file with the first one. False also covers a file that is already in front, so
// it does not mean the file is missing.
bool CRecSearch::MoveFileToFront(FileItemList* items, const char* path) {
  if (!items || !path || items->size() < 2) return false;
  const std::string wanted = lunoq::NormalizePath(path);
  for (size_t i = 1; i < items->size(); ++i) {
    if (lunoq::EqualsNoCase(lunoq::NormalizePath((*items)[i].szPath), wanted)) {
      std::swap((*items)[0], (*items)[i]);
      return true;
    }
  }
  return false;
}

// ---- Export defaults -------------------------------------------------------------------------

int CRecSearch::ExportSearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack callback) {
  return SearchDay(root, user, callback);
}

int CRecSearch::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  FileItemList items;
  SearchFolderFiles(folder, "*.*", &items, false);
  ReportGroups(items, user, callback, nullptr);
  return AVFILE_OK;
}

int CRecSearch::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  if (!path || !*path) return AVFILE_FAIL;
  FileItemList items;
  SearchFolderFiles(lunoq::FolderPart(path).c_str(), "*.*", &items, false);
  return ReportGroups(items, user, callback, path);
}

int CRecSearch::ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  (void)folder, (void)user, (void)callback;
  // Reports no events but answers success; the callback is not called.
  return AVFILE_OK;
}

int CRecSearch::ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                                  AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  return CheckFolder(folder, passwords, count, checkFlag, terminal, ioName, true);
}

int CRecSearch::ExportCheckFile(const char* path, const AVFILEPassword_S* passwords, int count, int checkFlag,
                                AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  return CheckFile(path, passwords, count, checkFlag, terminal, ioName);
}

CRecFile* OpenCachedRecFile(const char* who, const char* path, int channel, const AVFILEPassword_S* passwords,
                            int count, int checkPassword, const CRecFileCache::Factory& make, int* result) {
  int local = AVFILE_FAIL;
  // A null result pointer is replaced by a local, so the code below can write the answer without
  // testing again.
  int& answer = result ? *result : local;
  answer = AVFILE_FAIL;
  if (!path || !*path) return nullptr;
  try {
    return GetRecFileCache()->Acquire(path, channel, passwords, count, checkPassword, make, &answer);
  } catch (const std::bad_alloc&) {
    GetLogFile()->WriteLog(kLogError, "%s: out of memory, file:%s", who, path);
  } catch (...) {
    GetLogFile()->WriteLog(kLogError, "%s: exception while opening, file:%s", who, path);
  }
  // Set again because Acquire may have stored another answer before it threw. No exception from
  // the open passes beyond this function.
  answer = AVFILE_FAIL;
  return nullptr;
}
