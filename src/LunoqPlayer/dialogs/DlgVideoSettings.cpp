/*
 * Builds one settings page by hand and moves its values between the controls and the shared
 * CSetting instance. The constructor copies the plain switches into members and creates the
 * controls, OnInitDialog fills them, and OnSave writes them back. One set of overlay controls
 * serves four types: LoadOsd fills it, CheckOsdValue keeps m_nOsdX and m_nOsdY at the last
 * accepted numbers while the user types, and SaveOsd stores it. m_nOsdType must name the type on
 * display, and m_bRestoring must be true while code sets the coordinate edits.
 */
#include "LunoqPlayer/dialogs/DlgVideoSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "helper/LogFile.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::GetDlgItem;
using lunoq::ui::SetControlId;
using namespace video_ids;

namespace {

CSetting& Settings() { return *CSetting::GetInstance(); }

// The id set here is the key by which Check() finds the box again later, so each box on the page
// needs its own. The parent owns the box, so nothing deletes it by hand.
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

// Items go in by list order and the page stores the chosen index, so reordering a list changes
// what saved settings mean. With {10064, 10065, 10066}, picking the second text makes OnSave pass
// 1 to SetIFrameForwardType.
CMyComboBox* MakeCombo(QWidget* parent, int id, std::initializer_list<int> texts) {
  auto* combo = new CMyComboBox(parent);
  SetControlId(combo, id);
  combo->setMinimumWidth(120);
  for (int text : texts) combo->addItem(LangText(text));
  return combo;
}

QLineEdit* MakeNumberEdit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  SetControlId(edit, id);
  // The pattern accepts an empty text, so the field can be cleared before a new number is typed.
  // It limits characters only; the upper bound is checked in CheckOsdValue.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  edit->setMaximumWidth(70);
  return edit;
}

CCxTextButton* MakeButton(QWidget* parent, int id, int text) {
  auto* button = new CCxTextButton(parent);
  SetControlId(button, id);
  button->LoadImages();
  button->SetText(LangText(text));
  // Freezes the size the button has at this point, so the grid cannot stretch it. Images and text
  // therefore have to be set first.
  button->setFixedSize(button->size());
  return button;
}

// The overlay values of each type, as the settings members hold them.
struct OsdFields {
  // These point straight into the CSetting instance. LoadOsd only reads through them; writing goes
  // through the setters in SaveOsd.
  int* left;
  int* top;
  int* pos;
};
// The type is the item index of m_cmbOsdType. Type 3 has no case of its own, so any other number
// would also get the GPS fields; LoadOsd checks for 0..3 before it calls.
OsdFields OsdOf(CSetting& s, int type) {
  switch (type) {
    case 0:
      return {&s.m_nOsdLeft, &s.m_nOsdTop, &s.m_nOsdPos};
    case 1:
      return {&s.m_nAccOsdLeft, &s.m_nAccOsdTop, &s.m_nAccOsdPos};
    case 2:
      return {&s.m_nDriverOsdLeft, &s.m_nDriverOsdTop, &s.m_nDriverOsdPos};
    default:
      return {&s.m_nGpsOsdLeft, &s.m_nGpsOsdTop, &s.m_nGpsOsdPos};
  }
}
// Kept apart from OsdOf because the GPS switch is read through a getter, which leaves no member to
// point at.
int OsdShown(CSetting& s, int type) {
  switch (type) {
    case 0:
      return s.m_nIoAlarm;
    case 1:
      return s.m_nAcc;
    case 2:
      return s.m_nDriver;
    default:
      return s.GetShowGPS();
  }
}

}  // namespace

// The overlay members are not read here: they depend on the chosen type and are loaded by LoadOsd.
CDlgVideoSettings::CDlgVideoSettings(QWidget* parent, const CSettingsEnv* env)
    : CDlgSettingsPanelBase(kTemplateId, parent, env) {
  CSetting& s = Settings();
  m_nRgb16 = s.m_nRgb16;
  m_nWatermark = s.m_nWatermark;
  m_nUseSdl = s.IsUseSDL();
  m_nNextGroup = s.IsAutoPlayNextGroup();
  m_nSearchSame = s.IsSearchSameGroupVideos();
  m_nPlaySame = s.IsPlaySameGroupVideos();
  m_nRealDurations = s.IsReadGroupEachRecordDuration();
  m_nNextDat = s.IsAutoPlayNextDatFile();
  CreateControls();
}

