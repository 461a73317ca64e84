// The map parameter dialog: how the map page loads (online with a key, or
// from a local map server with its address and port) and the map key. OK
// hands the values back to the caller's four targets, only after a change
// of the load mode, the port or the key. The key is shown masked.
#pragma once

#include <QString>

#include <string>

#include "LunoqPlayer/skin/DlgPopupBase.h"

class QLabel;
class QLineEdit;
class CMyComboBox;
class CCxTextButton;

namespace map_param_ids {
inline constexpr int kLoadMode = 1141;
inline constexpr int kIpAddress = 1341;
inline constexpr int kPort = 1346;
inline constexpr int kKey = 1347;
inline constexpr int kAddress = 1361;
}  // namespace map_param_ids

inline constexpr int kMaxMapPort = 65535;

class CMApAddParam : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 192;

  explicit CMApAddParam(QWidget* parent = nullptr);

  void SetTargets(int* loadMode, std::string* address, int* port, std::string* key);
  void OnOK();
  void OnLoadModeChanged();
  bool IsChanged() const { return m_bChanged; }

  CMyComboBox* LoadModeCombo() const { return m_cmbLoadMode; }
  QLineEdit* PortEdit() const { return m_editPort; }
  QLineEdit* KeyEdit() const { return m_editKey; }
  QLineEdit* AddressEdit() const { return m_editAddress; }
  QLineEdit* IpAddress() const { return m_ipAddress; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  void EnableByMode();
  // The port edit as a number in 0..65535; false otherwise.
  bool ReadPort(int& port) const;

  CMyComboBox* m_cmbLoadMode = nullptr;
  QLineEdit* m_ipAddress = nullptr;
  QLineEdit* m_editPort = nullptr;
  int m_nPort = 0;
  QLineEdit* m_editKey = nullptr;
  CCxTextButton* m_btnOk = nullptr;
  CCxTextButton* m_btnCancel = nullptr;
  bool m_bChanged = false;
  int* m_pLoadMode = nullptr;
  std::string* m_pAddress = nullptr;
  int* m_pPort = nullptr;
  std::string* m_pKey = nullptr;
  QString m_strAddress;
  QLineEdit* m_editAddress = nullptr;
  bool m_bInit = false;
};
