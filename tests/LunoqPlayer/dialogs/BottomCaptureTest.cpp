// The capture popup: Enter and Esc leaving it open, its size, its hiding after two seconds, and
// the one click message it posts to its notify window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QtTest/QTest>

#include "LunoqPlayer/services/Messages.h"
#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/dialogs/DlgBottom.h"
#include "support/FakeWindow.h"

namespace {

using lunoq::test::SpinUntil;

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TEST(CapturePopup, HidesAfterTwoSecondsAndDrawsItsFrame) {
  CDlgCapture capture;
  capture.show();
  EXPECT_EQ(capture.geometry(), QRect(0, 0, 80, 60));
  EXPECT_TRUE(capture.IsHideTimerSet());
  QTest::keyClick(&capture, Qt::Key_Return);
  QTest::keyClick(&capture, Qt::Key_Escape);
  EXPECT_TRUE(capture.isVisible());
  // No picture: the frame alone, dark inside, grey and white rims.
  const QImage shot = capture.grab().toImage();
  EXPECT_EQ(At(shot, 40, 30), qRgb(40, 40, 40) & 0xFFFFFF);
  EXPECT_EQ(At(shot, 40, 1), qRgb(180, 180, 180) & 0xFFFFFF);
  EXPECT_EQ(At(shot, 40, 2), qRgb(255, 255, 255) & 0xFFFFFF);
  QElapsedTimer shown;
  shown.start();
  ASSERT_TRUE(SpinUntil([&] { return !capture.isVisible(); }, 10000));
  EXPECT_GE(shown.elapsed(), 1800);  // not before its two seconds
  EXPECT_FALSE(capture.IsHideTimerSet());
}

TEST(CapturePopup, AClickPostsOneMessageAndHides) {
  lunoq::FakeWindow main(800, 600);
  CDlgCapture capture;
  capture.SetNotifyWnd(&main);
  capture.show();
  QTest::mouseClick(&capture, Qt::LeftButton, {}, QPoint(40, 30));
  EXPECT_FALSE(capture.isVisible());
  lunoq::WindowMessage m{};
  ASSERT_TRUE(main.TakeMessage(&m));
  EXPECT_EQ(m.message, WM_CAPTURE_CLICKED);
  EXPECT_EQ(m.message, 0x1429u);
  EXPECT_EQ(m.wParam, 1030u);
  EXPECT_EQ(m.lParam, 0);
  EXPECT_FALSE(main.TakeMessage(&m));
  // Without a notify window a click does nothing.
  CDlgCapture alone;
  alone.show();
  QTest::mouseClick(&alone, Qt::LeftButton, {}, QPoint(40, 30));
  EXPECT_TRUE(alone.isVisible());
}

}  // namespace
