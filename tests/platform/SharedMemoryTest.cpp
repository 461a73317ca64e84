// The user's private shared memory: the object's name, mode and owner, its
// end with its creator, and the refusals of Open.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/SharedMemory.h"

using lunoq::SharedMemory;

namespace {

bool Exists(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(SharedMemory, NewSectionIsPrivateZeroedAndGoneWithItsCreator) {
  std::string error;
  auto a = SharedMemory::Create("lunoq_test_mem", 71064, &error);
  ASSERT_TRUE(a) << error;
  auto b = SharedMemory::Create("lunoq_test_mem", 16, &error);
  ASSERT_TRUE(b) << error;
  const std::string name = a->Name();
  EXPECT_NE(name, b->Name());  // the random part
  EXPECT_EQ(name.rfind("/lunoq_test_mem." + std::to_string(geteuid()) + ".", 0), 0u) << name;
  EXPECT_EQ(a->Size(), 71064u);
  const auto* bytes = static_cast<const unsigned char*>(a->Data());
  for (size_t i = 0; i < a->Size(); ++i) ASSERT_EQ(bytes[i], 0) << i;

  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st = {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A second mapping by name sees the first one's writes.
  auto opened = SharedMemory::Open(name, 71064, &error);
  ASSERT_TRUE(opened) << error;
  static_cast<unsigned char*>(a->Data())[71063] = 0x5a;
  EXPECT_EQ(static_cast<unsigned char*>(opened->Data())[71063], 0x5a);
  opened.reset();
  EXPECT_TRUE(Exists(name));  // an opener does not unlink
  a.reset();
  EXPECT_FALSE(Exists(name));
}

TEST(SharedMemory, OpenRefusesWhatItShouldNotMap) {
  std::string error;
  auto a = SharedMemory::Create("lunoq_test_mem", 4096, &error);
  ASSERT_TRUE(a) << error;
  struct Case {
    std::string name;
    size_t bytes;
  } cases[] = {
      {a->Name(), 4097},               // larger than the section
      {a->Name(), 0},                  // nothing
      {"/lunoq_no_such_section", 16},  // missing
      {"lunoq_no_slash", 16},          // not a shared-memory name
      {"/a/b", 16},                    // a path
      {"", 16},
  };
  for (const Case& c : cases) EXPECT_FALSE(SharedMemory::Open(c.name, c.bytes, &error)) << c.name << " " << c.bytes;

  // An object other users may open is not ours to trust.
  const std::string open = "/lunoq_test_open." + std::to_string(getpid());
  const int fd = shm_open(open.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_FALSE(SharedMemory::Open(open, 16, &error));
  EXPECT_EQ(error, "not private to this user");
  shm_unlink(open.c_str());
}

TEST(SharedMemory, AnotherUserCannotOpenIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string error;
  auto a = SharedMemory::Create("lunoq_test_mem", 4096, &error);
  ASSERT_TRUE(a) << error;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = shm_open(a->Name().c_str(), O_RDWR, 0);
    const int fdRead = shm_open(a->Name().c_str(), O_RDONLY, 0);
    _exit(fd < 0 && fdRead < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
