/*
 * Turns a tool's inputs into at most 16 files with a channel number each. A single folder is
 * searched through the playback engine, one plug-in after another, first in the folder itself and
 * then in its day folders, until a group is found; other inputs are taken as files. The callbacks
 * collect into local vectors whose address travels as the user value, and these are read as soon
 * as the search call returns.
 */
#include "tools/GroupInput.h"

#include <sys/stat.h>

#include <cstdio>

#include "playcore/playcore.h"

namespace lunoq::tools {

namespace {

void CollectDay(const AVFILEDayItem_S* item, intptr_t user) {
  reinterpret_cast<std::vector<std::string>*>(user)->push_back(item->szPath);
}

// Later groups are dropped here, so the result is the first one reported however many follow.
int32_t KeepFirstGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* out = reinterpret_cast<std::vector<AVFILEGroupItem_S>*>(user);
  if (out->empty()) out->push_back(*group);
  return 0;
}

// The first group of the folder or of its day folders that the plug-in reports.
bool SearchFirstGroup(const std::string& folder, const std::string& plugin, AVFILEGroupItem_S* out) {
  std::vector<AVFILEGroupItem_S> groups;
  AVPLAY_SearchFile(folder.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(&groups), &KeepFirstGroup);
  if (groups.empty()) {
    std::vector<std::string> days;
    AVPLAY_SearchDay(folder.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(&days), &CollectDay);
    for (const std::string& day : days) {
      // The vector is still empty on each pass, so KeepFirstGroup takes the first group of the
      // earliest day that has one.
      AVPLAY_SearchFile(day.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(&groups), &KeepFirstGroup);
      if (!groups.empty()) break;
    }
  }
  if (groups.empty()) return false;
  *out = groups.front();
  return true;
}

void PrintUnreadable(const AVPLAYUnreadable_S* item, intptr_t user) {
  std::fprintf(stderr, "%s: %s cannot be read: %s\n", reinterpret_cast<const char*>(user), item->szPath, item->szText);
}

// On success plugin names the plug-in that found the group; on failure plugin and out keep their
// values. A plug-in named by the caller is the only one tried.
bool FindFirstGroup(const char* tool, const std::string& folder, std::string* plugin, AVFILEGroupItem_S* out) {
  std::vector<std::string> plugins;
  if (plugin->empty()) {
    constexpr int kMaxPlugins = 32;
    char names[kMaxPlugins][48] = {};  // plug-in names, as the engine wants them
    const int found = AVPLAY_CheckFolderPlugins(folder.c_str(), nullptr, 0, 0, names, kMaxPlugins);
    // Bounded by the array as well as by the returned count; a negative count leaves the list
    // empty.
    for (int i = 0; i < found && i < kMaxPlugins; ++i) plugins.emplace_back(names[i]);
    if (plugins.empty()) {
      std::fprintf(stderr, "%s: no plug-in takes the folder %s\n", tool, folder.c_str());
      AVPLAY_SearchUnreadable(folder.c_str(), nullptr, 0, reinterpret_cast<intptr_t>(tool), &PrintUnreadable);
      return false;
    }
  } else {
    plugins.push_back(*plugin);
  }
  // The first plug-in, in the engine's order, that finds a group.
  for (const std::string& name : plugins) {
    if (!SearchFirstGroup(folder, name, out)) continue;
    *plugin = name;
    return true;
  }
  std::fprintf(stderr, "%s: no recording group in %s\n", tool, folder.c_str());
  AVPLAY_SearchUnreadable(folder.c_str(), nullptr, 0, reinterpret_cast<intptr_t>(tool), &PrintUnreadable);
  return false;
}

}  // namespace

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FindGroupInput(const char* tool, const std::vector<std::string>& inputs, std::string* plugin, GroupInput* out) {
  out->count = 0;
  // A folder is searched only when it is the sole input; among several inputs it is treated like a
  // file path.
  if (inputs.size() == 1 && IsFolder(inputs[0].c_str())) {
    AVFILEGroupItem_S group{};
    if (!FindFirstGroup(tool, inputs[0], plugin, &group)) return false;
    out->count = group.nCount < kMaxGroupFiles ? group.nCount : kMaxGroupFiles;
    for (int i = 0; i < out->count; ++i) {
      // Paths longer than 259 characters are cut to fit, with the terminator kept.
      std::snprintf(out->files[i], sizeof out->files[i], "%s", group.szFiles[i]);
      out->channels[i] = group.nChannels[i];
    }
    return out->count > 0;
  }
  for (const std::string& path : inputs) {
    if (out->count == kMaxGroupFiles) break;
    // The channel is the file's position in the list. It is set before the next statement advances
    // count; inputs past the sixteenth are ignored.
    out->channels[out->count] = out->count;
    std::snprintf(out->files[out->count++], sizeof out->files[0], "%s", path.c_str());
  }
  return out->count > 0;
}

}  // namespace lunoq::tools
