/*
 * Turns the recording groups of a search into coloured spans on a time axis of one day. The owner
 * sets m_nSelectedDay and the group list, then calls BuildBars, which cuts each file's span at
 * midnight and hands it to the channel's row and the summary. DrawPlot paints the rows from
 * m_nFirstRow on, and OnPlotClick repeats the same band arithmetic to find the row under the
 * pointer. Both must change together.
 */
#include "LunoqPlayer/windows/WndChannelRecord.h"

#include <QPainter>

#include <algorithm>

#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/RecordColor.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "platform/Codepage.h"

namespace {

// One reader serves every window of this class; it stays empty until SetFileTimeReader is called,
// and BuildBars then uses the group's own times.
CWndChannelRecord::FileTimeReader& Reader() {
  static CWndChannelRecord::FileTimeReader reader;
  return reader;
}

int DateKey(const lunoq::SystemTime& t) { return t.wYear * 10000 + t.wMonth * 100 + t.wDay; }

// Consecutive day numbers, so that differences hold across the end of a month, which the digits of
// DateKey can't give.
int64_t DayNumber(const lunoq::SystemTime& t) { return lunoq::DaysFromCivil(t.wYear, t.wMonth, t.wDay); }

int SecondOfDay(const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

// The alarm bit is tested first, so a kind of 3 takes the alarm colour and not the encrypted one.
COLORREF CellColour(int kind) {
  CSetting* setting = CSetting::GetInstance();
  if (kind & 1) {
    const COLORREF alarm = setting->GetAlarmRecordColor();
    CRecordColorMgr* colours = CRecordColorMgr::GetInstance();
    return colours ? colours->GetColor(0, alarm) : alarm;
  }
  if (kind & 2) return setting->GetEncryptRecordColor();
  return setting->GetNormalRecordColor();
}

}  // namespace

void CWndChannelRecord::SetFileTimeReader(FileTimeReader reader) { Reader() = std::move(reader); }

CWndChannelRecord::CWndChannelRecord(QWidget* parent) : CWndCurveBase(parent) {
  SetAccessibleNameText(this, 10215);
  SetLabelWidth(40);
  m_stDay = lunoq::LocalNow();
  const std::wstring summary = lunoq::Utf8ToWide(CLanguage::GetInstance()->GetString(11160));
  m_summary.SetTitle(summary.c_str());
  for (int i = 0; i < m_nChannelCount; ++i) m_rows[i].SetTitle(std::to_wstring(i + 1).c_str());
}

void CWndChannelRecord::SetChannelCount(int n) {
  // A count outside 0 to 16 changes nothing, which keeps later row indexes inside m_rows.
  if (n < 0 || n > kChannelMax) return;
  m_nFirstRow = 0;
  m_nChannelCount = n;
  const QString prefix = LangText(10004);
  const QFont font = CreateUIFontOfHeight(12, 400);
  int widest = 0;
  for (int i = 0; i < n; ++i) {
    const QString title = prefix + QString::number(i + 1);
    m_rows[i].SetTitle(title.toStdWString().c_str());
    widest = std::max(widest, GetCStringWidth(font, title));
  }
  SetLabelWidth(std::max(8 + widest, 5));
  VScrollBar()->SetRange(0, n);
  VScrollBar()->SetPage(m_nRowsPerPage);
  // The scroll bar appears when the channels exceed the page of 8 rows: not for 8, but for 16.
  ShowVScroll(m_nRowsPerPage < n);
  InvalidateAxes();
}

// Just the pointer is kept, so the owner must keep the list and its groups alive while it is set.
// The bars stay empty until BuildBars runs.
void CWndChannelRecord::SetGroupList(const std::vector<ST_GroupInfo*>* list) {
  ClearBars();
  m_pGroups = list;
}

void CWndChannelRecord::ClearBars() {
  for (CDrawColorCell& row : m_rows) row.Clear();
  m_summary.Clear();
  // An empty range fails the begin < end test in SetRanges, so the visible time span is kept and
  // just a repaint is asked for.
  SetRanges(0, 0);
  UpdateHScroll();
  InvalidateAxes();
}

void CWndChannelRecord::SetRanges(double begin, double end) {
  if (begin < end) {
    for (CDrawColorCell& row : m_rows) row.SetRange(begin, end);
    m_summary.SetRange(begin, end);
    TimeScale().SetRange(begin, end);
  }
  InvalidatePlot();
}

void CWndChannelRecord::AddCell(int channel, int begin, int length, COLORREF colour) {
  const ST_ColorCell cell{begin, begin + length, colour};
  m_summary.SetCells(&cell);
  m_rows[channel].SetCells(&cell);
}

// Starts from cleared bars, so repeated calls don't add up. A missing or empty list, or a null
// first group, leaves them empty; later null groups are skipped.
void CWndChannelRecord::BuildBars() {
  ClearBars();
  if (!m_pGroups || m_pGroups->empty() || !m_pGroups->front()) return;
  m_stDay = m_pGroups->front()->item.stStart;
  for (const ST_GroupInfo* group : *m_pGroups) {
    if (!group) continue;
    const AVFILEGroupItem_S& g = group->item;
    lunoq::SystemTime start = g.stStart;
    int duration = g.nDuration / 1000;
    // The count comes with the data and is limited here because it indexes the fixed file arrays
    // of the group.
    const int files = std::clamp(g.nCount, 0, AVFILE_MAX_GROUP_FILES);
    for (int f = 0; f < files; ++f) {
      const int channel = g.nChannels[f];
      if (channel < 0 || channel >= kChannelMax) continue;
      if (Reader()) Reader()(g.szFiles[f], channel, &start, &duration);
      const lunoq::SystemTime end = AddSecondsToSystemTime(start, duration);
      // Seconds from the start to the midnight that begins the end's day.
      const int toMidnight = static_cast<int>((DayNumber(end) - DayNumber(start)) * 86400 - SecondOfDay(start));
      // A recording from 23:50:00 lasting 1200 seconds has 600 before midnight and 600 after. If
      // it ends on the day it began, toMidnight is zero or negative and neither value is used.
      const int afterMidnight = duration - toMidnight;
      const COLORREF colour = CellColour(g.nFlags[f]);
      // Days are compared as whole dates, so that a recording across the
      // end of a month is cut at its midnight as well.
      if (DateKey(start) < m_nSelectedDay) {
        // A recording begun on an earlier day shows its part after midnight, from second 0; one
        // that ended before the selected day is left out.
        if (DateKey(end) == m_nSelectedDay) AddCell(channel, 0, afterMidnight, colour);
      } else {
        int length = duration;
        // The cell stops at midnight: the 23:50:00 example runs from second 85800 to 86400.
        if (DateKey(start) < DateKey(end)) length = toMidnight;
        AddCell(channel, SecondOfDay(start), length, colour);
      }
    }
  }
  InvalidatePlot();
}

void CWndChannelRecord::OnXRangeChanged(double begin, double end) { SetRanges(begin, end); }

QString CWndChannelRecord::FormatTimeText(double second, const QPoint*) {
  lunoq::SystemTime midnight = m_stDay;
  midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
  // Rounds to the nearest second and adds it to midnight, so 3661.4 reads 01:01:01 and 86400, the
  // end of the day, reads 00:00:00.
  const lunoq::SystemTime t = AddSecondsToSystemTime(midnight, static_cast<int>(second + 0.5));
  return QString::asprintf("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

void CWndChannelRecord::OnRowScroll(int position) {
  if (position < 0 || position > VScrollBar()->GetMax()) return;
  m_nFirstRow = position;
  InvalidateAxes();
}

void CWndChannelRecord::DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) {
  const RECT& g = *graph;
  // The graph is split into one summary band and m_nRowsPerPage channel bands: 180 pixels give
  // nine bands of 20.
  const int h = (g.bottom - g.top) / (m_nRowsPerPage + 1);
  const int from = static_cast<int>(begin), to = static_cast<int>(end);
  FillRectColor(painter, QRect(g.left, g.top, g.right - 1 - g.left, h), 0xEAE4DD);
  m_summary.Draw(painter, RECT{g.left, g.top, g.right - 1, g.top + h}, from, to);
  int last = m_nFirstRow + m_nRowsPerPage;
  // Stops at the last channel: with 16 channels scrolled to row 10, last becomes 15 and six rows
  // are drawn.
  if (m_nChannelCount <= last) last = m_nChannelCount - 1;
  for (int k = 0; k < m_nRowsPerPage && m_nFirstRow + k <= last; ++k) {
    const int r = m_nFirstRow + k;
    const RECT band{g.left, g.top + (k + 1) * h, g.right - 1, g.top + (k + 2) * h};
    FillRectColor(painter, QRect(band.left, band.top, band.right - band.left, h), RowBackground(r));
    m_rows[r].Draw(painter, band, from, to);
  }
}

void CWndChannelRecord::OnPlotClick(double second, const QPoint* point) {
  if (!m_pGroups || m_summary.IsEmpty() || !point) return;
  const RECT& g = GraphRect();
  const int h = (g.bottom - g.top) / (m_nRowsPerPage + 1);
  // -2 means that no band was hit, since -1 already stands for the summary row.
  int row = -2;
  for (int i = 0; i <= m_nChannelCount; ++i) {
    const int top = g.top + i * h;
    if (point->x() >= g.left && point->x() < g.right && point->y() >= top && point->y() < top + h) {
      row = i == 0 ? -1 : m_nFirstRow + i - 1;
      break;
    }
  }
  if (row == -2) return;
  auto* request = new ST_ChannelPlayRequest{};
  request->nChannel = row;
  const int t = static_cast<int>(second);
  // Takes the packed date apart: 20240305 gives 2024, then 305 / 100 = 3, then 5. The time is
  // split likewise, 3661 seconds giving 1, 1 and 1.
  request->stTime.wYear = static_cast<uint16_t>(m_nSelectedDay / 10000);
  request->stTime.wMonth = static_cast<uint16_t>(m_nSelectedDay % 10000 / 100);
  request->stTime.wDay = static_cast<uint16_t>(m_nSelectedDay % 100);
  request->stTime.wHour = static_cast<uint16_t>(t / 3600);
  request->stTime.wMinute = static_cast<uint16_t>(t % 3600 / 60);
  request->stTime.wSecond = static_cast<uint16_t>(t % 60);
  // The message carries the request as a plain integer, so the deleter passed along restores the
  // type it was allocated with. The request must not be touched here after posting.
  PostMessageOwned(m_hPlayWindow, WM_PLAY_CHANNEL_RECORD, kPlayRequestId, reinterpret_cast<intptr_t>(request),
                   [](intptr_t p) { delete reinterpret_cast<ST_ChannelPlayRequest*>(p); });
}
