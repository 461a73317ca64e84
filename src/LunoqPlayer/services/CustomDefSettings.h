// The optional customisation file "custom.def" in the program folder: a
// forced language, the copyright and description lines, IO names and alarm
// input names, kept in UTF-8. Read once at start-up; never written.
#pragma once

#include <string>
#include <vector>

class CustomDefSettings {
 public:
  static constexpr int kNameCount = 20;

  static CustomDefSettings* GetInstance();
  static void ReleaseInstance();

  CustomDefSettings() = default;
  CustomDefSettings(const CustomDefSettings&) = delete;
  CustomDefSettings& operator=(const CustomDefSettings&) = delete;

  // Reads the program folder's "custom.def" (a missing file gives every default).
  void Load();
  // Program folder + "Language/" + the name of the configured language.
  std::string GetLanguageFilePath() const;
  // Display name of IO input index (0..19) given the recording's own name.
  std::string GetIOName(int index, const std::string& name) const;
  // Display name of alarm input index (0..19) given the language text.
  std::string GetInputName(int index, const std::string& name) const;

  bool m_bShowOnlyOneLanguage = false;
  int m_nLanguage = 0;
  bool m_bShowCustomCopyrightText = false;
  std::string m_strCopyrightText;
  bool m_bShowFileDescription = false;
  std::string m_strFileDescription;
  bool m_bUseCustomIONames = false;
  std::vector<std::string> m_vecIONames;
  bool m_bUseIOSearchNames = false;
  std::vector<std::string> m_vecIOSearchNames;
};

// The name of a language index: 1 chinese, 3 chinese traditional, 4 turkey,
// 5 Portugal, any other english.
const wchar_t* CustomLanguageName(int language);
