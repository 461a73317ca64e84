// Whole-file writes that never leave a half-written file: the bytes go to a
// temporary file beside the target, are flushed to disk and then renamed
// over it. A failed write leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace lunoq {

enum class FileModeRule {
  kNewFileOnly,  // a new file is created with the mode (less the umask); an existing one keeps its bits
  kAlways,       // the file ends with exactly the mode, new or not, whatever the umask
};

// Writes `data` as the whole content of `path`. False when the temporary file
// cannot be created or written, or the rename fails.
bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                         FileModeRule rule = FileModeRule::kAlways);

// Creates the missing folders above `path` (not `path` itself) with `folderMode`.
void CreateParentFolders(const std::string& path, unsigned folderMode);

}  // namespace lunoq
