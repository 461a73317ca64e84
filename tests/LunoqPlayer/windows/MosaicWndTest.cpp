// The mosaic editor windows offscreen: placement from the record's
// fractions, the hit-test table, moves and sizes held inside the surface,
// the close button and the order of the close, the region images, and the
// pixelated preview of the surface's picture.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "LunoqPlayer/services/Messages.h"
#include "PaneTestSupport.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/WndMosaic.h"

namespace {

using lunoq::test::PaneSettings;
using W = CWndMosaic;

MosaicRegion Region(float l, float t, float r, float b, int flag = 0, int block = 3) {
  MosaicRegion region{};
  region.flag = flag;
  region.blockSize = block;
  region.left = l;
  region.top = t;
  region.right = r;
  region.bottom = b;
  return region;
}

// A pane whose surface is 400 x 300.
struct Pane {
  PaneSettings settings{"[VIDEO]\nFILMMODE=1\n"};
  CWndVideo pane;
  Pane() {
    pane.resize(404, 302);
    pane.show();
  }
  CWndView* Surface() { return pane.Surface(); }
  CWndMosaic* Add(const MosaicRegion& region) {
    Surface()->SetMosaicRegions({region});
    return Surface()->MosaicWindows().back();
  }
};

TEST(MosaicWnd, PlacedAtTheRecordsFractions) {
  Pane p;
  struct Case {
    MosaicRegion region;
    QRect rect;
  } cases[] = {
      {Region(0.25f, 0.5f, 0.75f, 1.0f), QRect(100, 150, 200, 150)},
      {Region(0.0f, 0.0f, 1.0f, 1.0f), QRect(0, 0, 400, 300)},
      {Region(0.333f, 0.333f, 0.667f, 0.667f), QRect(133, 99, 133, 101)},  // truncated, not rounded
  };
  for (const Case& c : cases) EXPECT_EQ(p.Add(c.region)->geometry(), c.rect);
  // An empty rectangle leaves the window where it is.
  CWndMosaic* window = p.Add(Region(0.5f, 0.5f, 0.5f, 0.9f));
  const QRect before = window->geometry();
  window->Place();
  EXPECT_EQ(window->geometry(), before);
}

TEST(MosaicWnd, HitTestTable) {
  const QRect r(100, 100, 100, 80);  // inside rectangle shrunk by 5: 105..194 x 105..174
  struct Case {
    QPoint point;
    int hit;
  } cases[] = {
      {{150, 140}, W::HTCAPTION},  {{101, 140}, W::HTLEFT},       {{198, 140}, W::HTRIGHT},
      {{150, 101}, W::HTTOP},      {{150, 178}, W::HTBOTTOM},     {{101, 101}, W::HTTOPLEFT},
      {{198, 101}, W::HTTOPRIGHT}, {{101, 178}, W::HTBOTTOMLEFT}, {{198, 178}, W::HTBOTTOMRIGHT},
      {{105, 105}, W::HTCAPTION},  {{104, 140}, W::HTLEFT},       {{50, 50}, W::HTCAPTION},  // outside
  };
  for (const Case& c : cases) EXPECT_EQ(W::HitTest(r, c.point), c.hit) << c.point.x() << "," << c.point.y();
}

TEST(MosaicWnd, MovesStayInsideTheSurfaceWithTheirSize) {
  const QRect bounds(0, 0, 400, 300);
  struct Case {
    QRect proposed, kept;
  } cases[] = {
      {QRect(-30, 50, 100, 80), QRect(0, 50, 100, 80)},  {QRect(350, 50, 100, 80), QRect(300, 50, 100, 80)},
      {QRect(50, -10, 100, 80), QRect(50, 0, 100, 80)},  {QRect(50, 260, 100, 80), QRect(50, 220, 100, 80)},
      {QRect(-5, 290, 100, 80), QRect(0, 220, 100, 80)}, {QRect(10, 10, 100, 80), QRect(10, 10, 100, 80)},
  };
  for (const Case& c : cases) EXPECT_EQ(W::KeepInside(c.proposed, bounds), c.kept);
}

TEST(MosaicWnd, SizingKeepsTheMinimumAndTheSurface) {
  const QRect bounds(0, 0, 400, 300);
  const QRect start(100, 100, 100, 80);
  struct Case {
    int hit, dx, dy;
    QRect result;
  } cases[] = {
      {W::HTRIGHT, -200, 0, QRect(100, 100, 22, 80)},          {W::HTLEFT, 200, 0, QRect(178, 100, 22, 80)},
      {W::HTBOTTOM, 0, -100, QRect(100, 100, 100, 22)},        {W::HTTOPLEFT, -500, -500, QRect(0, 0, 200, 180)},
      {W::HTBOTTOMRIGHT, 500, 500, QRect(100, 100, 300, 200)}, {W::HTTOP, 0, 10, QRect(100, 110, 100, 70)},
  };
  for (const Case& c : cases) EXPECT_EQ(W::SizeBy(start, c.hit, c.dx, c.dy, bounds), c.result) << c.hit;
}

TEST(MosaicWnd, DragPastTheEdgeStopsAtIt) {
  Pane p;
  CWndMosaic* window = p.Add(Region(0.25f, 0.5f, 0.75f, 1.0f));  // (100, 150) 200 x 150
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(100, 70));
  lunoq::test::MouseMove(window, QPoint(100 - 300, 70), Qt::LeftButton);
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(100 - 300, 70));
  EXPECT_EQ(window->geometry(), QRect(0, 150, 200, 150));
}

