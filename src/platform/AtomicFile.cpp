/*
 * Saves files whole and creates the folders above them. In WriteFileAtomically one ok flag carries
 * a failure through to the end: the descriptor is still closed, but the rename is skipped and the
 * temporary file removed. Missing folders make the open fail, so CreateParentFolders has to run
 * first.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace lunoq {

bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode, FileModeRule rule) {
  struct stat st {};
  mode_t finalMode = static_cast<mode_t>(mode & 07777);
  bool exact = rule == FileModeRule::kAlways;
  if (!exact && stat(path.c_str(), &st) == 0) {
    finalMode = st.st_mode & 07777;
    exact = true;  // the umask must not change an existing file's bits
  }

  // A name of its own per writer, so two threads or processes never share a temporary file.
  static std::atomic<unsigned> counter{0};
  std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, finalMode);
  if (fd < 0) return false;
  bool ok = !exact || fchmod(fd, finalMode) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // write may take only part of the data; the loop continues from there.
    done += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // unlink may overwrite errno, which callers can read for the cause.
    int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
  }
  return ok;
}

void CreateParentFolders(const std::string& path, unsigned folderMode) {
  // For "/a/b/c.txt" this makes "/a", then "/a/b"; searching from 1 skips the root. Folders that
  // exist just make mkdir fail, which is ignored.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    mkdir(path.substr(0, pos).c_str(), static_cast<mode_t>(folderMode));
}

}  // namespace lunoq
