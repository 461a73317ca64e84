/*
 * Lets the user pick a colour from a button that drops down a palette, or from the screen around
 * it. A press opens the palette, which grabs the mouse and keeps the colour under the pointer in
 * m_crCurrent. A release, or the loss of activation, posts that colour to the button, which closes
 * the palette, stores the colour and notifies its parent. The messages are posted so that the
 * palette is not torn down inside its own event handler. g_openPalette holds the one open palette,
 * and all buttons share the screen reader.
 */
#include "LunoqPlayer/skin/ColorPicker.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleOptionFocusRect>

#include <algorithm>

#include "LunoqPlayer/skin/ColorPalette.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

constexpr uint32_t kMsgStartColour = 1025;

// The pipette's 16 x 16 planes, leftmost pixel in the most significant bit.
constexpr uint16_t kPipetteAnd[16] = {0xFFF1, 0xFFE0, 0xFFC0, 0xFF00, 0xFF81, 0xFF03, 0xFE07, 0xFC17,
                                      0xF83F, 0xF07F, 0xE0FF, 0xC1FF, 0x83FF, 0x87FF, 0x0FFF, 0x3FFF};
constexpr uint16_t kPipetteXor[16] = {0x0000, 0x000C, 0x0008, 0x0010, 0x0000, 0x0040, 0x00E0, 0x01C0,
                                      0x0380, 0x0700, 0x0E00, 0x1C00, 0x3800, 0x3000, 0x4000, 0x0000};

CColorPaletteWnd* g_openPalette = nullptr;  // one palette at a time
// Made on first use: the platform is known once the application exists.
std::optional<ScreenPixelReader> g_screenReader;
CColorPicker::ColourDialog g_colourDialog;

COLORREF ButtonFace(const QWidget* w) { return FromQColor(w->palette().color(QPalette::Button)); }
COLORREF DarkShadow(const QWidget* w) { return FromQColor(w->palette().color(QPalette::Shadow)); }

// The cursor size of the X11 session (Xcursor's own variable), else 32.
int SystemCursorSize() {
  bool ok = false;
  const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE", &ok);
  return ok ? size : 32;
}

// Posting lets the sender's handler finish first. A null window, or one without a handle, gets
// nothing.
void PostTo(QWidget* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!window) return;
  if (HWND handle = lunoq::ui::HandleOf(window)) PostMessage(handle, message, wParam, lParam);
}

// The palette's more-colours button: three overlapping squares on a light
// grey face with a bevel that turns in while pressed.
class CMoreColoursButton : public QPushButton {
 public:
  explicit CMoreColoursButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int w = width(), h = height();
    const bool pressed = isDown();
    FillRectColor(&painter, rect(), RGB(192, 192, 192));
    const COLORREF light = pressed ? DarkShadow(this) : RGB(255, 255, 255);
    const COLORREF dark = pressed ? RGB(255, 255, 255) : DarkShadow(this);
    DrawLine(&painter, {0, 0}, {w, 0}, light);
    DrawLine(&painter, {0, 0}, {0, h}, light);
    DrawLine(&painter, {0, h - 1}, {w, h - 1}, dark);
    DrawLine(&painter, {w - 1, 0}, {w - 1, h}, dark);
    const int shift = pressed ? 1 : 0;
    const COLORREF fills[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 0)};
    // The squares start at 3, 5 and 7 and are 5 pixels wide, so each later one covers part of the
    // one before. The black square under the 3 x 3 fill remains as a one-pixel outline.
    for (int i = 0; i < 3; ++i) {
      const QRect square(3 + 2 * i + shift, 3 + 2 * i + shift, 5, 5);
      FillRectColor(&painter, square, RGB(0, 0, 0));
      FillRectColor(&painter, square.adjusted(1, 1, -1, -1), fills[i]);
    }
  }
};

}  // namespace

// Lines the palette up with the button's left edge but keeps it within the screen's sides: on a
// 1920-pixel screen starting at 0, a button at x 1900 gives 1920 - 191 = 1729.
QPoint PalettePosition(const QRect& buttonRect, const QRect& screen) {
  const int buttonBottom = buttonRect.top() + buttonRect.height();
  int x = buttonRect.left();
  if (x < screen.left()) x = screen.left();
  if (x > screen.left() + screen.width() - kPaletteWidth) x = screen.left() + screen.width() - kPaletteWidth;
  int y = buttonBottom - 1;
  if (y > screen.top() + screen.height() - kPaletteHeight) y = buttonBottom - kPaletteHeight - 1;
  return {x, y};
}

