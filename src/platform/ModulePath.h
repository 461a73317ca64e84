// Where a loaded module lies, and whether a file may be trusted to hold
// code: what a library needs before it loads a companion library from its
// own folder by absolute path.
#pragma once

#include <string>

namespace lunoq {

// The folder of the shared object (or program) that holds `address`, as an
// absolute path ending in "/"; empty when it cannot be told.
std::string ModuleFolderOf(const void* address);

// True when a file or folder may be trusted to hold code: owned by this user
// or root and not writable by others.
bool IsTrustedCodePath(const std::string& path);

}  // namespace lunoq
