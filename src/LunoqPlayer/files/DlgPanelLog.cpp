/*
 * Searches, filters, shows and exports two kinds of log in one page: recorder events read by
 * plug-ins from a chosen folder, and the user operation log of the program's database. Recorder
 * events are collected in m_events, and the list is only a filtered view of them, so the kind
 * boxes and colours refill it without a new search. User log rows go straight from the query into
 * their own list. The type combo switches between the views, which share the Search and Export
 * buttons and the time range. OnInitDialog must have run before the lists have columns, and the
 * first show event sees to that.
 */
#include "LunoqPlayer/files/DlgPanelLog.h"

#include "LunoqPlayer/skin/ColorPicker.h"

#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "helper/RequiredCalls.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/BrowseFolder.h"
#include "LunoqPlayer/files/TableExport.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/ProgramDir.h"
#include "playcore/EngineApi.h"
#include "LunoqPlayer/services/AlarmText.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr COLORREF kPageColor = RGB(232, 235, 241);
constexpr int kListGap = 10;           // pixels between the group box and the lists
constexpr int kListTopFallback = 100;  // list top without the group box
constexpr const char* kDefaultPlugins[] = {"recplug_dat.so", "recplug_avi.so"};

// Language texts.
enum : int {
  kTextDate = 10152,
  kTextTime = 10153,
  kTextStart = 11102,
  kTextEnd = 11103,
  kTextSearch = 11114,
  kTextAllUsers = 11160,
  kTextLogType = 29100,
  kTextNumber = 29101,
  kTextDescription = 29102,
  kTextBadRange = 29104,
  kTextExport = 35051,
  kTextOpenDbFolder = 35063,
  kTextImportDb = 35064,
  kTextCannotOpenDb = 35065,
  kTextInsertFailed = 35066,
  kTextImported = 35067,
  kTextUser = 63041,
  kTextRecorderLog = 63042,
  kTextOperation = 63045,
  kTextUserDescription = 63046,
  kTextLoading = 70005,
  kTextSystemLog = 291000,
  kTextOperationLog = 292000,
  kTextAlarmLog = 293000,
};

// Operation-log codes this page writes.
enum : int { kOpRecorderSearch = 50, kOpUserSearch = 51, kOpExportEvents = 52, kOpExportUserLog = 53 };

// Qt counts Monday as 1 to Sunday as 7, while SystemTime has Sunday as 0; the remainder by 7 turns
// only Sunday's 7 into 0. Fields not assigned here stay zero.
lunoq::SystemTime FromQt(const QDate& d, const QTime& t) {
  lunoq::SystemTime s{};
  s.wYear = static_cast<uint16_t>(d.year());
  s.wMonth = static_cast<uint16_t>(d.month());
  s.wDay = static_cast<uint16_t>(d.day());
  s.wDayOfWeek = static_cast<uint16_t>(d.dayOfWeek() % 7);
  s.wHour = static_cast<uint16_t>(t.hour());
  s.wMinute = static_cast<uint16_t>(t.minute());
  s.wSecond = static_cast<uint16_t>(t.second());
  return s;
}

// The operation column's and the description's language texts of a code.
struct OperationTexts {
  int name;
  int description;
};

// Looks in the fixed table first, where name and description may differ (code 14 gives 10006 and
// 64004), then in the ranges, where both are the same text. Code 29 falls in 28 to 32 and gives
// 64017 + 29 - 28 = 64018. An unknown code gives 0 for both, which TextOrEmpty turns into an empty
// string.
OperationTexts OperationTextIds(int code) {
  static const std::map<int, OperationTexts> kFixed = {
      {1, {292001, 292001}}, {2, {63055, 63055}},  {3, {11114, 11114}},  {4, {11116, 11116}},  {5, {64039, 64039}},
      {6, {63050, 63050}},   {7, {63052, 63052}},  {8, {63051, 63051}},  {9, {63054, 63054}},  {14, {10006, 64004}},
      {15, {64038, 64038}},  {16, {10008, 64005}}, {17, {10011, 64006}}, {18, {10012, 64007}}, {19, {10010, 64008}},
      {20, {10009, 64009}},  {21, {10618, 64010}}, {22, {10619, 64011}}, {23, {10633, 64012}}, {24, {10609, 64013}},
      {25, {10610, 64014}},  {26, {10611, 64015}}, {27, {10620, 64016}}, {33, {10600, 10600}}, {54, {35063, 35063}},
      {55, {35064, 35064}},  {70, {64035, 64035}}, {71, {64036, 64036}}, {80, {64037, 64037}},
  };
  // Ranges that map one to one onto a range of texts.
  static constexpr struct {
    int first, last, text;
  } kRanges[] = {{10, 13, 64000}, {28, 32, 64017}, {40, 44, 64022}, {50, 53, 64027}, {60, 63, 64031}};
  if (auto it = kFixed.find(code); it != kFixed.end()) return it->second;
  for (const auto& r : kRanges) {
    if (code >= r.first && code <= r.last) return {r.text + code - r.first, r.text + code - r.first};
  }
  return {0, 0};
}

