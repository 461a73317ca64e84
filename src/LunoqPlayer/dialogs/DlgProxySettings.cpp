/*
 * Edits the proxy values held by CSetting. OnCreateClient builds the controls, OnInitDialog loads
 * the button images and calls LoadSettings to fill them, and OnOK checks the entries before it
 * hands them back. The controls must exist before LoadSettings or EnableProxyControls runs, since
 * both use them without a check. Cancelling calls no setter.
 */
#include "LunoqPlayer/dialogs/DlgProxySettings.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "helper/LogFile.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// These are the stored values, kept as item data in the type list. They differ from the list
// positions: SOCKS5 is stored as 2 but stands at index 1.
constexpr int kTypeHttp = 0;
constexpr int kTypeSocks5 = 2;
constexpr int kPortMin = 1;
constexpr int kPortMax = 65535;

}  // namespace

CDlgProxySettings::CDlgProxySettings(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(206), du.Y(171));
}

CDlgProxySettings::~CDlgProxySettings() { m_strPassword.fill(QChar(0)); }

int CDlgProxySettings::OnCreateClient() {
  const lunoq::ui::CDialogUnits du(font());
  // Positions are given in dialog units and turned into pixels for the dialog's font, so the form
  // grows with the font.
  auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
    lunoq::ui::SetControlId(w, id);
    w->setGeometry(du.ToPixels(x, y, cx, cy));
  };
  m_pEnable = new QCheckBox(this);
  place(m_pEnable, kIdEnable, 20, 26, 80, 10);
  const int labelIds[5] = {kIdTypeLabel, kIdAddressLabel, kIdPortLabel, kIdUserLabel, kIdPasswordLabel};
  // Rows are 19 units apart: the labels stand at 44, 63, 82, 101 and 120, each one unit below the
  // top of its field. The order of labelIds must match that of labelTexts in LoadSettings.
  for (int i = 0; i < 5; ++i) {
    m_pLabels[i] = new QLabel(this);
    m_pLabels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(m_pLabels[i], labelIds[i], 10, 44 + i * 19, 56, 12);
  }
  m_pType = new CMyComboBox(this);
  place(m_pType, kIdType, 72, 43, 110, 14);
  m_pAddress = new QLineEdit(this);
  place(m_pAddress, kIdAddress, 72, 62, 110, 13);
  m_pPort = new QLineEdit(this);
  place(m_pPort, kIdPort, 72, 81, 60, 13);
  // Limits typing to five digits but not to valid ports: 99999 can be entered, and OnOK rejects it
  // when the proxy is on.
  m_pPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_pPort));
  m_pUser = new QLineEdit(this);
  place(m_pUser, kIdUser, 72, 100, 110, 13);
  m_pPassword = new QLineEdit(this);
  place(m_pPassword, kIdPassword, 72, 119, 110, 13);
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pPassword->setMaxLength(kMaxPasswordChars);
  m_pOk = new CCxTextButton(this);
  place(m_pOk, IDOK, 56, 145, 50, 14);
  m_pCancel = new CCxTextButton(this);
  place(m_pCancel, IDCANCEL, 116, 145, 50, 14);
  m_pOk->setAutoDefault(false);
  m_pCancel->setAutoDefault(false);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  // The clicked signal comes from the user's clicks, not from setChecked, so LoadSettings has to
  // call EnableProxyControls itself.
  connect(m_pEnable, &QCheckBox::clicked, this, [this](bool on) { EnableProxyControls(on); });
  return 0;
}

bool CDlgProxySettings::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  for (CCxTextButton* b : {m_pOk, m_pCancel}) {
    // The position is put back after the images are loaded, so the button stays where
    // OnCreateClient placed it whatever the loading does to its geometry.
    const QPoint at = b->pos();
    b->LoadImages();
    b->move(at);
  }
  m_pOk->SetText(LangText(10001));
  m_pCancel->SetText(LangText(10003));
  LoadSettings();
  return true;
}

// Needs the caption already set. The box only grows: a caption 130 wide asks for 150, and a box
// that is wider already keeps its width.
void CDlgProxySettings::FitCheckBox() {
  const int wanted = QFontMetrics(m_pEnable->font()).horizontalAdvance(m_pEnable->text()) + 20;
  if (m_pEnable->width() < wanted) m_pEnable->resize(wanted, m_pEnable->height());
}

