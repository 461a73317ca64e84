// Search steps the .dat and disk plug-ins share.
#pragma once

#include <cstdint>

#include "recplug_common/RecSearch.h"

// Moves the file named by `path` (compared as normalized paths, without
// case) to the front of `items`, when it is there past the front.
void PutMatchingFileFirst(const char* path, FileItemList* items);

// Reports the events of the recorder's text logs ("guilog1.txt",
// "operate1.txt") in `folder` that exist as regular files.
int ReportRecorderEventLogs(const char* folder, intptr_t user, AVFILESearchEventCallBack callback);
