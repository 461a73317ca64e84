/*
 * Free functions over Qt that keep the Win32 habits of their callers: rectangles are given by
 * their edges with right and bottom outside, and colours are COLORREF values. Most work is passed
 * down to a general form, such as the text widths to GetTextWidth and both round rectangles to
 * PaintRoundRect. Null targets and empty rectangles are mostly turned away at the start, before
 * any painter or window state changes.
 */
#include "LunoqPlayer/skin/WindowHelpers.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "LunoqPlayer/services/BitmapFile.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/skin/DrawHelpers.h"

QFont CreateUIFontOfHeight(int height, int weight) {
  QFont font;
  CreateUIFont(font, 0, -height, weight, QString());
  return font;
}

int GetTextWidth(const QFont& font, const QString& text, int count, int* height) {
  if (text.isEmpty() || count == 0) return 0;
  const QString part = count < 0 ? text : text.left(count);
  const QFontMetrics metrics(font);
  // The height is the font's line height, whatever characters the text holds.
  if (height) *height = metrics.height();
  return metrics.horizontalAdvance(part);
}

int GetCStringWidth(const QFont& font, const QString& text, int* height) {
  return GetTextWidth(font, text, static_cast<int>(text.size()), height);
}

int GetTextWidthWithFont(int fontHeight, const QString& text, int count, int* height) {
  return GetTextWidth(CreateUIFontOfHeight(fontHeight, 400), text, count, height);
}

bool IsWindows7() { return false; }

QString LangText(int id) { return QString::fromStdString(CLanguage::GetInstance()->GetString(id)); }

void SetAccessibleNameText(QWidget* window, int textId) { window->setAccessibleName(LangText(textId)); }

void GetWorkArea(RECT* area) {
  if (!area) return;
  *area = RECT{0, 0, 0, 0};
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect work = screen->availableGeometry();
  // Without a usable work area a 1920 x 1080 screen gives (0, 0, 1920, 1040). The edges below are
  // built from width and height because QRect's right() and bottom() lie one pixel inside.
  if (work.isEmpty()) {
    const QRect full = screen->geometry();
    work = QRect(0, 0, full.width(), full.height() - 40);
  }
  *area = RECT{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
}

void SetRoundRectRgn(QWidget* window, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
  if (!window) return;
  // The mask is fixed in window coordinates and does not follow a resize, so the region has to be
  // set again when the size changes.
  window->setMask(RoundRectRegion(left, top, right, bottom, cornerWidth, cornerHeight));
  window->update();
}

void SetRoundClientRgn(QWidget* window, int cornerWidth, int cornerHeight) {
  if (!window) return;
  SetRoundRectRgn(window, 0, 0, window->width(), window->height(), cornerWidth, cornerHeight);
}

void FillRectFast(QPainter* painter, const QRect& rect, COLORREF colour) { FillRectColor(painter, rect, colour); }

namespace {

// The round rectangle of GDI's RoundRect: the box (left, top, right, bottom)
// with its right and bottom edges outside, corners of the ellipse size.
void PaintRoundRect(QPainter* painter, int left, int top, int right, int bottom, int cw, int ch, const QPen& pen,
                    const QBrush& brush) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(pen);
  painter->setBrush(brush);
  // Without antialiasing a one-pixel outline covers one pixel more than the rectangle's size,
  // hence the 1 taken off: edges 0 and 10 give a size of 9 and pixels 0 to 9. Qt wants radii, so
  // the corner sizes are halved.
  painter->drawRoundedRect(QRectF(left, top, right - left - 1, bottom - top - 1), cw / 2.0, ch / 2.0);
  painter->restore();
}

}  // namespace

void FillRoundRect(QPainter* painter, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight,
                   COLORREF colour) {
  if (!painter || right <= left || bottom <= top) return;
  PaintRoundRect(painter, left, top, right, bottom, cornerWidth, cornerHeight, painter->pen(),
                 QBrush(ToQColor(colour)));
}

