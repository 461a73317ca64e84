// Native video panes under the X display: the pane's handle tells other
// threads its X11 window and size, and the engine's SDL displayer draws
// into that window with nothing of Qt's painting over it (read back with
// XGetImage on a connection of the test's own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "avrender/avrender.h"
#include "LunoqPlayer/ui/VideoPane.h"
#include "LunoqPlayer/ui/WindowLayer.h"
// Xlib last: its macros clash with Qt's headers.
#include "support/X11Grab.h"

namespace {

using lunoq::test::Spin;

constexpr int kW = 176, kH = 144;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A parent that paints itself blue: were Qt to paint over the pane, blue
// (or the pane's own background) would show where the video is.
class BluePanel : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 255)); }
};

// Nearly all of the pane shows the colour.
bool Shows(unsigned long window, int w, int h, lunoq::test::Rgb colour) {
  return lunoq::test::ColourShare(lunoq::test::GrabWindow(window, w, h), colour, 40) > 0.95;
}

TEST(NativeVideoPane, HandleTellsOtherThreadsTheX11WindowAndSize) {
  if (!OnX11()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
  BluePanel panel;
  panel.setGeometry(1500, 700, 300, 260);
  CNativeVideoPane pane(&panel);
  pane.setGeometry(20, 30, 241, 187);
  panel.show();
  Spin(100);
  HWND h = pane.Handle();
  ASSERT_NE(h, nullptr);
  unsigned long id = 0;
  int w = 0, hgt = 0;
  bool visible = false;
  std::thread([&] {
    id = h->NativeWindowId();
    h->GetClientSize(&w, &hgt);
    visible = h->IsVisible();
  }).join();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(id, static_cast<unsigned long>(pane.winId()));
  EXPECT_EQ(w, 241);
  EXPECT_EQ(hgt, 187);
  EXPECT_TRUE(visible);
  pane.resize(200, 100);
  std::thread([&] { h->GetClientSize(&w, &hgt); }).join();
  EXPECT_EQ(w, 200);
  EXPECT_EQ(hgt, 100);
}

TEST(NativeVideoPane, TheSdlDisplayerDrawsIntoThePaneAndQtPaintsNothingOverIt) {
  if (!OnX11()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
  BluePanel panel;
  panel.setGeometry(1500, 300, kW + 40, kH + 40);
  CNativeVideoPane pane(&panel);
  pane.setGeometry(20, 20, kW, kH);
  panel.show();
  Spin(100);

  // A picture of one colour, orange.
  std::vector<uint8_t> bgr(kW * kH * 3), y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = 0;
    bgr[i + 1] = 140;
    bgr[i + 2] = 255;
  }
  AVSHOW_rgb24_to_yv12_c(y.data(), u.data(), v.data(), bgr.data(), kW, kH, kW);

  AVSHOW_InitializeEx(1);
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_SDL), 0);
  // The engine's channel thread opens the displayer on the pane and draws.
  std::thread channel([&] {
    AVSHOW_DWSetHwnd(h, pane.Handle());
    AVSHOW_DWInitDraw(h, kW, kH, 0);
    for (int i = 0; i < 3; ++i) AVSHOW_DWDrawYUV420(h, y.data(), kW, u.data(), v.data(), kW / 2, 0, 0, 0);
  });
  // The UI thread runs its events meanwhile (the displayer asks it to show the pane).
  Spin(50);
  channel.join();

  const lunoq::test::Rgb orange{255, 140, 0};
  bool shown = false;
  for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
    AVSHOW_DWDrawYUV420(h, y.data(), kW, u.data(), v.data(), kW / 2, 0, 0, 0);
    shown = Shows(pane.winId(), kW, kH, orange);
    if (!shown) Spin(20);
  }
  EXPECT_TRUE(shown) << "the pane does not show the engine's picture";

  // Qt repaints the pane and its parent: the video stays.
  pane.update();
  panel.update();
  panel.repaint();
  Spin(100);
  EXPECT_TRUE(Shows(pane.winId(), kW, kH, orange)) << "Qt painted over the video";

  AVSHOW_DWFreeDraw(h);
  AVSHOW_DWCloseDraw(h);
  AVSHOW_UnInitialize();
}

}  // namespace
