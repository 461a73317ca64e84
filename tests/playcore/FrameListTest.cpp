/*
 * Fills a list of media frames through Push, applies one operation to it, and compares return
 * values, outputs and what remains. DrainPts reads the remainder by popping until the list reports
 * 0, so it leaves the list empty. Frames keep the order in which they were pushed, whatever their
 * time stamps, and the lookup and drop tests depend on that.
 */
#include "playcore/players/FrameList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A failed ASSERT_EQ leaves just this helper; the calling test carries on with a shorter list.
void Push(CFrameList& list, int32_t kind, int64_t pts, std::vector<uint8_t> bytes = {1, 2, 3}) {
  FrameHeader header{kind, static_cast<int32_t>(bytes.size()), pts};
  ASSERT_EQ(list.PushBack(header, bytes.data()), 1);
}

std::vector<int64_t> DrainPts(CFrameList& list) {
  std::vector<int64_t> out;
  // PopFront is given a null payload pointer below, so the bytes are discarded and just the header
  // is filled.
  FrameHeader header;
  while (list.PopFront(&header, nullptr)) out.push_back(header.pts);
  return out;
}

TEST(FrameList, EmptyListLeavesOutputsAlone) {
  CFrameList list;
  FrameHeader header{7, 7, 7};
  uint8_t buffer[4] = {9, 9, 9, 9};
  int32_t kind = 7;
  int64_t pts = 7;
  const int32_t kinds[] = {0, 1};
  EXPECT_EQ(list.PopFront(&header, buffer), 0);
  EXPECT_EQ(list.PeekFront(&header), 0);
  EXPECT_EQ(list.PeekKind(&kind), 0);
  EXPECT_EQ(list.GetFrontPts(&pts), 0);
  EXPECT_EQ(list.FindPts(&pts, kinds, 2), 0);
  EXPECT_EQ(header.kind, 7);
  EXPECT_EQ(header.length, 7);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(kind, 7);
  EXPECT_EQ(pts, 7);
}

TEST(FrameList, PopCopiesThePayloadAndKeepsOrder) {
  CFrameList list;
  Push(list, 0, 100, {1, 2, 3, 4});
  Push(list, 2, 50, {});
  Push(list, 1, 200, {5});
  EXPECT_EQ(list.GetCount(), 3);
  FrameHeader header;
  uint8_t buffer[8] = {};
  ASSERT_EQ(list.PopFront(&header, buffer), 1);
  EXPECT_EQ(header.kind, 0);
  EXPECT_EQ(header.length, 4);
  EXPECT_EQ(header.pts, 100);
  EXPECT_EQ(buffer[3], 4);
  // A zero-length frame is counted and pops with length 0.
  ASSERT_EQ(list.PopFront(&header, buffer), 1);
  EXPECT_EQ(header.length, 0);
  EXPECT_EQ(header.pts, 50);
  int32_t kind = -1;
  ASSERT_EQ(list.PeekKind(&kind), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(FrameList, DropThroughComparesUnsigned) {
  struct Case {
    std::vector<int64_t> pts;
    uint64_t time;
    std::vector<int64_t> left;
  };
  // With time 6 the list 5, 9, 3, 12 loses 5 and 3: the drop does not stop at 9, the first later
  // frame. A stamp equal to the time goes too, as both zeros do with time 0.
  const Case cases[] = {
      {{5, 9, 3, 12}, 6, {9, 12}},
      {{0, 4, 0, 1}, 0, {4, 1}},
      {{-1, 3}, 1000, {-1}},  // the top bit set counts as later than any smaller value
      {{}, 5, {}},
  };
  for (const Case& c : cases) {
    CFrameList list;
    for (int64_t pts : c.pts) Push(list, 2, pts);
    list.DropThrough(c.time);
    EXPECT_EQ(DrainPts(list), c.left) << "time " << c.time;
  }
}

TEST(FrameList, FindPtsMatchesAnyGivenKind) {
  CFrameList list;
  Push(list, 3, 10);
  Push(list, 1, 20);
  Push(list, 0, 30);
  int64_t pts = -1;
  const int32_t video[] = {0, 1};
  const int32_t audio[] = {2};
  // Position in the list decides, not the order of the kinds: kind 1 at 20 stands before kind 0 at
  // 30.
  EXPECT_EQ(list.FindPts(&pts, video, 2), 1);
  EXPECT_EQ(pts, 20);
  pts = -1;
  EXPECT_EQ(list.FindPts(&pts, audio, 1), 0);
  EXPECT_EQ(list.FindPts(&pts, video, 0), 0);
  EXPECT_EQ(pts, -1);
  EXPECT_EQ(list.Clear(), 1);
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
