#include "platform/Codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace lunoq;

TEST(Codepage, RoundTrips) {
  const std::string utf8 = "abc \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";  // "abc 中文 😀"
  std::wstring wide = Utf8ToWide(utf8);
  EXPECT_EQ(wide, L"abc \u4E2D\u6587 \U0001F600");
  EXPECT_EQ(WideToUtf8(wide), utf8);
  std::u16string u16 = WideToUtf16(wide);
  EXPECT_EQ(u16.size(), 9u);  // the emoji takes a surrogate pair
  EXPECT_EQ(Utf16ToWide(u16), wide);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(utf8)), utf8);
  EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(Codepage, Gbk) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
  EXPECT_EQ(GbkToUtf8(gbk), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(Utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), gbk);
  EXPECT_EQ(Utf8ToGbk("\xF0\x9F\x98\x80x"), "?x");  // not in GBK
}

TEST(Codepage, InvalidInputIsReplacedNotFailed) {
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide("a\xE4\xB8"), L"a\uFFFD\uFFFD");  // truncated sequence at the end
  EXPECT_EQ(GbkToUtf8("\xD6"), "\xEF\xBF\xBD");
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(Utf16ToWide(std::u16string_view(lone, 3)), L"a\uFFFDb");
  EXPECT_TRUE(IsValidUtf8("ok \xE4\xB8\xAD"));
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));
}

TEST(Codepage, CStringFormsTakeNull) {
  EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(WideToUtf8(L"/rec/\u4E2D.dat"), "/rec/\xE4\xB8\xAD.dat");
}

// A path copied into a record's fixed field either arrives whole with its
// NUL or not at all: a cut path would name another file.
TEST(Codepage, CopyToFieldRefusesWhatDoesNotFit) {
  struct Case {
    std::string text;
    bool fits;
  };
  const std::string multibyte = std::string(6, 'a') + "\xE4\xB8\xAD";  // 9 bytes, a character across the end
  const Case cases[] = {
      {"", true},
      {"/a/b.dat", true},
      {std::string(9, 'x'), true},    // 9 bytes and the NUL fill the 10
      {std::string(10, 'x'), false},  // no room for the NUL
      {std::string(300, 'x'), false},
      {multibyte, true},
      {multibyte + "b", false},  // refused whole, not cut after its last character
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    char field[10];
    std::memset(field, '#', sizeof field);
    EXPECT_EQ(CopyToField(field, c.text), c.fits) << c.text.size();
    const std::string_view stored = FieldText(field);
    EXPECT_EQ(stored, c.fits ? std::string_view(c.text) : std::string_view()) << c.text.size();
    for (size_t i = stored.size(); i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << "byte " << i;
  }
  EXPECT_FALSE(CopyToField(nullptr, 4, "a"));
  // Every size of field: the text whole or empty, never a byte past the field.
  const std::string text =
      "\xE4\xB8\xAD"
      "a";  // 4 bytes and the NUL
  for (size_t size = 0; size <= 6; ++size) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CopyToField(buffer, size, text), size >= 5) << size;
    if (size > 0) {
      EXPECT_EQ(FieldText(buffer, size), size >= 5 ? text : "") << size;
    }
    EXPECT_EQ(buffer[size], '#') << "wrote past a field of " << size;
  }
}

TEST(Codepage, FieldTextStopsAtTheFieldsEnd) {
  const char full[4] = {'a', 'b', 'c', 'd'};  // no NUL
  EXPECT_EQ(FieldText(full), "abcd");
  const char shorter[6] = "ab";
  EXPECT_EQ(FieldText(shorter), "ab");
  EXPECT_EQ(FieldText(nullptr, 8), "");
}

TEST(Codepage, Utf8CharactersAreCountedAndCutWhole) {
  struct Case {
    const char* text;
    size_t chars;
    size_t count;
    const char* head;
  } cases[] = {
      {"", 3, 0, ""},
      {"abc", 2, 3, "ab"},
      {"abc", 3, 3, "abc"},
      {"abc", 9, 3, "abc"},
      {"\u00e9\u65e5x", 0, 3, ""},
      {"\u00e9\u65e5x", 1, 3, "\u00e9"},
      {"\u00e9\u65e5x", 2, 3, "\u00e9\u65e5"},
      {"a\U0001F600b", 2, 3, "a\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CharCount(c.text), c.count) << c.text;
    EXPECT_EQ(Utf8FirstChars(c.text, c.chars), c.head) << c.text << " " << c.chars;
  }
}
