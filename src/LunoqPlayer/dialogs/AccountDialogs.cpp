/*
 * Runs the account windows: the login, the dialog that adds a user or changes a password, the user
 * list that opens that dialog, and the prompt for a recording's password. The first three work on
 * the one CUserMgr, which checks passwords, holds the current user and stores accounts; the prompt
 * hands its result to CSetting instead. A login that requires a new password runs the user dialog
 * before it is accepted. Values that shape a dialog, such as its mode, name or recording, have to
 * be given before it is shown.
 */
#include "LunoqPlayer/dialogs/AccountDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <map>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/skin/MRUComboBox.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using lunoq::ui::CDialogUnits;

namespace {

QFont DialogFont() { return QFont(QStringLiteral("微软雅黑"), 8); }

std::string U8(const QString& s) { return s.toStdString(); }

// The box takes its title from the parent's window title, so a dialog should have set its own
// title before it reports anything.
int Message(QWidget* parent, int id, unsigned type = MB_OK) {
  return lunoq::ui::ShowMessageBox(parent, LangText(id), parent ? parent->windowTitle() : QString(), type);
}

// Makes a control at a place given in dialog units. Its id becomes the object name as decimal
// text, so id 1191 can be found as "1191".
template <typename T>
T* Make(QWidget* parent, const CDialogUnits& du, int id, int x, int y, int cx, int cy) {
  T* w = new T(parent);
  w->setObjectName(QString::number(id));
  w->setGeometry(du.ToPixels(x, y, cx, cy));
  return w;
}

QLabel* MakeLabel(QWidget* parent, const CDialogUnits& du, int id, int x, int y, int cx, int cy, Qt::Alignment align) {
  QLabel* label = Make<QLabel>(parent, du, id, x, y, cx, cy);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

CCxTextButton* MakeButton(QWidget* parent, const CDialogUnits& du, int id, int x, int y, int cx, int cy, int textId) {
  CCxTextButton* b = Make<CCxTextButton>(parent, du, id, x, y, cx, cy);
  // LoadImages may give the button the size of its theme picture, so the template's rectangle is
  // kept and put back after it.
  const QRect rect = b->geometry();
  b->LoadImages();
  b->setGeometry(rect);
  b->SetText(LangText(textId));
  return b;
}

// Labels draw with WindowText and line edits with Text; setting both lets one helper serve either.
void SetTextColour(QWidget* w, COLORREF colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, ToQColor(colour));
  p.setColor(QPalette::Text, ToQColor(colour));
  w->setPalette(p);
}

CUserMgr& Users() { return *CUserMgr::GetInstance(); }

}  // namespace

// ---- login ----

CDlgLogin::CDlgLogin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  // The font comes first because the dialog units are measured from it; setting it later would
  // leave the sizes and places below out of step with the text.
  setFont(DialogFont());
  const CDialogUnits du(font());
  resize(du.X(230), du.Y(154));
  m_pNameLabel = MakeLabel(this, du, 1191, 10, 70, 54, 8, Qt::AlignRight);
  m_pName = Make<CMRUComboBox>(this, du, account_ids::kLoginName, 70, 68, 98, 13);
  m_pPasswordLabel = MakeLabel(this, du, 1103, 10, 88, 54, 10, Qt::AlignRight);
  m_pPassword = Make<QLineEdit>(this, du, account_ids::kLoginPassword, 70, 86, 98, 12);
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pPassword->setMaxLength(kMaxPasswordChars);
  m_pOk = Make<CCxTextButton>(this, du, IDOK, 70, 105, 47, 12);
  m_pCancel = Make<CCxTextButton>(this, du, IDCANCEL, 121, 105, 47, 12);
  m_pDelay = MakeLabel(this, du, 1104, 10, 124, 210, 10, Qt::AlignHCenter);
  SetTextColour(m_pDelay, RGB(200, 0, 0));
  m_pDelay->hide();
  m_pOk->setDefault(true);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
  m_pName->SetProfilePath(CSetting::GetInstance()->GetConfigDir() + "Profile.ini");
}

// Replaces the path set in the constructor. It has to be called before the first show, when
// OnInitDialog loads the names.
void CDlgLogin::SetProfilePath(const std::string& path) { m_pName->SetProfilePath(path); }

QString CDlgLogin::GetAppTitle() {
  const std::string path = lunoq::ProgramDir() + "custom.def";
  return QString::fromStdString(lunoq::profile::GetString("settings", "app_title", "Lunoq Player", path));
}

