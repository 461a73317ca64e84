/*
 * Exercises the INI functions of profile on small files in temporary folders. Section and key
 * names match without case, and the first match wins. Reads fill a caller's buffer and return the
 * number of characters stored, which Get turns into a string. The write tests read their results
 * back through the same functions and check that other lines and the permission bits survive.
 */
#include "platform/ProfileFile.h"
#include "platform/Codepage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempDir.h"

using namespace lunoq;
using lunoq::test::TempDir;

namespace {

// The count returned leaves out the NUL, so substr drops that and the unused rest of the buffer.
std::string Get(const char* section, const char* key, const char* def, const std::string& path, size_t size = 260) {
  std::string buf(size, '\0');
  size_t n = profile::GetString(section, key, def, buf.data(), size, path);
  return buf.substr(0, n);
}

}  // namespace

TEST(ProfileFile, ReadsWithWindowsSemantics) {
  TempDir dir;
  // The file opens with a UTF-8 byte order mark and mixes \r\n with \n, and neither may end up in
  // a name or a value.
  std::string path = dir.Write("a.ini",
                               "\xEF\xBB\xBF; comment\r\n"
                               "[Log]\r\n"
                               "  Level = 1 \r\n"
                               "Quoted=\"  spaced  \"\r\n"
                               "Single='x'\r\n"
                               "Empty=\r\n"
                               "Number=-12abc\r\n"
                               "Text=abc\r\n"
                               "level=9\r\n"
                               "[other]\n"
                               "Key=2\n"
                               "[LOG]\n"
                               "Extra=3\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"LOG", "LEVEL", "1"},            // names without case, values trimmed, first key wins
      {"log", "quoted", "  spaced  "},  // one pair of quotes stripped, inside kept
      {"LOG", "Single", "x"},          {"LOG", "Empty", ""},
      {"OTHER", "KEY", "2"},           {"LOG", "Extra", "dflt"},  // only the first section of a name counts
      {"LOG", "missing", "dflt"},      {"nosection", "Key", "dflt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key, "dflt", path), c.expected) << c.section << "/" << c.key;

  EXPECT_EQ(profile::GetInt("LOG", "LEVEL", 7, path), 1);
  // The leading number counts and the rest is dropped.
  EXPECT_EQ(profile::GetInt("LOG", "Number", 7, path), -12);
  EXPECT_EQ(profile::GetInt("LOG", "Text", 7, path), 0);   // present but not a number
  EXPECT_EQ(profile::GetInt("LOG", "Empty", 7, path), 7);  // empty value gives the default
  EXPECT_EQ(profile::GetInt("LOG", "missing", 7, path), 7);
  EXPECT_EQ(profile::GetInt("LOG", "LEVEL", 7, dir / "none.ini"), 7);
}

TEST(ProfileFile, BufferLimitAndDefaults) {
  TempDir dir;
  std::string longValue(300, 'v');
  std::string path = dir.Write("a.ini", "[S]\nK=" + longValue + "\n");
  // 259 bytes hold 258 characters and the NUL, so the value of 300 is cut, not refused.
  EXPECT_EQ(Get("S", "K", "", path, 259).size(), 258u);
  EXPECT_EQ(Get("S", "missing", "def  ", path), "def");  // trailing blanks of a default go
  EXPECT_EQ(Get("S", "missing", nullptr, path), "");
  // One byte has room for the NUL alone: the count is 0 and the x is overwritten.
  char one[1] = {'x'};
  EXPECT_EQ(profile::GetString("S", "K", "", one, 1, path), 0u);
  EXPECT_EQ(one[0], '\0');

  wchar_t wbuf[260];
  // The size counts wide characters, not bytes, so the result is 258 as in the narrow form.
  size_t n = profile::GetString(L"s", L"k", L"", wbuf, 259, Utf8ToWide(path));
  EXPECT_EQ(n, 258u);
}

TEST(ProfileFile, WritesKeepOtherLinesAndMode) {
  TempDir dir;
  std::string path = dir / "w.ini";
  ASSERT_TRUE(profile::WriteString("A", "k1", "v1", path, 0600));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(profile::WriteString("a", "K1", "v2", path));  // same key, other case
  ASSERT_TRUE(profile::WriteString("A", "k2", "x", path));
  ASSERT_TRUE(profile::WriteString("B", "k", "y", path));
  EXPECT_EQ(profile::GetString("A", "k1", "", path), "v2");
  EXPECT_EQ(profile::GetString("A", "k2", "", path), "x");
  EXPECT_EQ(profile::GetString("B", "k", "", path), "y");
  // The second write changed the value of k1 in place: no K1 was added, and the first spelling and
  // the order stay.
  EXPECT_EQ((profile::KeyNames("A", path)), (std::vector<std::string>{"k1", "k2"}));

  ASSERT_TRUE(profile::WriteString("A", "k1", nullptr, path));  // remove a key
  EXPECT_EQ(profile::GetString("A", "k1", "gone", path), "gone");
  ASSERT_TRUE(profile::WriteString("A", nullptr, nullptr, path));  // remove a section
  EXPECT_EQ((profile::SectionNames(path)), (std::vector<std::string>{"B"}));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // rewriting keeps the bits

  // Missing folders are not created; the write fails.
  EXPECT_FALSE(profile::WriteString("A", "k", "v", dir / "no/such/folder/x.ini"));
}

TEST(ProfileFile, CommentsAndLinesWithoutEqualsAreIgnored) {
  TempDir dir;
  std::string path = dir.Write("c.ini", "[S]\n;K=1\nK\nK=2\n");
  // The bare K has no equals sign, so it does not count as the first match.
  EXPECT_EQ(profile::GetInt("S", "K", 0, path), 2);
  ASSERT_TRUE(profile::WriteString("S", "K", "3", path));
  std::string text = lunoq::test::ReadFileBytes(path);
  EXPECT_NE(text.find(";K=1"), std::string::npos);
  // As the first key wins, reading 3 shows that the old K=2 was replaced and not merely followed
  // by a new line.
  EXPECT_EQ(profile::GetInt("S", "K", 0, path), 3);
}
