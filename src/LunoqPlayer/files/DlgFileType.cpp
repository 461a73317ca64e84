/*
 * Runs the page on which a recording source is opened and a search is narrowed by time range,
 * alarm type and channel, with the results listed below. The page only holds the criteria: its
 * buttons send messages to the main window, and the Get methods hand out the current choice. The
 * state of the type boxes lives in m_typeFlags and the check boxes mirror it, while the channel
 * boxes keep their own state and are rebuilt for each channel list. LayoutControls stacks
 * everything from the time group downwards, so it has to run again after the types or channels
 * change. It does nothing until OnInitDialog, called by the constructor, has made the controls.
 */
#include "LunoqPlayer/files/DlgFileType.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/DlgFileListDate.h"
#include "LunoqPlayer/files/DlgFileList.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndCalendar.h"

namespace {

constexpr int kTextAllTypes = 10018;
constexpr int kTextChannel = 10004;
constexpr int kTextRangeRefused = 29104;
constexpr int kTextLoading = 70005;
constexpr int kOpSearch = 3;
constexpr int kAlarmNameMargin = 20;
// The plug-ins whose sources are shown as recording days.
constexpr const char* kDayListPlugins[] = {"recplug_diskdat.so", "recplug_dat.so"};

// Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor Colour(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

// A check box whose state its owner keeps (BS_CHECKBOX): a click reports
// itself and changes nothing.
class CTypeCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // If Qt switched the state itself, the toggled handler would set the flag and the clicked signal
  // that follows would flip it back, so a click would cancel itself out.
  void nextCheckState() override {}
};

lunoq::SystemTime FromQt(const QDate& date, const QTime& time) {
  lunoq::SystemTime t{};
  t.wYear = static_cast<uint16_t>(date.year());
  t.wMonth = static_cast<uint16_t>(date.month());
  t.wDay = static_cast<uint16_t>(date.day());
  // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the other
  // days as they are. Fields not assigned here stay zero.
  t.wDayOfWeek = static_cast<uint16_t>(date.dayOfWeek() % 7);
  t.wHour = static_cast<uint16_t>(time.hour());
  t.wMinute = static_cast<uint16_t>(time.minute());
  t.wSecond = static_cast<uint16_t>(time.second());
  return t;
}

}  // namespace

CDlgFileType::CDlgFileType(QWidget* parent) : QWidget(parent) {
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(204), du.Y(464));
  setAutoFillBackground(false);
  m_hSelf = lunoq::ui::HandleOf(this);
  lunoq::ui::AddMessage(this, WM_CHANNEL_LIST_READY, &CDlgFileType::OnChannelListReady);
  OnInitDialog();
}

CDlgFileType::~CDlgFileType() = default;

bool CDlgFileType::OnInitDialog() {
  CSetting* settings = CSetting::GetInstance();
  m_bDiskDatUI = settings && settings->ReadInt("UI", "IsDiskDatUI", 0) != 0;
  // 1. The two views of the search result.
  m_pFileList = new CDlgFileList(this);
  m_pDateList = new CDlgFileListDate(this);
  // Exactly one of the two lists is visible at the start; UpdateDiskDatUI swaps them later, and
  // only in this mode.
  m_pDateList->setVisible(m_bDiskDatUI);
  m_pFileList->setVisible(!m_bDiskDatUI);
  // The font has to exist before the alarm names are measured and before InitControls gives it to
  // the controls.
  m_font = CreateUIFontOfHeight(12, 400);
  // 3. The start-up alarm types, measured in the page font.
  const QFontMetrics metrics(m_font);
  CAlarmTypeMgr local;
  // The local manager stands in when there is no shared instance; it is needed only for this
  // BuildList call, which fills m_alarmTypes.
  const CAlarmTypeMgr* mgr = CAlarmTypeMgr::GetInstance() ? CAlarmTypeMgr::GetInstance() : &local;
  mgr->BuildList(
      [&metrics](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); },
      kAlarmNameMargin, m_alarmTypes);
  // 2, 4.
  InitControls();
  // 5.
  ShowTypeButtons();
  ClearTypeSelection();
  // Has to be set before the call below, since LayoutControls returns at once while it is false.
  m_bInited = true;
  LayoutControls();
  return true;
}

