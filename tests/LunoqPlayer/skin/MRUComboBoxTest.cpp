// The recent-entries combo box over a profile file: order, the size limit,
// the prefix rule of the shown entries, refused formats and entries.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "platform/ProfileFile.h"
#include "LunoqPlayer/skin/MRUComboBox.h"

namespace {

struct Profile {
  QTemporaryDir dir;
  std::wstring path = (dir.path() + "/profile.ini").toStdWString();
  std::wstring Value(const wchar_t* name) const {
    wchar_t buffer[300] = {};
    lunoq::profile::GetString(L"Player-User", name, L"", buffer, 300, path);
    return buffer;
  }
};

void UseProfile(CMRUComboBox& box, const Profile& p) {
  box.SetProfilePath(p.path);
  box.SetMRURegKey(L"Player-User");
  ASSERT_TRUE(box.SetMRUValueFormat(L"#%d"));
  box.SetAutoRefreshAfterAdd(true);
  box.SetAutoSaveAfterAdd(true);
  box.SetAutoSaveOnDestroy(false);
}

TEST(MRUComboBox, MostRecentFirstAndTenKept) {
  Profile p;
  CMRUComboBox box;
  UseProfile(box, p);
  ASSERT_TRUE(box.LoadMRU());
  box.AddToMRU(L"anna");
  box.AddToMRU(L"anna");
  EXPECT_EQ(box.Entries().size(), 1u);
  box.AddToMRU(L"bert");
  box.AddToMRU(L"anna");
  EXPECT_EQ(box.Entries().front(), L"anna");
  EXPECT_EQ(box.itemText(0), "anna");
  for (int i = 0; i < 11; ++i) box.AddToMRU((L"user" + std::to_wstring(i)).c_str());
  EXPECT_EQ(box.Entries().size(), 10u);
  EXPECT_EQ(p.Value(L"#1"), L"user10");
  EXPECT_EQ(p.Value(L"#10"), L"user1");
  EXPECT_EQ(p.Value(L"#11"), L"");
  // a new box reads the same list back
  CMRUComboBox again;
  UseProfile(again, p);
  ASSERT_TRUE(again.LoadMRU());
  again.RefreshCtrl();
  EXPECT_EQ(again.count(), 9);  // user1 begins user10, which is shown
  EXPECT_EQ(again.itemText(0), "user10");
}

TEST(MRUComboBox, EntryThatBeginsAShownOneIsNotShown) {
  Profile p;
  CMRUComboBox box;
  UseProfile(box, p);
  box.LoadMRU();
  box.AddToMRU(L"ab");
  box.AddToMRU(L"abc");
  ASSERT_EQ(box.count(), 1);
  EXPECT_EQ(box.itemText(0), "abc");
  EXPECT_EQ(box.Entries().size(), 2u);
}

TEST(MRUComboBox, RefusedFormatsEntriesAndSizes) {
  Profile p;
  CMRUComboBox box;
  box.SetProfilePath(p.path);
  box.SetMRURegKey(L"Player-User");
  EXPECT_FALSE(box.SetMRUValueFormat(L"#"));
  EXPECT_FALSE(box.LoadMRU());
  EXPECT_FALSE(box.AddToMRU(L"x"));
  EXPECT_FALSE(box.SaveMRU());
  ASSERT_TRUE(box.SetMRUValueFormat(L"#%d"));
  EXPECT_FALSE(box.SetMRUValueFormat(L"none"));
  EXPECT_EQ(box.GetMRUValueFormat(), L"#%d");
  EXPECT_EQ(box.SetMaxMRUSize(0), -1);
  EXPECT_EQ(box.SetMaxMRUSize(3), 0);  // no list before
  EXPECT_EQ(box.SetMaxMRUSize(5), 3);
  EXPECT_FALSE(box.AddToMRU(std::wstring(260, L'n').c_str()));
  EXPECT_TRUE(box.AddToMRU(std::wstring(259, L'n').c_str()));
  EXPECT_TRUE(box.SaveMRU());
  EXPECT_EQ(p.Value(L"#1").size(), 259u);
}

TEST(MRUComboBox, AddBeforeLoadReplacesTheStoredList) {
  Profile p;
  lunoq::profile::WriteString(L"Player-User", L"#1", L"old1", p.path);
  lunoq::profile::WriteString(L"Player-User", L"#2", L"old2", p.path);
  CMRUComboBox box;
  UseProfile(box, p);
  box.AddToMRU(L"new");
  EXPECT_EQ(p.Value(L"#1"), L"new");
  EXPECT_EQ(p.Value(L"#2"), L"");
}

}  // namespace
