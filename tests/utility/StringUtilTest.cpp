/*
 * Pins down the string helpers at their edges: formatting, replacing, trimming, splitting, number
 * parsing, code conversion and whole-file reading and writing. Most checks are pure calls on
 * literals, often run from a table of cases; only the file test touches the disk. Zero characters
 * and bytes that are not UTF-8 get special attention, because some of the helpers cut the text
 * there and others carry it through.
 */
#include "utility/StringUtil.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using lunoq::test::ReadFileBytes;
using lunoq::test::TempDir;

TEST(Format, WideAndNarrow) {
  EXPECT_EQ(FormatStdWString(nullptr), L"");
  EXPECT_EQ(FormatStdWString(L""), L"");
  EXPECT_EQ(FormatStdWString(L"%s_%d", L"log", 2), L"log_2");  // %s takes a wide string
  EXPECT_EQ(FormatStdWString(L"%S", "narrow"), L"narrow");
  // The first bad byte becomes one U+FFFD and everything behind it is lost, even the "b" that
  // belongs to the format.
  EXPECT_EQ(FormatStdWString(L"a%Sb", "\xff\xfe"), L"a\uFFFD");  // not UTF-8: cut there
  EXPECT_EQ(FormatStdString("%04d-%02d", 2024, 5), "2024-05");
  EXPECT_EQ(FormatStdString("%S", L"wide"), "wide");
  EXPECT_EQ(FormatStdString("ab%cd", 0), "ab");  // a zero character cuts the result
  EXPECT_EQ(FormatStdWString(L"ab%cd", 0), L"ab");
  // Texts on both sides of the local buffer's size come out alike.
  for (size_t n : {2047u, 2048u, 5000u}) {
    // 2047 characters and the closing zero take 2048 places, 2048 characters need one more and
    // 5000 need far more. None may lose its last character.
    std::wstring w(n, L'w');
    EXPECT_EQ(FormatStdWString(L"%s", w.c_str()), w);
    std::string s(n, 's');
    EXPECT_EQ(FormatStdString("%s", s.c_str()), s);
  }
}

TEST(Replace, EveryOccurrenceLeftToRight) {
  // Matches do not overlap: in "aaa" the first two letters become "b" and the single "a" left over
  // stays. An empty search text changes nothing.
  struct Case {
    std::string text, search, replacement, expected;
  } cases[] = {
      {"a%b%", "%", "%%", "a%%b%%"},  // the replacement is never searched again
      {"aaa", "aa", "b", "ba"},      {"ab", "abc", "x", "ab"}, {"a/b/c", "/", "\\", "a\\b\\c"}, {"abc", "", "x", "abc"},
  };
  for (Case c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReplaceAllA(text, c.search, c.replacement), c.expected);
    EXPECT_EQ(text, c.expected);  // changed in place
  }
  std::wstring w = L"x.y.z";
  ReplaceAllW(w, L".", L"::");
  EXPECT_EQ(w, L"x::y::z");
}

TEST(Trim, SpacesAndLineEndsOnly) {
  EXPECT_EQ(TrimWhitespace(L" \r\n"), L"");
  EXPECT_EQ(TrimWhitespace(L"\tx "), L"\tx");
  EXPECT_EQ(TrimWhitespace(L"\r\n name \n"), L"name");
  EXPECT_EQ(TrimWhitespace(L"\u00A0a"), L"\u00A0a");
  // The UTF-8 form trims the same three characters and leaves every other byte.
  EXPECT_EQ(TrimWhitespace(std::string(" \r\n")), "");
  EXPECT_EQ(TrimWhitespace(std::string("\r\n T\u00fcr \n")), "T\u00fcr");
  // U+00A0 is the two bytes C2 A0 in UTF-8. Trimming A0 as a space of its own would leave half a
  // character behind.
  EXPECT_EQ(TrimWhitespace(std::string("\u00A0a\u00A0")), "\u00A0a\u00A0");
}

TEST(Split, KeepsEmptyPieces) {
  // Each separator adds a piece, so "a-" gives "a" and an empty one. An empty source is the
  // exception: it gives no pieces at all.
  struct Case {
    std::string source;
    std::vector<std::string> pieces;
  } cases[] = {
      {"2024-05", {"2024", "05"}}, {"", {}}, {"-a", {"", "a"}}, {"a--b", {"a", "", "b"}}, {"a-", {"a", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    SplitByString(c.source, out, "-");
    EXPECT_EQ(out, c.pieces) << c.source;
  }
  // Pieces are added behind what the vector already holds, so a caller who reuses one must clear
  // it first.
  std::vector<std::string> appended{"x"};
  SplitByString("a::b", appended, "::");
  EXPECT_EQ(appended, (std::vector<std::string>{"x", "a", "b"}));
}

TEST(Number, StringToInt64) {
  // The fallback, here -1, is returned when no number starts the text or when it does not fit 64
  // bits. Text after the digits is ignored: "-12ab" gives -12.
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"", -1},
      {" 42", 42},
      {"-12ab", -12},
      {"ab", -1},
      {"99999999999999999999", -1},
      {"+7", 7},
      {"\t\n9", 9},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToInt64(c.text, -1), c.expected) << c.text;
}

TEST(Conversion, NullAndEmpty) {
  EXPECT_EQ(AnsiToWideStdString(nullptr), L"");
  EXPECT_EQ(AnsiToWideStdString("\xE4\xB8\xAD"), L"\u4E2D");
  EXPECT_EQ(ToAnsi(L"\u4E2D"), "\xE4\xB8\xAD");
}

TEST(WholeFile, ReadAndWrite) {
  TempDir dir;
  // A missing file and an empty one read alike, so the result cannot tell them apart.
  EXPECT_EQ(ReadTextFileA(dir / "missing.txt"), "");
  EXPECT_EQ(ReadTextFileA(dir.Write("empty.txt", "")), "");
  EXPECT_EQ(ReadTextFileA(dir.Write("zero.txt", std::string("ab\0cd", 5))), "ab");
  EXPECT_EQ(ReadTextFileA(dir.Write("bom.txt", "\xEF\xBB\xBFx\r\n")), "\xEF\xBB\xBFx\r\n");

  std::string path = dir / "out.txt";
  EXPECT_TRUE(WriteTextFileA(path, "text", true, false));
  EXPECT_EQ(ReadFileBytes(path), "text");  // one flag: no mark
  // Both flags together write the three-byte mark even before empty text, and the earlier "text"
  // is gone.
  EXPECT_TRUE(WriteTextFileA(path, "", true, true));
  EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF");
  // Writing goes by the string's length and keeps the zero, while reading stops at it.
  EXPECT_TRUE(WriteTextFileA(path, std::string("a\0b", 3), false, false));
  EXPECT_EQ(ReadFileBytes(path), std::string("a\0b", 3));
  // A failed open or a failed write is reported.
  EXPECT_FALSE(WriteTextFileA(dir / "no/such/dir/x.txt", "x", false, false));
  // This device opens normally and refuses the data, so the failure comes from the write or the
  // flush, not from the open.
  EXPECT_FALSE(WriteTextFileA("/dev/full", "x", false, false));
}
