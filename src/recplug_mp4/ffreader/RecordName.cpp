/*
 * Splits record names and alarm folder names at "_" and checks the number of fields, then turns
 * the fields into numbers. The start time is left to the shared time rule, which gets the whole
 * path because its fallbacks need the folder and the file.
 */
#include "recplug_mp4/ffreader/RecordName.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/Path.h"
#include "recplug_common/RecSearch.h"

namespace {

// Empty pieces are kept, so n separators give n + 1 pieces: "a__b" gives "a", "" and "b". The
// exact field counts tested below depend on that.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

bool IsAlarmFolderName(const std::string& name) {
  const std::vector<std::string> fields = Split(name, '_');
  return fields.size() == 4 && fields[1].size() == 12;
}

bool ParseRecordFileName(const std::string& path, RecordName* fields, lunoq::SystemTime* time) {
  const std::string file = lunoq::FileNamePart(path);
  const size_t dot = file.rfind('.');
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  const std::vector<std::string> parts = Split(stem, '_');
  if (parts.size() != 5 || (parts[0] != "00" && parts[0] != "02")) return false;
  if (fields) {
    fields->nType = parts[0] == "02" ? 2 : 0;
    // The mask keeps the channel from being negative; a field without leading digits gives 0.
    fields->nChannel = static_cast<int>(std::strtol(parts[1].c_str(), nullptr, 10) & 0x7fffffff);
    fields->uCode = static_cast<uint32_t>(std::strtoul(parts[2].c_str(), nullptr, 16));
    fields->llNumber = std::strtoll(parts[3].c_str(), nullptr, 10);
    fields->szExtension = dot == std::string::npos ? std::string() : file.substr(dot);
  }
  if (!time) return false;
  // The five-field time rule with its folder and file-time fallbacks.
  return ParseFileNameTime(path, time);
}
