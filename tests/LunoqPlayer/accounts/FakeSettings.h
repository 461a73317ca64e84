// Settings with the defaults of "Player.ini", held in memory.
#pragma once

#include <string>

#include "LunoqPlayer/accounts/AccountSettings.h"

struct FakeSettings : IAccountSettings {
  std::wstring adminPassword = kDefaultAdminPassword;
  int savePassword = 1;
  std::string proxyKey = kDefaultProxyPasswordKey;
  std::wstring proxyValue;
  int proxyWrites = 0;
  std::string scrambleKey = kDefaultAuthzScrambleKey;
  std::wstring relateList;
  bool relateListDeleted = false;

  std::wstring GetAdminDefaultPassword() override { return adminPassword; }
  int GetSavePassword() override { return savePassword; }
  std::string GetProxyPasswordKey() override { return proxyKey; }
  std::wstring GetProxyPasswordValue() override { return proxyValue; }
  bool SetProxyPasswordValue(const std::wstring& value) override {
    proxyValue = value;
    ++proxyWrites;
    return true;
  }
  std::string GetAuthzScrambleKey() override { return scrambleKey; }
  std::wstring GetRelateFileList() override { return relateList; }
  void DeleteRelateFileList() override {
    relateList.clear();
    relateListDeleted = true;
  }
};
