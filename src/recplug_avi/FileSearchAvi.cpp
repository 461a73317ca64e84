/*
 * Finds AVI recordings, describes them and hands out their file objects. Channel and alarm flag
 * come from the file name alone, the start time from the name before the container, and the frame
 * rate from the container before the name. A folder's recfilelist adds a second source:
 * ExportCheckFolder empties the list, ExportSearchFile fills it through AddFileList before it
 * reports groups, and ReadGroupInfo consults it before the base class. That list is shared state,
 * keyed by normalized path and used under m_listLock.
 */
#include "recplug_avi/FileSearchAvi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "recplug_avi/FileAvi.h"
#include "recplug_avi/FileAviWrite.h"
#include "recplug_common/RecPlugin.h"
#include "datcore/LunoqLog.h"

LUNOQ_LOG_MODULE("recplug_avi");

namespace {

// Fixed character positions are read only in names shorter than this.
constexpr size_t kShortNameLimit = 46;
constexpr size_t kRecordBytes = 712;
constexpr size_t kOldRecordBytes = 172;
constexpr size_t kLongRecordBytes = 968;
constexpr size_t kListHeaderBytes = 200;
// A larger recfilelist is not loaded, which bounds the memory AddFileList can take.
constexpr uint64_t kMaxListBytes = 64ull << 20;
constexpr int kFirstTimeBufferBytes = 4 * 1024 * 1024;

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of a text's leading digits (0 without any).
int Decimal(const std::string& text) {
  int value = 0;
  for (char c : text) {
    // The limit is tested before the multiplication: 100000000 may still take one digit and reach
    // at most 1000000009, which fits an int. Digits after that are ignored.
    if (!IsDigit(c) || value > 100000000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  SplitString(text, separator, parts);
  return parts;
}

// The static binding is made on first use and kept, so reading the time or rate of many files does
// not bind the library again for each one.
CLibAvi& StaticSpecial() {
  static CLibAviPlugin binding(CLibAviPlugin::OwnFolder(), AviLibraryFileName(kAviLibrarySpecial));
  return binding;
}
CLibAvi& StaticNormal() {
  static CLibAviPlugin binding(CLibAviPlugin::OwnFolder(), AviLibraryFileName(kAviLibraryNormal));
  return binding;
}

// A reader handle of the static bindings (avicore_special first), closed at the end of the scope.
class CLibAviReader {
 public:
  // A handle belongs to the library that returned it, so that library is remembered for the reads
  // and the close. When neither library opens the path both pointers stay null, and callers must
  // test Handle() before they use Lib().
  explicit CLibAviReader(const char* path) {
    for (CLibAvi* lib : {&StaticSpecial(), &StaticNormal()}) {
      if ((m_handle = lib->OpenRead(path)) != nullptr) {
        m_lib = lib;
        break;
      }
    }
  }
  ~CLibAviReader() {
    if (m_handle) m_lib->CloseRead(m_handle);
  }
  // A copy would close the same handle a second time.
  CLibAviReader(const CLibAviReader&) = delete;
  CLibAviReader& operator=(const CLibAviReader&) = delete;
  CLibAvi* Lib() const { return m_lib; }
  AVIHandle_S* Handle() const { return m_handle; }

 private:
  CLibAvi* m_lib = nullptr;
  AVIHandle_S* m_handle = nullptr;
};

// Creation time from statx's birth time, else the modification time; size.
bool FileTimes(const std::string& path, int64_t* created, int64_t* written, int64_t* size) {
  struct statx sx {};
  // Asking for the birth time does not guarantee it: the file system may not keep one, and the
  // returned stx_mask tells whether the field was filled.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &sx) != 0) return false;
  *written = static_cast<int64_t>(sx.stx_mtime.tv_sec);
  *created = (sx.stx_mask & STATX_BTIME) ? static_cast<int64_t>(sx.stx_btime.tv_sec) : *written;
  *size = static_cast<int64_t>(sx.stx_size);
  return true;
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// One object serves all callers, so list entries loaded by one search are there for later calls.
CRecSearch* RecPluginSearch() {
  static CFileSearchAvi search;
  return &search;
}

CFileSearchAvi::CFileSearchAvi() : CRecSearch(RecSearchRules::BuildA()) {
  m_useZebPublicKey = lunoq::profile::GetInt("PXH", "IsUseZEBPublicKey", 0, SettingsPath());
  // The crypto library's public-key path is never entered: nothing to load.
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchAvi: no crypto library is used; public-key recordings are not read");
}

CFileSearchAvi::~CFileSearchAvi() = default;

// ---- Name rules ------------------------------------------------------------------------------------

int AviNameChannel(const std::string& n, bool* found) {
  *found = true;
  // The sixth field is used as it stands, so DAT-a-b-c-1-3 gives channel 3, while the later rules
  // count from one and subtract it. A DAT- name with fewer fields goes on to those rules.
  if (n.rfind("DAT-", 0) == 0) {
    const auto parts = Split(n, '-');
    if (parts.size() > 5) return Decimal(parts[5]);
  }
  // The number between CH and the next underscore counts from one: CH05_ gives channel 4.
  const size_t ch = n.find("CH");
  if (ch != std::string::npos) {
    const size_t underscore = n.find('_', ch + 2);
    if (underscore != std::string::npos) return Decimal(n.substr(ch + 2, underscore - ch - 2)) - 1;
  }
  if (n.size() >= kShortNameLimit) return 0;
  auto digit = [&n](size_t i) { return IsDigit(n[i]) ? n[i] - '0' : 0; };
  if (n.rfind("XXXXXXXX-", 0) != 0) {
    switch (n.size()) {
      case 27:
        return digit(19) * 10 + digit(20) - 1;
      case 41:
        return digit(33) - 1;
      case 42:
        return digit(33) * 10 + digit(34) - 1;
      // One character holds the channel, counted from one in hexadecimal: '1' gives 0, '9' gives
      // 8, 'A' gives 9 and 'F' gives 14. Other characters, lowercase letters included, give 0.
      case 26: {
        const char c = n[19];
        if (c >= '1' && c <= '9') return c - '1';
        if (c >= 'A' && c <= 'F') return c - 'A' + 9;
        return 0;
      }
      default:
        return 0;
    }
  }
  if (n.size() == 42) return digit(35) - 1;
  if (n.size() == 47) return Decimal(n.substr(39, 4));
  *found = false;
  return 0;
}

bool AviNameIsAlarm(const std::string& n) {
  if (!EndsWithNoCase(n, ".avi")) return false;
  if (n.rfind("DAT-", 0) == 0) {
    const auto parts = Split(n, '-');
    // The lowest bit of the fifth field is the alarm flag: 1 and 3 mean alarm, 2 does not. Decimal
    // stops at the first non-digit, so an extension straight after the number does no harm.
    if (parts.size() >= 5) return (Decimal(parts[4]) & 1) != 0;
  }
  return n.size() >= 19 && n.size() <= 45 && n[18] == 'A';
}

bool CFileSearchAvi::CheckFileName(const char* path) { return path && EndsWithNoCase(path, ".avi"); }

bool CFileSearchAvi::GetFileChannels(const char* path, std::vector<int>* channels) {
  if (!path || !channels || !CheckFileName(path)) return false;
  bool found = false;
  const int channel = AviNameChannel(NameOf(path), &found);
  // An unlisted length fails only for short names that begin with XXXXXXXX-; other names without a
  // channel rule count as channel 0.
  if (!found) return false;
  channels->push_back(channel);
  return true;
}

bool CFileSearchAvi::IsAlarmFile(const char* path) { return path && AviNameIsAlarm(NameOf(path)); }

bool CFileSearchAvi::GetFileTime(const char* path, lunoq::SystemTime* time) {
  if (!path || !time) return false;
  const std::string name = NameOf(path);
  std::string rest = name;
  // The prefix, or the single leading character of a short name, is cut off so that the date
  // parser starts behind it.
  if (name.rfind("DAT-", 0) == 0) {
    rest = name.substr(4);
  } else if (name.size() < kShortNameLimit && !name.empty()) {
    rest = name.substr(1);
  }
  if (rest.size() > 13 && ParseDateTimeFromName(rest, time)) return true;
  CLibAviReader reader(path);
  if (!reader.Handle()) return false;
  // The library's read calls are given no capacity, so this buffer has to hold the largest frame
  // they can return.
  std::vector<unsigned char> buffer(kFirstTimeBufferBytes);
  int64_t first = 0, second = 0;
  if (reader.Lib()->ReadFirstIFrame(reader.Handle(), buffer.data(), &first, &second) <= 0 || first == 0) {
    // Without a usable first key frame, the time of the first video frame counts. The loop gives
    // up after 100 reads or 10 empty ones, so a file without video cannot hold up a search, and a
    // negative result ends it at once.
    reader.Lib()->SeekBegin(reader.Handle());
    first = 0;
    for (int reads = 0, failures = 0; reads < 100 && failures < 10 && first == 0; ++reads) {
      int type = -1, key = 0;
      int64_t t = 0;
      const int n = reader.Lib()->ReadFrame(reader.Handle(), buffer.data(), &type, &key, &t, &second);
      if (n < 0) break;
      if (n == 0) {
        ++failures;
        continue;
      }
      if (type == kAviReadVideo) first = t;
    }
  }
  if (first <= 0) return false;
  // The integer division drops the fraction of a second: 1500000 microseconds become 1000000.
  const lunoq::SystemTime utc = lunoq::MicrosToUtc(first / 1000000 * 1000000);
  // The caller's weekday survives the assignment; the other fields are replaced.
  const uint16_t weekday = time->wDayOfWeek;
  *time = utc;
  time->wDayOfWeek = weekday;
  return true;
}

bool CFileSearchAvi::GetFileFrameRate(const char* path, double* fps) {
  if (!path || !fps) return false;
  {
    CLibAviReader reader(path);
    if (reader.Handle()) {
      struct {
        AVIReadInfo_S info;
        int32_t length;
      } header{};
      std::vector<unsigned char> extended(CFileAvi::kExtendedBufferBytes);
      reader.Lib()->ReadHeader(reader.Handle(), &header.info, extended.data());
      if (header.info.fps > 0) {
        *fps = header.info.fps;
        return true;
      }
    }
  }
  const std::string name = NameOf(path);
  if (name.size() >= kShortNameLimit) return false;
  // The rate is one base-36 digit: '9' gives 9 and 'P' gives 25, in either case of letter. It sits
  // one place further on in 27-character names because their channel takes two digits, at 19 and
  // 20.
  const size_t at = name.size() == 27 ? 21 : 20;
  if (at >= name.size()) return false;
  const char c = static_cast<char>(toupper(static_cast<unsigned char>(name[at])));
  if (IsDigit(c)) {
    *fps = c - '0';
  } else if (c >= 'A' && c <= 'Z') {
    *fps = c - 'A' + 10;
  } else {
    return false;
  }
  return true;
}

// ---- Files -----------------------------------------------------------------------------------------

CRecFile* CFileSearchAvi::CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                        int checkPassword, int* result) {
  int local = AVFILE_FAIL;
  // The caller may pass no result; the local then takes its place, so the code below can write the
  // answer unconditionally.
  int& answer = result ? *result : local;
  answer = AVFILE_FAIL;
  if (!path) return nullptr;
  const std::string text = path;
  const bool avi = EndsWithNoCase(text, ".avi");
  const bool wav = EndsWithNoCase(text, ".wav");
  if (!avi && !wav) return nullptr;
  CRecFileCache* cache = GetRecFileCache();
  // Asked before Acquire so that it tells of earlier openers only; afterwards this call's own
  // reference could make a first open look shared.
  const bool cached = cache->References(text) > 0;
  CRecFile* file = nullptr;
  try {
    file = cache->Acquire(
        path, channel, passwords, count, checkPassword,
        [this, avi]() -> CRecFile* {
          // The constructor throws when the library cannot be bound; the catch below turns that
          // into a null file with AVFILE_FAIL.
          if (avi) return new CFileAvi(this, kAviLibrarySpecial);
          return new CFileWav(this);
        },
        &answer);
  } catch (const std::exception& e) {
    GetLogFile()->WriteLog(kLogError, "CFileSearchAvi::CreateRecFile: %s, dll module type is %d, file:%s", e.what(),
                           kAviLibrarySpecial, path);
    answer = AVFILE_FAIL;
    return nullptr;
  }
  if (!file) return nullptr;
  // A shared object never lets a second opener past the password check.
  auto* aviFile = dynamic_cast<CFileAvi*>(file);
  if (cached && aviFile && !aviFile->AcceptsCandidates(passwords, count, checkPassword)) {
    // The refused opener gives back the reference it has just acquired, and the earlier openers
    // keep theirs.
    cache->Release(file);
    answer = AVFILE_NEED_PASSWORD;
    return nullptr;
  }
  return file;
}

CRecFileWriter* CFileSearchAvi::CreateWriter(const char* path) { return CreateAviWriter(path); }

// ---- Searches --------------------------------------------------------------------------------------

int CFileSearchAvi::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  if (!folder || !*folder) return AVFILE_FAIL;
  GetLogFile()->WriteLog(kLogError, "SearchFile(%s) start", folder);
  FileItemList items;
  SearchFolderFiles(folder, "*.avi", &items, false);
  // The list is loaded before the groups are reported so that ReadGroupInfo can find its entries.
  if (!items.empty()) AddFileList(folder);
  const int answer = ReportGroups(items, user, callback, nullptr);
  GetLogFile()->WriteLog(kLogError, "SearchFile(%s) end", folder);
  return answer;
}

int CFileSearchAvi::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  if (!path || !*path) return AVFILE_FAIL;
  const std::string text = lunoq::NormalizePath(path);
  const std::string name = NameOf(text);
  if (name.size() < kShortNameLimit) {
    // The folder's files of the path's extension, the path's own record first.
    const size_t dot = name.rfind('.');
    // A name without a dot gives the pattern *.*; an extension is cut to eight characters, its dot
    // included.
    std::string ext = dot == std::string::npos ? ".*" : name.substr(dot);
    if (ext.size() > 8) ext = ext.substr(0, 8);
    return ReportMatchingFile(text.c_str(), ("*" + ext).c_str(), user, callback);
  }
  // A long name is reported from its own record, without a search for the folder's other files.
  FileItemList items;
  MakeFileRecord(text.c_str(), &items, false);
  return ReportGroups(items, user, callback, text.c_str()) == 0 ? AVFILE_OK : AVFILE_FAIL;
}

int CFileSearchAvi::ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  if (!folder || !*folder) return AVFILE_OK;
  std::string dir = lunoq::NormalizePath(folder);
  if (dir.back() != '/') dir += '/';
  struct stat st {};
  const std::string lunoqLog = dir + "lunoq.log";
  // lunoq.log takes precedence: when it exists the .bin logs are not read. The answer is AVFILE_OK
  // with or without events, so the callback is the only sign of them.
  if (stat(lunoqLog.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    CLunoq3512Log reader;
    reader.SetCallback(callback, user);
    reader.Parse(lunoqLog.c_str());
    return AVFILE_OK;
  }
  for (const char* pattern : {"Alarm_*.bin", "Operate_*.bin"}) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!MatchPattern(name, pattern)) continue;
        const std::string path = dir + name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
      }
      closedir(d);
    }
    // readdir gives no fixed order; sorting makes the files arrive by name, with the Alarm_ files
    // before the Operate_ files.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      CLunoq3515Log reader;
      reader.SetCallback(callback, user);
      reader.Parse((dir + name).c_str());
    }
  }
  return AVFILE_OK;
}

