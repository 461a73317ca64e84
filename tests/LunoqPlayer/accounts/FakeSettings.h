// Settings with the defaults of "Player.ini", held in memory.
#pragma once

#include <string>

#include "LunoqPlayer/accounts/AccountSettings.h"

// Lets a test set the account settings as plain fields and look at them again after the code under
// test has run. SetProxyPasswordValue reports success every time and counts its calls in
// proxyWrites, so a refused password shows as an unchanged count. relateListDeleted tells a
// deleted list from one that was empty from the start.
struct FakeSettings : IAccountSettings {
  std::string adminPassword = kDefaultAdminPassword;
  int savePassword = 1;
  std::string proxyKey = kDefaultProxyPasswordKey;
  std::string proxyValue;
  int proxyWrites = 0;
  std::string scrambleKey = kDefaultAuthzScrambleKey;
  std::string relateList;
  bool relateListDeleted = false;

  std::string GetAdminDefaultPassword() override { return adminPassword; }
  int GetSavePassword() override { return savePassword; }
  std::string GetProxyPasswordKey() override { return proxyKey; }
  std::string GetProxyPasswordValue() override { return proxyValue; }
  bool SetProxyPasswordValue(const std::string& value) override {
    proxyValue = value;
    ++proxyWrites;
    return true;
  }
  std::string GetAuthzScrambleKey() override { return scrambleKey; }
  std::string GetRelateFileList() override { return relateList; }
  void DeleteRelateFileList() override {
    relateList.clear();
    relateListDeleted = true;
  }
};
