// The colour picker button: a push button showing a colour swatch. Pressing
// it opens the palette below it, a small topmost window of 228 colour cells,
// a preview of the colour under the mouse and a button for the full colour
// dialog. While the palette is open the mouse is a pipette: the colour under
// the cursor anywhere on the screen is previewed and releasing the button
// takes it. The chosen colour reaches the button's parent as WM_COMMAND
// (control id in the low word of wParam, the button's handle in lParam).
//
// The screen is read through the platform's screen grab (the root window
// under X11). Where it cannot be read (another platform, a refused grab) the
// pipette is off: outside the palette the preview keeps its colour and the
// cursor stays the arrow.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

#include "LunoqPlayer/skin/SkinColor.h"

class CColorPaletteWnd;

// The palette window's size and where it opens for a button at buttonRect
// (screen coordinates, bottom edge exclusive as a window rectangle is) on a
// screen of that geometry: at the button's left, kept inside the screen's
// width, below the button or, near the bottom, above the button's bottom.
inline constexpr int kPaletteWidth = 191;
inline constexpr int kPaletteHeight = 150;
QPoint PalettePosition(const QRect& buttonRect, const QRect& screen);

// The pipette cursor's picture at a cursor size (16 x 16 pattern in the top
// left corner, the rest transparent; hot spot (0, 15)); a null image when
// the size is below 16 or 100 and above.
QImage PipetteCursorImage(int width, int height);

// Reads the colour of one screen pixel; false when the screen cannot be read.
using ScreenPixelReader = std::function<bool(const QPoint& global, COLORREF* colour)>;
// The platform's reader (X11 screen grab), or an empty function where there
// is none.
ScreenPixelReader PlatformScreenReader();

class CColorPicker : public QPushButton {
 public:
  // Messages the palette posts to its owner.
  static constexpr uint32_t kMsgLButtonUp = 0x0202;  // wParam: the chosen colour
  static constexpr uint32_t kMsgMoreColours = 1026;

  explicit CColorPicker(QWidget* parent = nullptr);
  ~CColorPicker() override;

  COLORREF GetColor() const { return m_crColor; }
  // Stores the colour, posts WM_COMMAND to the parent and repaints.
  void SetColor(COLORREF colour);

  // Opens the palette (1, or 0 when it cannot be made); closes it.
  int ShowPalette();
  void ClosePalette();
  bool IsPaletteOpen() const { return m_bPaletteOpen; }
  CColorPaletteWnd* Palette() const { return m_pPalette; }
  bool HasPipetteCursor() const { return m_hasPipette; }
  const QCursor& PipetteCursor() const { return m_cursor; }

  // How the screen is read (tests, other platforms); an empty reader turns
  // the pipette off.
  static void SetScreenReader(ScreenPixelReader reader);
  static const ScreenPixelReader& ScreenReader();
  // The full colour dialog; tests put their own answer here. Returns the
  // chosen colour, or nothing when cancelled.
  using ColourDialog = std::function<std::optional<COLORREF>(COLORREF initial, QWidget* parent)>;
  static void SetColourDialog(ColourDialog dialog);

  // The cursor over the palette (WM_SETCURSOR from the palette): the pipette
  // unless arrow is asked or there is no pipette.
  void OnSetCursor(bool arrow);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void OnPaintFace(QPainter& painter);
  intptr_t OnMsgLButtonUp(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgMoreColours(uintptr_t wParam, intptr_t lParam);

  QCursor m_cursor;
  bool m_hasPipette = false;
  COLORREF m_crColor = RGB(255, 0, 0);
  QPointer<CColorPaletteWnd> m_pPalette;
  bool m_bPaletteOpen = false;
};

// The palette window (one open at a time in the program).
class CColorPaletteWnd : public QWidget {
 public:
  static constexpr int kMoreColoursId = 100;

  explicit CColorPaletteWnd(CColorPicker* owner);
  ~CColorPaletteWnd() override;

  // 1025: the colour the palette starts from.
  void OnStartColour(COLORREF colour);
  // The handlers, with points in screen coordinates. fromOwner: the press
  // came through the picker button (not on the palette itself).
  void OnLButtonDown(const QPoint& global, bool fromOwner);
  void OnMouseMove(const QPoint& global);
  void OnLButtonUp(const QPoint& global);

  COLORREF CurrentColour() const { return m_crCurrent; }
  COLORREF StartColour() const { return m_crStart; }
  int HoveredCell() const { return m_nHover; }
  bool Moved() const { return m_bMoved; }
  QPushButton* MoreColoursButton() const { return m_more; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void PostChosen();

  QPointer<CColorPicker> m_owner;
  COLORREF m_crCurrent = 0;
  COLORREF m_crStart = 0;
  QPoint m_ptPress{-100000, -100000};
  bool m_bPressFromOwner = false;
  bool m_bMoved = false;
  bool m_bWasActive = false;
  int m_nHover = -1;
  QFont m_font;
  QPushButton* m_more = nullptr;
};
