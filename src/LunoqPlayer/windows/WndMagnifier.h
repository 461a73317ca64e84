// The magnifier: a native child of a video pane laid over its surface that
// shows a still of the channel (a BMP file the grid writes after a single
// step) with the pane's mosaic regions pixelated into it. Dragging a
// rectangle zooms into it (kept at the client's aspect); a press on the
// zoomed picture shows the whole picture again. Clicks, double-clicks and
// the right button go to the pane. UI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

#include "playcore/playcore.h"

class CWndVideo;

class CWndMagnifier : public QWidget {
 public:
  static constexpr int kId = 101;
  static constexpr int kMinZoom = 10;  // a zoom selection is wider and higher than this

  explicit CWndMagnifier(CWndVideo* owner, QWidget* parent = nullptr);
  ~CWndMagnifier() override;

  void SetRegions(const std::vector<MosaicRegion>& regions);
  // Drops the current picture (its file stays when it is the new path) and
  // the selection; then loads the path's BMP file when it exists.
  void SetPicture(const char* path);
  // Drops the picture; with deleteFile, also its file.
  void FreePicture(bool deleteFile);
  void ResetSelection() { m_nStartX = m_nStartY = m_nEndX = m_nEndY = -1; }

  bool HasPicture() const { return !m_picture.isNull(); }
  // The still with the regions applied, at its own size.
  const QImage& Picture() const { return m_picture; }
  const std::string& PicturePath() const { return m_strPath; }
  // The selection, normalised; empty when there is none.
  QRect Selection() const;
  bool IsZoomSelection() const;
  // The picture's part shown now, in picture pixels.
  QRect SourceRect() const;
  const std::vector<MosaicRegion>& Regions() const { return m_regions; }

  // The selection from (startX, startY) to end constrained to a client of
  // w x h (Algorithms 6 and 7); the new end point.
  static QPoint ConstrainEnd(QPoint start, QPoint end, int w, int h);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void BuildPicture();
  void OnPaint(QPainter* painter);

  QImage m_loaded;   // as read from the file
  QImage m_picture;  // with the mosaic regions
  int m_nStartX = -1, m_nStartY = -1, m_nEndX = -1, m_nEndY = -1;
  std::string m_strPath;
  CWndVideo* m_pOwner;
  std::vector<MosaicRegion> m_regions;
  bool m_bBand = false;  // the rubber band is drawn while dragging
};
