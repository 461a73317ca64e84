/*
 * Runs the date, tick, text and folder helpers on fixed inputs chosen at their edges: leap days,
 * counter wrap, empty text and links. T() builds the times and Text() turns results into strings,
 * so a failed date check prints readable dates. The folder test works on real files in temporary
 * folders.
 */
#include "helper/Helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {
// The 0 after the month fills the day of the week, which is the third field of SystemTime.
SystemTime T(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return SystemTime{static_cast<uint16_t>(y), static_cast<uint16_t>(mo), 0,
                    static_cast<uint16_t>(d), static_cast<uint16_t>(h),  static_cast<uint16_t>(mi),
                    static_cast<uint16_t>(s), static_cast<uint16_t>(ms)};
}
std::string Text(const SystemTime& t) { return FormatDateTimeText(t).GetString(); }
}  // namespace

TEST(DateTime, Arithmetic) {
  // Milliseconds count and the fraction is dropped toward zero: 1.1 s gives 1 here and -1 with the
  // arguments swapped, not 2 or -2.
  EXPECT_EQ(DiffTimeSeconds(T(2023, 9, 15, 10, 0, 0), T(2023, 9, 15, 9, 59, 58, 900)), 1);
  EXPECT_EQ(DiffTimeSeconds(T(2023, 9, 15, 9, 59, 58, 900), T(2023, 9, 15, 10, 0, 0)), -1);
  EXPECT_EQ(CompareDateTime(T(2023, 12, 31, 23, 59, 59), T(2024, 1, 1, 0, 0, 0)), -1);
  EXPECT_EQ(CompareDateTime(T(2024, 1, 1, 0, 0, 0), T(2023, 12, 31, 23, 59, 59)), 1);
  // Unlike the difference above, the comparison ignores milliseconds.
  EXPECT_EQ(CompareDateTime(T(2024, 1, 1, 0, 0, 0, 5), T(2024, 1, 1, 0, 0, 0, 900)), 0);
  EXPECT_EQ(DateTimeToSeconds(T(1970, 1, 1, 0, 0, 0)), 0);
  // 11017 days of 86400 s, which includes 29 February 2000.
  EXPECT_EQ(DateTimeToSeconds(T(2000, 3, 1, 0, 0, 0)), 951868800);

  // The steps cross a minute, a day, a month and a year in 2023 and 2024. 40 s after 23:59:30 on
  // 28 February 2024 is 00:00:10 on the 29th, as 2024 is a leap year.
  struct Case {
    SystemTime start;
    int32_t seconds;
    const char* expected;
  } cases[] = {
      {T(2024, 2, 28, 23, 59, 30), 40, "2024-02-29 00:00:10"},
      {T(2024, 2, 28, 23, 59, 30), -40, "2024-02-28 23:58:50"},
      {T(2023, 12, 31, 23, 59, 59), 1, "2024-01-01 00:00:00"},
      {T(2024, 3, 1, 0, 0, 0), -86400, "2024-02-29 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(AddSecondsToTime(c.start, c.seconds)), c.expected);

  // 3725 s is 3600 + 2 * 60 + 5, so 1 h 2 min 5 s.
  SystemTime duration = AddSecondsToTime(T(0, 0, 0, 0, 0, 0), 3725);  // year 0: a duration
  EXPECT_EQ(duration.wHour, 1);
  EXPECT_EQ(duration.wMinute, 2);
  EXPECT_EQ(duration.wSecond, 5);
  EXPECT_EQ(AddSecondsToTime(T(0, 0, 0, 0, 0, 0), 90000).wHour, 25);  // hours are not limited to 23
  EXPECT_EQ(AddSecondsToTime(T(2024, 2, 28, 23, 59, 30, 250), 40).wMilliseconds, 250);
}

TEST(DateTime, TickAndUpTime) {
  // The wait is over as soon as the difference reaches ms: from 100 with a wait of 50, 149 is too
  // early and 150 is enough.
  struct Case {
    uint32_t last, ms, now;
    bool elapsed;
  } cases[] = {
      {0xFFFFFFF0u, 32, 16, true},  // 16 ms before the wrap to 16 after: 32 ms
      {0xFFFFFFF0u, 33, 16, false}, {100, 50, 149, false}, {100, 50, 150, true}, {100, 0, 100, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTickElapsedAt(c.last, c.ms, c.now), c.elapsed);
  uint64_t now = GetUpTimeMs();
  EXPECT_TRUE(IsUpTimeElapsed(now - 1000, 500));
  // A bare unsigned subtraction would wrap to a huge value here and report the time as elapsed.
  EXPECT_FALSE(IsUpTimeElapsed(now + 100000, 0));  // a start in the future
  EXPECT_EQ(Text(T(2023, 9, 5, 6, 7, 8)), "2023-09-05 06:07:08");
}

TEST(TextHelpers, SplitDigitsGuid) {
  std::vector<std::string> pieces{"kept"};
  // Pieces are appended to what the vector holds, and a trailing separator yields a last empty
  // piece.
  SplitString("a,b,", ',', pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "b", ""}));
  pieces.clear();
  SplitString("", ',', pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{""}));

  // Empty text passes, so callers that need a number must check for it themselves.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits("12a4"));

  // 32 hex digits and the terminating zero.
  char a[33], b[33];
  MakeGuidText(a);
  MakeGuidText(b);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{32}")));
  EXPECT_STRNE(a, b);
}

TEST(Folders, CreateTreeAndDelete) {
  lunoq::test::TempDir dir;
  std::string deep = dir / "a/b/c";
  CreateDirectoryTree(deep.c_str());
  EXPECT_TRUE(fs::is_directory(deep));
  CreateDirectoryTree((dir / "x\\y\\").c_str());  // backslashes and a trailing separator
  EXPECT_TRUE(fs::is_directory(dir / "x/y"));
  // FileExists() is true for folders too.
  EXPECT_TRUE(FileExists(deep.c_str()));
  EXPECT_FALSE(FileExists((dir / "none").c_str()));

  // A link inside the folder is removed, never followed.
  lunoq::test::TempDir outside;
  // This file lies behind the link made below, so it would vanish if DeleteFolder() went through
  // the link.
  std::string keep = outside.Write("keep.txt", "data");
  dir.Write("a/file.txt", "x");
  fs::create_directory_symlink(outside.Path(), dir / "a/link");
  EXPECT_TRUE(DeleteFolder((dir / "a").c_str()));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_FALSE(DeleteFolder((dir / "none").c_str()));
}
