// The playback page as a user meets it, offscreen: the top bar over the
// page with a four-pane grid and its control bar, the thumbnail strip, and
// the curve panel on the channel strip of a day with four channels. Written
// as screenshots/playback_page.png in the build folder and checked by
// sampled pixels.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstring>

#include "GridTestSupport.h"
#include "LunoqPlayer/services/Language.h"
#include "playback/QuietPageMainCalls.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "playback/PlaybackPageSupport.h"
#include "LunoqPlayer/playback/VideoGrid.h"

namespace {

using lunoq::test::ScopedSettingsFile;
using lunoq::test::TempDir;

const QColor kChannelColours[4] = {QColor(200, 60, 50), QColor(60, 160, 80), QColor(50, 90, 200), QColor(220, 180, 40)};

// Four panes in a 2 x 2 layout with the control bar along the bottom, as the
// grid arranges them.
class FourPaneGrid : public QWidget, public IPanelVideoGrid {
 public:
  // PaneRect and resizeEvent both use this height, so the panes end where the bar begins.
  static constexpr int kBarHeight = 90;
  explicit FourPaneGrid(QWidget* parent) : QWidget(parent), bar(new CDlgCtrlBar(this)) {}
  QWidget* Widget() override { return this; }
  // The groups are ignored: the panes are painted from fixed colours whatever list the page hands
  // over.
  void SetGroupList(std::vector<ST_GroupInfo>*) override {}
  int GetCurrentGroupIndex() override { return 0; }
  void SetCtrlBarFloating(int) override {}
  // Pane i sits in column i % 2 and row i / 2, one pixel inside its cell. In an 800 x 690 widget w
  // is 400 and h is 300, so pane 3 is at (401, 301) and measures 398 x 298. Neighbouring panes
  // thus have two background pixels between them.
  QRect PaneRect(int i) const {
    const int w = width() / 2, h = (height() - kBarHeight) / 2;
    return QRect((i % 2) * w + 1, (i / 2) * h + 1, w - 2, h - 2);
  }

  CDlgCtrlBar* bar;

 protected:
  void resizeEvent(QResizeEvent*) override { bar->setGeometry(0, height() - kBarHeight, width(), kBarHeight); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 44, 52));
    for (int i = 0; i < 4; ++i) {
      const QRect pane = PaneRect(i);
      painter.fillRect(pane, kChannelColours[i]);
      painter.setPen(Qt::white);
      // The label stays in the top left corner, which leaves the pane's centre in the flat colour
      // that the test samples.
      painter.drawText(pane.adjusted(8, 6, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("CH%1").arg(i + 1));
    }
  }
};

// Makes a group of four channels with one path each; hour 8 and minute 5 give "0805_ch1.dat" for
// channel 0. The duration comes in seconds and is stored in milliseconds.
ST_GroupInfo Group(int hour, int minute, int durationS, const std::string& thumbnail) {
  ST_GroupInfo g{};
  g.item.stStart = lunoq::SystemTime{2024, 5, 0, 6, uint16_t(hour), uint16_t(minute), 0, 0};
  g.item.nDuration = durationS * 1000;
  g.item.nCount = 4;
  for (int c = 0; c < 4; ++c) {
    g.item.nChannels[c] = c;
    std::snprintf(g.item.szFiles[c], AVFILE_MAX_PATH, "/media/disk/20240506/%02d%02d_ch%d.dat", hour, minute, c + 1);
  }
  // strncpy leaves no terminator on a text that fills its limit; the last byte, already zeroed by
  // g{}, ends the string.
  std::strncpy(g.szThumbnail, thumbnail.c_str(), sizeof g.szThumbnail - 1);
  return g;
}

