/*
 * Checks the text Format() produces and the number it returns, which is an estimate of the room
 * needed and not the length, then Replace() and copying.
 */
#include "helper/AnsiString.h"

#include <gtest/gtest.h>

TEST(AnsiString, FormatEstimates) {
  CAnsiString s;
  // Each %d counts 32 here, whatever its width, and each literal character 1: 6 * 32 + 5 = 197,
  // for a text of 19.
  EXPECT_EQ(s.Format("%4d-%02d-%02d %02d:%02d:%02d", 2023, 9, 15, 6, 45, 0), 197);
  EXPECT_STREQ(s, "2023-09-15 06:45:00");
  EXPECT_EQ(strlen(s), 19u);

  CAnsiString n;
  // volatile keeps the compiler from seeing a constant null argument for %s.
  const char* volatile none = nullptr;
  EXPECT_EQ(n.Format("%s", none), 6);
  EXPECT_EQ(n.Format("%c%5s", 'a', "xy"), 2 + 5);
  EXPECT_EQ(n.Format("%.1s", "long text"), 1);
  EXPECT_STREQ(n, "l");
  EXPECT_EQ(n.Format("%#x", 255), 34);
  EXPECT_EQ(n.Format("%40.10f", 1.5), 50);
  EXPECT_EQ(n.Format("%%%d", 1), 33);
  EXPECT_STREQ(n, "%1");

  CAnsiString keep;
  keep.Format("%d", 5);
  // A refused format returns -1 and leaves the earlier text in place.
  EXPECT_EQ(keep.Format("%E", 1.0), -1);  // not a construct the estimate accepts
  EXPECT_STREQ(keep, "5");
  EXPECT_EQ(keep.Format(nullptr), -1);
}

TEST(AnsiString, ReplaceAndPointer) {
  CAnsiString s;
  s.Format("%s", "2023-09-15 06:45:00");
  s.Replace(':', '-');
  EXPECT_STREQ(s, "2023-09-15 06-45-00");
  s.Replace('-', '-');
  EXPECT_STREQ(s, "2023-09-15 06-45-00");

  CAnsiString grow;
  grow.Format("%s", "short");
  const char* before = grow;
  grow.Format("%s", "a text that is longer than fifteen characters");
  EXPECT_STREQ(static_cast<const char*>(grow), "a text that is longer than fifteen characters");
  (void)before;
  CAnsiString copy(grow);
  EXPECT_STREQ(copy, grow.GetString());
}
