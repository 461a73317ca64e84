// The recplug_asf plug-in library: ".264" ASF recordings and their writer
// behind the AVFILE_ exports of the export layer it links.
#include "helper/LogFile.h"
#include "recplug_asf/FileAsf.h"
#include "recplug_common/RecPlugin.h"

LUNOQ_LOG_MODULE("recplug_asf");

CRecSearch* RecPluginSearch() {
  static CFileSearchAsf search;
  return &search;
}
