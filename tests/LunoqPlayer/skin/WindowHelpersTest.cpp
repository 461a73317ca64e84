// The general helpers that draw, measure text or move windows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>

#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// Drops the alpha byte so only red, green and blue are compared; the expected values go through
// the same mask.
QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

TEST(WindowHelpers, FitWindowToRectByMode) {
  // Input is four edges, the result is x, y, width, height. Mode 2 in 400x400 gives height 400 * 9
  // / 16 = 225 and top (400 - 225) / 2 = 87, the half pixel dropped. In 800x400 the height limits
  // instead: width 400 * 16 / 9 = 711, left (800 - 711) / 2 = 44.
  struct {
    int left, top, right, bottom, mode;
    QRect fitted;
  } cases[] = {
      {0, 0, 400, 400, 2, QRect(0, 87, 400, 225)},     // 16:9
      {0, 0, 400, 400, 3, QRect(0, 50, 400, 300)},     // 4:3
      {10, 20, 410, 420, 1, QRect(10, 20, 400, 400)},  // the whole rectangle
      {0, 0, 300, 200, 7, QRect(0, 0, 300, 200)},      // its own ratio
      {0, 0, 800, 400, 2, QRect(44, 0, 711, 400)},     // wide: the full height
      {100, 100, 100, 300, 2, QRect()},                // empty
      {0, 300, 400, 100, 1, QRect()},                  // inverted
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitRectForMode(c.left, c.top, c.right, c.bottom, c.mode), c.fitted)
        << c.left << "," << c.top << "," << c.right << "," << c.bottom << " mode " << c.mode;
    QWidget window;
    // A start geometry that no case yields, so an empty or inverted rectangle is seen to leave the
    // window where it was.
    window.setGeometry(1, 2, 3, 4);
    FitWindowToRect(&window, c.left, c.top, c.right, c.bottom, c.mode);
    EXPECT_EQ(window.geometry(), c.fitted.isEmpty() ? QRect(1, 2, 3, 4) : c.fitted);
  }
  // A null window must be accepted; the check is that the call returns.
  FitWindowToRect(nullptr, 0, 0, 10, 10, 1);
}

TEST(WindowHelpers, TextWidthsOfNullEmptyAndPartialTexts) {
  const QFont font = CreateUIFontOfHeight(14, 400);
  EXPECT_EQ(font.pixelSize(), 14);
  // Stays -1 through the three calls with nothing to measure: a zero width must not write the
  // height.
  int height = -1;
  EXPECT_EQ(GetTextWidth(font, QString(), 5, &height), 0);
  EXPECT_EQ(GetTextWidth(font, QStringLiteral(""), 5, &height), 0);
  EXPECT_EQ(GetTextWidth(font, QStringLiteral("abc"), 0, &height), 0);
  EXPECT_EQ(height, -1);
  const int whole = GetCStringWidth(font, QStringLiteral("通道 Channel"), &height);
  EXPECT_GT(whole, 0);
  EXPECT_GT(height, 0);
  // Widths depend on the installed fonts, so only their order is checked: two characters are
  // narrower than the whole text.
  EXPECT_LT(GetTextWidth(font, QStringLiteral("通道 Channel"), 2), whole);
  EXPECT_GT(GetTextWidthWithFont(24, QStringLiteral("Channel"), -1),
            GetTextWidthWithFont(10, QStringLiteral("Channel"), -1));
  EXPECT_FALSE(IsWindows7());
}

TEST(WindowHelpers, WorkAreaRegionsFramesAndBitmapFiles) {
  // If the call wrote nothing, right - left would be 0 and the check below would fail.
  RECT area{-1, -1, -1, -1};
  GetWorkArea(&area);
  EXPECT_GT(area.right - area.left, 0);
  EXPECT_GT(area.bottom - area.top, 0);

  QWidget window;
  window.resize(60, 40);
  SetRoundClientRgn(&window, 10, 10);
  // The rounding cuts the corner pixel out of the mask, while the centre of the 60x40 window stays
  // in.
  EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(window.mask().contains(QPoint(30, 20)));
  SetRoundClientRgn(nullptr, 10, 10);

  QImage canvas(40, 40, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter p(&canvas);
    const QPen before = p.pen();
    DrawFrameRectWidth(&p, RECT{10, 10, 30, 30}, RGB(255, 0, 0), 3);  // left/top moved in by 1
    DrawFrameRect(&p, RECT{0, 0, 5, 5}, RGB(0, 0, 255));
    EXPECT_EQ(p.pen(), before);  // the painter as it was
  }
  EXPECT_EQ(At(canvas, 11, 20), qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(At(canvas, 20, 11), qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(At(canvas, 29, 20), qRgb(255, 0, 0) & 0xFFFFFF);
  // Only the frame is painted; the inside keeps the canvas colour.
  EXPECT_EQ(At(canvas, 20, 20), qRgb(255, 255, 255) & 0xFFFFFF);
  EXPECT_EQ(At(canvas, 0, 2), qRgb(0, 0, 255) & 0xFFFFFF);
  EXPECT_EQ(At(canvas, 4, 2), qRgb(0, 0, 255) & 0xFFFFFF);
  EXPECT_EQ(At(canvas, 5, 2), qRgb(255, 255, 255) & 0xFFFFFF);  // right lies outside

  QTemporaryDir dir;
  const std::string bmp = dir.path().toStdString() + "/green.bmp";
  QImage green(4, 3, QImage::Format_RGB32);
  green.fill(QColor(0, 200, 0));
  ASSERT_TRUE(green.save(QString::fromStdString(bmp), "BMP"));
  const std::string junk = dir.path().toStdString() + "/junk.bmp";
  std::ofstream(junk) << "BMnot really";
  canvas.fill(Qt::white);
  {
    QPainter p(&canvas);
    // The file is 4x3, so green at (18, 8) can only come from scaling it to 20x10.
    DrawBitmapFile(&p, bmp, QRect(0, 0, 20, 10));  // stretched
    DrawBitmapFile(&p, junk, QRect(0, 20, 20, 10));
    DrawBitmapFile(&p, "/nonexistent.bmp", QRect(20, 20, 20, 10));
  }
  EXPECT_EQ(At(canvas, 18, 8), qRgb(0, 200, 0) & 0xFFFFFF);
  EXPECT_EQ(At(canvas, 25, 5), qRgb(255, 255, 255) & 0xFFFFFF);
  // The junk file begins with the bitmap signature but holds no valid header, so its target area
  // must stay white.
  EXPECT_EQ(At(canvas, 5, 25), qRgb(255, 255, 255) & 0xFFFFFF);
}

}  // namespace