void CDlgFileType::InitControls() {
  const lunoq::ui::CDialogUnits du(font());
  m_pCalendar = new CWndCalendar(this);
  lunoq::ui::SetControlId(m_pCalendar, kIdCalendar);
  m_pCalendar->hide();

  auto groupBox = [&](int id, int x, int y, int cx, int cy, const QString& title) {
    auto* box = new QGroupBox(title, this);
    lunoq::ui::SetControlId(box, id);
    box->setFont(m_font);
    box->setGeometry(du.ToPixels(x, y, cx, cy));
    // The controls are siblings of the group box, not its children, so the box goes to the bottom
    // of the stacking order to keep from covering them.
    box->lower();
    return box;
  };
  m_pSourceGroup = groupBox(kIdSourceGroup, 2, 3, 193, 26, LangText(11182));
  m_pTimeGroup = groupBox(kIdTimeGroup, 2, 31, 193, 45, LangText(11184));
  m_pTypeGroup = groupBox(kIdTypeGroup, 2, 77, 193, 118, QString());

  auto label = [&](int id, int x, int y, int cx, int cy, int text) {
    auto* l = new QLabel(LangText(text), this);
    lunoq::ui::SetControlId(l, id);
    l->setFont(m_font);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(du.ToPixels(x, y, cx, cy + 2));
    return l;
  };
  m_pBeginLabel = label(kIdBeginLabel, 7, 45, 40, 8, 11102);
  m_pEndLabel = label(kIdEndLabel, 8, 60, 40, 8, 11103);

  auto picker = [&](int id, int x, int y, int cx, int cy, bool date) {
    auto* p = new QDateTimeEdit(this);
    lunoq::ui::SetControlId(p, id);
    p->setDisplayFormat(date ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("HH:mm:ss"));
    p->setCalendarPopup(date);
    p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    p->setGeometry(du.ToPixels(x, y, cx, cy + 2));
    return p;
  };
  m_pStartDate = picker(kIdStartDate, 52, 43, 47, 12, true);
  m_pStartTime = picker(kIdStartTime, 102, 43, 41, 12, false);
  m_pEndDate = picker(kIdEndDate, 52, 58, 47, 12, true);
  m_pEndTime = picker(kIdEndTime, 102, 58, 41, 12, false);
  // The toolkit's pickers need more room than the template's for their
  // whole text: each is widened to its size hint, the time right of the date.
  for (auto [date, time] : {std::pair{m_pStartDate, m_pStartTime}, std::pair{m_pEndDate, m_pEndTime}}) {
    // For example, a date at x 100 that grows from 90 to 110 pixels ends at 210, so a time picker
    // that stood at 200 moves to 213. A time picker already further right stays.
    date->resize(std::max(date->width(), date->sizeHint().width()), date->height());
    time->setGeometry(std::max(time->x(), date->x() + date->width() + 3), time->y(),
                      std::max(time->width(), time->sizeHint().width()), time->height());
  }
  // The range starts as the whole of today, from 00:00:00 to 23:59:59.
  const QDate today = QDate::currentDate();
  m_pStartDate->setDate(today);
  m_pEndDate->setDate(today);
  m_pStartTime->setTime(QTime(0, 0, 0));
  m_pEndTime->setTime(QTime(23, 59, 59));

  const std::string theme = ThemePaths().GetThemeFolder();
  m_pSelFile = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pSelFile, kIdSelFile);
  m_pSelFile->setGeometry(du.ToPixels(12, 12, 81, 14));
  // The image names are appended directly, so the theme folder has to end in its separator.
  m_pSelFile->LoadImages((theme + "btn_open_file.jpg").c_str(), (theme + "btn_open_file_sel.jpg").c_str());
  m_pSelFile->m_nTextX = 40;
  m_pSelFile->SetText(LangText(11051));
  m_pSelFolder = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pSelFolder, kIdSelFolder);
  m_pSelFolder->setGeometry(du.ToPixels(100, 12, 81, 14));
  m_pSelFolder->LoadImages((theme + "btn_folder_open.jpg").c_str(), (theme + "btn_folder_open_sel.jpg").c_str());
  m_pSelFolder->m_nTextX = 30;
  m_pSelFolder->SetText(LangText(10101));
  m_pSearch = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pSearch, kIdSearch);
  m_pSearch->setGeometry(du.ToPixels(123, 198, 50, 14));
  m_pSearch->LoadImages();
  m_pSearch->SetText(LangText(11120));
  connect(m_pSelFile, &QPushButton::clicked, this, [this] { OnButtonSelFile(); });
  connect(m_pSelFolder, &QPushButton::clicked, this, [this] { OnButtonSelFolder(); });
  connect(m_pSearch, &QPushButton::clicked, this, [this] { OnSearch(); });

  // The 28 type boxes: their states are the selector's own.
  for (int i = 0; i < kTypeButtons; ++i) {
    // The caption is a placeholder; ShowTypeButtons replaces it for boxes that have an alarm type
    // and hides the others.
    auto* box = new CTypeCheckBox(QString::asprintf("Type%d", i + 1), this);
    lunoq::ui::SetControlId(box, kIdFirstType + i);
    box->setFont(m_font);
    box->setGeometry(0, 0, 0, 0);
    connect(box, &QCheckBox::clicked, this, [this, i] { OnTypeButton(kIdFirstType + i); });
    // A state set from outside (a screen reader's toggle action sets it
    // without a click) is taken as the click it stands for.
    connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
      // Code that changes a type box has to write m_typeFlags first and call setChecked second.
      // This handler then finds both equal and does nothing; in the opposite order it would take
      // the change for a click and run OnTypeButton.
      if ((m_typeFlags[i] != 0) != on) OnTypeButton(kIdFirstType + i);
    });
    m_typeButtons.push_back(box);
  }

  m_pRedrawTimer = new QTimer(this);
  m_pRedrawTimer->setSingleShot(true);
  m_pRedrawTimer->setInterval(100);
  connect(m_pRedrawTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerRedrawPickers); });
}

