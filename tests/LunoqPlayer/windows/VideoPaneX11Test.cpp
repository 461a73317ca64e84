// The video pane under the X display with the real engine: a recording of
// our .dat writer plays through libplaycore's exports and the real .dat
// plug-in into the pane's surface, and the pane, read back from the X
// server, shows the channel's colour; a mosaic editor and then the
// magnifier stacked over the playing picture stay visible above it; at the
// end of the file the pane shows its notice. Each stage is also written as
// a PNG screenshot. Skips without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <iostream>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "playcore/ColourGroup.h"
#include "PaneTestSupport.h"
#include "ui/UiTestSupport.h"
#include "playcore/playcore.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/MosaicPixels.h"
#include "LunoqPlayer/windows/PrintWnd.h"
#include "LunoqPlayer/windows/WndMagnifier.h"
#include "LunoqPlayer/windows/WndMosaic.h"
// Xlib last: its macros clash with Qt's headers.
#include "support/X11Grab.h"

namespace {

using lunoq::test::Rgb;
using lunoq::test::WindowPixels;

constexpr int kW = 320, kH = 240;  // the picture and the surface (fill mode)
constexpr int kPaneW = kW + 4, kPaneH = kH + 2;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The grid's part the test plays: the engine's end message reaches the pane
// as the grid forwards it; file information from the engine.
class EngineGrid : public lunoq::test::RecordingGrid {
 public:
  CMulPlay* player = nullptr;
  bool GetFileInfo(int channel, AVFILEFileInfo_S* info) override {
    return player && AVPLAY_GetFileInfoEx(player, channel, info) == 0;
  }
};

void OnPlayMsg(int, int message, int param, void* user) {
  // From the channel's thread: posted to the pane, never a call into it.
  if (message == AVPLAY_MSG_END) static_cast<CWndVideo*>(user)->PostUserMessage(message, param);
}

void SaveShot(const WindowPixels& px, const std::string& name) {
  QImage image(px.width, px.height, QImage::Format_RGB32);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      const Rgb p = px.At(x, y);
      image.setPixelColor(x, y, QColor(p.r, p.g, p.b));
    }
  EXPECT_TRUE(image.save(QString::fromStdString(lunoq::test::ScreenshotPath(name))));
}

// The share of the rectangle's sampled points near the colour.
double Share(const WindowPixels& px, const QRect& r, Rgb colour) {
  int hits = 0, points = 0;
  for (int y = r.top() + 2; y < r.bottom() - 1; y += 4)
    for (int x = r.left() + 2; x < r.right() - 1; x += 4) {
      ++points;
      hits += lunoq::test::NearRgb(px.At(x, y), colour, 50);
    }
  return points ? static_cast<double>(hits) / points : 0;
}

class VideoPaneX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnX11()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
    settings = std::make_unique<lunoq::test::PaneSettings>("[VIDEO]\nFILMMODE=1\nIsAutoPlayNextDatFile=0\n");
    const std::string plugin = settings->Program() + "recplug_dat.so";
    std::filesystem::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", plugin);
    chmod(plugin.c_str(), 0755);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
    m_bEngine = true;
  }
  void TearDown() override {
    if (m_bEngine) AVPLAY_UnInitialize();
    settings.reset();
  }

  // Reads the top-level window (pane at its origin) until cond holds, Qt's events running.
  WindowPixels GrabUntil(QWidget* top, const std::function<bool(const WindowPixels&)>& cond, int ms = 60000) {
    WindowPixels px;
    lunoq::test::SpinUntil(
        [&] {
          px = lunoq::test::GrabWindow(top->winId(), kPaneW, kPaneH);
          return !px.px.empty() && cond(px);
        },
        ms);
    return px;
  }

  std::unique_ptr<lunoq::test::PaneSettings> settings;
  lunoq::test::TempDir data;
  bool m_bEngine = false;
};

