// The recplug_mp4 plug-in library: MP4 recordings and JPEG snapshots behind
// the AVFILE_ exports of the export layer it links.
#include "helper/LogFile.h"
#include "recplug_common/RecPlugin.h"
#include "recplug_mp4/ffreader/FileSearchFFmpeg.h"

LUNOQ_LOG_MODULE("recplug_mp4");

CRecSearch* RecPluginSearch() {
  static CFileSearchMP4 search;
  return &search;
}
