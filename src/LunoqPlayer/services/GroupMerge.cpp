#include "LunoqPlayer/services/GroupMerge.h"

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
  if (!out || !in || in->nCount <= 0) return;
  int count = in->nCount;
  if (count > kMaxGroupFiles) {
    GetLogFile()->WriteLog(kLogError, "MergeGroupRecords: file count %d above %d, cut", count, kMaxGroupFiles);
    count = kMaxGroupFiles;
  }
  std::map<int, ST_MergeEntry> byChannel;
  for (int i = 0; i < count; ++i) {
    ST_MergeEntry entry{};
    entry.channel = in->nChannels[i];
    entry.fileType = in->nFlags[i];
    CopyPath(entry.path, in->szFiles[i]);
    CopyPath(entry.picture, in->szPictures[i]);
    byChannel.emplace(entry.channel, entry);  // a later file of the same channel is dropped
  }
  int j = 0;
  for (const auto& [channel, entry] : byChannel) {
    out->item.nChannels[j] = entry.channel;
    out->item.nFlags[j] = entry.fileType;
    CopyPath(out->item.szFiles[j], entry.path);
    CopyPath(out->item.szPictures[j], entry.picture);
    ++j;
  }
  out->item.nCount = j;
  out->item.stStart = in->stStart;
  out->item.nDuration = in->nDuration;
  out->item.ioName = in->ioName;
  out->bPlayed = 0;
  std::memset(out->szThumbnail, 0, sizeof out->szThumbnail);
}