std::string TextOrEmpty(int id) {
  return id ? CLanguage::GetInstance()->GetString(id) : std::string();
}

// Holds the wait cursor for a scope. The destructor takes it back on every way out, so the early
// returns of the searches and the import need no cleanup, and since Qt keeps override cursors on a
// stack, nested use restores the outer one.
class CWaitCursor {
 public:
  CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Binds the page's outside calls to the real dialogs. The lambdas keep the bare dialogParent
// pointer, so that widget must live as long as the returned Env is used. A cancelled import dialog
// yields an empty path, which OnImportDBFile takes as nothing to do.
CDlgPanelLog::Env CDlgPanelLog::DesktopEnv(QWidget* dialogParent) {
  Env env;
  env.chooseFolder = [dialogParent](const std::string& start) {
    CBrowseFolder browse;
    return browse.Browse(QString::fromStdString(start), dialogParent).toStdString();
  };
  env.chooseExportFile = DefaultExportFileChooser(dialogParent);
  env.chooseImportFile = [dialogParent] {
    return QFileDialog::getOpenFileName(dialogParent, LangText(kTextImportDb), QString(), "Database File(*.db)")
        .toStdString();
  };
  env.showInFileManager = [](const std::string& path) {
    // The path names a file; absolutePath is the directory that holds it, so the folder is opened
    // and not the database itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
  };
  return env;
}

CDlgPanelLog::CDlgPanelLog(QWidget* parent, Env env) : QWidget(parent), m_env(std::move(env)) {
  // The handlers later call these functions without testing them, and an empty std::function
  // throws when called, so the four are checked by name before anything else is set up.
  RequireEveryCall("CDlgPanelLog", {{"chooseFolder", static_cast<bool>(m_env.chooseFolder)},
                                    {"chooseExportFile", static_cast<bool>(m_env.chooseExportFile)},
                                    {"chooseImportFile", static_cast<bool>(m_env.chooseImportFile)},
                                    {"showInFileManager", static_cast<bool>(m_env.showInFileManager)}});
  setAutoFillBackground(false);
  CreateControls();
}

CDlgPanelLog::~CDlgPanelLog() = default;

// Creates, tags and connects the controls; captions, columns and colours follow in OnInitDialog.
// The numbers are dialog units. The four buttons get their places in OnInitDialog, and the two
// lists theirs in OnSize.
void CDlgPanelLog::CreateControls() {
  const lunoq::ui::CDialogUnits du(font());
  auto place = [&du](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(du.ToPixels(x, y, cx, cy)); };
  // The controls' ids, where the colour pickers read theirs to announce a colour.
  auto tag = [](QWidget* w, int id) { lunoq::ui::SetControlId(w, id); };

  m_pKindBox = new QGroupBox(this);
  place(m_pKindBox, 7, 0, 186, 46);
  m_pTimeBox = new QGroupBox(this);
  place(m_pTimeBox, 200, 0, 169, 46);
  m_pTypeLabel = new QLabel(this);
  place(m_pTypeLabel, 15, 8, 45, 8);
  m_pType = new QComboBox(this);
  place(m_pType, 9, 21, 77, 12);
  m_pAlarm = new QCheckBox(this);
  place(m_pAlarm, 89, 8, 66, 10);
  m_pOperation = new QCheckBox(this);
  place(m_pOperation, 89, 21, 66, 10);
  m_pSystem = new QCheckBox(this);
  place(m_pSystem, 89, 34, 66, 10);
  m_pAlarmColor = new CColorPicker(this);
  place(m_pAlarmColor, 157, 8, 32, 9);
  m_pOperationColor = new CColorPicker(this);
  place(m_pOperationColor, 157, 21, 32, 9);
  m_pSystemColor = new CColorPicker(this);
  place(m_pSystemColor, 157, 34, 32, 9);
  m_pTime = new QCheckBox(this);
  place(m_pTime, 208, 7, 41, 10);
  m_pStartDate = new QDateEdit(this);
  place(m_pStartDate, 251, 16, 52, 12);
  m_pStartTime = new QTimeEdit(this);
  place(m_pStartTime, 308, 16, 52, 12);
  m_pEndDate = new QDateEdit(this);
  place(m_pEndDate, 251, 32, 52, 12);
  m_pEndTime = new QTimeEdit(this);
  place(m_pEndTime, 308, 32, 52, 12);
  for (QDateEdit* d : {m_pStartDate, m_pEndDate}) {
    d->setDisplayFormat("yyyy-MM-dd");
    d->setDate(QDate::currentDate());
  }
  for (QTimeEdit* t : {m_pStartTime, m_pEndTime}) t->setDisplayFormat("HH:mm:ss");
  // A QTimeEdit starts at 00:00:00, so with both dates on today the default range covers the whole
  // day, both ends included.
  m_pEndTime->setTime(QTime(23, 59, 59));
  m_pUserLabel = new QLabel(this);
  place(m_pUserLabel, 207, 30, 20, 8);
  m_pUser = new QComboBox(this);
  place(m_pUser, 9, 31, 77, 12);
  m_pSearch = new CCxButton(this);
  m_pExport = new CCxButton(this);
  m_pOpenDb = new CCxButton(this);
  m_pImportDb = new CCxButton(this);
  m_pEventList = new CExtendListCtrl(this);
  m_pUserList = new CExtendListCtrl(this);

  tag(m_pKindBox, kIdKindBox);
  tag(m_pTimeBox, kIdTimeBox);
  tag(m_pTypeLabel, kIdTypeLabel);
  tag(m_pType, kIdType);
  tag(m_pAlarm, kIdAlarm);
  tag(m_pOperation, kIdOperation);
  tag(m_pSystem, kIdSystem);
  tag(m_pAlarmColor, kIdAlarmColor);
  tag(m_pOperationColor, kIdOperationColor);
  tag(m_pSystemColor, kIdSystemColor);
  tag(m_pTime, kIdTime);
  tag(m_pStartDate, kIdStartDate);
  tag(m_pStartTime, kIdStartTime);
  tag(m_pEndDate, kIdEndDate);
  tag(m_pEndTime, kIdEndTime);
  tag(m_pUserLabel, kIdUserLabel);
  tag(m_pUser, kIdUser);
  tag(m_pSearch, kIdSearch);
  tag(m_pExport, kIdExport);
  tag(m_pOpenDb, kIdOpenDbFolder);
  tag(m_pImportDb, kIdImportDb);
  tag(m_pEventList, kIdEventList);
  tag(m_pUserList, kIdUserList);

  connect(m_pSearch, &QPushButton::clicked, this, [this] {
    // One button serves both views. isVisibleTo asks whether the list itself has been hidden, so
    // the answer holds even while the page is not on screen.
    if (m_pUserList->isVisibleTo(this)) SearchUserLog();
    else SearchEvents();
  });
  connect(m_pExport, &QPushButton::clicked, this, [this] { OnExport(); });
  // Every change of the boxes counts, also one a screen reader makes (its
  // toggle action changes the state without a click).
  for (QCheckBox* c : {m_pAlarm, m_pOperation, m_pSystem})
    connect(c, &QCheckBox::toggled, this, [this] { RefreshEventList(); });
  connect(m_pTime, &QCheckBox::toggled, this, [this] { EnableTimePickers(); });
  // A colour picker announces its chosen colour with WM_COMMAND and its id.
  lunoq::ui::HandleOf(this)->SetHandler(lunoq::ui::kWmCommand, [this](uintptr_t w, intptr_t) {
    // The low word of wParam is the control id. Ids other than the three pickers' are dropped by
    // OnColorChosen.
    OnColorChosen(static_cast<int>(w & 0xFFFF));
    return intptr_t{0};
  });
  // The signal activated comes from the user's choice only, so setCurrentIndex in OnInitDialog
  // does not switch the view. Index 1 is the operation log, the second item added there; a change
  // of the item order has to be made here too.
  connect(m_pType, qOverload<int>(&QComboBox::activated), this, [this](int index) { ShowUserLogView(index == 1); });
  connect(m_pOpenDb, &QPushButton::clicked, this, [this] { OnOpenDBFolder(); });
  connect(m_pImportDb, &QPushButton::clicked, this, [this] { OnImportDBFile(); });
  connect(m_pEventList, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OnEventListDblClk(index.row()); });
}

