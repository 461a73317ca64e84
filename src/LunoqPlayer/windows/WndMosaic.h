// A privacy-mosaic editor window: a borderless native child of a video
// surface lying over one region of the picture. It shows the region
// pixelated (or black) from the surface's picture, and once the engine sends
// a processed region image, that image. The whole inside drags the window,
// a 5-pixel border sizes it (never below 22 x 22, never out of the
// surface), and a close button, shown while the cursor is over the window,
// closes it. UI thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "playcore/playcore.h"

class CCxButton;
class CWndView;

class CWndMosaic : public QWidget {
 public:
  static constexpr int kIdClose = 4386;
  static constexpr int kMinSize = 22;
  static constexpr int kBorder = 5;
  static constexpr int kButtonSize = 16;

  // Non-client hit-test codes.
  static constexpr int HTNOWHERE = 0, HTCAPTION = 2, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13,
                       HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;

  CWndMosaic(CWndView* surface, const MosaicRegion& region);
  ~CWndMosaic() override;

  // Adds clip-children to the surface, shows the window and places it.
  bool Create();
  // The window at the record's fractions of the surface's client size;
  // an empty rectangle leaves the window where it is.
  void Place();
  // 1; an image for a black region is dropped.
  int TakeRegionImage(const MosaicRegionImage& image);

  const MosaicRegion& Region() const { return m_region; }
  const QImage& RegionImage() const { return m_regionImage; }
  const QImage& MosaicImage() const { return m_mosaic; }
  CCxButton* CloseButton() const { return m_pClose; }

  // The answer to a hit test at point (surface client coordinates) for a
  // window at rect (surface client coordinates).
  static int HitTest(const QRect& rect, const QPoint& point);
  // The proposed rectangle moved, its size kept, to lie inside bounds:
  // left edge, right edge, top edge, bottom edge in that order.
  static QRect KeepInside(QRect proposed, const QRect& bounds);
  // The rectangle a drag of the hit-test code's edges by (dx, dy) makes
  // from start, held inside bounds and at least kMinSize on each side.
  static QRect SizeBy(const QRect& start, int hit, int dx, int dy, const QRect& bounds);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void OnPaint(QPainter* painter);
  void CaptureBackground();
  void RebuildMosaic();
  void OnClose();
  void SetHoverCursor(int hit);

  CWndView* m_pSurface;
  MosaicRegion m_region;
  CCxButton* m_pClose = nullptr;
  QImage m_regionImage;
  QImage m_background;
  QImage m_mosaic;
  // The drag under way: hit-test code (0 none), press point and rectangle
  // in surface coordinates.
  int m_nDragHit = HTNOWHERE;
  QPoint m_ptPress;
  QRect m_rcPress;
};
