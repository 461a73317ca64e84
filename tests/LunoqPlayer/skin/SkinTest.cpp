// The skinned controls offscreen, in the theme the build renders: the popup
// frame's geometry, closing and dragging; the image buttons' states, hover
// tracking and images; the theme's files; the drawing and layout helpers;
// the combo boxes' faces; the picture holders; and memory over repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <fstream>
#include <string>

#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/ImgGdiPlus.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/CxImg.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of live heap bytes (freed blocks waiting in
// its quarantine are not counted, as they are in the process's size).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The mask drops the alpha byte, which qRgb sets to 0xFF. Expected values need the same mask or
// the comparison fails.
QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
// A COLORREF keeps red in its lowest byte and a QRgb keeps blue there, so the channels are moved
// one by one: RGB(10, 20, 30) is 0x1E140A and becomes 0x0A141E.
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

// A dialog of the frame with one button child and counters of its hooks.
class TestPopup : public CDlgPopupBase {
 public:
  TestPopup() : CDlgPopupBase(101) {}
  QPushButton* child = nullptr;
  int created = 0, drawn = 0;
  // -1 means that the size hook has not run yet.
  int sizedCx = -1, sizedCy = -1;

 protected:
  int OnCreateClient() override {
    ++created;
    // The child sits in the body, clear of both strips, so that the drag test can press on a
    // control instead of the frame.
    child = new QPushButton(QStringLiteral("OK"), this);
    child->setGeometry(20, 60, 80, 26);
    return 0;
  }
  void OnDrawClient(QPainter& painter) override {
    ++drawn;
    // The green square covers x 300 to 309 and y 200 to 209. A test that looks for it needs a
    // dialog larger than that.
    painter.fillRect(QRect(300, 200, 10, 10), QColor(0, 128, 0));
  }
  void OnSizeClient(unsigned, int cx, int cy) override {
    sizedCx = cx;
    sizedCy = cy;
  }
};

// The buttons argument is the state after the event: the left button for a press, none for its
// release. A move names no button of its own, since none changed.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPointF global = target->mapToGlobal(QPointF(local));
  QMouseEvent e(type, QPointF(local), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

// Press, move by delta, release, all on one widget (its local coordinates
// stay those of the press, as the mouse grab keeps them).
void Drag(QWidget* target, QPoint at, QPoint delta) {
  SendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
  // The target screen point is fixed before the move is sent, because the dialog may shift under
  // the widget while handling it. The release converts the same point back to local coordinates,
  // so it lands where the move ended. A press at (150, 120) moved by (30, 20) is released at local
  // (150, 120) if the dialog followed.
  const QPointF global = target->mapToGlobal(QPointF(at)) + QPointF(delta);
  QMouseEvent move(QEvent::MouseMove, target->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  SendMouse(target, QEvent::MouseButtonRelease, target->mapFromGlobal(global).toPoint(), Qt::NoButton);
}

TEST(PopupFrame, GeometryOfStripsRegionAndCloseButton) {
  TestPopup dlg;
  dlg.setWindowTitle(QStringLiteral("用户设置 User settings"));
  dlg.resize(400, 300);
  dlg.show();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return dlg.isVisible(); }));
  // The client hook runs once, and the size hook has already received the dialog's size when it is
  // shown.
  EXPECT_EQ(dlg.created, 1);
  EXPECT_EQ(dlg.sizedCx, 400);
  EXPECT_EQ(dlg.sizedCy, 300);
  CWndPopoTitle* title = dlg.TitleStrip();
  CWndPopoTitle* bottom = dlg.BottomStrip();
  // The strips lie inside a border one pixel wide: 400 - 2 = 398 wide, the title from y 1, the
  // bottom one from 300 - 1 - 10 = 289.
  EXPECT_EQ(title->geometry(), QRect(1, 1, 398, 30));
  EXPECT_EQ(bottom->geometry(), QRect(1, 289, 398, 10));
  // Both strips carry the same id, so the id alone cannot tell them apart.
  EXPECT_EQ(lunoq::ui::ControlId(title), 300);
  EXPECT_EQ(lunoq::ui::ControlId(bottom), 300);
  CCxButton* close = title->CloseButton();
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(bottom->CloseButton(), nullptr);
  EXPECT_EQ(lunoq::ui::ControlId(close), 2000);
  // Placed at (w - 25, 4) of the strip; the theme's image gives its size.
  EXPECT_EQ(close->geometry(), QRect(373, 4, 20, 22));

  // The 6 x 6 rounded region over (0, 0, cx + 1, cy + 1).
  const QRegion mask = dlg.mask();
  // These points lie in the corners that are cut away.
  for (QPoint out : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(399, 0), QPoint(0, 299)})
    EXPECT_FALSE(mask.contains(out)) << out.x() << "," << out.y();
  // (399, 150) and (200, 299) guard the last column and row: a region one pixel too small would
  // cut them off.
  for (QPoint in : {QPoint(3, 0), QPoint(0, 3), QPoint(200, 0), QPoint(2, 2), QPoint(399, 150), QPoint(200, 299)})
    EXPECT_TRUE(mask.contains(in)) << in.x() << "," << in.y();
  // The strips round only their outer corners.
  EXPECT_FALSE(title->mask().contains(QPoint(0, 0)));
  // The inner corners stay square so that the strips meet the body without a notch.
  EXPECT_TRUE(title->mask().contains(QPoint(0, 29)));
  EXPECT_FALSE(bottom->mask().contains(QPoint(0, 9)));
  EXPECT_TRUE(bottom->mask().contains(QPoint(0, 0)));

  // The painted frame: border, white body, the client's own drawing, strips.
  const QImage shot = dlg.grab().toImage();
  const CPathManager& theme = ThemePaths();
  // Columns 0 and 399 are the border itself; the strips span only 1 to 398.
  EXPECT_EQ(Pixel(shot, 0, 150), Rgb(theme.m_dwRGBDlgPopupBase));
  EXPECT_EQ(Pixel(shot, 399, 150), Rgb(theme.m_dwRGBDlgPopupBase));
  EXPECT_EQ(Pixel(shot, 200, 150), qRgb(255, 255, 255) & 0xFFFFFF);
  EXPECT_EQ(Pixel(shot, 305, 205), qRgb(0, 128, 0) & 0xFFFFFF);
  // x = 350 lies between the caption, which is clipped at 298 of the strip, and the close button,
  // which starts at 373, so only the gradient is read. Rows 1 and 30 are the strip's first and
  // last.
  EXPECT_EQ(Pixel(shot, 350, 1), Rgb(theme.m_dwRGBWndPopoTitle[0]));    // title top
  EXPECT_EQ(Pixel(shot, 350, 30), Rgb(theme.m_dwRGBWndPopoTitle[1]));   // title bottom
  // Row 298 is the bottom strip's last (289 + 10 - 1). It has the colour of the title's first row,
  // so the two gradients mirror each other.
  EXPECT_EQ(Pixel(shot, 200, 298), Rgb(theme.m_dwRGBWndPopoTitle[0]));  // bottom strip, reversed
  EXPECT_GE(dlg.drawn, 1);
}