TEST(PlaybackPageScreenshotTest, PageWithGridControlBarStripAndChannelStrip) {
  // Declared first and so destroyed last: the page finds these settings for its whole life, and
  // the previous path comes back after it is gone.
  ScopedSettingsFile settings("[VIDEO]\nShowMap=0\n");
  CLanguage::ReleaseInstance();
  CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  TempDir pictures;
  std::vector<ST_GroupInfo> groups;
  // Hour, minute and length in seconds of each group.
  const int starts[][3] = {{8, 5, 1800}, {9, 40, 3725}, {12, 0, 900}, {15, 30, 2400}, {19, 10, 1500}};
  for (int i = 0; i < 5; ++i) {
    QImage thumb(176, 144, QImage::Format_RGB32);
    // The fifth picture takes the first colour again, as 4 % 4 is 0.
    thumb.fill(kChannelColours[i % 4].darker(130));
    const std::string path = pictures / ("thumb" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(thumb.save(QString::fromStdString(path), "JPG"));
    groups.push_back(Group(starts[i][0], starts[i][1], starts[i][2], path));
  }

  CQuietPageMainCalls mainCalls;  // outlives the page
  QWidget main;
  main.resize(1366, 768);
  auto* top = new CDlgTop(&main);
  top->setGeometry(0, 0, 1366, 44);
  // Filled in by the factory below, which holds it by reference, so it must still exist when the
  // page calls the factory.
  FourPaneGrid* grid = nullptr;
  CDlgPanelVideo::Parts parts;
  parts.grid = [&grid](QWidget* parent) {
    auto g = std::make_unique<FourPaneGrid>(parent);
    // The raw pointer is taken before the move, because g is empty afterwards and the page
    // receives the ownership.
    grid = g.get();
    return std::unique_ptr<IPanelVideoGrid>(std::move(g));
  };
  // A child of main, which deletes it. The page is given a plain pointer to groups, so that vector
  // is declared before main and outlives it.
  auto* page = new CDlgPanelVideo(&main, &mainCalls, parts);
  page->setGeometry(0, 44, 1366, 768 - 44);
  page->SetGroupList(&groups);
  page->Curve()->ChannelStrip()->SetGroupList(&groups);
  page->Curve()->ShowCurvePage(CDlgCurve::kPageChannel);
  // One index for each of the five groups.
  page->OnLoadPagesFinished({0, 1, 2, 3, 4});
  top->SetActiveTab(1);
  main.show();
  // Stops here if the page never called the factory, before the pointer is used.
  ASSERT_NE(grid, nullptr);
  lunoq::SystemTime begin = groups[1].item.stStart;
  grid->bar->SetTimeRange(&begin, 3725);
  grid->bar->SetPlayTime(61);
  grid->bar->SetPlayState(0);
  grid->bar->UpdateSpeedLabel(1);
  // Runs the event loop so that pending layout and paint events are handled before the grab.
  QTest::qWait(50);

  // The checks use widget coordinates as image coordinates, which holds at a device pixel ratio of
  // 1.
  const QImage shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots"));
  EXPECT_TRUE(shot.save(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots/playback_page.png")));

  // Each pane shows its channel's colour; the bar, the strip and the curve panel are in place.
  const QPoint gridOrigin = grid->mapTo(&main, QPoint(0, 0));
  for (int i = 0; i < 4; ++i) {
    const QPoint centre = gridOrigin + grid->PaneRect(i).center();
    EXPECT_EQ(shot.pixelColor(centre), kChannelColours[i]) << i;
  }
  // 61 seconds played of 3725, which is 1 x 3600 + 2 x 60 + 5.
  EXPECT_EQ(grid->bar->TimeText().toStdString(), "00:01:01/01:02:05");
  // The argument 1 given to UpdateSpeedLabel reads as 2X, so it is not the factor itself.
  EXPECT_EQ(grid->bar->SpeedText().toStdString(), "2X");
  const QRect curve(page->Curve()->mapTo(&main, QPoint(0, 0)), page->Curve()->size());
  // QRect::bottom() is the last row inside the rectangle, so a panel that reaches the end of the
  // 768 rows gives 767.
  EXPECT_EQ(curve.bottom(), 767);
  EXPECT_GT(curve.height(), 100);
  EXPECT_EQ(page->Curve()->CurrentPage(), CDlgCurve::kPageChannel);
  EXPECT_EQ(page->Curve()->ChannelStrip()->ChannelCount(), 4);
  // Five groups were given, yet 8 items are expected: the count is not the number of groups.
  EXPECT_EQ(page->Picker()->ItemCount(), 8);
  // The strip's first item shows its group's thumbnail.
  const QRect strip(page->Picker()->Widget()->mapTo(&main, QPoint(0, 0)), page->Picker()->Widget()->size());
  const QColor thumb = shot.pixelColor(strip.left() + strip.width() / 2, strip.top() + 30);
  const QColor want = kChannelColours[0].darker(130);
  // The differences of the three channels are added up, so 4 off in each still passes.
  EXPECT_LE(std::abs(thumb.red() - want.red()) + std::abs(thumb.green() - want.green()) +
                std::abs(thumb.blue() - want.blue()),
            12);  // a JPEG's colour
  CLanguage::ReleaseInstance();
}

TEST(PlaybackPageScreenshotTest, PageOverTheProgramsGrid) {
  ScopedSettingsFile settings("[VIDEO]\nShowMap=0\n");
  CLanguage::ReleaseInstance();
  CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  std::vector<ST_GroupInfo> groups;
  // Gives 8:00 for 1800 s, 11:10 for 2400 s and 14:20 for 3000 s, all without a thumbnail.
  for (int i = 0; i < 3; ++i) groups.push_back(Group(8 + 3 * i, 10 * i, 1800 + 600 * i, ""));

  CQuietPageMainCalls mainCalls;  // outlives the page
  QWidget main;
  main.resize(1366, 768);
  auto* top = new CDlgTop(&main);
  top->setGeometry(0, 0, 1366, 44);
  CPageVideoGrid* grid = nullptr;
  CTestHost host;
  CDlgPanelVideo::Parts parts;
  parts.grid = [&grid, &host](QWidget* parent) {
    auto g = std::make_unique<CPageVideoGrid>(parent, &host);
    grid = g.get();
    return std::unique_ptr<IPanelVideoGrid>(std::move(g));
  };
  auto* page = new CDlgPanelVideo(&main, &mainCalls, parts);
  page->setGeometry(0, 44, 1366, 768 - 44);
  page->SetGroupList(&groups);
  page->Curve()->ChannelStrip()->SetGroupList(&groups);
  page->Curve()->ShowCurvePage(CDlgCurve::kPageChannel);
  page->OnLoadPagesFinished({0, 1, 2});
  top->SetActiveTab(1);
  main.show();
  ASSERT_NE(grid, nullptr);
  grid->Grid()->SetLayout4();
  lunoq::SystemTime begin = groups[0].item.stStart;
  grid->CtrlBar()->SetTimeRange(begin, 1800);
  grid->CtrlBar()->SetPlayTime(61);
  QTest::qWait(50);

  const QImage shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(shot.save(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots/playback_page_grid.png")));
  // The bar fills the grid's bottom band and its commands go to the grid.
  const QRect bar(grid->CtrlBar()->mapTo(&main, QPoint(0, 0)), grid->CtrlBar()->size());
  const QRect gridRect(grid->Grid()->mapTo(&main, QPoint(0, 0)), grid->Grid()->size());
  EXPECT_EQ(bar.bottom(), gridRect.bottom());
  EXPECT_EQ(bar.width(), gridRect.width());
  // 1800 seconds is the 00:30:00 after the slash.
  EXPECT_EQ(grid->CtrlBar()->TimeText().toStdString(), "00:01:01/00:30:00");
  CLanguage::ReleaseInstance();
}

}  // namespace