TEST(MosaicWnd, CloseButtonWhileHoveredAndTheCloseOrder) {
  Pane p;
  CWndMosaic* window = p.Add(Region(0.25f, 0.25f, 0.75f, 0.75f));  // 200 x 150
  CCxButton* button = window->CloseButton();
  EXPECT_FALSE(button->isVisibleTo(window));
  EXPECT_EQ(button->geometry(), QRect(200 - 16 - 3, 3, 16, 16));
  QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), window->mapToGlobal(QPointF(50, 50)));
  QApplication::sendEvent(window, &enter);
  EXPECT_TRUE(button->isVisibleTo(window));
  // The light frame is drawn only while the button shows.
  EXPECT_EQ(window->grab().toImage().pixelColor(0, 60), QColor(248, 248, 248));

  // The surface hears of the close (sent) before the window's own WM_CLOSE (posted) arrives.
  static_assert(WM_MOSAIC_WND_CLOSED == 0x1445);
  std::vector<std::string> order;
  lunoq::ui::HandleOf(p.Surface())->SetHandler(WM_MOSAIC_WND_CLOSED, [&](uintptr_t w, intptr_t l) {
    order.push_back("closed 0x1445");
    EXPECT_EQ(reinterpret_cast<CWndMosaic*>(w), window);
    return p.Surface()->OnMosaicWndClosed(w, l);
  });
  QPointer<CWndMosaic> alive(window);
  QObject::connect(window, &QObject::destroyed, [&] { order.push_back("destroyed"); });
  button->click();
  EXPECT_EQ(order, std::vector<std::string>{"closed 0x1445"});
  EXPECT_TRUE(p.Surface()->MosaicWindows().empty());
  EXPECT_TRUE(alive);  // WM_CLOSE is only posted
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return alive.isNull(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"closed 0x1445", "destroyed"}));
}

