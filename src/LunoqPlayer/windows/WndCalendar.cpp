/*
 * Shows the days of one month as a grid of seven columns and lets the user pick a day that has
 * recordings. The constructor fixes the month; SetRecordDays later supplies the marked dates and
 * moves the selection. Layout turns both lists into rectangles, which painting and hit testing
 * then share. Cell i, its rectangle and m_nSelected use the same zero-based index, standing for
 * day i + 1, so the lists must stay in step.
 */
#include "LunoqPlayer/windows/WndCalendar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

int Key(const CWndCalendar::Date& d) { return d.year * 10000 + d.month * 100 + d.day; }

}  // namespace

// The sign gives the order, but the size is no count of days: 1 March 2024 against 29 February
// 2024 gives 20240301 - 20240229 = 72.
int CWndCalendar::CompareDates(const Date& a, const Date& b) { return Key(a) - Key(b); }

CWndCalendar::CWndCalendar(QWidget* parent) : CWndCalendar(lunoq::LocalNow(), parent) {}

CWndCalendar::CWndCalendar(const lunoq::SystemTime& now, QWidget* parent) : QWidget(parent) {
  m_today = Date{now.wYear, now.wMonth, now.wDay};
  const int days = GetDaysInMonth(now.wYear, now.wMonth);
  for (int d = 1; d <= days; ++d) m_monthDays.push_back(Date{now.wYear, now.wMonth, d});
  m_nSelected = now.wDay - 1;
}

// Group starts are read if the day list is null or empty, and null groups are skipped. Duplicates
// are dropped in order of arrival, so the first date given decides the selection. Layout must
// follow, because the headings depend on these dates.
void CWndCalendar::SetRecordDays(const std::vector<AVFILEDayItem_S>* days, const std::vector<ST_GroupInfo*>* groups) {
  std::vector<Date> dates;
  if (days && !days->empty()) {
    for (const AVFILEDayItem_S& d : *days) dates.push_back(Date{d.nYear, d.nMonth, d.nDay});
  } else if (groups) {
    for (const ST_GroupInfo* g : *groups)
      if (g) dates.push_back(Date{g->item.stStart.wYear, g->item.stStart.wMonth, g->item.stStart.wDay});
  }
  if (dates.empty()) return;
  m_recordDays.clear();
  for (const Date& d : dates)
    if (std::find(m_recordDays.begin(), m_recordDays.end(), d) == m_recordDays.end()) m_recordDays.push_back(d);
  m_nSelected = std::max(m_recordDays.front().day - 1, 0);
  Layout();
  update();
}

bool CWndCalendar::IsRecordDay(int day) const {
  return std::any_of(m_recordDays.begin(), m_recordDays.end(), [day](const Date& d) { return d.day == day; });
}

// An index outside the month's days falls back to the current local date, read from the clock at
// the call.
CWndCalendar::Date CWndCalendar::GetSelectedDate() const {
  if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_monthDays.size())) {
    const lunoq::SystemTime now = lunoq::LocalNow();
    return Date{now.wYear, now.wMonth, now.wDay};
  }
  return m_monthDays[m_nSelected];
}

void CWndCalendar::Layout() {
  const QRect client = rect();
  if (client.isEmpty()) return;
  m_rcClient = client;
  m_rcGrid = QRect(QPoint(client.left() + 10, client.top() + 2), QPoint(client.right() - 10, client.bottom() - 10));
  m_headings.clear();
  m_dayRects.clear();
  m_headingRects.clear();
  const int gridLeft = client.left() + 10, gridRight = client.left() + client.width() - 10;
  // Integer division: a client 230 wide leaves 210 for the grid and 30 for each column; a
  // remainder stays unused at the right.
  const int column = (gridRight - gridLeft) / 7;
  int y = m_rcGrid.top();
  int lastKey = -1;
  int counter = 0;
  // Adds a heading when year or month differs from the previous date's, one row step below the
  // last, and restarts the column count.
  auto heading = [&](const Date& d) {
    const int key = d.year * 100 + d.month;
    if (key == lastKey) return;
    if (!m_headings.empty()) y += kRowStep;
    lastKey = key;
    counter = 0;
    m_headings.push_back(Date{d.year, d.month, 0});
    m_headingRects.push_back(QRect(gridLeft, y, gridRight - gridLeft, kRowHeight));
  };
  for (const Date& d : m_recordDays) heading(d);
  for (const Date& d : m_monthDays) {
    // Without record dates the month supplies its own heading; the first day adds it and the
    // others return early.
    if (m_recordDays.empty()) heading(d);
    // Every seventh day opens a new row. With one heading at y = 2, days 1 to 7 stand at 24 and
    // days 8 to 14 at 46.
    if (counter % 7 == 0) y += kRowStep;
    m_dayRects.push_back(QRect(gridLeft + (counter % 7) * column, y, column, kRowHeight));
    ++counter;
  }
}

void CWndCalendar::OnPaint(QPainter* painter) {
  painter->fillRect(rect(), ToQColor(0xF1EBE8));
  painter->setFont(CreateUIFontOfHeight(12, 400));
  for (size_t i = 0; i < m_headings.size(); ++i) {
    const Date& h = m_headings[i];
    // The twelve month names have consecutive text ids, January 11141 to December 11152; the clamp
    // keeps an odd month number within them.
    const QString month = LangText(11141 + std::clamp(h.month, 1, 12) - 1);
    painter->setPen(ToQColor(0xFF6300));
    painter->drawText(m_headingRects[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QString::asprintf("%d ", h.year) + month);
  }
  for (size_t i = 0; i < m_dayRects.size(); ++i) {
    const QRect& r = m_dayRects[i];
    const bool selected = static_cast<int>(i) == m_nSelected;
    if (selected || IsRecordDay(static_cast<int>(i) + 1)) {
      if (selected) GradientFillV(painter, r, 0xE1E1E1, 0xBBBBBB);
      else FillRectColor(painter, r, 0xFFFF00);
      painter->save();
      painter->setPen(QPen(ToQColor(0x7F7F7F), 0));
      painter->setBrush(Qt::NoBrush);
      // A one-pixel outline reaches a pixel beyond the rectangle's width and height, so shrinking
      // it keeps the border inside the cell.
      painter->drawRoundedRect(r.adjusted(0, 0, -1, -1), 1, 1);
      painter->restore();
    }
    painter->setPen(ToQColor(0x525252));
    painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::number(m_monthDays[i].day));
  }
}

void CWndCalendar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndCalendar::resizeEvent(QResizeEvent*) { Layout(); }

void CWndCalendar::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  CShowLoading* loading = CShowLoading::Instance();
  if (event->button() == Qt::LeftButton && m_rcGrid.contains(point) && !(loading && loading->IsVisible())) {
    int hit = -1;
    for (size_t i = 0; i < m_dayRects.size(); ++i)
      if (m_dayRects[i].contains(point)) {
        hit = static_cast<int>(i);
        break;
      }
    // A click that met no cell leaves hit at -1 and is refused, as is one on the day already
    // selected.
    if (IsRecordDay(hit + 1) && hit >= 0 && hit != m_nSelected) {
      m_nSelected = hit;
      update(m_rcGrid);
      // The message carries no date, so the selection is stored before posting and GetSelectedDate
      // tells the receiver which day was picked.
      PostMessage(lunoq::ui::GetAppMainWnd(), WM_CALENDAR_DAY_SELECTED, kPickId, 0);
    }
  }
  QWidget::mousePressEvent(event);
}
