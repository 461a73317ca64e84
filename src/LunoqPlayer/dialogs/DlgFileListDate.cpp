/*
 * Turns the groups' start dates into a map from month to day bits, flattens that map into a fixed
 * table of dates and hands the table to the calendar. A day picked in the calendar comes back
 * through OnDateInfoChanged and is looked up in the map, not in the table, so a day that found no
 * room in the table still counts as having recordings. The table is handed over both at setup and
 * after each new list, so the list may be set before or after the first show.
 */
#include "LunoqPlayer/dialogs/DlgFileListDate.h"

#include <QPainter>

#include <cstdio>
#include <cstring>

#include "LunoqPlayer/services/Messages.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/WindowLayer.h"

CDlgFileListDate::CDlgFileListDate(QWidget* parent)
    : QDialog(parent, parent ? Qt::Widget : Qt::Dialog), m_calendar(this) {
  m_calendar.hide();  // until the dialog starts
  setAttribute(Qt::WA_OpaquePaintEvent);
  lunoq::ui::HandleOf(this);
}

// The calendar, a member, leaves the dialog's children before the dialog goes.
CDlgFileListDate::~CDlgFileListDate() = default;

void CDlgFileListDate::showEvent(QShowEvent* e) {
  if (!m_bInited) OnInitDialog();
  QDialog::showEvent(e);
}

bool CDlgFileListDate::OnInitDialog() {
  m_calendar.Create(this, this, 0);
  m_calendar.SetDateInfo(m_dayTable.data(), CMyCalendar::kDateTableBytes);
  Layout();
  m_bInited = 1;
  return true;
}

void CDlgFileListDate::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // A resize can arrive before OnInitDialog has created the calendar; OnInitDialog does the first
  // layout itself.
  if (m_bInited == 1) Layout();
}

void CDlgFileListDate::Layout() {
  const QRect r = rect();
  // The calendar keeps a two-pixel margin at the top and sides and is at most 222 high. In a
  // dialog 400 high, bottom is 224 and the calendar covers rows 2 to 223; in one 200 high it
  // covers rows 2 to 199.
  const int bottom = r.height() > kMaxCalendarHeight + 2 ? r.top() + kMaxCalendarHeight + 2 : r.top() + r.height();
  m_calendar.setGeometry(QRect(QPoint(r.left() + 2, r.top() + 2), QPoint(r.left() + r.width() - 2 - 1, bottom - 1)));
}

void CDlgFileListDate::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  FillRectColor(&painter, r, RGB(232, 235, 241));
  // The line runs down the last pixel column, which the calendar's right margin leaves free.
  const int x = r.left() + r.width() - 1;
  painter.setPen(ToQColor(RGB(112, 112, 112)));
  painter.drawLine(x, r.top(), x, r.top() + r.height() - 1);
}

void CDlgFileListDate::SetFileList(const std::vector<ST_GroupInfo>* groups) {
  SetFileList(groups ? groups->data() : nullptr, groups ? groups->size() : 0);
}

void CDlgFileListDate::SetFileList(const ST_GroupInfo* groups, size_t count) {
  {
    CAutoLock guard(&m_lock);
    // Both results are emptied first, so nothing of an earlier list survives, even when the new
    // one is null or empty.
    m_dayTable.fill(lunoq::SystemTime{});
    m_mapMonthDays.clear();
    m_pGroups = groups;
    m_nGroups = groups ? count : 0;
    for (size_t i = 0; i < m_nGroups; ++i) {
      const lunoq::SystemTime& start = m_pGroups[i].item.stStart;
      // A start date outside the calendar has no day bit.
      if (start.wMonth < 1 || start.wMonth > 12 || start.wDay < 1 || start.wDay > 31) {
        GetLogFile()->WriteLog(kLogError, "CDlgFileListDate::SetFileList: group %zu starts on %04u-%02u-%02u, skipped",
                               i, start.wYear, start.wMonth, start.wDay);
        continue;
      }
      char key[16];
      // Zero padding makes the text order of the keys the date order: "2024-09" sorts before
      // "2024-10".
      std::snprintf(key, sizeof key, "%04d-%02d", start.wYear, start.wMonth);
      // Day 1 is bit 0 and day 31 is bit 30. A start on 2024-03-05 sets bit 4 (0x10) under
      // "2024-03"; further groups on that day set the same bit, so a day counts once.
      m_mapMonthDays[key] |= 1u << (start.wDay - 1);
    }
    // In date order (the keys sort so), at most the table's 31 entries.
    size_t j = 0, days = 0;
    for (auto it = m_mapMonthDays.begin(); it != m_mapMonthDays.end();) {
      int year = 0, month = 0;
      char dash = 0;
      // The %c takes the dash; without it, %d would read "-03" as minus three.
      if (std::sscanf(it->first.c_str(), "%d%c%d", &year, &dash, &month) != 3 || dash != '-') {
        ++it;
        continue;
      }
      // The date check above does not test the year, so a group with year 0 gets this far; erasing
      // its month also keeps OnDateInfoChanged from finding it.
      if (year == 0 || month == 0 || it->second == 0) {
        it = m_mapMonthDays.erase(it);
        continue;
      }
      for (int k = 0; k <= 30; ++k) {
        if (!(it->second & (1u << k))) continue;
        // Counting goes on after the table is full, so the log line can give the total beside the
        // number marked.
        ++days;
        if (j < m_dayTable.size()) {
          m_dayTable[j] = lunoq::SystemTime{
              static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0, static_cast<uint16_t>(k + 1), 0, 0, 0, 0};
          ++j;
        }
      }
      ++it;
    }
    if (days > m_dayTable.size()) {
      const lunoq::SystemTime& last = m_dayTable.back();
      GetLogFile()->WriteLog(kLogInfo,
                             "CDlgFileListDate::SetFileList: recordings on %zu days; the calendar marks the first %zu "
                             "(up to %04u-%02u-%02u)",
                             days, m_dayTable.size(), last.wYear, last.wMonth, last.wDay);
    }
  }
  // The full table size is passed whatever the number of days; entries after the last day are zero
  // from the fill above.
  m_calendar.SetDateInfo(m_dayTable.data(), CMyCalendar::kDateTableBytes);
}

void CDlgFileListDate::OnDateInfoChanged(int year, int month, int day) {
  // This also keeps the shift below in range: day 0 would shift by -1.
  if (day < 1 || day > 31) return;
  char key[16];
  std::snprintf(key, sizeof key, "%04d-%02d", year, month);
  const auto found = m_mapMonthDays.find(key);
  if (found == m_mapMonthDays.end() || !(found->second & (1u << (day - 1)))) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%s-%02d", key, day);
  // The message is handled after this function has returned, so the text needs its own heap copy:
  // ten characters and the terminator for "2024-03-05".
  auto* posted = new char[length + 1];
  std::memcpy(posted, text, static_cast<size_t>(length) + 1);
  QWidget* parent = parentWidget();
  QWidget* target = parent ? parent->parentWidget() : nullptr;
  HWND window = target ? lunoq::ui::HandleOf(target) : nullptr;
  // The receiver owns the text; one that cannot be posted is freed here.
  if (!window || !::PostMessage(window, WM_DATE_CHANGED, reinterpret_cast<uintptr_t>(posted), 0)) delete[] posted;
}