// The set-up runs once, at the first show and before the base class handles it; a later show keeps
// what the user has typed.
void CDlgLogin::showEvent(QShowEvent* e) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(e);
}

bool CDlgLogin::OnInitDialog() {
  const QString theme = QString::fromStdString(lunoq::ProgramDir()) + "Theme/";
  // The "_ex" picture wins when it exists as a file; a folder of that name does not count. If
  // neither picture loads, the pixmap stays null and paintEvent draws a gradient.
  const QFileInfo ex(theme + "login_bg_ex.png");
  m_background.load(ex.exists() && !ex.isDir() ? ex.filePath() : theme + "login_bg.png");
  for (CCxTextButton* b : {m_pOk, m_pCancel}) {
    const QRect rect = b->geometry();
    b->LoadImages();
    b->setGeometry(rect);
  }
  m_pOk->SetText(LangText(10001));
  m_pCancel->SetText(LangText(10002));
  m_pNameLabel->setText(LangText(20104));
  m_pPasswordLabel->setText(LangText(10653));
  for (QLabel* l : {m_pNameLabel, m_pPasswordLabel}) SetTextColour(l, RGB(230, 233, 239));
  // The key and the value format say where the remembered names are stored, so they are set before
  // LoadMRU reads them.
  m_pName->SetMRURegKey("Player-User");
  m_pName->SetMRUValueFormat("#%d");
  m_pName->SetAutoRefreshAfterAdd(true);
  m_pName->SetAutoSaveAfterAdd(true);
  m_pName->SetAutoSaveOnDestroy(false);
  m_pName->LoadMRU();
  m_pName->RefreshCtrl();
  if (m_pName->count() > 0) m_pName->setCurrentIndex(0);
  // With a remembered name filled in, only the password is left to type, so the focus goes there.
  if (m_pName->currentText().isEmpty()) {
    m_pName->setFocus();
  } else {
    m_pPassword->setFocus();
  }
  setWindowTitle(GetAppTitle());
  ShowDelay();
  return false;  // the focus is set
}

// Shows the wait before the next login in whole seconds, rounded up so that a short wait never
// reads as 0: 1 ms gives 1, 1000 ms gives 1 and 1001 ms gives 2. The text is set once for each
// call and does not count down by itself.
void CDlgLogin::ShowDelay() {
  const uint32_t ms = Users().NextLoginDelayMs();
  if (ms == 0) {
    m_pDelay->hide();
    return;
  }
  m_pDelay->setText(LangText(20193).arg((ms + 999) / 1000));
  m_pDelay->show();
}

void CDlgLogin::OnOK() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_strUser = m_pName->currentText();
  m_strPassword = m_pPassword->text();
  ShowDelay();
  // Login runs on this thread, so the line is painted now; an ordinary update would wait for the
  // event loop until Login has returned.
  m_pDelay->repaint();
  const bool ok = Users().Login(U8(m_strUser), U8(m_strPassword));
  // Restored before any message box opens and on every path, as each override cursor needs its own
  // restore.
  QApplication::restoreOverrideCursor();
  m_strPassword.fill(u'\0');
  m_strPassword.clear();
  if (!ok) {
    Message(this, 20100);
    ShowDelay();
    return;
  }
  if (Users().IsPasswordChangeRequired()) {
    // The default administrator password: a new one is set first.
    Users().SetCurrentUser(U8(m_strUser));
    // The user was made current just above because this dialog's OnOK checks the current password
    // against the current user's name.
    CDlgUserInfo change(this);
    change.SetMode(CDlgUserInfo::kModify);
    change.SetUserInfo(m_strUser);
    // Accepting the dialog is not enough: the requirement itself is asked for again. If it still
    // stands, the current user is cleared and the login window stays open.
    if (change.exec() != QDialog::Accepted || Users().IsPasswordChangeRequired()) {
      Users().SetCurrentUser("");
      return;
    }
  }
  // Reached only after a successful login, so a mistyped name does not enter the remembered list.
  m_pName->AddToMRU(U8(m_strUser).c_str());
  Users().SetCurrentUser(U8(m_strUser));
  WriteOperationLog(kOperationLogin, GetComputerInfoText());
  accept();
}

void CDlgLogin::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_background.isNull()) {
    GradientFillV(&painter, rect(), RGB(44, 50, 61), RGB(28, 32, 39));
  } else {
    painter.drawPixmap(rect(), m_background);
  }
}

// The rounded outline depends on the window's size, so it is made again after each resize.
void CDlgLogin::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  SetRoundWindowRgn(this);
}

