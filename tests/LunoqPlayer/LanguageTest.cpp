/*
 * Checks how CLanguage looks up texts by number in a language file, and when it answers from its
 * cache. Each test builds its own object over a file in a temporary folder, so the process-wide
 * instance is not involved. Several tests rewrite the file behind the object's back: an old answer
 * then proves a cached text, and a new one proves a fresh read.
 */
#include <gtest/gtest.h>

#include "LunoqPlayer/services/Language.h"
#include "support/TempDir.h"

namespace {

using lunoq::test::TempDir;

TEST(Language, NothingBeforeAFileIsSet) {
  CLanguage language;
  EXPECT_EQ(language.GetString(29001), "");
  std::string text = "unchanged";
  // A failed lookup returns 0 and leaves the caller's string as it was, whereas GetString gives an
  // empty string.
  EXPECT_EQ(language.LoadString(29001, text), 0);
  EXPECT_EQ(text, "unchanged");
}

TEST(Language, TextsFoundMissingAndEmpty) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n29001=Emergency\n10160=\n20077=North\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(path), 1);
  struct Case {
    int id;
    const char* text;
  } cases[] = {{29001, "Emergency"}, {20077, "North"}, {10160, ""}, {99999, ""}};
  // An id with an empty value (10160) and an id that is absent (99999) give the same result, so
  // callers cannot tell them apart.
  for (const Case& c : cases) EXPECT_EQ(language.GetString(c.id), c.text) << c.id;
}

TEST(Language, MissingIdsAreNotCachedFoundOnesAre) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n1=one\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(path), 1);
  EXPECT_EQ(language.GetString(1), "one");
  EXPECT_EQ(language.GetString(2), "");
  // By now id 1 has been found and id 2 has been missed, so after this rewrite the two lookups
  // must behave differently.
  dir.Write("english", "[STRING]\n1=changed\n2=two\n3=\n");
  EXPECT_EQ(language.GetString(1), "one");  // served from the cache
  EXPECT_EQ(language.GetString(2), "two");  // looked up again
  dir.Write("english", "[STRING]\n3=three\n");
  EXPECT_EQ(language.GetString(3), "three");  // an empty value was not cached either
}

TEST(Language, LongTextIsCutTo2047Characters) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n5=" + std::string(3000, 'x') + "\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(path), 1);
  EXPECT_EQ(language.GetString(5), std::string(2047, 'x'));
}

TEST(Language, LongWideTextIsCutByCharactersNotBytes) {
  TempDir dir;
  std::string north;
  // The text is 9000 bytes long. A cut at 2047 bytes would keep 682 whole characters and one stray
  // byte, while the expected cut at 2047 characters keeps 6141 bytes.
  for (int i = 0; i < 3000; ++i) north += "\u5317";  // three bytes each
  std::string path = dir.Write("chinese", "[STRING]\n5=" + north + "\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(path), 1);
  EXPECT_EQ(language.GetString(5), north.substr(0, 2047 * 3));
}

TEST(Language, SetLanguageFileRules) {
  TempDir dir;
  std::string first = dir.Write("english", "[STRING]\n1=one\n");
  // Needs a file system that tells upper from lower case; otherwise this write would replace the
  // first file.
  std::string upper = dir.Write("ENGLISH", "[STRING]\n1=ONE\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(first), 1);
  EXPECT_EQ(language.GetString(1), "one");
  EXPECT_EQ(language.SetLanguageFile(first), 0);            // same path: cache kept
  // A file that cannot be opened does not replace the current one: the next two checks still see
  // the old text and the old path.
  EXPECT_EQ(language.SetLanguageFile(dir / "missing"), 0);  // cannot be opened
  EXPECT_EQ(language.GetString(1), "one");
  EXPECT_EQ(language.GetLanguageFile(), first);
  EXPECT_EQ(language.SetLanguageFile(upper), 1);  // other case: another file
  EXPECT_EQ(language.GetString(1), "ONE");
}

TEST(Language, WriteStringDropsTheCachedText) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n29001=old\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(path), 1);
  // The result tells whether a cached text was dropped, not whether the write worked: 0 here,
  // although the next line reads the new text.
  EXPECT_EQ(language.WriteString("29002", "fresh"), 0);  // written, but not cached
  EXPECT_EQ(language.GetString(29002), "fresh");
  // This read puts 29001 in the cache, which is why the write that follows returns 1.
  EXPECT_EQ(language.GetString(29001), "old");
  EXPECT_EQ(language.WriteString("29001", "new"), 1);
  EXPECT_EQ(language.GetString(29001), "new");
}

TEST(Language, WideTextsRoundTrip) {
  TempDir dir;
  std::string path = dir.Write("chinese", "[STRING]\n20077=\xE5\x8C\x97\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(path), 1);
  EXPECT_EQ(language.GetString(20077), "\u5317");
  // Adding a key rewrites the line ends too: the file was given with \n, and the bytes expected
  // below have \r\n on each line.
  language.WriteString("20078", "\u4e1c\u5317");
  EXPECT_EQ(language.GetString(20078), "\u4e1c\u5317");
  // The file holds the UTF-8 bytes, as it always has.
  EXPECT_EQ(lunoq::test::ReadFileBytes(path), "[STRING]\r\n20077=\xE5\x8C\x97\r\n20078=\xE4\xB8\x9C\xE5\x8C\x97\r\n");
}

}  // namespace
