// The dialogs of the accounts: the login at start-up (CDlgLogin), adding a
// user or changing a password (CDlgUserInfo), the user list (CDlgUserMgr)
// and the prompt for a protected recording's password (CDlgPassword). Texts
// come from the language table by id; message boxes go through the window
// layer's ShowMessageBox, so tests answer them.
//
// The user list opens for the administrator only, checked by every entry
// point (OpenUserManager); changing a password asks for the current one
// first; adding a user over an existing name asks before the password is
// replaced.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include "LunoqPlayer/skin/DlgPopupBase.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class CMRUComboBox;
class CXListCtrl;
class CCxTextButton;
class CUserMgr;

// Control ids of the templates.
namespace account_ids {
inline constexpr int kLoginName = 1141;
inline constexpr int kLoginPassword = 1098;
inline constexpr int kInfoName = 1244;
inline constexpr int kInfoPassword = 1245;
inline constexpr int kInfoConfirm = 1246;
inline constexpr int kInfoCurrent = 1247;  // the current password when changing it
inline constexpr int kMgrList = 1239;
inline constexpr int kMgrAdd = 1;
inline constexpr int kMgrDelete = 1257;
inline constexpr int kMgrModify = 1240;
inline constexpr int kPwdRecording = 1350;
inline constexpr int kPwdPassword = 1098;
inline constexpr int kPwdRemember = 1099;
inline constexpr int kPwdPrompt = 1453;
}  // namespace account_ids

// Cancel ends the run before the main window; the application's exit
// writes the run's one exit entry.
class CDlgLogin : public QDialog {
 public:
  static constexpr int kMaxPasswordChars = 128;

  explicit CDlgLogin(QWidget* parent = nullptr);
  // The profile file of the recent-user list (default: "Profile.ini" in the
  // configuration folder).
  void SetProfilePath(const std::string& path);
  static QString GetAppTitle();

  CMRUComboBox* NameBox() const { return m_pName; }
  QLineEdit* PasswordEdit() const { return m_pPassword; }
  CCxTextButton* OkButton() const { return m_pOk; }
  QLabel* DelayLabel() const { return m_pDelay; }

  bool OnInitDialog();
  void OnOK();

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void ShowDelay();

  QString m_strPassword;
  QString m_strUser;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  CMRUComboBox* m_pName = nullptr;
  QLineEdit* m_pPassword = nullptr;
  QLabel* m_pNameLabel = nullptr;
  QLabel* m_pPasswordLabel = nullptr;
  QLabel* m_pDelay = nullptr;
  QPixmap m_background;
  bool m_bInitDone = false;
  QPoint m_dragOffset;
};

class CDlgUserInfo : public CDlgPopupBase {
 public:
  static constexpr int kMaxChars = 16;
  enum Mode { kAdd = 0, kModify = 1 };

  explicit CDlgUserInfo(QWidget* parent = nullptr);
  void SetMode(int mode) { m_nMode = mode; }
  void SetUserInfo(const QString& name) { m_strName = name; }
  QString GetUserName() const { return m_strName; }
  QString GetPassword() const { return m_strPassword; }

  QLineEdit* NameEdit() const { return m_pName; }
  QLineEdit* PasswordEdit() const { return m_pPassword; }
  QLineEdit* ConfirmEdit() const { return m_pConfirm; }
  QLineEdit* CurrentEdit() const { return m_pCurrent; }
  CCxTextButton* OkButton() const { return m_pOk; }

  void OnOK();

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  int m_nMode = kAdd;
  QString m_strPassword, m_strConfirm, m_strName;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  QLineEdit* m_pName = nullptr;
  QLineEdit* m_pPassword = nullptr;
  QLineEdit* m_pConfirm = nullptr;
  QLineEdit* m_pCurrent = nullptr;
  QLabel* m_pCurrentLabel = nullptr;
};

class CDlgUserMgr : public QDialog {
 public:
  // flags: Qt::Widget for the panel of the user settings, which holds it.
  explicit CDlgUserMgr(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);
  CXListCtrl* List() const { return m_pList; }

  void RefreshUserList();
  void OnOK();  // add
  void OnModifyUser();
  void OnDeleteUser();
  // How the add and modify buttons run the user dialog (tests script it).
  using UserInfoRunner = std::function<int(CDlgUserInfo&)>;
  void SetUserInfoRunner(UserInfoRunner runner) { m_runner = std::move(runner); }

 protected:
  void showEvent(QShowEvent* e) override;
  bool OnInitDialog();

 private:
  int RunUserInfo(CDlgUserInfo& dialog);
  QString SelectedName() const;

  CXListCtrl* m_pList = nullptr;
  CCxTextButton* m_pAdd = nullptr;
  CCxTextButton* m_pDelete = nullptr;
  CCxTextButton* m_pModify = nullptr;
  bool m_bInitDone = false;
  UserInfoRunner m_runner;
};

// The entry points of the user list (the top bar's command 32786 and the
// configuration dialog's command 1247): only the administrator gets it;
// anyone else is told so (text 20190) and IDCANCEL is returned.
inline constexpr int kCommandUserManager = 32786;
inline constexpr int kCommandConfigUserManager = 1247;
int OpenUserManager(QWidget* parent, int command, const CDlgUserMgr::UserInfoRunner& runner = {});

class CDlgPassword : public QDialog {
 public:
  static constexpr int kMaxChars = 16;

  explicit CDlgPassword(QWidget* parent = nullptr);
  void SetAppFlag(int flag) { m_nRetry = flag; }
  void SetRecordingText(const QString& text) { m_strRecording = text; }
  QString GetPassword() const { return m_strPassword; }

  QLineEdit* PasswordEdit() const { return m_pPassword; }
  QCheckBox* RememberBox() const { return m_pRemember; }
  QLabel* PromptLabel() const { return m_pPrompt; }

  bool OnInitDialog();
  void OnOK();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  int m_nRetry = 0;
  int m_nRemember = 0;
  QString m_strPassword;
  QString m_strRecording;
  QLineEdit* m_pRecording = nullptr;
  QLineEdit* m_pPassword = nullptr;
  QCheckBox* m_pRemember = nullptr;
  QLabel* m_pPrompt = nullptr;
  bool m_bInitDone = false;
};
