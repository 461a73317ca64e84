// The skin's pictures: one small image interface (CImgBase) over Qt's image
// decoding (CImgGdiPlus keeps its name from the GDI+ days), drawn stretched
// onto a painter; and CGDIPlus, the anti-aliased painting helpers of the
// calendars. Qt needs no start-up of its own for images, so there is no
// StartGdiPlus/StopGdiPlus pair.
#pragma once

#include <QImage>

#include <cstddef>
#include <string>

#include "LunoqPlayer/skin/SkinColor.h"

class QPainter;
class QRect;

class CImgBase {
 public:
  virtual ~CImgBase() = default;
  // 1 when an image object exists afterwards, also for a missing or
  // undecodable file (whose image then reads 0 x 0 and draws nothing).
  virtual int LoadFromFile(const std::string& path) = 0;
  virtual int LoadFromMemory(const void* data, size_t bytes) = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // 0 none, 1 bitmap (2, metafile, never happens here).
  virtual int GetImageType() const = 0;
  // The whole image stretched into the rectangle; returns 0.
  virtual int DrawInRect(QPainter* painter, const QRect& rect) = 0;
  // Stretched into (x, y, width, height); -1 for a size means the image's
  // own. 1 after drawing, 0 when no image is held.
  virtual int Draw(QPainter* painter, int x, int y, int width, int height) = 0;
  virtual int IsLoaded() const = 0;
};

class CImgGdiPlus : public CImgBase {
 public:
  int LoadFromFile(const std::string& path) override;
  int LoadFromMemory(const void* data, size_t bytes) override;
  int GetWidth() const override { return m_bHeld ? m_image.width() : 0; }
  int GetHeight() const override { return m_bHeld ? m_image.height() : 0; }
  int GetImageType() const override { return m_bHeld && !m_image.isNull() ? 1 : 0; }
  int DrawInRect(QPainter* painter, const QRect& rect) override;
  int Draw(QPainter* painter, int x, int y, int width, int height) override;
  int IsLoaded() const override { return m_bHeld ? 1 : 0; }

 private:
  bool m_bHeld = false;  // an image object exists (it may be empty)
  QImage m_image;
};

// Type 1 makes a CImgGdiPlus; any other type gives null.
CImgBase* CreateImage(int type);
void DeleteImage(CImgBase* image);

// Alpha 255 and the colour's red, green, blue (0xAARRGGBB).
uint32_t ToGdiplusColor(COLORREF colour);

// Anti-aliased painting helpers ("smooth" asks for anti-aliasing).
class CGDIPlus {
 public:
  virtual ~CGDIPlus() = default;
  // Linear gradient: direction 1 from colour 1 at (left, top - 1) to colour
  // 2 at (left, bottom), else from (left - 1, top) to (right, top).
  static void FillGradientRect(QPainter* painter, int left, int top, int right, int bottom, COLORREF c1, COLORREF c2,
                               int direction, bool smooth);
  // Outline at (left, top), width right - left - 1, height bottom - top.
  static void DrawFrameRect(QPainter* painter, int left, int top, int right, int bottom, COLORREF colour, float width,
                            bool smooth);
  // Arc of the ellipse in (left, top, right - left, bottom - top); degrees,
  // clockwise from the x axis as GDI+ counts them.
  static void DrawArc(QPainter* painter, int left, int top, int right, int bottom, COLORREF colour, float width,
                      float startAngle, float sweepAngle, bool smooth);
  static void DrawLine(QPainter* painter, COLORREF colour, float width, int x1, int y1, int x2, int y2, bool smooth);
  // Gradient-filled rounded rectangle (corner diameter d) with a 1-pixel
  // border; alpha applies to the fill.
  static void FillRoundRect(QPainter* painter, int left, int top, int right, int bottom, COLORREF c1, COLORREF c2,
                            COLORREF border, int d, int direction, bool smooth, int alpha);
};