// Only direct children are searched, so an equal id inside one of the controls cannot match. Gives
// null when no child carries the id.
QWidget* CDlgPanelLog::Control(int id) const {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (lunoq::ui::ControlId(w) == id) return w;
  }
  return nullptr;
}

// The kind numbers of an event: 1 operation, 2 alarm, 3 system. ColorPicker, OnColorChosen and the
// buckets in FillEventList use the same numbering. Another kind has no box, and IsEventShown then
// hides the event.
QCheckBox* CDlgPanelLog::KindCheck(int kind) const {
  switch (kind) {
    case 1:
      return m_pOperation;
    case 2:
      return m_pAlarm;
    case 3:
      return m_pSystem;
    default:
      return nullptr;
  }
}

bool CDlgPanelLog::OnInitDialog() {
  if (m_bInitDone) return true;
  // Set before the work starts. Show events come each time the page is shown, and a second pass
  // would insert the columns again.
  m_bInitDone = true;
  LoadPluginNames();
  m_pEventList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pEventList->setShowGrid(true);
  m_pEventList->SetSortable(true);
  m_pEventList->InsertColumn(0, LangText(kTextNumber), HDF_LEFT, 60);
  m_pEventList->InsertColumn(1, LangText(kTextTime), HDF_LEFT, 200);
  m_pEventList->InsertColumn(2, LangText(kTextLogType), HDF_LEFT, 200);
  m_pEventList->InsertColumn(3, LangText(kTextDescription), HDF_LEFT, 200);
  // Each box that changes here fires toggled and so runs RefreshEventList, which is why the
  // columns are inserted first. With no events collected yet, no row is added.
  for (QCheckBox* c : {m_pAlarm, m_pOperation, m_pSystem}) c->setChecked(true);
  for (int kind : {3, 1, 2}) UpdateColorButton(kind);
  for (CCxButton* b : {m_pSearch, m_pExport, m_pOpenDb, m_pImportDb}) b->LoadImages();
  const lunoq::ui::CDialogUnits du(font());
  m_pSearch->setGeometry(du.ToPixels(380, 14, 69, 14));
  m_pExport->setGeometry(du.ToPixels(380, 31, 69, 14));
  m_pOpenDb->setGeometry(du.ToPixels(453, 14, 128, 14));
  m_pImportDb->setGeometry(du.ToPixels(453, 31, 128, 14));
  m_pSearch->SetText(LangText(kTextSearch));
  m_pExport->SetText(LangText(kTextExport));
  m_pTime->setText(LangText(kTextTime));
  m_pTypeLabel->setText(LangText(kTextLogType));
  m_pAlarm->setText(LangText(kTextAlarmLog));
  m_pOperation->setText(LangText(kTextOperationLog));
  m_pSystem->setText(LangText(kTextSystemLog));
  m_pUserLabel->setText(LangText(kTextUser));
  // Names for screen readers: the page draws no labels beside these.
  m_pAlarmColor->setAccessibleName(LangText(kTextAlarmLog));
  m_pOperationColor->setAccessibleName(LangText(kTextOperationLog));
  m_pSystemColor->setAccessibleName(LangText(kTextSystemLog));
  m_pStartDate->setAccessibleName(LangText(kTextStart) + ' ' + LangText(kTextDate));
  m_pStartTime->setAccessibleName(LangText(kTextStart) + ' ' + LangText(kTextTime));
  m_pEndDate->setAccessibleName(LangText(kTextEnd) + ' ' + LangText(kTextDate));
  m_pEndTime->setAccessibleName(LangText(kTextEnd) + ' ' + LangText(kTextTime));
  m_pType->clear();
  m_pType->addItem(LangText(kTextRecorderLog));
  m_pType->addItem(LangText(kTextOperationLog));
  m_pType->setCurrentIndex(0);
  m_pOpenDb->SetText(LangText(kTextOpenDbFolder));
  FitWindowWidthToText(m_pOpenDb, LangText(kTextOpenDbFolder), 0);
  m_pImportDb->SetText(LangText(kTextImportDb));
  // The page starts in the recorder view, so the controls of the user view are hidden here; the
  // user list is hidden by InitUserLogList. ShowUserLogView brings them back.
  m_pOpenDb->hide();
  m_pImportDb->hide();
  m_pUserLabel->hide();
  m_pUser->hide();
  // The time box starts unchecked and has sent no toggled signal, so the pickers have to be
  // disabled by hand to match it.
  EnableTimePickers();
  InitUserLogList();
  FillUserCombo();
  OnSize();
  return true;
}

