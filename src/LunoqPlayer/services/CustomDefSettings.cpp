#include "LunoqPlayer/services/CustomDefSettings.h"

#include "LunoqPlayer/services/GMap.h"
#include "platform/Codepage.h"
#include "platform/ProgramDir.h"
#include "utility/StringUtil.h"
#include "utility/xIniFile.h"

namespace {

CustomDefSettings* g_custom = nullptr;
constexpr const wchar_t* kCustom = L"custom";

}  // namespace

// The language names are the map library's; an unknown id reads English.
const wchar_t* CustomLanguageName(int language) {
  const wchar_t* name = MapLanguageName(language);
  return name ? name : L"english";
}

CustomDefSettings* CustomDefSettings::GetInstance() {
  if (!g_custom) g_custom = new CustomDefSettings();
  return g_custom;
}

void CustomDefSettings::ReleaseInstance() {
  delete g_custom;
  g_custom = nullptr;
}

void CustomDefSettings::Load() {
  xIniFile ini(lunoq::Utf8ToWide(lunoq::ProgramDir() + "custom.def"));
  m_bShowOnlyOneLanguage = ini.GetBool(kCustom, L"ShowOnlyOneLanguage", false);
  m_nLanguage = ini.GetInt(kCustom, L"Language", 2);
  m_bShowCustomCopyrightText = ini.GetBool(kCustom, L"ShowCustomCopyrightText", false);
  std::wstring section = FormatStdWString(L"Language%d", m_nLanguage);

  std::wstring copyright = ini.GetString(section, L"CopyrightText", L"");
  ReplaceAllW(copyright, L"\\r", L"\r");
  ReplaceAllW(copyright, L"\\n", L"\n");
  m_strCopyrightText = copyright;

  m_bShowFileDescription = ini.GetBool(kCustom, L"ShowFileDescription", false);
  m_strFileDescription = ini.GetString(section, L"FileDescription", L"");

  m_bUseCustomIONames = ini.GetBool(kCustom, L"UseCustomIONames", false);
  m_vecIONames.clear();
  for (int i = 0; i < kNameCount; ++i) {
    std::wstring fallback = FormatStdWString(L"IO_%d", i + 1);
    std::wstring name = ini.GetString(section, FormatStdWString(L"IO%d", i), fallback);
    m_vecIONames.push_back(name.empty() ? fallback : name);
  }

  m_bUseIOSearchNames = ini.GetBool(kCustom, L"UseIOSearchNames", false);
  m_vecIOSearchNames.clear();
  for (int i = 0; i < kNameCount; ++i) {
    std::wstring fallback = FormatStdWString(L"Input%d", i + 1);
    std::wstring name = ini.GetString(section, FormatStdWString(L"IOSearch%d", i), fallback);
    m_vecIOSearchNames.push_back(name.empty() ? fallback : name);
  }
}

std::string CustomDefSettings::GetLanguageFilePath() const {
  return lunoq::ProgramDir() + "Language/" + lunoq::WideToUtf8(CustomLanguageName(m_nLanguage));
}

std::wstring CustomDefSettings::GetIOName(int index, const std::wstring& name) const {
  bool inRange = index >= 0 && static_cast<size_t>(index) < m_vecIONames.size();
  std::wstring fallback = FormatStdWString(L"IO_%d", index + 1);
  if (m_bUseCustomIONames) return inRange ? m_vecIONames[index] : fallback;
  std::wstring trimmed = TrimWhitespace(name);
  if (!trimmed.empty()) return trimmed;
  if (inRange && !m_vecIONames[index].empty()) return m_vecIONames[index];
  return fallback;
}

std::wstring CustomDefSettings::GetInputName(int index, const std::wstring& name) const {
  bool inRange = index >= 0 && static_cast<size_t>(index) < m_vecIOSearchNames.size();
  if (m_bUseIOSearchNames && inRange) return m_vecIOSearchNames[index];
  if (!name.empty()) return name;
  return FormatStdWString(L"Input_%d", index + 1);
}
