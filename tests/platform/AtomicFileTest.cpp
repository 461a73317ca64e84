/*
 * Checks that lunoq::WriteFileAtomically replaces a file whole, gives it the right permission bits
 * and leaves no stray file behind. Each test works in its own temporary folder and looks at the
 * result on disk. After successful writes the folder's files are counted, since a forgotten
 * temporary file would raise the number.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

// Gives 0 for a path that stat cannot read, which equals none of the modes expected here.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
}

size_t EntryCount(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST(AtomicFile, ModeRules) {
  lunoq::test::TempDir dir;
  struct Case {
    const char* name;
    bool existing;
    unsigned existingMode;
    lunoq::FileModeRule rule;
    unsigned expected;
  } cases[] = {
      {"new, always", false, 0, lunoq::FileModeRule::kAlways, 0600},
      {"existing 0644, always", true, 0644, lunoq::FileModeRule::kAlways, 0600},
      {"existing 0640, new only", true, 0640, lunoq::FileModeRule::kNewFileOnly, 0640},
  };
  for (const Case& c : cases) {
    std::string path = dir / c.name;
    if (c.existing) {
      dir.Write(c.name, "old");
      // chmod sets these bits exactly, whatever the umask took away when the file was made.
      chmod(path.c_str(), c.existingMode);
    }
    ASSERT_TRUE(lunoq::WriteFileAtomically(path, "new", 0600, c.rule)) << c.name;
    EXPECT_EQ(lunoq::test::ReadFileBytes(path), "new") << c.name;
    EXPECT_EQ(ModeOf(path), c.expected) << c.name;
  }
  EXPECT_EQ(EntryCount(dir.Path()), 3u);  // no temporary file left behind
}

TEST(AtomicFile, FailureLeavesNothing) {
  lunoq::test::TempDir dir;
  EXPECT_FALSE(lunoq::WriteFileAtomically(dir / "missing/folder/file", "x", 0600));
  lunoq::CreateParentFolders(dir / "made/below/file", 0700);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "made/below"));
  EXPECT_FALSE(std::filesystem::exists(dir / "made/below/file"));
  EXPECT_EQ(ModeOf(dir / "made"), 0700u);
}

// Writers on several threads of one process: the file always holds one
// writer's whole text, never a mix of two.
TEST(AtomicFile, ConcurrentWritersNeverTearTheFile) {
  lunoq::test::TempDir dir;
  std::string path = dir / "shared.ini";
  std::set<std::string> texts;
  // Each text is 64 KiB of one letter, so a mix of two writers would equal none of the six.
  for (char c = 'a'; c < 'a' + 6; ++c) texts.insert(std::string(64 * 1024, c));
  std::vector<std::thread> threads;
  // text refers to an element of the set, which stays in place until the threads are joined.
  for (const std::string& text : texts)
    threads.emplace_back([&path, &text] {
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(lunoq::WriteFileAtomically(path, text, 0600));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(texts.count(lunoq::test::ReadFileBytes(path)), 1u);
  EXPECT_EQ(EntryCount(dir.Path()), 1u);
}

}  // namespace