int CFileSearchAvi::ExportCheckFolder(const char* folder, const AVFILEPassword_S* passwords, int count, int checkFlag,
                                      AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName) {
  {
    CAutoLock lock(&m_listLock);
    // Entries of a folder checked earlier must not describe the new one. The inner block releases
    // the lock before the base class starts its work.
    m_fileList.clear();
  }
  return CRecSearch::ExportCheckFolder(folder, passwords, count, checkFlag, terminal, ioName);
}

// ---- recfilelist -----------------------------------------------------------------------------------

namespace {

// The current form of a record of any of the three known lengths; false for another length.
bool CurrentForm(const uint8_t* record, size_t length, uint8_t out[kRecordBytes]) {
  // Fields that a shorter form lacks stay 0, which the readers of channel and flag bytes take as
  // not given.
  std::memset(out, 0, kRecordBytes);
  if (length == kRecordBytes) {
    std::memcpy(out, record, kRecordBytes);
    return true;
  }
  // Here the data after the marker starts at byte 8, not 4, so everything moves down by four: byte
  // 108 lands at 104, where AddFileList reads the start seconds.
  if (length == kLongRecordBytes) {
    std::memcpy(out, record, 4);
    std::memcpy(out + 4, record + 8, 168);
    return true;
  }
  if (length != kOldRecordBytes) return false;
  // The old form agrees with the current one up to byte 134; the block at 133 then moves to 136
  // and the one at 152 to 160.
  std::memcpy(out, record, 4);
  std::memcpy(out + 4, record + 4, 95);
  std::memcpy(out + 100, record + 100, 16);  // u16 100, u16 102, u32 104, bytes 108-111, u32 112
  std::memcpy(out + 116, record + 116, 19);
  std::memcpy(out + 136, record + 133, 19);
  std::memcpy(out + 160, record + 152, 4);
  return true;
}

// A first byte of 0 or above 127 counts as unset and the fallback byte is used as it is. A 0 there
// remains, and makes AddFileList look for the date elsewhere.
uint16_t ListDate(const uint8_t* header, int at, int fallback) {
  uint8_t v = header[at];
  if (v == 0 || v > 127) v = header[fallback];
  return v;
}

}  // namespace

