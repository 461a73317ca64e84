// Records the main program receives from the plug-in interface (the group
// record of a search, the status and position sections of side data) come
// from that interface's header; the program adds its own group record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recplug_common/AVFileDefine.h"

// The main program's group record: the delivered layout, then its own fields.
struct ST_GroupInfo {
  AVFILEGroupItem_S item;
  char szWorkPath[AVFILE_MAX_PATH];
  int32_t bPlayed;
};
static_assert(offsetof(ST_GroupInfo, szWorkPath) == 8816);
static_assert(offsetof(ST_GroupInfo, bPlayed) == 8816 + AVFILE_MAX_PATH);
