// The recordings of one day per channel: a summary row on top and one bar
// row per channel, each a CDrawColorCell whose cells are the recordings'
// time spans (seconds of the day) in the colour of their record kind. A
// double click asks the video grid to play that channel (-1: the summary
// row) at the clicked time with WM_PLAY_CHANNEL_RECORD. UI thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/SystemTime.h"
#include "LunoqPlayer/services/RecordLayouts.h"
#include "LunoqPlayer/windows/DrawCurve.h"
#include "LunoqPlayer/windows/WndCurveBase.h"

// The request WM_PLAY_CHANNEL_RECORD carries (the receiver frees it).
struct ST_ChannelPlayRequest {
  int32_t nChannel;  // -1: the summary row
  lunoq::SystemTime stTime;
};
static_assert(sizeof(ST_ChannelPlayRequest) == 20);

class CWndChannelRecord : public CWndCurveBase {
 public:
  static constexpr int kChannelMax = 16;
  static constexpr uintptr_t kPlayRequestId = 1034;

  // The start and duration (seconds) of one recording file as the engine
  // reads it, for the .dat plug-in only; false leaves them unchanged. The
  // main window sets it (it owns the plug-in choice and the day maps).
  using FileTimeReader =
      std::function<bool(const char* path, int channel, lunoq::SystemTime* start, int* durationSeconds)>;
  static void SetFileTimeReader(FileTimeReader reader);

  explicit CWndChannelRecord(QWidget* parent = nullptr);

  void SetChannelCount(int n);
  int GetChannelCount() const { return m_nChannelCount; }
  void SetGroupList(const std::vector<ST_GroupInfo*>* list);
  void BuildBars();
  void ClearBars();
  void SetRanges(double begin, double end);
  // The receiver of the play requests (the video grid).
  void SetPlayWindow(HWND window) { m_hPlayWindow = window; }

  const CDrawColorCell& Summary() const { return m_summary; }
  const CDrawColorCell& Row(int channel) const { return m_rows[channel]; }
  int GetFirstRow() const { return m_nFirstRow; }
  int GetRowsPerPage() const { return m_nRowsPerPage; }
  // The background of a channel row: 0xFAFAFA for even channels, 0xE3E3E3 odd.
  static COLORREF RowBackground(int channel) { return channel % 2 == 0 ? 0xFAFAFA : 0xE3E3E3; }

  // year x 10000 + month x 100 + day, written by the owner.
  int m_nSelectedDay = 0;

 protected:
  void DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) override;
  void OnXRangeChanged(double begin, double end) override;
  QString FormatTimeText(double second, const QPoint* point) override;
  void OnPlotClick(double second, const QPoint* point) override;
  void OnRowScroll(int position) override;

 private:
  void AddCell(int channel, int begin, int length, COLORREF colour);

  const std::vector<ST_GroupInfo*>* m_pGroups = nullptr;
  lunoq::SystemTime m_stDay{};
  CDrawColorCell m_rows[kChannelMax];
  CDrawColorCell m_summary;
  int m_nChannelCount = 8;
  int m_nFirstRow = 0;
  int m_nRowsPerPage = 8;
  HWND m_hPlayWindow = nullptr;
};
