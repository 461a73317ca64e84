// The recplug_diskdat plug-in library: the disk index, created when the
// library loads, and the search singleton behind the AVFILE_ exports.
#include <cstdlib>

#include "helper/LogFile.h"
#include "recplug_common/RecPlugin.h"
#include "recplug_diskdat/FileSearchDiskDat.h"

LUNOQ_LOG_MODULE("recplug_diskdat");

namespace {

// LUNOQ_BLOCK_DEVICE_ROOT names a folder standing for the machine's block
// devices ("sys/", "mountinfo", "dev/"), so that hosts can test the plug-in
// on disk images.
std::unique_ptr<CRecDiskBackend> MakeBackend() {
  const char* root = std::getenv("LUNOQ_BLOCK_DEVICE_ROOT");
  if (!root || !*root) return std::make_unique<CRecLinuxDiskBackend>();
  const std::string base = RecDiskRoot(root);
  return std::make_unique<CRecLinuxDiskBackend>(base + "sys", base + "mountinfo", base + "dev");
}

CRecFileInfoMgr g_index(MakeBackend());

}  // namespace

CRecSearch* RecPluginSearch() {
  static CFileSearchDiskDat search(&g_index);
  return &search;
}
