// The few "Player.ini" values the account, password and association
// services read. The settings store implements this interface; tests use a
// fake. Each getter reads the value with the default named beside it.
#pragma once

#include <string>

// [CONFIG] AdminDefaultPassword: default password of the built-in administrator.
inline constexpr const char* kDefaultAdminPassword = "731950";
// [MAP] ProxyPasswordKey: key text of the proxy-password encryption.
inline constexpr const char* kDefaultProxyPasswordKey = "TERBULKAMOX!&*-+";
// [PASSWORD] ScrambleKey: 40 ASCII characters that scramble the texts of
// "authz.dat"; a file reads back only with the key it was written with.
inline constexpr const char* kDefaultAuthzScrambleKey = "Qm7#Rv2!Lw9@Tz4$Kp6%Nx1^Bh8&Dc3*Gj5(Fs0)";

class IAccountSettings {
 public:
  virtual ~IAccountSettings() = default;

  // [CONFIG] AdminDefaultPassword, default kDefaultAdminPassword.
  virtual std::string GetAdminDefaultPassword() = 0;
  // [PASSWORD] SAVE, default 1: remember recording passwords in "authz.dat".
  virtual int GetSavePassword() = 0;
  // [MAP] ProxyPasswordKey, default kDefaultProxyPasswordKey (UTF-8).
  virtual std::string GetProxyPasswordKey() = 0;
  // [MAP] ProxyPassword, default empty: the stored 32 hexadecimal digits.
  virtual std::string GetProxyPasswordValue() = 0;
  virtual bool SetProxyPasswordValue(const std::string& value) = 0;
  // [PASSWORD] ScrambleKey, default kDefaultAuthzScrambleKey.
  virtual std::string GetAuthzScrambleKey() = 0;
  // [SYSTEM] RELATE_FILE_LIST, default empty; deleted once processed.
  virtual std::string GetRelateFileList() = 0;
  virtual void DeleteRelateFileList() = 0;
};