QCheckBox* CDlgFileType::TypeButton(int index) const {
  return index >= 0 && index < static_cast<int>(m_typeButtons.size()) ? m_typeButtons[index] : nullptr;
}

QDateTimeEdit* CDlgFileType::Picker(int id) const {
  switch (id) {
    case kIdStartDate:
      return m_pStartDate;
    case kIdStartTime:
      return m_pStartTime;
    case kIdEndDate:
      return m_pEndDate;
    case kIdEndTime:
      return m_pEndTime;
    default:
      return nullptr;
  }
}

// ---- criteria ------------------------------------------------------------------------------

void CDlgFileType::GetSelectedIds(int* ids, int* count) const {
  // Entry 0 stands for all types and yields no id of its own; ticking it ticks the others, which
  // are then listed one by one. The bound on entries matters because ToggleAllTypes also sets
  // flags of boxes that have no type. The caller's array needs room for kTypeButtons - 1 ids.
  int n = 0;
  const int entries = static_cast<int>(m_alarmTypes.size());
  for (int i = 1; i < kTypeButtons && i < entries; ++i) {
    if (m_typeFlags[i]) ids[n++] = m_alarmTypes[i].nAlarmType;
  }
  if (count) *count = n;
}

void CDlgFileType::GetTimeRange(lunoq::SystemTime* begin, lunoq::SystemTime* end) const {
  if (begin) *begin = FromQt(m_pStartDate->date(), m_pStartTime->time());
  if (end) *end = FromQt(m_pEndDate->date(), m_pEndTime->time());
}

// Appends to the caller's vector without clearing it. The values are the channel numbers as
// delivered, one less than the number in the caption.
void CDlgFileType::GetCheckedChannels(std::vector<int>& out) const {
  for (QCheckBox* box : m_channelButtons)
    if (box->isChecked()) out.push_back(box->property("lunoqChannel").toInt());
}

// Only the dates move; the times stay as the user left them. Qt ignores an invalid date, which
// leaves that picker unchanged.
void CDlgFileType::SetDateRange(const lunoq::SystemTime& first, const lunoq::SystemTime& last) {
  m_pStartDate->setDate(QDate(first.wYear, first.wMonth, first.wDay));
  m_pEndDate->setDate(QDate(last.wYear, last.wMonth, last.wDay));
}

void CDlgFileType::NotifySearchDone(const std::vector<int>* channels) {
  // Sent rather than posted because the message carries a bare pointer: the vector has to live
  // until OnChannelListReady has read it.
  SendMessage(m_hSelf, WM_CHANNEL_LIST_READY, reinterpret_cast<uintptr_t>(channels), 0);
}

