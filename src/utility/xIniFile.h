// Reads strings, numbers and switches from one ini file; never writes it.
#pragma once

#include <string>

#include "xObject.h"

class xIniFile : public xObject {
 public:
  explicit xIniFile(std::wstring path) : m_szPath(std::move(path)) {}

  // The value (at most 258 characters), or the default text cut the same way.
  std::wstring GetString(std::wstring section, std::wstring key, std::wstring defaultText);
  int GetInt(std::wstring section, std::wstring key, int defaultValue);
  // True exactly when the value reads as the number 1.
  bool GetBool(std::wstring section, std::wstring key, bool defaultValue);

 private:
  std::wstring m_szPath;
};
