/*
 * Turns the selected year, month and day into a grid of cells and hit rectangles, paints them and
 * reacts to the mouse. Layout derives both tables from the date and the widget size; they share
 * indexes 0 to 41, so a hit leads straight to its cell, and the arrows follow the cells. A left
 * press runs through HitTest and OnLButtonDown to Changed, which lays out, repaints and tells the
 * owner. Dates set by the owner through SetDate take the same layout step but are not reported
 * back.
 */
#include "LunoqPlayer/skin/MyCalendar.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "LunoqPlayer/skin/ImgGdiPlus.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// The navigation, weekday and day bands, from the top.
constexpr int kNavTop = 25, kNavBottom = 45, kWeekTop = 47, kWeekBottom = 67, kGridTop = 67;
constexpr int kArrowHeight = 14;

// Right and bottom are exclusive. QRect::right() would give one less, so the code below writes
// left() + width() for that edge.
QRect WinRect(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// A COLORREF less n, taken as a number (as the calendar's gradients do).
COLORREF Less(COLORREF c, int n) { return c - static_cast<COLORREF>(n); }

void FillCell(QPainter& p, const QRect& r, COLORREF top, COLORREF bottom, COLORREF border) {
  CGDIPlus::FillRoundRect(&p, r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), top, bottom, border, 8, 1,
                          true, 111);
}

}  // namespace

CMyCalendar::CMyCalendar(QWidget* parent) : QWidget(parent), m_font(QStringLiteral("宋体"), 9) {
  const lunoq::SystemTime today = lunoq::LocalNow();
  m_wYear = today.wYear;
  m_wMonth = today.wMonth;
  m_wDay = today.wDay;
  // Without tracking, Qt sends move events only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  // Qt no longer clears the background before painting, so OnPaint has to cover the whole widget
  // itself; its first gradient does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_cells = BuildMonthGrid(m_wYear, m_wMonth);
}

CMyCalendar::~CMyCalendar() = default;

bool CMyCalendar::Create(QWidget* parent, IDateInfoChangedNotify* notify, unsigned /*style*/) {
  if (!parent) return false;
  // setParent hides the widget, which is why show() follows. Its size stays zero until the owner
  // places it.
  setParent(parent);
  m_DateInfo.fill(lunoq::SystemTime{});
  m_pNotify = notify;
  setGeometry(0, 0, 0, 0);
  show();
  return true;
}

// Does not call the notify object, so an owner may call it from OnDateInfoChanged without starting
// a loop.
void CMyCalendar::SetDate(int year, int month, int day) {
  m_wYear = year;
  m_wMonth = month;
  m_wDay = day;
  Layout();
  if (isVisible()) update();
}

void CMyCalendar::SetDateInfo(const void* data, int length) {
  if (!data || length <= 0) return;
  // Clearing first removes dates of an earlier, longer table; slots the new data does not reach
  // stay zero.
  m_DateInfo.fill(lunoq::SystemTime{});
  std::memcpy(m_DateInfo.data(), data, static_cast<size_t>(std::min(length, kDateTableBytes)));
  const lunoq::SystemTime& first = m_DateInfo[0];
  // A first record with a zero part leaves the shown month as it is, and only the marks are
  // repainted.
  if (first.wYear != 0 && first.wMonth != 0 && first.wDay != 0) {
    SetDate(first.wYear, first.wMonth, first.wDay);
  } else if (isVisible()) {
    update();
  }
}

bool CMyCalendar::HasRecord(int year, int month, int day) const {
  for (const lunoq::SystemTime& d : m_DateInfo)
    if (d.wYear == year && d.wMonth == month && d.wDay == day) return true;
  return false;
}

void CMyCalendar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

// Must run after each change of date or size, before HitTest or painting uses the rectangles.
void CMyCalendar::Layout() {
  m_cells = BuildMonthGrid(m_wYear, m_wMonth);
  const int w = width();
  const QFontMetrics fm(m_font);
  const int yw = fm.horizontalAdvance(QString::asprintf(" %04d ", m_wYear));
  const int mw = fm.horizontalAdvance(QString::asprintf(" %02d ", m_wMonth));
  // The space left by the year and month blocks is split into three equal gaps: left, middle and
  // right. With a width of 280, yw 42 and mw 30, t is (280 - 70 - 58) / 3 = 50.
  const int t = (w - (yw + 28) - (mw + 28)) / 3;
  const int top = kNavTop + (kNavBottom - kNavTop - kArrowHeight) / 2;
  int x = t;
  // This rectangle reaches 20 pixels further left than the other arrows, so OnPaint adds 20 + 14
  // to its left edge to find where the year text starts.
  m_rects[kPrevYear] = WinRect(x - 20, top, x + 14, top + kArrowHeight);
  x += 14 + yw;
  m_rects[kNextYear] = WinRect(x, top, x + 14, top + kArrowHeight);
  x += 14 + t;
  m_rects[kPrevMonth] = WinRect(x, top, x + 14, top + kArrowHeight);
  x += 14 + mw;
  m_rects[kNextMonth] = WinRect(x, top, x + 14, top + kArrowHeight);
  const int gridHeight = height() - kGridTop;
  // Integer division leaves any remainder at the right and bottom. A 280 x 250 widget gives
  // columns of 40 and rows of (183 - 3) / 6 = 30; the first cell then spans x 4 to 40 and y 71 to
  // 97.
  const int rowHeight = (gridHeight - 3) / 6, columnWidth = w / 7;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 7; ++j) {
      const int x0 = 2 + j * columnWidth, y0 = kGridTop + 2 + i * rowHeight;
      m_rects[i * 7 + j] = WinRect(x0 + 2, y0 + 2, x0 + columnWidth - 2, y0 + rowHeight - 2);
    }
  }
}

