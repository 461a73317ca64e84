/*
 * Pins down the text conversions at their edges, where empty input becomes one space, and checks
 * that the program folder reads the same on a second call and in both character widths.
 */
#include "utility/xApplication.h"

#include <gtest/gtest.h>

TEST(Conversion, EmptyGivesOneSpace) {
  EXPECT_EQ(WideToAnsi(L""), " ");
  EXPECT_EQ(AnsiToWide(""), L" ");
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");  // converted whole, cut at the zero
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(AnsiToWide("\xE4\xB8\xAD\xE6\x96\x87"), L"\u4E2D\u6587");
  EXPECT_EQ(WideToAnsi(L"\u4E2D\u6587"), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(Application, ModuleDirIsCachedAndEndsInSlash) {
  std::wstring a = TheApp().GetModuleDir();
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back(), L'/');
  EXPECT_EQ(TheApp().GetModuleDir(), a);
  std::string narrow = TheApp().GetModuleDirA();
  EXPECT_EQ(narrow, WideToAnsi(a));
}
