/*
 * Shows the general settings on one panel and writes them back on save. The constructor copies
 * stored values into members and builds the controls, OnInitDialog then fills them, and OnSave
 * checks the input, stores it and requests a restart where a change needs one. Choosing a window
 * count and clearing the passwords act at once, while the map parameters wait in members until
 * OnSave. Several combo positions double as indexes into tables or as stored values, so the order
 * of their items matters.
 */
#include "LunoqPlayer/dialogs/ConfigDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/MApAddParam.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::SetControlId;

namespace {

CSetting& Settings() { return *CSetting::GetInstance(); }

// The number travels as the item's data and is what gets stored, so entries can be reordered or
// differ between the two lists without changing the saved meaning.
struct MapTypeItem {
  const char* text;
  int type;
};
constexpr MapTypeItem kChineseMapTypes[] = {{"谷歌", 0},  {"百度", 3},  {"高德", 21},
                                            {"腾讯", 23}, {"必应", 22}, {"OpenStreetMap", 14}};
constexpr MapTypeItem kOtherMapTypes[] = {{"Google", 0}, {"Baidu", 3}, {"Bing", 22}, {"OpenStreetMap", 14}};
// Runs parallel to kWindowCounts and kWindowCountCommands: the same index must mean the same
// window count in the three tables.
constexpr int kWindowCountTexts[6] = {10609, 10610, 10611, 70001, 70002, 70003};

QCheckBox* MakeCheck(QWidget* parent, int id, int text) {
  auto* box = new QCheckBox(LangText(text), parent);
  SetControlId(box, id);
  return box;
}

QLabel* MakeLabel(QWidget* parent, int id, int text) {
  auto* label = new QLabel(LangText(text), parent);
  SetControlId(label, id);
  return label;
}

CMyComboBox* MakeCombo(QWidget* parent, int id) {
  auto* combo = new CMyComboBox(parent);
  SetControlId(combo, id);
  combo->setMinimumWidth(130);
  return combo;
}

QGroupBox* MakeGroup(QWidget* parent, int id, int text) {
  auto* group = new QGroupBox(LangText(text), parent);
  SetControlId(group, id);
  return group;
}

// Takes two pictures for four states: the normal one serves first and last, the other one the two
// between.
CCxTextButton* MakeButton(QWidget* parent, int id, int text, const char* normal, const char* over) {
  auto* button = new CCxTextButton(parent);
  SetControlId(button, id);
  const std::string theme = ThemePaths().GetThemeFolder();
  const std::string n = theme + normal;
  const std::string o = theme + over;
  button->LoadImages(n.c_str(), o.c_str(), o.c_str(), n.c_str());
  button->SetText(LangText(text));
  // Freezes the size the button has now, so the layouts cannot stretch it. WidenToText has to undo
  // this before it can resize.
  button->setFixedSize(button->size());
  return button;
}

// Widened to its text (a quarter of the shortfall), the text 10 pixels in.
void WidenToText(CCxTextButton* button) {
  // The fixed size from MakeButton is both minimum and maximum, so both limits are lifted before
  // the width can change and are set again afterwards.
  button->setMinimumSize(0, 0);
  button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  FitWindowWidthToText(button, button->Caption(), 0);
  button->setFixedSize(button->size());
  button->m_nTextX = 10;
}

}  // namespace

// Index 12 stands for UTC, so index 4 gives -8 and index 12 gives 0. The unknown entry and indexes
// out of range also give 0, which a caller cannot tell from UTC.
int TimeZoneShiftHours(int index) {
  if (index < 0 || index >= kTimeZoneUnknown) return 0;
  return index - 12;
}

QString TimeZoneText(int index) {
  if (index < 0 || index >= kTimeZoneUnknown) return QStringLiteral("UnKnow");
  return QStringLiteral("UTC(%1)").arg(index - 12);
}

