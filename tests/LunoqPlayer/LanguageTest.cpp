#include <gtest/gtest.h>

#include "LunoqPlayer/services/Language.h"
#include "platform/Codepage.h"
#include "support/TempDir.h"

namespace {

using lunoq::test::TempDir;

std::wstring W(const std::string& s) { return lunoq::Utf8ToWide(s); }

TEST(Language, NothingBeforeAFileIsSet) {
  CLanguage language;
  EXPECT_EQ(language.GetString(29001), L"");
  std::wstring text = L"unchanged";
  EXPECT_EQ(language.LoadString(29001, text), 0);
  EXPECT_EQ(text, L"unchanged");
}

TEST(Language, TextsFoundMissingAndEmpty) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n29001=Emergency\n10160=\n20077=North\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(W(path)), 1);
  struct Case {
    int id;
    const wchar_t* text;
  } cases[] = {{29001, L"Emergency"}, {20077, L"North"}, {10160, L""}, {99999, L""}};
  for (const Case& c : cases) EXPECT_EQ(language.GetString(c.id), c.text) << c.id;
}

TEST(Language, MissingIdsAreNotCachedFoundOnesAre) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n1=one\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(W(path)), 1);
  EXPECT_EQ(language.GetString(1), L"one");
  EXPECT_EQ(language.GetString(2), L"");
  dir.Write("english", "[STRING]\n1=changed\n2=two\n3=\n");
  EXPECT_EQ(language.GetString(1), L"one");  // served from the cache
  EXPECT_EQ(language.GetString(2), L"two");  // looked up again
  dir.Write("english", "[STRING]\n3=three\n");
  EXPECT_EQ(language.GetString(3), L"three");  // an empty value was not cached either
}

TEST(Language, LongTextIsCutTo2047Characters) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n5=" + std::string(3000, 'x') + "\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(W(path)), 1);
  EXPECT_EQ(language.GetString(5), std::wstring(2047, L'x'));
}

TEST(Language, SetLanguageFileRules) {
  TempDir dir;
  std::string first = dir.Write("english", "[STRING]\n1=one\n");
  std::string upper = dir.Write("ENGLISH", "[STRING]\n1=ONE\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(W(first)), 1);
  EXPECT_EQ(language.GetString(1), L"one");
  EXPECT_EQ(language.SetLanguageFile(W(first)), 0);            // same path: cache kept
  EXPECT_EQ(language.SetLanguageFile(W(dir / "missing")), 0);  // cannot be opened
  EXPECT_EQ(language.GetString(1), L"one");
  EXPECT_EQ(language.GetLanguageFile(), W(first));
  EXPECT_EQ(language.SetLanguageFile(W(upper)), 1);  // other case: another file
  EXPECT_EQ(language.GetString(1), L"ONE");
}

TEST(Language, WriteStringDropsTheCachedText) {
  TempDir dir;
  std::string path = dir.Write("english", "[STRING]\n29001=old\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(W(path)), 1);
  EXPECT_EQ(language.WriteString(L"29002", L"fresh"), 0);  // written, but not cached
  EXPECT_EQ(language.GetString(29002), L"fresh");
  EXPECT_EQ(language.GetString(29001), L"old");
  EXPECT_EQ(language.WriteString(L"29001", L"new"), 1);
  EXPECT_EQ(language.GetString(29001), L"new");
}

TEST(Language, WideTextsRoundTrip) {
  TempDir dir;
  std::string path = dir.Write("chinese", "[STRING]\n20077=\xE5\x8C\x97\n");
  CLanguage language;
  ASSERT_EQ(language.SetLanguageFile(W(path)), 1);
  EXPECT_EQ(language.GetString(20077), L"\u5317");
  language.WriteString(L"20078", L"\u4e1c\u5317");
  EXPECT_EQ(language.GetString(20078), L"\u4e1c\u5317");
}

}  // namespace