// An AND bit of 1 leaves the pixel transparent; otherwise the XOR bit picks white or black. The
// pattern is not scaled: it sits in the top left corner of the image. A size below 16 or from 100
// up gives a null image, and the picker then does without the pipette.
QImage PipetteCursorImage(int width, int height) {
  if (width < 16 || height < 16 || width >= 100 || height >= 100) return {};
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      const bool andBit = (kPipetteAnd[row] >> (15 - col)) & 1;
      const bool xorBit = (kPipetteXor[row] >> (15 - col)) & 1;
      if (andBit) continue;  // transparent (no pixel of the pattern inverts the screen)
      image.setPixel(col, row, xorBit ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
  }
  return image;
}

ScreenPixelReader PlatformScreenReader() {
  // Only the xcb platform gets a reader. Elsewhere the empty function makes OnMouseMove keep the
  // last colour outside the palette and OnSetCursor show the arrow.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  return [](const QPoint& global, COLORREF* colour) {
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen) return false;
    const QRect geometry = screen->geometry();
    // grabWindow counts from the screen's own corner: on a screen that starts at x 1920, global x
    // 2000 becomes 80.
    const QPixmap pixel = screen->grabWindow(0, global.x() - geometry.x(), global.y() - geometry.y(), 1, 1);
    if (pixel.isNull()) return false;
    const QImage image = pixel.toImage();
    if (image.width() < 1 || image.height() < 1) return false;
    *colour = FromQColor(image.pixelColor(0, 0));
    return true;
  };
}

// ---- button ----

CColorPicker::CColorPicker(QWidget* parent) : QPushButton(parent) {
  const int size = SystemCursorSize();
  const QImage image = PipetteCursorImage(size, size);
  if (!image.isNull()) {
    // The hot spot is the lower left pixel of the 16 x 16 pattern, whatever the cursor's size.
    m_cursor = QCursor(QPixmap::fromImage(image), 0, 15);
    m_hasPipette = true;
  }
  setFocusPolicy(Qt::NoFocus);
  lunoq::ui::AddMessage(this, kMsgLButtonUp, &CColorPicker::OnMsgLButtonUp);
  lunoq::ui::AddMessage(this, kMsgMoreColours, &CColorPicker::OnMsgMoreColours);
}

CColorPicker::~CColorPicker() { ClosePalette(); }

void CColorPicker::SetScreenReader(ScreenPixelReader reader) { g_screenReader = std::move(reader); }
const ScreenPixelReader& CColorPicker::ScreenReader() {
  // The optional tells "not made yet" from an empty reader, which is a valid result and is not
  // asked for again.
  if (!g_screenReader) g_screenReader = PlatformScreenReader();
  return *g_screenReader;
}
void CColorPicker::SetColourDialog(ColourDialog dialog) { g_colourDialog = std::move(dialog); }

// The colour is stored before the parent is told. The notice goes out even for an unchanged
// colour; OnMsgLButtonUp filters that case itself.
void CColorPicker::SetColor(COLORREF colour) {
  m_crColor = colour;
  PostTo(parentWidget(), lunoq::ui::kWmCommand, static_cast<uintptr_t>(lunoq::ui::ControlId(this) & 0xFFFF),
         reinterpret_cast<intptr_t>(static_cast<HWND>(lunoq::ui::HandleOf(this))));
  update();
}

int CColorPicker::ShowPalette() {
  if (!m_bPaletteOpen) {
    if (g_openPalette) {
      // Another picker's palette: it closes first, keeping its colour.
      if (auto* other = dynamic_cast<CColorPicker*>(g_openPalette->parentWidget())) other->ClosePalette();
    }
    const QRect button(mapToGlobal(QPoint(0, 0)), size());
    QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect screenRect = where ? where->geometry() : QRect(0, 0, 1920, 1080);
    auto* palette = new CColorPaletteWnd(this);
    palette->OnStartColour(m_crColor);
    palette->move(PalettePosition(button, screenRect));
    palette->show();
    palette->raise();
    // Only a visible widget can grab the mouse, so show comes first. The grab brings in the moves
    // outside the palette that screen sampling needs.
    palette->grabMouse();
    m_pPalette = palette;
    g_openPalette = palette;
    m_bPaletteOpen = true;
    // Comes last because it reads m_pPalette and m_bPaletteOpen to put the pipette on the palette.
    OnSetCursor(false);
  }
  return 1;
}