void FrameRoundRect(QPainter* painter, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight,
                    COLORREF colour) {
  if (!painter || right <= left || bottom <= top) return;
  // A pen of width 0 is cosmetic: it stays one pixel wide even when the painter is scaled.
  PaintRoundRect(painter, left, top, right, bottom, cornerWidth, cornerHeight, QPen(ToQColor(colour), 0), Qt::NoBrush);
}

void DrawFrameRectWidth(QPainter* painter, RECT rect, COLORREF colour, int width) {
  if (!painter || width <= 0) return;
  // The outline is built from four filled bands. For (0, 0, 10, 10) and width 3, left and top
  // become 1, w and h 9 and lo 1: the top band covers rows 0 to 2, the bottom band rows 8 to 10,
  // and both are 11 long, so the corners are closed.
  rect.left += width / 2;
  rect.top += width / 2;
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  // A pen of the width centred on the outline of (left, top)-(right-1, bottom-1).
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  const QColor c = ToQColor(colour);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const int lo = width / 2;  // pixels of the pen outside the outline
  auto band = [&](int x, int y, int bw, int bh) { painter->fillRect(QRect(x, y, bw, bh), c); };
  band(rect.left - lo, rect.top - lo, w + width - 1, width);         // top
  band(rect.left - lo, rect.bottom - 1 - lo, w + width - 1, width);  // bottom
  band(rect.left - lo, rect.top - lo, width, h + width - 1);         // left
  band(rect.right - 1 - lo, rect.top - lo, width, h + width - 1);    // right
  painter->restore();
}

void DrawFrameRect(QPainter* painter, RECT rect, COLORREF colour) { DrawFrameRectWidth(painter, rect, colour, 1); }

void DrawArc(QPainter* painter, COLORREF colour, int x, int y, int radius, float startAngle, float sweepAngle) {
  if (!painter || radius <= 0) return;
  painter->save();
  painter->setPen(QPen(ToQColor(colour), 0));
  painter->setBrush(Qt::NoBrush);
  // Qt counts angles in sixteenths of a degree, so 90 degrees are passed as 1440.
  painter->drawArc(QRect(x - radius, y - radius, 2 * radius, 2 * radius), static_cast<int>(startAngle * 16),
                   static_cast<int>(sweepAngle * 16));
  painter->restore();
}

QRect FitRectForMode(int left, int top, int right, int bottom, int mode) {
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return QRect();
  if (mode == 1) return QRect(left, top, w, h);
  // The ratio is height over width: 0.75 for 4:3, 0.5625 for 16:9. An area of 1600 x 1000 in mode
  // 2 is too tall (0.625), so the height becomes 900 with 50 pixels free above and below; in mode
  // 3 it is too wide, so the width becomes 1333, starting 133 pixels in.
  const double ratio = mode == 3 ? 0.75 : mode == 2 ? 0.5625 : static_cast<double>(h) / w;
  int width = w, height = h;
  if (static_cast<double>(h) / w > ratio) height = static_cast<int>(w * ratio);
  else width = static_cast<int>(h / ratio);
  return QRect(left + (w - width) / 2, top + (h - height) / 2, width, height);
}

void FitWindowToRect(QWidget* window, int left, int top, int right, int bottom, int mode) {
  if (!window) return;
  const QRect r = FitRectForMode(left, top, right, bottom, mode);
  // Rounding can also empty the result: 1 x 100 in mode 3 gives a height of 0.
  if (r.isEmpty()) return;
  window->setGeometry(r);
  window->update();
}

void DrawBitmapFile(QPainter* painter, const std::string& path, const QRect& rect) {
  if (!painter || rect.isEmpty()) return;
  const HBITMAPIMAGE bitmap = LoadBitmapFile(path);
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
  // The image only wraps the loaded pixels, four bytes each with no row padding, and copies
  // nothing; bitmap must stay alive until drawImage is done.
  const QImage image(reinterpret_cast<const uchar*>(bitmap->pixels.data()), bitmap->width, bitmap->height,
                     bitmap->width * 4, QImage::Format_ARGB32);
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(rect, image);
  painter->restore();
}
