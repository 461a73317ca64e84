// Records the main program receives from the plug-in interface (the group
// record of a search, the status and position sections of side data) come
// from that interface's header; the program adds its own group record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recplug_common/AVFileDefine.h"

// The main program's group record (GroupInfo.h).
#include "LunoqPlayer/services/GroupInfo.h"
