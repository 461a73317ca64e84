// The horizontal slider of the playback control bar (play position and
// volume): drawn from a track, a filled-part and a thumb bitmap, moved by
// clicks and drags, and reporting to one notify window: WM_SLIDER_CLICK
// (sent) on a press, WM_SLIDER_CHANGED (posted) on each drag step and
// WM_SLIDER_HOVER (posted) after the mouse rested 2000 ms over the bar,
// each with wParam = the bar's control id. The rest is timed by a QTimer,
// so the UI thread's event loop keeps running while it waits. UI thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <string>

#include "platform/WindowHandle.h"

class CStaticProgress : public QWidget {
 public:
  static constexpr int kHoverMs = 2000;

  explicit CStaticProgress(QWidget* parent = nullptr, int controlId = 0);
  ~CStaticProgress() override;

  // a == b gives 1..100; otherwise the smaller and the larger. The
  // position is not touched.
  void SetRange(int a, int b);
  void GetRange(int* minimum, int* maximum) const;
  // Clamped into the range; 1.
  int SetPos(int position);
  int GetPos() const { return m_nPos; }
  void SetNotifyWnd(HWND window) { m_hNotify = window; }
  void SetCursorId(int id);
  void SetBkBitmaps(const char* trackPath, const char* filledPath);
  void SetThumbBitmap(const char* thumbPath);
  int PosFromPoint(int x, int y) const;

  int GetControlId() const { return m_nControlId; }
  bool IsDragging() const { return m_bDragging != 0; }
  bool IsHoverWaiting() const { return m_hoverTimer.isActive(); }
  // The thumb's rectangle as the paint places it (empty without a thumb).
  QRect ThumbRect() const;

 protected:
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DrawSliced(QPainter* painter, const QImage& bitmap, float ratio);
  void StartHoverWait(const QPoint& point);
  void OnHoverTimer();

  int m_nMin = 1;
  int m_nMax = 100;
  int m_nPos = 0;
  float m_fRatio = 0;
  QImage m_bmpTrack;
  QImage m_bmpFilled;
  QImage m_bmpThumb;
  int m_bDragging = 0;
  HWND m_hNotify = nullptr;
  int m_nCursorId = 0;
  int m_nControlId = 0;
  QTimer m_hoverTimer;
  QPoint m_hoverPoint;
};