// Loads the folder's recfilelist whole, cuts it into records at their markers and keeps one entry
// per file. True means at least one new path was added, so reading the same list again without
// clearing gives false.
bool CFileSearchAvi::AddFileList(const std::string& folderIn) {
  std::string folder = lunoq::NormalizePath(folderIn);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string listPath = folder + "recfilelist";
  const int fd = open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::vector<uint8_t> bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxListBytes) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      // One pread may return less than asked, so the loop goes on from what has arrived; at an
      // error or early end the buffer shrinks to the bytes really read.
      const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  close(fd);
  if (bytes.size() < kListHeaderBytes || U32(bytes.data()) != kListMagic) return false;
  uint8_t header[kListHeaderBytes] = {};
  size_t recordsAt = kListHeaderBytes;
  std::memcpy(header, bytes.data(), kListHeaderBytes);
  // A zero here means a header with four extra bytes. They are skipped in the copy, so the date
  // offsets below hold for both layouts, and the records start at 204 instead of 200.
  if (U32(bytes.data() + 4) == 0) {
    if (bytes.size() < 204) return false;
    std::memcpy(header + 4, bytes.data() + 8, 196);
    recordsAt = 204;
  }
  // Record starts: every marker from the first record on.
  std::vector<size_t> starts;
  for (size_t i = recordsAt; i + 4 <= bytes.size(); ++i)
    if (U32(bytes.data() + i) == kRecordMarker) starts.push_back(i);
  int added = 0, deleted = 0, items = 0;
  CAutoLock lock(&m_listLock);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t from = starts[k];
    // The distance to the next marker is the record's length, which picks the form in CurrentForm.
    // A piece of another length, such as a last record with trailing bytes, is dropped.
    const size_t to = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
    RecFileListEntry entry;
    if (!CurrentForm(bytes.data() + from, to - from, entry.record)) continue;
    ++items;
    const uint8_t* r = entry.record;
    char nameText[96] = {};
    std::memcpy(nameText, r + 4, 95);
    // Only the name of the stored path is used, joined to this folder, so the list still applies
    // after the folder has been moved.
    const std::string name = NameOf(nameText);
    if (name.empty()) continue;
    uint16_t marker = 0;
    std::memcpy(&marker, r + 100, 2);
    if (marker == 0x55AA) {
      ++deleted;
      continue;
    }
    const std::string path = folder + name;
    int64_t created = 0, written = 0, size = -1;
    const bool exists = FileTimes(path, &created, &written, &size);
    entry.startSeconds = U32(r + 104);
    entry.endSeconds = U32(r + 112);
    lunoq::SystemTime& s = entry.start;
    s.wYear = ListDate(header, 33, 39);
    s.wMonth = ListDate(header, 34, 40);
    s.wDay = ListDate(header, 35, 41);
    // The seconds count from midnight: 3661 gives 01:01:01.
    s.wHour = static_cast<uint16_t>(entry.startSeconds / 3600 % 24);
    s.wMinute = static_cast<uint16_t>(entry.startSeconds / 60 % 60);
    s.wSecond = static_cast<uint16_t>(entry.startSeconds % 60);
    if (s.wYear == 0 || s.wMonth == 0 || s.wDay == 0) {
      // With an incomplete header date, the file's name or container supplies the whole start
      // time, and the creation time serves only when both fail.
      if (!GetFileTime(path.c_str(), &s) && exists) s = lunoq::MicrosToLocal(created * 1000000);
    }
    if (s.wYear < 100) s.wYear = static_cast<uint16_t>(s.wYear + 2000);
    // Widening before the subtraction makes an end earlier than the start a negative span, not a
    // huge unsigned one.
    const int64_t span = static_cast<int64_t>(entry.endSeconds) - static_cast<int64_t>(entry.startSeconds);
    entry.end = lunoq::MicrosToUtc(lunoq::UtcToMicros(s) + span * 1000000);
    // The source tells ReadListGroupInfo whether the end is usable: 0 no, 1 from the list, 2 from
    // the file's modification time. Spans outside 6 to 7199 seconds are not used.
    entry.timeSource = span >= 6 && span <= 7199 ? 1 : 0;
    if (exists && size >= 0) {
      // Two seconds per full mebibyte is the least plausible length: 100 MiB need 200 seconds.
      // When the listed span is shorter, the modification time becomes the end, provided it lies
      // more than that and less than two hours after the start.
      const int64_t mib2 = 2 * (size >> 20);
      if (span < mib2) {
        entry.timeSource = 0;
        const lunoq::SystemTime last = lunoq::MicrosToLocal(written * 1000000);
        const int64_t lastOfDay = last.wHour * 3600 + last.wMinute * 60 + last.wSecond;
        const int64_t sinceStart = lastOfDay - entry.startSeconds;
        if (sinceStart > mib2 && sinceStart < 7200) {
          entry.end = last;
          entry.endSeconds = static_cast<uint32_t>(lastOfDay);
          // The raw record is updated as well, so that it agrees with endSeconds.
          std::memcpy(entry.record + 112, &entry.endSeconds, 4);
          entry.timeSource = 2;
        }
      }
    }
    // emplace leaves an existing entry alone, so the first record of a path wins and duplicates
    // are not counted.
    if (m_fileList.emplace(path, entry).second) ++added;
  }
  GetLogFile()->WriteLog(kLogError,
                         "CFileSearchAvi::AddFileList(%s): nAddCount=%d, nDelCount=%d, nItemCount=%d, nTotalCount=%d",
                         listPath.c_str(), added, deleted, items, static_cast<int>(m_fileList.size()));
  return added > 0;
}

