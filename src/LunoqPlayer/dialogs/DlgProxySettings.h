// The proxy through which the map page reaches its map server: on or off,
// HTTP or SOCKS5, address, port, user name and password, read from and
// written to the settings (section MAP). OK checks before it writes: an
// address when the proxy is on (text 11258), a port of 1 to 65535 (text
// 11268; with the proxy off an unusable port is left as stored), and a
// password that fits the stored form (at most 16 bytes, text 11269). The
// password is shown only as hidden characters, never logged, and stored
// in the accounts' protected form; nothing is written when a check fails.
#pragma once

#include <QString>

#include "LunoqPlayer/skin/DlgPopupBase.h"

class CCxTextButton;
class CMyComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;

class CDlgProxySettings : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 243;
  static constexpr int kIdEnable = 1405;
  static constexpr int kIdType = 1404;
  static constexpr int kIdTypeLabel = 1406;
  static constexpr int kIdAddress = 1409;
  static constexpr int kIdAddressLabel = 1407;
  static constexpr int kIdPort = 1410;
  static constexpr int kIdPortLabel = 1408;
  static constexpr int kIdUser = 1413;
  static constexpr int kIdUserLabel = 1411;
  static constexpr int kIdPassword = 1416;
  static constexpr int kIdPasswordLabel = 1415;
  static constexpr int kMaxPasswordChars = 16;
  static constexpr int kMaxPasswordBytes = 16;
  static constexpr int kTextNoAddress = 11258;
  static constexpr int kTextBadPort = 11268;
  static constexpr int kTextPasswordTooLong = 11269;

  explicit CDlgProxySettings(QWidget* parent = nullptr);
  ~CDlgProxySettings() override;
  int DoModal() { return exec(); }
  void reject() override { done(2); }  // Cancel, Esc, the close button: nothing written

  void OnOK();
  void EnableProxyControls(bool on);
  // The port text as stored: its leading digits, 0 when there are none.
  static int ParsePort(const QString& text);

  QCheckBox* EnableBox() const { return m_pEnable; }
  CMyComboBox* TypeList() const { return m_pType; }
  QLineEdit* AddressEdit() const { return m_pAddress; }
  QLineEdit* PortEdit() const { return m_pPort; }
  QLineEdit* UserEdit() const { return m_pUser; }
  QLineEdit* PasswordEdit() const { return m_pPassword; }
  CCxTextButton* OkButton() const { return m_pOk; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  void LoadSettings();
  void FitCheckBox();

  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  QCheckBox* m_pEnable = nullptr;
  CMyComboBox* m_pType = nullptr;
  QLineEdit* m_pAddress = nullptr;
  QLineEdit* m_pPort = nullptr;
  QLineEdit* m_pUser = nullptr;
  QLineEdit* m_pPassword = nullptr;
  QLabel* m_pLabels[5] = {};
  QString m_strPassword;
};
