// The grid over the real engine under the X display: groups of 4, 9 and 16
// channels from our .dat writer, each channel one flat colour with a moving
// black bar, play in the panes through the real .dat plug-in and the SDL
// displayer. Panes are read back from the X server: each shows its
// channel's colour and moves; pause stops the picture, a frame step and a
// slider seek move it, a speed change takes effect, and the end of a group
// continues with the next one. Screenshots go into the build folder.
#include <gtest/gtest.h>

#include <QPainter>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <thread>

#include "GridTestSupport.h"
#include "LunoqPlayer/services/Language.h"
#include "playback/QuietPageMainCalls.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/windows/WndMagnifier.h"
// Xlib last: its macros clash with Qt's headers.
#include "support/X11Grab.h"

namespace fs = std::filesystem;
namespace datgen = lunoq::datgen;

namespace {

using lunoq::test::Rgb;

// Nine colours far apart; channel c shows kColours[c % 9].
constexpr Rgb kColours[9] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
                             {255, 0, 255}, {200, 200, 200}, {255, 128, 0}, {128, 0, 255}};

void ToYuv(Rgb c, uint8_t* y, uint8_t* u, uint8_t* v) {
  *y = static_cast<uint8_t>(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 0.5);
  *u = static_cast<uint8_t>(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5);
  *v = static_cast<uint8_t>(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5);
}