void CDlgProxySettings::LoadSettings() {
  CSetting* setting = CSetting::GetInstance();
  m_pEnable->setText(LangText(11252));
  const int labelTexts[5] = {11253, 11254, 11255, 11256, 11257};
  for (int i = 0; i < 5; ++i) m_pLabels[i]->setText(LangText(labelTexts[i]));
  m_pEnable->setChecked(setting->GetProxyEnable() != 0);
  FitCheckBox();
  // Emptying the list first keeps a repeated load from adding the two types again.
  m_pType->clear();
  m_pType->addItem(QStringLiteral("HTTP"), kTypeHttp);
  m_pType->addItem(QStringLiteral("SOCKS5"), kTypeSocks5);
  // A stored type other than 2 is shown as HTTP, and OK then stores it as 0.
  m_pType->setCurrentIndex(setting->GetProxyType() == kTypeSocks5 ? 1 : 0);
  m_pPort->setText(QString::asprintf("%d", setting->GetProxyPort()));
  m_pAddress->setText(QString::fromStdString(setting->GetProxyAddr()));
  m_pUser->setText(QString::fromStdString(setting->GetProxyUserName()));
  std::string password = setting->GetProxyPassword();
  // Cut to the same 16 characters that the edit field accepts.
  m_strPassword = QString::fromStdString(password).left(kMaxPasswordChars);
  password.assign(password.size(), '\0');
  m_pPassword->setText(m_strPassword);
  EnableProxyControls(m_pEnable->isChecked());
}

// Disabled fields keep their contents, and OnOK still stores the address, user name and password
// when the proxy is off.
void CDlgProxySettings::EnableProxyControls(bool on) {
  for (QLabel* label : m_pLabels) label->setEnabled(on);
  for (QWidget* w : std::initializer_list<QWidget*>{m_pType, m_pAddress, m_pPort, m_pUser, m_pPassword})
    w->setEnabled(on);
}

// "8080x" gives 8080 and an empty text gives 0, which is below kPortMin and so counts as unusable.
int CDlgProxySettings::ParsePort(const QString& text) {
  long long value = 0;
  for (QChar c : text) {
    // isDigit also accepts digits of other scripts, whose codes lie above '9'; the second test
    // stops at them, because subtracting '0' would give a wrong value.
    if (!c.isDigit() || c.unicode() > '9') break;
    value = value * 10 + (c.unicode() - '0');
    // Checked after each digit, so neither the 64-bit value nor the final cast can overflow:
    // 99999999999 returns 2147483647, still outside the port range.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

// The three checks on the entries come before the first setter, so a rejected entry leaves the
// settings alone and the dialog open for correction.
void CDlgProxySettings::OnOK() {
  m_strPassword = m_pPassword->text();
  const bool on = m_pEnable->isChecked();
  const QString address = m_pAddress->text();
  if (on && address.isEmpty()) {
    lunoq::ui::ShowMessageBox(this, LangText(kTextNoAddress), windowTitle(), MB_OK);
    return;
  }
  const int port = ParsePort(m_pPort->text());
  const bool portUsable = port >= kPortMin && port <= kPortMax;
  if (on && !portUsable) {
    GetLogFile()->WriteLog(kLogError, "CDlgProxySettings::OnOK: port %d outside %d..%d", port, kPortMin, kPortMax);
    lunoq::ui::ShowMessageBox(this, LangText(kTextBadPort), windowTitle(), MB_OK);
    m_pPort->setFocus();
    return;
  }
  // The field limits characters, but the stored form limits UTF-8 bytes: six Chinese characters of
  // three bytes each make 18 and are refused, although 16 characters may be typed. This applies
  // with the proxy off too, because the password is stored either way.
  if (m_strPassword.toUtf8().size() > kMaxPasswordBytes) {
    lunoq::ui::ShowMessageBox(this, LangText(kTextPasswordTooLong), windowTitle(), MB_OK);
    m_pPassword->setFocus();
    return;
  }
  CSetting* setting = CSetting::GetInstance();
  setting->SetProxyEnable(on ? 1 : 0);
  setting->SetProxyType(m_pType->currentData().toInt());
  // An unusable port gets this far only with the proxy off; skipping the setter keeps the earlier
  // port.
  if (portUsable) setting->SetProxyPort(port);
  setting->SetProxyAddr(address.toStdString());
  setting->SetProxyUserName(m_pUser->text().toStdString());
  std::string password = m_strPassword.toStdString();
  const bool stored = setting->SetProxyPassword(password);
  // The local copy is overwritten before the result is looked at, so this happens on success and
  // on failure alike.
  password.assign(password.size(), '\0');
  if (!stored) {
    // The key is unusable: nothing of the password was written.
    GetLogFile()->WriteLog(kLogError, "CDlgProxySettings::OnOK: the proxy password could not be stored");
    lunoq::ui::ShowMessageBox(this, LangText(kTextPasswordTooLong), windowTitle(), MB_OK);
    return;
  }
  done(IDOK);
}