// With no palette open this only resets the flag, the cursor and the pressed look. Once
// m_bPaletteOpen is false, messages the palette has already posted are ignored.
void CColorPicker::ClosePalette() {
  if (CColorPaletteWnd* palette = m_pPalette.data()) {
    if (g_openPalette == palette) g_openPalette = nullptr;
    palette->releaseMouse();
    palette->hide();
    palette->deleteLater();
  }
  m_pPalette = nullptr;
  m_bPaletteOpen = false;
  unsetCursor();
  setDown(false);
  update();
}

void CColorPicker::OnSetCursor(bool arrow) {
  const bool pipette = m_bPaletteOpen && m_hasPipette && !arrow && static_cast<bool>(ScreenReader());
  // The palette holds the mouse: its cursor is the one shown anywhere.
  const QCursor cursor = pipette ? m_cursor : QCursor(Qt::ArrowCursor);
  if (m_pPalette) m_pPalette->setCursor(cursor);
  setCursor(cursor);
}

intptr_t CColorPicker::OnMsgLButtonUp(uintptr_t wParam, intptr_t) {
  if (!m_bPaletteOpen) return 0;  // late word of a palette already closed
  ClosePalette();
  const COLORREF colour = static_cast<COLORREF>(wParam);
  if (colour == m_crColor) {
    update();
  } else {
    SetColor(colour);
  }
  return 0;
}

intptr_t CColorPicker::OnMsgMoreColours(uintptr_t, intptr_t) {
  if (!m_bPaletteOpen) return 0;
  // Closed before the modal dialog opens, since the palette stays on top and may still hold the
  // mouse.
  ClosePalette();
  std::optional<COLORREF> chosen;
  if (g_colourDialog) {
    chosen = g_colourDialog(m_crColor, this);
  } else {
    const QColor colour = QColorDialog::getColor(ToQColor(m_crColor), this);
    if (colour.isValid()) chosen = FromQColor(colour);
  }
  if (chosen) SetColor(*chosen);
  return 1;
}

void CColorPicker::mousePressEvent(QMouseEvent* e) {
  QPushButton::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  const QPoint global = e->globalPosition().toPoint();
  ShowPalette();
  // The true marks a press that began on the button: released without a move it leaves the palette
  // open for a second click, while a drag picks on release.
  if (m_bPaletteOpen && m_pPalette) m_pPalette->OnLButtonDown(global, true);
  update();
}

// While the palette is open it holds the mouse; where the platform still
// delivers the press's moves and release here, they go on to it.
void CColorPicker::mouseMoveEvent(QMouseEvent* e) {
  if (m_bPaletteOpen && m_pPalette) {
    m_pPalette->OnMouseMove(e->globalPosition().toPoint());
    return;
  }
  QPushButton::mouseMoveEvent(e);
}

void CColorPicker::mouseReleaseEvent(QMouseEvent* e) {
  if (m_bPaletteOpen && m_pPalette) {
    // The base handler is skipped, so the pressed look is cleared here and no clicked signal goes
    // out.
    setDown(false);
    m_pPalette->OnLButtonUp(e->globalPosition().toPoint());
    return;
  }
  QPushButton::mouseReleaseEvent(e);
}

void CColorPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaintFace(painter);
}

