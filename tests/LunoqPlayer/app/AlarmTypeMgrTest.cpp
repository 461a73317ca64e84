/*
 * Checks the list of alarm types that BuildList appends to the caller's vector, measuring text at
 * 7 units a character so widths can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "LunoqPlayer/services/AlarmTypeMgr.h"
#include "LunoqPlayer/LanguageFixture.h"

namespace {

using lunoq::test::ScopedLanguage;

TEST(AlarmTypeMgr, TwentyEntriesInOrderWithWidths) {
  ScopedLanguage language{{10018, 10018}, {29001, 29030}};
  CAlarmTypeMgr manager;
  std::vector<ST_AlarmTypeItem> list(1);  // not cleared
  EXPECT_EQ(manager.BuildList([](const std::string& t) { return static_cast<int>(t.size()) * 7; }, 20, list), 0);
  ASSERT_EQ(list.size(), 21u);
  std::vector<int> ids;
  // Index 0 holds the entry from before the call, so the new ones start at 1.
  for (size_t i = 1; i < list.size(); ++i) ids.push_back(list[i].nAlarmType);
  EXPECT_EQ(ids, (std::vector<int>{-1,   1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1017,
                                   1018, 1019, 1020, 1101, 1102, 1103, 1104, 1105, 1106, 1107}));
  EXPECT_EQ(list[1].strName, "T10018");
  // Six characters measure 42; the first entry adds 22 for 64, the tenth adds 20 for 62.
  EXPECT_EQ(list[1].nWidth, 6 * 7 + 22);
  EXPECT_EQ(list[10].strName, "T29017");
  EXPECT_EQ(list[10].nWidth, 6 * 7 + 20);
}

TEST(AlarmTypeMgr, MissingNamesGiveTheMarginAlone) {
  // The range covers none of the list's texts, so names stay empty and measure 0.
  ScopedLanguage language{{1, 1}};
  std::vector<ST_AlarmTypeItem> list;
  CAlarmTypeMgr().BuildList([](const std::string& t) { return static_cast<int>(t.size()) * 7; }, 20, list);
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0].nWidth, 22);
  EXPECT_EQ(list[19].nWidth, 20);
  EXPECT_TRUE(list[19].strName.empty());
}

}  // namespace
