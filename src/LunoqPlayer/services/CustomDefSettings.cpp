/*
 * Keeps the texts and names of "custom.def" in one shared object that is made on first use. Load
 * fills the public members, and the configured language id picks both the section read and the
 * language file's name. The name getters then weigh the loaded table, the caller's own name and a
 * numbered fallback. They also work before Load, when both tables are still empty.
 */
#include "LunoqPlayer/services/CustomDefSettings.h"

#include "LunoqPlayer/services/GMap.h"
#include "platform/Codepage.h"
#include "platform/ProgramDir.h"
#include "utility/StringUtil.h"
#include "utility/xIniFile.h"

namespace {

// Owned here: pointers from GetInstance dangle after ReleaseInstance, and the next GetInstance
// makes an object with defaults until Load runs again.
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
  // The file's reader speaks wide text: its values become UTF-8 here.
  xIniFile ini(lunoq::Utf8ToWide(lunoq::ProgramDir() + "custom.def"));
  auto text = [&ini](const std::wstring& section, const std::wstring& key, const std::wstring& fallback) {
    return lunoq::WideToUtf8(ini.GetString(section, key, fallback));
  };
  m_bShowOnlyOneLanguage = ini.GetBool(kCustom, L"ShowOnlyOneLanguage", false);
  // Id 3, for example, reads the section "Language3"; without the key, id 2 reads "Language2".
  m_nLanguage = ini.GetInt(kCustom, L"Language", 2);
  m_bShowCustomCopyrightText = ini.GetBool(kCustom, L"ShowCustomCopyrightText", false);
  std::wstring section = FormatStdWString(L"Language%d", m_nLanguage);

  std::string copyright = text(section, L"CopyrightText", L"");
  // The file writes line breaks as a backslash and a letter; here they become real control
  // characters.
  ReplaceAllA(copyright, "\\r", "\r");
  ReplaceAllA(copyright, "\\n", "\n");
  m_strCopyrightText = copyright;

  m_bShowFileDescription = ini.GetBool(kCustom, L"ShowFileDescription", false);
  m_strFileDescription = text(section, L"FileDescription", L"");

  m_bUseCustomIONames = ini.GetBool(kCustom, L"UseCustomIONames", false);
  // Emptied first, so that a second Load does not append another 20 names.
  m_vecIONames.clear();
  for (int i = 0; i < kNameCount; ++i) {
    // Keys count from 0 but names from 1: "IO0" falls back to "IO_1".
    std::string fallback = FormatStdString("IO_%d", i + 1);
    std::string name = text(section, FormatStdWString(L"IO%d", i), lunoq::Utf8ToWide(fallback));
    // Covers a key that is present but empty, so no entry is ever empty.
    m_vecIONames.push_back(name.empty() ? fallback : name);
  }

  m_bUseIOSearchNames = ini.GetBool(kCustom, L"UseIOSearchNames", false);
  m_vecIOSearchNames.clear();
  for (int i = 0; i < kNameCount; ++i) {
    std::string fallback = FormatStdString("Input%d", i + 1);
    std::string name = text(section, FormatStdWString(L"IOSearch%d", i), lunoq::Utf8ToWide(fallback));
    m_vecIOSearchNames.push_back(name.empty() ? fallback : name);
  }
}

std::string CustomDefSettings::GetLanguageFilePath() const {
  return lunoq::ProgramDir() + "Language/" + lunoq::WideToUtf8(CustomLanguageName(m_nLanguage));
}

// With custom names on, the recording's name is ignored, and index 20 gives "IO_21". Otherwise the
// trimmed recording name wins, then the table.
std::string CustomDefSettings::GetIOName(int index, const std::string& name) const {
  bool inRange = index >= 0 && static_cast<size_t>(index) < m_vecIONames.size();
  std::string fallback = FormatStdString("IO_%d", index + 1);
  if (m_bUseCustomIONames) return inRange ? m_vecIONames[index] : fallback;
  std::string trimmed = TrimWhitespace(name);
  if (!trimmed.empty()) return trimmed;
  if (inRange && !m_vecIONames[index].empty()) return m_vecIONames[index];
  return fallback;
}

// Unlike in GetIOName, the table counts only when switched on, and the given name is not trimmed.
std::string CustomDefSettings::GetInputName(int index, const std::string& name) const {
  bool inRange = index >= 0 && static_cast<size_t>(index) < m_vecIOSearchNames.size();
  if (m_bUseIOSearchNames && inRange) return m_vecIOSearchNames[index];
  if (!name.empty()) return name;
  return FormatStdString("Input_%d", index + 1);
}
