/*
 * Lets the user pick a drive or typed folder, a day folder on it, a time range and a set of
 * inputs, then turns that choice into a group filter. Control text leads the way: DriveBase feeds
 * FillDays, the day list feeds BuildSearchFolder, and that folder's recordings supply the input
 * names shown in the list. Code that changes the combos or the input list sets m_bFilling first,
 * so that the change handlers react to the user alone. OnOK copies the controls into the members,
 * which the caller reads once the dialog has closed and may hand to BuildSearchFilter.
 */
#include "LunoqPlayer/files/DlgSearchFile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QTreeWidget>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "helper/RequiredCalls.h"
#include "LunoqPlayer/files/DlgFileRelation.h"
#include "LunoqPlayer/files/VolumeWatch.h"
#include "helper/LogFile.h"
#include "playcore/playcore.h"
#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// Language texts.
enum : int {
  kTextOk = 10001,
  kTextCancel = 10003,
  kTextInputs = 10017,
  kTextInputsHeader = 10018,
  kTextAllInputs = 10019,
  kTextBadRange = 11092,
  kTextDrive = 11100,
  kTextDay = 11101,
  kTextStart = 11102,
  kTextEnd = 11103,
  kTextTitle = 11104,
  kTextNoFolder = 11108,
};
// The alarm types of the inputs: IO 1 to 8, then the four status alarms.
constexpr int kIoInputs = 8;
constexpr int kFirstIoAlarm = 1001, kFirstStatusAlarm = 1017;
constexpr int kMargin = 12;

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// counts as no folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder with at least one entry of its own.
bool HoldsSomething(const std::string& folder) {
  // A folder that cannot be opened is reported like an empty one, so OnOK turns both down with the
  // same message.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (dirent* e = readdir(dir)) {
    // Even an empty folder lists "." and "..", so these two must not count.
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  closedir(dir);
  return any;
}

// Checks the shape only: "2011-13-45" passes here, and BuildSearchFilter tests separately whether
// the date exists.
bool IsDayName(const QString& name) {
  static const QRegularExpression kDay(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  return kDay.match(name).hasMatch();
}

// The date fields and the milliseconds stay zero, so the result serves only as a time of day until
// a date is merged in.
lunoq::SystemTime FromTime(const QTime& t) {
  lunoq::SystemTime s{};
  s.wHour = static_cast<uint16_t>(t.hour());
  s.wMinute = static_cast<uint16_t>(t.minute());
  s.wSecond = static_cast<uint16_t>(t.second());
  return s;
}

int SecondsOfDay(const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

}  // namespace

std::vector<SearchDrive> ParseSearchDrives(const std::string& mountinfo) {
  std::vector<SearchDrive> drives;
  for (const MountEntry& m : ParseMountTable(mountinfo)) {
    // rfind with position 0 is a prefix test. It drops sources that are no device path, such as
    // proc, tmpfs or a network share.
    const bool block = m.source.rfind("/dev/", 0) == 0;
    const bool cdrom = m.fsType == "iso9660" || m.fsType == "udf" || m.source.rfind("/dev/sr", 0) == 0;
    const bool loop = m.source.rfind("/dev/loop", 0) == 0;
    if (!block || cdrom || loop) continue;
    // A mount point listed twice is offered once, with the type and source of its first entry.
    if (std::none_of(drives.begin(), drives.end(), [&](const SearchDrive& d) { return d.mountPoint == m.mountPoint; }))
      drives.push_back({m.mountPoint, m.fsType, m.source});
  }
  return drives;
}

std::string NormaliseSearchFolder(const std::string& folder) {
  std::string out;
  for (char c : folder) {
    const char slash = c == '\\' ? '/' : c;
    // Comparing with the last character written, not the last one read, also collapses mixed runs:
    // "a\/b" becomes "a/b/", and "/" alone stays "/".
    if (slash == '/' && !out.empty() && out.back() == '/') continue;
    out += slash;
  }
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

// Works from its arguments alone, without the dialog. The date comes from the folder name and
// replaces whatever date start and end carry; only their hours, minutes and seconds survive.
GroupFilter BuildSearchFilter(const std::string& searchFolder, const lunoq::SystemTime& start,
                              const lunoq::SystemTime& end, const std::array<int, CDlgSearchFile::kMaxNames>& states,
                              int count, bool allInputs) {
  GroupFilter filter;
  // The day is the search folder's last name.
  std::string folder = searchFolder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is then
  // taken as the day.
  const std::string day = folder.substr(folder.find_last_of('/') + 1);
  int y = 0, mo = 0, d = 0;
  char tail = 0;
  // The count must be exactly 3: the trailing %c converts only when something follows the day, for
  // instance a final line feed, which "$" in the pattern lets through.
  if (IsDayName(QString::fromStdString(day)) && std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) == 3 &&
      QDate(y, mo, d).isValid()) {
    filter.hasRange = true;
    filter.begin = start;
    filter.end = end;
    for (lunoq::SystemTime* t : {&filter.begin, &filter.end}) {
      t->wYear = static_cast<uint16_t>(y);
      t->wMonth = static_cast<uint16_t>(mo);
      t->wDay = static_cast<uint16_t>(d);
      // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the others,
      // so 2011-03-26, a Saturday, gives 6.
      t->wDayOfWeek = static_cast<uint16_t>(QDate(y, mo, d).dayOfWeek() % 7);
      t->wMilliseconds = 0;
    }
  }
  if (!allInputs) {
    // The bound keeps the index inside the array even when count is larger than kMaxNames.
    for (int i = 0; i < std::min(count, CDlgSearchFile::kMaxNames); ++i) {
      if (states[static_cast<size_t>(i)] != 1) continue;
      // Index 0 gives 1001 and index 7 gives 1008; index 8 starts the second block at 1017, and
      // index 11 ends it at 1020.
      filter.alarmIds.push_back(i < kIoInputs ? kFirstIoAlarm + i : kFirstStatusAlarm + (i - kIoInputs));
    }
  }
  return filter;
}

CDlgSearchFile::CDlgSearchFile(QWidget* parent, Env env) : CDlgPopupBase(kTemplateId, parent), m_env(std::move(env)) {
  if (m_env.mountTable.empty()) m_env.mountTable = CVolumeWatch::MountTablePath();
  RequireEveryCall("CDlgSearchFile", {{"checkFile", static_cast<bool>(m_env.checkFile)}});
  // The defaults until the caller sets its own.
  m_start.wYear = m_end.wYear = 2011;
  // Together with the year above and the times below, this spans 2011-03-26 00:00:01 to 23:59:59.
  m_start.wMonth = m_end.wMonth = 3;
  m_start.wDay = m_end.wDay = 26;
  m_start.wSecond = 1;
  m_end.wHour = 23;
  m_end.wMinute = m_end.wSecond = 59;
  // All kMaxNames names get a default, numbered from 1, although m_nNames starts at 11 and so
  // shows one fewer.
  for (int i = 0; i < kMaxNames; ++i) m_names[static_cast<size_t>(i)] = "I/O_" + std::to_string(i + 1);
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 9));
  resize(420, 470);
}

