// The recording group a tool works on: the first group of a recorder folder
// (or of the first day of a folder of days), or the files given, one
// channel each. Needs an initialised engine.
#pragma once

#include <string>
#include <vector>

namespace lunoq::tools {

inline constexpr int kMaxGroupFiles = 16;

struct GroupInput {
  char files[kMaxGroupFiles][260] = {};
  int channels[kMaxGroupFiles] = {};
  int count = 0;
};

bool IsFolder(const char* path);
// One folder: its first group (plugin is filled when empty); else the files.
// False with a message on stderr (prefixed by tool) when there is none.
bool FindGroupInput(const char* tool, const std::vector<std::string>& inputs, std::string* plugin, GroupInput* out);

}  // namespace lunoq::tools