// The window has no frame to drag it by, so the mouse moves it from its own surface. A press at
// (500, 300) on a window at (400, 250) keeps the offset (100, 50); moving the mouse to (520, 310)
// then puts the window at (420, 260).
void CDlgLogin::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CDlgLogin::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - m_dragOffset);
}

// ---- user dialog ----

CDlgUserInfo::CDlgUserInfo(QWidget* parent) : CDlgPopupBase(182, parent) { setFont(DialogFont()); }

// The mode decides which controls are made, so SetMode has to come before this runs. Rows are 17
// units apart, and the extra row for the current password makes the dialog, the frame and the
// button position 17 units larger: 127 against 110 for the height.
int CDlgUserInfo::OnCreateClient() {
  const CDialogUnits du(font());
  const bool modify = m_nMode == kModify;
  resize(du.X(235), du.Y(modify ? 127 : 110));
  auto* frame = Make<QGroupBox>(this, du, 1265, 2, 17, 228, modify ? 106 : 89);
  // The frame is a sibling of the fields and covers the same area, so it is kept behind them.
  frame->lower();
  MakeLabel(this, du, 1241, 18, 35, 60, 8, Qt::AlignLeft)->setText(LangText(20104));
  MakeLabel(this, du, 1242, 18, 52, 60, 8, Qt::AlignLeft)->setText(LangText(10653));
  MakeLabel(this, du, 1243, 18, 69, 60, 8, Qt::AlignLeft)->setText(LangText(20115));
  m_pName = Make<QLineEdit>(this, du, account_ids::kInfoName, 82, 32, 118, 14);
  m_pPassword = Make<QLineEdit>(this, du, account_ids::kInfoPassword, 82, 49, 118, 14);
  m_pConfirm = Make<QLineEdit>(this, du, account_ids::kInfoConfirm, 82, 66, 118, 14);
  for (QLineEdit* e : {m_pName, m_pPassword, m_pConfirm}) e->setMaxLength(kMaxChars);
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pConfirm->setEchoMode(QLineEdit::Password);
  // Only this mode has the field for the current password; OnOK tests the pointer before reading
  // it.
  if (modify) {
    m_pCurrentLabel = MakeLabel(this, du, 1248, 18, 86, 60, 8, Qt::AlignLeft);
    m_pCurrentLabel->setText(LangText(20191));
    m_pCurrent = Make<QLineEdit>(this, du, account_ids::kInfoCurrent, 82, 83, 118, 14);
    m_pCurrent->setEchoMode(QLineEdit::Password);
    m_pCurrent->setMaxLength(CDlgLogin::kMaxPasswordChars);
  }
  const int buttonsY = modify ? 106 : 89;
  m_pOk = MakeButton(this, du, IDOK, 151, buttonsY, 50, 14, 10001);
  m_pCancel = MakeButton(this, du, IDCANCEL, 83, buttonsY, 50, 14, 10003);
  m_pOk->setDefault(true);
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
  return 0;
}

bool CDlgUserInfo::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  if (m_nMode == kModify) {
    // The name tells which account is changed, so it can be seen but not edited here.
    m_pName->setEnabled(false);
    setWindowTitle(LangText(20105));
  } else {
    setWindowTitle(LangText(20113));
  }
  m_pName->setText(m_strName);
  return true;
}