// Creates widgets with their ids and connections but no values. Handlers that look up controls by
// id rely on all of them existing, so the connections come last.
void CDlgVideoSettings::CreateControls() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 10, 12, 8);
  grid->setHorizontalSpacing(12);

  QGroupBox* play = new QGroupBox(LangText(10616), this);
  SetControlId(play, 1023);
  auto* pg = new QGridLayout(play);
  pg->addWidget(MakeCheck(play, kUseSdl, 10676), 0, 0);
  pg->addWidget(MakeCheck(play, kRgb16, 10615), 1, 0);
  pg->addWidget(MakeCheck(play, kWatermark, 10617), 2, 0);
  pg->addWidget(MakeCheck(play, kNextGroup, 10677), 3, 0);
  pg->addWidget(MakeCheck(play, kSearchSame, 10679), 4, 0);
  pg->addWidget(MakeCheck(play, kPlaySame, 10680), 5, 0);
  pg->addWidget(MakeCheck(play, kNextDat, 70008), 6, 0);
  pg->addWidget(MakeCheck(play, kRealDurations, 10682), 7, 0);
  pg->setRowStretch(8, 1);

  // The play modes.
  QWidget* modes = new QWidget(this);
  auto* md = new QGridLayout(modes);
  md->setContentsMargins(8, 4, 8, 4);
  m_cmbGroupMode = MakeCombo(modes, kGroupMode, {10503, 10504});
  m_cmbAudioMode = MakeCombo(modes, kAudioMode, {10503, 10504});
  m_cmbIFrameStep = MakeCombo(modes, kIFrameStep, {10064, 10065, 10066});
  md->addWidget(MakeLabel(modes, 1118, 10502), 0, 0);
  md->addWidget(m_cmbGroupMode, 0, 1);
  md->addWidget(MakeLabel(modes, 1122, 10505), 1, 0);
  md->addWidget(m_cmbAudioMode, 1, 1);
  md->addWidget(MakeLabel(modes, 1120, 10045), 2, 0);
  md->addWidget(m_cmbIFrameStep, 2, 1);

  QGroupBox* osd = new QGroupBox(this);
  SetControlId(osd, 1024);
  auto* og = new QGridLayout(osd);
  m_cmbOsdType = MakeCombo(osd, kOsdType, {10626, 10640, 10641, 10040});
  m_cmbOsdPos = MakeCombo(osd, kOsdPos, {10035, 10036});
  m_editOsdX = MakeNumberEdit(osd, kOsdX);
  m_editOsdY = MakeNumberEdit(osd, kOsdY);
  og->addWidget(MakeLabel(osd, 1377, 10705), 0, 0);
  og->addWidget(m_cmbOsdType, 0, 1, 1, 2);
  og->addWidget(MakeCheck(osd, kOsdShown, 10706), 1, 0, 1, 3);
  og->addWidget(MakeLabel(osd, 1107, 10037), 2, 0);
  og->addWidget(m_cmbOsdPos, 2, 1, 1, 2);
  og->addWidget(MakeLabel(osd, 1045, 10624), 3, 0);
  og->addWidget(m_editOsdX, 3, 1);
  og->addWidget(MakeLabel(osd, 1046, 10627), 3, 2);
  og->addWidget(MakeLabel(osd, 1044, 10625), 4, 0);
  og->addWidget(m_editOsdY, 4, 1);
  og->addWidget(MakeLabel(osd, 1047, 10627), 4, 2);
  og->setRowStretch(5, 1);

  QGroupBox* mosaic = new QGroupBox(this);
  SetControlId(mosaic, 1353);
  auto* mg = new QGridLayout(mosaic);
  m_chkMosaic = MakeCheck(mosaic, kMosaic, 11246);
  m_editMosaicFolder = new QLineEdit(mosaic);
  SetControlId(m_editMosaicFolder, kMosaicFolder);
  m_btnBrowse = MakeButton(mosaic, kBrowse, 11076);
  m_cmbMosaicQuality = new CMyComboBox(mosaic);
  SetControlId(m_cmbMosaicQuality, kMosaicQuality);
  // Item i sits at index i - 1, which is why OnInitDialog subtracts one and OnSave adds one.
  for (int i = 1; i <= 8; ++i) m_cmbMosaicQuality->addItem(QString::number(i));
  m_cmbMosaicQuality->setMaximumWidth(80);
  mg->addWidget(m_chkMosaic, 0, 0, 1, 3);
  mg->addWidget(MakeLabel(mosaic, 1356, 11247), 1, 0);
  mg->addWidget(m_editMosaicFolder, 1, 1);
  mg->addWidget(m_btnBrowse, 1, 2);
  mg->addWidget(MakeLabel(mosaic, 1355, 11248), 2, 0);
  mg->addWidget(m_cmbMosaicQuality, 2, 1);

  m_btnFilter = MakeButton(this, kFilter, 64048);

  // The switches span two rows on the left, with the overlay box and the play modes stacked beside
  // them. Row 4 is empty and takes the spare height.
  grid->addWidget(play, 0, 0, 2, 1);
  grid->addWidget(osd, 0, 1);
  grid->addWidget(modes, 1, 1);
  grid->addWidget(mosaic, 2, 0, 1, 2);
  auto* row = new QHBoxLayout;
  row->addWidget(m_btnFilter);
  row->addStretch();
  grid->addLayout(row, 3, 0, 1, 2);
  grid->setRowStretch(4, 1);

  // The clicked signal comes from the user and not from setChecked, so code that sets a box must
  // update the dependent controls itself. The textChanged signal also fires on setText, which is
  // what m_bRestoring is for.
  connect(m_btnBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_chkMosaic, &QCheckBox::clicked, this, [this] { OnMosaic(); });
  connect(Check(kOsdShown), &QCheckBox::clicked, this, [this] { OnOsdShown(); });
  connect(m_editOsdX, &QLineEdit::textChanged, this, [this] { OnOsdXChanged(); });
  connect(m_editOsdY, &QLineEdit::textChanged, this, [this] { OnOsdYChanged(); });
  connect(m_btnFilter, &QPushButton::clicked, this, [this] { OnFilter(); });
}

