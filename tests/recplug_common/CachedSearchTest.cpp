// The search base of the plug-ins that share open files: a second open of a
// protected file checks its own passwords; listings are recursive with the
// plug-in's pattern; the matching search reports the file's group.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recplug_common/FakeRecording.h"
#include "recplug_common/RecSearchCached.h"
#include "support/TempDir.h"

using namespace lunoq::test;

namespace {

// A recording protected by one password when `password` is not empty.
class CProtectedFile : public CFakeFile {
 public:
  explicit CProtectedFile(std::string password) : m_password(std::move(password)) {}
  // The base's result is dropped: the password rule alone decides the answer, and it is the same
  // rule for a first open and a shared one.
  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int check) override {
    CFakeFile::OpenFile(path, channel, passwords, count, check);
    return CheckSharedOpen(passwords, count, check);
  }
  int CheckSharedOpen(const AVFILEPassword_S* passwords, int count, int check) override {
    // With no password set, or with check 0, the list is not looked at. Otherwise an empty list
    // skips the loop and ends in AVFILE_NEED_PASSWORD.
    if (m_password.empty() || !check) return AVFILE_OK;
    for (int i = 0; i < count; ++i) {
      if (m_password == passwords[i].szPassword) return AVFILE_OK;
    }
    return AVFILE_NEED_PASSWORD;
  }

 private:
  std::string m_password;
};

// Zeroing the entry and copying one byte less than the field keeps the text terminated, however
// long it is.
AVFILEPassword_S Password(const char* text) {
  AVFILEPassword_S p{};
  std::strncpy(p.szPassword, text, sizeof p.szPassword - 1);
  return p;
}

// The first open holds one reference. The four cases then leave the count at 1, 1, 2 and 3,
// because a refused open must not take a reference and an accepted one must return the same
// object.
TEST(CachedOpen, ASecondOpenOfAProtectedFileChecksItsOwnPasswords) {
  Counters() = {};
  CRecFileCache cache;
  auto factory = [] { return new CProtectedFile("secret"); };
  const AVFILEPassword_S good[] = {Password("wrong"), Password("secret")};
  const AVFILEPassword_S bad[] = {Password("wrong")};
  int result = -1;
  CRecFile* first = cache.Acquire("/r/p.rec", 0, good, 2, 1, factory, &result);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(result, AVFILE_OK);

  struct Case {
    const AVFILEPassword_S* list;
    int count;
    int check;
    int expected;
  } cases[] = {{bad, 1, 1, AVFILE_NEED_PASSWORD},
               {nullptr, 0, 1, AVFILE_NEED_PASSWORD},
               {bad, 1, 0, AVFILE_OK},
               {good, 2, 1, AVFILE_OK}};
  int references = 1;
  for (const Case& c : cases) {
    // Reset to a value no case expects, so an Acquire that leaves the result unwritten fails the
    // test.
    result = -1;
    CRecFile* again = cache.Acquire("/r/p.rec", 0, c.list, c.count, c.check, factory, &result);
    EXPECT_EQ(result, c.expected) << c.count << " " << c.check;
    if (c.expected == AVFILE_OK) {
      EXPECT_EQ(again, first);
      ++references;
    } else {
      EXPECT_EQ(again, nullptr);
    }
    EXPECT_EQ(cache.References("/r/p.rec"), references);
  }
  EXPECT_EQ(Counters().opened, 1) << "a refused second open does not open the file again";
  // Accepted opens returned the same pointer, so it is released once for each reference, three
  // times here, and the last release must empty the cache.
  for (int i = 0; i < references; ++i) cache.Release(first);
  EXPECT_EQ(cache.Size(), 0u);
}

// Takes everything from the file name, so the tests steer the grouping by naming files: in
// "a1-20230915-102030.rec" the second character is the channel and the rest gives the time.
class CCachedFake : public CCachedRecSearch {
 public:
  CCachedFake() : CCachedRecSearch("*.rec") {}
  bool CheckFileName(const char* path) override { return lunoq::LowerExtension(path) == ".rec"; }
  bool GetFileChannels(const char* path, std::vector<int>* channels) override {
    // Needs a name of at least two characters with a digit in second place; '1' - '0' gives
    // channel 1.
    channels->push_back(lunoq::FileNamePart(path)[1] - '0');
    return true;
  }
  bool IsAlarmFile(const char*) override { return false; }
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override {
    return ParseDateTimeFromName(lunoq::FileNamePart(path), time);
  }

 protected:
  CRecFile* NewRecFile() override { return new CFakeFile(); }
};

struct Reported {
  std::vector<std::vector<std::string>> groups;
};

// The user value carries the address of a Reported, which must outlive the search call. Folders
// are cut off so that expectations do not depend on the temporary path. Returning 0 lets the
// search go on to the next group.
int32_t Collect(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* out = reinterpret_cast<Reported*>(user);
  std::vector<std::string> files;
  for (int i = 0; i < group->nCount; ++i) files.push_back(lunoq::FileNamePart(group->szFiles[i]));
  out->groups.push_back(files);
  return 0;
}

// Four .rec files make three groups: a0 and a1 share 10:20:30, while b0 at 11:00 and d0 at 13:00
// stand alone. The .txt file has a usable name but falls outside the pattern.
TEST(CachedSearch, ListsSubFoldersWithThePatternAndMatchesOneFile) {
  TempDir dir;
  const std::string big(70000, 'x');
  dir.Write("a0-20230915-102030.rec", big);
  dir.Write("sub/a1-20230915-102030.rec", big);
  dir.Write("sub/deeper/b0-20230915-110000.rec", big);
  dir.Write("c0-20230915-120000.txt", big);
  const std::string lone = dir.Write("d0-20230915-130000.rec", big);
  CCachedFake search;
  Reported all;
  EXPECT_EQ(search.ExportSearchFile(dir.Path().c_str(), reinterpret_cast<intptr_t>(&all), &Collect), AVFILE_OK);
  ASSERT_EQ(all.groups.size(), 3u) << "sub-folders are listed, other extensions are not";
  // Files of one time and different channels are joined even across folders, with channel 0 first.
  EXPECT_EQ(all.groups[0], (std::vector<std::string>{"a0-20230915-102030.rec", "a1-20230915-102030.rec"}));

  Reported one;
  EXPECT_EQ(search.ExportSearchMatchFile(lone.c_str(), reinterpret_cast<intptr_t>(&one), &Collect), AVFILE_OK);
  ASSERT_EQ(one.groups.size(), 1u);
  EXPECT_EQ(one.groups[0], std::vector<std::string>{"d0-20230915-130000.rec"});

  Reported none;
  // This file is not written, so no group holds the path and the search falls back to all three
  // groups.
  const std::string missing = dir / "z0-20230915-140000.rec";
  search.ExportSearchMatchFile(missing.c_str(), reinterpret_cast<intptr_t>(&none), &Collect);
  EXPECT_EQ(none.groups.size(), 3u) << "a path not in the folder reports the whole folder";
}

}  // namespace