// The bias is the number of minutes to add to local time to get UTC, so its sign is turned. A bias
// of -480 gives 8 hours and index 20. The division drops part hours: -330 gives 5 hours and index
// 17. Hours outside the table give the unknown entry.
int TimeZoneIndexForBias(int biasMinutes) {
  const int hours = -biasMinutes / 60;
  for (int i = 0; i < kTimeZoneUnknown; ++i)
    if (i - 12 == hours) return i;
  return kTimeZoneUnknown;
}

// The members are working copies. Nothing here touches a control yet, and CSetting does not change
// until OnSave.
CConfigDlg::CConfigDlg(QWidget* parent, const CSettingsEnv* env) : CDlgSettingsPanelBase(kTemplateId, parent, env) {
  CSetting& s = Settings();
  m_nFixGps = s.m_nFixGps;
  m_nTrackGps = s.m_nTrackGps;
  m_nMapLoadPos = s.GetMapLoadPos();
  m_strMapIP = s.GetMapIP();
  m_nMapPort = s.GetMapPort();
  m_strMapKey = s.GetMapKey();
  m_nEnableTimeZone = s.GetEnableTimeZone();
  m_nTimeZone = s.GetTimeZoneValue();
  m_nJumpTime = s.GetJumpTimeControl();
  m_nFullScreenBar = s.GetFullStreamControl();
  m_nShowCurve = s.GetShowCurve();
  m_nShowMap = s.GetShowMap();
  CreateControls();
}

CConfigDlg::~CConfigDlg() = default;

