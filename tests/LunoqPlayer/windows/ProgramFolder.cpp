// The window tests read the theme the build renders into the program folder
// (the folder is set before any window asks for it) and the English texts.
#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>

#include "LunoqPlayer/services/Language.h"
#include "platform/ProgramDir.h"

namespace {

class EnglishTexts : public ::testing::Environment {
 public:
  void SetUp() override { CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english"); }
};

const bool g_programFolderSet = [] {
  setenv(lunoq::kProgramDirVariable, LUNOQ_PROGRAM_FOLDER, 0);
  ::testing::AddGlobalTestEnvironment(new EnglishTexts);
  return true;
}();

}  // namespace
