/*
 * Takes recording paths and event codes apart and builds the names of output files and folders.
 * The name parser splits a path into folder, title and extension, then the title into fields, and
 * turns to the folder when the title holds no time. Event codes go through two id tables to
 * CLanguage. The output functions end in MakeUniqueFileName or CreateFolderPathW, which look at
 * the disk. Functions that accept "\" convert it to "/" first, so the later searches need one
 * separator only.
 */
#include "LunoqPlayer/services/RecordFileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "datcore/recRead.h"
#include "recplug_common/RecordingFormats.h"
#include "utility/StringUtil.h"

namespace {

std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Empty pieces are kept: "a__b" gives three parts and "" gives one empty part. The callers compare
// the exact number of parts, so dropping empty ones would let malformed names through.
std::vector<std::string> SplitAll(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strcasecmp(a.c_str(), b) == 0;
}

// A time of six fields (year, month, day, hour, minute, second) read from
// text with the format; the year plus yearBase. False when it does not read.
bool ReadTimeFields(const std::string& text, const char* format, unsigned yearBase, lunoq::SystemTime* t) {
  // The result is written only when all six numbers were read, so a failed read leaves *t as the
  // caller set it. ParseRecordFileName counts on this when it tests for year 0.
  unsigned v[6] = {};
  if (std::sscanf(text.c_str(), format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  *t = {static_cast<uint16_t>(yearBase + v[0]),
        static_cast<uint16_t>(v[1]),
        0,
        static_cast<uint16_t>(v[2]),
        static_cast<uint16_t>(v[3]),
        static_cast<uint16_t>(v[4]),
        static_cast<uint16_t>(v[5]),
        0};
  return true;
}

// The record's begin time from "x-YYYYMMDDhhmmss-y".
void ReadNameTime(const std::string& field, lunoq::SystemTime* t) {
  const auto parts = SplitAll(field, '-');
  // A middle part of another length leaves the time alone. "1-20240131120000-2" has 14 digits
  // there and gives 2024-01-31 12:00:00.
  if (parts.size() != 3 || parts[1].size() != 14) return;
  ReadTimeFields(parts[1], "%04u%02u%02u%02u%02u%02u", 0, t);
}

// The begin time from a holding folder "a_YYMMDDhhmmss_c_d".
void ReadFolderTime(const std::string& folderName, lunoq::SystemTime* t) {
  const auto parts = SplitAll(folderName, '_');
  // The folder form has a two-digit year: in "a_240131120000_c_d" the 24 becomes 2000 + 24 = 2024.
  if (parts.size() != 4 || parts[1].size() != 12) return;
  ReadTimeFields(parts[1], "%02u%02u%02u%02u%02u%02u", 2000, t);
}

// Language string of a category and of a detail; 0 for none.
int CategoryStringId(int category) {
  switch (category) {
    case 100:
      return 410000;
    case 101:
      return 420000;
    case 102:
      return 430000;
    case 103:
      return 440000;
    default:
      return 0;
  }
}

// Several details share one text: 8 to 15 and 18 to 31 of category 100, and the unnamed ones of
// category 101, all give 410008. Category 102 gives 0 here because its detail is a set of bits,
// which StateBitsText handles.
int DetailStringId(int category, int detail) {
  if (category == 100) {
    if (detail >= 1 && detail <= 7) return 410000 + detail;
    if (detail == 16) return 410009;
    if (detail == 17) return 410010;
    if ((detail >= 8 && detail <= 15) || (detail >= 18 && detail <= 31)) return 410008;
    return 0;
  }
  if (category == 101) {
    if (detail >= 1 && detail <= 7) return 420000 + detail;
    // The two runs follow each other in the string ids: 16 to 19 give 420008 to 420011, and 21 to
    // 24 give 420012 to 420015.
    if (detail >= 16 && detail <= 19) return 420008 + (detail - 16);
    if (detail >= 21 && detail <= 24) return 420012 + (detail - 21);
    if (detail == 82) return 420016;
    if (detail == 83) return 420017;
    if ((detail >= 8 && detail <= 15) || detail == 20 || (detail >= 25 && detail <= 31)) return 410008;
    return 0;
  }
  if (category == 103 && detail >= 1 && detail <= 3) return 440000 + detail;
  return 0;
}

std::string Text(int id) { return id ? CLanguage::GetInstance()->GetString(id) : std::string(); }

// The bit set of category 102: one text per set bit, bit 7 sharing bit 6's.
std::string StateBitsText(int detail) {
  static constexpr int kBitString[8] = {430001, 430002, 430003, 430004, 430005, 430006, 430007, 430007};
  std::string out;
  for (int bit = 0; bit < 8; ++bit) {
    // Detail 5 has bits 0 and 2 set and gives the texts 430001 and 430003 with a comma between.
    // Detail 0 gives "", upon which GetDeviceEventText falls back to the category's text.
    if (!(detail & (1 << bit))) continue;
    if (!out.empty()) out += ",";
    out += Text(kBitString[bit]);
  }
  return out;
}

bool PathExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

}  // namespace

bool ParseRecordFileName(const char* path, RecordFileNameParts* parts) {
  if (!path) return false;
  const std::string full = Slashed(path);
  const size_t slash = full.rfind('/');
  const std::string file = slash == std::string::npos ? full : full.substr(slash + 1);
  const size_t dot = file.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
  const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  // The extension is stored before the name is judged, so a caller gets it even when the result is
  // false. The other parts are written only for an accepted name.
  if (parts) parts->extension = extension;
  if (!EqualsNoCase(extension, ".mp4") && !EqualsNoCase(extension, ".flv")) return false;
  const auto fields = SplitAll(name, '_');
  if (fields.size() != 5 || fields[0] != "02") return false;
  if (!parts) return true;
  parts->field1 = static_cast<int>(std::strtol(fields[0].c_str(), nullptr, 10));
  parts->field2 = static_cast<int>(std::strtol(fields[1].c_str(), nullptr, 10));
  // The code is read as hexadecimal: "6401" becomes 0x6401, which GetDeviceEventText splits into
  // category 100 and detail 1.
  parts->code = static_cast<int>(std::strtoul(fields[2].c_str(), nullptr, 16));
  parts->field4 = static_cast<int>(std::strtol(fields[3].c_str(), nullptr, 10));
  parts->begin = {};
  ReadNameTime(fields[4], &parts->begin);
  // Year 0 means that the last field gave no time. The name of the folder directly holding the
  // file is tried then; if that fails too, begin stays all zero and the name is still accepted.
  if (parts->begin.wYear == 0 && slash != std::string::npos) {
    std::string folder = full.substr(0, slash);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    const size_t up = folder.rfind('/');
    ReadFolderTime(up == std::string::npos ? folder : folder.substr(up + 1), &parts->begin);
  }
  return true;
}

bool IsRecordFileName(const char* path) { return ParseRecordFileName(path, nullptr); }

std::string RecordingFileFilter() {
  std::string patterns;
  for (const lunoq::RecordingFormat* format : lunoq::RecordingFormatsWith(lunoq::kFormatOpenDialog)) {
    const std::string lower = format->extension;
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    patterns += (patterns.empty() ? "*" : " *") + lower;
    // An extension that upper case does not change is listed once.
    if (upper != lower) patterns += " *" + upper;
  }
  return "Recordings (" + patterns + ");;All files (*)";
}

std::string GetDeviceEventText(uint32_t code) {
  // Bits above the low 16 are ignored. 0x6401 gives category 0x64 = 100 and detail 1, hence string
  // 410001.
  const int category = static_cast<int>((code >> 8) & 0xFF);
  const int detail = static_cast<int>(code & 0xFF);
  const int categoryId = CategoryStringId(category);
  if (!categoryId) return {};
  std::string detailText = category == 102 ? StateBitsText(detail) : Text(DetailStringId(category, detail));
  return detailText.empty() ? Text(categoryId) : detailText;
}

uint64_t GetFileSize64(const std::string& path) {
  // An empty path, a failed stat and an empty file all give 0, so 0 does not prove that the file
  // is missing.
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

uint64_t GetRecordFileSize(const std::string& path) {
  uint64_t size = GetFileSize64(path);
  std::string lower = path;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find(".dat") == std::string::npos) return size;
  CRecReader reader;
  // When the reader cannot open the file, the size from the file system stands.
  if (reader.Open(path.c_str())) {
    size = reader.Header().dwDataEnd;
    reader.Close();
  }
  return size;
}

bool CompareSystemTime(const lunoq::SystemTime& a, const lunoq::SystemTime& b) {
  // Equal times compare as false in both directions, which std::sort requires of its predicate.
  return SystemTimeToTime64(a, 0) < SystemTimeToTime64(b, 0);
}

bool CompareRecordBeginTime(const ST_GroupInfo& a, const ST_GroupInfo& b) {
  return CompareSystemTime(a.item.stStart, b.item.stStart);
}

std::string GetRecordFolderKey(const ST_GroupInfo& group) {
  if (group.item.nCount <= 0) return {};
  // strnlen stops at 260 bytes, so a name that fills the array without a terminating zero is not
  // read past its end.
  const std::string first = Slashed(std::string(group.item.szFiles[0], strnlen(group.item.szFiles[0], 260)));
  const size_t slash = first.rfind('/');
  if (slash == std::string::npos) return {};
  const lunoq::SystemTime& t = group.item.stStart;
  return FormatStdString("%s/%04d-%02d-%02d %02d:%02d:%02d", first.substr(0, slash).c_str(), t.wYear, t.wMonth, t.wDay,
                         t.wHour, t.wMinute, t.wSecond);
}

bool IsSameRecordFolder(const ST_GroupInfo& a, const ST_GroupInfo& b) {
  const std::string key = GetRecordFolderKey(a);
  // An empty key matches nothing, so two groups without files do not count as being in the same
  // folder.
  return !key.empty() && key == GetRecordFolderKey(b);
}

int GetFileTitleNumber(const char* path) {
  if (!path) return 0;
  const std::string full = Slashed(path);
  const size_t slash = full.rfind('/');
  if (slash == std::string::npos) return 0;
  const std::string name = full.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 0;
  int value = 0;
  // The limit is tested before the multiplication, so value cannot overflow. With value 214748364
  // a next digit 7 gives INT_MAX and passes, while 8 lowers the limit to 214748363 and the result
  // is 0.
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    // A title too long for a number is not one of the recorder's numbered files.
    if (value > (INT_MAX - (name[i] - '0')) / 10) return 0;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

std::string MakeDatOutputName(lunoq::SystemTime begin, lunoq::SystemTime end, const char* source, int kind,
                              int channel) {
  // The date is written for the begin time only; the end contributes its time of day. A source
  // "/rec/00001234.dat" puts 1234 at the end, and a title that is no number puts 0 there.
  return FormatStdString("DAT-%04d%02d%02d-%02d%02d%02d-%02d%02d%02d-%d-%d-%d", begin.wYear, begin.wMonth, begin.wDay,
                         begin.wHour, begin.wMinute, begin.wSecond, end.wHour, end.wMinute, end.wSecond, kind, channel,
                         GetFileTitleNumber(source));
}

std::string MakeUniqueFileName(const std::string& path) {
  if (path.empty()) return path;
  const size_t dot = path.rfind('.');
  const std::string base = dot == std::string::npos ? path : path.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
  std::string candidate = path;
  // "a.mp4" is tried first, then "a-#2.mp4", "a-#3.mp4" and so on. Nothing is created here, so the
  // name is known to be free only at the moment of the check.
  for (int n = 2; PathExists(candidate); ++n)
    candidate = FormatStdString("%s-#%d%s", base.c_str(), n, extension.c_str());
  return candidate;
}

std::string MakeOutputPath(const std::string& folder, const std::string& name, const std::string& extension) {
  // The three pieces are joined as they are: the folder must end with its separator and the
  // extension must bring its dot.
  return MakeUniqueFileName(folder + name + extension);
}

std::string MakeGroupOutputPath(const std::string& folder, const lunoq::SystemTime& begin, const lunoq::SystemTime& end,
                                const char* source, int kind, int channel, const std::string& extension) {
  if (!source || !*source) return {};
  // A source with ".dat" in it gets the name made of times, kind and channel; another source keeps
  // its own title.
  const std::string name =
      std::strstr(source, ".dat") ? MakeDatOutputName(begin, end, source, kind, channel) : GetFileTitle(source, false);
  return MakeUniqueFileName(folder + name + extension);
}

std::string MakeTimestampedOutputFolder(const std::string& outputFolder) {
  const lunoq::SystemTime now = lunoq::LocalNow();
  std::string folder = outputFolder;
  // An empty folder is left empty so that the result is relative to the working directory;
  // AddTrailingBackslash would turn it into "/", the root.
  if (!folder.empty()) AddTrailingBackslash(folder);
  folder += FormatStdString("%04d-%02d-%02d/%02d%02d%02d/", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                            now.wSecond);
  // The number of folders created is not looked at: the path is returned even if creating it
  // failed.
  CreateFolderPathW(folder);
  return folder;
}

std::string MakeTimestampedOutputFolder() {
  return MakeTimestampedOutputFolder(CSetting::GetInstance()->m_strOutputPath);
}

std::string GetFileTitle(const std::string& path, bool withExtension) {
  const size_t dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
  size_t slash = path.rfind('\\');
  if (slash == std::string::npos) slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // A '.' inside a folder name is no extension of the file.
  const size_t end = (dot == std::string::npos || dot < start) ? path.size() : dot;
  std::string title = path.substr(start, end - start);
  // Without an extension end is the path's length, so nothing is added back: "/a.b/file" gives
  // "file" with either setting.
  if (withExtension && end != path.size()) title += extension;
  return title;
}

std::string GetFileNameA(const char* path) {
  if (!path) return {};
  const std::string full = Slashed(path);
  const size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(slash + 1);
}

int CreateFolderPathW(const std::string& path) {
  std::string full = path;
  AddTrailingBackslash(full);
  int created = 0;
  // Each "/" ends one prefix, tried from the outermost folder inwards because mkdir makes one
  // level at a time. For "/a/b" with "/a" present the empty prefix and "/a" are skipped, "/a/b/"
  // ends the last one, and the result is 1. A failed mkdir is not counted and does not stop the
  // loop.
  for (size_t at = full.find('/'); at != std::string::npos; at = full.find('/', at + 1)) {
    const std::string prefix = full.substr(0, at);
    if (prefix.empty() || PathExists(prefix)) continue;
    if (mkdir(prefix.c_str(), 0777) == 0) ++created;
  }
  return created;
}

void AddTrailingBackslash(std::string& path) {
  for (auto& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.back() != '/') path += '/';
}

bool FileExistsW(const std::string& path) { return PathExists(path); }

bool SetFileTimes(const std::string& path, const lunoq::SystemTime* /*creation*/, const lunoq::SystemTime* access,
                  const lunoq::SystemTime* write) {
  auto toSpec = [](const lunoq::SystemTime* t) {
    // UTIME_OMIT tells futimens to leave that time as it is. It stays in place for a null time and
    // for one that does not convert.
    timespec spec{0, UTIME_OMIT};
    int64_t fileTime = 0;
    if (t && lunoq::SystemTimeToFileTime(*t, &fileTime)) {
      const int64_t micros = lunoq::UtcToMicros(*t);
      spec.tv_sec = static_cast<time_t>(micros / 1000000);
      spec.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
    }
    return spec;
  };
  // There is no O_CREAT, so a missing file makes the call fail instead of being created.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // futimens expects the access time first and the modification time second.
  const timespec times[2] = {toSpec(access), toSpec(write)};
  const bool ok = futimens(fd, times) == 0;
  close(fd);
  return ok;
}
