// The program's own scroll bar: thumb geometry, positions from points,
// clicks, drags and the wheel, and its two messages.
#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

#include "MessageRecorder.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/windows/PickerSlider.h"

namespace {

using lunoq::test::MessageRecorder;
using lunoq::test::RecordedMessage;

constexpr int kId = 601;

struct Bar {
  MessageRecorder owner{{WM_CURVE_SCROLL_SET, WM_CURVE_SCROLL_TRACK}};
  CWndPickerSlider slider{nullptr, kId};
  Bar(int w, int h, int minimum, int maximum, int page) {
    slider.resize(w, h);
    slider.SetRange(minimum, maximum);
    slider.SetPage(page);
    slider.SetNotify(owner.Handle(), WM_CURVE_SCROLL_SET, WM_CURVE_SCROLL_TRACK);
    slider.show();
  }
  RECT Thumb() {
    RECT r;
    slider.GetThumbRect(&r);
    return r;
  }
  void Wheel(int delta) {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &e);
  }
};

TEST(PickerSliderTest, ThumbFollowsPositionAndPage) {
  struct Case {
    int w, h, maximum, page, pos;
    RECT thumb;
  } cases[] = {
      {200, 10, 20, 7, 13, {130, 0, 200, 10}}, {200, 10, 20, 7, 6, {60, 0, 130, 10}},
      {200, 10, 1000, 10, 0, {0, 0, 20, 10}},   // 2 px would be too thin: 20
      {10, 200, 20, 7, 13, {0, 130, 10, 200}},  // vertical: the same along y
      {10, 200, 1000, 10, 0, {0, 0, 10, 50}},   // vertical minimum 50
      {20, 10, 20, 7, 13, {0, 0, 20, 10}},      // no room to move: stays in the track
  };
  for (const Case& c : cases) {
    Bar bar(c.w, c.h, 0, c.maximum, c.page);
    bar.slider.SetPos(c.pos);
    const RECT t = bar.Thumb();
    EXPECT_EQ(t.left, c.thumb.left) << c.w << "x" << c.h << " pos " << c.pos;
    EXPECT_EQ(t.top, c.thumb.top);
    EXPECT_EQ(t.right, c.thumb.right);
    EXPECT_EQ(t.bottom, c.thumb.bottom);
  }
}

TEST(PickerSliderTest, PositionFromPointWithoutDividingByZero) {
  struct Case {
    int w, h, maximum, page, x, y, pos;
  } cases[] = {
      {200, 10, 20, 7, 60, 5, 6},                                  // the thumb's leading edge at the point
      {200, 10, 20, 7, 500, 5, 13},                                // beyond the track: the largest position
      {200, 10, 20, 7, -40, 5, 0},  {200, 10, 20, 20, 60, 5, -1},  // the page covers everything
      {200, 10, 5, 5, 60, 5, -1},   {20, 10, 20, 7, 3, 5, 0},      // a track no longer than its thumb
      {20, 10, 20, 7, 15, 5, 13},   {10, 40, 20, 7, 5, 30, 13},    // vertical, shorter than its 50 px thumb
      {0, 0, 20, 7, 0, 0, -1},                                     // no client area
  };
  for (const Case& c : cases) {
    Bar bar(c.w, c.h, 0, c.maximum, c.page);
    EXPECT_EQ(bar.slider.PosFromPoint(c.x, c.y), c.pos) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST(PickerSliderTest, ClampsAndEmptyRange) {
  Bar bar(200, 10, 0, 20, 7);
  bar.slider.SetPos(50);
  EXPECT_EQ(bar.slider.GetPos(), 13);
  bar.slider.SetPos(-3);
  EXPECT_EQ(bar.slider.GetPos(), 0);
  bar.slider.SetRange(5, 2);  // reversed: 0..0
  EXPECT_EQ(bar.slider.GetMin(), 0);
  EXPECT_EQ(bar.slider.GetMax(), 0);
  RECT none;
  EXPECT_EQ(bar.slider.GetThumbRect(&none), 0);
  EXPECT_TRUE(bar.owner.got.empty());
}

TEST(PickerSliderTest, ClicksAndWheelStepOneUnitAndNotify) {
  Bar bar(200, 10, 0, 20, 7);
  bar.slider.SetPos(6);  // thumb 60..130
  QTest::mouseClick(&bar.slider, Qt::LeftButton, {}, QPoint(20, 5));
  EXPECT_EQ(bar.slider.GetPos(), 5);  // one unit, not a page
  QTest::mouseClick(&bar.slider, Qt::LeftButton, {}, QPoint(190, 5));
  EXPECT_EQ(bar.slider.GetPos(), 6);
  const std::vector<RecordedMessage> clicks{{WM_CURVE_SCROLL_SET, kId, 5}, {WM_CURVE_SCROLL_SET, kId, 6}};
  EXPECT_EQ(bar.owner.got, clicks);

  bar.owner.got.clear();
  bar.slider.SetPos(0);
  bar.Wheel(120);  // to -1: ignored
  EXPECT_TRUE(bar.owner.got.empty());
  bar.Wheel(-120);
  EXPECT_EQ(bar.slider.GetPos(), 1);
  bar.slider.SetPos(13);
  bar.Wheel(-120);  // 14 lies in 0..20 but past P: clamped, unchanged, no message
  EXPECT_EQ(bar.slider.GetPos(), 13);
  bar.Wheel(0);
  const std::vector<RecordedMessage> wheel{{WM_CURVE_SCROLL_SET, kId, 1}};
  EXPECT_EQ(bar.owner.got, wheel);
}

TEST(PickerSliderTest, DragTracksLiveAndSetsFromTheRelease) {
  Bar bar(200, 10, 0, 20, 7);
  bar.slider.SetPos(0);  // thumb 0..70
  QTest::mousePress(&bar.slider, Qt::LeftButton, {}, QPoint(10, 5));
  ASSERT_TRUE(bar.slider.IsDragging());
  QMouseEvent move(QEvent::MouseMove, QPointF(70, 5), QPointF(70, 5), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&bar.slider, &move);
  EXPECT_EQ(bar.slider.GetTrackPos(), 6);  // 13 x 60 / 130
  EXPECT_EQ(bar.slider.GetPos(), 0);
  QTest::mouseRelease(&bar.slider, Qt::LeftButton, {}, QPoint(70, 5));
  EXPECT_FALSE(bar.slider.IsDragging());
  EXPECT_EQ(bar.slider.GetPos(), 7);  // the leading edge at the release point
  const std::vector<RecordedMessage> drag{{WM_CURVE_SCROLL_TRACK, kId, 6}, {WM_CURVE_SCROLL_SET, kId, 7}};
  EXPECT_EQ(bar.owner.got, drag);

  // The whole range on one page: no tracking, and the release gives the minimum.
  Bar full(200, 10, 0, 20, 20);
  full.slider.SetPos(0);
  QTest::mousePress(&full.slider, Qt::LeftButton, {}, QPoint(10, 5));
  QApplication::sendEvent(&full.slider, &move);
  QTest::mouseRelease(&full.slider, Qt::LeftButton, {}, QPoint(70, 5));
  EXPECT_TRUE(full.owner.got.empty());
  EXPECT_EQ(full.slider.GetPos(), 0);
}

}  // namespace