TEST_F(VideoPaneX11, EnginePlaysIntoThePaneWithTheOverlaysAboveIt) {
  lunoq::test::ColourGroupSpec spec;
  spec.channels = 1;
  spec.seconds = 6;
  spec.width = kW;
  spec.height = kH;
  std::string error;
  const auto paths = lunoq::test::WriteColourGroup(data.Path(), spec, &error);
  ASSERT_EQ(paths.size(), 1u) << error;
  const lunoq::test::ChannelColour& c = lunoq::test::kChannelColours[0];
  const Rgb red{c.r, c.g, c.b};

  QWidget top;
  top.setWindowFlag(Qt::FramelessWindowHint);
  top.setGeometry(1100, 40, kPaneW, kPaneH);
  EngineGrid grid;
  CWndVideo pane(&top);
  pane.SetOwnerData(&grid);
  pane.setGeometry(0, 0, kPaneW, kPaneH);
  top.show();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return pane.Surface()->size() == QSize(kW, kH); }));
  const QRect surface = pane.Surface()->geometry();
  ASSERT_EQ(surface, QRect(2, 2, kW, kH));

  char files[1][260] = {};
  snprintf(files[0], sizeof files[0], "%s", paths[0].c_str());
  int fileChannels[1] = {0};
  HWND windows[1] = {pane.Surface()->Handle()};
  CMulPlay* player = nullptr;
  ASSERT_EQ(AVPLAY_OpenFile("recplug_dat.so", files, fileChannels, windows, 1, nullptr, 0, 0, &player), 0);
  grid.player = player;
  pane.m_nChannel = 0;
  pane.m_bOpen = 1;
  AVPLAY_SetPlayMsgCallback(player, &pane, &OnPlayMsg);
  ASSERT_EQ(AVPLAY_Play(player), 0);

  // The engine's picture in the surface.
  QElapsedTimer clock;
  clock.start();
  WindowPixels px = GrabUntil(&top, [&](const WindowPixels& p) { return Share(p, surface, red) > 0.8; });
  SaveShot(px, "video_pane_playing.png");
  std::cout << "[ NOTE ] first picture after " << clock.elapsed() << " ms\n";
  EXPECT_GT(Share(px, surface, red), 0.8) << "the pane does not show the channel's colour";

  // A black mosaic region over the right half of the picture stays above the playing video.
  MosaicRegion region{};
  region.flag = 1;
  region.blockSize = 3;
  region.left = 0.5f;
  region.top = 0.25f;
  region.right = 0.9f;
  region.bottom = 0.75f;
  pane.Surface()->SetMosaicRegions({region});
  const QRect editor = pane.Surface()->MosaicWindows()[0]->geometry().translated(surface.topLeft());
  EXPECT_EQ(editor, QRect(2 + 160, 2 + 60, 128, 120));
  const Rgb black{0, 0, 0};
  px = GrabUntil(&top, [&](const WindowPixels& p) { return Share(p, editor, black) > 0.9; });
  lunoq::test::Spin(300);  // pictures keep coming meanwhile
  px = lunoq::test::GrabWindow(top.winId(), kPaneW, kPaneH);
  SaveShot(px, "video_pane_mosaic.png");
  std::cout << "[ NOTE ] editor shown after " << clock.elapsed() << " ms\n";
  EXPECT_GT(Share(px, editor, black), 0.9) << "the mosaic editor is not above the video";
  EXPECT_GT(Share(px, QRect(2, 2, 150, kH), red), 0.8) << "the video beside the editor";

  // The magnifier with a still of its own colour covers the surface while the engine draws.
  const std::string folder = PrivatePictureFolder(settings->Folders().root.Path());
  ASSERT_FALSE(folder.empty());
  std::vector<uint8_t> still(static_cast<size_t>(kW) * kH * 3);
  for (size_t i = 0; i < still.size(); i += 3) {  // blue, green, red: teal
    still[i] = 160;
    still[i + 1] = 128;
    still[i + 2] = 0;
  }
  const std::string stillPath = folder + "Magnifier0.bmp";
  ASSERT_EQ(WriteBmp24File(stillPath, still.data(), kW, kH), 1);
  pane.ShowMagnifier(stillPath.c_str());
  const Rgb teal{0, 128, 160};
  // The still carries the region too, pixelated (here black) by the magnifier itself.
  const QRect beside(2, 2, 150, 150);
  px = GrabUntil(&top, [&](const WindowPixels& p) { return Share(p, beside, teal) > 0.9; });
  lunoq::test::Spin(300);
  px = lunoq::test::GrabWindow(top.winId(), kPaneW, kPaneH);
  SaveShot(px, "video_pane_magnifier.png");
  EXPECT_GT(Share(px, beside, teal), 0.9) << "the magnifier is not above the video";
  const QRect inRegion = QRect(surface.left() + 170, surface.top() + 70, 100, 100);
  EXPECT_GT(Share(px, inRegion, black), 0.9) << "the magnifier's still lacks the region";

  // The still goes; at the end of the file the notice takes the bottom 24 rows.
  pane.ShowMagnifier(nullptr);
  EXPECT_FALSE(std::filesystem::exists(stillPath));
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return pane.Strip()->isVisible(); }, 15000)) << "no end of the file";
  EXPECT_EQ(pane.StripText(), QStringLiteral("[ T11020 ]   T10156: 00:00:05"));
  EXPECT_EQ(pane.Strip()->geometry(), QRect(2, kPaneH - 24, kW, 24));
  EXPECT_EQ(pane.Surface()->geometry(), QRect(2, 2, kW, kH - 24));
  lunoq::test::Spin(200);
  px = lunoq::test::GrabWindow(top.winId(), kPaneW, kPaneH);
  SaveShot(px, "video_pane_end_of_file.png");
  // The strip's red text on the button face.
  bool redText = false;
  for (int y = kPaneH - 24; y < kPaneH && !redText; ++y)
    for (int x = 2; x < kW && !redText; ++x) redText = lunoq::test::NearRgb(px.At(x, y), {255, 0, 0}, 70);
  EXPECT_TRUE(redText) << "the notice's text is not shown";

  EXPECT_EQ(AVPLAY_Stop(player), 0);
  EXPECT_EQ(AVPLAY_CloseFile(player), 0);
}

}  // namespace