// ---- type boxes ----------------------------------------------------------------------------

void CDlgFileType::SetAlarmTypes(const std::map<int, std::string>& alarmTypes) {
  // The index in m_alarmTypes is also the index of the box and of its flag, with all types at 0
  // and the rest by ascending id. Replacing the list changes what the old flags mean, so
  // ShowTypeButtons, LayoutControls and ClearTypeSelection have to follow, as in
  // ApplyFolderResult.
  const QFontMetrics metrics(m_font);
  m_alarmTypes.clear();
  ST_AlarmTypeItem all;
  all.nAlarmType = -1;
  all.strName = CLanguage::GetInstance()->GetString(kTextAllTypes);
  all.nWidth = metrics.horizontalAdvance(QString::fromStdString(all.strName)) + CAlarmTypeMgr::kAllTypesMargin;
  m_alarmTypes.push_back(all);
  for (const auto& [id, name] : alarmTypes) {
    ST_AlarmTypeItem item;
    item.nAlarmType = id;
    item.strName = name;
    item.nWidth = metrics.horizontalAdvance(QString::fromStdString(name)) + kAlarmNameMargin;
    m_alarmTypes.push_back(item);
  }
  // The size includes the all-types entry, hence the two subtractions in the message. The surplus
  // types stay in the vector without a box and so cannot be selected.
  if (m_alarmTypes.size() > static_cast<size_t>(kTypeButtons))
    GetLogFile()->WriteLog(kLogError, "CDlgFileType::SetAlarmTypes: %zu alarm types, only the first %d get a box",
                           m_alarmTypes.size() - 1, kTypeButtons - 1);
}

void CDlgFileType::ShowTypeButtons() {
  const int entries = static_cast<int>(m_alarmTypes.size());
  for (int i = 0; i < kTypeButtons; ++i) {
    QCheckBox* box = m_typeButtons[i];
    if (i < entries) {
      box->setText(QString::fromStdString(m_alarmTypes[i].strName));
      box->show();
    } else {
      box->hide();
    }
  }
}

void CDlgFileType::ClearTypeSelection() {
  m_typeFlags.fill(0);
  for (QCheckBox* box : m_typeButtons) box->setChecked(false);
}

void CDlgFileType::OnTypeButton(int id) {
  const int index = id - kIdFirstType;
  if (index < 0 || index >= kTypeButtons) return;
  if (index == 0) return ToggleAllTypes();
  m_typeFlags[index] = m_typeFlags[index] ? 0 : 1;
  m_typeButtons[index]->setChecked(m_typeFlags[index] != 0);
  // A single change ends the all-types state but leaves the other ticks alone, so clearing one box
  // after ticking all keeps the rest selected. If the change was a tick, the check below may set
  // box 0 again: with three types and two ticked, ticking the third does so.
  if (m_typeFlags[0]) {
    m_typeFlags[0] = 0;
    m_typeButtons[0]->setChecked(false);
  }
  if (m_typeFlags[index]) CheckAllTypesIfComplete();
}

void CDlgFileType::ToggleAllTypes() {
  const uint8_t state = m_typeFlags[0] ? 0 : 1;
  for (int i = 0; i < kTypeButtons; ++i) {
    m_typeFlags[i] = state;
    m_typeButtons[i]->setChecked(state != 0);
  }
}

void CDlgFileType::CheckAllTypesIfComplete() {
  // Tests isHidden, not isVisible: a box on a page that is not on screen is invisible although it
  // was not hidden itself, and would be skipped wrongly. Boxes without a type are hidden and do
  // not count.
  for (int i = 1; i < kTypeButtons; ++i)
    if (!m_typeButtons[i]->isHidden() && !m_typeButtons[i]->isChecked()) return;
  m_typeFlags[0] = 1;
  m_typeButtons[0]->setChecked(true);
}

void CDlgFileType::ApplyFolderResult(const std::map<int, std::string>& alarmTypes) {
  CShowLoading* loading = CShowLoading::Instance();
  if (loading) loading->SetTextId(kTextLoading);
  // The captions have to be in place before the layout, which measures the all-types text and
  // counts the types. The old ticks are dropped because their indexes may now belong to other
  // types.
  SetAlarmTypes(alarmTypes);
  ShowTypeButtons();
  LayoutControls();
  ClearTypeSelection();
  if (loading) loading->Finish();
}

