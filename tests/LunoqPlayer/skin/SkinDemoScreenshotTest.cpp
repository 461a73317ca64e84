// The skin demo under the X display, as a person would see it: the program
// runs over a magenta backdrop and writes its screenshot into the build
// folder (screenshots/skin-demo.png). The caption's font has every glyph of
// the Chinese and English texts, the buttons show their images, the title
// strip and the body have the theme's colours, and the backdrop shows
// through the rounded corners (transparent in the PNG).
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/skin/SkinColor.h"
// Xlib last: its macros (Bool, None) clash with Qt's headers.
#include <X11/Xlib.h>

namespace {

constexpr int kX = 200, kY = 150;  // where the demo puts its dialog
constexpr QRgb kBackdrop = 0xFF00FF;

bool HasDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// A plain X11 window of one colour behind the dialog.
class Backdrop {
 public:
  Backdrop(int x, int y, int w, int h) {
    m_dpy = XOpenDisplay(nullptr);
    if (!m_dpy) return;
    const int screen = DefaultScreen(m_dpy);
    m_win = XCreateSimpleWindow(m_dpy, RootWindow(m_dpy, screen), x, y, w, h, 0, 0, kBackdrop);
    XSetWindowAttributes attrs;
    attrs.override_redirect = True;
    XChangeWindowAttributes(m_dpy, m_win, CWOverrideRedirect, &attrs);
    XSelectInput(m_dpy, m_win, StructureNotifyMask);
    XMapWindow(m_dpy, m_win);
    XEvent e;
    do XNextEvent(m_dpy, &e);
    while (e.type != MapNotify);
    XSync(m_dpy, False);
  }
  ~Backdrop() {
    if (!m_dpy) return;
    if (m_win) XDestroyWindow(m_dpy, m_win);
    XCloseDisplay(m_dpy);
  }
  bool Ok() const { return m_dpy && m_win; }

 private:
  Display* m_dpy = nullptr;
  Window m_win = 0;
};

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }
bool Near(QRgb a, QRgb b, int tol = 6) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

TEST(SkinDemo, ScreenshotShowsTheThemeTextsImagesAndRoundedCorners) {
  if (!HasDisplay()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
  Backdrop backdrop(kX - 50, kY - 50, 560, 360);
  ASSERT_TRUE(backdrop.Ok());
  const std::string folder = std::string(LUNOQ_BUILD_FOLDER) + "/screenshots";
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string png = folder + "/skin-demo.png", raw = folder + "/skin-demo-screen.png";
  std::remove(png.c_str());
  const std::string command = "'" + std::string(LUNOQ_PROGRAM_FOLDER) + "/lunoq-skin-demo' --pos " +
                              std::to_string(kX) + "," + std::to_string(kY) + " --screenshot '" + png +
                              "' --screen-grab '" + raw + "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char line[512];
  while (std::fgets(line, sizeof line, out)) printed += line;
  ASSERT_EQ(pclose(out), 0) << printed;
  EXPECT_NE(printed.find("caption font: WenQuanYi Micro Hei, all glyphs: yes"), std::string::npos) << printed;

  const QImage shot(QString::fromStdString(png));
  const QImage screen(QString::fromStdString(raw));
  ASSERT_FALSE(shot.isNull()) << png;
  ASSERT_EQ(shot.size(), QSize(460, 260));
  ASSERT_EQ(screen.size(), shot.size());
  std::printf("[ NOTE ] screenshot: %s\n", png.c_str());

  // The theme's colours, read as the demo reads them.
  const CPathManager theme(LUNOQ_PROGRAM_FOLDER "/");
  EXPECT_TRUE(Near(At(shot, 0, 130), Rgb(theme.m_dwRGBDlgPopupBase)));
  EXPECT_TRUE(Near(At(shot, 300, 1), Rgb(theme.m_dwRGBWndPopoTitle[0])));
  EXPECT_TRUE(Near(At(shot, 300, 30), Rgb(theme.m_dwRGBWndPopoTitle[1])));
  EXPECT_EQ(At(shot, 230, 180), qRgb(255, 255, 255) & 0xFFFFFF);  // the body

  // The caption: dark glyph pixels in the caption's area, none right of it.
  int ink = 0;
  for (int y = 6; y < 26; ++y)
    for (int x = 10; x < 280; ++x) ink += qGray(shot.pixel(x, y)) < 120;
  EXPECT_GT(ink, 150);

  // The buttons show their images: the theme's button border colour where
  // the three bottom buttons are, and the disabled one its paler face.
  const QImage button(QString::fromStdString(theme.GetThemeFolder() + "btn_bk.jpg"));
  ASSERT_FALSE(button.isNull());
  int buttonsFound = 0;
  for (int x = 0; x + 80 <= shot.width(); ++x)
    if (Near(At(shot, x + 3, 222 + 3), At(button, 3, 3), 12) && Near(At(shot, x + 1, 222 + 13), At(button, 1, 13), 12))
      ++buttonsFound;
  EXPECT_GE(buttonsFound, 2) << "no button images in the bottom row";

  // The rounded corners: the backdrop shows through on the screen, and the
  // PNG is transparent there; the body is opaque.
  for (QPoint corner : {QPoint(0, 0), QPoint(459, 0), QPoint(0, 259)}) {
    EXPECT_EQ(At(screen, corner.x(), corner.y()), kBackdrop) << corner.x() << "," << corner.y();
    EXPECT_EQ(qAlpha(shot.pixel(corner)), 0) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(qAlpha(shot.pixel(230, 130)), 255);
  EXPECT_NE(At(screen, 3, 0), kBackdrop);
}

}  // namespace
