/*
 * Keeps four picture values in step between a slider and an edit each, and passes on every change.
 * m_values holds the accepted numbers, indexed by the Value enum; the handlers update it first and
 * then call Apply, which collects the channel checks, stores and notifies. Because setting one
 * control fires the other's signal, m_bUpdating is raised around changes made by the code so that
 * the handlers ignore them. The signals are connected in OnCreateClient, before OnInitDialog loads
 * the values.
 */
#include "LunoqPlayer/dialogs/DlgVideoParam.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::SetControlId;
using namespace video_param_ids;

namespace {
CSetting& Settings() { return *CSetting::GetInstance(); }

// These arrays run in parallel and are indexed by the Value enum, like kRanges, m_sliders and
// m_edits. A change of order in one must be made in all.
constexpr int kSliderIds[4] = {kHueSlider, kSaturationSlider, kBrightnessSlider, kContrastSlider};
constexpr int kEditIds[4] = {kHueEdit, kSaturationEdit, kBrightnessEdit, kContrastEdit};
constexpr int kLabelIds[4] = {1312, 1314, 1317, 1320};
constexpr int kLabelTexts[4] = {11190, 11191, 11192, 11193};
}  // namespace

CDlgVideoParam::CDlgVideoParam(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(317), du.Y(249));
}

HWND CDlgVideoParam::Handle() { return lunoq::ui::HandleOf(this); }

int CDlgVideoParam::OnCreateClient() {
  const lunoq::ui::CDialogUnits du(font());
  m_pChannels = new QListWidget(this);
  SetControlId(m_pChannels, kChannels);
  m_pChannels->setAccessibleName(LangText(11063));
  m_pChannels->setGeometry(du.ToPixels(7, 22, 80, 200));
  for (int v = 0; v < 4; ++v) {
    // Rows are 40 dialog units apart: 26, 66, 106 and 146.
    const int y = 26 + v * 40;
    auto* label = new QLabel(LangText(kLabelTexts[v]), this);
    SetControlId(label, kLabelIds[v]);
    label->setGeometry(du.ToPixels(97, y, 60, 10));
    m_sliders[v] = new QSlider(Qt::Horizontal, this);
    SetControlId(m_sliders[v], kSliderIds[v]);
    m_sliders[v]->setGeometry(du.ToPixels(97, y + 12, 160, 15));
    m_edits[v] = new QLineEdit(this);
    SetControlId(m_edits[v], kEditIds[v]);
    m_edits[v]->setGeometry(du.ToPixels(262, y + 12, 45, 13));
  }
  m_chkRemember = new QCheckBox(LangText(11197), this);
  m_chkApplyConvert = new QCheckBox(LangText(11195), this);
  m_chkApplyVideo = new QCheckBox(LangText(11194), this);
  SetControlId(m_chkRemember, kRemember);
  SetControlId(m_chkApplyConvert, kApplyConvert);
  SetControlId(m_chkApplyVideo, kApplyVideo);
  m_chkApplyVideo->setGeometry(du.ToPixels(97, 186, 100, 10));
  m_chkRemember->setGeometry(du.ToPixels(205, 186, 100, 10));
  m_chkApplyConvert->setGeometry(du.ToPixels(97, 198, 100, 10));
  m_btnDefault = new CCxTextButton(this);
  m_btnOk = new CCxTextButton(this);
  m_btnCancel = new CCxTextButton(this);
  SetControlId(m_btnDefault, kDefault);
  SetControlId(m_btnOk, IDOK);
  SetControlId(m_btnCancel, IDCANCEL);
  const std::pair<CCxTextButton*, int> buttons[] = {{m_btnDefault, 97}, {m_btnOk, 180}, {m_btnCancel, 250}};
  for (auto [button, x] : buttons) {
    button->LoadImages();
    button->move(du.X(x), du.Y(222));
  }
  connect(m_btnDefault, &QPushButton::clicked, this, [this] { OnDefault(); });
  connect(m_btnOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_chkApplyConvert, &QCheckBox::clicked, this, [this] { OnApplyConvert(); });
  for (int v = 0; v < 4; ++v) {
    connect(m_sliders[v], &QSlider::valueChanged, this, [this, v] { OnSliderMoved(v); });
    connect(m_edits[v], &QLineEdit::textChanged, this, [this, v] { OnEditChanged(v); });
  }
  // itemChanged reports any change to an item's data, not only a user's click, which is why
  // OnChannelToggled checks the guards before applying.
  connect(m_pChannels, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { OnChannelToggled(m_pChannels->row(item)); });
  return 0;
}

