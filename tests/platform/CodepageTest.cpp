#include "platform/Codepage.h"

#include <gtest/gtest.h>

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