void CDlgPanelLog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  OnInitDialog();
}

void CDlgPanelLog::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  OnSize();
}

void CDlgPanelLog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FillClientRect(&painter, this, kPageColor);
}

void CDlgPanelLog::OnSize() {
  if (!m_pEventList) return;
  // QRect's bottom is the last row inside, hence the 1. A box at y 0 with a height of 75 has
  // bottom 74, so the lists start at 74 + 1 + 10 = 85, and a page 600 high leaves them 515.
  const int top = m_pKindBox ? m_pKindBox->geometry().bottom() + 1 + kListGap : kListTopFallback;
  const QRect r(0, top, width(), std::max(0, height() - top));
  m_pEventList->setGeometry(r);
  m_pUserList->setGeometry(r);
  // The user label and combo take over the places of the alarm and operation boxes. That works
  // because ShowUserLogView never shows both sets together.
  m_pUserLabel->setGeometry(m_pAlarm->geometry());
  m_pUser->setGeometry(m_pOperation->geometry());
  SetRoundWindowRgn(this);
}

// Collects the regular files named recplug_*.so in the program folder. If the folder cannot be
// read or holds none, the two default names are used, so a search has at least these to try.
void CDlgPanelLog::LoadPluginNames() {
  m_pluginNames.clear();
  const std::string folder = lunoq::ProgramDir();
  if (DIR* d = folder.empty() ? nullptr : opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The prefix has 8 characters and the suffix 3, so a name shorter than 11 could match both
      // only by overlapping. The size test also keeps the subtraction below from wrapping around.
      if (name.rfind("recplug_", 0) != 0 || name.size() < 11 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
      struct stat st {};
      // Folder and name are joined without a separator, so ProgramDir has to end in one. The
      // S_ISREG test leaves out directories that happen to have a matching name.
      if (stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_pluginNames.push_back(name);
    }
    closedir(d);
  }
  // readdir gives no fixed order. Sorting makes the order of the plug-ins repeatable, and with it
  // which plug-in's copy of a shared event is kept in AddEvent.
  std::sort(m_pluginNames.begin(), m_pluginNames.end());
  if (m_pluginNames.empty()) m_pluginNames.assign(std::begin(kDefaultPlugins), std::end(kDefaultPlugins));
}

// ---- recorder logs ----

std::string CDlgPanelLog::ChooseLogFolder() {
  CSetting* settings = CSetting::GetInstance();
  // The dialog starts at the folder kept in the settings. An empty result means that none was
  // chosen, and SearchEvents then asks no plug-in.
  std::string folder = m_env.chooseFolder(settings ? settings->GetLogLastFolder() : std::string());
  if (folder.empty()) return folder;
  if (folder.back() != '/' && folder.back() != '\\') {
    folder += '/';
    if (settings) settings->SetLogLastFolder(folder);
  }
  return folder;
}

// The range is checked before anything is cleared, so a bad range leaves the old result standing.
// After that the old events are dropped, and a cancelled folder choice ends with an empty list.
void CDlgPanelLog::SearchEvents() {
  CWaitCursor wait;
  if (!CheckTimeRange()) return;
  m_pEventList->DeleteAllItems();
  m_events.clear();
  m_nPluginFirstEvent = 0;
  const std::string path = ChooseLogFolder();
  if (!path.empty()) {
    // AddEvent takes the century for two-digit years from this, so it must be set before the first
    // plug-in runs.
    m_nSearchYear = m_pStartDate->date().year();
    for (const std::string& plugin : m_pluginNames) {
      // Everything below this index came from earlier plug-ins. AddEvent compares new events with
      // that part only, so equal lines from one and the same plug-in are all kept.
      m_nPluginFirstEvent = m_events.size();
      // The page travels as the user value and comes back in OnSearchEvent. The sort below and the
      // next mark rely on all events of this plug-in having been delivered when the call returns.
      PlayEngine().AVPLAY_SearchEvent(path.c_str(), plugin.c_str(), reinterpret_cast<intptr_t>(this),
                                      &CDlgPanelLog::OnSearchEvent);
      // Sorting mixes the plug-ins' events, which is harmless between two calls because the next
      // mark covers them all. It must not happen while a plug-in is still reporting, as the mark
      // would then no longer separate old from new. The stable sort keeps events of the same
      // second in the order they were reported.
      std::stable_sort(m_events.begin(), m_events.end(), [](const AVFILEEventItem_S& a, const AVFILEEventItem_S& b) {
        return SystemTimeToTime64(a.stTime, -1) < SystemTimeToTime64(b.stTime, -1);
      });
    }
  }
  FillEventList();
  WriteOperationLog(kOpRecorderSearch);
}

void CDlgPanelLog::OnSearchEvent(const AVFILEEventItem_S* event, intptr_t user) {
  if (event && user) reinterpret_cast<CDlgPanelLog*>(user)->AddEvent(*event);
}

void CDlgPanelLog::AddEvent(const AVFILEEventItem_S& event) {
  AVFILEEventItem_S copy = event;
  // A recorder that writes two-digit years means the century of the search.
  if (copy.stTime.wYear < 100 && m_nSearchYear >= 100)
    copy.stTime.wYear = static_cast<uint16_t>(m_nSearchYear / 100 * 100 + copy.stTime.wYear);
  // Plug-ins that share a recorder's log format each read its log files:
  // a line an earlier plug-in already reported is listed once.
  const size_t earlier = std::min(m_nPluginFirstEvent, m_events.size());
  const bool known = std::any_of(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(earlier),
                                 [&copy](const AVFILEEventItem_S& e) {
                                   // The times are compared after the century has been filled in,
                                   // so year 24 from one plug-in and 2024 from another count as
                                   // the same. memcmp covers the whole time structure, so a
                                   // difference in any of its fields makes two events distinct.
                                   return e.nKind == copy.nKind && e.nCode == copy.nCode && e.nState == copy.nState &&
                                          std::memcmp(&e.stTime, &copy.stTime, sizeof e.stTime) == 0;
                                 });
  if (!known) m_events.push_back(copy);
}

// An event passes when its kind's box is checked and, with the time box on, its time lies in the
// range, both ends included. With the time box off the pickers do not matter.
bool CDlgPanelLog::IsEventShown(const AVFILEEventItem_S& event) const {
  const QCheckBox* check = KindCheck(event.nKind);
  if (!check || !check->isChecked()) return false;
  if (!m_pTime->isChecked()) return true;
  lunoq::SystemTime start, end;
  GetTimeRange(&start, &end);
  return CompareDateTime(event.stTime, start) >= 0 && CompareDateTime(event.stTime, end) <= 0;
}

// Either pointer may be null when only one end is wanted. The pickers are read whether or not the
// time box is checked, so callers test the box first.
bool CDlgPanelLog::GetTimeRange(lunoq::SystemTime* start, lunoq::SystemTime* end) const {
  if (start) *start = FromQt(m_pStartDate->date(), m_pStartTime->time());
  if (end) *end = FromQt(m_pEndDate->date(), m_pEndTime->time());
  return true;
}

bool CDlgPanelLog::CheckTimeRange() {
  if (!m_pTime->isChecked()) return true;
  lunoq::SystemTime start, end;
  GetTimeRange(&start, &end);
  // Only an end earlier than the start is refused; equal times pass and select a single second.
  if (CompareDateTime(end, start) != -1) return true;
  lunoq::ui::ShowMessageBox(this, LangText(kTextBadRange), QString(), MB_OK);
  return false;
}

void CDlgPanelLog::EnableTimePickers() {
  const bool on = m_pTime->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{m_pStartTime, m_pStartDate, m_pEndTime, m_pEndDate})
    w->setEnabled(on);
}