TEST(MosaicWnd, RegionImagesReplaceOrUpdate) {
  Pane p;
  CWndMosaic* window = p.Add(Region(0.1f, 0.1f, 0.4f, 0.4f));
  auto image = [](int w, int h, uint8_t blue, std::vector<uint8_t>& pixels) {
    const int row = (w * 3 + 3) / 4 * 4;
    pixels.assign(static_cast<size_t>(row) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * row + x * 3] = blue;
    MosaicRegionImage out{};
    out.width = w;
    out.height = h;
    out.bits = 24;
    out.bytes = static_cast<int32_t>(pixels.size());
    out.pixels = pixels.data();
    return out;
  };
  std::vector<uint8_t> a, b, c;
  EXPECT_EQ(window->TakeRegionImage(image(5, 4, 200, a)), 1);
  ASSERT_EQ(window->RegionImage().size(), QSize(5, 4));
  const uchar* bits = window->RegionImage().constBits();
  EXPECT_EQ(window->RegionImage().pixelColor(0, 0), QColor(0, 0, 200));
  // Same size: the pixels change in the same image.
  window->TakeRegionImage(image(5, 4, 90, b));
  EXPECT_EQ(window->RegionImage().constBits(), bits);
  EXPECT_EQ(window->RegionImage().pixelColor(4, 3), QColor(0, 0, 90));
  // A new size makes a new image.
  window->TakeRegionImage(image(7, 3, 30, c));
  EXPECT_EQ(window->RegionImage().size(), QSize(7, 3));
  EXPECT_EQ(window->grab().toImage().pixelColor(50, 50), QColor(0, 0, 30));
  // A short buffer is refused.
  window->TakeRegionImage(image(8, 8, 10, a));
  EXPECT_EQ(window->RegionImage().size(), QSize(8, 8));
  MosaicRegionImage bad = image(9, 9, 10, b);
  bad.bytes = 10;
  window->TakeRegionImage(bad);
  EXPECT_EQ(window->RegionImage().size(), QSize(8, 8));

  // A black region drops every image.
  CWndMosaic* black = p.Add(Region(0.5f, 0.5f, 0.9f, 0.9f, 1));
  EXPECT_EQ(black->TakeRegionImage(image(5, 4, 200, a)), 1);
  EXPECT_TRUE(black->RegionImage().isNull());
}

TEST(MosaicWnd, PreviewPixelatesTheSurfacesPicture) {
  Pane p;
  // The main window's background: left half red, right half green, one blue pixel at (100, 100).
  lunoq::test::TempDir dir;
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 0));
  for (int y = 0; y < 300; ++y)
    for (int x = 200; x < 400; ++x) picture.setPixelColor(x, y, QColor(0, 255, 0));
  picture.setPixelColor(100, 100, QColor(0, 0, 255));
  ASSERT_TRUE(picture.save(QString::fromStdString(dir / "bg.png")));
  CCxImg background;
  ASSERT_EQ(background.Load(dir / "bg.png"), 1);
  p.Surface()->SetBackgroundImage(&background);

  // Block size 3: blocks of 9 x 9 from the window's corner, coloured by their first pixel.
  CWndMosaic* window = p.Add(Region(0.25f, 1.0f / 3, 0.75f, 2.0f / 3));  // (100, 100) 200 x 100
  const QImage& mosaic = window->MosaicImage();
  ASSERT_EQ(mosaic.size(), QSize(200, 100));
  EXPECT_EQ(mosaic.pixelColor(8, 8), QColor(0, 0, 255));
  EXPECT_EQ(mosaic.pixelColor(9, 0), QColor(255, 0, 0));
  EXPECT_EQ(mosaic.pixelColor(0, 9), QColor(255, 0, 0));
  // The block that straddles the colour edge at x = 200 (window x 100) takes its first pixel: red.
  EXPECT_EQ(mosaic.pixelColor(99, 0), QColor(255, 0, 0));
  EXPECT_EQ(mosaic.pixelColor(107, 0), QColor(255, 0, 0));
  EXPECT_EQ(mosaic.pixelColor(108, 0), QColor(0, 255, 0));
  EXPECT_EQ(window->grab().toImage().pixelColor(4, 4), QColor(0, 0, 255));

  // A black region shows black.
  CWndMosaic* black = p.Add(Region(0.0f, 0.0f, 0.1f, 0.1f, 1));
  EXPECT_EQ(black->MosaicImage().pixelColor(5, 5), QColor(0, 0, 0));
}

}  // namespace
