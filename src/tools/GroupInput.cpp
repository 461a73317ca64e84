#include "tools/GroupInput.h"

#include <sys/stat.h>

#include <cstdio>

#include "playcore/playcore.h"

namespace lunoq::tools {

namespace {

void CollectDay(const AVFILEDayItem_S* item, intptr_t user) {
  reinterpret_cast<std::vector<std::string>*>(user)->push_back(item->szPath);
}

int32_t KeepFirstGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* out = reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user);
  if (out->empty()) out->push_back(*group);
  return 0;
}

bool FindFirstGroup(const char* tool, const std::string& folder, std::string* plugin, AVFILEGroupItem_S* out) {
  char name[48] = {};  // a plug-in name, as the engine wants it
  if (plugin->empty()) {
    if (AVPLAY_CheckFolder(folder.c_str(), nullptr, 0, 0, name, nullptr, nullptr) != 0) {
      std::fprintf(stderr, "%s: no plug-in takes the folder %s\n", tool, folder.c_str());
      return false;
    }
    *plugin = name;
  }
  std::vector<AVFILEGroupItem_S> groups;
  AVPLAY_SearchFile(folder.c_str(), plugin->c_str(), reinterpret_cast<intptr_t>(&groups), &KeepFirstGroup);
  if (groups.empty()) {
    std::vector<std::string> days;
    AVPLAY_SearchDay(folder.c_str(), plugin->c_str(), reinterpret_cast<intptr_t>(&days), &CollectDay);
    for (const std::string& day : days) {
      AVPLAY_SearchFile(day.c_str(), plugin->c_str(), reinterpret_cast<intptr_t>(&groups), &KeepFirstGroup);
      if (!groups.empty()) break;
    }
  }
  if (groups.empty()) {
    std::fprintf(stderr, "%s: no recording group in %s\n", tool, folder.c_str());
    return false;
  }
  *out = groups.front();
  return true;
}

}  // namespace

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FindGroupInput(const char* tool, const std::vector<std::string>& inputs, std::string* plugin, GroupInput* out) {
  out->count = 0;
  if (inputs.size() == 1 && IsFolder(inputs[0].c_str())) {
    AVFILEGroupItem_S group{};
    if (!FindFirstGroup(tool, inputs[0], plugin, &group)) return false;
    out->count = group.nCount < kMaxGroupFiles ? group.nCount : kMaxGroupFiles;
    for (int i = 0; i < out->count; ++i) {
      std::snprintf(out->files[i], sizeof out->files[i], "%s", group.szFiles[i]);
      out->channels[i] = group.nChannels[i];
    }
    return out->count > 0;
  }
  for (const std::string& path : inputs) {
    if (out->count == kMaxGroupFiles) break;
    out->channels[out->count] = out->count;
    std::snprintf(out->files[out->count++], sizeof out->files[0], "%s", path.c_str());
  }
  return out->count > 0;
}

}  // namespace lunoq::tools
