/*
 * Sorts recording groups by calendar day and shows one day at a time: a list of days on the left,
 * a bar of channel recordings on the right. SetGroupList fills m_dayMap and picks the first
 * group's day; list clicks, SetDate and SelectNextDay all end in SelectDay, which asks the host to
 * queue the day and hands its groups to the bar. The map holds pointers into the caller's vector,
 * so that vector must stay alive and unmoved until the next SetGroupList. m_bSelecting is set
 * around the code's own list changes so that they are not taken for a user's click.
 */
#include "LunoqPlayer/playback/DlgFileChannel.h"

#include "LunoqPlayer/skin/BKListBox.h"

#include <QListWidget>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "LunoqPlayer/services/Messages.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndChannelRecord.h"

// 2024-03-07 becomes 20240307, so comparing two keys as integers compares the dates.
int DayKeyOf(const lunoq::SystemTime& t) { return t.wYear * 10000 + t.wMonth * 100 + t.wDay; }

// Needs three parts that each begin with a number; text after the third number is ignored, so
// "2024-03-07 x" gives 2024, 3, 7, while "2024--07" fails on its empty part. Ranges are not
// checked, and the outputs stay untouched on failure.
bool ParseDayText(const std::string& text, int* year, int* month, int* day) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, '-');) parts.push_back(part);
  if (parts.size() < 3) return false;
  int values[3];
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    const long v = std::strtol(parts[i].c_str(), &end, 10);
    if (end == parts[i].c_str()) return false;
    values[i] = static_cast<int>(v);
  }
  *year = values[0];
  *month = values[1];
  *day = values[2];
  return true;
}

CDlgFileChannel::CDlgFileChannel(QWidget* parent) : QWidget(parent) {
  m_pDayList = new CBKListBox(this);  // the strip's background behind its days
  lunoq::ui::SetControlId(m_pDayList, kIdDayList);
  SetAccessibleNameText(m_pDayList, 11101);
  // Sorting is by text, which is also date order because AddGroupToDay pads year, month and day
  // with zeros.
  m_pDayList->setSortingEnabled(true);
  connect(m_pDayList, &QListWidget::itemSelectionChanged, this, [this] { OnDayListSelChange(); });
  m_pRecordBar = new CWndChannelRecord(this);
  lunoq::ui::SetControlId(m_pRecordBar, kIdRecordBar);
  lunoq::ui::AddMessage(this, WM_REFRESH_CHANNEL_BARS, &CDlgFileChannel::OnRefreshChannelBars);
}

CDlgFileChannel::~CDlgFileChannel() = default;

void CDlgFileChannel::SetGroupList(std::vector<ST_GroupInfo>* groups) {
  m_dayMap.clear();
  // Without this reset, a new list starting on the day already shown would make SelectDay return
  // early, leaving the bar with a pointer into the cleared map.
  m_nCurrentDay = 0;
  m_bSelecting = true;
  m_pDayList->clear();
  m_bSelecting = false;
  if (groups && !groups->empty()) {
    for (ST_GroupInfo& group : *groups) {
      AddGroupToDay(DayKeyOf(group.item.stStart), &group);
      AddGroupEndDay(&group);
    }
    const lunoq::SystemTime& first = groups->front().item.stStart;
    SelectDay(first.wYear, first.wMonth, first.wDay);
  } else {
    SetBarGroups(nullptr);
  }
  ArrangeChildren();
  update();
}

// A list row is added only with the first group of a day. Duplicates are recognised by pointer,
// not by content, so adding the same group again is harmless.
void CDlgFileChannel::AddGroupToDay(int dayKey, ST_GroupInfo* group) {
  auto it = m_dayMap.find(dayKey);
  if (it == m_dayMap.end()) {
    m_dayMap[dayKey].push_back(group);
    m_bSelecting = true;
    m_pDayList->addItem(QString::asprintf("%04d-%02d-%02d", dayKey / 10000, dayKey % 10000 / 100, dayKey % 100));
    m_bSelecting = false;
    return;
  }
  for (ST_GroupInfo* g : it->second)
    if (g == group) return;
  it->second.push_back(group);
}