// Adds rows without clearing the list, so callers empty it first. Events are sorted into one
// bucket per kind, and the rows come out as operation, alarm, system, each in the order of
// m_events. The buckets hold pointers into m_events, which must not change until the rows are in.
void CDlgPanelLog::FillEventList() {
  CShowLoading* loading = CShowLoading::Instance();
  if (loading) loading->SetTextId(kTextLoading);
  m_pEventList->setUpdatesEnabled(false);
  std::vector<const AVFILEEventItem_S*> byKind[3];
  for (const AVFILEEventItem_S& e : m_events) {
    // The kind indexes the bucket array, so it is tested for 1 to 3 before the subtraction.
    if (e.nKind >= 1 && e.nKind <= 3 && IsEventShown(e)) byKind[e.nKind - 1].push_back(&e);
  }
  for (const auto& kind : byKind) {
    for (const AVFILEEventItem_S* e : kind) InsertEventRow(*e);
  }
  m_pEventList->setUpdatesEnabled(true);
  m_pEventList->viewport()->update();
  if (loading) loading->Finish();
}

void CDlgPanelLog::InsertEventRow(const AVFILEEventItem_S& e) {
  if (!IsEventShown(e)) return;
  const int row = m_pEventList->GetItemCount();
  char time[64];
  // OnEventListDblClk parses this text back into a time; a change of the format has to be made in
  // both places.
  snprintf(time, sizeof time, "%d-%02d-%02d %02d:%02d:%02d", e.stTime.wYear, e.stTime.wMonth, e.stTime.wDay,
           e.stTime.wHour, e.stTime.wMinute, e.stTime.wSecond);
  m_pEventList->InsertItem(row, QString::number(row + 1));
  m_pEventList->SetItemText(row, 1, QString::fromUtf8(time));
  m_pEventList->SetItemText(row, 2, QString::fromStdString(BuildEventKindText(e.nKind)));
  m_pEventList->SetItemText(row, 3, QString::fromStdString(BuildAlarmText(e.nKind, e.nCode, e.nState)));
  CSetting* settings = CSetting::GetInstance();
  // The colour is read for each row as it is inserted, so a new colour reaches existing rows only
  // through a refill. Without settings it is 0, black.
  m_pEventList->SetItemTextColor(row, static_cast<COLORREF>(settings ? settings->GetLogColor(e.nKind) : 0));
}

