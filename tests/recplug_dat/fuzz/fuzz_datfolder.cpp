// Feeds arbitrary bytes to the .dat plug-in's folder paths: the bytes are laid
// out as a tree of folders and files (FolderTree.h) in a scratch folder, which
// then goes through the folder check, the day and file searches of the tree's
// folders, the matching-file search and the event search.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FolderTree.h"
#include "FuzzSetup.h"
#include "recplug_common/AVFileExport.h"

namespace {

std::string g_root;
constexpr size_t kSearchedFolders = 6;

struct Seen {
  uint64_t sum = 0;
  std::string firstFile;
};

void OnDay(const AVFILEDayItem_S* item, intptr_t user) {
  reinterpret_cast<Seen*>(user)->sum += strnlen(item->szPath, sizeof item->szPath);
}

int32_t OnGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* seen = reinterpret_cast<Seen*>(user);
  if (group->nCount < 0 || group->nCount > AVFILE_MAX_GROUP_FILES) __builtin_trap();
  for (int i = 0; i < group->nCount; ++i) {
    const size_t n = strnlen(group->szFiles[i], AVFILE_MAX_PATH);
    if (n == AVFILE_MAX_PATH) __builtin_trap();  // every name is terminated
    if (seen->firstFile.empty()) seen->firstFile.assign(group->szFiles[i], n);
    seen->sum += n + group->nChannels[i];
  }
  return 0;
}

void OnEvent(const AVFILEEventItem_S* event, intptr_t user) {
  reinterpret_cast<Seen*>(user)->sum += static_cast<uint64_t>(event->nKind) + event->nCode;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = lunoq::fuzz::QuietProgramDir() + "tree";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  if (!std::filesystem::create_directory(g_root, ec)) return 0;
  const std::vector<std::string> folders = lunoq::fuzz::LayOutTree(g_root, data, size);

  AVFILEPassword_S passwords[1] = {};
  std::strcpy(passwords[0].szPassword, "secret");
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S io{};
  Seen seen;
  const intptr_t user = reinterpret_cast<intptr_t>(&seen);
  AVFILE_CheckFolder(g_root.c_str(), passwords, 1, size && (data[0] & 4) ? 1 : 0, &terminal, &io);
  AVFILE_SearchDay(g_root.c_str(), user, &OnDay);
  for (size_t i = 0; i < folders.size() && i < kSearchedFolders; ++i) {
    const std::string folder = folders[i] + "/";
    AVFILE_SearchFile(folder.c_str(), user, &OnGroup);
    AVFILE_SearchEvent(folder.c_str(), user, &OnEvent);
  }
  if (!seen.firstFile.empty()) AVFILE_SearchMatchFile(seen.firstFile.c_str(), user, &OnGroup);
  return seen.sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
