// The picture holder of the program's own windows and dialogs: at most one
// picture loaded from a file, drawn stretched (the aspect ratio is not
// kept). UI thread only; a plain member of the window that shows it.
#pragma once

#include <QImage>

#include <string>

class QPainter;
class QRect;

class CCxImg {
 public:
  CCxImg() = default;
  virtual ~CCxImg() { Free(); }
  CCxImg(const CCxImg&) = delete;
  CCxImg& operator=(const CCxImg&) = delete;

  // 1 when a picture is held afterwards. A missing file (or an empty path)
  // keeps the current picture and returns 0; a file that is no picture
  // frees the current one and returns 0.
  int Load(const std::string& path);
  void Free() { m_image = QImage(); }
  void Release() { Free(); }
  int IsValid() const { return m_image.isNull() ? 0 : 1; }
  int GetWidth() const { return m_image.width(); }
  int GetHeight() const { return m_image.height(); }
  const QImage& Image() const { return m_image; }

  // The whole picture stretched into the rectangle; the flag has no effect
  // (every caller passes 0). Nothing without a picture. Returns 0.
  int Draw(QPainter* painter, const QRect& rect, int flag = 0);
  int DrawAt(QPainter* painter, int x, int y, int width, int height, int flag = 0);
  // The same through an opaque copy of the picture at its own size
  // (transparent parts become black), for the report sheet's printed grid.
  int DrawFit(QPainter* painter, const QRect& rect);

 private:
  QImage m_image;
};