// Filters the events already collected again; no plug-in is asked.
void CDlgPanelLog::RefreshEventList() {
  m_pEventList->DeleteAllItems();
  FillEventList();
}

CColorPicker* CDlgPanelLog::ColorPicker(int kind) const {
  return kind == 1 ? m_pOperationColor : kind == 2 ? m_pAlarmColor : kind == 3 ? m_pSystemColor : nullptr;
}

void CDlgPanelLog::UpdateColorButton(int kind) {
  CColorPicker* picker = ColorPicker(kind);
  CSetting* settings = CSetting::GetInstance();
  const COLORREF c = static_cast<COLORREF>(settings ? settings->GetLogColor(kind) : 0);
  // Setting a colour makes the picker announce it, so an unchanged colour is not set again.
  if (picker && picker->GetColor() != c) picker->SetColor(c);
}

void CDlgPanelLog::OnColorChosen(int id) {
  // An id that belongs to no picker gives kind 0, for which ColorPicker returns null, and the test
  // below ends the call.
  const int kind = id == kIdOperationColor ? 1 : id == kIdAlarmColor ? 2 : id == kIdSystemColor ? 3 : 0;
  CColorPicker* picker = ColorPicker(kind);
  CSetting* settings = CSetting::GetInstance();
  // The picker also announces the colour the page gave it: only a new one is kept.
  if (!picker || (settings && static_cast<COLORREF>(settings->GetLogColor(kind)) == picker->GetColor())) return;
  SetLogColor(kind, picker->GetColor());
}