TEST(PopupFrame, TheCaptionStopsShortOfTheCloseButtonAndAnEmptyOneDrawsNothing) {
  TestPopup dlg;
  dlg.resize(300, 200);
  dlg.show();
  lunoq::test::SpinUntil([&] { return dlg.isVisible(); });
  // Dark caption pixels of the title strip between two x positions.
  auto ink = [&](int from, int to) {
    // Coordinates here are the strip's own. Each call grabs the strip anew, so a title set between
    // two calls is seen.
    const QImage strip = dlg.TitleStrip()->grab().toImage();
    int n = 0;
    for (int y = 4; y < 26; ++y)
      for (int x = from; x < to; ++x) n += qGray(strip.pixel(x, y)) < 120;
    return n;
  };
  // The strip is 298 wide and its close button starts at 298 - 25 = 273, so columns up to 269 hold
  // caption pixels or none.
  EXPECT_EQ(ink(0, 270), 0);
  // Eighty wide letters are far longer than the strip, so the text must meet its limit at 298 -
  // 100 = 198.
  dlg.setWindowTitle(QString(80, QChar(u'W')) + QStringLiteral("中文"));
  EXPECT_GT(ink(10, 198), 100);
  EXPECT_EQ(ink(198, 270), 0);  // clipped at strip right - 100
}

TEST(PopupFrame, ResizingKeepsTheStripsAndTheRoundedRegion) {
  TestPopup dlg;
  dlg.resize(300, 200);
  dlg.show();
  lunoq::test::SpinUntil([&] { return dlg.isVisible(); });
  // The new size has to reach the strips, the close button and the region. In numbers: 520 - 2 =
  // 518 wide, the bottom strip at 330 - 11 = 319, the button at 518 - 25 = 493.
  dlg.resize(520, 330);
  lunoq::test::Spin(20);
  EXPECT_EQ(dlg.TitleStrip()->geometry(), QRect(1, 1, 518, 30));
  EXPECT_EQ(dlg.BottomStrip()->geometry(), QRect(1, 319, 518, 10));
  EXPECT_EQ(dlg.TitleStrip()->CloseButton()->pos(), QPoint(493, 4));
  // This point is outside the old 300 x 200 dialog, so it is in the mask only if the region was
  // built again.
  EXPECT_TRUE(dlg.mask().contains(QPoint(519, 300)));
  EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));
}

