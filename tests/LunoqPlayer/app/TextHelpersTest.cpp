/*
 * Pins down the results of free functions that check, format, parse and split text and convert
 * times. Each test calls them directly with literal inputs and shares no state with the others.
 * Many cases sit on a boundary, where a small change in a comparison or a rounding step would show
 * first.
 */
#include <gtest/gtest.h>

#include "LunoqPlayer/services/TextHelpers.h"

namespace {

TEST(TextHelpers, NumberTexts) {
  struct Case {
    const wchar_t* text;
    size_t max;
    bool number;
  } cases[] = {
      {L"-12.5", 12, true},
      {L"1.2.3", 12, true},
      {L"-.5", 12, true},
      {L"0", 12, true},
      {L".5", 12, false},
      {L"5.", 12, false},
      {L"1,5", 12, false},
      {L"+5", 12, false},
      {L"", 12, false},
      {L"-", 12, false},
      {L"--5", 12, false},
      {L"1e3", 12, false},
      {L" 5", 12, false},
      {L"1234567890123", 12, false},
      {L"123456789012", 12, true},
      {L"12345", 4, false},
  };
  // The limit counts characters: 12 digits pass at 12 and 13 fail. A dot needs something before it
  // and after it, so "-.5" passes and ".5" fails. "1.2.3" passes too, so true does not promise a
  // single number.
  for (const Case& c : cases) EXPECT_EQ(IsNumberText(c.text, c.max), c.number) << '"' << c.text << '"';
}

TEST(TextHelpers, CoordinateTexts) {
  EXPECT_TRUE(IsValidLongitudeText(L"180"));
  EXPECT_TRUE(IsValidLongitudeText(L"-180"));
  EXPECT_FALSE(IsValidLongitudeText(L"180.1"));
  EXPECT_FALSE(IsValidLongitudeText(L"1.00000000000"));  // 13 characters
  EXPECT_FALSE(IsValidLongitudeText(L""));
  EXPECT_TRUE(IsValidLatitudeText(L"-90"));
  EXPECT_FALSE(IsValidLatitudeText(L"-90.5"));
  EXPECT_FALSE(IsValidLatitudeText(L"-"));
  // Single precision: 90.000001 rounds to 90.
  EXPECT_TRUE(IsValidLatitudeText(L"90.000001"));
}

TEST(TextHelpers, GpsDistance) {
  EXPECT_NEAR(GetGpsDistanceMeters(22.0, 114.0, 22.001, 114.0), 111.82, 0.01);
  // Equal points give 0.5, not 0. The case above fits the same half metre: 0.001 degree of
  // latitude is about 111.32 m, and 111.82 is expected.
  EXPECT_DOUBLE_EQ(GetGpsDistanceMeters(10, 20, 10, 20), 0.5);
}

TEST(TextHelpers, SizesDurationsAndNumbers) {
  struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{0, ""},          {1023, "1023"}, {1024, "1.00 KB"}, {1048576, "1.00 MB"}, {1073741824, "1.00 GB"},
               {1536, "1.50 KB"}};
  for (auto& s : sizes) EXPECT_EQ(FormatFileSize(s.bytes), s.text) << s.bytes;

  // Hours appear only above 3600 seconds, so exactly one hour still reads "60:00".
  struct {
    uint32_t seconds;
    const char* text;
  } durations[] = {{59, "00:59"}, {3600, "60:00"}, {3601, "01:00:01"}, {0, "00:00"}};
  for (auto& d : durations) EXPECT_EQ(FormatDuration(d.seconds), d.text) << d.seconds;

  EXPECT_EQ(FormatThousands(1234567), "1,234,567");
  EXPECT_EQ(FormatThousands(123), "123");
  EXPECT_EQ(FormatThousands(1000), "1,000");
  EXPECT_EQ(FormatThousands(4294967295u), "4,294,967,295");
}

TEST(TextHelpers, DateTimeTexts) {
  // The day of the week comes before the day: 4 is Thursday, 29 the date.
  const lunoq::SystemTime t{2024, 2, 4, 29, 23, 59, 30, 500};
  EXPECT_EQ(FormatSystemTime(t), "2024-02-29 23:59:30");
  const lunoq::SystemTime back = ParseSystemTime("2024-02-29 23:59:30");
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wSecond, 30);
  // Parsing leaves the weekday at 0 although the date is a Thursday, so a round trip does not
  // restore every field.
  EXPECT_EQ(back.wDayOfWeek, 0);
  EXPECT_EQ(back.wMilliseconds, 0);
  const lunoq::SystemTime partial = ParseSystemTime("2024-05");
  EXPECT_EQ(partial.wMonth, 5);
  EXPECT_EQ(partial.wDay, 0);
  EXPECT_EQ(ParseSystemTime(nullptr).wYear, 0);
  // 45 seconds after 23:59:30 is past midnight, but the end shows only its time.
  EXPECT_EQ(FormatTimeRange(t, 45), "2024-02-29 23:59:30--00:00:15");
}

TEST(TextHelpers, SplitText) {
  // Pieces are appended, so the caller clears the vector between calls. An empty piece in the
  // middle is kept, one after a trailing separator is not.
  std::vector<std::string> pieces{"kept"};
  EXPECT_TRUE(SplitText("a,,b", ",", pieces));
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "", "b"}));
  pieces.clear();
  EXPECT_TRUE(SplitText("a,b,", ",", pieces));
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
  pieces.clear();
  EXPECT_TRUE(SplitText("a::b", "::", pieces));
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(SplitText("", ",", pieces));
  EXPECT_FALSE(SplitText("a", "", pieces));
}

TEST(TextHelpers, UnixTimes) {
  // 1970-01-01 in 100-nanosecond ticks since 1601.
  constexpr int64_t kEpoch = 0x019DB1DED53E8000LL;
  int64_t seconds = -1;
  EXPECT_FALSE(FileTimeToUnixTime(kEpoch, &seconds));
  // One day and one tick short of a further second: the fraction is dropped.
  EXPECT_TRUE(FileTimeToUnixTime(kEpoch + 10000000LL * 86400 + 9999999, &seconds));
  EXPECT_EQ(seconds, 86400);
  EXPECT_EQ(FileTimeToUnixTime64(kEpoch - 1), 0);
  EXPECT_EQ(SystemTimeToUnixTime64({1970, 1, 0, 2, 0, 0, 0, 0}), 86400);
  EXPECT_EQ(SystemTimeToUnixTime64({1970, 1, 0, 1, 0, 0, 0, 0}), 0);
  EXPECT_EQ(SystemTimeToUnixTime64({2024, 13, 0, 1, 0, 0, 0, 0}), 0);  // no such month
}

}  // namespace