QCheckBox* CDlgVideoParam::Check(int id) const {
  // The cast gives null when the id belongs to a control that is not a check box, or to none.
  return qobject_cast<QCheckBox*>(lunoq::ui::GetDlgItem(const_cast<CDlgVideoParam*>(this), id));
}

bool CDlgVideoParam::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  setWindowTitle(LangText(11196));
  m_btnOk->SetText(LangText(10001));
  m_btnCancel->SetText(LangText(10003));
  m_btnDefault->SetText(LangText(10649));
  // Without this guard, filling the sliders and edits would run their handlers and Apply while the
  // values are only partly loaded.
  m_bUpdating = true;
  for (int v = 0; v < 4; ++v) m_sliders[v]->setRange(kRanges[v][0], kRanges[v][1]);
  // The settings call takes saturation before hue, unlike the enum, so the values are passed by
  // name and not in array order.
  Settings().GetVideoParam(m_channelFlags, m_values[kSaturation], m_values[kHue], m_values[kBrightness],
                           m_values[kContrast]);
  for (int v = 0; v < 4; ++v) {
    // Brings a stored value into the slider's range, so that m_values, slider and edit agree: a
    // stored hue of 300 becomes 180.
    m_values[v] = std::clamp(m_values[v], kRanges[v][0], kRanges[v][1]);
    m_sliders[v]->setValue(m_values[v]);
  }
  m_pChannels->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int n = 0; n < kVideoParamChannels; ++n) {
    auto* item = new QListWidgetItem(LangText(10004) + QString::number(n + 1));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(m_channelFlags[n] ? Qt::Checked : Qt::Unchecked);
    m_pChannels->addItem(item);
  }
  // All rows exist from here on, so Apply may read their check states.
  m_bListReady = true;
  for (int v = 0; v < 4; ++v) m_edits[v]->setText(QString::number(m_values[v]));
  // Cleared and hidden, the convert box leaves the saving in Apply to the remember box. setChecked
  // does not emit clicked, so OnApplyConvert is not run here.
  m_chkApplyConvert->setChecked(false);
  m_chkApplyConvert->hide();
  m_chkApplyVideo->setChecked(true);
  m_chkRemember->setChecked(true);
  m_bUpdating = false;
  return true;
}

void CDlgVideoParam::GetVideoParams(int flags[kVideoParamChannels], int& saturation, int& hue, int& brightness,
                                    int& contrast) {
  // A hidden dialog leaves all the outputs untouched as well, so the caller must give them usable
  // values beforehand.
  if (!m_pChannels || !isVisible()) return;
  for (int n = 0; n < m_pChannels->count() && n < kVideoParamChannels; ++n)
    flags[n] = m_pChannels->item(n)->checkState() == Qt::Checked ? 1 : 0;
  saturation = m_values[kSaturation];
  hue = m_values[kHue];
  brightness = m_values[kBrightness];
  contrast = m_values[kContrast];
}

void CDlgVideoParam::GetDefaultParams(int& saturation, int& hue, int& brightness, int& contrast) {
  saturation = hue = brightness = contrast = 0;
}

