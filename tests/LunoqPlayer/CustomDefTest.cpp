/*
 * Checks how custom.def and its defaults decide the language file and the names of inputs and
 * outputs. A test creates ProgramFolders first, writes bin/custom.def there if it needs one, and
 * then loads a fresh CustomDefSettings. The Language value selects both the language file and the
 * [LanguageN] section that supplies the names. The name getters then choose between a custom name,
 * the name from the recording and a numbered default.
 */
#include <gtest/gtest.h>

#include "LunoqPlayer/services/CustomDefSettings.h"
#include "ServicesTestSupport.h"
#include "platform/Codepage.h"

namespace {

using lunoq::test::ProgramFolders;

TEST(CustomDef, NoFileGivesEveryDefault) {
  ProgramFolders folders;
  CustomDefSettings custom;
  custom.Load();
  EXPECT_FALSE(custom.m_bShowOnlyOneLanguage);
  EXPECT_EQ(custom.m_nLanguage, 2);
  EXPECT_EQ(custom.GetLanguageFilePath(), folders.program + "Language/english");
  EXPECT_EQ(custom.GetIOName(0, ""), "IO_1");
  // Indexes count from 0 and default names from 1. The getter's own default has an underscore,
  // Input_4, unlike the list's default Input20 below, so the text shows which one was used.
  EXPECT_EQ(custom.GetInputName(3, ""), "Input_4");
  ASSERT_EQ(custom.m_vecIOSearchNames.size(), 20u);
  EXPECT_EQ(custom.m_vecIOSearchNames[19], "Input20");
  EXPECT_EQ(custom.m_vecIONames[19], "IO_20");
}

// Numbers without a language of their own, here 0 and 9, fall back to english.
TEST(CustomDef, LanguageNames) {
  ProgramFolders folders;
  struct Case {
    int language;
    const char* file;
  } cases[] = {{1, "chinese"}, {2, "english"}, {3, "chinese traditional"}, {4, "turkey"}, {5, "Portugal"},
               {0, "english"}, {9, "english"}};
  for (const Case& c : cases) {
    CustomDefSettings custom;
    custom.m_nLanguage = c.language;
    EXPECT_EQ(custom.GetLanguageFilePath(), folders.program + "Language/" + c.file);
  }
}

TEST(CustomDef, ForcedLanguageAndItsSection) {
  ProgramFolders folders;
  // The doubled backslashes put the characters \r\n into the file as text; loading turns them into
  // a real line break. The [Language2] section must be ignored because Language is 4.
  folders.root.Write("bin/custom.def",
                     "[custom]\nShowOnlyOneLanguage=1\nLanguage=4\nUseCustomIONames=1\n"
                     "ShowCustomCopyrightText=2\n"
                     "[Language4]\nIO0=Door\nIO1=\nCopyrightText=Line one\\r\\nLine two\n"
                     "[Language2]\nIO0=Wrong\n");
  CustomDefSettings custom;
  custom.Load();
  EXPECT_TRUE(custom.m_bShowOnlyOneLanguage);
  EXPECT_FALSE(custom.m_bShowCustomCopyrightText);  // only exactly 1 counts
  EXPECT_EQ(custom.GetLanguageFilePath(), folders.program + "Language/turkey");
  EXPECT_EQ(custom.m_strCopyrightText, "Line one\r\nLine two");
  // With UseCustomIONames=1 the recording's name is not used, even where the custom entry is empty
  // or missing.
  EXPECT_EQ(custom.GetIOName(0, "from recording"), "Door");
  EXPECT_EQ(custom.GetIOName(1, "from recording"), "IO_2");  // empty value takes the default
  EXPECT_EQ(custom.GetIOName(3, "from recording"), "IO_4");  // missing key
}

// Without UseCustomIONames a recording's name wins once trimmed. If nothing is left, the custom
// name follows, then the default. The file sets no Language, so [Language2] applies.
TEST(CustomDef, RecordingNamesAndInputNames) {
  ProgramFolders folders;
  folders.root.Write("bin/custom.def", "[custom]\nUseIOSearchNames=0\n[Language2]\nIO2=Horn\nIOSearch4=Panic\n");
  CustomDefSettings custom;
  custom.Load();
  struct Case {
    int index;
    const char* recording;
    const char* shown;
  } cases[] = {
      {0, "  Door \r\n", "Door"},
      {2, "   ", "Horn"},
      {5, "", "IO_6"},
  };
  for (const Case& c : cases) EXPECT_EQ(custom.GetIOName(c.index, c.recording), c.shown) << c.index;
  // Unlike GetIOName, GetInputName returns the recording's name untrimmed.
  EXPECT_EQ(custom.GetInputName(4, "  Emergency "), "  Emergency ");
  // The switch makes the loaded list win over the recording. Its entry 5 is not in the file and so
  // reads Input6.
  custom.m_bUseIOSearchNames = true;
  EXPECT_EQ(custom.GetInputName(4, "Emergency"), "Panic");
  EXPECT_EQ(custom.GetInputName(5, "Emergency"), "Input6");
  // Out-of-range indexes read nothing outside the lists.
  EXPECT_EQ(custom.GetInputName(25, ""), "Input_26");
  EXPECT_EQ(custom.GetIOName(-1, ""), "IO_0");
}

// A value that is no number becomes 0, not the default 2. The names then come from [Language0],
// while the language file is still english.
TEST(CustomDef, NonNumericLanguageReadsAsZero) {
  ProgramFolders folders;
  folders.root.Write("bin/custom.def", "[custom]\nLanguage=word\n[Language0]\nIO0=Zero\n");
  CustomDefSettings custom;
  custom.Load();
  EXPECT_EQ(custom.m_nLanguage, 0);
  EXPECT_EQ(custom.GetLanguageFilePath(), folders.program + "Language/english");
  EXPECT_EQ(custom.m_vecIONames[0], "Zero");
}

}  // namespace
