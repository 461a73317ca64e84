// The time ruler of one day under the side-data curves: a cursor time (the
// playing position), the visible window of the day and a zoom level that
// sets the window's length. It maps between times and x, scrolls the window
// and draws ticks with "hh:mm" labels. Times are seconds of the day,
// 0..86400. UI thread only; a plain member of the curve window.
#pragma once

#include <QString>

#include <QPoint>

#include "platform/WindowHandle.h"  // RECT

class QPainter;

class CDrawTimeScale {
 public:
  static constexpr int kLevelCount = 8;
  static constexpr int kDaySeconds = 86400;

  struct Level {
    int span;       // seconds
    int divisions;  // major divisions
    int minor;      // minor divisions per major division
    const char* label;
  };
  static const Level& LevelInfo(int level);
  // The major step of a level (span / divisions); 1 for a level outside 0..7.
  static int MajorStep(int level);
  // The level whose span fits a window of this many seconds (3600 -> 3, 3601 -> 4).
  static int LevelForSpan(int seconds);

  CDrawTimeScale() = default;
  virtual ~CDrawTimeScale() = default;

  void ZoomIn();
  void ZoomOut();
  int GetLevel() const { return m_nLevel; }
  void SetCursorTime(int seconds);
  void SetCursorValue(int seconds) { m_nCursor = seconds; }
  void SetCursorFromX(const QPoint* point);
  int GetCursorTime() const { return m_nCursor; }
  QString GetCursorText() const { return FormatSecondLabel(static_cast<unsigned>(m_nCursor)); }
  double XToTime(int x) const;
  int TimeToX() const;
  double GetBeginTime() const { return m_dBegin; }
  double GetEndTime() const { return m_dEnd; }
  void GetRange(int* begin, int* end) const;
  void SetRange(double begin, double end);
  // The level (only) from a span given in milliseconds, cut to whole seconds.
  void ZoomLevelForSpan(double fromMs, double toMs);
  // The level (only) from a span given in seconds: what the curves call, as
  // they keep every time in seconds of the day.
  void ZoomLevelForSeconds(double from, double to);
  void ScrollForward();
  void ScrollBack();
  void ScrollToEnd(int seconds);
  void ShiftRange(int delta);
  bool IsAtEdge(bool atBegin) const;
  QString GetLevelLabel() const;
  // The first tick time at or after the window's begin and its x.
  void GetFirstTick(int* time, int* x) const;
  const RECT& GetRect() const { return m_rect; }
  // The rectangle a drawing into rect would map with (its right edge one
  // pixel in); an empty one is not taken. False when not taken.
  bool SetRulerRect(const RECT* rect);

  static QString FormatMinuteLabel(double seconds);
  static QString FormatSecondLabel(unsigned seconds);

  void Draw(QPainter* painter, const RECT* rect);

 private:
  void FitToCursor(int level);

  int m_nLevel = 7;
  int m_nCursor = 0;
  double m_dBegin = 0.0;
  double m_dEnd = 86400.0;
  RECT m_rect{0, 0, 0, 0};
};
