// Turns a group record delivered by a search into the main program's group
// record: files ordered by channel (the first file of a channel wins), the
// main program's own fields reset.
#pragma once

#include "LunoqPlayer/services/RecordLayouts.h"

// Does nothing for a null input or a file count of 0 or less; counts above
// 16 are taken as 16.
void MergeGroupRecords(ST_GroupInfo* out, const AVFILEGroupItem_S* in);
