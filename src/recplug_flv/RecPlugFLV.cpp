// The recplug_flv plug-in library: FLV recordings behind the AVFILE_
// exports of the export layer it links.
#include "helper/LogFile.h"
#include "recplug_common/RecPlugin.h"
#include "recplug_mp4/ffreader/FileSearchFFmpeg.h"

LUNOQ_LOG_MODULE("recplug_flv");

CRecSearch* RecPluginSearch() {
  static CFileSearchFLV search;
  return &search;
}
