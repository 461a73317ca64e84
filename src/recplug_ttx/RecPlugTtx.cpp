// The recplug_ttx plug-in library: its search singleton behind the AVFILE_
// exports of the export layer it links.
#include "helper/LogFile.h"
#include "recplug_common/RecPlugin.h"
#include "recplug_ttx/FileSearchTTX.h"

LUNOQ_LOG_MODULE("recplug_ttx");

CRecSearch* RecPluginSearch() {
  static CFileSearchTTX search;
  return &search;
}
