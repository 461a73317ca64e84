// The password change inside the user settings panel: the logged-in user
// changes their own password, giving the current one first, and the
// administrator also switches the login at start-up on or off. Every
// handler checks who is logged in: only the administrator's clicks change
// the login switch, and only the administrator may change another account's
// password. Outcomes are told in message boxes: a field empty or the
// current password wrong (20100), the passwords differ (20107), the store
// refused the change (20116), changed (20109, operation-log entry 80 with
// the user name). It is part of the panel: OK and Cancel leave it open.
#pragma once

#include <QDialog>
#include <QString>

class CCxTextButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CDlgModifyPwd : public QDialog {
 public:
  static constexpr unsigned kTemplateId = 189;
  static constexpr int kIdUserName = 1244;
  static constexpr int kIdPassword = 1245;
  static constexpr int kIdConfirm = 1246;
  static constexpr int kIdCurrent = 1247;
  static constexpr int kIdLoginSwitch = 1234;
  static constexpr int kIdGroup = 1266;
  static constexpr int kMaxChars = 16;
  static constexpr int kTextFieldEmpty = 20100;
  static constexpr int kTextMismatch = 20107;
  static constexpr int kTextChanged = 20109;
  static constexpr int kTextNotSaved = 20116;

  explicit CDlgModifyPwd(QWidget* parent = nullptr);
  ~CDlgModifyPwd() override;

  void SetUserName(const QString& name) { m_strUserName = name; }
  void SetMode(int mode) { m_nMode = mode; }
  // The panel's Create: makes the child window and shows it.
  bool Create();

  void OnOK();
  void OnCancel();
  void OnLoginSwitch();
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

  QLineEdit* UserNameEdit() const { return m_pUserName; }
  QLineEdit* CurrentEdit() const { return m_pCurrent; }
  QLineEdit* PasswordEdit() const { return m_pPassword; }
  QLineEdit* ConfirmEdit() const { return m_pConfirm; }
  QCheckBox* LoginSwitch() const { return m_pLoginSwitch; }
  CCxTextButton* OkButton() const { return m_pOk; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool OnInitDialog();
  void ApplyLoginSwitch();
  void UpdateMembers();
  void UpdateEdits();
  void WipeSecrets();

  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  QString m_strUserName;
  QString m_strCurrent;
  QString m_strPassword;
  QString m_strConfirm;
  int m_nMode = 0;
  QLineEdit* m_pUserName = nullptr;
  QLineEdit* m_pCurrent = nullptr;
  QLineEdit* m_pPassword = nullptr;
  QLineEdit* m_pConfirm = nullptr;
  QCheckBox* m_pLoginSwitch = nullptr;
  QGroupBox* m_pGroup = nullptr;
  QLabel* m_pLabels[4] = {};
  bool m_bInitDone = false;
};