// The window's pixels in the rectangle at (x, y) of width x height, at a
// grid of cols x rows points (one transfer, few pixel reads): enough to tell
// colours and a moving bar apart quickly.
lunoq::test::WindowPixels SampleWindow(unsigned long window, int x, int y, int width, int height, int cols = 32,
                                       int rows = 96) {
  lunoq::test::WindowPixels out;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return out;
  XSync(dpy, False);
  XImage* img =
      XGetImage(dpy, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (img) {
    out.width = cols;
    out.height = rows;
    for (int gy = 0; gy < rows; ++gy)
      for (int gx = 0; gx < cols; ++gx) {
        const unsigned long p = XGetPixel(img, (gx * 2 + 1) * width / (cols * 2), (gy * 2 + 1) * height / (rows * 2));
        out.px.push_back(
            {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
      }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return out;
}

constexpr int64_t kStart = 1694773230LL * 1000000;  // 2023-09-15 10:20:30 UTC

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

class GridRealPlay : public GridTest {
 protected:
  GridRealPlay() : GridTest("[VIDEO]\nIsUseSDL=1\nPlayIFrameSeconds=1\n") {}
  void SetUp() override {
    if (!OnX11()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
    fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", env.folders.program + "recplug_dat.so");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetPlayEngine(nullptr);  // the real engine, not the fake of the fixture
    ASSERT_EQ(CAVPlayer::Initialize(), 0);
    GridTest::SetUp();
    grid->setGeometry(40, 40, 1280, 800);
    grid->setWindowTitle("grid");
    lunoq::test::Spin(100);
  }
  void TearDown() override {
    if (!OnX11()) return;
    GridTest::TearDown();
    CAVPlayer::UnInitialize();
  }

  // A group of `channels` files starting `offsetSeconds` after kStart;
  // channel c shows colour (c + shift) % 9.
  ST_GroupInfo WriteGroup(int channels, int seconds, int offsetSeconds, int shift, int width = 320, int height = 240) {
    const std::string folder = data.Path() + "/g" + std::to_string(offsetSeconds) + "/";
    fs::create_directories(folder);
    ST_GroupInfo g{};
    g.item.stStart = lunoq::MicrosToUtc(kStart + offsetSeconds * 1000000LL);
    g.item.nDuration = seconds * 1000;
    for (int ch = 0; ch < channels; ++ch) {
      uint8_t y, u, v;
      ToYuv(kColours[(ch + shift) % 9], &y, &u, &v);
      std::vector<datgen::EncodedFrame> frames;
      std::string error;
      EXPECT_TRUE(datgen::EncodeH264ColourFrames(width, height, 25, 25, seconds * 25, y, u, v, &frames, &error))
          << error;
      datgen::SampleRecording sample;
      sample.startTime = kStart + offsetSeconds * 1000000LL;
      sample.seconds = seconds;
      sample.frames = &frames;
      sample.options.width = static_cast<uint32_t>(width);
      sample.options.height = static_cast<uint32_t>(height);
      sample.options.frameRate = 25;
      sample.options.channel = static_cast<uint8_t>(ch);
      char name[32];
      std::snprintf(name, sizeof name, "%08d.dat", ch);
      const std::string path = folder + name;
      EXPECT_TRUE(datgen::WriteSampleRecording(path, sample, &error)) << error;
      const int i = g.item.nCount++;
      g.item.nChannels[i] = ch;
      std::snprintf(g.item.szFiles[i], 260, "%s", path.c_str());
    }
    return g;
  }

  lunoq::test::WindowPixels Grab(int pane, CDlgVideo* of = nullptr) {
    // What the pane shows over its video surface: the engine's picture, or
    // the magnifier's still while paused (a window above the surface).
    CWndVideo* p = (of ? of : grid.get())->GetVideoWnd(pane);
    const QRect surface = p->Surface()->geometry();
    return SampleWindow(p->winId(), surface.x(), surface.y(), surface.width(), surface.height());
  }
  double Share(int pane, Rgb colour, CDlgVideo* of = nullptr) {
    return lunoq::test::ColourShare(Grab(pane, of), colour, 50);
  }
  // Waits (bounded, running Qt's events) until every pane shows its colour.
  // A loaded two-core machine needs time for the first pictures of every
  // channel under the sanitizers; a passing run does not wait that long.
  bool WaitForColours(int panes, int shift, int ms = 60000, CDlgVideo* of = nullptr) {
    return lunoq::test::SpinUntil(
        [&] {
          for (int p = 0; p < panes; ++p)
            if (Share(p, kColours[(p + shift) % 9], of) < 0.6) return false;
          return true;
        },
        ms);
  }
  static bool Differ(const lunoq::test::WindowPixels& a, const lunoq::test::WindowPixels& b) {
    if (a.px.size() != b.px.size() || a.px.empty()) return true;
    int changed = 0;
    for (size_t i = 0; i < a.px.size(); ++i) changed += !lunoq::test::NearRgb(a.px[i], b.px[i], 30);
    return changed > 20;
  }
  bool Moves(int pane, int ms = 4000) {
    const auto first = Grab(pane);
    return lunoq::test::SpinUntil([&] { return Differ(first, Grab(pane)); }, ms);
  }
  void Screenshot(const std::string& name, QWidget* window = nullptr) {
    if (!window) window = grid.get();
    const auto px = lunoq::test::GrabWindow(window->winId(), window->width(), window->height());
    QImage image(px.width, px.height, QImage::Format_RGB32);
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x) image.setPixel(x, y, qRgb(px.At(x, y).r, px.At(x, y).g, px.At(x, y).b));
    const std::string path = std::string(LUNOQ_BUILD_DIR) + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
  }

  lunoq::test::TempDir data;
};

TEST_F(GridRealPlay, FourChannelsPlayPauseStepSeekSpeedAndContinue) {
  groups = {WriteGroup(4, 4, 0, 0), WriteGroup(4, 3, 10, 5)};
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  EXPECT_EQ(grid->Arrange().GetLayout(), 20);
  ASSERT_TRUE(WaitForColours(4, 0)) << "the panes do not show their channels' colours";
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(Moves(p)) << "pane " << p << " stands still while playing";
  Screenshot("playback_grid_4.png");

  // Pause: the picture stands.
  grid->SetPause(1);
  lunoq::test::Spin(400);
  const auto still = Grab(1);
  lunoq::test::Spin(500);
  EXPECT_FALSE(Differ(still, Grab(1))) << "the paused picture moves";
  const int pausedAt = grid->GetPlayTime();

  // A mosaic editor over a pane takes the engine's picture of its channel
  // as its background, not the idle picture.
  {
    CWndView* view = grid->GetVideoWnd(2)->Surface();
    QImage background(view->size(), QImage::Format_RGB32);
    background.fill(Qt::black);
    QPainter painter(&background);
    view->PaintBackground(&painter, background.rect());
    painter.end();
    lunoq::test::WindowPixels px{background.width(), background.height(), {}};
    for (int y = 0; y < background.height(); ++y)
      for (int x = 0; x < background.width(); ++x) {
        const QRgb c = background.pixel(x, y);
        px.px.push_back({qRed(c), qGreen(c), qBlue(c)});
      }
    EXPECT_GT(lunoq::test::ColourShare(px, kColours[2], 50), 0.6) << "the mosaic background is not pane 2's picture";
  }

  // A frame step moves it by a frame.
  grid->StepForward();
  EXPECT_TRUE(Moves(1, 4000)) << "a frame step changed nothing";

  // A click on the progress bar seeks there while paused.
  bar.SetPos(kIdProgressBar, 2500);
  SendMessage(grid->Handle(), WM_SLIDER_CLICK, kIdProgressBar, 0);
  EXPECT_TRUE(lunoq::test::SpinUntil([&] { return std::abs(grid->GetPlayTime() - 2500) < 600; }, 30000))
      << "at " << grid->GetPlayTime() << ", paused at " << pausedAt;
  EXPECT_TRUE(grid->GetVideoWnd(1)->Magnifier()->isHidden()) << "the still hides the sought picture";
  EXPECT_TRUE(WaitForColours(4, 0));

  // Resume at twice the speed.
  grid->SetPause(0);
  Command(1144);
  EXPECT_EQ(grid->GetPlayRate(), 1);
  EXPECT_EQ(bar.speed, 1);
  EXPECT_TRUE(Moves(2));

  // The end continues with the next group, whose channels show other colours.
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return grid->GetCurrentGroupIndex() == 1 && grid->IsPlaying(); }, 20000))
      << "the next group did not start";
  EXPECT_TRUE(WaitForColours(4, 5)) << "the next group's pictures are not shown";
  EXPECT_EQ(grid->GetPlayRate(), 1);  // the speed was carried
  grid->StopPlay();
}

TEST_F(GridRealPlay, NineChannels) {
  groups = {WriteGroup(9, 3, 0, 0, 240, 176)};
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  EXPECT_EQ(grid->Arrange().GetLayout(), 30);
  ASSERT_TRUE(WaitForColours(9, 0)) << "the panes do not show their channels' colours";
  for (int p = 0; p < 9; ++p) EXPECT_TRUE(Moves(p)) << "pane " << p;
  Screenshot("playback_grid_9.png");
  grid->StopPlay();
}

TEST_F(GridRealPlay, SixteenPaneLayout) {
  groups = {WriteGroup(16, 3, 0, 0, 176, 144)};
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  EXPECT_EQ(grid->Arrange().GetLayout(), 40);
  ASSERT_TRUE(WaitForColours(16, 0)) << "the panes do not show their channels' colours";
  Screenshot("playback_grid_16.png");
  grid->StopPlay();
}

// The playback page as a user meets it, a four-channel group playing in the
// program's grid with its control bar, the thumbnail strip and the curve
// panel on the channel strip; read back from the X server.
TEST_F(GridRealPlay, PlaybackPageWithFourChannelsPlaying) {
  grid->hide();  // the fixture's own grid stays out of the picture
  std::error_code ignored;
  fs::create_directory_symlink(std::string(LUNOQ_PROGRAM_FOLDER) + "/Theme", env.folders.program + "Theme", ignored);
  CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  groups = {WriteGroup(4, 8, 0, 0), WriteGroup(4, 3, 10, 5)};

  CQuietPageMainCalls mainCalls;  // outlives the page
  QWidget main;
  main.setGeometry(20, 20, 1366, 768);
  auto* top = new CDlgTop(&main);
  top->setGeometry(0, 0, 1366, 44);
  CPageVideoGrid* pageGrid = nullptr;
  CDlgPanelVideo::Parts parts;
  parts.grid = [&](QWidget* parent) {
    auto g = std::make_unique<CPageVideoGrid>(parent, &host);
    pageGrid = g.get();
    return std::unique_ptr<IPanelVideoGrid>(std::move(g));
  };
  auto* page = new CDlgPanelVideo(&main, &mainCalls, parts);
  page->setGeometry(0, 44, 1366, 768 - 44);
  page->SetGroupList(&groups);
  page->Curve()->ChannelStrip()->SetGroupList(&groups);
  page->Curve()->ShowCurvePage(CDlgCurve::kPageChannel);
  page->OnLoadPagesFinished({0, 1});
  top->SetActiveTab(1);
  main.show();
  ASSERT_NE(pageGrid, nullptr);
  CDlgVideo* video = pageGrid->Grid();
  ASSERT_EQ(video->PlayGroupByIndex(0, 1), 1);
  EXPECT_EQ(video->Arrange().GetLayout(), 20);
  ASSERT_TRUE(WaitForColours(4, 0, 60000, video)) << "the page's panes do not show their channels' colours";
  // The bar's time follows the play tick: a position past the start, of the files' length.
  const std::string length = "/00:00:0" + std::to_string(video->FileInfo().nDuration / 1000);
  EXPECT_TRUE(lunoq::test::SpinUntil(
      [&] {
        const std::string text = pageGrid->CtrlBar()->TimeText().toStdString();
        return text.rfind("00:00:00", 0) != 0 && text.find(length) != std::string::npos;
      },
      20000))
      << pageGrid->CtrlBar()->TimeText().toStdString() << ", the files' length " << length;
  std::filesystem::create_directories(std::string(LUNOQ_BUILD_DIR) + "/screenshots");
  Screenshot("screenshots/playback_page_playing.png", &main);
  // The bar lies in the grid's bottom band, below the panes.
  const QRect bar(pageGrid->CtrlBar()->mapTo(&main, QPoint(0, 0)), pageGrid->CtrlBar()->size());
  const QRect pane(video->GetVideoWnd(2)->mapTo(&main, QPoint(0, 0)), video->GetVideoWnd(2)->size());
  EXPECT_LE(pane.bottom(), bar.top());
  video->StopPlay();
  CLanguage::ReleaseInstance();
}

}  // namespace