// OnSearch disables these and does not enable them again; they stay off until a call with true.
// The pickers, the source buttons and the channel boxes are not affected.
void CDlgFileType::EnableControls(bool enable) {
  for (QCheckBox* box : m_typeButtons) box->setEnabled(enable);
  m_pSearch->setEnabled(enable);
}

// ---- channel boxes -------------------------------------------------------------------------

intptr_t CDlgFileType::OnChannelListReady(uintptr_t wParam, intptr_t) {
  const auto* channels = reinterpret_cast<const std::vector<int>*>(wParam);
  // Null leaves the present boxes as they are, whereas an empty vector removes them.
  if (!channels) return 0;
  BuildChannelButtons(*channels);
  LayoutControls();
  return 0;
}

// Deleting a child widget takes it out of its parent, so the page does not delete it again. The
// pointers are cleared because OnAllChannels and OnChannelButton test m_pAllChannels for null.
void CDlgFileType::DestroyChannelButtons() {
  for (QCheckBox* box : m_channelButtons) delete box;
  m_channelButtons.clear();
  delete m_pAllChannels;
  m_pAllChannels = nullptr;
  delete m_pChannelGroup;
  m_pChannelGroup = nullptr;
}

void CDlgFileType::BuildChannelButtons(const std::vector<int>& channels) {
  DestroyChannelButtons();
  if (channels.empty()) return;
  m_pChannelGroup = new QGroupBox(QString(), this);
  lunoq::ui::SetControlId(m_pChannelGroup, kIdChannelGroup);
  m_pChannelGroup->setFont(m_font);
  m_pChannelGroup->lower();
  // A child added to a page that is already on screen stays hidden until it is shown explicitly.
  m_pChannelGroup->show();
  const QString channelText = LangText(kTextChannel);
  m_pAllChannels = new QCheckBox(channelText, this);
  lunoq::ui::SetControlId(m_pAllChannels, kIdAllChannels);
  m_pAllChannels->setFont(m_font);
  m_pAllChannels->show();
  connect(m_pAllChannels, &QCheckBox::clicked, this, [this] { OnAllChannels(); });
  // Four boxes a row: a caption too wide for its box is shortened to "CH<n>".
  const lunoq::ui::CDialogUnits du(font());
  // Has to match the box width in LayoutControls, or captions are shortened at the wrong point. A
  // group 320 pixels wide gives (320 - 30) / 4 = 72.
  const int boxWidth = (du.X(193) - 30) / 4;
  const QFontMetrics metrics(m_font);
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
  for (size_t i = 0; i < channels.size(); ++i) {
    QString caption = channelText + QString::number(channels[i] + 1);
    if (metrics.horizontalAdvance(caption) + indicator > boxWidth) caption = QString::asprintf("CH%d", channels[i] + 1);
    auto* box = new QCheckBox(caption, this);
    // The id follows the position, the property holds the channel: for channels 0 and 4 the ids
    // are the first two, and the properties are 0 and 4.
    const int id = kIdFirstChannel + static_cast<int>(i);
    lunoq::ui::SetControlId(box, id);
    box->setProperty("lunoqChannel", channels[i]);
    box->setFont(m_font);
    box->show();
    connect(box, &QCheckBox::clicked, this, [this, id] { OnChannelButton(id); });
    m_channelButtons.push_back(box);
  }
}

void CDlgFileType::OnAllChannels() {
  if (!m_pAllChannels) return;
  const bool state = m_pAllChannels->isChecked();
  // The boxes are connected to clicked, which setChecked does not emit, so this loop does not come
  // back through OnChannelButton.
  for (QCheckBox* box : m_channelButtons) box->setChecked(state);
}

void CDlgFileType::OnChannelButton(int) {
  if (!m_pAllChannels) return;
  const bool all =
      std::all_of(m_channelButtons.begin(), m_channelButtons.end(), [](const QCheckBox* b) { return b->isChecked(); });
  // The common box follows the others: one cleared box clears it, the last one ticked sets it.
  // This emits no clicked signal either, so the single choices are not overwritten.
  if (m_pAllChannels->isChecked() != all) m_pAllChannels->setChecked(all);
}