// Callers update m_values first, because the notified window reads it back through GetVideoParams.
// The flags are collected before the settings are written, so the stored set matches the checks on
// screen.
void CDlgVideoParam::Apply() {
  if (m_bListReady) {
    for (int n = 0; n < kVideoParamChannels; ++n)
      m_channelFlags[n] = m_pChannels->item(n)->checkState() == Qt::Checked ? 1 : 0;
  }
  if (m_chkRemember->isChecked() || m_chkApplyConvert->isChecked())
    Settings().SetVideoParam(m_channelFlags, m_values[kSaturation], m_values[kHue], m_values[kBrightness],
                             m_values[kContrast]);
  if (m_chkApplyVideo->isChecked() && m_hNotifyWnd)
    SendMessage(m_hNotifyWnd, WM_VIDEO_PARAM_CHANGED, reinterpret_cast<uintptr_t>(Handle()), 0);
}

void CDlgVideoParam::OnDefault() {
  // The guard turns eight control changes into a single Apply. As the handlers are silent
  // meanwhile, m_values is set directly.
  m_bUpdating = true;
  for (int v = 0; v < 4; ++v) {
    m_values[v] = 0;
    m_sliders[v]->setValue(0);
    m_edits[v]->setText(QStringLiteral("0"));
  }
  m_bUpdating = false;
  Apply();
}

void CDlgVideoParam::OnSliderMoved(int v) {
  if (m_bUpdating) return;
  m_values[v] = m_sliders[v]->value();
  const QString text = QString::number(m_values[v]);
  // An edit that already shows this number needs no new text, and Apply is not called.
  if (text.compare(m_edits[v]->text(), Qt::CaseInsensitive) == 0) return;
  m_bUpdating = true;
  m_edits[v]->setText(text);
  m_bUpdating = false;
  Apply();
}

// Accepts leading blanks, one optional sign and then digits to the end: " -12" gives -12, while
// "12a", "12 " and "+" are refused. On refusal the output is left alone.
bool CDlgVideoParam::ParseNumber(const QString& text, long long& out) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  long long value = 0;
  // Digits of other scripts pass isDigit, so the upper bound keeps to 0 to 9. Growth ends once the
  // value reaches 1000000000: "12345678901234" stays at 1234567890, while the remaining characters
  // are still checked.
  for (; i < text.size(); ++i) {
    if (!text[i].isDigit() || text[i].digitValue() < 0 || text[i].unicode() > '9') return false;
    // Beyond every range anyway: stop growing before the number overflows.
    if (value < 1000000000LL) value = value * 10 + text[i].digitValue();
  }
  out = negative ? -value : value;
  return true;
}

void CDlgVideoParam::OnEditChanged(int v) {
  if (m_bUpdating) return;
  QLineEdit* edit = m_edits[v];
  const QString text = edit->text();
  long long number = 0;
  if (!ParseNumber(text, number)) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == "-" || trimmed == "+") return;  // typing in progress
    // Done outside the guard on purpose: the new text fires textChanged, and the nested call takes
    // the number branch, storing and applying 0. Typing "1x" therefore ends in a value of 0.
    edit->setText(QStringLiteral("0"));                                 // counts as a number and is applied
    return;
  }
  // The typed text is left as it is, even "007", so the cursor does not jump while the user types;
  // only the slider follows.
  if (number >= kRanges[v][0] && number <= kRanges[v][1]) {
    m_values[v] = static_cast<int>(number);
    m_bUpdating = true;
    m_sliders[v]->setValue(m_values[v]);
    m_bUpdating = false;
    Apply();
    return;
  }
  // Out of range, the edit returns to the slider's last value and nothing is applied. Typing 200
  // for the hue applies 2 and then 20, and the third digit puts the text back to 20.
  m_bUpdating = true;
  edit->setText(QString::number(m_sliders[v]->value()));
  edit->setCursorPosition(edit->text().size());
  m_bUpdating = false;
}

// The row is not needed, since Apply reads all the check states again.
void CDlgVideoParam::OnChannelToggled(int) {
  if (m_bUpdating || !m_bListReady) return;
  Apply();
}

// Stored at once as 1 or 0, separately from the values that Apply writes.
void CDlgVideoParam::OnApplyConvert() { Settings().SetVideoConvert(m_chkApplyConvert->isChecked() ? 1 : 0); }
