#include "GroupMerge.h"

#include <cstring>
#include <map>

#include "helper/LogFile.h"

namespace {

constexpr int kMaxGroupFiles = 16;

struct ST_MergeEntry {
  int channel;
  int fileType;
  char path[260];
  char picture[260];
};

void CopyPath(char (&to)[260], const char (&from)[260]) {
  std::memcpy(to, from, sizeof to);
  to[259] = '\0';
}

}  // namespace

void MergeGroupRecords(ST_GroupInfo* out, const AVFILEGroupItem_S* in) {
  if (!out || !in || in->nFileNum <= 0) return;
  int count = in->nFileNum;
  if (count > kMaxGroupFiles) {
    GetLogFile()->WriteLog(kLogError, "MergeGroupRecords: file count %d above %d, cut", count,
                           kMaxGroupFiles);
    count = kMaxGroupFiles;
  }
  std::map<int, ST_MergeEntry> byChannel;
  for (int i = 0; i < count; ++i) {
    ST_MergeEntry entry{};
    entry.channel = in->nChannel[i];
    entry.fileType = in->nFileType[i];
    CopyPath(entry.path, in->szFile[i]);
    CopyPath(entry.picture, in->szPicture[i]);
    byChannel.emplace(entry.channel, entry);  // a later file of the same channel is dropped
  }
  int j = 0;
  for (const auto& [channel, entry] : byChannel) {
    out->item.nChannel[j] = entry.channel;
    out->item.nFileType[j] = entry.fileType;
    CopyPath(out->item.szFile[j], entry.path);
    CopyPath(out->item.szPicture[j], entry.picture);
    ++j;
  }
  out->item.nFileNum = j;
  out->item.stBegin = in->stBegin;
  out->item.nTotalMs = in->nTotalMs;
  std::memcpy(out->item.ioNames, in->ioNames, sizeof out->item.ioNames);
  out->bPlayed = 0;
  std::memset(out->szWorkPath, 0, sizeof out->szWorkPath);
}
