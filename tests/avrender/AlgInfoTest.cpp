// The detection-report queue, its one-second hold and the class labels.
#include <gtest/gtest.h>

#include <vector>

#include "avrender/BaseDisplayer.h"

using namespace avrender;

namespace {

// Drives the report queue of BaseDisplayer with a clock that the tests set by hand. Push queues a
// report, DrawYUV420 leads to Display and UpdateAlgInfo, and the displayer below records the class
// id of each report drawn. Tests that depend on the hold install FakeTick before they draw, then
// move g_now to either side of the 1000 ms limit.
uint64_t g_now = 5000;
uint64_t FakeTick() { return g_now; }

class CountingDisplayer : public BaseDisplayer {
 public:
  int Display(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint32_t, uint32_t, uint32_t) override {
    UpdateAlgInfo();
    return 0;
  }
  // Records only when a report is current, so the length of drawn counts the pictures that carried
  // boxes.
  void DrawAlgInfo() override {
    if (m_bHasAlgInfo) drawn.push_back(m_curAlgInfo.classId[0]);
  }
  std::vector<int> drawn;
};

// The arrays hold 12 entries, so a count of 13 has to be refused before any entry is read. Only
// the class id varies, which makes it the mark that tells reports apart.
void Push(BaseDisplayer& d, int count, uint16_t cls) {
  std::vector<uint16_t> a(12, 5), c(12, cls);
  d.PushAlgInfo(count, a.data(), a.data(), a.data(), a.data(), c.data(), a.data(), a.data(), a.data(), 2);
}

TEST(AlgInfo, CountOutsideRangeQueuesNothing) {
  CountingDisplayer d;
  Push(d, 13, 1);
  Push(d, -1, 1);
  EXPECT_EQ(d.AlgQueueLength(), 0u);
  // Zero is a valid count: it queues a report without boxes, which still takes a place in the
  // queue.
  Push(d, 0, 1);
  AlgInfoRecord r;
  ASSERT_EQ(d.PopAlgInfo(&r), 1);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.classId[0], 0);  // entries beyond the count are zero
  EXPECT_EQ(d.PopAlgInfo(&r), 0);
}

TEST(AlgInfo, ReportsPairWithPicturesAndHoldForOneSecond) {
  CountingDisplayer d;
  d.SetTickSource(FakeTick);
  g_now = 5000;
  Push(d, 1, 1);
  Push(d, 1, 2);
  Push(d, 1, 3);
  for (int i = 0; i < 3; ++i) d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.drawn, (std::vector<int>{1, 2, 3}));
  d.drawn.clear();
  // Pictures without reports: the last boxes stay for 1000 ms after the last report.
  g_now = 5999;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.drawn.size(), 1u);
  // The hold ends exactly at the limit: 5999 - 5000 = 999 still draws, 6000 - 5000 = 1000 does
  // not.
  g_now = 6000;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.drawn.size(), 1u);  // gone
  // A new report shows at once and restarts the hold.
  Push(d, 1, 4);
  // The report was pushed at 6000 but is taken at 7000, and the hold counts from then: 7999 still
  // draws, 8000 does not.
  g_now = 7000;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.drawn.back(), 4);
  g_now = 7999;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.drawn.size(), 3u);
  g_now = 8000;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.drawn.size(), 3u);
}

TEST(AlgInfo, FirstReportIsStampedAtTheFirstPictureWithout) {
  CountingDisplayer d;
  d.SetTickSource(FakeTick);
  g_now = 10000;
  Push(d, 1, 6);
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);  // taken, not stamped
  g_now = 20000;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);  // stamped now, drawn
  g_now = 20999;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  g_now = 21000;
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  // The hold runs from 20000, so the pictures at 10000, 20000 and 20999 draw the report and the
  // one at 21000 does not.
  EXPECT_EQ(d.drawn, (std::vector<int>{6, 6, 6}));
}

TEST(AlgInfo, PausedRedrawsWithoutConsuming) {
  CountingDisplayer d;
  d.SetTickSource(FakeTick);
  Push(d, 1, 1);
  d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  Push(d, 1, 2);
  d.SetPause(1);
  for (int i = 0; i < 3; ++i) d.DrawYUV420(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(d.AlgQueueLength(), 1u);
  // One draw before the pause and three during it all show report 1, while report 2 stays queued.
  // The clock stands still here, so the hold cannot run out.
  EXPECT_EQ(d.drawn, (std::vector<int>{1, 1, 1, 1}));
}

TEST(AlgInfo, QueueIsBoundedDroppingTheOldest) {
  CountingDisplayer d;
  for (int i = 0; i < 1000; ++i) Push(d, 1, static_cast<uint16_t>(i));
  EXPECT_EQ(d.AlgQueueLength(), kAlgQueueLimit);
  AlgInfoRecord r;
  d.PopAlgInfo(&r);
  // Ids run from 0 to 999 and the newest kAlgQueueLimit of them remain, so the oldest one left is
  // 1000 minus the limit.
  EXPECT_EQ(r.classId[0], 1000 - static_cast<int>(kAlgQueueLimit));
}

// Ids outside the table, on either side, give "Unk" and still return 1; only a null buffer returns
// 0. Id 0 has its own label, "unknown".
TEST(AlgInfo, ClassNames) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {{0, "unknown"}, {1, "Person"},  {2, "car"},         {3, "bus"}, {4, "truck"},
               {5, "minibus"}, {6, "vehicle"}, {7, "non-vehicle"}, {8, "Unk"}, {-1, "Unk"}};
  for (const Case& c : cases) {
    char buf[64] = {0};
    EXPECT_EQ(GetAlgClassName(buf, c.id), 1);
    EXPECT_STREQ(buf, c.name);
  }
  EXPECT_EQ(GetAlgClassName(nullptr, 1), 0);
}

}  // namespace