// Gives null when the id belongs to another kind of widget. The callers here use the result
// unchecked, so they may pass only ids that CreateControls gave to check boxes.
QCheckBox* CDlgVideoSettings::Check(int id) const {
  return qobject_cast<QCheckBox*>(GetDlgItem(const_cast<CDlgVideoSettings*>(this), id));
}
CMyComboBox* CDlgVideoSettings::Combo(int id) const {
  return dynamic_cast<CMyComboBox*>(GetDlgItem(const_cast<CDlgVideoSettings*>(this), id));
}
QLineEdit* CDlgVideoSettings::Edit(int id) const {
  return qobject_cast<QLineEdit*>(GetDlgItem(const_cast<CDlgVideoSettings*>(this), id));
}
CCxTextButton* CDlgVideoSettings::Button(int id) const {
  return dynamic_cast<CCxTextButton*>(GetDlgItem(const_cast<CDlgVideoSettings*>(this), id));
}

bool CDlgVideoSettings::OnInitDialog() {
  CSetting& s = Settings();
  // 1: combos; the current overlay type's values.
  m_cmbOsdType->setCurrentIndex(m_nOsdType);
  LoadOsd(m_nOsdType);
  connect(m_cmbOsdType, &QComboBox::currentIndexChanged, this, [this](int item) { OnOsdTypeChanged(item); });
  m_cmbAudioMode->setCurrentIndex(s.GetAudioPlayMode());
  m_cmbGroupMode->setCurrentIndex(s.GetVideoGroupPlayMode());
  m_cmbIFrameStep->setCurrentIndex(s.GetIFrameForwardType());
  // 3: the mosaic output.
  m_chkMosaic->setEnabled(!Env().isPlaying());
  const int quality = s.GetMosaicOutputQuality();
  // Stored qualities 1 to 8 map to indexes 0 to 7, so 5 selects index 4. Anything outside that
  // range selects index 2, the item "3", and OnSave would then store 3.
  m_cmbMosaicQuality->setCurrentIndex(quality <= 0 || quality > 8 ? 2 : quality - 1);
  std::string folder = s.GetMosaicOutputFolder();
  // An empty setting is replaced by the default folder and stored at once, without waiting for
  // OnSave. If the folder cannot be created, that is logged and the path is still used.
  if (folder.empty()) {
    folder = GetDefaultMosaicFolder("LunoqPlayer");
    if (!QDir().mkpath(QString::fromStdString(folder)))
      GetLogFile()->WriteLog(kLogError, "CDlgVideoSettings::OnInitDialog: cannot create %s", folder.c_str());
    s.SetMosaicOutputFolder(folder);
  }
  m_editMosaicFolder->setText(QString::fromStdString(folder));
  m_chkMosaic->setChecked(s.GetMosaicEnable() != 0);
  // setChecked does not emit clicked, so the folder, quality and browse controls are brought in
  // line by this call.
  OnMosaic();
  // 4: the overlay part may be hidden.
  if (!s.IsShowOverlaySettings()) {
    // Hiding leaves the values loaded above in the controls, so SaveOsd still writes the same
    // overlay values back.
    for (int id : {1141, 1108, 1025, 1041, 1042, 1377, 1107, 1045, 1046, 1044, 1047})
      if (QWidget* w = GetDlgItem(this, id)) w->hide();
  }
  // 5, 6.
  Check(kRealDurations)->hide();
  // kRealDurations is hidden but still filled, because OnSave reads its box too; the stored value
  // thus survives a save.
  const std::pair<int, int> checks[] = {{kRgb16, m_nRgb16},
                                        {kWatermark, m_nWatermark},
                                        {kUseSdl, m_nUseSdl},
                                        {kNextGroup, m_nNextGroup},
                                        {kSearchSame, m_nSearchSame},
                                        {kPlaySame, m_nPlaySame},
                                        {kRealDurations, m_nRealDurations},
                                        {kNextDat, m_nNextDat}};
  for (auto [id, value] : checks) Check(id)->setChecked(value != 0);
  return true;
}