// The duration is in milliseconds. A group starting at 23:50:00 with 1200000 ends 1200 s later, at
// 00:10:00, and is entered under the next day too; an end at exactly midnight also counts as the
// next day. Returns 1 even if the group was already listed there.
int CDlgFileChannel::AddGroupEndDay(ST_GroupInfo* group) {
  if (group->item.nDuration <= 0) return 0;
  const lunoq::SystemTime& begin = group->item.stStart;
  const lunoq::SystemTime end = AddSecondsToSystemTime(begin, group->item.nDuration / 1000);
  if (DayKeyOf(end) <= DayKeyOf(begin)) return 0;
  AddGroupToDay(DayKeyOf(end), group);
  return 1;
}

// Returns 0 and does nothing for the day already shown or a day without groups.
int CDlgFileChannel::SelectDay(int year, int month, int day) {
  const int key = year * 10000 + month * 100 + day;
  if (key == m_nCurrentDay || m_dayMap.find(key) == m_dayMap.end()) return 0;
  if (m_pHost) {
    m_pHost->QueueAllGroups(year, month, day);
  } else {
    GetLogFile()->WriteLog(kLogError, "CDlgFileChannel::SelectDay: no host, %d-%02d-%02d not queued", year, month, day);
  }
  // The day's groups are listed under their end days too (a copy: that may add days).
  const std::vector<ST_GroupInfo*> groups = m_dayMap[key];
  for (ST_GroupInfo* group : groups) AddGroupEndDay(group);

  // The bar gets rows up to the highest channel used, not the number of channels: channels 0, 2
  // and 5 give 6 rows. A day without a valid channel still gets one.
  int highest = -1;
  for (ST_GroupInfo* group : m_dayMap[key]) {
    const int count = group->item.nCount < 0              ? 0
                      : group->item.nCount > kMaxChannels ? kMaxChannels
                                                          : group->item.nCount;
    for (int i = 0; i < count; ++i) {
      const int channel = group->item.nChannels[i];
      if (channel >= 0 && channel < kMaxChannels && channel > highest) highest = channel;
    }
  }
  m_nChannelCount = highest + 1 > 0 ? highest + 1 : 1;
  m_pRecordBar->SetChannelCount(m_nChannelCount);
  m_nCurrentDay = key;
  // The bar cuts the groups at the day's midnights and plays a double-click
  // at a time of this day.
  m_pRecordBar->m_nSelectedDay = key;
  // Comes after the channel count and the day are set, because it rebuilds the bars at once.
  SetBarGroups(&m_dayMap[key]);

  const QString text = QString::asprintf("%04d-%02d-%02d", year, month, day);
  m_bSelecting = true;
  for (int row = 0; row < m_pDayList->count(); ++row) {
    if (m_pDayList->item(row)->text().startsWith(text)) {
      m_pDayList->setCurrentRow(row);
      break;
    }
  }
  m_bSelecting = false;
  m_pDayList->update();
  return 1;
}

// Keeps the pointer, not a copy: it refers to a vector inside m_dayMap, or is null when there are
// no groups.
void CDlgFileChannel::SetBarGroups(const std::vector<ST_GroupInfo*>* groups) {
  m_pBarGroups = groups;
  m_pRecordBar->SetGroupList(groups);
  m_pRecordBar->BuildBars();
  ++m_nBarRebuilds;
  m_pRecordBar->update();
}

// Rebuilds from the list the bar already has, for when the groups' contents changed but not the
// day.
intptr_t CDlgFileChannel::OnRefreshChannelBars(uintptr_t, intptr_t) {
  m_pRecordBar->BuildBars();
  ++m_nBarRebuilds;
  m_pRecordBar->update();
  return 0;
}

void CDlgFileChannel::OnDayListSelChange() {
  if (m_bSelecting) return;
  QListWidgetItem* item = m_pDayList->currentItem();
  if (!item) return;
  int year = 0, month = 0, day = 0;
  if (ParseDayText(item->text().toStdString(), &year, &month, &day)) SelectDay(year, month, day);
}

