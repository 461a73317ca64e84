#include "platform/WideFormat.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace lunoq;

namespace {
std::wstring W(const wchar_t* format, ...) {
  std::wstring out;
  va_list args;
  va_start(args, format);
  VFormatWide(&out, format, args);
  va_end(args);
  return out;
}
std::string N(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  VFormatNarrow(&out, format, args);
  va_end(args);
  return out;
}
}  // namespace

TEST(WideFormat, TranslatesTraditionalConversions) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"%s_%d", L"%ls_%d"}, {L"%S", L"%s"},          {L"%c%C", L"%lc%c"}, {L"%-10s", L"%-10ls"},
      {L"%%s", L"%%s"},      {L"%hs %ls", L"%s %ls"}, {L"%I64d", L"%lld"}, {L"%5.2f", L"%5.2f"},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateWideFormat(c.in), c.out) << c.in;
  EXPECT_EQ(TranslateNarrowFormat("%s %S %C"), "%s %ls %lc");
}

TEST(WideFormat, FormatsWideAndNarrowArguments) {
  EXPECT_EQ(W(L"%s_%d", L"log", 3), L"log_3");
  EXPECT_EQ(W(L"%S", "\xE4\xB8\xAD"), L"\u4E2D");  // narrow UTF-8 in a wide format
  EXPECT_EQ(N("%S", L"\u4E2D"), "\xE4\xB8\xAD");
  std::wstring big(5000, L'x');
  EXPECT_EQ(W(L"%s", big.c_str()).size(), 5000u);
  std::wstring out;
  va_list none{};
  (void)none;
  EXPECT_EQ(VFormatWide(&out, nullptr, none), -1);
}

// A narrow argument that is not UTF-8 ends the text at once, marked, without
// growing the buffer: the text so far and a replacement character.
TEST(WideFormat, EncodingErrorEndsTheTextAtOnce) {
  EXPECT_EQ(W(L"ab%Scd", "\xff\xfe\xfd"), L"ab\uFFFD");
  EXPECT_EQ(W(L"%d-%S", 7, "ok\xe2\x82"), L"7-\uFFFD");
  // A long valid text before the bad argument is kept whole.
  std::wstring big(3000, L'x');
  EXPECT_EQ(W(L"%s%S", big.c_str(), "\x80"), big + L"\uFFFD");
  // Fast: a hundred in well under a second (one used to take over half a second and 600 MB).
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) W(L"%S", "\xff\xfe");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // A text past the bound cannot be formatted.
  std::wstring huge(kMaxWideFormatUnits + 1, L'y');
  EXPECT_TRUE(W(L"%s", huge.c_str()).empty());
  huge.pop_back();
  EXPECT_EQ(W(L"%s", huge.c_str()).size(), kMaxWideFormatUnits);
}
