// A language file where every id of the given ranges has the text "T<id>",
// set as the process-wide language for one test.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "LunoqPlayer/services/Language.h"
#include "platform/Codepage.h"
#include "support/TempDir.h"

namespace lunoq::test {

class ScopedLanguage {
 public:
  ScopedLanguage(std::initializer_list<std::pair<int, int>> ranges, const std::string& extra = "") {
    std::string text = "[STRING]\n";
    for (auto [first, last] : ranges) {
      for (int id = first; id <= last; ++id) text += std::to_string(id) + "=T" + std::to_string(id) + "\n";
    }
    text += extra;
    std::string path = m_dir.Write("english", text);
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(path);
  }
  ~ScopedLanguage() { CLanguage::ReleaseInstance(); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  TempDir m_dir;
};

}  // namespace lunoq::test
