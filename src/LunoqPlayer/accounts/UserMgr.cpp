/*
 * Mirrors the accounts of the registry store in a map and checks logins against that map. The
 * constructor fills the map from the store; afterwards AddOrModifyUser and DeleteUser change the
 * store first and the map only once that has succeeded, so a failed write leaves the old account
 * usable. Login reads the map, falls back to the built-in administrator when the name is not in
 * it, and keeps two pieces of state: the run of failures that sets the next delay, and the user
 * who must still change the default password. Login does not set the current user; SetCurrentUser
 * does.
 */
#include "LunoqPlayer/accounts/UserMgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "LunoqPlayer/accounts/PasswordHash.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"

using lunoq::accounts::EqualSecret;
using lunoq::accounts::IsHashedForm;
using lunoq::accounts::MakePasswordHash;
using lunoq::accounts::VerifyPasswordHash;

// The store is held by reference and must outlive this object. settings is not read here but at
// the first need of the administrator password, so it has to stay valid until then.
CUserMgr::CUserMgr(lunoq::Registry& store, IAccountSettings* settings, uint32_t iterations)
    : m_strAdminName(kBuiltinAdminName),
      m_store(store),
      m_pSettings(settings),
      m_nIterations(iterations ? iterations : lunoq::accounts::kDefaultIterations) {
  LoadUsers();
}

CUserMgr::~CUserMgr() = default;

// Read once and kept: a default password changed in the settings later is not seen by this object.
const std::string& CUserMgr::AdminPassword() {
  if (!m_bAdminPasswordRead) {
    m_strAdminPassword = m_pSettings ? m_pSettings->GetAdminDefaultPassword() : kDefaultAdminPassword;
    m_bAdminPasswordRead = true;
  }
  return m_strAdminPassword;
}

// Only the integer 1 switches authentication on. A missing value, one longer than 4 bytes or
// another number counts as off. Shorter data is padded with zeros: the single byte 01 gives 1,
// while the bytes 31 00 give 49 and so off.
bool CUserMgr::IsAuthenticationEnabled() {
  lunoq::RegValue value;
  if (!m_store.GetValue(kAuthKey, kAuthValue, &value)) return false;
  if (value.data.size() > 4) return false;
  uint8_t buffer[4] = {0, 0, 0, 0};
  if (!value.data.empty()) std::memcpy(buffer, value.data.data(), value.data.size());
  // The bytes are in little-endian order. The top byte is widened first, because shifting it as an
  // int by 24 could reach the sign bit.
  uint32_t word = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (uint32_t(buffer[3]) << 24);
  return word == 1;
}

// Any non-zero argument is stored as 1, since the reader accepts no other number as on.
bool CUserMgr::SetAuthenticationEnabled(int on) {
  // Stored as the registry has it: text-typed, but the 4 bytes of the integer.
  const uint8_t bytes[4] = {static_cast<uint8_t>(on ? 1 : 0), 0, 0, 0};
  if (!m_store.SetValue(kAuthKey, kAuthValue, lunoq::kRegSz, bytes, sizeof bytes)) {
    GetLogFile()->WriteLog(kLogError, "CUserMgr::SetAuthenticationEnabled: write to %s failed", m_store.Path().c_str());
    return false;
  }
  return true;
}

// The store matches value names without case; an account is only the value
// spelt exactly like the name, so that "Admin" never reads, overwrites or
// deletes the value of "admin".
bool CUserMgr::FindAccountValue(const std::string& name, lunoq::RegValue* value, bool* otherSpelling) {
  lunoq::RegValue found;
  // Cleared before the early returns, so that a caller sees true only for a name that really
  // differs in case.
  if (otherSpelling) *otherSpelling = false;
  const std::wstring wide = lunoq::Utf8ToWide(name);
  if (name.empty() || !m_store.GetValue(kUserKey, wide, &found)) return false;
  if (found.name != wide) {
    if (otherSpelling) *otherSpelling = true;
    return false;
  }
  if (value) *value = std::move(found);
  return true;
}

