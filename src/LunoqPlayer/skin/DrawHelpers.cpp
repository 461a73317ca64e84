/*
 * Draws and places widgets for the skin with free functions that keep no state of their own.
 * Colours come in as COLORREF and pass through ToQColor just before Qt paints with them. Much of
 * the arithmetic reproduces GDI's pixel rules on top of Qt: lines stop short of their end point,
 * and rounded regions are built row by row. The layout functions compute a position or width from
 * the current sizes, so they belong after the widgets and their parent have their final size.
 */
#include "LunoqPlayer/skin/DrawHelpers.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include "LunoqPlayer/ui/Fonts.h"

#include <cmath>
#include <vector>

void GradientFillV(QPainter* painter, const QRect& rect, COLORREF top, COLORREF bottom) {
  if (!painter || rect.isEmpty()) return;
  // With one row both gradient stops would lie on the same point, so the top colour is used alone.
  if (rect.height() == 1) {
    painter->fillRect(rect, ToQColor(top));
    return;
  }
  // Row centres: the first row is the top colour, the last the bottom one.
  QLinearGradient gradient(QPointF(0, rect.top() + 0.5), QPointF(0, rect.bottom() + 0.5));
  gradient.setColorAt(0, ToQColor(top));
  gradient.setColorAt(1, ToQColor(bottom));
  painter->fillRect(rect, gradient);
}

void DrawLine(QPainter* painter, QPoint from, QPoint to, COLORREF colour) {
  if (!painter || from == to) return;
  // Every pixel of the line but the last, as a GDI pen draws it.
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  // The longer axis sets the step count, so the line has no gaps. From (0,0) to (4,2) there are 4
  // steps, which fill (0,0), (1,1), (2,1) and (3,2).
  const int steps = std::max(std::abs(dx), std::abs(dy));
  const QColor c = ToQColor(colour);
  for (int i = 0; i < steps; ++i) {
    const int x = from.x() + static_cast<int>(std::lround(static_cast<double>(dx) * i / steps));
    const int y = from.y() + static_cast<int>(std::lround(static_cast<double>(dy) * i / steps));
    painter->fillRect(QRect(x, y, 1, 1), c);
  }
}

void FillRectColor(QPainter* painter, const QRect& rect, COLORREF colour) {
  if (!painter || rect.isEmpty()) return;
  painter->fillRect(rect, ToQColor(colour));
}

void FillClientRect(QPainter* painter, QWidget* window, COLORREF colour) {
  if (!window) return;
  FillRectColor(painter, window->rect(), colour);
}

QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return QRegion();
  const double rx = std::min(ellipseWidth, w) / 2.0, ry = std::min(ellipseHeight, h) / 2.0;
  // For 6 x 6 ellipses this gives three corner rows at each end, with insets of 2, 1 and 0 pixels
  // counted from the outer edge.
  const int cornerRows = static_cast<int>(std::ceil(ry));
  QRegion region(left, top + cornerRows, w, std::max(0, h - 2 * cornerRows));
  for (int row = 0; row < cornerRows && row < h; ++row) {
    // How far the ellipse lies inside the box on this row (a quarter pixel
    // into the row, as GDI cuts its corners).
    const double dy = ry - row - 0.25;
    const double inside = dy <= 0 ? rx : rx * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (ry * ry)));
    const int inset = static_cast<int>(std::lround(rx - inside));
    const int span = w - 2 * inset;
    if (span <= 0) continue;
    region += QRegion(left + inset, top + row, span, 1);
    // When the corner rows meet in an odd height, the middle row is its own mirror and is added
    // once: with h = 5, row 2 mirrors to row 2.
    if (h - 1 - row != row) region += QRegion(left + inset, bottom - 1 - row, span, 1);
  }
  return region;
}

void SetRoundWindowRgn(QWidget* window) {
  if (!window) return;
  window->setMask(RoundRectRegion(0, 0, window->width() + 1, window->height() + 1, 6, 6));
  window->update();
}

void MoveWindowTo(int x, int y, QWidget* window) {
  if (!window) return;
  window->move(x, y);
  window->update();
}

void FitWindowWidthToText(QWidget* window, const QString& text, int margin) {
  if (!window) return;
  const int t = window->fontMetrics().horizontalAdvance(text);
  const int w = window->width();
  if (w >= t) return;
  window->resize(w + margin + (t - w) / 4, window->height());
  window->update();
}

void ArrangeButtonRow(QWidget* const* items, int count, QWidget* parent, int bottomMargin) {
  if (!items || count <= 0 || !parent) return;
  const int gap = count == 3 ? 15 : 30;
  int total = 0;
  for (int i = 0; i < count; ++i)
    if (items[i]) total += items[i]->width() + gap;
  // The total counts a gap after each item, one too many, so one gap is added back. Three 80-pixel
  // buttons in a 400-pixel parent total 285, which gives left = 65 and the same 65 free on the
  // right.
  const int left = (gap + parent->width() - total) / 2;
  if (left <= 0) return;
  int x = left;
  for (int i = 0; i < count; ++i) {
    QWidget* item = items[i];
    if (!item) continue;
    item->move(x, parent->height() - bottomMargin - item->height());
    item->update();
    x += item->width() + gap;
  }
}

void ArrangeButtons(QWidget* parent, std::initializer_list<QWidget*> items) {
  const std::vector<QWidget*> list(items);
  ArrangeButtonRow(list.data(), static_cast<int>(list.size()), parent, 12);
}

QFont::Weight WeightFromLogFont(int weight) {
  // Zero means "don't care" in a LOGFONT and becomes normal; other weights go to the nearest
  // hundred.
  if (weight <= 0) return QFont::Normal;
  if (weight < 150) return QFont::Thin;
  if (weight < 250) return QFont::ExtraLight;
  if (weight < 350) return QFont::Light;
  if (weight < 450) return QFont::Normal;
  if (weight < 550) return QFont::Medium;
  if (weight < 650) return QFont::DemiBold;
  if (weight < 750) return QFont::Bold;
  if (weight < 850) return QFont::ExtraBold;
  return QFont::Black;
}

void CreateUIFont(QFont& font, int /*charset*/, int height, int weight, const QString& face) {
  // The system's UI font here is the program's own face (ui/Fonts.h).
  font = QFont(lunoq::ui::DefaultUiFace());
  font.setStyleStrategy(QFont::PreferAntialias);
  if (!face.isEmpty()) font.setFamily(face.left(31));
  // Height 0 keeps the font's default size.
  if (height != 0) font.setPixelSize(std::abs(height));
  font.setWeight(WeightFromLogFont(weight));
}
