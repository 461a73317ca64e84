/*
 * Holds one decoded picture and paints it scaled to a given rectangle, either directly or by way
 * of an opaque copy.
 */
#include "LunoqPlayer/windows/CxImg.h"

#include <QPainter>
#include <QRect>

#include <sys/stat.h>

int CCxImg::Load(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  Free();
  QImage image(QString::fromStdString(path));
  if (image.isNull()) return 0;
  m_image = std::move(image);
  return 1;
}

int CCxImg::Draw(QPainter* painter, const QRect& rect, int flag) {
  if (m_image.isNull()) return 0;
  return DrawAt(painter, rect.left(), rect.top(), rect.width(), rect.height(), flag);
}

int CCxImg::DrawAt(QPainter* painter, int x, int y, int width, int height, int /*flag*/) {
  if (!painter || m_image.isNull() || width <= 0 || height <= 0) return 0;
  // Saved and restored so that the smooth scaling hint does not stay on the caller's painter.
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(QRect(x, y, width, height), m_image);
  painter->restore();
  return 0;
}

int CCxImg::DrawFit(QPainter* painter, const QRect& rect) {
  if (!painter || m_image.isNull() || rect.width() <= 0 || rect.height() <= 0) return 0;
  // This format has no alpha, so the black fill shows wherever the picture is transparent.
  QImage opaque(m_image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::black);
  {
    // The inner block ends this painter before the copy is itself drawn.
    QPainter copy(&opaque);
    copy.drawImage(0, 0, m_image);
  }
  painter->drawImage(rect, opaque);
  return 0;
}
