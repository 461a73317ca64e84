/*
 * Passes each query to the profile reader together with the stored path; nothing is cached between
 * calls.
 */
#include "xIniFile.h"

#include "platform/ProfileFile.h"

namespace {
constexpr size_t kValueBuffer = 260;  // the reader's buffer; 259 is passed as its size
}

std::wstring xIniFile::GetString(std::wstring section, std::wstring key, std::wstring defaultText) {
  wchar_t buffer[kValueBuffer] = {};
  // One place of the passed size goes to the terminator, leaving 258 characters.
  lunoq::profile::GetString(section.c_str(), key.c_str(), defaultText.c_str(), buffer, kValueBuffer - 1, m_szPath);
  return buffer;
}

int xIniFile::GetInt(std::wstring section, std::wstring key, int defaultValue) {
  return lunoq::profile::GetInt(section.c_str(), key.c_str(), defaultValue, m_szPath);
}

bool xIniFile::GetBool(std::wstring section, std::wstring key, bool defaultValue) {
  // A stored 2 gives false even when the default is true.
  return lunoq::profile::GetInt(section.c_str(), key.c_str(), defaultValue ? 1 : 0, m_szPath) == 1;
}