// Checks run from the cheapest on: empty fields, then the repeated password, then the user
// manager. Each failure returns without accept(), so the dialog stays open with the input in
// place.
void CDlgUserInfo::OnOK() {
  m_strName = m_pName->text();
  m_strPassword = m_pPassword->text();
  m_strConfirm = m_pConfirm->text();
  const QString current = m_pCurrent ? m_pCurrent->text() : QString();
  if (m_strName.isEmpty() || m_strPassword.isEmpty() || m_strConfirm.isEmpty() ||
      (m_nMode == kModify && current.isEmpty())) {
    Message(this, 20100);
    return;
  }
  if (m_strConfirm != m_strPassword) {
    Message(this, 20107);
    return;
  }
  const std::string name = U8(m_strName);
  if (m_nMode == kModify) {
    // The one making the change proves who they are (a failed check counts
    // as a failed login).
    const std::string who = Users().GetCurrentUserName().empty() ? name : Users().GetCurrentUserName();
    // When an administrator changes another user's password, the current password asked for is the
    // administrator's own, not that user's. With nobody logged in, the name in the dialog is
    // checked instead.
    if (!Users().Login(who, U8(current))) {
      Message(this, 20100);
      return;
    }
  } else {
    std::map<std::string, std::string> users;
    Users().GetUsers(users);
    std::string admin;
    Users().GetBuiltinAdminName(admin);
    // A name counts as taken when it is stored or is the built-in administrator's, which may not
    // be stored yet. Only a Yes goes on, and the call below then gets the existing name.
    if ((users.count(name) || name == admin) && Message(this, 20192, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }
  if (!Users().AddOrModifyUser(name, U8(m_strPassword))) return;
  // The user list writes the entries of what it adds and changes; the top
  // bar's password change writes none.
  Message(this, 20109);
  accept();
}

// ---- user list ----

CDlgUserMgr::CDlgUserMgr(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // QDialog's constructor turns a plain widget's flags into a window's: a
  // list made as a part of another window (the settings' user panel) takes
  // them again.
  if ((flags & Qt::WindowType_Mask) == Qt::Widget) setWindowFlags(flags);
  setFont(DialogFont());
  const CDialogUnits du(font());
  resize(du.X(310), du.Y(155));
  auto* frame = Make<QGroupBox>(this, du, 1265, 5, 0, 303, 148);
  frame->setTitle(LangText(20106));
  m_pList = Make<CXListCtrl>(this, du, account_ids::kMgrList, 15, 18, 214, 119);
  m_pAdd = MakeButton(this, du, account_ids::kMgrAdd, 242, 18, 50, 14, 20110);
  m_pDelete = MakeButton(this, du, account_ids::kMgrDelete, 242, 37, 50, 14, 20112);
  m_pModify = MakeButton(this, du, account_ids::kMgrModify, 242, 56, 50, 14, 20111);
  m_pAdd->setAutoDefault(false);
  connect(m_pAdd, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pDelete, &QPushButton::clicked, this, [this] { OnDeleteUser(); });
  connect(m_pModify, &QPushButton::clicked, this, [this] { OnModifyUser(); });
  // Called from the constructor and not at the first show, so the list is already filled when it
  // is built into another window.
  OnInitDialog();
}

void CDlgUserMgr::showEvent(QShowEvent* e) { QDialog::showEvent(e); }

bool CDlgUserMgr::OnInitDialog() {
  setWindowTitle(LangText(20106));
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->InsertColumn(0, LangText(20104), HDF_LEFT, 280);
  RefreshUserList();
  return true;
}

// Rebuilds the list from the stored accounts. The map keeps the rows sorted by name, and the
// selection goes back to the first row, which exists because the administrator is put in.
void CDlgUserMgr::RefreshUserList() {
  m_pList->DeleteAllItems();
  std::map<std::string, std::string> users;
  Users().GetUsers(users);
  // The built-in administrator is an account before its first login stores
  // it: it is listed whether stored or not.
  std::string admin;
  Users().GetBuiltinAdminName(admin);
  // emplace leaves an entry that is already there alone, so a stored administrator is not listed
  // twice.
  users.emplace(admin, std::string());
  int row = 0;
  for (const auto& entry : users) m_pList->InsertItem(row++, QString::fromStdString(entry.first));
  m_pList->selectRow(0);
}

QString CDlgUserMgr::SelectedName() const {
  const QModelIndexList rows = m_pList->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {};
  return m_pList->GetItemText(rows.first().row(), 0);
}

// A runner, when set, takes the place of exec(); its result is compared with QDialog::Accepted in
// the same way.
int CDlgUserMgr::RunUserInfo(CDlgUserInfo& dialog) { return m_runner ? m_runner(dialog) : dialog.exec(); }

// Serves the Add button. The right is checked in each handler because the list can also be part of
// another window, without passing through OpenUserManager.
void CDlgUserMgr::OnOK() {
  if (!Users().IsCurrentUserAdmin()) return;
  CDlgUserInfo dialog(this);
  dialog.SetMode(CDlgUserInfo::kAdd);
  if (RunUserInfo(dialog) != QDialog::Accepted) return;
  RefreshUserList();
  WriteOperationLog(kOperationAddUser, U8(dialog.GetUserName()));
}

void CDlgUserMgr::OnModifyUser() {
  if (!Users().IsCurrentUserAdmin()) return;
  const QString name = SelectedName();
  if (name.isEmpty()) {
    Message(this, 20108);
    return;
  }
  CDlgUserInfo dialog(this);
  dialog.SetMode(CDlgUserInfo::kModify);
  dialog.SetUserInfo(name);
  // The list is not refreshed, since this mode cannot change the name.
  if (RunUserInfo(dialog) == QDialog::Accepted) WriteOperationLog(kOperationPasswordChanged, U8(name));
}

void CDlgUserMgr::OnDeleteUser() {
  if (!Users().IsCurrentUserAdmin()) return;
  const QString name = SelectedName();
  if (name.isEmpty()) {
    Message(this, 20108);
    return;
  }
  // The account in use is not deleted; the button does nothing for it and asks nothing.
  if (Users().IsCurrentUser(U8(name))) return;
  if (Message(this, 20114, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  // When the deletion is refused, the list stays as it is and no log entry is written.
  if (!Users().DeleteUser(U8(name))) return;
  RefreshUserList();
  WriteOperationLog(kOperationDeleteUser, U8(name));
}

// Opens the list for an administrator only. The command number is used just for the log line, and
// a refusal returns IDCANCEL, the same value as a list closed without being accepted.
int OpenUserManager(QWidget* parent, int command, const CDlgUserMgr::UserInfoRunner& runner) {
  if (!Users().IsCurrentUserAdmin()) {
    GetLogFile()->WriteLog(kLogError, "user manager (command %d) refused: the current user is not the administrator",
                           command);
    lunoq::ui::ShowMessageBox(parent, LangText(20190), LangText(20106), MB_OK | MB_ICONWARNING);
    return IDCANCEL;
  }
  CDlgUserMgr dialog(parent);
  dialog.SetUserInfoRunner(runner);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ---- recording password ----

// Top-most from the start: a window's flags change only while it is hidden
// (changing them hides it, which would leave a modal run with no window).
CDlgPassword::CDlgPassword(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setFont(DialogFont());
  const CDialogUnits du(font());
  resize(du.X(195), du.Y(120));
  Make<QGroupBox>(this, du, 1101, 7, 2, 181, 91);
  auto* notice = MakeLabel(this, du, 1102, 10, 10, 174, 8, Qt::AlignLeft);
  notice->setText(LangText(10652));
  SetTextColour(notice, RGB(200, 0, 0));
  m_pRecording = Make<QLineEdit>(this, du, account_ids::kPwdRecording, 10, 21, 174, 20);
  m_pRecording->setReadOnly(true);
  SetTextColour(m_pRecording, RGB(0, 0, 200));
  MakeLabel(this, du, 1103, 10, 48, 43, 8, Qt::AlignRight)->setText(LangText(10653));
  m_pPassword = Make<QLineEdit>(this, du, account_ids::kPwdPassword, 56, 45, 98, 14);
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pPassword->setMaxLength(kMaxChars);
  m_pRemember = Make<QCheckBox>(this, du, account_ids::kPwdRemember, 56, 65, 86, 10);
  m_pRemember->setText(LangText(10654));
  m_pPrompt = MakeLabel(this, du, account_ids::kPwdPrompt, 10, 80, 174, 8,
                        Qt::AlignHCenter);  // wide enough for the English text
  SetTextColour(m_pPrompt, RGB(200, 0, 0));
  auto* ok = MakeButton(this, du, IDOK, 46, 99, 50, 14, 10001);
  auto* cancel = MakeButton(this, du, IDCANCEL, 101, 99, 50, 14, 10003);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  m_nRemember = CSetting::GetInstance()->GetSavePassword();
}

// The set-up waits for the first show, so the recording name and the retry state given after
// construction are still taken in.
void CDlgPassword::showEvent(QShowEvent* e) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(e);
}

bool CDlgPassword::OnInitDialog() {
  setWindowTitle(LangText(10651));
  // A retry shows a different prompt from the first attempt, whose prompt is the same text as the
  // title.
  m_pPrompt->setText(LangText(m_nRetry ? 10685 : 10651));
  m_pRecording->setText(m_strRecording);
  m_pRemember->setChecked(m_nRemember != 0);
  m_pPassword->setFocus();  // the user types the password at once
  raise();
  activateWindow();
  return true;
}

void CDlgPassword::OnOK() {
  m_strPassword = m_pPassword->text();
  m_nRemember = m_pRemember->isChecked() ? 1 : 0;
  // An empty password stops here, before either setting is touched, and leaves the prompt open.
  if (m_strPassword.isEmpty()) {
    Message(this, 10655);
    return;
  }
  // Both values are handed over before accept() ends the modal run, so they are in the settings
  // when exec() returns.
  CSetting::GetInstance()->SetSavePassword(m_nRemember);
  CSetting::GetInstance()->AddAuthPasswordText(m_strPassword.toStdString());
  accept();
}
