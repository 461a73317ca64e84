// The common base of the time-curve windows of the playback page (speed,
// G-sensor, gyro, temperature, IO rows, channel record bars): one day ruler,
// a time cursor moved with the mouse, zooming with the wheel, a horizontal
// bar for the time axis and a vertical bar for rows, and the painting frame
// into which a derived window draws its data through the virtual
// operations. Every time here is a second of the day (0..86400). UI thread
// only.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/ui/WindowTimers.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/DrawTimeScale.h"
#include "LunoqPlayer/windows/PickerSlider.h"

class CWndCurveBase : public QWidget {
 public:
  static constexpr int kIdHScroll = 2012;
  static constexpr int kIdVScroll = 2013;
  static constexpr uintptr_t kTimerHint = 1234;
  static constexpr int kHintMs = 500;

  explicit CWndCurveBase(QWidget* parent = nullptr);
  ~CWndCurveBase() override;

  void SetCursorTime(int second);
  void UpdateCursorText();
  void UpdateCursorX();
  void ShowZoomHint();
  void NotifyRangeChanged();
  void InvalidateAxes();
  void InvalidatePlot();
  void ShowHScroll(bool show);
  void ShowVScroll(bool show);
  void SetLabelWidth(int pixels);
  void UpdateHScroll();
  void ZoomIn();
  void ZoomOut();

  // The playing group's begin, first time stamp and duration from its file
  // information; the cursor text follows. Nothing without information.
  void SetTimeInfo(const AVFILEFileInfo_S* info);
  // The axis over the group: the window's range (SetTimeRange), the cursor
  // at the group's begin, its text and place, the zoom hint, the range
  // notice and the axes redrawn.
  void UpdateTimeAxis();
  // The plotted range, seconds of the day: the ruler's level for the span
  // and the window's own data range.
  virtual void SetTimeRange(unsigned begin, unsigned end);
  int GetBeginSecond() const { return m_nBeginSecond; }
  int GetDuration() const { return m_nDuration; }

  // The scroll bar notifications (wParam bar id, lParam position); both answer 0.
  intptr_t OnCurveScrollSet(uintptr_t barId, intptr_t position);
  intptr_t OnCurveScrollTrack(uintptr_t barId, intptr_t position);
  void OnTimer(uintptr_t id);

  CDrawTimeScale& TimeScale() { return m_timeScale; }
  const CDrawTimeScale& TimeScale() const { return m_timeScale; }
  int GetCursorX() const { return m_nCursorX; }
  const QString& GetCursorText() const { return m_strCursorText; }
  bool IsHintVisible() const { return m_bHintVisible != 0; }
  bool IsHScrollShown() const { return m_bHScrollShown != 0; }
  bool IsVScrollShown() const { return m_bVScrollShown != 0; }
  CWndSliderEx* HScrollBar() const { return m_pHScroll; }
  CWndPickerSlider* VScrollBar() const { return m_pVScroll; }
  // The layout's rectangles (right and bottom outside).
  const RECT& PlotRect() const { return m_rcPlot; }
  const RECT& RulerRect() const { return m_rcRuler; }
  const RECT& GraphRect() const { return m_rcGraph; }
  const RECT& CursorTextRect() const { return m_rcCursorText; }

 protected:
  // Slots the derived windows fill in.
  virtual void DrawPlot(QPainter* painter, const RECT* graph, double begin, double end);
  virtual void OnXRangeChanged(double begin, double end);
  virtual QString FormatTimeText(double second, const QPoint* point);
  virtual void DrawBackground(QPainter* painter, const RECT* client);
  virtual void OnPlotClick(double second, const QPoint* point);
  virtual void OnRowScroll(int position);
  virtual void ScrollToPos(int position);

  void OnPaint(QPainter* painter);
  void Layout();
  void SetCursorX(int x);
  void MoveCursorToPoint(const QPoint& point);
  RECT ClientRECT() const;
  void InvalidateRECT(const RECT& rect);

  // The playing group: its begin (also as a second of the day), the time
  // stamp of its first frame, its duration in seconds.
  lunoq::SystemTime m_stBegin{};
  int m_nBeginSecond = 0;
  int64_t m_llBaseTime = 0;
  int m_nDuration = 0;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // After the ruler changed its level: cursor, level label, range notice, bar.
  void OnZoomed();

  CDrawTimeScale m_timeScale;
  CWndSliderEx* m_pHScroll = nullptr;
  CWndPickerSlider* m_pVScroll = nullptr;
  int m_nCursorX = 0;
  RECT m_rcPlot{0, 0, 0, 0};
  RECT m_rcRuler{0, 0, 0, 0};
  RECT m_rcThumb{0, 0, 0, 0};
  RECT m_rcCursorText{0, 0, 0, 0};
  RECT m_rcGraph{0, 0, 0, 0};
  RECT m_rcHint{0, 0, 0, 0};
  RECT m_rcHScroll{0, 0, 0, 0};
  int m_bHintVisible = 0;
  CCxImg m_imgCursor;
  QString m_strCursorText;
  int m_bHScrollShown = 1;
  int m_bVScrollShown = 0;
  RECT m_rcContent{0, 0, 0, 0};
  RECT m_rcCorner{0, 0, 0, 0};
  int m_nLabelWidth = 70;
  int m_nLastBegin = 0;
  int m_nLastEnd = 0;
  lunoq::ui::CWindowTimers m_timers;
};