// Hands out the stored form, one-way or clear, not the password as typed. On false, stored keeps
// its old content; the size limit counts bytes, not characters.
bool CUserMgr::ReadUserPassword(const std::string& name, std::string& stored) {
  lunoq::RegValue value;
  if (!FindAccountValue(name, &value, nullptr)) return false;
  if (value.data.size() > kMaxPasswordValueBytes) return false;
  stored = lunoq::WideToUtf8(lunoq::RegBytesText(value.data));
  return true;
}

// Changes the store only; the callers bring the map up to date.
bool CUserMgr::WriteUser(const std::string& name, const std::string& password) {
  if (name.empty()) {
    GetLogFile()->WriteLog(kLogError, "CUserMgr::WriteUser: empty user name refused");
    return false;
  }
  bool otherSpelling = false;
  // The result is not needed: a new name and an exact match may both be written, and only another
  // spelling stops the write.
  FindAccountValue(name, nullptr, &otherSpelling);
  if (otherSpelling) {
    GetLogFile()->WriteLog(kLogError, "CUserMgr::WriteUser: \"%s\" refused, another account differs only in case",
                           name.c_str());
    return false;
  }
  std::string stored = MakePasswordHash(password, m_nIterations);
  // Without a hash nothing is written, and the value already in the store stays.
  if (stored.empty()) return false;
  // Written without a terminating NUL, as the accounts always were.
  std::vector<uint8_t> bytes = lunoq::RegTextBytes(lunoq::Utf8ToWide(stored), false);
  if (!m_store.SetValue(kUserKey, lunoq::Utf8ToWide(name), lunoq::kRegSz, bytes.data(), bytes.size())) {
    GetLogFile()->WriteLog(kLogError, "CUserMgr::WriteUser: write of user \"%s\" to %s failed", name.c_str(),
                           m_store.Path().c_str());
    return false;
  }
  return true;
}

bool CUserMgr::DeleteUserValue(const std::string& name) {
  if (!FindAccountValue(name, nullptr, nullptr)) return false;
  return m_store.DeleteValue(kUserKey, lunoq::Utf8ToWide(name));
}

// emplace keeps an entry that is already there, so a repeated call adds new names but neither
// refreshes a password nor drops a deleted account.
void CUserMgr::LoadUsers() {
  CAutoLock lock(&m_lock);
  std::vector<lunoq::RegValue> values;
  if (!m_store.EnumValues(kUserKey, &values)) return;
  for (const auto& v : values) {
    if (v.name.empty()) continue;  // the key's default value is no account
    m_mapUsers.emplace(lunoq::WideToUtf8(v.name), lunoq::WideToUtf8(lunoq::RegBytesText(v.data)));
  }
}

bool CUserMgr::CheckStored(const std::string& stored, const std::string& password) {
  if (IsHashedForm(stored)) return VerifyPasswordHash(password, stored);
  return EqualSecret(stored, password);
}

// With the default policy 0 to 2 failures give 0 ms, 3 give 1000, 4 give 2000, 5 give 4000, 6 give
// 8000, and 7 or more give 16000.
uint32_t CUserMgr::NextLoginDelayMs() const {
  if (m_nFailedLogins < m_delayPolicy.freeFailures) return 0;
  uint32_t steps = m_nFailedLogins - m_delayPolicy.freeFailures;
  uint64_t delay = m_delayPolicy.firstDelayMs;
  // The loop ends once the maximum is reached, so a long run of failures cannot overflow the
  // 64-bit delay. The min below cuts a last doubling that went past a maximum such as 10000.
  for (uint32_t i = 0; i < steps && delay < m_delayPolicy.maxDelayMs; ++i) delay *= 2;
  return static_cast<uint32_t>(std::min<uint64_t>(delay, m_delayPolicy.maxDelayMs));
}