// Unlike ParseDayText, this reads at most four characters for the year and two each for month and
// day.
void CDlgFileChannel::SetDate(const std::string& dayText) {
  int year = 0, month = 0, day = 0;
  if (std::sscanf(dayText.c_str(), "%04d-%02d-%02d", &year, &month, &day) == 3) SelectDay(year, month, day);
}

void CDlgFileChannel::SelectNextDay(const std::string& dayText) {
  int year = 0, month = 0, day = 0;
  if (!ParseDayText(dayText, &year, &month, &day)) return;
  auto it = m_dayMap.find(year * 10000 + month * 100 + day);
  // The second test also advances the iterator, so past this line it stands on the following
  // entry. An unknown day or the last entry leaves the selection alone.
  if (it == m_dayMap.end() || ++it == m_dayMap.end()) return;
  SelectDay(it->first / 10000, it->first % 10000 / 100, it->first % 100);
}

void CDlgFileChannel::LoadDayFiles(const std::string& dayText, int knownCount) {
  int year = 0, month = 0, day = 0;
  if (!ParseDayText(dayText, &year, &month, &day)) return;
  auto it = m_dayMap.find(year * 10000 + month * 100 + day);
  int total = 0;
  if (it != m_dayMap.end())
    for (ST_GroupInfo* group : it->second) total += group->item.nCount;
  // Loads only if the day's groups hold at least knownCount files: groups of 4 and 2 load for 6
  // but not for 7. The second test is still needed, since an unknown day totals 0 and would pass a
  // knownCount of 0.
  if (total < knownCount || it == m_dayMap.end()) return;
  if (!m_pHost) {
    GetLogFile()->WriteLog(kLogError, "CDlgFileChannel::LoadDayFiles: no host, %s not loaded", dayText.c_str());
    return;
  }
  for (ST_GroupInfo* group : it->second) {
    const int count = group->item.nCount < 0              ? 0
                      : group->item.nCount > kMaxChannels ? kMaxChannels
                                                          : group->item.nCount;
    for (int i = 0; i < count; ++i) {
      const int channel = group->item.nChannels[i];
      if (channel >= 0 && channel < kMaxChannels) m_pHost->LoadFileInfo(group->item.szFiles[i], channel);
    }
  }
}

std::vector<int> CDlgFileChannel::DayKeys() const {
  std::vector<int> keys;
  for (const auto& [key, groups] : m_dayMap) keys.push_back(key);
  return keys;
}

// The pointer leads into m_dayMap and is valid only until SetGroupList clears it; null means the
// day has no entry.
const std::vector<ST_GroupInfo*>* CDlgFileChannel::GroupsOfDay(int key) const {
  auto it = m_dayMap.find(key);
  return it == m_dayMap.end() ? nullptr : &it->second;
}

// At height 300 the list spans y 135..294; at height 120 it starts at 0 and is 115 high.
void CDlgFileChannel::ArrangeChildren() {
  if (!m_pRecordBar) return;
  const QRect c = rect();
  // 160 px high, 5 px above the bottom; a lower strip keeps the list's top in view.
  const int top = std::max(0, c.height() - 5 - 160);
  m_pDayList->setGeometry(0, top, 100, c.height() - 5 - top);
  m_pRecordBar->setGeometry(QRect(QPoint(100, 1), QPoint(c.width() - 1, c.height() - 5 - 1)));
}

void CDlgFileChannel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeChildren();
}

void CDlgFileChannel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CDlgFileChannel::OnPaint(QPainter* painter) {
  // The lower part takes h - top, so rounding leaves no row unpainted: height 300 gives 120 white
  // rows and 180 of gradient.
  const int h = height(), top = static_cast<int>(h * 0.4);
  FillRectColor(painter, QRect(0, 0, width(), top), RGB(255, 255, 255));
  GradientFillV(painter, QRect(0, top, width(), h - top), RGB(255, 255, 255), RGB(232, 232, 232));
}
