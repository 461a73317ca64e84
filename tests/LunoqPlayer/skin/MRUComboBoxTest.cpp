// The recent-entries combo box over a profile file: order, the size limit,
// the prefix rule of the shown entries, refused formats and entries.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "platform/ProfileFile.h"
#include "LunoqPlayer/skin/MRUComboBox.h"

namespace {

// Read and written through the profile file's wide form, as earlier
// versions kept the list.
struct Profile {
  // Declared first because both paths below are built from it. The folder is deleted with the
  // struct, so each test starts without a stored list.
  QTemporaryDir dir;
  std::string path = (dir.path() + "/profile.ini").toStdString();
  std::wstring widePath = (dir.path() + "/profile.ini").toStdWString();
  std::wstring Value(const wchar_t* name) const {
    wchar_t buffer[300] = {};
    // 300 characters hold the longest entry the box takes, 259, and its terminator. A missing name
    // reads as the empty default, so L"" here means that nothing is stored.
    lunoq::profile::GetString(L"Player-User", name, L"", buffer, 300, widePath);
    return buffer;
  }
};

void UseProfile(CMRUComboBox& box, const Profile& p) {
  box.SetProfilePath(p.path);
  box.SetMRURegKey("Player-User");
  // A failed ASSERT returns only from this helper; the calling test goes on.
  ASSERT_TRUE(box.SetMRUValueFormat("#%d"));
  box.SetAutoRefreshAfterAdd(true);
  box.SetAutoSaveAfterAdd(true);
  // With this off, what the tests find in the file was written by AddToMRU or SaveMRU, not by a
  // destructor.
  box.SetAutoSaveOnDestroy(false);
}

TEST(MRUComboBox, MostRecentFirstAndTenKept) {
  Profile p;
  CMRUComboBox box;
  UseProfile(box, p);
  ASSERT_TRUE(box.LoadMRU());
  box.AddToMRU("anna");
  box.AddToMRU("anna");
  EXPECT_EQ(box.Entries().size(), 1u);
  box.AddToMRU("bert");
  box.AddToMRU("anna");
  EXPECT_EQ(box.Entries().front(), "anna");
  EXPECT_EQ(box.itemText(0), "anna");
  // The list was anna, bert. Eleven more entries make thirteen, so the limit of ten drops bert,
  // anna and user0, and #1 to #10 hold user10 down to user1.
  for (int i = 0; i < 11; ++i) box.AddToMRU(("user" + std::to_string(i)).c_str());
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
  box.AddToMRU("ab");
  box.AddToMRU("abc");
  ASSERT_EQ(box.count(), 1);
  EXPECT_EQ(box.itemText(0), "abc");
  // The prefix rule touches only the shown items; "ab" stays in the list.
  EXPECT_EQ(box.Entries().size(), 2u);
}

TEST(MRUComboBox, RefusedFormatsEntriesAndSizes) {
  Profile p;
  CMRUComboBox box;
  box.SetProfilePath(p.path);
  box.SetMRURegKey("Player-User");
  // "#" has no %d for the entry's number. With no format accepted yet, loading, adding and saving
  // all report failure.
  EXPECT_FALSE(box.SetMRUValueFormat("#"));
  EXPECT_FALSE(box.LoadMRU());
  EXPECT_FALSE(box.AddToMRU("x"));
  EXPECT_FALSE(box.SaveMRU());
  ASSERT_TRUE(box.SetMRUValueFormat("#%d"));
  EXPECT_FALSE(box.SetMRUValueFormat("none"));
  // A refused format leaves the accepted one in force.
  EXPECT_EQ(box.GetMRUValueFormat(), "#%d");
  // The call returns the size it replaces, or -1 for a size it refuses.
  EXPECT_EQ(box.SetMaxMRUSize(0), -1);
  EXPECT_EQ(box.SetMaxMRUSize(3), 0);  // no list before
  EXPECT_EQ(box.SetMaxMRUSize(5), 3);
  // 259 characters is the longest entry taken; 260 is refused.
  EXPECT_FALSE(box.AddToMRU(std::string(260, 'n').c_str()));
  EXPECT_TRUE(box.AddToMRU(std::string(259, 'n').c_str()));
  EXPECT_TRUE(box.SaveMRU());
  EXPECT_EQ(p.Value(L"#1").size(), 259u);
  // The limit counts characters, not bytes.
  std::string accents;
  // Each é is two bytes in UTF-8, so the 259 accepted characters are 518 bytes.
  for (int i = 0; i < 259; ++i) accents += "\u00e9";
  EXPECT_TRUE(box.AddToMRU(accents.c_str()));
  EXPECT_FALSE(box.AddToMRU((accents + "\u00e9").c_str()));
  EXPECT_TRUE(box.SaveMRU());
  EXPECT_EQ(p.Value(L"#1"), std::wstring(259, L'\u00e9'));
}

TEST(MRUComboBox, AddBeforeLoadReplacesTheStoredList) {
  Profile p;
  lunoq::profile::WriteString(L"Player-User", L"#1", L"old1", p.widePath);
  lunoq::profile::WriteString(L"Player-User", L"#2", L"old2", p.widePath);
  CMRUComboBox box;
  UseProfile(box, p);
  // Nothing was loaded, so the box's list holds only "new". The automatic save writes that list
  // and leaves no old #2 behind.
  box.AddToMRU("new");
  EXPECT_EQ(p.Value(L"#1"), L"new");
  EXPECT_EQ(p.Value(L"#2"), L"");
}

TEST(MRUComboBox, NonAsciiEntriesKeepTheirStoredForm) {
  Profile p;
  // The file is written in wide form, while the box hands its entries out as UTF-8.
  lunoq::profile::WriteString(L"Player-User", L"#1", L"M\u00fcller-\u65e5\u672c", p.widePath);
  CMRUComboBox box;
  UseProfile(box, p);
  ASSERT_TRUE(box.LoadMRU());
  ASSERT_EQ(box.Entries().size(), 1u);
  EXPECT_EQ(box.Entries()[0], "M\u00fcller-\u65e5\u672c");
  box.AddToMRU("\u00c5sa");
  EXPECT_EQ(box.itemText(0), QString::fromUtf8("\u00c5sa"));
  EXPECT_EQ(box.itemText(1), QString::fromUtf8("M\u00fcller-\u65e5\u672c"));
  EXPECT_EQ(p.Value(L"#1"), L"\u00c5sa");
  EXPECT_EQ(p.Value(L"#2"), L"M\u00fcller-\u65e5\u672c");
}

}  // namespace
