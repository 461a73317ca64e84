// The recplug_auds plug-in library: its search singleton behind the AVFILE_
// exports of the export layer it links.
#include "helper/LogFile.h"
#include "recplug_auds/FileSearchAuds.h"
#include "recplug_common/RecPlugin.h"

LUNOQ_LOG_MODULE("recplug_auds");

CRecSearch* RecPluginSearch() {
  static CFileSearchAuds search;
  return &search;
}
