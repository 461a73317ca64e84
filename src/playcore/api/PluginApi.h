// The 34 entry points of a format plug-in as the engine binds them by name
// from a loaded "recplug_*.so". Their signatures are declared once, in the
// plug-in interface's own header.
#pragma once

#include "recplug_common/AVFileExport.h"

inline constexpr int kPluginEntryPoints = AVFILE_EXPORT_COUNT;

// One plug-in's bound entry points; null where the library lacks a name.
struct AVFilePluginApi {
#define AVFILE_API_FIELD(name, result, args) name##_Fn name = nullptr;
  LUNOQ_AVFILE_EXPORTS(AVFILE_API_FIELD)
#undef AVFILE_API_FIELD
};