void CDlgPanelLog::SetLogColor(int kind, COLORREF colour) {
  // The colour must be stored first: UpdateColorButton and the refilled rows both read it from the
  // settings, and in the other order the picker would be put back to the old colour.
  if (CSetting* settings = CSetting::GetInstance()) settings->SetLogColor(kind, static_cast<int>(colour));
  UpdateColorButton(kind);
  RefreshEventList();
}

// Takes the time from the row's text and not from m_events, because rows are grouped by kind,
// filtered and sortable, so a row number says nothing about an index there. Text that does not
// yield all six numbers gives false.
bool CDlgPanelLog::OnEventListDblClk(int row) {
  if (row < 0 || row >= m_pEventList->GetItemCount()) return false;
  const std::string text = m_pEventList->GetItemText(row, 1).left(255).toStdString();
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (sscanf(text.c_str(), "%d-%02d-%02d %02d:%02d:%02d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  lunoq::SystemTime t{};
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  HWND target = m_hMainWnd ? m_hMainWnd : lunoq::ui::GetAppMainWnd();
  // The message carries the address of a local variable. SendMessage returns only after the
  // receiver has handled it, so the address is still valid then; a posted message would arrive
  // after t is gone.
  if (target) SendMessage(target, WM_PLAY_AT_TIME, reinterpret_cast<uintptr_t>(&t), 0);
  return true;
}

void CDlgPanelLog::OnExport() {
  // The view on show decides the list, the table title and the operation code that is logged.
  const bool events = m_pEventList->isVisibleTo(this);
  CExtendListCtrl* list = events ? m_pEventList : m_pUserList;
  const int table = events ? kTextDescription : kTextOperationLog;
  ExportTableToExcel(this, *list, CLanguage::GetInstance()->GetString(table), m_env.chooseExportFile);
  WriteOperationLog(events ? kOpExportEvents : kOpExportUserLog);
}

// ---- user log ----

void CDlgPanelLog::InitUserLogList() {
  m_pUserList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pUserList->setShowGrid(true);
  m_pUserList->SetSortable(true);
  m_pUserList->InsertColumn(0, LangText(kTextNumber), HDF_LEFT, 60);
  m_pUserList->InsertColumn(1, LangText(kTextUser), HDF_LEFT, 150);
  m_pUserList->InsertColumn(2, LangText(kTextTime), HDF_LEFT, 150);
  m_pUserList->InsertColumn(3, LangText(kTextOperation), HDF_LEFT, 200);
  m_pUserList->InsertColumn(4, LangText(kTextUserDescription), HDF_LEFT, 400);
  m_pUserList->hide();
}

// An administrator can pick any user, others only themselves. The entry for all users is told
// apart by its item data and not by its text, so a user whose name equals that text is still
// searched by name. It is added only when there is more than one name.
void CDlgPanelLog::FillUserCombo() {
  m_pUser->clear();
  CUserMgr* users = CUserMgr::GetInstance();
  if (!users) return;
  const std::string current = users->GetCurrentUserName();
  if (users->IsAdmin(current)) {
    std::vector<std::string> names;
    users->GetUserNames(names);
    if (names.size() > 1) m_pUser->addItem(LangText(kTextAllUsers), kAllUsers);
    for (const std::string& name : names) m_pUser->addItem(QString::fromStdString(name), 0);
  } else {
    m_pUser->addItem(QString::fromStdString(current), 0);
  }
  m_pUser->setCurrentIndex(0);
}

void CDlgPanelLog::ShowUserLogView(bool user) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_pAlarm, m_pOperation, m_pSystem, m_pOperationColor,
                                                    m_pSystemColor, m_pAlarmColor, m_pEventList})
    w->setVisible(!user);
  for (QWidget* w : std::initializer_list<QWidget*>{m_pUserLabel, m_pUser, m_pUserList}) w->setVisible(user);
  CUserMgr* users = CUserMgr::GetInstance();
  // The role is looked up at each switch. Both database buttons need the user view and an
  // administrator, and their handlers test the role again on their own.
  const bool admin = users && users->IsCurrentUserAdmin();
  m_pOpenDb->setVisible(user && admin);
  m_pImportDb->setVisible(user && admin);
}

std::string CDlgPanelLog::GetOperationName(int code) { return TextOrEmpty(OperationTextIds(code).name); }

std::string CDlgPanelLog::GetOperationDescription(int code) { return TextOrEmpty(OperationTextIds(code).description); }

