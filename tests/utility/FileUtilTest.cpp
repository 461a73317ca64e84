/*
 * Checks path helpers against real files in a temporary folder, and against plain strings where no
 * disk is needed. Narrow paths go straight to the A functions, while W turns the same UTF-8 text
 * into the wide form the W functions take. The text of an existence check is a search pattern, so
 * wildcards, brackets and both kinds of separator are covered beside plain names. Bare names are
 * the exception to the temporary folder: they are looked up beside the running executable.
 */
#include "utility/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Codepage.h"
#include "support/TempDir.h"
#include "utility/StringUtil.h"
#include "utility/xApplication.h"

namespace fs = std::filesystem;
using lunoq::test::TempDir;

namespace {
std::wstring W(const std::string& s) { return lunoq::Utf8ToWide(s); }
}  // namespace

TEST(FileTests, FilesAndFolders) {
  TempDir dir;
  std::string file = dir.Write("sub/file.dat", "x");
  EXPECT_TRUE(IsFileExistA(file));
  EXPECT_TRUE(IsFileExistW(W(file)));
  EXPECT_FALSE(IsFileExistA(dir / "sub"));  // a folder is not a file
  EXPECT_FALSE(IsFileExistA(""));
  EXPECT_FALSE(IsFileExistA(dir / "none.dat"));
  EXPECT_TRUE(IsFileExistA(dir / "sub/*.dat"));  // the text is a pattern

  EXPECT_TRUE(IsFolderExistW(W(dir / "sub")));
  EXPECT_TRUE(IsFolderExistW(W(dir / "sub/")));  // one trailing separator
  // Path() is joined here without a slash, so it has to end in one already; the backslash counts
  // as a separator too.
  EXPECT_TRUE(IsFolderExistW(W(dir.Path() + "sub\\")));
  EXPECT_FALSE(IsFolderExistW(W(file)));
  EXPECT_FALSE(IsFolderExistW(L""));
  EXPECT_TRUE(IsFolderExistW(L"/"));
}

// Brackets are ordinary characters of a path: only "*" and "?" are wildcards.
TEST(FileTests, BracketsInPathsAreLiteral) {
  TempDir dir;
  const std::string file = dir.Write("br [1]/a[1].txt", "text");
  EXPECT_TRUE(IsFileExistA(file));
  EXPECT_TRUE(IsFileExistW(W(file)));
  EXPECT_TRUE(IsFolderExistW(W(dir / "br [1]")));
  EXPECT_EQ(ReadTextFileA(file), "text");
  EXPECT_TRUE(CreateFolderTreeW(W(dir / "br [1]/Videos [car]/x")));
  EXPECT_TRUE(fs::is_directory(dir / "br [1]/Videos [car]/x"));
  // A bracket is not a set of characters: "a1.txt" is not "a[1].txt".
  dir.Write("plain/a1.txt", "x");
  EXPECT_FALSE(IsFileExistA(dir / "plain/a[1].txt"));
  EXPECT_FALSE(IsFileExistA(dir / "plain/a[0-9].txt"));
  // Wildcards still search, with brackets beside them taken literally.
  EXPECT_TRUE(IsFileExistA(dir / "br [1]/a[1].*"));
  // The "?" stands for the 1 in the folder's name, so a wildcard also works in a folder level
  // while the brackets around it stay literal.
  EXPECT_TRUE(IsFileExistA(dir / "br [?]/a[1].txt"));
  EXPECT_FALSE(IsFileExistA(dir / "plain/a[1].*"));
}

TEST(FileTests, BareNamesResolveAgainstTheProgramFolder) {
  // The program folder is this test's executable folder.
  std::wstring moduleDir = TheApp().GetModuleDir();
  ASSERT_FALSE(moduleDir.empty());
  EXPECT_EQ(moduleDir.back(), L'/');
  // The link gives the executable's full path. Cutting off its folder leaves a bare name that does
  // not depend on the working directory being right.
  std::string exeName = lunoq::WideToUtf8(GetFileNamePartW(W(fs::read_symlink("/proc/self/exe"))));
  EXPECT_TRUE(IsFileExistA(exeName));
  EXPECT_FALSE(IsFileExistA("no-such-file-beside-the-program"));
}

TEST(FolderTree, CreatesEveryLevel) {
  TempDir dir;
  EXPECT_TRUE(CreateFolderTreeW(W(dir / "a/b/c")));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(CreateFolderTreeW(W(dir / "a/b/c")));  // already there
  // Both backslashes separate levels, and the last one adds no further level: the result is x/y.
  EXPECT_TRUE(CreateFolderTreeW(W(dir.Path() + "x\\y\\")));
  EXPECT_TRUE(fs::is_directory(dir / "x/y"));
  EXPECT_FALSE(CreateFolderTreeW(L""));
  dir.Write("blocker", "file");
  // A regular file stands where a parent folder is needed, so nothing can be created below it.
  EXPECT_FALSE(CreateFolderTreeW(W(dir / "blocker/sub")));
}

TEST(PathCutting, Table) {
  EXPECT_EQ(GetFolderPartW(L"/a/b/c.dat"), L"/a/b/");
  // With no separator the whole text comes back, not an empty folder, so a caller cannot take the
  // result for a folder unchecked.
  EXPECT_EQ(GetFolderPartW(L"c.dat"), L"c.dat");
  EXPECT_EQ(GetFolderPartW(L""), L"");
  EXPECT_EQ(GetFolderPartW(L"/a/b/"), L"/a/b/");
  EXPECT_EQ(GetFolderPartA("C:\\x\\y.ini"), "C:\\x\\");
  EXPECT_EQ(GetFileNamePartW(L"/a/b/c.dat"), L"c.dat");
  EXPECT_EQ(GetFileNamePartW(L"a\\b.dat"), L"b.dat");
  EXPECT_EQ(GetFileNamePartW(L"/a/b/"), L"");
  EXPECT_EQ(GetFileNamePartW(L"plain"), L"plain");
  EXPECT_EQ(GetFileNamePartW(L""), L"");
  EXPECT_EQ(ChangeFileExtW(L"/a/b.dat", L".avi"), L"/a/b.avi");
  // An empty extension removes the dot as well.
  EXPECT_EQ(ChangeFileExtW(L"/a/b.dat", L""), L"/a/b");
  EXPECT_EQ(ChangeFileExtW(L"/a.d/b", L".x"), L"/a.x");  // the last dot, even in a folder name
  EXPECT_EQ(ChangeFileExtW(L"", L".x"), L".x");
}