CDlgSearchFile::~CDlgSearchFile() = default;

// Both arrays must hold at least count entries, up to kMaxNames; a negative count becomes 0. Call
// it before the list is filled: OnOK and OnInputChanged use the row of every index below m_nNames
// without a null check, so count and rows must agree.
void CDlgSearchFile::SetIONames(const std::string* names, const int* states, int count) {
  m_nNames = std::clamp(count, 0, kMaxNames);
  for (int i = 0; i < m_nNames; ++i) {
    m_names[static_cast<size_t>(i)] = names[i];
    m_states[static_cast<size_t>(i)] = states[i];
  }
}

// The pickers show only the times of these values. The dates are kept and come back unchanged from
// Start() and End().
void CDlgSearchFile::SetTimeRange(const lunoq::SystemTime& start, const lunoq::SystemTime& end) {
  m_start = start;
  m_end = end;
}

// Builds the controls without texts; OnInitDialog adds those later and finds the labels by the
// control ids given here.
int CDlgSearchFile::OnCreateClient() {
  m_pBody = new QWidget(this);
  auto* grid = new QGridLayout(m_pBody);
  grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  auto label = [&](int id, int row) {
    auto* l = new QLabel(m_pBody);
    lunoq::ui::SetControlId(l, id);
    grid->addWidget(l, row, 0);
    return l;
  };
  label(kIdDriveLabel, 0);
  m_pDrive = new QComboBox(m_pBody);
  m_pDrive->setEditable(true);
  // Pressing Enter on a typed folder must not add it as an item, so the list keeps holding mount
  // points only.
  m_pDrive->setInsertPolicy(QComboBox::NoInsert);
  m_pDrive->lineEdit()->setMaxLength(kMaxFolderChars);
  lunoq::ui::SetControlId(m_pDrive, kIdDrive);
  grid->addWidget(m_pDrive, 0, 1);
  label(kIdDayLabel, 1);
  m_pDay = new QComboBox(m_pBody);
  lunoq::ui::SetControlId(m_pDay, kIdDay);
  grid->addWidget(m_pDay, 1, 1);
  label(kIdStartLabel, 2);
  m_pStart = new QTimeEdit(m_pBody);
  m_pStart->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  lunoq::ui::SetControlId(m_pStart, kIdStart);
  grid->addWidget(m_pStart, 2, 1);
  label(kIdEndLabel, 3);
  m_pEnd = new QTimeEdit(m_pBody);
  m_pEnd->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  lunoq::ui::SetControlId(m_pEnd, kIdEnd);
  grid->addWidget(m_pEnd, 3, 1);
  QLabel* inputs = label(kIdInputsLabel, 4);
  inputs->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pInputs = new QTreeWidget(m_pBody);
  lunoq::ui::SetControlId(m_pInputs, kIdInputs);
  m_pInputs->setRootIsDecorated(false);
  m_pInputs->setColumnCount(1);
  m_pInputs->header()->setStretchLastSection(true);
  m_pInputs->header()->setDefaultAlignment(Qt::AlignCenter);
  grid->addWidget(m_pInputs, 4, 1);
  // The input list takes all spare height, while the rows above it keep theirs.
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_pOk = new CCxTextButton(m_pBody);
  lunoq::ui::SetControlId(m_pOk, IDOK);
  m_pCancel = new CCxTextButton(m_pBody);
  lunoq::ui::SetControlId(m_pCancel, IDCANCEL);
  for (CCxTextButton* b : {m_pOk, m_pCancel}) {
    // Without this, Enter in the drive field could press one of the buttons instead of just
    // finishing the entry.
    b->setAutoDefault(false);
    b->setFixedSize(80, 26);
    buttons->addWidget(b);
  }
  grid->addLayout(buttons, 5, 0, 1, 2);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(m_pDrive, &QComboBox::currentIndexChanged, this, [this] { OnDriveChanged(); });
  // A typed folder counts once it is entered, as a chosen drive does.
  connect(m_pDrive->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    // editingFinished also fires when the field merely loses focus. Comparing with the folder last
    // read avoids rereading the days, which would put the user's chosen day back to the first one.
    if (DriveBase() != m_strDaysBase) OnDriveChanged();
  });
  connect(m_pDay, &QComboBox::currentIndexChanged, this, [this] { OnDayChanged(); });
  connect(m_pInputs, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnInputChanged(item); });
  return 0;
}