// Builds the filter from the combo and the time box, then fills the list in order of time. The
// user stays empty for the all-users entry, and from and to stay empty while the time box is off.
// A bad range returns before the old rows are deleted.
void CDlgPanelLog::SearchUserLog() {
  CWaitCursor wait;
  if (!CheckTimeRange()) return;
  std::string user;
  if (m_pUser->currentIndex() >= 0 && m_pUser->currentData().toInt() != kAllUsers)
    user = m_pUser->currentText().toStdString();
  std::string from, to;
  if (m_pTime->isChecked()) {
    lunoq::SystemTime start, end;
    GetTimeRange(&start, &end);
    from = SystemTimeToText(start);
    to = SystemTimeToText(end);
  }
  m_pUserList->DeleteAllItems();
  std::vector<ST_UserLogInfo> rows;
  CSqliteDB::GetInstance()->QueryUserLog(user, 0, from, to, rows);
  // The times are compared as text, which matches their order in time as long as the fields have a
  // fixed width and run from year to second. Rows with equal times keep the order of the query.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ST_UserLogInfo& a, const ST_UserLogInfo& b) { return a.updatetime < b.updatetime; });
  m_pUserList->setUpdatesEnabled(false);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ST_UserLogInfo& r = rows[i];
    const int row = static_cast<int>(i);
    m_pUserList->InsertItem(row, QString::number(row + 1));
    m_pUserList->SetItemText(row, 1, QString::fromStdString(r.username));
    m_pUserList->SetItemText(row, 2, QString::fromStdString(r.updatetime));
    m_pUserList->SetItemText(row, 3, QString::fromStdString(GetOperationName(r.operation)));
    // The last column joins user, operation text and the row's own description with spaces. An
    // unknown operation code adds an empty text, leaving two spaces in a row.
    m_pUserList->SetItemText(row, 4,
                             QString::fromStdString(r.username) + " " +
                                 QString::fromStdString(GetOperationDescription(r.operation)) + " " +
                                 QString::fromStdString(r.description));
  }
  m_pUserList->setUpdatesEnabled(true);
  WriteOperationLog(kOpUserSearch);
}

// The role is tested here as well as in ShowUserLogView, so the action does not depend on the
// button being hidden. A refusal goes to the log file and shows no message.
void CDlgPanelLog::OnOpenDBFolder() {
  CUserMgr* users = CUserMgr::GetInstance();
  if (!users || !users->IsCurrentUserAdmin()) {
    GetLogFile()->WriteLog(kLogError, "CDlgPanelLog::OnOpenDBFolder: refused, the user is not the administrator");
    return;
  }
  const std::string path = CSqliteDB::GetInstance()->GetDBPath();
  m_env.showInFileManager(path);
  WriteOperationLog(kOperationOpenDbFolder, path);
}

// Copies the user log of another database file into the program's own. The source is opened
// read-only, read completely into memory and closed before the first row is written. A file
// without rows ends the import with no message and no log entry.
void CDlgPanelLog::OnImportDBFile() {
  CUserMgr* users = CUserMgr::GetInstance();
  if (!users || !users->IsCurrentUserAdmin()) {
    GetLogFile()->WriteLog(kLogError, "CDlgPanelLog::OnImportDBFile: refused, the user is not the administrator");
    return;
  }
  const std::string path = m_env.chooseImportFile();
  if (path.empty()) return;
  CWaitCursor wait;
  CSqliteDB other;
  if (!other.OpenReadOnlyA(path.c_str())) {
    lunoq::ui::ShowMessageBox(this, LangText(kTextCannotOpenDb) + "\n" + QString::fromStdString(path), QString(),
                              MB_OK | MB_ICONWARNING);
    return;
  }
  std::vector<ST_UserLogInfo> rows;
  other.QueryAllUserLog(rows);
  other.Close();
  if (rows.empty()) return;
  CSqliteDB* db = CSqliteDB::GetInstance();
  // The loop works on a copy so the prefix can be put in front of the description. The prefix is
  // added unconditionally, so a row that was already imported into the source file carries it
  // twice.
  for (ST_UserLogInfo row : rows) {
    row.description = kImportedPrefix + row.description;
    // The first row that fails ends the import. Rows inserted before it are not taken back here,
    // and neither the operation entry nor the success message follows.
    if (!db->InsertUserLogWithTime(row)) {
      GetLogFile()->WriteLog(kLogError, "CDlgPanelLog::OnImportDBFile: insert failed, import of %s ended",
                             path.c_str());
      lunoq::ui::ShowMessageBox(this, LangText(kTextInsertFailed), QString(), MB_OK | MB_ICONWARNING);
      return;
    }
  }
  WriteOperationLog(kOperationImportDb, path);
  lunoq::ui::ShowMessageBox(this, LangText(kTextImported), QString(), MB_OK);
}