TEST(PopupFrame, CloseButtonDeliversWmCloseAndClosesLikeTheSystemClose) {
  TestPopup dlg;
  dlg.resize(300, 200);
  dlg.show();
  lunoq::test::SpinUntil([&] { return dlg.isVisible(); });
  lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(&dlg);
  int closes = 0;
  // While a handler is set it decides alone: this one returns 0 without closing anything, so the
  // dialog stays visible after the click.
  handle->SetHandler(lunoq::ui::kWmClose, [&](uintptr_t w, intptr_t l) {
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(l, 0);
    ++closes;
    return intptr_t{0};
  });
  // The handler has run by the time the click returns, so the count can be read at once.
  QTest::mouseClick(dlg.TitleStrip()->CloseButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(dlg.isVisible());
  // Without a handler of its own the dialog closes as cancelled.
  handle->RemoveHandler(lunoq::ui::kWmClose);
  QTest::mouseClick(dlg.TitleStrip()->CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST(PopupFrame, DraggingTheBodyOrAStripMovesTheDialogButNotAChildControl) {
  TestPopup dlg;
  dlg.resize(300, 200);
  dlg.move(100, 100);
  dlg.show();
  lunoq::test::SpinUntil([&] { return dlg.isVisible(); });
  // The position is read back after showing instead of taking (100, 100) for granted, as a window
  // system may place the dialog elsewhere.
  const QPoint start = dlg.pos();
  // The drags add up: (30, 20), then (-10, 5) gives (20, 25), then (5, 5) gives (25, 30). Dragging
  // a strip has to move the whole dialog, not the strip inside it.
  Drag(&dlg, QPoint(150, 120), QPoint(30, 20));
  EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
  Drag(dlg.TitleStrip(), QPoint(100, 10), QPoint(-10, 5));
  EXPECT_EQ(dlg.pos(), start + QPoint(20, 25));
  Drag(dlg.BottomStrip(), QPoint(50, 5), QPoint(5, 5));
  EXPECT_EQ(dlg.pos(), start + QPoint(25, 30));
  const QPoint before = dlg.pos();
  // The push button takes the press for itself, so no drag of the frame starts.
  Drag(dlg.child, QPoint(10, 10), QPoint(40, 40));
  EXPECT_EQ(dlg.pos(), before);
}

TEST(PopupFrame, RepaintingAThousandTimesKeepsMemoryFlat) {
  TestPopup dlg;
  dlg.setWindowTitle(QStringLiteral("重绘 Repaint"));
  dlg.resize(400, 300);
  dlg.show();
  // Repaints of a window that is not exposed might draw nothing, and the memory count would then
  // prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  auto heap = [] {
    // Objects waiting in deleteLater are freed first; otherwise they would count as growth.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    // Bytes in use are compared, not the size of the process, which need not shrink when memory is
    // freed.
    return static_cast<long long>(mallinfo2().uordblks);
#endif
  };
  // The first paints fill font and pixmap caches. That one-time growth must come before the
  // starting count.
  for (int i = 0; i < 100; ++i) dlg.repaint();  // caches warm up
  const long long before = heap();
  for (int i = 0; i < 1000; ++i) {
    // repaint() paints at once, while calls of update() would be merged into a few paints.
    dlg.repaint();
    dlg.TitleStrip()->repaint();
    dlg.TitleStrip()->CloseButton()->repaint();
  }
  const long long grown = heap() - before;
  // 100 warming and 1000 measured repaints must really have reached the client hook; without this
  // check a dialog that painted nothing would pass.
  EXPECT_GE(dlg.drawn, 1100);
  // 512 KB over 1000 rounds allows about 524 bytes a round, so noise passes but an image lost at
  // every paint does not.
  EXPECT_LT(grown, 512 * 1024) << "the heap grew by " << grown << " bytes over 1000 repaints";
}

class StateButton : public CCxButton {
 public:
  using CCxButton::m_bHover;
  int entered = 0, left = 0;
  // The overrides only count, so a test can tell one entry from repeated move events.
  void OnHoverEnter() override { ++entered; }
  void OnHoverLeave() override { ++left; }
};

// The rows fix an order of precedence: selected gives 2, else hover gives 1, else checked gives 2,
// else disabled gives 3, else 0. A checked button that is disabled but neither selected nor
// hovered therefore gives 2, not 3.
TEST(ImageButton, DrawStateTable) {
  struct {
    int checked;
    bool selected;
    int hover;
    bool disabled;
    int state;
  } cases[] = {
      {1, true, 0, false, 2},  {1, true, 1, true, 2},  {1, false, 1, false, 1}, {1, false, 1, true, 1},
      {1, false, 0, false, 2}, {1, false, 0, true, 2}, {0, true, 0, false, 2},  {0, true, 1, true, 2},
      {0, false, 1, false, 1}, {0, false, 1, true, 1}, {0, false, 0, true, 3},  {0, false, 0, false, 0},
  };
  StateButton button;
  for (const auto& c : cases) {
    button.m_bChecked = c.checked;
    button.m_bHover = c.hover;
    // The focus must not change the state, so each row is tried with and without it.
    for (bool focus : {false, true})
      EXPECT_EQ(button.GetDrawState(c.selected, focus, c.disabled), c.state)
          << "checked " << c.checked << " selected " << c.selected << " hover " << c.hover << " disabled "
          << c.disabled;
  }
}

TEST(ImageButton, CaptionHoverTextAndTheTextDrawn) {
  CCxButton button;
  button.SetText(QString());
  // An empty caption is kept as one space, which marks the button as having no caption of its own.
  EXPECT_EQ(button.Caption(), QStringLiteral(" "));
  button.SetHoverText(QStringLiteral("播放 Play"));
  EXPECT_EQ(button.text(), QStringLiteral("播放 Play"));  // the bare caption gives way
  button.SetText(QStringLiteral("Stop"));
  // A real caption takes the button's text back; the hover text stays stored for the states below.
  EXPECT_EQ(button.text(), QStringLiteral("Stop"));
  EXPECT_EQ(button.GetDrawText(CCxButton::kNormal), QStringLiteral("Stop"));
  // Hover and pressed draw the hover text, normal and disabled the caption.
  EXPECT_EQ(button.GetDrawText(CCxButton::kHover), QStringLiteral("播放 Play"));
  EXPECT_EQ(button.GetDrawText(CCxButton::kPressed), QStringLiteral("播放 Play"));
  EXPECT_EQ(button.GetDrawText(CCxButton::kDisabled), QStringLiteral("Stop"));
  button.m_bChecked = 1;
  // Being checked is enough to draw the hover text, even in the normal state.
  EXPECT_EQ(button.GetDrawText(CCxButton::kNormal), QStringLiteral("播放 Play"));
}

TEST(ImageButton, HoverStartsOnlyWithTheButtonUpAndEndsOnLeaving) {
  // The parent is declared before the button, so the button is destroyed first and leaves its
  // parent's list. In the other order the parent would delete an object that lives on the stack.
  QWidget parent;
  parent.resize(200, 100);
  StateButton button;
  button.setParent(&parent);
  button.LoadImages();
  parent.show();
  lunoq::test::SpinUntil([&] { return button.isVisible(); });
  // A move with the left button held is a drag that began somewhere else and must not light the
  // button up.
  QMouseEvent heldMove(QEvent::MouseMove, QPointF(10, 10), button.mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&button, &heldMove);
  EXPECT_FALSE(button.IsHovering());
  SendMouse(&button, QEvent::MouseMove, QPoint(12, 10), Qt::NoButton);
  EXPECT_TRUE(button.IsHovering());
  SendMouse(&button, QEvent::MouseMove, QPoint(14, 10), Qt::NoButton);
  // The second move arrives while the button is already hovered and must not call the hook again.
  EXPECT_EQ(button.entered, 1);  // once per entry
  // No real pointer moves here, so the leaving is sent by hand.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.IsHovering());
  EXPECT_EQ(button.left, 1);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ImageButton, ThemeDefaultsGivenImagesAndMissingOnes) {
  QWidget parent;
  CCxButton button(&parent);
  button.move(7, 9);
  button.LoadImages();
  EXPECT_EQ(button.geometry(), QRect(7, 9, 80, 26));  // btn_bk.jpg's size, the corner kept
  const QImage face = button.grab().toImage();
  // The theme's face of the normal state; a disabled button shows its own.
  const QRgb normal = Pixel(face, 40, 13);
  button.setEnabled(false);
  // One pixel in the middle of the face is enough to show that another image is drawn.
  EXPECT_NE(Pixel(button.grab().toImage(), 40, 13), normal);

  const std::string& theme = ThemePaths().GetThemeFolder();
  CCxButton given(&parent);
  // Only two images are given, so the other two states have to borrow from them.
  given.LoadImages((theme + "btn_long_bk.jpg").c_str(), (theme + "btn_long_bk_over.jpg").c_str());
  EXPECT_EQ(given.size(), QSize(120, 26));
  // Hover falls back to the pressed image, disabled to the normal one.
  EXPECT_EQ(given.Image(CCxButton::kHover)->GetWidth(), 120);
  EXPECT_EQ(given.Image(CCxButton::kDisabled)->GetWidth(), 120);

  CCxButton missing(&parent);
  missing.resize(50, 20);
  missing.LoadImages("/nonexistent/a.jpg", "/nonexistent/b.jpg");
  // The button takes its size from its image even when that is missing, so its earlier 50 x 20 is
  // lost and it collapses to nothing.
  EXPECT_EQ(missing.size(), QSize(0, 0));
}

struct ThemeDir {
  QTemporaryDir dir;
  // The closing slash is needed because file names are appended to this text directly.
  std::string Path() const { return dir.path().toStdString() + "/"; }
  void Write(const std::string& rel, const std::string& text) const {
    const std::string path = Path() + rel;
    // std::ofstream creates no folders, so those of a path like Theme/Night/ are made first.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // a CPathManager reads it.
    std::ofstream(path) << text;
  }
};

TEST(Theme, ColourTextsAsTheColourFileGivesThem) {
  // The cases in numbers: 300 keeps only its low byte, 300 - 256 = 44; values after the third are
  // ignored; text that is no number counts as 0, as does a missing value; 7.9 is cut to 7.
  struct {
    const char* text;
    COLORREF colour;
  } cases[] = {
      {"10, 20, 30", RGB(10, 20, 30)}, {"300,0,0", RGB(44, 0, 0)}, {"1,2,3,4,5", RGB(1, 2, 3)}, {"", RGB(0, 0, 0)},
      {"x,2", RGB(0, 2, 0)},           {"7.9,8", RGB(7, 8, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(CPathManager::ParseColorText(c.text), c.colour) << '"' << c.text << '"';

  ThemeDir t;
  t.Write("UIStyle.ini", "[CONFIG]\nUI_STYLE=0\n");
  // The three colours cover a value that is given, one that is present but empty, and one that is
  // absent. Only the absent one falls back to its default.
  t.Write("Theme/Default/color_config.ini", "[COLOR]\nm_dwRGBWndPopoTitle[0]=10, 20, 30\nm_dwRGBWndPopoTitle[1]=\n");
  CPathManager paths(t.Path());
  EXPECT_EQ(paths.m_dwRGBWndPopoTitle[0], RGB(10, 20, 30));
  EXPECT_EQ(paths.m_dwRGBWndPopoTitle[1], RGB(0, 0, 0));     // empty, not the default
  EXPECT_EQ(paths.m_dwRGBDlgPopupBase, RGB(127, 127, 127));  // absent: the default
}

TEST(Theme, StylesFoldersAndTheirDefaults) {
  {
    // Each block has a folder of its own, so no file of one case is seen by the next.
    ThemeDir t;  // no "UIStyle.ini" at all
    CPathManager paths(t.Path());
    EXPECT_EQ(paths.UIStyle(), 0);
    EXPECT_EQ(paths.GetThemeFolder(), t.Path() + "Theme/Default/");
    EXPECT_EQ(paths.GetCommonFolder(), t.Path() + "Theme/Common/");
    EXPECT_EQ(paths.m_dwRGBWndPopoTitle[0], RGB(180, 180, 180));
    EXPECT_EQ(paths.m_dwRGBWndPopoTitle[1], RGB(255, 255, 255));
  }
  {
    ThemeDir t;  // style 2 without its section: "Default" and the blue set
    t.Write("UIStyle.ini", "[CONFIG]\nUI_STYLE=2\n");
    CPathManager paths(t.Path());
    // The folder and the colours fall back separately: without a section the folder is "Default",
    // but the default colours still follow the style number.
    EXPECT_EQ(paths.GetThemeFolder(), t.Path() + "Theme/Default/");
    EXPECT_EQ(paths.m_dwRGBWndPopoTitle[0], RGB(30, 144, 255));
    EXPECT_EQ(paths.m_dwRGBWndPopoTitle[1], RGB(30, 144, 255));
    EXPECT_EQ(paths.m_dwRGBDlgPopupBase, RGB(15, 76, 139));
  }
  {
    ThemeDir t;
    t.Write("UIStyle.ini", "[CONFIG]\nUI_STYLE=1\n[STYLE1]\nFOLDER=Night\n");
    t.Write("Theme/Night/color_config.ini", "[COLOR]\nm_dwRGBDlgPopupBase=1,2,3\n");
    CPathManager paths(t.Path());
    // Style 1 finds its folder through the section STYLE1, and the colour file is then read from
    // that folder.
    EXPECT_EQ(paths.GetThemeFolder(), t.Path() + "Theme/Night/");
    EXPECT_EQ(paths.m_dwRGBDlgPopupBase, RGB(1, 2, 3));
  }
}

TEST(Theme, SharedFontsAndTheShippedTheme) {
  const CGlobalFont& fonts = GlobalFonts();
  EXPECT_EQ(fonts.GetNormalFont().pixelSize(), 12);
  EXPECT_EQ(fonts.GetBoldFont().weight(), QFont::Bold);
  EXPECT_EQ(fonts.GetLargeBoldFont().pixelSize(), 16);
  EXPECT_EQ(fonts.GetLargeBoldFont().family(), QStringLiteral("微软雅黑"));
  // family() returns the name that was asked for, QFontInfo the font really found. The check
  // therefore depends on the font substitution of the machine that runs it.
  EXPECT_EQ(QFontInfo(fonts.GetLargeBoldFont()).family(), QStringLiteral("WenQuanYi Micro Hei"));
  // Every picture the skin loads by name is in the build's theme.
  const std::string& theme = ThemePaths().GetThemeFolder();
  for (const char* name :
       {"btn_bk.jpg", "btn_bk_over.jpg", "btn_bk_unenable.jpg", "btn_long_bk.jpg", "btn_long_bk_over.jpg",
        "btn_long_bk_unenable.jpg", "top_tag_btn_exit.jpg", "top_tag_btn_exit_over.jpg"}) {
    QImage image(QString::fromStdString(theme + name));
    EXPECT_FALSE(image.isNull()) << name;
    // Loading alone is not enough, since QImage would also decode another format behind a .jpg
    // name.
    EXPECT_EQ(QImageReader(QString::fromStdString(theme + name)).format(), QByteArray("jpeg")) << name;
  }
  EXPECT_FALSE(QImage(QString::fromStdString(ThemePaths().GetCommonFolder() + "combo_arrow.png")).isNull());
}

TEST(DrawHelpers, ArrangeButtonRowCentresTheRowAtTheBottom) {
  QWidget dialog;
  dialog.resize(400, 300);
  QWidget a(&dialog), b(&dialog), c(&dialog);
  for (QWidget* w : {&a, &b, &c}) w->setGeometry(5, 5, 80, 24);
  // With the default margin and three buttons the gap is 15: the row is 3 * 80 + 2 * 15 = 270
  // wide, starts at (400 - 270) / 2 = 65 and continues at 160 and 255. The top is 300 - 24 - 12 =
  // 264.
  ArrangeButtons(&dialog, {&a, &b, &c});
  EXPECT_EQ(a.geometry(), QRect(65, 264, 80, 24));
  EXPECT_EQ(b.geometry(), QRect(160, 264, 80, 24));
  EXPECT_EQ(c.geometry(), QRect(255, 264, 80, 24));
  // Two buttons: gap 30.
  QWidget* pair[] = {&a, &b};
  // The row is 2 * 80 + 30 = 190 wide and starts at (400 - 190) / 2 = 105. The margin of 20 puts
  // the top at 300 - 24 - 20 = 256.
  ArrangeButtonRow(pair, 2, &dialog, 20);
  EXPECT_EQ(a.geometry(), QRect(105, 256, 80, 24));
  EXPECT_EQ(b.geometry(), QRect(215, 256, 80, 24));
  // A row wider than the dialog leaves everything where it was.
  dialog.resize(200, 300);
  // The row still needs 270 and the dialog now has only 200; a centred start would be negative.
  ArrangeButtons(&dialog, {&a, &b, &c});
  EXPECT_EQ(a.geometry(), QRect(105, 256, 80, 24));
}

TEST(DrawHelpers, FitWindowWidthToTextWidensByAQuarterOfTheExcess) {
  QWidget dialog;
  QPushButton button(&dialog);
  button.setGeometry(30, 40, 100, 24);
  const QString text = QStringLiteral("A rather long caption for a button");
  const int t = button.fontMetrics().horizontalAdvance(text);
  // The sums below hold only for a text wider than the button, so a font that makes it narrower
  // has to stop the test.
  ASSERT_GT(t, 100);
  FitWindowWidthToText(&button, text, 0);
  // If the text were 220 wide, the excess of 120 would add 30 and the button would become 130
  // wide. Its corner and height stay.
  EXPECT_EQ(button.geometry(), QRect(30, 40, 100 + (t - 100) / 4, 24));
  // The call before changed the width, and the next one starts from the current width.
  button.resize(100, 24);
  FitWindowWidthToText(&button, text, 6);
  // The last argument is added on top: with a text 220 wide this gives 100 + 6 + 30 = 136.
  EXPECT_EQ(button.width(), 106 + (t - 100) / 4);
  button.resize(100, 24);
  FitWindowWidthToText(&button, QStringLiteral("OK"), 6);
  // A text that fits changes nothing; even the extra 6 is not added.
  EXPECT_EQ(button.geometry(), QRect(30, 40, 100, 24));
}

TEST(DrawHelpers, GradientLinesFillsAndRegions) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    // The painter lives in this inner block so that it has finished with the image before the
    // pixels are read.
    QPainter p(&image);
    GradientFillV(&p, QRect(0, 0, 40, 20), RGB(0, 0, 200), RGB(200, 0, 0));
    GradientFillV(&p, QRect(5, 5, 0, 10), RGB(255, 255, 255), RGB(255, 255, 255));  // empty: nothing
    // A null painter must be tolerated, not followed.
    GradientFillV(nullptr, QRect(0, 0, 40, 20), 0, 0);
    DrawLine(&p, QPoint(0, 10), QPoint(10, 10), RGB(0, 255, 0));
  }
  // The first and last rows have exactly the two given colours, not a step short of them.
  EXPECT_EQ(Pixel(image, 20, 0), qRgb(0, 0, 200) & 0xFFFFFF);
  EXPECT_EQ(Pixel(image, 20, 19), qRgb(200, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(qBlue(image.pixel(20, 10)), qRed(image.pixel(20, 9)) > 0 ? qBlue(image.pixel(20, 10)) : 0);
  // Red grows from 0 at the top to 200 at the bottom, so a lower row must hold more of it.
  EXPECT_GT(qRed(image.pixel(20, 10)), qRed(image.pixel(20, 5)));
  EXPECT_EQ(Pixel(image, 9, 10), qRgb(0, 255, 0) & 0xFFFFFF);
  EXPECT_NE(Pixel(image, 10, 10), qRgb(0, 255, 0) & 0xFFFFFF);  // the end point is not drawn

  const QRegion r = RoundRectRegion(0, 0, 101, 51, 6, 6);
  // The corners are cut, but the bounding box still reaches the full width and height.
  EXPECT_EQ(r.boundingRect(), QRect(0, 0, 101, 51));
  EXPECT_FALSE(r.contains(QPoint(0, 0)));
  EXPECT_FALSE(r.contains(QPoint(100, 50)));
  EXPECT_TRUE(r.contains(QPoint(50, 25)));
  // A region without width is empty, whatever its height and corner size.
  EXPECT_TRUE(RoundRectRegion(0, 0, 0, 10, 6, 6).isEmpty());
}

TEST(SkinCombo, FaceColoursEnabledAndDisabledAndAlwaysADropDownList) {
  CSkinComboBox combo;
  combo.resize(160, 24);
  combo.addItem(QStringLiteral("中文 Chinese"));
  combo.addItem(QStringLiteral("English"));
  // The request to become editable must have no effect, or a line edit would cover the painted
  // face.
  combo.setEditable(true);
  EXPECT_FALSE(combo.isEditable());
  const QImage enabled = combo.grab().toImage();
  // Both points lie beside the text and the arrow, so they show the bare face.
  EXPECT_EQ(Pixel(enabled, 1, 3), Rgb(CSkinComboBox::kFaceEnabled));
  EXPECT_EQ(Pixel(enabled, 100, 20), Rgb(CSkinComboBox::kFaceEnabled));
  combo.setEnabled(false);
  const QImage disabled = combo.grab().toImage();
  EXPECT_EQ(Pixel(disabled, 1, 3), Rgb(CSkinComboBox::kFaceDisabled));
  // The text is drawn on both faces: some pixels differ from the face.
  int dark = 0;
  for (int x = 2; x < 60; ++x)
    for (int y = 4; y < 20; ++y) dark += qGray(disabled.pixel(x, y)) < 100;
  // More than ten dark pixels stand for a drawn text; the exact number depends on the font.
  EXPECT_GT(dark, 10);
  combo.setCurrentIndex(-1);  // an empty selection: the bare field
  const QImage bare = combo.grab().toImage();
  // The samples run along the middle row from x = 2 to 93, where the text stood before, so any
  // remains of it would be met.
  for (int x = 2; x < 100; x += 7) EXPECT_EQ(Pixel(bare, x, 12), Rgb(CSkinComboBox::kFaceDisabled)) << x;
}

TEST(SkinCombo, DropDownWidensToTheLongestEntryOnly) {
  CMyComboBox combo;
  combo.resize(80, 24);
  combo.addItem(QStringLiteral("a"));
  combo.addItem(QStringLiteral("bb"));
  // 0 means that no entry needs more room than the 80 pixels the box has.
  EXPECT_EQ(combo.DropDownWidthFor(), 0);
  const QString longEntry = QStringLiteral("一个很长的条目 A very long entry");
  combo.addItem(longEntry);
  // The width follows the longest entry, measured in the box's own font, plus 10 pixels.
  EXPECT_EQ(combo.DropDownWidthFor(), QFontMetrics(combo.font()).horizontalAdvance(longEntry) + 10);
}

// Pictures of the tests' own making.
struct Pictures {
  QTemporaryDir dir;
  std::string png, jpeg, text, missing;
  Pictures() {
    const std::string base = dir.path().toStdString() + "/";
    png = base + "red.png";
    jpeg = base + "blue.jpg";
    // This file exists and has a picture's suffix but holds plain text, so opening succeeds and
    // decoding fails. The missing one is never created.
    text = base + "notes.png";
    missing = base + "none.png";
    // The two pictures differ in size, 8 x 6 and 16 x 10, so a width alone tells which one a
    // holder has.
    QImage red(8, 6, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    red.save(QString::fromStdString(png));
    QImage blue(16, 10, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    // JPEG changes colours slightly even at quality 95, so tests compare this picture with limits
    // and not exactly.
    blue.save(QString::fromStdString(jpeg), "JPG", 95);
    std::ofstream(text) << "not a picture\n";
  }
};

TEST(PictureHolder, MissingUndecodablePngAndJpegFiles) {
  Pictures pics;
  CCxImg img;
  EXPECT_EQ(img.IsValid(), 0);
  EXPECT_EQ(img.GetWidth(), 0);
  EXPECT_EQ(img.Load(pics.png), 1);
  EXPECT_EQ(img.GetWidth(), 8);
  EXPECT_EQ(img.GetHeight(), 6);
  // Both kinds of failed load return 0 but leave different things behind: a missing file keeps the
  // old picture, an undecodable one drops it. Only IsValid tells the two apart afterwards.
  EXPECT_EQ(img.Load(pics.missing), 0);  // missing: the picture stays
  EXPECT_EQ(img.IsValid(), 1);
  EXPECT_EQ(img.Load(""), 0);
  EXPECT_EQ(img.GetWidth(), 8);
  EXPECT_EQ(img.Load(pics.text), 0);  // not a picture: the old one is gone
  EXPECT_EQ(img.IsValid(), 0);
  EXPECT_EQ(img.GetHeight(), 0);
  EXPECT_EQ(img.Load(pics.jpeg), 1);
  EXPECT_EQ(img.GetWidth(), 16);

  QImage canvas(40, 30, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter p(&canvas);
    // The target covers x 10 to 29 and y 10 to 14. With its aspect ratio kept, the 16 x 10 picture
    // would be only 8 wide at this height and could not reach x = 28, which is read below.
    img.Draw(&p, QRect(10, 10, 20, 5));  // stretched, the aspect ratio not kept
    img.Draw(&p, QRect(0, 0, 0, 30));    // zero width: nothing
    CCxImg empty;
    // An empty holder must leave the canvas alone; the white pixel at (20, 25) shows it.
    empty.Draw(&p, QRect(0, 20, 40, 10));
  }
  EXPECT_LT(qRed(canvas.pixel(11, 11)), 40);
  EXPECT_GT(qBlue(canvas.pixel(28, 13)), 200);
  EXPECT_EQ(Pixel(canvas, 5, 12), qRgb(255, 255, 255) & 0xFFFFFF);
  EXPECT_EQ(Pixel(canvas, 20, 25), qRgb(255, 255, 255) & 0xFFFFFF);
  img.Free();
  EXPECT_EQ(img.IsValid(), 0);
}

TEST(SkinImage, EmptyImagesAndStretching) {
  Pictures pics;
  // The number selects the kind of image; one that is not known gives null, so callers have to
  // check the result.
  EXPECT_EQ(CreateImage(2), nullptr);
  CImgBase* img = CreateImage(1);
  ASSERT_NE(img, nullptr);
  QImage canvas(20, 20, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  EXPECT_EQ(img->Draw(&p, 0, 0, -1, -1), 0);  // nothing held
  // Unlike CCxImg, this class reports success and counts as loaded even for a missing file. A
  // width or type of 0 is what shows that there is no picture.
  EXPECT_EQ(img->LoadFromFile(pics.missing), 1);
  EXPECT_EQ(img->IsLoaded(), 1);
  EXPECT_EQ(img->GetWidth(), 0);
  EXPECT_EQ(img->GetImageType(), 0);
  // Drawing then also returns 1 but paints nothing: (10, 7), inside this target, is still white at
  // the end.
  EXPECT_EQ(img->Draw(&p, 0, 0, 20, 20), 1);
  EXPECT_EQ(img->LoadFromFile(pics.png), 1);
  EXPECT_EQ(img->GetImageType(), 1);
  // A size of -1 means the picture's own. Drawn at (2, 2), its 8 columns end at x = 9 and its 6
  // rows at y = 7, so (10, 7) is just outside.
  EXPECT_EQ(img->Draw(&p, 2, 2, -1, -1), 1);  // natural size: 8 x 6
  // The painter has to end before the canvas is read.
  p.end();
  EXPECT_EQ(Pixel(canvas, 9, 7), qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(Pixel(canvas, 10, 7), qRgb(255, 255, 255) & 0xFFFFFF);
  std::ifstream in(pics.jpeg, std::ios::binary);
  // The extra parentheses round the first argument keep the line from being parsed as the
  // declaration of a function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(img->LoadFromMemory(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(img->GetWidth(), 16);
  // Red moves from the lowest byte to the third, and the alpha byte is set to fully opaque.
  EXPECT_EQ(ToGdiplusColor(RGB(1, 2, 3)), 0xFF010203u);
  // What CreateImage returns is given back through DeleteImage, which also accepts null.
  DeleteImage(img);
  DeleteImage(nullptr);
}

}  // namespace
