/*
 * Checks how MergeGroupRecords turns one recorded file group into the stored group info. Group
 * makes a zeroed input with a start time, duration and name block, AddFile fills its parallel
 * arrays, and each test compares the merged output with the rows it expects. The cases cover
 * sorting by channel, repeated channels, and inputs that must leave the output alone or be limited
 * to 16 entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "LunoqPlayer/services/GroupMerge.h"

namespace {

// Uses the current nCount as the index into all four arrays and then raises it, so entries keep
// the order of the calls. A group has room for 16 entries, and the caller must not add more.
void AddFile(AVFILEGroupItem_S& g, int channel, int type, const char* path) {
  int i = g.nCount++;
  g.nChannels[i] = channel;
  g.nFlags[i] = type;
  std::snprintf(g.szFiles[i], 260, "%s", path);
  std::snprintf(g.szPictures[i], 260, "%s.jpg", path);
}

std::unique_ptr<AVFILEGroupItem_S> Group() {
  auto g = std::make_unique<AVFILEGroupItem_S>();
  std::memset(g.get(), 0, sizeof *g);
  // The fourth value is wDay, which the first test reads back as 28.
  g->stStart = {2024, 2, 0, 28, 23, 59, 30, 0};
  g->nDuration = 60000;
  // A non-zero pattern, so comparing it with an output that began as zeros proves that the block
  // was copied.
  std::memset(&g->ioName, 0x5A, sizeof g->ioName);
  return g;
}

TEST(GroupMerge, OrdersByChannel) {
  auto in = Group();
  // Each channel gets its own type and path, so an array left out of the sorting would show up as
  // a mismatched row.
  AddFile(*in, 3, 1, "/r/ch3.dat");
  AddFile(*in, 0, 0, "/r/ch0.dat");
  AddFile(*in, 1, 2, "/r/ch1.dat");
  auto out = std::make_unique<ST_GroupInfo>();
  std::memset(out.get(), 0, sizeof *out);
  // The played flag and the thumbnail start out set, so the checks at the end show that the merge
  // clears them.
  out->bPlayed = 1;
  std::snprintf(out->szThumbnail, 260, "/tmp/work");
  MergeGroupRecords(out.get(), in.get());
  struct Row {
    int channel, type;
    const char* path;
  } rows[] = {{0, 0, "/r/ch0.dat"}, {1, 2, "/r/ch1.dat"}, {3, 1, "/r/ch3.dat"}};
  ASSERT_EQ(out->item.nCount, 3);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(out->item.nChannels[j], rows[j].channel);
    EXPECT_EQ(out->item.nFlags[j], rows[j].type);
    EXPECT_STREQ(out->item.szFiles[j], rows[j].path);
    EXPECT_EQ(std::string(out->item.szPictures[j]), std::string(rows[j].path) + ".jpg");
  }
  EXPECT_EQ(out->item.nDuration, 60000);
  EXPECT_EQ(out->item.stStart.wDay, 28);
  EXPECT_EQ(std::memcmp(&out->item.ioName, &in->ioName, sizeof in->ioName), 0);
  EXPECT_EQ(out->bPlayed, 0);
  EXPECT_EQ(out->szThumbnail[0], '\0');
}

// Channel 2 comes twice. Its second file is dropped, so three entries become two, sorted as
// channel 1 and then channel 2.
TEST(GroupMerge, FirstFileOfAChannelWins) {
  auto in = Group();
  AddFile(*in, 2, 0, "/r/first.dat");
  AddFile(*in, 2, 1, "/r/second.dat");
  AddFile(*in, 1, 0, "/r/one.dat");
  auto out = std::make_unique<ST_GroupInfo>();
  std::memset(out.get(), 0, sizeof *out);
  MergeGroupRecords(out.get(), in.get());
  ASSERT_EQ(out->item.nCount, 2);
  EXPECT_STREQ(out->item.szFiles[0], "/r/one.dat");
  EXPECT_STREQ(out->item.szFiles[1], "/r/first.dat");
}

TEST(GroupMerge, EmptyNullAndOversizedRecords) {
  auto out = std::make_unique<ST_GroupInfo>();
  // With every byte preset, the comparison below reveals a write to any field by the three calls
  // that must do nothing.
  std::memset(out.get(), 0x33, sizeof *out);
  auto before = std::make_unique<ST_GroupInfo>(*out);
  auto in = Group();
  MergeGroupRecords(out.get(), in.get());  // no files
  in->nCount = -4;
  MergeGroupRecords(out.get(), in.get());
  MergeGroupRecords(out.get(), nullptr);
  EXPECT_EQ(std::memcmp(out.get(), before.get(), sizeof *out), 0);

  // A count above 16 is outside the record: only the 16 entries are read.
  in = Group();
  // Entry i gets channel 15 - i, so sorting reverses the list and entry 0 ends up as output entry
  // 15.
  for (int i = 0; i < 16; ++i) AddFile(*in, 15 - i, 0, "/r/f.dat");
  // Set after the filling, because AddFile uses nCount as its index.
  in->nCount = 1000;
  in->szFiles[0][259] = 'x';  // unterminated path stays inside its entry
  MergeGroupRecords(out.get(), in.get());
  EXPECT_EQ(out->item.nCount, 16);
  EXPECT_EQ(out->item.nChannels[15], 15);
  EXPECT_EQ(out->item.szFiles[15][259], '\0');
}

}  // namespace