int CMyCalendar::HitTest(const QPoint& p) const {
  for (int i = 0; i < kRectCount; ++i) {
    const QRect& r = m_rects[i];
    // All four comparisons are strict, so the left and top edge pixels do not count, and a
    // rectangle with no or negative size, as in a tiny widget, is never hit.
    if (p.x() > r.left() && p.x() < r.left() + r.width() && p.y() > r.top() && p.y() < r.top() + r.height()) return i;
  }
  return -1;
}

void CMyCalendar::Changed() {
  Layout();
  update();
  // Comes last, so an owner that reads Cells() or HitRect() in its handler already gets the new
  // month.
  if (m_pNotify) m_pNotify->OnDateInfoChanged(m_wYear, m_wMonth, m_wDay);
}

void CMyCalendar::OnLButtonDown(const QPoint& point) {
  const int hit = HitTest(point);
  if (hit < 0) return;
  // PreviousMonth and NextMonth change these copies; the members are set only once the new date is
  // settled.
  int year = m_wYear, month = m_wMonth;
  switch (hit) {
    case kPrevYear:
      if (m_wYear == 0) return;
      --m_wYear;
      break;
    case kNextYear:
      ++m_wYear;
      break;
    case kPrevMonth:
      // January of year 0 has no month before it, so the click is dropped without a notification.
      if (m_wMonth == 1 && m_wYear == 0) return;
      PreviousMonth(year, month);
      m_wYear = year;
      m_wMonth = month;
      break;
    case kNextMonth:
      NextMonth(year, month);
      m_wYear = year;
      m_wMonth = month;
      break;
    default: {
      // A copy of the cell, taken while m_cells still describes the month that was clicked;
      // Changed rebuilds the grid.
      const CalendarCell cell = m_cells[hit];
      if (cell.kind < 0) {
        if (m_wMonth == 1 && m_wYear == 0) return;
        PreviousMonth(year, month);
      } else if (cell.kind > 0) {
        NextMonth(year, month);
      } else if (cell.day == m_wDay) {
        return;  // the selected day again
      }
      m_wYear = year;
      m_wMonth = month;
      m_wDay = cell.day;
      break;
    }
  }
  Changed();
}

void CMyCalendar::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonDown(e->position().toPoint());
  QWidget::mousePressEvent(e);
}

void CMyCalendar::mouseMoveEvent(QMouseEvent* e) {
  const int hover = HitTest(e->position().toPoint());
  // Repaints only when the pointer crosses into another rectangle, not on each move.
  if (hover != m_nHover) {
    m_nHover = hover;
    update();
  }
  QWidget::mouseMoveEvent(e);
}

void CMyCalendar::leaveEvent(QEvent* e) {
  // No move event follows once the pointer is outside, so the last hover shade would stay without
  // this.
  if (m_nHover != -1) {
    m_nHover = -1;
    update();
  }
  QWidget::leaveEvent(e);
}

void CMyCalendar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(painter);
}

