// User accounts of the main program: the accounts of the current user kept
// in the registry store under "Software\Marvane\" (one text value per
// account, named by the user), the login switch "Authentication" under
// "Software\Marvane\Auth", the built-in administrator "admin" and the user
// logged in for the rest of the run.
//
// Passwords are stored in the one-way form of PasswordHash.h. A password
// kept in clear by an earlier store still logs in once and is rewritten in
// the one-way form by that login. A login with the administrator's default
// password succeeds but leaves the account in the must-change state until a
// new password is set. Failed logins are reported (log line and the
// failed-login sink) and slowed down by a growing delay.
//
// Names and passwords are UTF-8; the registry store is spoken to in its
// wide form, so the stored values are those of earlier versions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LunoqPlayer/accounts/AccountSettings.h"
#include "helper/Lock.h"
#include "helper/StaticObject.h"
#include "platform/Registry.h"

inline constexpr const wchar_t* kUserKey = L"Software\\Marvane\\";
inline constexpr const wchar_t* kAuthKey = L"Software\\Marvane\\Auth";
inline constexpr const wchar_t* kAuthValue = L"Authentication";
inline constexpr const char* kBuiltinAdminName = "admin";
// A stored account value longer than this is not read.
inline constexpr size_t kMaxPasswordValueBytes = 512;

// The delay before a login is checked once several logins in a row failed:
// the first kFreeFailures failures cost nothing, then kFirstDelayMs doubling
// with every further failure up to kMaxDelayMs.
struct LoginDelayPolicy {
  uint32_t freeFailures = 3;
  uint32_t firstDelayMs = 1000;
  uint32_t maxDelayMs = 16000;
};

class CUserMgr : public CStaticObject<CUserMgr> {
 public:
  using Sleeper = std::function<void(uint32_t ms)>;
  using FailedLoginSink = std::function<void(const std::string& name)>;

  // settings may be null: the defaults of AccountSettings.h are used.
  // iterations: PBKDF2 count for passwords written from now on.
  explicit CUserMgr(lunoq::Registry& store = lunoq::Registry::CurrentUser(), IAccountSettings* settings = nullptr,
                    uint32_t iterations = 0 /* 0: the default count */);
  ~CUserMgr() override;
  CUserMgr(const CUserMgr&) = delete;
  CUserMgr& operator=(const CUserMgr&) = delete;

  bool IsAuthenticationEnabled();
  bool SetAuthenticationEnabled(int on);

  bool ReadUserPassword(const std::string& name, std::string& stored);
  bool WriteUser(const std::string& name, const std::string& password);
  bool DeleteUserValue(const std::string& name);
  void LoadUsers();

  bool Login(const std::string& name, const std::string& password);
  bool AddOrModifyUser(const std::string& name, const std::string& password);
  bool DeleteUser(const std::string& name);
  void GetUsers(std::map<std::string, std::string>& users);
  // The account names alone, ordered by name (no stored password leaves).
  void GetUserNames(std::vector<std::string>& names);

  void GetBuiltinAdminName(std::string& name);
  bool IsBuiltinAdminLogin(const std::string& name, const std::string& password);
  bool IsAdmin(const std::string& name);

  std::string GetCurrentUserName();
  void SetCurrentUser(const std::string& name);
  bool IsCurrentUser(const std::string& name);
  bool IsCurrentUserAdmin();

  // True after a successful login with the administrator's default
  // password, until a different password is set for that account; the
  // login dialog then asks for a new password before anything else.
  bool IsPasswordChangeRequired() const { return !m_strMustChangeUser.empty(); }
  const std::string& PasswordChangeUser() const { return m_strMustChangeUser; }

  // Failed logins in a row since the last successful one.
  uint32_t FailedLoginCount() const { return m_nFailedLogins; }
  // The delay the next login waits before it is checked.
  uint32_t NextLoginDelayMs() const;
  void SetLoginDelayPolicy(const LoginDelayPolicy& policy) { m_delayPolicy = policy; }
  // The sleeper waits the delay (default: the calling thread sleeps).
  void SetSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
  // Told the name of every failed login (default: operation-log entry
  // kOperationLoginFailed with the name as description).
  void SetFailedLoginSink(FailedLoginSink sink) { m_failedLoginSink = std::move(sink); }

 private:
  const std::string& AdminPassword();
  bool FindAccountValue(const std::string& name, lunoq::RegValue* value, bool* otherSpelling);
  bool CheckStored(const std::string& stored, const std::string& password);
  void NoteFailure(const std::string& name);

  CMutexLock m_lock;
  std::map<std::string, std::string> m_mapUsers;
  std::string m_strAdminName;
  std::string m_strAdminPassword;
  bool m_bAdminPasswordRead = false;
  std::string m_strCurrentUser;

  lunoq::Registry& m_store;
  IAccountSettings* m_pSettings;
  uint32_t m_nIterations;
  std::string m_strMustChangeUser;
  uint32_t m_nFailedLogins = 0;
  LoginDelayPolicy m_delayPolicy;
  Sleeper m_sleeper;
  FailedLoginSink m_failedLoginSink;
};
