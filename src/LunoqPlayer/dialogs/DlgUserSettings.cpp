/*
 * Stacks a password form above a user list and fits both to the panel's width. The form comes from
 * the environment's passwordChange callback for the current user name, which is empty when there
 * is no user manager. Both pointers may stay null, so the layout checks each one.
 */
#include "LunoqPlayer/dialogs/DlgUserSettings.h"

#include <QResizeEvent>

#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/dialogs/DlgModifyPwd.h"

CDlgUserSettings::CDlgUserSettings(QWidget* parent, const CSettingsEnv* env)
    : CDlgSettingsPanelBase(kTemplateId, parent, env) {}

bool CDlgUserSettings::OnInitDialog() {
  CUserMgr* users = CUserMgr::GetInstance();
  const QString user = users ? QString::fromStdString(users->GetCurrentUserName()) : QString();
  m_pModifyPwd = Env().passwordChange(this, user);
  if (m_pModifyPwd) {
    // Made as a child of the panel (SettingsEnv): no flags to change here.
    m_pModifyPwd->move(0, 0);
    if (auto* dialog = dynamic_cast<CDlgModifyPwd*>(m_pModifyPwd)) dialog->Create();
    else m_pModifyPwd->show();
  }
  // Only the administrator's panel holds the user list at all.
  if (users && users->IsCurrentUserAdmin()) {
    m_pUserMgr = new CDlgUserMgr(this, Qt::Widget);
    m_pUserMgr->show();
  }
  // Earlier resizes found no controls to place, so the layout is done once here.
  OnSize(width(), height());
  return true;
}

void CDlgUserSettings::resizeEvent(QResizeEvent* e) {
  CDlgSettingsPanelBase::resizeEvent(e);
  OnSize(e->size().width(), e->size().height());
}

void CDlgUserSettings::OnSize(int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  if (m_pModifyPwd) m_pModifyPwd->setGeometry(0, m_pModifyPwd->y(), cx, m_pModifyPwd->height());
  if (!m_pUserMgr) return;
  // bottom() is the last row inside the form, hence the + 1: a form 120 high at y 0 ends at 119,
  // and the list starts at 130.
  const int top = m_pModifyPwd ? m_pModifyPwd->geometry().bottom() + 1 + kUserListGap : 0;
  m_pUserMgr->setGeometry(0, top, cx, std::max(0, cy - top));
}
