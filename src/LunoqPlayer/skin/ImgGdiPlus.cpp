/*
 * Loads pictures through QImage and paints them stretched, and draws gradients, frames, arcs and
 * rounded rectangles for the skin. A CImgGdiPlus is loaded first and drawn afterwards; m_bHeld
 * records that a load was attempted, while a null m_image records that it gave no picture. The
 * CGDIPlus helpers are static and save and restore the painter around their changes, so a caller's
 * pen, brush and hints survive. FillRoundRect composes its border from DrawLine and DrawArc.
 */
#include "LunoqPlayer/skin/ImgGdiPlus.h"

#include <QByteArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include "LunoqPlayer/skin/DrawHelpers.h"

int CImgGdiPlus::LoadFromFile(const std::string& path) {
  // A file that cannot be read leaves a null QImage here, and the result is still 1, so callers
  // tell success by the image size or type.
  m_image = QImage(QString::fromStdString(path));
  m_bHeld = true;
  return 1;
}

int CImgGdiPlus::LoadFromMemory(const void* data, size_t bytes) {
  // Emptying the image first keeps the previous picture from surviving a call with null data or
  // zero bytes.
  m_image = QImage();
  if (data && bytes) m_image.loadFromData(QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(bytes)));
  m_bHeld = true;
  return 1;
}

int CImgGdiPlus::DrawInRect(QPainter* painter, const QRect& rect) {
  Draw(painter, rect.left(), rect.top(), rect.width(), rect.height());
  return 0;
}

int CImgGdiPlus::Draw(QPainter* painter, int x, int y, int width, int height) {
  if (!m_bHeld) return 0;
  if (!painter || m_image.isNull()) return 1;
  // Exactly -1 selects the image's own size; 0 and other negative sizes draw nothing and still
  // return 1.
  if (width == -1) width = m_image.width();
  if (height == -1) height = m_image.height();
  if (width <= 0 || height <= 0) return 1;
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(QRect(x, y, width, height), m_image);
  painter->restore();
  return 1;
}

CImgBase* CreateImage(int type) { return type == 1 ? new CImgGdiPlus : nullptr; }

void DeleteImage(CImgBase* image) { delete image; }

uint32_t ToGdiplusColor(COLORREF colour) {
  // A COLORREF keeps red in its lowest byte, so red and blue change places: RGB(18, 52, 86) is
  // 0x00563412 and becomes 0xFF123456.
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<uint32_t>(GetGValue(colour)) << 8) | static_cast<uint32_t>(GetBValue(colour));
}

namespace {

QPen SolidPen(COLORREF colour, float width) {
  QPen pen(ToQColor(colour));
  pen.setWidthF(width);
  return pen;
}

}  // namespace

void CGDIPlus::FillGradientRect(QPainter* painter, int left, int top, int right, int bottom, COLORREF c1, COLORREF c2,
                                int direction, bool smooth) {
  if (!painter || right <= left || bottom <= top) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, smooth);
  // The gradient begins one pixel before the rectangle, so the first row or column is already
  // slightly past the first colour.
  QLinearGradient g =
      direction == 1 ? QLinearGradient(left, top - 1, left, bottom) : QLinearGradient(left - 1, top, right, top);
  g.setColorAt(0, ToQColor(c1));
  g.setColorAt(1, ToQColor(c2));
  painter->fillRect(QRect(left, top, right - left, bottom - top), g);
  painter->restore();
}

void CGDIPlus::DrawFrameRect(QPainter* painter, int left, int top, int right, int bottom, COLORREF colour, float width,
                             bool smooth) {
  if (!painter) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, smooth);
  painter->setPen(SolidPen(colour, width));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRectF(left, top, right - left - 1, bottom - top));
  painter->restore();
}

void CGDIPlus::DrawArc(QPainter* painter, int left, int top, int right, int bottom, COLORREF colour, float width,
                       float startAngle, float sweepAngle, bool smooth) {
  if (!painter) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, smooth);
  painter->setPen(SolidPen(colour, width));
  // GDI+ turns clockwise with y down; Qt counter-clockwise in 1/16 degrees.
  painter->drawArc(QRectF(left, top, right - left, bottom - top), static_cast<int>(-startAngle * 16),
                   static_cast<int>(-sweepAngle * 16));
  painter->restore();
}

void CGDIPlus::DrawLine(QPainter* painter, COLORREF colour, float width, int x1, int y1, int x2, int y2, bool smooth) {
  if (!painter) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, smooth);
  painter->setPen(SolidPen(colour, width));
  painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
  painter->restore();
}

void CGDIPlus::FillRoundRect(QPainter* painter, int left, int top, int right, int bottom, COLORREF c1, COLORREF c2,
                             COLORREF border, int d, int direction, bool smooth, int alpha) {
  if (!painter || right <= left || bottom <= top) return;
  const int r = d / 2;
  // The fill: four corner ellipses and two crossing rectangles.
  QPainterPath fill;
  // The ellipses and rectangles overlap. Winding fill keeps the shared areas solid, where the
  // default odd-even rule would leave holes in them.
  fill.setFillRule(Qt::WindingFill);
  fill.addEllipse(QRectF(left, top, d, d));
  fill.addEllipse(QRectF(right - d + 1, top, d, d));
  fill.addEllipse(QRectF(left, bottom - d + 1, d, d));
  fill.addEllipse(QRectF(right - d + 1, bottom - d + 1, d, d));
  fill.addRect(QRectF(left + r, top, right - left - 2 * r, bottom - top));
  fill.addRect(QRectF(left, top + r, right - left, bottom - top - 2 * r));
  QColor a = ToQColor(c1), b = ToQColor(c2);
  // Only the low eight bits count, so 255 is opaque and 256 wraps to fully transparent.
  a.setAlpha(alpha & 0xFF);
  b.setAlpha(alpha & 0xFF);
  QLinearGradient g =
      direction == 1 ? QLinearGradient(left, top, left, bottom) : QLinearGradient(left, top, right, top);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, smooth);
  painter->fillPath(fill, g);
  painter->restore();
  // The border follows the fill so that it lies on top, and it is opaque whatever alpha was given.
  // The straight edges stop near the corners, where the arcs take over.
  DrawLine(painter, border, 1, left + r - 1, top, right - r, top, smooth);
  DrawLine(painter, border, 1, left + r - 1, bottom - 1, right - r, bottom - 1, smooth);
  DrawLine(painter, border, 1, left, top + r, left, bottom - r, smooth);
  DrawLine(painter, border, 1, right - 1, top + r, right - 1, bottom - r, smooth);
  // Each arc sweeps 90 degrees clockwise from its start: 180 runs from the left edge to the top,
  // 270 from the top to the right, 90 from the bottom to the left and 0 from the right to the
  // bottom. The arcs are smoothed even when smooth is false.
  DrawArc(painter, left, top, left + d - 1, top + d - 1, border, 1, 180, 90, true);
  DrawArc(painter, right - d, top, right - 1, top + d - 1, border, 1, 270, 90, true);
  DrawArc(painter, left, bottom - d, left + d - 1, bottom - 1, border, 1, 90, 90, true);
  DrawArc(painter, right - d, bottom - d, right - 1, bottom - 1, border, 1, 0, 90, true);
}