void CColorPicker::OnPaintFace(QPainter& painter) {
  const int w = width(), h = height();
  const COLORREF face = ButtonFace(this), shadow = DarkShadow(this), white = RGB(255, 255, 255);
  FillRectColor(&painter, rect(), face);
  if (!m_bPaletteOpen) {
    // Raised: white top and left, dark shadow bottom and right.
    DrawLine(&painter, {0, 0}, {w, 0}, white);
    DrawLine(&painter, {0, 0}, {0, h}, white);
    DrawLine(&painter, {0, h - 1}, {w, h - 1}, shadow);
    DrawLine(&painter, {w - 1, 0}, {w - 1, h}, shadow);
  }
  // The swatch, sunk by a dark line at its top and left and a light one at
  // its bottom and right that steps round the drop-down mark.
  const QRect swatch(3, 3, w - 6, h - 6);
  if (swatch.width() <= 0 || swatch.height() <= 0) return;
  FillRectColor(&painter, swatch, m_crColor);
  const int l = swatch.left() - 1, t = swatch.top() - 1;
  const int r = swatch.left() + swatch.width(), b = swatch.top() + swatch.height();
  DrawLine(&painter, {l, t}, {r, t}, shadow);
  DrawLine(&painter, {l, t}, {l, b}, shadow);
  DrawLine(&painter, {l, b}, {r - 6, b}, white);
  DrawLine(&painter, {r - 6, b}, {r - 6, b - 4}, white);
  DrawLine(&painter, {r - 6, b - 4}, {r + 1, b - 4}, white);
  DrawLine(&painter, {r, t}, {r, b - 3}, white);
  // The drop-down mark: a small box with a black triangle.
  FillRectColor(&painter, QRect(QPoint(r - 5, b - 3), QPoint(r, b)), face);
  // Each line starts one pixel further in and ends one pixel earlier than the line above, which
  // tapers the mark downwards.
  DrawLine(&painter, {r - 4, b - 2}, {r + 1, b - 2}, RGB(0, 0, 0));
  DrawLine(&painter, {r - 3, b - 1}, {r, b - 1}, RGB(0, 0, 0));
  DrawLine(&painter, {r - 2, b}, {r - 1, b}, RGB(0, 0, 0));
}

// ---- palette ----

CColorPaletteWnd::CColorPaletteWnd(CColorPicker* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_owner(owner) {
  setWindowTitle(QStringLiteral("Palatte"));
  setFixedSize(kPaletteWidth, kPaletteHeight);
  // Without tracking, moves with no button held would not arrive and nothing would be hovered
  // after a plain click.
  setMouseTracking(true);
  setAttribute(Qt::WA_DeleteOnClose, false);
  m_crCurrent = m_crStart = ButtonFace(this);
  m_font = QFont(QStringLiteral("宋体"));
  m_font.setPixelSize(12);
  m_font.setWeight(QFont::Normal);
  m_more = new CMoreColoursButton(this);
  lunoq::ui::SetControlId(m_more, kMoreColoursId);
  m_more->setGeometry(167, 126, 16, 16);
  // Posted, so the click has been handled before the picker closes this window and runs the
  // dialog.
  QObject::connect(m_more, &QPushButton::clicked, this, [this] {
    if (m_owner) PostTo(m_owner, CColorPicker::kMsgMoreColours, 0, 0);
  });
}

CColorPaletteWnd::~CColorPaletteWnd() {
  if (g_openPalette == this) g_openPalette = nullptr;
}

void CColorPaletteWnd::OnStartColour(COLORREF colour) { m_crCurrent = m_crStart = colour; }

void CColorPaletteWnd::OnLButtonDown(const QPoint& global, bool fromOwner) {
  m_ptPress = global;
  m_bPressFromOwner = fromOwner;
  m_bMoved = false;
  update(QRect(0, 120, 150, 25));
}

// Takes the colour by region: a cell gives its palette colour, the strip below the cells restores
// the start colour, and outside the window the screen's pixel is read. The point of the press does
// not count as a move, which lets OnLButtonUp tell a click from a drag; m_bMoved then stays set
// until the next press.
void CColorPaletteWnd::OnMouseMove(const QPoint& global) {
  CColorPicker* owner = m_owner.data();
  if (global == m_ptPress) {
    if (owner) owner->OnSetCursor(false);
    return;
  }
  m_bMoved = true;
  const QPoint local = mapFromGlobal(global);
  if (rect().contains(local)) {
    if (local.y() < kPaletteCellAreaHeight) {
      const int cell = PaletteCellAt(local.x(), local.y());
      // On a line between cells the index is -1: the hover frame goes, but the last colour stays.
      if (cell != m_nHover) {
        // A cell gives its own colour, as drawn.
        if (cell >= 0) m_crCurrent = PaletteCellColor(cell % kPaletteColumns, cell / kPaletteColumns);
        m_nHover = cell;
        update();
      }
      if (owner) owner->OnSetCursor(false);
    } else {
      m_crCurrent = m_crStart;
      m_nHover = -1;
      update();
      // The grab would keep the press from reaching the button, so it is given up here.
      if (m_more->geometry().contains(local) && QWidget::mouseGrabber() == this) releaseMouse();
      if (owner) owner->OnSetCursor(true);
    }
    return;
  }
  // Outside the palette: the screen's pixel, where the screen can be read.
  COLORREF pixel = 0;
  const ScreenPixelReader& reader = CColorPicker::ScreenReader();
  if (reader && reader(global, &pixel)) {
    m_crCurrent = pixel;
    if (m_nHover != -1) m_nHover = -1;
    update();
    if (owner) owner->OnSetCursor(false);
  } else if (owner) {
    owner->OnSetCursor(true);
  }
}

// Chooses after a drag, or after a click in place that began on the palette. A click in place on
// the picker's button meets neither condition, so the palette stays open.
void CColorPaletteWnd::OnLButtonUp(const QPoint& global) {
  if (m_bMoved || (!m_bPressFromOwner && global == m_ptPress)) PostChosen();
}

void CColorPaletteWnd::PostChosen() {
  // A palette its owner has already let go of does not report.
  if (m_owner && m_owner->Palette() == this) PostTo(m_owner, CColorPicker::kMsgLButtonUp, m_crCurrent, 0);
}

void CColorPaletteWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint global = e->globalPosition().toPoint();
  // In the other order OnMouseMove would find the point equal to m_ptPress and return before
  // taking its colour.
  OnMouseMove(global);  // the point pressed is the one hovered
  OnLButtonDown(global, false);
}

