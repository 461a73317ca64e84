/*
 * Applies each change to one password list in memory, then decides whether the list goes to disk.
 * A skipped or failed write therefore leaves the change in force for the running program. The save
 * setting is read anew at each addition or removal.
 */
#include "LunoqPlayer/accounts/RememberedPasswords.h"

#include <algorithm>
#include <cstring>

CRememberedPasswords::CRememberedPasswords(IAccountSettings* settings)
    : m_pSettings(settings),
      m_list(settings ? settings->GetAuthzScrambleKey() : std::string(kDefaultAuthzScrambleKey)) {}

bool CRememberedPasswords::Load(const std::string& path) { return m_list.Load(path); }

const ST_AuthPasswordEntry* CRememberedPasswords::GetAuthPasswords() const { return m_list.GetAt(0); }

int CRememberedPasswords::GetAuthPasswordCount() const { return m_list.GetCount(); }

std::vector<ST_AuthPasswordEntry> CRememberedPasswords::CopyAuthPasswords() const { return m_list.CopyEntries(); }

bool CRememberedPasswords::SaveWhenAsked() {
  int save = m_pSettings ? m_pSettings->GetSavePassword() : 1;
  // A write that the setting suppresses counts as success; Save is not called then.
  return save == 0 || m_list.Save();
}

bool CRememberedPasswords::AddAuthPassword(ST_AuthPasswordEntry& entry) {
  m_list.Add(entry);
  return SaveWhenAsked();
}

bool CRememberedPasswords::AddAuthPasswordText(const std::string& password) {
  ST_AuthPasswordEntry entry;
  std::memset(&entry, 0, sizeof entry);
  // Longer passwords are cut to kAuthMaxTextBytes; behind shorter ones the zeros set above remain.
  std::memcpy(entry.text, password.data(), std::min(password.size(), kAuthMaxTextBytes));
  return AddAuthPassword(entry);
}

bool CRememberedPasswords::RemoveAuthPassword(const std::string& password) {
  m_list.Remove(password.c_str());
  return SaveWhenAsked();
}

bool CRememberedPasswords::ClearAuthPasswords() {
  m_list.Clear();
  return m_list.Save();
}
