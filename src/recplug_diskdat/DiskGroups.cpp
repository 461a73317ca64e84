/*
 * Sorts the recordings of a recorder disk by file name and by index entry. The name checks split a
 * path into base name and extension, then test the base. Grouping works on its own copy of the
 * index's file table: a listed file seeds a group, matching entries join it, and the members are
 * then erased from the copy, so one call puts a file in one group at most. Member flags come
 * later, when ReadDiskGroupInfo looks the members up in the index again.
 */
#include "recplug_diskdat/DiskGroups.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <set>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"

namespace {

constexpr size_t kDigitNameLength = 8;
constexpr size_t kDatNameFields = 6;

// Writes *base only on success. A backslash is looked for only when the text has no "/", so
// "/a/DAT-1-2-3-4-7.DAT" gives "DAT-1-2-3-4-7".
bool SplitName(const char* path, std::string* base) {
  if (!path) return false;
  const std::string text = path;
  size_t slash = text.find_last_of('/');
  if (slash == std::string::npos) slash = text.find_last_of('\\');
  if (slash == std::string::npos) return false;
  const std::string name = text.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot);
  if (ext.size() != 4 || ext[0] != '.' || std::tolower(static_cast<unsigned char>(ext[1])) != 'd' ||
      std::tolower(static_cast<unsigned char>(ext[2])) != 'a' ||
      std::tolower(static_cast<unsigned char>(ext[3])) != 't') {
    return false;
  }
  *base = name.substr(0, dot);
  return true;
}

// Empty fields are kept, so the count is the number of dashes plus one: "DAT--2-3-4-7" still has
// six fields, and an empty base has one.
std::vector<std::string> Fields(const std::string& base) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t dash = base.find('-', start);
    fields.push_back(base.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  return fields;
}

bool IsDatFields(const std::vector<std::string>& fields) {
  return fields.size() == kDatNameFields && fields[0] == "DAT";
}

// Widened before the multiplication, because 32-bit seconds times 1000000 would overflow.
lunoq::SystemTime UtcOf(uint32_t seconds) { return lunoq::MicrosToUtc(int64_t{seconds} * 1000000); }

bool SameDay(const lunoq::SystemTime& a, const lunoq::SystemTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// Refuses a path that doesn't fit with its terminator instead of cutting it, since
// ReadDiskGroupInfo later uses the stored text as its look-up key. A refused file leaves the group
// unchanged. The caller must keep nCount below the size of the arrays.
bool PutFile(AVFILEGroupItem_S* group, const std::string& path, uint32_t channel) {
  if (path.size() >= sizeof group->szFiles[0]) return false;
  std::memcpy(group->szFiles[group->nCount], path.c_str(), path.size() + 1);
  group->nChannels[group->nCount] = static_cast<int32_t>(channel);
  ++group->nCount;
  return true;
}

}  // namespace