void CConfigDlg::CreateControls() {
  using namespace config_ids;
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 10, 12, 8);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);

  // Language and screen.
  QGroupBox* language = MakeGroup(this, 1019, 10613);
  auto* lg = new QGridLayout(language);
  m_cmbLanguage = MakeCombo(language, kLanguage);
  lg->addWidget(MakeLabel(language, 1018, 10604), 0, 0);
  lg->addWidget(m_cmbLanguage, 0, 1);
  QGroupBox* screen = MakeGroup(this, 1338, 10672);
  auto* sg = new QGridLayout(screen);
  m_cmbScreenClass = MakeCombo(screen, kScreenClass);
  sg->addWidget(MakeLabel(screen, 1339, 10673), 0, 0);
  sg->addWidget(m_cmbScreenClass, 0, 1);

  // Playback windows and conversions.
  QGroupBox* play = MakeGroup(this, 1020, 10612);
  auto* pg = new QGridLayout(play);
  m_cmbWndNum = MakeCombo(play, kWndNum);
  m_editMaxIFrame = new QLineEdit(play);
  SetControlId(m_editMaxIFrame, kMaxIFrame);
  // The pattern also lets through an empty field and numbers of any length, so OnSave still has to
  // check the value.
  m_editMaxIFrame->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_editMaxIFrame));
  m_editThreadCount = new QLineEdit(play);
  SetControlId(m_editThreadCount, kThreadCount);
  m_lblThreadCount = MakeLabel(play, kThreadLabel, 10657);
  pg->addWidget(MakeLabel(play, 1106, 10636), 0, 0);
  pg->addWidget(m_cmbWndNum, 0, 1);
  pg->addWidget(MakeLabel(play, 1067, 10656), 1, 0);
  pg->addWidget(m_editMaxIFrame, 1, 1);
  pg->addWidget(m_lblThreadCount, 2, 0);
  pg->addWidget(m_editThreadCount, 2, 1);

  // Map.
  QGroupBox* map = MakeGroup(this, 1024, 10648);
  auto* mg = new QGridLayout(map);
  m_cmbMapType = MakeCombo(map, kMapType);
  m_chkFixGps = MakeCheck(map, kFixGps, 10607);
  m_chkTrackGps = MakeCheck(map, kTrackGps, 10608);
  m_btnMapParam = MakeButton(map, kMapParam, 10658, "btn_long_bk.jpg", "btn_long_bk_over.jpg");
  m_btnProxy = MakeButton(map, kProxy, 11259, "btn_long_bk.jpg", "btn_long_bk_over.jpg");
  mg->addWidget(MakeLabel(map, 1113, 10642), 0, 0);
  mg->addWidget(m_cmbMapType, 0, 1);
  mg->addWidget(m_chkFixGps, 1, 0);
  mg->addWidget(m_chkTrackGps, 1, 1);
  auto* mapButtons = new QHBoxLayout;
  mapButtons->addWidget(m_btnMapParam);
  mapButtons->addWidget(m_btnProxy);
  mapButtons->addStretch();
  mg->addLayout(mapButtons, 2, 0, 1, 2);

  // Time zone.
  QGroupBox* zone = MakeGroup(this, 1397, 64053);
  auto* zg = new QGridLayout(zone);
  m_chkEnableTimeZone = MakeCheck(zone, kEnableTimeZone, 64054);
  m_cmbTimeZone = MakeCombo(zone, kTimeZone);
  zg->addWidget(m_chkEnableTimeZone, 0, 0, 1, 2);
  zg->addWidget(MakeLabel(zone, 1399, 64055), 1, 0);
  zg->addWidget(m_cmbTimeZone, 1, 1);

  // Controls of the main window.
  QGroupBox* controls = MakeGroup(this, 1412, 64056);
  auto* cg = new QGridLayout(controls);
  m_chkJumpTime = MakeCheck(controls, kJumpTime, 64057);
  m_chkFullScreenBar = MakeCheck(controls, kFullScreenBar, 64058);
  m_chkShowCurve = MakeCheck(controls, kShowCurve, 64059);
  m_chkShowMap = MakeCheck(controls, kShowMap, 64060);
  cg->addWidget(m_chkJumpTime, 0, 0);
  cg->addWidget(m_chkFullScreenBar, 1, 0);
  cg->addWidget(m_chkShowCurve, 2, 0);
  cg->addWidget(m_chkShowMap, 3, 0);

  m_btnAssociation = MakeButton(this, kAssociation, 10632, "btn_long_bk.jpg", "btn_long_bk_over.jpg");
  m_btnClearPasswords = MakeButton(this, kClearPasswords, 10635, "btn_very_long_normal.jpg", "btn_very_long_over.jpg");
  m_btnUserManager = MakeButton(this, kUserManager, 20106, "btn_long_bk.jpg", "btn_long_bk_over.jpg");
  // The button stays in the layout and keeps its handler while hidden; a hidden widget takes no
  // space there.
  m_btnUserManager->hide();  // the template keeps it hidden
  auto* commands = new QHBoxLayout;
  commands->setSpacing(10);
  commands->addWidget(m_btnAssociation);
  commands->addWidget(m_btnClearPasswords);
  commands->addWidget(m_btnUserManager);
  commands->addStretch();

  grid->addWidget(language, 0, 0);
  grid->addWidget(screen, 0, 1);
  grid->addWidget(play, 1, 0);
  grid->addWidget(map, 1, 1);
  grid->addWidget(zone, 2, 0);
  grid->addWidget(controls, 2, 1);
  grid->addLayout(commands, 3, 0, 1, 2);
  // The empty last row takes up spare height, so the groups stay together at the top.
  grid->setRowStretch(4, 1);

  connect(m_btnClearPasswords, &QPushButton::clicked, this, [this] { OnClearPasswords(); });
  connect(m_btnAssociation, &QPushButton::clicked, this, [this] { OnFileAssociation(); });
  connect(m_btnUserManager, &QPushButton::clicked, this, [this] { OnUserManager(); });
  connect(m_btnMapParam, &QPushButton::clicked, this, [this] { OnMapParam(); });
  connect(m_btnProxy, &QPushButton::clicked, this, [this] { OnProxySettings(); });
  // clicked is used because it fires for the user only; setChecked in OnInitDialog therefore does
  // not run the handler.
  connect(m_chkEnableTimeZone, &QCheckBox::clicked, this, [this] { OnEnableTimeZone(); });
}

