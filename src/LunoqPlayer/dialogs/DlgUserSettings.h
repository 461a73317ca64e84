// The user settings panel: the password change of the logged-in user and,
// for the built-in administrator only, the user list below it. Both act at
// once through their own buttons; the panel saves nothing itself. The user
// list is made only for the administrator, and its commands check the
// administrator again when they run.
#pragma once

#include "LunoqPlayer/dialogs/DlgSettings.h"

class CDlgUserMgr;

class CDlgUserSettings : public CDlgSettingsPanelBase {
 public:
  static constexpr unsigned kTemplateId = 222;
  static constexpr int kUserListGap = 10;

  CDlgUserSettings(QWidget* parent, const CSettingsEnv* env);

  bool OnSave() override { return true; }
  QWidget* PasswordChange() const { return m_pModifyPwd; }
  CDlgUserMgr* UserManager() const { return m_pUserMgr; }

 protected:
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* e) override;
  void OnSize(int cx, int cy);

 private:
  CDlgUserMgr* m_pUserMgr = nullptr;
  QWidget* m_pModifyPwd = nullptr;
};
