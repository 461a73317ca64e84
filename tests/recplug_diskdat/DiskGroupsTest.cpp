// The disk plug-in's file-name rule and its grouping of indexed recordings.
#include <gtest/gtest.h>

#include <cstring>

#include "DiskFixtures.h"
#include "recplug_dat/DatFixtures.h"
#include "recplug_diskdat/DiskGroups.h"

namespace lunoq::test {
namespace {

// Two name forms pass: DAT with exactly five numbers, and exactly eight digits. The rows probe
// each limit from both sides: four and six numbers, seven and nine digits. The DAT prefix is
// case-sensitive while the .dat extension of the digit form is not, and either slash may end the
// folder.
TEST(DiskFileName, Rule) {
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {
      {"/media/rec/DAT-1-2-3-4-5.dat", true},
      {"/media/rec/00000123.dat", true},
      {"/media/rec/00000123.DAT", true},
      {"E:\\00000123.dat", true},
      {"/media/rec/dat-1-2-3-4-5.dat", false},
      {"/media/rec/DAT-1-2-3-4.dat", false},
      {"/media/rec/DAT-1-2-3-4-5-6.dat", false},
      {"/media/rec/0000123.dat", false},
      {"/media/rec/000001234.dat", false},
      {"/media/rec/0000012a.dat", false},
      {"/media/rec/00000123.avi", false},
      {"/media/rec/00000123.dat.bak", false},
      {"/media/rec/00000123", false},
      {"00000123.dat", false},  // a name without a folder
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDiskFileName(c.path), c.accepted) << c.path;
  // Null stands outside the table because the failure message there streams the path.
  EXPECT_FALSE(CheckDiskFileName(nullptr));
  int channel = -1;
  // The channel is the last of the five numbers, here 7.
  EXPECT_TRUE(DiskFileNameChannel("/m/DAT-1-2-3-4-7.dat", &channel));
  EXPECT_EQ(channel, 7);
  // An eight-digit name passes the rule above but carries no channel, so the caller has to get it
  // elsewhere.
  EXPECT_FALSE(DiskFileNameChannel("/m/00000123.dat", &channel));
  EXPECT_FALSE(DiskFileNameChannel("/m/DAT-1-2-3-4-x.dat", &channel));
}

// The field order matters: the tables below fill it by position as channel, start, end.
struct File {
  uint32_t channel, start, end;
};

// An index of the files as "/d/%08d.dat", with one section each, and the
// list of them in index order.
DiskIndexView IndexOf(const std::vector<File>& files, uint16_t channels, std::vector<AVFILEFileItem_S>* items) {
  DiskIndexView view;
  view.found = true;
  view.chnnNum = channels;
  for (size_t i = 0; i < files.size(); ++i) {
    // The position in the list becomes both the file number and the name, so file 2 is
    // "/d/00000002.dat". Because the digits are padded with zeros, sorting by path gives the same
    // order as sorting by number.
    const std::string path = RecDiskFilePath("/d/", static_cast<uint32_t>(i));
    RecDiskFile f;
    f.fileIndex = static_cast<uint32_t>(i);
    f.record.channel = files[i].channel;
    f.record.start = files[i].start;
    f.record.end = files[i].end;
    // Bit 0 marks an ordinary usable recording. With no bits set the entry would stand for one
    // that a real scan drops.
    f.record.typeMask[0] = 1;
    view.files[path] = f;
    // The section table is filled along with the file table because grouping yields nothing when
    // it is empty.
    view.sections[path] = {{files[i].start, files[i].end}};
    AVFILEFileItem_S item{};
    std::snprintf(item.szPath, sizeof item.szPath, "%s", path.c_str());
    items->push_back(item);
  }
  return view;
}

// Reduces the groups to their member counts in output order, so a row can state its expectation as
// a short list such as {4, 2}.
std::vector<int> Sizes(const std::vector<AVFILEGroupItem_S>& groups) {
  std::vector<int> sizes;
  for (const auto& g : groups) sizes.push_back(g.nCount);
  return sizes;
}

// The rows pin the conditions for sharing a group. Starts may differ by up to 5 s in either
// direction, a channel may occur once, and both starts must lie on the same UTC day: 23:59:59 and
// 00:00:02 are 3 s apart yet split. A group holds no more members than the disk has channels, so
// six files on a four-channel disk give 4 and 2.
TEST(DiskGroups, Grouping) {
  const uint32_t t = kDay + 3600;
  const uint32_t midnight = kDay + 86400;
  struct Case {
    const char* what;
    std::vector<File> files;
    uint16_t channels;
    std::vector<int> sizes;
  } cases[] = {
      {"5 s apart: one group", {{1, t, t + 60}, {2, t + 5, t + 60}}, 4, {2}},
      {"5 s before: one group", {{1, t + 5, t + 60}, {2, t, t + 60}}, 4, {2}},
      {"6 s apart: two groups", {{1, t, t + 60}, {2, t + 6, t + 60}}, 4, {1, 1}},
      {"same channel, same start: two groups", {{1, t, t + 60}, {1, t, t + 60}}, 4, {1, 1}},
      {"3 s across UTC midnight: two groups",
       {{1, midnight - 1, midnight + 60}, {2, midnight + 2, midnight + 60}},
       4,
       {1, 1}},
      {"six channels, four on the disk",
       {{1, t, t + 9}, {2, t, t + 9}, {3, t, t + 9}, {4, t, t + 9}, {5, t, t + 9}, {6, t, t + 9}},
       4,
       {4, 2}},
      {"one channel on the disk", {{1, t, t + 9}, {2, t, t + 9}}, 1, {1, 1}},
      {"eighteen channels: sixteen at most", std::vector<File>(18, File{0, t, t + 9}), 20, {}},
  };
  // The last row: distinct channels 0..17.
  for (size_t i = 0; i < cases[7].files.size(); ++i) cases[7].files[i].channel = static_cast<uint32_t>(i);
  // The cap of 16 applies although this disk has 20 channels, so 18 files split into 16 and 2. The
  // index 7 ties these lines to the last row, so a row inserted before it means changing the
  // index.
  cases[7].sizes = {16, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AVFILEFileItem_S> items;
    const DiskIndexView view = IndexOf(c.files, c.channels, &items);
    std::vector<AVFILEGroupItem_S> groups;
    FillDiskGroupList(items, view, &groups);
    EXPECT_EQ(Sizes(groups), c.sizes);
    for (const auto& g : groups) {
      // Grouping leaves the flags at 0. They are filled in by ReadDiskGroupInfo, which the last
      // test of this file covers.
      for (int i = 0; i < g.nCount; ++i) EXPECT_EQ(g.nFlags[i], 0);
    }
  }
}

TEST(DiskGroups, StartAndDurationSpanTheWholeGroup) {
  const uint32_t t = kDay + 7200;
  std::vector<AVFILEFileItem_S> items;
  // The starts are t + 3, t and t + 4, and the latest end is t + 300. The span is therefore 300 s,
  // while the longest single file lasts 296 s, so the two ways of computing a duration give
  // different results.
  const DiskIndexView view = IndexOf({{1, t + 3, t + 100}, {2, t, t + 50}, {3, t + 4, t + 300}}, 4, &items);
  std::vector<AVFILEGroupItem_S> groups;
  FillDiskGroupList(items, view, &groups);
  ASSERT_EQ(groups.size(), 1u);
  const AVFILEGroupItem_S& g = groups[0];
  EXPECT_EQ(g.nDuration, 300 * 1000);  // earliest start to latest end, not the longest file
  // The group starts with its earliest member, which is the second file and not the one that leads
  // the list.
  EXPECT_EQ(lunoq::UtcToMicros(g.stStart), int64_t{t} * 1000000);
  EXPECT_STREQ(g.szFiles[0], "/d/00000000.dat");  // the listed file leads
  EXPECT_EQ(g.nChannels[0], 1);
  EXPECT_EQ(g.nChannels[1], 2);
  EXPECT_EQ(g.nChannels[2], 3);
}

// Each row breaks one precondition of an index that otherwise yields a group. The "as is" row
// proves that the unchanged input does form one, so a 0 in the other rows comes from the change
// alone.
TEST(DiskGroups, NothingIsGroupedWithoutIndexOrListedFile) {
  const uint32_t t = kDay;
  struct Case {
    const char* what;
    void (*change)(DiskIndexView*, std::vector<AVFILEFileItem_S>*);
    size_t groups;
  } cases[] = {
      {"as is", [](DiskIndexView*, std::vector<AVFILEFileItem_S>*) {}, 1},
      {"no disk found", [](DiskIndexView* v, std::vector<AVFILEFileItem_S>*) { v->found = false; }, 0},
      {"no channels", [](DiskIndexView* v, std::vector<AVFILEFileItem_S>*) { v->chnnNum = 0; }, 0},
      {"no sections", [](DiskIndexView* v, std::vector<AVFILEFileItem_S>*) { v->sections.clear(); }, 0},
      {"listed file not indexed",
       [](DiskIndexView*, std::vector<AVFILEFileItem_S>* items) {
         // The listed path is now absent from the view's tables, so there is no record from which
         // to start a group.
         std::snprintf((*items)[0].szPath, sizeof(*items)[0].szPath, "/d/other.dat");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AVFILEFileItem_S> items;
    // The view is not const here because the row's change edits it before grouping.
    DiskIndexView view = IndexOf({{1, t, t + 9}}, 4, &items);
    c.change(&view, &items);
    std::vector<AVFILEGroupItem_S> groups;
    FillDiskGroupList(items, view, &groups);
    EXPECT_EQ(groups.size(), c.groups);
  }
}

// The flags combine two bits: 1 for an alarm recording and 2 for an encrypted one, so an encrypted
// alarm gives 3. Both mask values 0x8 and 0x10 count as alarm.
TEST(DiskGroups, GroupInfoFlagsAlarmAndEncryptedMembers) {
  DiskFixture f;
  datgen::DiskImageSpec spec;
  struct Member {
    uint32_t mask0;
    bool encrypted;
    int32_t flags;
  } members[] = {{1, false, 0}, {0x8, false, 1}, {1, true, 2}, {0x10, true, 3}};
  for (uint32_t i = 0; i < 4; ++i) {
    // The four entries share their start and use channels 0 to 3, so they fall into one group, and
    // member i can be compared with row i.
    datgen::DiskImageEntry e = Entry(kDay, kDay + 2, i, datgen::DiskImageEntry::kRecording);
    e.entry.typeMask[0] = members[i].mask0;
    e.recording = SmallSample(2);
    if (members[i].encrypted) e.recording.options.password = "pw";
    spec.entries.push_back(e);
  }
  f.AddDisk(1, spec);
  // The scan has to come before ViewOf, which takes its tables from the manager's index.
  ASSERT_TRUE(f.manager->FindPhysicalDiskno());

  // Only the first file is listed. The other three members must come from the index.
  std::vector<AVFILEFileItem_S> items(1);
  std::snprintf(items[0].szPath, sizeof items[0].szPath, "%s", (f.Volume(1) + "00000000.dat").c_str());
  std::vector<AVFILEGroupItem_S> groups;
  FillDiskGroupList(items, ViewOf(f.manager.get()), &groups);
  ASSERT_EQ(groups.size(), 1u);
  AVFILEGroupItem_S g = groups[0];
  ASSERT_EQ(g.nCount, 4);
  ASSERT_TRUE(ReadDiskGroupInfo(&g, f.manager.get()));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.nChannels[i], i);
    EXPECT_EQ(g.nFlags[i], members[i].flags) << i;
  }
  // A file that the manager has not indexed makes the call fail instead of reporting flags of 0.
  AVFILEGroupItem_S unknown{};
  unknown.nCount = 1;
  std::snprintf(unknown.szFiles[0], sizeof unknown.szFiles[0], "/nowhere/00000000.dat");
  EXPECT_FALSE(ReadDiskGroupInfo(&unknown, f.manager.get()));
}

}  // namespace
}  // namespace lunoq::test
