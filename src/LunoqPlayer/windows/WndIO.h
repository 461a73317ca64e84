// The alarm inputs of the playing group over the time of day: up to 16 rows
// of on/off pulses, one CDrawPulse per input titled with its name, paged by
// the base's row bar. Rows 0..7 take the alarm-input byte of each status
// section. Times are seconds of the day; the rows always draw the ruler's
// visible range (after a zoom or a scroll too). UI thread only.
#pragma once

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/windows/DrawCurve.h"
#include "LunoqPlayer/windows/WndCurveBase.h"

class CWndIO : public CWndCurveBase {
 public:
  static constexpr int kRowMax = 16;
  static constexpr int kFedRows = 8;

  explicit CWndIO(QWidget* parent = nullptr);

  void SetIONames(const AVFILEIOName_S* names);
  void AddIOStatus(int64_t timeStamp, unsigned alarmBits, int value);
  void ClearData();
  void TrimToTime(int second);
  // Level from the span (seconds of the day), cursor to its begin, and
  // every row the ruler's visible range.
  void SetTimeRange(unsigned begin, unsigned end) override;

  const CDrawPulse& Row(int index) const { return m_rows[index]; }
  int GetRowCount() const { return m_nRowCount; }
  int GetRowsPerPage() const { return m_nRowsPerPage; }
  int GetFirstRow() const { return m_nFirstRow; }

 protected:
  void DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) override;
  void OnXRangeChanged(double begin, double end) override;
  QString FormatTimeText(double second, const QPoint* point) override;
  void OnRowScroll(int position) override;

 private:
  void SetRowRanges(double begin, double end);

  CDrawPulse m_rows[kRowMax];
  int m_nRowCount = 8;
  int m_nRowsPerPage = 8;
  int m_nFirstRow = 0;
};
