#include "LunoqPlayer/services/GroupMerge.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "helper/LogFile.h"

namespace {

constexpr int kMaxGroupFiles = 16;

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
  // The files in channel order, the first file of each channel kept (a
  // later one of the same channel is dropped). The record may be its own
  // source: then the files are taken from a copy.
  std::unique_ptr<AVFILEGroupItem_S> copy;
  if (in == &out->item) in = (copy = std::make_unique<AVFILEGroupItem_S>(*in)).get();
  int order[kMaxGroupFiles];
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [in](int a, int b) { return in->nChannels[a] < in->nChannels[b]; });
  int j = 0;
  for (int k = 0; k < count; ++k) {
    const int i = order[k];
    if (k > 0 && in->nChannels[i] == in->nChannels[order[k - 1]]) continue;
    out->item.nChannels[j] = in->nChannels[i];
    out->item.nFlags[j] = in->nFlags[i];
    CopyPath(out->item.szFiles[j], in->szFiles[i]);
    CopyPath(out->item.szPictures[j], in->szPictures[i]);
    ++j;
  }
  out->item.nCount = j;
  out->item.stStart = in->stStart;
  out->item.nDuration = in->nDuration;
  out->item.ioName = in->ioName;
  out->bPlayed = 0;
  std::memset(out->szThumbnail, 0, sizeof out->szThumbnail);
}