// Gives null when the id belongs to no control or to one of another kind, so the result needs a
// test before use.
QCheckBox* CConfigDlg::Check(int id) const {
  return qobject_cast<QCheckBox*>(lunoq::ui::GetDlgItem(const_cast<CConfigDlg*>(this), id));
}

CCxTextButton* CConfigDlg::Button(int id) const {
  return dynamic_cast<CCxTextButton*>(lunoq::ui::GetDlgItem(const_cast<CConfigDlg*>(this), id));
}

void CConfigDlg::FillMapTypes() {
  m_cmbMapType->clear();
  if (Settings().GetLanguage() == 1) {
    for (const MapTypeItem& item : kChineseMapTypes) m_cmbMapType->addItem(QString::fromUtf8(item.text), item.type);
  } else {
    for (const MapTypeItem& item : kOtherMapTypes) m_cmbMapType->addItem(QString::fromUtf8(item.text), item.type);
  }
  // findData gives -1 for a stored type the list lacks, which leaves the combo without a
  // selection. Type 21, for example, is only in the Chinese list; under another language nothing
  // is selected and OnSave keeps 21.
  m_cmbMapType->setCurrentIndex(m_cmbMapType->findData(Settings().m_nMapType));
}

// To be run once for each dialog: it appends to the combos without clearing them and connects a
// signal, so a second run would double the items and the posted commands.
bool CConfigDlg::OnInitDialog() {
  CSetting& s = Settings();
  // Decides whether the map parameter and file association buttons can be used.
  const bool inAppDir = s.IsConfigInAppDir();
  // 2, 3: the map parameters and the proxy.
  m_btnMapParam->setVisible(s.IsShowMapAddParam());
  m_btnMapParam->setEnabled(inAppDir);
  m_btnProxy->setVisible(s.IsShowProxySettings());
  // Done here and not in CreateControls, after the button has been given its caption and picture.
  WidenToText(m_btnProxy);
  // 4, 5, 6.
  m_editThreadCount->setMaxLength(2);
  m_btnAssociation->setEnabled(inAppDir);
  WidenToText(m_btnClearPasswords);
  // 7: the language.
  std::vector<std::string> names;
  int selected = -1;
  s.FillLanguageCombo(names, selected);
  for (const std::string& name : names) m_cmbLanguage->addItem(QString::fromStdString(name));
  m_cmbLanguage->setCurrentIndex(selected);
  if (CustomDefSettings* custom = CustomDefSettings::GetInstance())
    m_cmbLanguage->setEnabled(!custom->m_bShowOnlyOneLanguage);
  // 8: the window count; a count not offered shows the first item.
  for (int textId : kWindowCountTexts) m_cmbWndNum->addItem(LangText(textId));
  int wndItem = 0;
  for (int i = 0; i < 6; ++i)
    if (kWindowCounts[i] == s.m_nWndNum) wndItem = i;
  m_cmbWndNum->setCurrentIndex(wndItem);
  // Connected only after the stored count is selected; otherwise opening the panel would already
  // post a layout command to the video grid.
  connect(m_cmbWndNum, &QComboBox::currentIndexChanged, this, [this](int item) { OnWindowCountChanged(item); });
  // 9, 10.
  m_nInitLanguage = m_cmbLanguage->currentIndex();
  FillMapTypes();
  m_chkFixGps->setChecked(m_nFixGps != 0);
  m_chkTrackGps->setChecked(m_nTrackGps != 0);
  // 11: the time zone.
  for (int i = 0; i < kTimeZoneCount; ++i) m_cmbTimeZone->addItem(TimeZoneText(i));
  // A stored value outside the range falls back to the unknown entry, so the combo has a defined
  // selection.
  if (m_nTimeZone < 0 || m_nTimeZone > kTimeZoneUnknown) m_nTimeZone = kTimeZoneUnknown;
  m_cmbTimeZone->setCurrentIndex(m_nTimeZone);
  m_chkEnableTimeZone->setChecked(m_nEnableTimeZone != 0);
  // Set by hand because the setChecked above does not run OnEnableTimeZone.
  m_cmbTimeZone->setEnabled(m_nEnableTimeZone != 0);
  m_chkJumpTime->setChecked(m_nJumpTime != 0);
  m_chkFullScreenBar->setChecked(m_nFullScreenBar != 0);
  m_chkShowCurve->setChecked(m_nShowCurve != 0);
  m_chkShowMap->setChecked(m_nShowMap != 0);
  // 12, 13.
  m_btnClearPasswords->setEnabled(s.GetAuthPasswordCount() >= 1);
  m_editThreadCount->setText(QString::number(s.GetProcessorCount()));
  m_editThreadCount->hide();
  m_lblThreadCount->hide();
  // 14, 15.
  m_editMaxIFrame->setText(QString::number(s.GetMaxIFrame()));
  m_cmbScreenClass->addItem(LangText(10674));
  m_cmbScreenClass->addItem(LangText(10675));
  // The combo position is also the value that OnSave stores; a stored value other than 1 shows the
  // first item.
  m_cmbScreenClass->setCurrentIndex(s.GetMoniParam() == 1 ? 1 : 0);
  // 16.
  WriteOperationLog(kOperationConfigOpen);
  return true;
}

