// The recplug_dat plug-in library: its search singleton behind the AVFILE_
// exports of the export layer it links.
#include "helper/LogFile.h"
#include "recplug_common/RecPlugin.h"
#include "recplug_dat/FileSearchDat.h"

LUNOQ_LOG_MODULE("recplug_dat");

CRecSearch* RecPluginSearch() {
  static CFileSearchDat search;
  return &search;
}