// Covers the position, the coordinates and their labels. The check box 1025 and the type list 1141
// are left out, so an overlay that is off can be switched on again and another type chosen.
void CDlgVideoSettings::EnableOsdControls(bool on) {
  for (int id : {1107, 1108, 1045, 1041, 1046, 1044, 1042, 1047})
    if (QWidget* w = GetDlgItem(this, id)) w->setEnabled(on);
}

// A type outside 0..3, such as the -1 of a combo with no selection, loads nothing and only
// refreshes the enabled state.
void CDlgVideoSettings::LoadOsd(int type) {
  if (type >= 0 && type <= 3) {
    CSetting& s = Settings();
    const OsdFields f = OsdOf(s, type);
    m_nOsdX = *f.left;
    m_nOsdY = *f.top;
    m_nOsdShown = OsdShown(s, type);
    // The members already hold the stored numbers, and those are not range-checked here. Without
    // the flag, a stored X of 800 would bring up the warning just by being shown.
    m_bRestoring = true;
    m_editOsdX->setText(QString::number(m_nOsdX));
    m_editOsdY->setText(QString::number(m_nOsdY));
    m_bRestoring = false;
    Check(kOsdShown)->setChecked(m_nOsdShown != 0);
    // A stored position of 1 selects the second item and every other value the first.
    m_cmbOsdPos->setCurrentIndex(*f.pos == 1 ? 1 : 0);
  }
  EnableOsdControls(Check(kOsdShown)->isChecked());
}

// The switch and the position come from the controls, but X and Y come from the members that
// CheckOsdValue maintains. An edit left empty therefore saves the last accepted number.
void CDlgVideoSettings::SaveOsd(int type) {
  CSetting& s = Settings();
  m_nOsdShown = Check(kOsdShown)->isChecked() ? 1 : 0;
  const int pos = m_cmbOsdPos->currentIndex();
  switch (type) {
    case 0:
      s.SetIOAlarm(m_nOsdShown);
      s.SetOSDPos(m_nOsdX, m_nOsdY, pos);
      break;
    case 1:
      s.SetACC(m_nOsdShown);
      s.SetACCOSDPos(m_nOsdX, m_nOsdY, pos);
      break;
    case 2:
      s.SetDriver(m_nOsdShown);
      s.SetDriverOSDPos(m_nOsdX, m_nOsdY, pos);
      break;
    case 3:
      s.SetShowGPS(m_nOsdShown);
      s.SetGPSOSDPos(m_nOsdX, m_nOsdY, pos);
      break;
    default:
      break;
  }
}