// Takes effect straight away: leaving the panel without saving does not bring the passwords back.
void CConfigDlg::OnClearPasswords() {
  Settings().ClearAuthPasswords();
  m_btnClearPasswords->setEnabled(false);
}

void CConfigDlg::OnWindowCountChanged(int item) {
  // Qt reports -1 when a combo has no current item, and that must not reach the command table.
  if (item < 0 || item >= 6) return;
  // The grid lays itself out and stores the count (WNDNUM) at once.
  PostMessage(Env().videoGrid, WM_CTRLBAR_COMMAND, kWindowCountCommands[item], 0);
}

void CConfigDlg::OnFileAssociation() {
  WriteOperationLog(kOperationAssociationOpen);
  Env().fileRelationDialog(this);
}

void CConfigDlg::OnUserManager() { Env().userManager(this); }

void CConfigDlg::OnMapParam() {
  CMApAddParam dialog(this);
  // The dialog gets the addresses of this panel's copies and not of the settings. What it writes
  // there reaches CSetting only through OnSave, and a later opening starts from the copies.
  dialog.SetTargets(&m_nMapLoadPos, &m_strMapIP, &m_nMapPort, &m_strMapKey);
  // A runner that has been set takes the place of the modal loop, so the dialog can be driven
  // without a user.
  if (m_runMapParam) m_runMapParam(dialog);
  else dialog.exec();
}

void CConfigDlg::OnProxySettings() { Env().proxyDialog(this); }

void CConfigDlg::OnEnableTimeZone() {
  const bool on = m_chkEnableTimeZone->isChecked();
  m_cmbTimeZone->setEnabled(on);
  // The system's zone is filled in only when none is chosen, so switching off and on again keeps
  // an earlier choice. A bias of -480 selects index 20, shown as UTC(8).
  if (on && m_cmbTimeZone->currentIndex() == kTimeZoneUnknown)
    m_cmbTimeZone->setCurrentIndex(TimeZoneIndexForBias(Env().timeZoneBiasMinutes()));
}

