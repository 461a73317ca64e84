/*
 * Creates, opens and maps POSIX shared-memory objects. Create picks a random name, sizes the
 * object and owns it; Open maps an object by name after checking its owner, mode and size. Both
 * hand back an object whose destructor unmaps the memory, and only the creator's also removes the
 * name.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lunoq {

namespace {

std::string RandomPart() {
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  char text[17] = {};
  // Each byte fills two characters, and the terminator snprintf adds is overwritten by the next
  // byte's digits; 16 digits and the last NUL fill the 17 characters.
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool IsSharedMemoryName(const std::string& name) {
  return name.size() >= 2 && name.size() <= 250 && name[0] == '/' && name.find('/', 1) == std::string::npos;
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& prefix, size_t bytes, std::string* error) {
  std::string reason;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = "/" + prefix + "." + std::to_string(geteuid()) + "." + RandomPart();
    if (!IsSharedMemoryName(name)) {
      reason = "bad name " + name;
      break;
    }
    // O_EXCL makes the call fail when the name is taken, so an existing object is never adopted.
    // Only that case leads to another try with a new random part, up to eight in all.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      reason = Reason("shm_open");
      if (errno == EEXIST) continue;
      break;
    }
    // The mode is set again in case the umask took bits away (never adds any).
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      reason = Reason("ftruncate");
      close(fd);
      shm_unlink(name.c_str());
      break;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (data == MAP_FAILED) {
      reason = Reason("mmap");
      shm_unlink(name.c_str());
      break;
    }
    std::memset(data, 0, bytes);
    return std::unique_ptr<SharedMemory>(new SharedMemory(name, data, bytes, true));
  }
  if (error) *error = reason;
  return nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t bytes, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<SharedMemory> {
    if (error) *error = why;
    return nullptr;
  };
  if (!IsSharedMemoryName(name) || bytes == 0) return fail("bad name or size");
  const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return fail(Reason("shm_open"));
  struct stat st = {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return fail(Reason("fstat"));
  }
  // The mask 077 covers all group and other permissions: 0600 passes, 0640 is refused.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return fail("not private to this user");
  }
  // Touching mapped pages beyond the object's end would raise SIGBUS, so a short object is refused
  // before mapping.
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) < bytes) {
    close(fd);
    return fail("smaller than asked");
  }
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return fail(Reason("mmap"));
  return std::unique_ptr<SharedMemory>(new SharedMemory(name, data, bytes, false));
}

SharedMemory::~SharedMemory() {
  if (m_data) munmap(m_data, m_size);
  // Unlinking removes only the name; processes that have the object mapped keep their memory.
  if (m_owner) shm_unlink(m_name.c_str());
}

}  // namespace lunoq
