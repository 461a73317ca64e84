// The disk plug-in's rules over the disk index, as plain functions: which
// file names are recordings, how indexed recordings form groups, and the
// flags of a group's members.
#pragma once

#include <string>
#include <vector>

#include "recplug_common/AVFileDefine.h"
#include "recplug_diskdat/index/RecFileInfoMgr.h"

// The file names of a recorder disk: "DAT-a-b-c-d-channel.dat" (six fields,
// the first exactly "DAT") or eight decimal digits, with the extension ".dat"
// in any case. The name is the text after the last "/" (or "\"); a text
// without either is refused.
bool CheckDiskFileName(const char* path);
// The channel in the last field of a six-field name.
bool DiskFileNameChannel(const char* path, int* channel);

// What the grouping reads of the disk index.
struct DiskIndexView {
  bool found = false;
  uint16_t chnnNum = 0;
  RecDiskFileTable files;
  RecDiskSectionTable sections;
};
DiskIndexView ViewOf(CRecFileInfoMgr* manager);

// Builds the groups of the listed files from the index: each listed file not
// yet grouped starts a group, joined by indexed files of other channels that
// start on the same UTC day at most 5 seconds from it, up to the disk's
// channel count (and 16). Flags stay 0.
inline constexpr int64_t kDiskGroupSeconds = 5;
void FillDiskGroupList(const std::vector<AVFILEFileItem_S>& items, const DiskIndexView& index,
                       std::vector<AVFILEGroupItem_S>* groups);

// Sets the channel and the flags (alarm, encrypted) of each member the index
// knows. True when at least one member was known.
bool ReadDiskGroupInfo(AVFILEGroupItem_S* group, CRecFileInfoMgr* manager);