void CDlgSearchFile::OnSizeClient(unsigned /*type*/, int cx, int cy) {
  // The body exists only after OnCreateClient, so a resize before that has nothing to place. One
  // pixel stays free at the left and right.
  if (m_pBody) m_pBody->setGeometry(1, kTitleHeight, cx - 2, cy - kTitleHeight - kBottomHeight);
}

bool CDlgSearchFile::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  setWindowTitle(LangText(kTextTitle));
  const std::pair<int, int> labels[] = {{kIdDriveLabel, kTextDrive},
                                        {kIdDayLabel, kTextDay},
                                        {kIdStartLabel, kTextStart},
                                        {kIdEndLabel, kTextEnd},
                                        {kIdInputsLabel, kTextInputs}};
  for (auto [id, text] : labels)
    if (auto* l = qobject_cast<QLabel*>(lunoq::ui::GetDlgItem(this, id))) l->setText(LangText(text));
  for (CCxTextButton* b : {m_pOk, m_pCancel}) {
    // The size is put back after LoadImages, so the 80 by 26 set at creation holds whatever that
    // call does to it.
    const QSize size = b->size();
    b->LoadImages();
    b->setFixedSize(size);
  }
  m_pOk->SetText(LangText(kTextOk));
  m_pCancel->SetText(LangText(kTextCancel));
  m_pStart->setTime(QTime(m_start.wHour, m_start.wMinute, m_start.wSecond));
  m_pEnd->setTime(QTime(m_end.wHour, m_end.wMinute, m_end.wSecond));
  // The order matters: UpdateInputNames renames rows that FillInputs must have made, and it needs
  // the day that FillDays selects, which in turn depends on the folder from FillDrives. The
  // handlers are muted meanwhile, so each step has to be called here.
  FillInputs();
  FillDrives();
  FillDays();
  UpdateInputNames();
  return true;
}

