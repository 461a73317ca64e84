/*
 * Checks the conversions between wide and narrow text against one contract: the result counts the
 * units written, terminator included, and 0 means that nothing was converted. Fixed literals go
 * through each function and both the count and the target are compared. Small targets are tried
 * size by size, because a failed call has to leave either an empty text or an untouched buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TextConvert.h"

namespace {

TEST(TextConvert, NullArgumentsLeaveTargetUntouched) {
  char narrow[8] = "keep";
  wchar_t wide[8] = L"keep";
  EXPECT_EQ(ConvertWideToAnsi(nullptr, narrow, 8), 0);
  EXPECT_EQ(ConvertWideToUtf8(nullptr, narrow, 8), 0);
  EXPECT_EQ(ConvertAnsiToWide(nullptr, wide, 8), 0);
  EXPECT_STREQ(narrow, "keep");
  EXPECT_STREQ(wide, L"keep");
  EXPECT_EQ(ConvertWideToUtf8(L"abc", nullptr, 8), 0);
  EXPECT_EQ(ConvertAnsiToWide("abc", nullptr, 8), 0);
}

TEST(TextConvert, CountsIncludeTheTerminator) {
  struct Case {
    const wchar_t* wide;
    const char* utf8;
    int bytes;
    int chars;
  } cases[] = {
      {L"", "", 1, 1},
      {L"abc", "abc", 4, 4},
      {L"\u00e9", "\xC3\xA9", 3, 2},  // the narrow encoding is UTF-8 throughout
      {L"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87", 7, 3},
  };
  for (const Case& c : cases) {
    char narrow[32];
    EXPECT_EQ(ConvertWideToUtf8(c.wide, narrow, sizeof narrow), c.bytes);
    EXPECT_STREQ(narrow, c.utf8);
    EXPECT_EQ(ConvertWideToAnsi(c.wide, narrow, sizeof narrow), c.bytes);
    wchar_t wide[32];
    EXPECT_EQ(ConvertAnsiToWide(c.utf8, wide, 32), c.chars);
    EXPECT_STREQ(wide, c.wide);
  }
}

TEST(TextConvert, TooSmallTargetFailsWithEmptyText) {
  char narrow[3] = {'x', 'x', 'x'};
  // Three letters and a terminator need 4 bytes, so a target of 3 is one short.
  EXPECT_EQ(ConvertWideToUtf8(L"abc", narrow, 3), 0);
  EXPECT_EQ(narrow[0], '\0');
  wchar_t wide[2] = {L'x', L'x'};
  EXPECT_EQ(ConvertAnsiToWide("ab", wide, 2), 0);
  EXPECT_EQ(wide[0], L'\0');
}

TEST(TextConvert, EveryTargetSizeEndsTerminatedOrUntouched) {
  // "中a": 4 UTF-8 bytes and a terminator. Below that size the target holds
  // an empty text, never an unterminated piece of the text.
  using Narrow = int (*)(const wchar_t*, char*, int);
  for (Narrow convert : {static_cast<Narrow>(ConvertWideToAnsi), static_cast<Narrow>(ConvertWideToUtf8)}) {
    for (int size = 1; size <= 6; ++size) {
      char target[8];
      std::memset(target, 'x', sizeof target);
      const int written = convert(L"\u4e2da", target, size);
      if (size >= 5) {
        EXPECT_EQ(written, 5) << size;
        // The literal is split because \xAD followed directly by a would be read as one longer hex
        // escape.
        EXPECT_STREQ(target,
                     "\xE4\xB8\xAD"
                     "a");
      } else {
        EXPECT_EQ(written, 0) << size;
        EXPECT_EQ(target[0], '\0') << size;
      }
      // The largest size is 6, so this guard byte still lies inside the 8-byte array.
      EXPECT_EQ(target[size], 'x') << "wrote past the target at size " << size;
    }
    char untouched[2] = {'x', 'x'};
    EXPECT_EQ(convert(L"a", untouched, 0), 0);
    EXPECT_EQ(untouched[0], 'x');
  }
  for (int size = 1; size <= 3; ++size) {
    wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(ConvertAnsiToWide("\xE4\xB8\xAD"
                                "a",
                                wide, size),
              size == 3 ? 3 : 0);
    // At size 3 the two characters fit and the terminator is at index 2; below that the text is
    // empty from index 0.
    EXPECT_EQ(wide[size == 3 ? 2 : 0], L'\0') << size;
  }
}

}  // namespace