// Returns false only for a refused key-frame interval. Values that decide on a restart are
// compared with what was stored before, so the old ones are read ahead of the setters that replace
// them.
bool CConfigDlg::OnSave() {
  CSetting& s = Settings();
  // 1, 2: the key-frame interval first; a refused one saves nothing of the panel.
  bool isNumber = false;
  // toInt reports failure for an empty field and for a number too large for an int; both are
  // refused like a value out of range. The two limits themselves are accepted.
  const int maxIFrame = m_editMaxIFrame->text().toInt(&isNumber);
  if (!isNumber || maxIFrame < kMinMaxIFrame || maxIFrame > kMaxMaxIFrame) {
    GetLogFile()->WriteLog(kLogError, "CConfigDlg::OnSave: key-frame interval \"%s\" refused",
                           m_editMaxIFrame->text().toUtf8().constData());
    lunoq::ui::ShowMessageBox(this, SettingsTextWith(10670, {kMinMaxIFrame, kMaxMaxIFrame}), LangText(10602),
                              MB_OK | MB_ICONWARNING);
    m_editMaxIFrame->setFocus();
    return false;
  }
  // 3, 4.
  s.SetMaxIFrame(maxIFrame);
  // Having no selection counts as the first item, since -1 would index outside kWindowCounts.
  const int wndItem = std::max(0, m_cmbWndNum->currentIndex());
  s.SetWndNum(kWindowCounts[wndItem]);
  WriteOperationLog(kOperationConfigSaved);
  // 5: a map type the combo does not offer stays as it is.
  const int oldMapType = s.m_nMapType;
  const int mapType = m_cmbMapType->currentIndex() >= 0 ? m_cmbMapType->currentData().toInt() : oldMapType;
  m_nTrackGps = m_chkTrackGps->isChecked() ? 1 : 0;
  m_nFixGps = m_chkFixGps->isChecked() ? 1 : 0;
  s.SetMapType(mapType, m_nTrackGps, m_nFixGps);
  // 6.
  const int language = m_cmbLanguage->currentIndex();
  const int storedScreen = s.GetMoniParam();
  const int screen = std::max(0, m_cmbScreenClass->currentIndex());
  // 7, 8, 9.
  s.SetMapLoadPos(m_nMapLoadPos);
  s.SetMapIP(m_strMapIP);
  s.SetMapPort(m_nMapPort);
  s.SetMapKey(m_strMapKey);
  m_nEnableTimeZone = m_chkEnableTimeZone->isChecked() ? 1 : 0;
  // The zone is stored even when the check box is off, so the choice is still there when it is
  // switched on again.
  m_nTimeZone = m_cmbTimeZone->currentIndex();
  s.SetEnableTimeZone(m_nEnableTimeZone);
  s.SetTimeZoneValue(m_nTimeZone);
  s.SetJumpTimeControl(m_chkJumpTime->isChecked() ? 1 : 0);
  s.SetFullStreamControl(m_chkFullScreenBar->isChecked() ? 1 : 0);
  s.SetShowCurve(m_chkShowCurve->isChecked() ? 1 : 0);
  s.SetShowMap(m_chkShowMap->isChecked() ? 1 : 0);
  // 10.
  Env().settingsSaved();
  // 11: a new language, map type or screen class restarts the program.
  const bool languageChanged = language != m_nInitLanguage;
  const bool mapChanged = mapType != oldMapType;
  if (languageChanged || mapChanged || screen != storedScreen) {
    if (languageChanged) WriteOperationLog(kOperationLanguageChanged);
    if (mapChanged) WriteOperationLog(kOperationLanguageSetting);
    // The combo counts from 0 and the stored language from 1, so the first item is stored as 1,
    // the value FillMapTypes tests for. Without a selection the stored language stays.
    if (language >= 0) s.SetLanguage(language + 1);
    s.SetMoniParam(screen);
    // The message only informs: it offers OK alone, and the new values are already stored.
    lunoq::ui::ShowMessageBox(this, LangText(10606), LangText(10602), MB_OK);
    // Set before the close message goes out, so the flag is in place when the main window handles
    // it.
    s.m_bRestart = 1;
    PostMessage(Env().mainWindow, WM_CLOSE_MAIN, 0, 0);
    GetLogFile()->WriteLog(kLogError, "CRavelleApp::OnSave: WM_CLOSE");
  }
  return true;
}