bool CFileSearchAvi::ListEntry(const std::string& path, RecFileListEntry* entry) {
  CAutoLock lock(&m_listLock);
  auto it = m_fileList.find(lunoq::NormalizePath(path));
  if (it == m_fileList.end()) return false;
  // The copy is made under the lock and stays valid after the list is cleared; a null entry only
  // tests for presence.
  if (entry) *entry = it->second;
  return true;
}

bool CFileSearchAvi::ReadListGroupInfo(AVFILEGroupItem_S* group) {
  bool found = false;
  CAutoLock lock(&m_listLock);
  for (int i = 0; i < group->nCount && i < AVFILE_MAX_GROUP_FILES; ++i) {
    // The extra zero byte ends a path that fills all AVFILE_MAX_PATH bytes.
    char path[AVFILE_MAX_PATH + 1] = {};
    std::memcpy(path, group->szFiles[i], AVFILE_MAX_PATH);
    auto it = m_fileList.find(lunoq::NormalizePath(path));
    if (it == m_fileList.end()) continue;
    const RecFileListEntry& e = it->second;
    found = true;
    group->stStart = e.start;
    // The stored channel counts from one; 0 means none and leaves the group's value as it was.
    if (e.record[110] != 0) group->nChannels[i] = e.record[110] - 1;
    group->nFlags[i] = e.record[109] != 0 ? 1 : 0;
    if (e.timeSource != 0) {
      const int64_t ms = (lunoq::UtcToMicros(e.end) - lunoq::UtcToMicros(e.start)) / 1000;
      // The longest file sets the duration: 60000 and 90000 ms give 90000. A value too large for
      // 32 bits is left out.
      if (ms > group->nDuration && ms <= INT32_MAX) group->nDuration = static_cast<int32_t>(ms);
    }
  }
  return found;
}

bool CFileSearchAvi::ReadGroupInfo(AVFILEGroupItem_S* group) {
  if (!group) return false;
  // Must be cleared first, because the list lookup only ever raises the duration.
  group->nDuration = 0;
  if (ReadListGroupInfo(group)) return true;
  {
    CAutoLock lock(&m_listLock);
    // With file reading switched off and a list loaded, a group unknown to the list is accepted
    // with duration 0 and the base class is not asked.
    if (IsReadFileInfo() == 0 && !m_fileList.empty()) return true;
  }
  return CRecSearch::ReadGroupInfo(group);
}