// ---- commands ------------------------------------------------------------------------------

bool CDlgFileType::CheckTimeRange() {
  lunoq::SystemTime begin{}, end{};
  GetTimeRange(&begin, &end);
  // An end equal to the begin is accepted; only an earlier one is refused.
  if (CompareDateTime(end, begin) < 0) {
    lunoq::ui::ShowMessageBox(this, LangText(kTextRangeRefused), QString(), MB_OK);
    return false;
  }
  return true;
}

void CDlgFileType::OnSearch() {
  if (!CheckTimeRange()) return;
  // Disabled before the command is posted, so the button cannot queue a second search while the
  // first is waiting. The message carries no criteria; they stay in the page for the Get methods.
  EnableControls(false);
  PostMessage(m_hMain, WM_FILE_SOURCE_COMMAND, kCmdApplyFilter, 0);
  WriteOperationLog(kOpSearch);
}

void CDlgFileType::OnButtonSelFile() {
  GetLogFile()->WriteLog(kLogInfo, "CDlgFileType::OnButtonSelFile");
  // The cleaning is finished before the message is posted, so it cannot run into the work the
  // message starts. OnButtonSelFolder keeps the same order.
  CleanTempFolder();
  PostMessage(m_hMain, WM_OPEN_FILE_DIALOG, 0, 0);
}

void CDlgFileType::OnButtonSelFolder() {
  GetLogFile()->WriteLog(kLogInfo, "CDlgFileType::OnButtonSelFolder");
  CleanTempFolder();
  PostMessage(m_hMain, lunoq::ui::kWmCommand, kCmdOpenFolder, 0);
}

intptr_t CDlgFileType::OnDeviceChange(uint32_t event, const DEV_BROADCAST_HDR* header) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return 0;
  if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return 0;
  CSetting* settings = CSetting::GetInstance();
  // This setting governs both directions: with it off, a removal is not written out either.
  if (!settings || !settings->IsShowDiskInsert()) return 0;
  // A header that claims to be a volume but is not that type gives null here and is ignored.
  const auto* volume = dynamic_cast<const DEV_BROADCAST_VOLUME*>(header);
  if (!volume || volume->strMountPoint.empty()) return 0;
  if (event == DBT_DEVICEARRIVAL) {
    // The text belongs to the caller's header, so it is valid only during this call and has to be
    // sent, not posted.
    SendMessage(m_hMain, WM_DISK_INSERTED, reinterpret_cast<uintptr_t>(volume->strMountPoint.c_str()), 0);
  } else {
    std::FILE* out = m_pRemovalOut ? m_pRemovalOut : stdout;
    std::fprintf(out, "remove %s\r\n", volume->strMountPoint.c_str());
    // Flushed at once, so that whoever reads the stream gets the line without waiting for the
    // buffer to fill.
    std::fflush(out);
  }
  return 0;
}

void CDlgFileType::UpdateDiskDatUI(bool flag, const char* pluginName) {
  if (!m_bDiskDatUI) return;
  bool dayList = false;
  if (pluginName) {
    for (const char* name : kDayListPlugins)
      if (std::strncmp(pluginName, name, std::strlen(name)) == 0) dayList = true;
  }
  // A day-list plug-in wins whatever the flag says. With another plug-in or none, the file list
  // returns only if the flag is set; otherwise the visible list stays.
  if (dayList) {
    m_pFileList->hide();
    m_pDateList->show();
  } else if (flag) {
    m_pDateList->hide();
    m_pFileList->show();
  }
}

// ---- layout and painting -------------------------------------------------------------------

int CDlgFileType::TextWidth(const QWidget* w) const {
  const auto* box = qobject_cast<const QCheckBox*>(w);
  // Zero, also for a null widget or an empty caption, tells LayoutControls to use its fallback
  // width.
  return box ? QFontMetrics(m_font).horizontalAdvance(box->text()) : 0;
}

