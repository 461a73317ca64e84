/*
 * Lets a user change a password and lets the administrator switch the login requirement. Text
 * travels between the edits and the string members through UpdateMembers and UpdateEdits, and the
 * handlers work on the members. OnOK goes through its checks in order, from filled fields to the
 * right to change the account to a login with the current password, and stops with a message at
 * the first that fails; only then is the new password written. Neither OnOK nor OnCancel closes
 * the dialog.
 */
#include "LunoqPlayer/dialogs/DlgModifyPwd.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

CUserMgr& Users() { return *CUserMgr::GetInstance(); }

void Message(QWidget* parent, int id) { lunoq::ui::ShowMessageBox(parent, LangText(id), QString(), MB_OK); }

// The characters are set to zero first, since clear() by itself does not overwrite them.
void Wipe(QString& s) {
  s.fill(QChar(0));
  s.clear();
}

}  // namespace

CDlgModifyPwd::CDlgModifyPwd(QWidget* parent) : QDialog(parent) {
  // With a parent it is a part of that window (the settings' user panel).
  // QDialog's constructor makes every dialog a window of its own, whatever
  // the flags it is given, so the flags are set once it stands.
  if (parent) setWindowFlags(Qt::Widget);
  // The font has to be set before the dialog units are made, because they are measured from it and
  // every position below is converted through them.
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(238), du.Y(118));
  auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
    lunoq::ui::SetControlId(w, id);
    w->setGeometry(du.ToPixels(x, y, cx, cy));
  };
  m_pGroup = new QGroupBox(this);
  place(m_pGroup, kIdGroup, 5, 3, 228, 110);
  const int labelIds[4] = {1241, 1248, 1242, 1243};
  QLineEdit** edits[4] = {&m_pUserName, &m_pCurrent, &m_pPassword, &m_pConfirm};
  const int editIds[4] = {kIdUserName, kIdCurrent, kIdPassword, kIdConfirm};
  // Rows are 17 units apart: the labels stand at 19, 36, 53 and 70, the edits two units higher.
  // The array of member addresses lets one loop fill all four edit pointers. Only row 0, the user
  // name, shows its text.
  for (int i = 0; i < 4; ++i) {
    m_pLabels[i] = new QLabel(this);
    place(m_pLabels[i], labelIds[i], 16, 19 + i * 17, 66, 10);
    *edits[i] = new QLineEdit(this);
    place(*edits[i], editIds[i], 86, 17 + i * 17, 118, 13);
    (*edits[i])->setMaxLength(kMaxChars);
    if (i > 0) (*edits[i])->setEchoMode(QLineEdit::Password);
  }
  m_pLoginSwitch = new QCheckBox(this);
  place(m_pLoginSwitch, kIdLoginSwitch, 16, 88, 100, 10);
  m_pOk = new CCxTextButton(this);
  place(m_pOk, IDOK, 120, 90, 50, 14);
  m_pCancel = new CCxTextButton(this);
  place(m_pCancel, IDCANCEL, 176, 90, 50, 14);
  // Buttons in a QDialog are auto-default, so Enter in an edit would otherwise press one of them.
  for (CCxTextButton* b : {m_pOk, m_pCancel}) b->setAutoDefault(false);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  // The clicked signal comes from the user's click and not from setChecked, so setting the box in
  // code does not call OnLoginSwitch.
  connect(m_pLoginSwitch, &QCheckBox::clicked, this, [this] { OnLoginSwitch(); });
}

CDlgModifyPwd::~CDlgModifyPwd() { WipeSecrets(); }

bool CDlgModifyPwd::Create() {
  // Setup runs once, here or in showEvent for a dialog shown without Create.
  if (!m_bInitDone) OnInitDialog();
  show();
  return true;
}

void CDlgModifyPwd::showEvent(QShowEvent* e) {
  if (!m_bInitDone) OnInitDialog();
  QDialog::showEvent(e);
}

bool CDlgModifyPwd::OnInitDialog() {
  m_bInitDone = true;
  m_pGroup->setTitle(LangText(20105));
  // Mode 1 fixes the account name; the mode is read only during setup, so it has to be set before
  // Create or the first show.
  if (m_nMode == 1) m_pUserName->setEnabled(false);
  for (CCxTextButton* b : {m_pOk, m_pCancel}) {
    // The position is saved and put back, so the constructor's layout holds whatever LoadImages
    // does to it.
    const QPoint at = b->pos();
    b->LoadImages();
    b->move(at);
  }
  m_pOk->SetText(LangText(10001));
  m_pCancel->SetText(LangText(10003));
  const int labelTexts[4] = {20104, 20191, 10653, 20115};
  for (int i = 0; i < 4; ++i) m_pLabels[i]->setText(LangText(labelTexts[i]));
  m_pLoginSwitch->setText(LangText(11189));
  m_pLoginSwitch->adjustSize();
  // Visibility is decided once, for the user logged in at setup; ApplyLoginSwitch and
  // OnLoginSwitch therefore ask for the administrator again.
  m_pLoginSwitch->setVisible(Users().IsCurrentUserAdmin());
  m_pLoginSwitch->setChecked(Users().IsAuthenticationEnabled());
  // A user name already in the member at this point appears in its edit.
  UpdateEdits();
  return true;
}