bool CheckDiskFileName(const char* path) {
  std::string base;
  if (!SplitName(path, &base)) return false;
  if (IsDatFields(Fields(base))) return true;
  if (base.size() != kDigitNameLength) return false;
  for (char c : base) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool DiskFileNameChannel(const char* path, int* channel) {
  std::string base;
  if (!SplitName(path, &base)) return false;
  const std::vector<std::string> fields = Fields(base);
  if (!IsDatFields(fields)) return false;
  const std::string& last = fields.back();
  // Nine digits at most keep atoi within int: 999999999 fits, while ten digits might not. A name
  // such as "DAT-1-2-3-4-x.dat" therefore passes CheckDiskFileName but yields no channel here.
  if (last.empty() || last.size() > 9) return false;
  for (char c : last) {
    if (c < '0' || c > '9') return false;
  }
  *channel = std::atoi(last.c_str());
  return true;
}

// The view holds its own tables, so grouping can go on without asking the manager again.
DiskIndexView ViewOf(CRecFileInfoMgr* manager) {
  DiskIndexView view;
  view.found = manager->IsFound() != 0;
  view.chnnNum = manager->ChannelCount();
  view.files = manager->FileTable();
  view.sections = manager->SectionTable();
  return view;
}

void FillDiskGroupList(const std::vector<AVFILEFileItem_S>& items, const DiskIndexView& index,
                       std::vector<AVFILEGroupItem_S>* groups) {
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchDiskDat::FillGroupList.... start ===== ");
  if (!index.found || index.chnnNum == 0) {
    GetLogFile()->WriteLog(kLogError, "CFileSearchDiskDat::FillGroupList.... GetDevChanCount: %d",
                           index.found ? 0 : -1);
    return;
  }
  // Copied because the loop erases grouped entries, and the caller's index must keep them.
  RecDiskFileTable files = index.files;
  if (files.empty() || index.sections.empty()) return;
  // A group holds at most as many files as the disk has channels.
  const int limit = std::min<int>(index.chnnNum, AVFILE_MAX_GROUP_FILES);

  for (const AVFILEFileItem_S& item : items) {
    const std::string path(item.szPath, strnlen(item.szPath, sizeof item.szPath));
    auto first = files.find(path);
    // Also the way out for a listed file that already joined an earlier group, as its entry has
    // been erased by then.
    if (first == files.end()) {
      GetLogFile()->WriteLog(
          kLogInfo, "CFileSearchDiskDat::FillGroupList....file:%s ===== don't have sectionInfo or FileInfo 444444",
          path.c_str());
      continue;
    }
    auto group = std::make_unique<AVFILEGroupItem_S>();
    std::memset(group.get(), 0, sizeof *group);
    const RecLogRecord& p = first->second.record;
    if (!PutFile(group.get(), path, p.channel)) continue;
    const lunoq::SystemTime startDate = UtcOf(p.start);
    group->stStart = startDate;
    // A group takes one file per channel, and the seed's channel is taken from the start.
    std::set<uint32_t> used{p.channel};
    uint32_t groupStart = p.start;
    uint32_t groupEnd = p.end;
    std::vector<RecDiskFileTable::iterator> members{first};

    // Candidates are tried in table order, not by closeness: the first fitting file of a channel
    // wins.
    for (auto c = files.begin(); c != files.end() && group->nCount < limit; ++c) {
      if (c == first) continue;
      const RecLogRecord& r = c->second.record;
      if (used.count(r.channel)) continue;
      if (!SameDay(UtcOf(r.start), startDate)) continue;
      // Measured from the seed, not from the group's moving start. With a seed at 100, files at 95
      // and 105 both join although they are 10 seconds apart. The signed 64-bit difference keeps
      // 95 - 100 at -5 instead of wrapping.
      const int64_t apart = int64_t{r.start} - int64_t{p.start};
      if (apart > kDiskGroupSeconds || apart < -kDiskGroupSeconds) continue;
      if (!PutFile(group.get(), c->first, r.channel)) continue;
      if (r.start < groupStart) groupStart = r.start;
      if (r.end > groupEnd) groupEnd = r.end;
      used.insert(r.channel);
      members.push_back(c);
    }

    group->stStart = UtcOf(groupStart);  // seconds of 32 bits always break down
    // Runs from the earliest start to the latest end: a seed of 100 to 160 with a member of 97 to
    // 150 gives 63 seconds, or 63000 ms. Very long spans are capped at INT32_MAX.
    const int64_t durationMs = (int64_t{groupEnd} - int64_t{groupStart}) * 1000;
    group->nDuration = static_cast<int32_t>(std::min<int64_t>(durationMs, INT32_MAX));
    groups->push_back(*group);
    // Erased only now, because p refers into the seed's entry and is read throughout the scan.
    for (auto m : members) files.erase(m);
  }
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchDiskDat::FillGroupList.... end ===== ");
}

bool ReadDiskGroupInfo(AVFILEGroupItem_S* group, CRecFileInfoMgr* manager) {
  bool known = false;
  for (int i = 0; i < group->nCount && i < AVFILE_MAX_GROUP_FILES; ++i) {
    const std::string path(group->szFiles[i], strnlen(group->szFiles[i], sizeof group->szFiles[i]));
    RecLogRecord record{};
    if (!manager->GetRecFileInfo(path, &record)) {
      GetLogFile()->WriteLog(kLogInfo,
                             "CFileSearchDiskDat::ReadFileInfo.... GetRecFileInfo error  file:%s ===== ", path.c_str());
      // An unknown member keeps the channel and flags it came with.
      continue;
    }
    known = true;
    group->nChannels[i] = static_cast<int32_t>(record.channel);
    int32_t flags = CRecFileInfoMgr::IsAlarmRecordType(record.typeMask[0]) ? AVFILE_GROUP_FLAG_ALARM : 0;
    if (record.flags & 0x80) flags |= AVFILE_GROUP_FLAG_ENCRYPTED;
    group->nFlags[i] = flags;
  }
  return known;
}
