// What a format plug-in gives the export layer it links (AVFileExport.cpp):
// its search singleton. The export layer turns it, the plug-in's file
// objects and the open-file cache into the 34 AVFILE_ exports.
#pragma once

#include "recplug_common/RecSearch.h"

// The plug-in's search object, created on first use; it lives until the
// library unloads. Defined once by every plug-in.
CRecSearch* RecPluginSearch();