void CDlgModifyPwd::UpdateMembers() {
  m_strUserName = m_pUserName->text();
  m_strCurrent = m_pCurrent->text();
  m_strPassword = m_pPassword->text();
  m_strConfirm = m_pConfirm->text();
}

void CDlgModifyPwd::UpdateEdits() {
  m_pUserName->setText(m_strUserName);
  m_pCurrent->setText(m_strCurrent);
  m_pPassword->setText(m_strPassword);
  m_pConfirm->setText(m_strConfirm);
}

void CDlgModifyPwd::WipeSecrets() {
  Wipe(m_strCurrent);
  Wipe(m_strPassword);
  Wipe(m_strConfirm);
}

void CDlgModifyPwd::OnOK() {
  UpdateMembers();
  if (m_strUserName.isEmpty() || m_strCurrent.isEmpty() || m_strPassword.isEmpty() || m_strConfirm.isEmpty()) {
    Message(this, kTextFieldEmpty);
    return;
  }
  if (m_strConfirm != m_strPassword) {
    Message(this, kTextMismatch);
    return;
  }
  const std::string name = m_strUserName.toStdString();
  // An empty name means nobody is logged in; the account named in the dialog then proves itself
  // with its own password. Otherwise the logged-in user does, so an administrator changing another
  // account types the administrator's password, not that account's.
  const std::string current = Users().GetCurrentUserName();
  if (!current.empty() && name != current && !Users().IsCurrentUserAdmin()) {
    // Only the administrator changes another account's password.
    GetLogFile()->WriteLog(kLogError, "CDlgModifyPwd::OnOK: \"%s\" may not change the password of \"%s\"",
                           current.c_str(), name.c_str());
    Message(this, kTextFieldEmpty);
    return;
  }
  // The one making the change proves who they are (a wrong password counts
  // as a failed login).
  const std::string who = current.empty() ? name : current;
  std::string typed = m_strCurrent.toStdString();
  const bool proven = Users().Login(who, typed);
  // Overwritten before the result is tested, so success and failure both pass through it; the new
  // password below is handled likewise.
  typed.assign(typed.size(), '\0');
  if (!proven) {
    Message(this, kTextFieldEmpty);
    return;
  }
  std::string password = m_strPassword.toStdString();
  const bool written = Users().AddOrModifyUser(name, password);
  password.assign(password.size(), '\0');
  if (!written) {
    GetLogFile()->WriteLog(kLogError, "CDlgModifyPwd::OnOK: the account store refused the new password of \"%s\"",
                           name.c_str());
    Message(this, kTextNotSaved);
    return;
  }
  // Reached only once the password is stored, so a refused change leaves the login switch as it
  // was.
  ApplyLoginSwitch();
  Message(this, kTextChanged);
  WriteOperationLog(kOperationPasswordChanged, name);
}

void CDlgModifyPwd::ApplyLoginSwitch() {
  UpdateMembers();
  if (!Users().IsCurrentUserAdmin() || !m_pLoginSwitch) return;
  const bool wanted = m_pLoginSwitch->isChecked();
  // The setting is written only when the box differs from the stored state.
  if (wanted != Users().IsAuthenticationEnabled()) Users().SetAuthenticationEnabled(wanted ? 1 : 0);
}

void CDlgModifyPwd::OnLoginSwitch() {
  if (!Users().IsCurrentUserAdmin()) {
    // Not the administrator's click: the box shows the stored switch again.
    m_pLoginSwitch->setChecked(Users().IsAuthenticationEnabled());
    return;
  }
  // Switching the login requirement off takes effect at the click. Switching it on waits for OnOK,
  // which applies it after a password has been stored.
  if (!m_pLoginSwitch->isChecked() && Users().IsAuthenticationEnabled()) ApplyLoginSwitch();
}

void CDlgModifyPwd::OnCancel() {
  // Reading the edits first keeps the typed user name: the wipe empties the three password
  // members, and UpdateEdits then blanks their edits and writes the name back.
  UpdateMembers();
  WipeSecrets();
  UpdateEdits();
}