void CDlgFileType::LayoutControls() {
  if (!m_bInited || !m_pStartTime || m_typeButtons.empty() || m_alarmTypes.empty()) return;
  // Rectangles as left, top, right, bottom (right and bottom outside).
  const QRect g = m_pTimeGroup->geometry();
  // Computed from the width because QRect::right() is one pixel less than the outside edge used
  // here.
  const int L = g.left(), R = g.left() + g.width(), W = R - L;
  int y = g.top() + g.height() + 5;
  // 2. Channel boxes, four a row.
  const int n = static_cast<int>(m_channelButtons.size());
  // Rounds up: five channels take two rows, and the fifth box (k = 4) lands in column 0 of row 1.
  const int rows = (n + 3) / 4;
  if (rows > 0) {
    const int cw = (W - 30) / 4;
    for (int k = 0; k < n; ++k)
      m_channelButtons[k]->setGeometry(15 + (k % 4) * (cw + 2), y + 25 + (k / 4) * kRowStep, cw, kBoxHeight);
    const int bottom = y + 25 + (rows - 1) * kRowStep + kBoxHeight + 5;
    m_pChannelGroup->setGeometry(L, y, W, bottom - y);
    const int tw = TextWidth(m_pAllChannels);
    m_pAllChannels->setGeometry(15, y, tw > 0 ? tw + 30 : cw, kBoxHeight);
    // The box sits on the group's top edge like a title, so it has to be above the group in the
    // stacking order.
    m_pAllChannels->raise();
    y = bottom + 5;
  }
  // 3. Type boxes: box 0 on the group's top edge, the others in two columns.
  QCheckBox* all = m_typeButtons[0];
  const int aw = TextWidth(all);
  all->setGeometry(15, y, aw > 0 ? aw + 30 : 100, kBoxHeight);
  all->raise();
  // Counts the boxes to place without the all-types box. The limit has to stay below kTypeButtons
  // because b indexes m_typeButtons.
  const int u = std::min(static_cast<int>(m_alarmTypes.size()) - 1, kMaxTypeRows);
  // The columns are filled downwards: five types give three rows, with boxes 1 to 3 on the left
  // and 4 and 5 on the right. With no types this is 0, but the loop that divides by it does not
  // run.
  const int typeRows = (u + 1) / 2;
  const int tw = W / 2 - 15;
  for (int b = 1; b <= u; ++b) {
    const int k = (b - 1) / typeRows, i = (b - 1) % typeRows;
    m_typeButtons[b]->setGeometry(15 + k * (tw + 5), y + 25 + i * kRowStep, tw, kBoxHeight);
  }
  for (int b = u + 1; b < kTypeButtons; ++b) m_typeButtons[b]->setGeometry(0, 0, 0, 0);
  // Without type rows the group ends below the all-types box.
  const int lastBottom = typeRows > 0 ? y + 25 + (typeRows - 1) * kRowStep + kBoxHeight : y + kBoxHeight;
  const int groupBottom = lastBottom + 5;
  m_pTypeGroup->setGeometry(L, y, W, groupBottom - y);
  // 4. The search button keeps its size.
  const QSize s = m_pSearch->size();
  m_pSearch->setGeometry(R - s.width(), groupBottom + 5, s.width(), s.height());
  // 5. Both lists below it.
  const int listTop = groupBottom + 5 + s.height() + 5;
  // The right edge stays free for the line paintEvent draws there, and a page too short for its
  // controls gives lists of height 0 rather than a negative one.
  const QRect lists(0, listTop, std::max(0, width() - 2), std::max(0, height() - listTop));
  m_pFileList->setGeometry(lists);
  m_pDateList->setGeometry(lists);
  // 6.
  update();
  // Starting a running timer restarts it, so a series of resizes ends in one repaint of the time
  // pickers, 100 ms after the last.
  m_pRedrawTimer->start();
}

void CDlgFileType::OnTimer(uintptr_t id) {
  if (id != kTimerRedrawPickers) return;
  m_pRedrawTimer->stop();
  for (QWidget* p : {static_cast<QWidget*>(m_pStartTime), static_cast<QWidget*>(m_pEndTime)}) p->repaint();
}

void CDlgFileType::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The page fills its own background because the automatic fill was switched off in the
  // constructor.
  painter.fillRect(rect(), Colour(kPageColour));
  painter.setPen(Colour(kEdgeColour));
  painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

// The layout sets only the geometry of the children, not of the page, so it does not trigger
// itself again.
void CDlgFileType::resizeEvent(QResizeEvent*) { LayoutControls(); }

void CDlgFileType::showEvent(QShowEvent*) { LayoutControls(); }