void CDlgVideoSettings::OnOsdTypeChanged(int item) {
  if (item == m_nOsdType) return;
  // The controls still show the old type here, so it must be saved before m_nOsdType moves on and
  // LoadOsd overwrites them. Going from 0 to 2 stores the IO alarm values, then shows the
  // driver's.
  SaveOsd(m_nOsdType);
  m_nOsdType = item;
  LoadOsd(item);
}

void CDlgVideoSettings::OnOsdShown() { EnableOsdControls(Check(kOsdShown)->isChecked()); }

// Runs at each change of the text, and value keeps the last accepted number. With a limit of 720,
// typing 800 accepts 8 and 80, then refuses 800 and puts 80 back.
void CDlgVideoSettings::CheckOsdValue(QLineEdit* edit, int& value, int maxValue, int messageId) {
  if (m_bRestoring) return;
  const int old = value;
  const QString text = edit->text();
  if (text.isEmpty()) return;  // typing in progress
  bool ok = false;
  // A digit string too long even for long long leaves ok false, so it is refused like any number
  // above the limit.
  const long long typed = text.toLongLong(&ok);
  if (ok && typed >= 0 && typed <= maxValue) {
    value = static_cast<int>(typed);
    return;
  }
  lunoq::ui::ShowMessageBox(this, SettingsTextWith(messageId, {0, maxValue}), LangText(10602), MB_OK | MB_ICONWARNING);
  // Putting the old text back fires textChanged again. If the old number was itself loaded from a
  // setting above the limit, the warning would come up a second time without the flag.
  m_bRestoring = true;
  edit->setText(QString::number(old));
  m_bRestoring = false;
  edit->setCursorPosition(edit->text().size());
  edit->setFocus();
}

void CDlgVideoSettings::OnOsdXChanged() { CheckOsdValue(m_editOsdX, m_nOsdX, kOsdMaxX, 10628); }
void CDlgVideoSettings::OnOsdYChanged() { CheckOsdValue(m_editOsdY, m_nOsdY, kOsdMaxY, 10629); }

void CDlgVideoSettings::OnMosaic() {
  const bool on = m_chkMosaic->isChecked();
  m_editMosaicFolder->setEnabled(on);
  m_cmbMosaicQuality->setEnabled(on);
  m_btnBrowse->setEnabled(on);
}

// A cancelled browse returns an empty string and leaves the edit alone. A chosen folder only goes
// into the edit here; OnSave stores it.
void CDlgVideoSettings::OnBrowse() {
  QString folder = Env().browseFolder(this, QString::fromStdString(Settings().GetMosaicOutputFolder()));
  if (folder.isEmpty()) return;
  // Makes a browsed folder end in exactly one added slash when it has none: "/data/out" becomes
  // "/data/out/".
  if (!folder.endsWith('/')) folder += '/';
  m_editMosaicFolder->setText(folder);
}

void CDlgVideoSettings::OnFilter() { Env().filterDialog(this); }

// Reads the controls rather than the members copied in the constructor, which keep their opening
// values.
bool CDlgVideoSettings::OnSave() {
  CSetting& s = Settings();
  auto on = [this](int id) { return Check(id)->isChecked() ? 1 : 0; };
  s.SetUseSDL(on(kUseSdl));
  s.SetAutoPlayNextGroup(on(kNextGroup));
  s.SetAutoPlayNextDatFile(on(kNextDat));
  s.SetSearchSameGroupVideos(on(kSearchSame));
  s.SetPlaySameGroupVideos(on(kPlaySame));
  s.SetReadGroupEachRecordDuration(on(kRealDurations));
  s.SetRGB16(on(kRgb16));
  s.SetWatermark(on(kWatermark));
  // Only the type on display is still pending, as OnOsdTypeChanged stored the others when the user
  // left them.
  SaveOsd(m_nOsdType);
  s.SetAudioPlayMode(m_cmbAudioMode->currentIndex());
  s.SetVideoGroupPlayMode(m_cmbGroupMode->currentIndex());
  s.SetMosaicEnable(m_chkMosaic->isChecked() ? 1 : 0);
  s.SetMosaicOutputQuality(m_cmbMosaicQuality->currentIndex() + 1);
  s.SetMosaicOutputFolder(m_editMosaicFolder->text().toStdString());
  s.SetIFrameForwardType(m_cmbIFrameStep->currentIndex());
  return true;
}
