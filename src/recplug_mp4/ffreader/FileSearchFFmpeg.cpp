/*
 * Derives the channel, start time and alarm events of MP4 and FLV recordings from names and file
 * times. The record-name rule of RecordName.cpp comes first, and weaker sources step in where it
 * finds nothing. Alarm events come from a depth-first walk of the folders, which hands them to the
 * caller's callback as it meets them. Listing files is left to the cached base class, and the two
 * subclasses supply the reader object for their format.
 */
#include "recplug_mp4/ffreader/FileSearchFFmpeg.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Path.h"
#include "recplug_mp4/ffreader/FileFFmpeg.h"
#include "recplug_mp4/ffreader/RecordName.h"

namespace {

// An empty path stays empty, so it cannot turn into "/" and send a search to the root.
std::string WithSlash(const std::string& folder) {
  std::string dir = lunoq::NormalizePath(folder);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

struct Entry {
  std::string name;
  bool folder;
};

// The entries of a folder in the file system's order, without "." and "..".
std::vector<Entry> Entries(const std::string& dir) {
  std::vector<Entry> entries;
  DIR* d = opendir(dir.c_str());
  if (!d) return entries;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat does not follow symbolic links, so a link counts as neither folder nor file and is
    // left out. The alarm walk therefore cannot be led round in a circle by a link.
    if (lstat((dir + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) entries.push_back({name, S_ISDIR(st.st_mode)});
  }
  closedir(d);
  return entries;
}

}  // namespace

CFileSearchFFmpeg::CFileSearchFFmpeg(const char* pattern, std::vector<std::string> extensions)
    : CCachedRecSearch(pattern), m_extensions(std::move(extensions)) {}

bool CFileSearchFFmpeg::CheckFileName(const char* path) {
  if (!path) return false;
  const std::string ext = lunoq::LowerExtension(path);
  return std::find(m_extensions.begin(), m_extensions.end(), ext) != m_extensions.end();
}

bool CFileSearchFFmpeg::GetFileChannels(const char* path, std::vector<int>* channels) {
  // The parser's answer is ignored: without a time to fill it returns false even for a good name,
  // and the fields are set all the same.
  RecordName name;  // channel 0 unless the name has the five fields
  if (path) ParseRecordFileName(path, &name, nullptr);
  if (channels) channels->push_back(name.nChannel);
  return true;
}

bool CFileSearchFFmpeg::IsAlarmFile(const char* path) {
  (void)path;
  return false;
}

bool CFileSearchFFmpeg::GetFileTime(const char* path, lunoq::SystemTime* time) {
  if (!path || !time) return false;
  if (ParseRecordFileName(path, nullptr, time)) return true;
  if (ParseDateTimeFromName(lunoq::FileNamePart(path), time)) return true;
  // Last resort for a name without any date; a last-write time of 0 or less counts as unknown.
  const int64_t seconds = FileLastWriteSeconds(path);
  if (seconds <= 0) return false;
  *time = lunoq::MicrosToUtc(seconds * 1000000);
  return true;
}

bool CFileSearchFFmpeg::IsDayFolder(const char* name) {
  if (!name) return false;
  return std::string(name) == kAlarmFolder || IsAlarmFolderName(name);
}

bool CFileSearchFFmpeg::HasAlarmFolders(const std::string& folder) {
  if (folder.find(kAlarmFolder) != std::string::npos) return true;
  return access((WithSlash(folder) + kAlarmFolder).c_str(), F_OK) == 0;
}

int CFileSearchFFmpeg::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  // The listing walks every sub-folder, alarm folders included, so each
  // group is reported once.
  return CCachedRecSearch::ExportSearchFile(folder, user, callback);
}

// The folder test prunes the walk at each level: a folder is entered only when its path already
// contains the alarm folder's name or it holds such a folder directly. From "rec/",
// "rec/PerAlarm/x/" is reached, while "rec/a/PerAlarm/" is reached only if "rec/" has its own
// alarm folder.
void CFileSearchFFmpeg::SearchAlarmEvents(const std::string& folder, intptr_t user, AVFILESearchEventCallBack callback,
                                          int depth) {
  if (depth > kMaxAlarmDepth || !HasAlarmFolders(folder)) return;
  const std::string dir = WithSlash(folder);
  for (const Entry& entry : Entries(dir)) {
    if (entry.folder) {
      SearchAlarmEvents(dir + entry.name + "/", user, callback, depth + 1);
      continue;
    }
    RecordName name;
    AVFILEEventItem_S event{};
    if (!ParseRecordFileName(dir + entry.name, &name, &event.stTime)) continue;
    event.nKind = AVFILE_EVENT_ALARM;
    event.nCode = static_cast<int32_t>(name.uCode);
    event.nReserved = 1;
    event.nState = 0;
    callback(&event, user);
    // One record that parses and has a time stands for its folder; entries listed after it are not
    // visited.
    return;
  }
}

int CFileSearchFFmpeg::ExportSearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack callback) {
  if (!callback) return AVFILE_FAIL;
  if (!folder || !*folder) return AVFILE_OK;
  SearchAlarmEvents(folder, user, callback, 0);
  return AVFILE_OK;
}

CRecFile* CFileSearchMP4::NewRecFile() { return new CFileMP4(this); }

CRecFile* CFileSearchFLV::NewRecFile() { return new CFileFLV(this); }