// The counter is shared by all names, so changing the name does not shorten the delay. It is
// raised before the sink runs, and a sink replaces the operation-log entry.
void CUserMgr::NoteFailure(const std::string& name) {
  ++m_nFailedLogins;
  GetLogFile()->WriteLog(kLogError, "CUserMgr::Login: login of \"%s\" failed, %u in a row", name.c_str(),
                         m_nFailedLogins);
  if (m_failedLoginSink) m_failedLoginSink(name);
  else WriteOperationLog(kOperationLoginFailed, name);
}

bool CUserMgr::Login(const std::string& name, const std::string& password) {
  // The wait comes before the password is looked at, so a correct password is delayed as well.
  if (uint32_t delay = NextLoginDelayMs()) {
    if (m_sleeper) m_sleeper(delay);
    else std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }

  bool ok = false;
  auto it = m_mapUsers.find(name);
  if (it != m_mapUsers.end()) {
    // A stored account never falls back to the default password.
    ok = CheckStored(it->second, password);
    if (ok && !IsHashedForm(it->second)) {
      // A password kept in clear by an earlier store: rewrite it one-way now.
      if (WriteUser(name, password)) {
        std::string stored;
        // The map takes the text read back from the store, so that the next login is checked
        // against the one-way form. If the rewrite fails, the login still holds.
        if (ReadUserPassword(name, stored)) it->second = stored;
      } else {
        GetLogFile()->WriteLog(kLogError, "CUserMgr::Login: clear password of \"%s\" not rewritten", name.c_str());
      }
    }
  } else if (IsBuiltinAdminLogin(name, password)) {
    ok = true;
    // From now on the administrator is an ordinary stored account.
    WriteUser(name, password);
  }

  if (!ok) {
    NoteFailure(name);
    return false;
  }
  m_nFailedLogins = 0;
  // The state depends on the password just used. A login of another user leaves it alone; the same
  // user logging in with a different password ends it.
  if (IsAdmin(name) && EqualSecret(password, AdminPassword())) m_strMustChangeUser = name;
  else if (m_strMustChangeUser == name) m_strMustChangeUser.clear();
  return true;
}

bool CUserMgr::AddOrModifyUser(const std::string& name, const std::string& password) {
  if (!WriteUser(name, password)) return false;
  std::string stored;
  if (ReadUserPassword(name, stored)) m_mapUsers[name] = stored;  // a changed password replaces the one held
  // Setting the default password again for the administrator does not end the must-change state.
  if (m_strMustChangeUser == name && !(IsAdmin(name) && EqualSecret(password, AdminPassword())))
    m_strMustChangeUser.clear();
  return true;
}

// Once "admin" is gone from the map, Login accepts the built-in administrator with the default
// password again.
bool CUserMgr::DeleteUser(const std::string& name) {
  if (!DeleteUserValue(name)) return false;
  m_mapUsers.erase(name);
  return true;
}

void CUserMgr::GetUsers(std::map<std::string, std::string>& users) { users = m_mapUsers; }

// The order is that of std::map, by character code, so "Zoe" comes before "admin".
void CUserMgr::GetUserNames(std::vector<std::string>& names) {
  names.clear();
  for (const auto& [name, stored] : m_mapUsers) names.push_back(name);
}

void CUserMgr::GetBuiltinAdminName(std::string& name) { name = m_strAdminName; }

// Does not look at the stored accounts; Login asks it only after the name was not found in the
// map.
bool CUserMgr::IsBuiltinAdminLogin(const std::string& name, const std::string& password) {
  return name == m_strAdminName && EqualSecret(password, AdminPassword());
}

bool CUserMgr::IsAdmin(const std::string& name) { return name == m_strAdminName; }

std::string CUserMgr::GetCurrentUserName() { return m_strCurrentUser; }

void CUserMgr::SetCurrentUser(const std::string& name) { m_strCurrentUser = name; }

bool CUserMgr::IsCurrentUser(const std::string& name) { return name == m_strCurrentUser; }

bool CUserMgr::IsCurrentUserAdmin() { return IsAdmin(GetCurrentUserName()); }