void CMyCalendar::OnPaint(QPainter& p) {
  Layout();
  const int w = width(), h = height();
  CGDIPlus::FillGradientRect(&p, 0, 0, w, h, m_crBkTop, m_crBkBottom, 1, true);
  CGDIPlus::FillRoundRect(&p, 0, 0, w, kWeekTop, m_crBkTop, m_crBkBottom, m_crBkBottom, 0, 1, true, 200);
  p.setFont(m_font);
  const QFontMetrics fm(m_font);
  auto text = [&](int x, int top, int bottom, const QString& s, COLORREF colour) {
    p.setPen(ToQColor(colour));
    p.drawText(QRect(x, top, fm.horizontalAdvance(s) + 1, bottom - top), Qt::AlignLeft | Qt::AlignVCenter, s);
  };

  // Navigation: arrows (hover shade first), year and month with their words.
  for (int i : {kPrevYear, kNextYear, kPrevMonth, kNextMonth}) {
    const QRect& r = m_rects[i];
    if (m_nHover == i) FillCell(p, r, m_crHover, Less(m_crHover, 22), m_crHover);
    p.setPen(ToQColor(RGB(1, 1, 1)));
    const int middle = r.top() + r.height() / 2;
    const bool left = i == kPrevYear || i == kPrevMonth;
    // Draws a filled triangle from six vertical lines, each two pixels shorter than the last: 10
    // pixels at k = 0, 2 at k = 5. Left arrows step leftwards and right arrows rightwards, so the
    // tip comes last.
    for (int k = 0; k < 6; ++k) {
      const int x = left ? r.left() + r.width() - 7 - k : r.left() + 5 + k;
      p.drawLine(x, middle - 5 + k, x, middle + 5 - k - 1);
    }
  }
  const QString yearText = QString::asprintf(" %04d ", m_wYear), monthText = QString::asprintf(" %02d ", m_wMonth);
  text(m_rects[kPrevYear].left() + 20 + 14, kNavTop, kNavBottom, yearText, RGB(1, 1, 1));
  text(m_rects[kNextYear].left() + 14 + 1, kNavTop, kNavBottom, LangText(11133), RGB(1, 1, 1));
  text(m_rects[kPrevMonth].left() + 14, kNavTop, kNavBottom, monthText, RGB(1, 1, 1));
  text(m_rects[kNextMonth].left() + 14 + 1, kNavTop, kNavBottom, LangText(11134), RGB(1, 1, 1));

  // Weekday names, Sunday first.
  QStringList names{LangText(440010)};
  for (int id = 440004; id <= 440009; ++id) names.push_back(LangText(id));
  int sum = 0;
  for (const QString& n : names) sum += fm.horizontalAdvance(n);
  // Spreads the free width over the six gaps between seven names: with a width of 280 and names
  // totalling 210, each gap is (280 - 210 - 4) / 6 = 11.
  const int s = (w - sum - 4) / 6;
  int x = 3;
  for (const QString& n : names) {
    text(x, kWeekTop, kWeekBottom, n, RGB(1, 1, 1));
    x += fm.horizontalAdvance(n) + s;
  }

  // Days.
  const bool dated = m_wYear != 0 && m_wMonth != 0 && m_wDay != 0;
  for (int i = 0; i < 42; ++i) {
    const CalendarCell cell = m_cells[i];
    int year = m_wYear, month = m_wMonth;
    // A grey cell belongs to the month before or after, and in January or December perhaps to
    // another year, so its own date is worked out before the table is searched.
    if (cell.kind < 0) PreviousMonth(year, month);
    if (cell.kind > 0) NextMonth(year, month);
    const bool record = dated && HasRecord(year, month, cell.day);
    const bool hovered = m_nHover == i;
    // When an arrow leads to a month without the kept day number, such as 31 in April, no cell is
    // selected.
    const bool selected = cell.kind == 0 && cell.day == m_wDay;
    const QRect& r = m_rects[i];
    COLORREF number = RGB(1, 1, 1);
    if (cell.kind != 0) {
      // In grey cells a recording outranks the hover shade. In the current month the order is
      // recording, selection, hover, plain.
      if (record) {
        FillCell(p, r, m_crRecord, m_crRecord, m_crBorder);
      } else if (hovered) {
        FillCell(p, r, m_crHover, Less(m_crHover, 22), m_crBorder);
      } else {
        FillCell(p, r, m_crOtherMonth, Less(m_crOtherMonth, 22), m_crBorder);
      }
      number = record ? RGB(255, 255, 255) : RGB(130, 130, 130);
    } else {
      if (record) {
        if (selected) {
          // Less works on the whole number, so the subtraction borrows across the colour bytes:
          // RGB(0, 0, 255) less 22 becomes RGB(234, 255, 254), a light top running down to the
          // record colour.
          FillCell(p, r, Less(m_crRecord, 22), m_crRecord, m_crBorder);
        } else {
          FillCell(p, r, m_crRecord, m_crRecord, m_crBorder);
        }
      } else if (selected) {
        FillCell(p, r, m_crSelected, Less(m_crSelected, 22), m_crBorder);
      } else if (hovered) {
        FillCell(p, r, m_crHover, Less(m_crHover, 22), m_crBorder);
      } else {
        FillCell(p, r, m_crDay, Less(m_crDay, 22), m_crBorder);
      }
      // Selection is tested first, so a selected day with a recording gets a dark number, while
      // other recorded days get white.
      number = selected ? RGB(1, 1, 1) : (record || hovered) ? RGB(255, 255, 255) : RGB(1, 1, 1);
    }
    p.setPen(ToQColor(number));
    p.drawText(r, Qt::AlignCenter, QString::number(cell.day));
  }
  CGDIPlus::DrawFrameRect(&p, 0, 0, w, h - 1, m_crBorder, 1, true);
}