void CColorPaletteWnd::mouseMoveEvent(QMouseEvent* e) { OnMouseMove(e->globalPosition().toPoint()); }

void CColorPaletteWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonUp(e->globalPosition().toPoint());
}

void CColorPaletteWnd::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) {
    // Losing activation counts only once the window has been active, so activation changes while
    // it is opening choose nothing.
    if (isActiveWindow()) {
      m_bWasActive = true;
    } else if (m_bWasActive && isVisible()) {
      PostChosen();  // deactivated: as a release
    }
  }
  QWidget::changeEvent(e);
}

void CColorPaletteWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FillRectColor(&painter, rect(), RGB(255, 255, 255));
  // Ten pixels a cell: column 2 fills x 20 to 28, and its line is at 29.
  for (int x = 9; x <= 179; x += 10) DrawLine(&painter, {x, 0}, {x, kPaletteCellAreaHeight}, RGB(0, 0, 0));
  for (int y = 9; y <= 119; y += 10) DrawLine(&painter, {0, y}, {kPaletteWidth - 1, y}, RGB(0, 0, 0));
  FillRectColor(&painter, QRect(0, 120, kPaletteWidth, 30), RGB(192, 192, 192));
  FillRectColor(&painter, QRect(4, 124, 37, 20), RGB(0, 0, 0));
  FillRectColor(&painter, QRect(5, 125, 35, 18), RGB(255, 255, 255));
  for (int r = 0; r < kPaletteRows; ++r)
    for (int c = 0; c < kPaletteColumns; ++c)
      FillRectColor(&painter, QRect(10 * c, 10 * r, 9, 9), PaletteCellColor(c, r));
  if (m_nHover >= 0) {
    const int c = m_nHover % kPaletteColumns, r = m_nHover / kPaletteColumns;
    painter.save();
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen this rectangle spans 10 pixels, so its right and bottom sides lie on
    // the grid lines.
    painter.drawRect(QRect(10 * c, 10 * r, 9, 9));
    painter.restore();
  }
  FillRectColor(&painter, QRect(5, 125, 35, 18), m_crCurrent);
  painter.setFont(m_font);
  painter.setPen(Qt::black);
  const QString hex =
      QString::asprintf("#%02X%02X%02X", GetRValue(m_crCurrent), GetGValue(m_crCurrent), GetBValue(m_crCurrent));
  painter.drawText(QRect(80, 127, 80, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, hex);
  // The window's border, over its outermost pixels.
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  // drawRect reaches one pixel beyond the size it is given, so the rectangle is reduced to keep
  // the right and bottom lines inside the window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
