// The save rule over the remembered recording passwords, as the settings
// store offers it: additions and removals reach "authz.dat" only while
// [PASSWORD] SAVE is non-zero; clearing always rewrites (deletes) the file.
// The settings store owns one of these and forwards its own calls to it.
#pragma once

#include <string>
#include <vector>

#include "LunoqPlayer/accounts/AccountSettings.h"
#include "LunoqPlayer/accounts/AuthPasswordList.h"

class CRememberedPasswords {
 public:
  // settings may be null: SAVE is then 1 and the default scramble key is used.
  explicit CRememberedPasswords(IAccountSettings* settings);

  // Loads the file once at start-up (path: the user data folder + "authz.dat").
  bool Load(const std::string& path);

  // The entries as one contiguous array, null when there is none. The
  // pointer stays valid until the next change; other threads use CopyAuthPasswords.
  const ST_AuthPasswordEntry* GetAuthPasswords() const;
  int GetAuthPasswordCount() const;
  std::vector<ST_AuthPasswordEntry> CopyAuthPasswords() const;

  // Each returns false when the list changed but the file could not be written.
  bool AddAuthPassword(ST_AuthPasswordEntry& entry);
  bool AddAuthPasswordText(const std::string& password);
  bool RemoveAuthPassword(const std::string& password);
  bool ClearAuthPasswords();

  CAuthPasswordList& List() { return m_list; }

 private:
  bool SaveWhenAsked();

  IAccountSettings* m_pSettings;
  CAuthPasswordList m_list;
};