// A mount table that cannot be read gives an empty text and so no drives; a folder can still be
// typed.
void CDlgSearchFile::FillDrives() {
  std::ifstream in(m_env.mountTable);
  std::stringstream table;
  table << in.rdbuf();
  QStringList points;
  for (const SearchDrive& d : ParseSearchDrives(table.str())) points << QString::fromStdString(d.mountPoint);
  points.sort();
  m_bFilling = true;
  m_pDrive->clear();
  m_pDrive->addItems(points);
  // A folder given by SetFolder wins over the drives and need not be a mount point.
  if (!m_strFolder.empty()) {
    m_pDrive->setEditText(QString::fromStdString(m_strFolder));
  } else if (!points.isEmpty()) {
    // The last point in sort order is preselected: of "/", "/media/a" and "/media/b" that is
    // "/media/b", so "/" comes up only when it is the sole one.
    m_pDrive->setCurrentIndex(static_cast<int>(points.size()) - 1);
  } else {
    m_pDrive->setEditText(QString());
  }
  m_bFilling = false;
}

// Reads the edit text rather than the selected item, so typed and chosen folders are treated
// alike. " /data " gives "/data/", and blank text stays empty.
std::string CDlgSearchFile::DriveBase() const {
  return NormaliseSearchFolder(m_pDrive->currentText().trimmed().toStdString());
}

void CDlgSearchFile::FillDays() {
  m_bFilling = true;
  m_pDay->clear();
  const std::string base = DriveBase();
  // Remembered even when the folder cannot be opened, so leaving the field again does not repeat
  // the attempt.
  m_strDaysBase = base;
  QStringList days;
  if (!base.empty()) {
    if (DIR* dir = opendir(base.c_str())) {
      while (dirent* e = readdir(dir)) {
        const QString name = QString::fromUtf8(e->d_name);
        // The base ends in "/", so the name can be appended directly. A plain file with a day's
        // name is passed over.
        if (IsDayName(name) && IsFolder(base + e->d_name)) days << name;
      }
      closedir(dir);
    }
  }
  // With the year first and fixed widths, text order is date order, so the earliest day is the one
  // selected below.
  days.sort();
  m_pDay->addItems(days);
  if (!days.isEmpty()) m_pDay->setCurrentIndex(0);
  m_bFilling = false;
}

// Relies on FillInputs adding this row last; null while the list is still empty.
QTreeWidgetItem* CDlgSearchFile::AllInputsRow() const {
  return m_pInputs->topLevelItemCount() ? m_pInputs->topLevelItem(m_pInputs->topLevelItemCount() - 1) : nullptr;
}

