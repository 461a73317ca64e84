/*
 * Keeps the on/off pulse rows of the alarm inputs and draws one page of them. Rows start with
 * titles from the alarm texts, which a recording's name block then replaces; each status adds one
 * item to every fed row, its time turned into seconds of the day. The rows hold their own copy of
 * the visible range, so a range change has to be passed on to them as well as to the ruler.
 */
#include "LunoqPlayer/windows/WndIO.h"

#include <cstring>

#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/RecordColor.h"
#include "platform/Codepage.h"

namespace {

int SecondOfDay(const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

// The settings object, when there is one, decides the name even if the given one is empty. Without
// it, an empty name at index 0 becomes "IO_1".
std::string CustomIOName(int index, const std::string& name) {
  if (const CustomDefSettings* custom = CustomDefSettings::GetInstance()) return custom->GetIOName(index, name);
  return name.empty() ? "IO_" + std::to_string(index + 1) : name;
}

// A name of the recording's IO block: UTF-8 (the system code page), or GBK
// from recorders that store it so.
std::string IONameFromBlock(const char (&raw)[20]) {
  // The field may be full to its last byte without a terminator, so the length is bounded by the
  // 20 bytes.
  const std::string name(raw, strnlen(raw, sizeof raw));
  const QString utf8 = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (!utf8.contains(QChar::ReplacementCharacter)) return name;
  return lunoq::GbkToUtf8(name);
}

}  // namespace

CWndIO::CWndIO(QWidget* parent) : CWndCurveBase(parent) {
  setAccessibleName(QStringLiteral("IO"));  // the curve tree's fixed text
  m_stBegin = lunoq::LocalNow();
  m_nBeginSecond = SecondOfDay(m_stBegin);
  CRecordAlarmLangMgr* alarms = CRecordAlarmLangMgr::GetInstance();
  for (int i = 0; i < kRowMax; ++i) {
    const std::string title = CustomIOName(i, alarms ? alarms->GetAlarmName(1001 + i) : std::string());
    m_rows[i].SetTitleA(title.c_str());
  }
}

void CWndIO::SetIONames(const AVFILEIOName_S* names) {
  if (!names || names->nCount < 1) return;
  const int count = names->nCount;
  if (count < kRowMax) m_nRowCount = count;
  for (int i = 0; i < count && i < kRowMax; ++i) {
    const std::string title = CustomIOName(i, IONameFromBlock(names->szName[i]));
    m_rows[i].SetTitleA(title.c_str());
  }
  VScrollBar()->SetRange(0, count);
  VScrollBar()->SetPage(m_nRowsPerPage);
  ShowVScroll(m_nRowsPerPage < count);
  InvalidateAxes();
}

void CWndIO::AddIOStatus(int64_t timeStamp, unsigned alarmBits, int value) {
  // Timestamps count microseconds: with a begin second of 3600, one that lies 2,500,000 after the
  // base time lands on 3602, the fraction cut.
  const unsigned x = static_cast<unsigned>(m_nBeginSecond + (timeStamp - m_llBaseTime) / 1000000.0);
  for (int i = 0; i < kFedRows; ++i) {
    // Bit i belongs to row i, and a cleared bit is stored as a 0 item: 0x05 gives 1 to rows 0 and
    // 2 and 0 to the other six.
    const ST_PulseItem item{static_cast<int>((alarmBits >> i) & 1u), x, value};
    m_rows[i].SetItems(&item);
  }
  InvalidatePlot();
}

void CWndIO::ClearData() {
  for (CDrawPulse& row : m_rows) row.Clear();
  InvalidatePlot();
}

void CWndIO::TrimToTime(int second) {
  for (CDrawPulse& row : m_rows) row.TrimItems(static_cast<unsigned>(second));
  InvalidatePlot();
}

void CWndIO::SetTimeRange(unsigned begin, unsigned end) {
  // The rows draw the ruler's range, which the cursor at the begin places.
  CWndCurveBase::SetTimeRange(begin, end);
  SetCursorTime(static_cast<int>(begin));
  SetRowRanges(TimeScale().GetBeginTime(), TimeScale().GetEndTime());
}

void CWndIO::SetRowRanges(double begin, double end) {
  for (CDrawPulse& row : m_rows) row.SetRange(static_cast<unsigned>(begin), static_cast<unsigned>(end));
}

void CWndIO::OnXRangeChanged(double begin, double end) {
  // The range the user zoomed or scrolled to stays: the rows follow the ruler.
  SetRowRanges(begin, end);
  InvalidatePlot();
}

QString CWndIO::FormatTimeText(double second, const QPoint*) {
  lunoq::SystemTime midnight = m_stBegin;
  midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
  const lunoq::SystemTime t = AddSecondsToSystemTime(midnight, static_cast<int>(second));
  return QString::asprintf("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

void CWndIO::OnRowScroll(int position) {
  // The last page stays full: with 12 rows and 8 a page, position 6 becomes 4. With fewer rows
  // than a page the result is negative and the next test drops it.
  if (position + m_nRowsPerPage > m_nRowCount) position = m_nRowCount - m_nRowsPerPage;
  if (position >= 0 && position < m_nRowCount && position != m_nFirstRow) {
    m_nFirstRow = position;
    InvalidateAxes();
  }
}

void CWndIO::DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) {
  if (m_nRowCount == 0 || m_nRowsPerPage <= 0) return;
  const RECT& g = *graph;
  const double rh = static_cast<double>(g.bottom - g.top) / m_nRowsPerPage;
  const int last = std::min(m_nFirstRow + m_nRowsPerPage, m_nRowCount);
  for (int k = 0; k < m_nRowsPerPage && m_nFirstRow + k < last; ++k) {
    // The row height stays fractional so that truncation does not add up down the page: 100 pixels
    // over 8 rows give starts at 0, 12, 25 and 37.
    const int y = static_cast<int>(g.top + k * rh);
    m_rows[m_nFirstRow + k].Draw(painter, RECT{g.left, y, g.right, static_cast<int>(y + rh)}, static_cast<int>(begin),
                                 static_cast<int>(end));
  }
}
