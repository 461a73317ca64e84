// The pipette on the X display: it reads the screen's real pixels. A window
// of one colour stands somewhere on the screen; pressing the picker,
// dragging onto that window and releasing takes its colour. The screen
// around both is written as screenshot-color-picker-x11.png in the build
// folder. Skipped without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>

#include "LunoqPlayer/skin/ColorPicker.h"
#include "LunoqPlayer/ui/ScreenGrab.h"
// Xlib last: its macros (Bool, None) clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

class Swatch : public QWidget {
 public:
  explicit Swatch(QColor colour)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), m_colour(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

 private:
  QColor m_colour;
};

TEST(ColorPickerX11, DraggingOntoAWindowTakesItsColour) {
  if (!OnX11()) GTEST_SKIP() << "no X display";
  CColorPicker::SetScreenReader(PlatformScreenReader());
  ASSERT_TRUE(static_cast<bool>(CColorPicker::ScreenReader()));
  Swatch swatch(QColor(12, 200, 99));
  swatch.setGeometry(420, 260, 120, 80);
  swatch.show();
  QWidget host(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  host.setGeometry(100, 100, 200, 120);
  auto* picker = new CColorPicker(&host);
  picker->setGeometry(20, 20, 44, 24);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  const QPoint onSwatch(480, 300);
  COLORREF read = 0;
  // the server has the swatch on the screen once its picture is read back
  EXPECT_TRUE(QTest::qWaitFor([&] { return CColorPicker::ScreenReader()(onSwatch, &read) && read == RGB(12, 200, 99); },
                              30000));

  // through the windows, as the display delivers the mouse
  QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, picker->geometry().center());
  ASSERT_TRUE(picker->IsPaletteOpen());
  CColorPaletteWnd* palette = picker->Palette();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
  EXPECT_EQ(QWidget::mouseGrabber(), palette);
  // the palette holds the mouse: a move over the swatch window reaches it
  QTest::mouseMove(swatch.windowHandle(), swatch.mapFromGlobal(onSwatch));
  EXPECT_TRUE(QTest::qWaitFor([&] { return palette->CurrentColour() == RGB(12, 200, 99); }, 30000));
  // the screen as a person sees it: the open palette and the swatch
  lunoq::ui::GrabOncePainted(*palette);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage shot = screen->grabWindow(0, 80, 80, 500, 300).toImage();
  const QString path =
      QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath("screenshot-color-picker-x11.png");
  EXPECT_TRUE(shot.save(path));
  QTest::mouseRelease(swatch.windowHandle(), Qt::LeftButton, {}, swatch.mapFromGlobal(onSwatch));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->IsPaletteOpen(); }, 30000));
  EXPECT_EQ(picker->GetColor(), RGB(12, 200, 99));
}

// The mouse as the X server itself moves it (XTest), so the palette's hold
// on the mouse is the display's own pointer grab.
class FakeMouse {
 public:
  FakeMouse() : m_dpy(XOpenDisplay(nullptr)) {}
  ~FakeMouse() {
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  bool Ok() const {
    int event, error, major, minor;
    return m_dpy && XTestQueryExtension(m_dpy, &event, &error, &major, &minor);
  }
  void MoveTo(const QPoint& p) {
    Do([&] { XTestFakeMotionEvent(m_dpy, -1, p.x(), p.y(), CurrentTime); });
  }
  void Button(bool down) {
    Do([&] { XTestFakeButtonEvent(m_dpy, 1, down ? True : False, CurrentTime); });
  }

 private:
  template <class F>
  void Do(F f) {
    f();
    XSync(m_dpy, False);
    QTest::qWait(50);
  }
  Display* m_dpy;
};

TEST(ColorPickerX11, TheDisplaysOwnMouseDragsThePipette) {
  if (!OnX11()) GTEST_SKIP() << "no X display";
  FakeMouse mouse;
  if (!mouse.Ok()) GTEST_SKIP() << "the display has no XTest";
  CColorPicker::SetScreenReader(PlatformScreenReader());
  Swatch swatch(QColor(200, 30, 160));
  swatch.setGeometry(700, 500, 100, 60);
  swatch.show();
  QWidget host(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  host.setGeometry(300, 400, 200, 120);
  auto* picker = new CColorPicker(&host);
  picker->setGeometry(20, 20, 44, 24);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&swatch));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  const QPoint onSwatch(750, 530);
  COLORREF read = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return CColorPicker::ScreenReader()(onSwatch, &read) && read == RGB(200, 30, 160); }, 30000));
  mouse.MoveTo(picker->mapToGlobal(picker->rect().center()));
  mouse.Button(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->IsPaletteOpen(); }, 30000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->Palette()));
  // past the palette and the host, onto another program's window
  mouse.MoveTo(QPoint(600, 600));
  mouse.MoveTo(onSwatch);
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker->Palette() && picker->Palette()->CurrentColour() == read; }, 30000));
  mouse.Button(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->IsPaletteOpen(); }, 30000));
  EXPECT_EQ(picker->GetColor(), RGB(200, 30, 160));
}

}  // namespace