void CDlgSearchFile::FillInputs() {
  m_bFilling = true;
  m_pInputs->clear();
  m_pInputs->setHeaderLabels({LangText(kTextInputsHeader)});
  auto add = [this](const QString& text, bool checked) {
    auto* item = new QTreeWidgetItem(m_pInputs, QStringList(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    item->setTextAlignment(0, Qt::AlignCenter);
  };
  // Starts false when there are no inputs, so an empty list does not show the all-inputs row as
  // checked. States 1, 1, 0 also give false.
  bool all = m_nNames > 0;
  for (int i = 0; i < m_nNames; ++i) {
    const bool checked = m_states[static_cast<size_t>(i)] == 1;
    all = all && checked;
    add(QString::fromStdString(m_names[static_cast<size_t>(i)]), checked);
  }
  // Must stay the last row: AllInputsRow finds it by that position, and row i has to remain input
  // i.
  add(LangText(kTextAllInputs), all);
  m_bAllInputs = all;
  m_bFilling = false;
}

bool CDlgSearchFile::LoadFolderIONames(const std::string& folder, AVFILEIOName_S* names) {
  // The folder's recordings in name order.
  const std::string base = NormaliseSearchFolder(folder);
  std::vector<std::string> files;
  if (DIR* dir = opendir(base.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string path = base + e->d_name;
      struct stat st {};
      // The extension is tested first, so other files cost no stat call; folders with a
      // recording's extension are left out.
      if (!RecordingExtensionOf(path).empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files.push_back(path);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  const int tries = std::min(static_cast<int>(files.size()), kMaxFilesForNames);
  for (int i = 0; i < tries; ++i) {
    // A fresh record for each try keeps names from a refused recording out of the next one; the
    // caller's record is written only on success.
    AVFILEIOName_S read{};
    if (m_env.checkFile(files[static_cast<size_t>(i)].c_str(), &read) == 0 && read.nCount > 0) {
      *names = read;
      return true;
    }
  }
  return false;
}

// When there is no day folder or no recording gives names, the names already shown stay. Check
// states are not touched in either case.
void CDlgSearchFile::UpdateInputNames() {
  const std::string folder = BuildSearchFolder();
  AVFILEIOName_S names{};
  if (folder.empty() || !LoadFolderIONames(folder, &names)) return;
  CustomDefSettings* custom = CustomDefSettings::GetInstance();
  m_bFilling = true;
  for (int i = 0; i < m_nNames && i < static_cast<int>(std::size(names.szName)); ++i) {
    const char* raw = names.szName[i];
    // strnlen stops at the end of the array, so a name that fills it without a terminator is still
    // read within bounds.
    std::string name(raw, strnlen(raw, sizeof names.szName[i]));
    if (name.empty()) name = "I/O_" + std::to_string(i + 1);
    const std::string text = custom ? custom->GetIOName(i, name) : name;
    m_names[static_cast<size_t>(i)] = text;
    // Changing the text raises itemChanged just as a check does, which is why m_bFilling is set
    // around this loop.
    if (QTreeWidgetItem* row = m_pInputs->topLevelItem(i)) row->setText(0, QString::fromStdString(text));
  }
  m_bFilling = false;
}

// FillDays mutes the day combo while it refills it, so OnDayChanged does not run and the names
// must be updated here, once.
void CDlgSearchFile::OnDriveChanged() {
  if (m_bFilling) return;
  FillDays();
  UpdateInputNames();
}

void CDlgSearchFile::OnDayChanged() {
  if (m_bFilling) return;
  UpdateInputNames();
}

void CDlgSearchFile::OnInputChanged(QTreeWidgetItem* item) {
  if (m_bFilling || !item) return;
  QTreeWidgetItem* all = AllInputsRow();
  // setCheckState raises itemChanged again; the flag stops this handler from calling itself.
  m_bFilling = true;
  if (item == all) {
    const bool on = all->checkState(0) == Qt::Checked;
    // Checking checks every input; unchecking (after it was checked) unchecks them.
    if (on || m_bAllInputs)
      for (int i = 0; i < m_nNames; ++i) m_pInputs->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    // Holds the row's state before the next change. A change that finds the row unchecked both
    // before and after therefore leaves the inputs alone.
    m_bAllInputs = on;
  } else if (item->checkState(0) != Qt::Checked && all && all->checkState(0) == Qt::Checked) {
    // Unchecking one input clears only the all-inputs row, and the other inputs stay checked.
    // Checking the last open input does not set that row by itself.
    all->setCheckState(0, Qt::Unchecked);
    m_bAllInputs = false;
  }
  m_bFilling = false;
}

// Joins "/media/a/" and "2011-03-26" to "/media/a/2011-03-26", without a final slash. Empty when
// the folder holds no day, which OnOK accepts, so the caller must expect it.
std::string CDlgSearchFile::BuildSearchFolder() const {
  const std::string base = DriveBase();
  if (base.empty() || m_pDay->count() == 0) return {};
  return base + m_pDay->currentText().toStdString();
}

// All checks come before the first member is written, so a refused OK leaves the earlier outcome
// as it was and the dialog open.
void CDlgSearchFile::OnOK() {
  const std::string folder = DriveBase();
  if (folder.empty() || !IsFolder(folder) || !HoldsSomething(folder)) {
    GetLogFile()->WriteLog(kLogError, "CDlgSearchFile::OnOK: folder \"%s\" missing or empty", folder.c_str());
    lunoq::ui::ShowMessageBox(this, LangText(kTextNoFolder), windowTitle(), MB_OK | MB_ICONWARNING);
    return;
  }
  const lunoq::SystemTime start = FromTime(m_pStart->time());
  const lunoq::SystemTime end = FromTime(m_pEnd->time());
  // Equal times pass, giving a range of a single second mark; a range across midnight is refused.
  if (SecondsOfDay(start) > SecondsOfDay(end)) {
    lunoq::ui::ShowMessageBox(this, LangText(kTextBadRange), windowTitle(), MB_OK | MB_ICONWARNING);
    return;
  }
  for (int i = 0; i < m_nNames; ++i)
    m_states[static_cast<size_t>(i)] = m_pInputs->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0;
  if (QTreeWidgetItem* all = AllInputsRow()) m_bAllInputs = all->checkState(0) == Qt::Checked;
  // The pickers' times on the caller's dates.
  auto keepDate = [](lunoq::SystemTime date, const lunoq::SystemTime& time) {
    date.wHour = time.wHour;
    date.wMinute = time.wMinute;
    date.wSecond = time.wSecond;
    date.wMilliseconds = 0;
    return date;
  };
  m_start = keepDate(m_start, start);
  m_end = keepDate(m_end, end);
  m_strCheckedFolder = folder;
  m_strSearchFolder = BuildSearchFolder();
  // Comes last, because the caller reads the members as soon as the modal call returns.
  done(IDOK);
}
