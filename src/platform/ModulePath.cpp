/*
 * Asks the dynamic linker which module holds an address and returns its folder, and checks the
 * owner and mode of a path.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace lunoq {

std::string ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved) || resolved[0] != '/') return {};
  std::string path = resolved;
  // The slash stays: "/opt/a/lib.so" gives "/opt/a/". Links were resolved before, so this is the
  // real file's folder.
  path.resize(path.find_last_of('/') + 1);
  return path;
}

bool IsTrustedCodePath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid != getuid() && st.st_uid != 0) return false;
  return (st.st_mode & S_IWOTH) == 0;
}

}  // namespace lunoq
