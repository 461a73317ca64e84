/*
 * Checks the colours and names given to record types. CRecordColorMgr is tested over a temporary
 * program folder, where a colour that was set must reach RecordCof.ini and be found by the next
 * manager. CRecordAlarmLangMgr turns a type into a string id, and its names come from the language
 * file or the custom definitions, both held in process-wide instances that the AlarmNames fixture
 * sets up and releases.
 */
#include <gtest/gtest.h>

#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/RecordColor.h"
#include "ServicesTestSupport.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"

namespace {

using lunoq::test::ProgramFolders;

TEST(RecordColors, DefaultsAndTypesOutsideTheTable) {
  ProgramFolders folders;
  CRecordColorMgr colors;
  EXPECT_EQ(colors.GetColor(1017, 7), 10841658u);
  EXPECT_EQ(colors.GetColor(1104, 7), 10841658u);
  // A type outside the table returns the caller's second argument, here 7, instead of the default
  // colour.
  EXPECT_EQ(colors.GetColor(1009, 7), 7u);
  EXPECT_EQ(colors.GetColor(1105, 7), 7u);
  std::map<int, uint32_t> copy;
  colors.CopyColors(copy);
  EXPECT_EQ(copy.size(), 16u);
}

TEST(RecordColors, SetColorIsStoredAndReadAtTheNextStart) {
  ProgramFolders folders;
  {
    CRecordColorMgr colors;
    colors.SetColor(1002, 255);
    EXPECT_EQ(colors.GetColor(1002, 0), 255u);
  }
  EXPECT_EQ(lunoq::profile::GetString("COLOR", "1002", "", folders.program + "RecordCof.ini"), "255");
  CRecordColorMgr next;
  EXPECT_EQ(next.GetColor(1002, 0), 255u);
  EXPECT_EQ(next.GetColor(1001, 0), 10841658u);
}

// The folders member is built before SetUp, so the environment already points at the temporary
// folders when the instances are created, and it outlives their release in TearDown.
class AlarmNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path =
        folders.root.Write("bin/Language/english", "[STRING]\n29001=Emergency\n29017=Overspeed\n29021=Motion\n");
    // Drops any instance left by another test, along with its cached texts.
    CLanguage::ReleaseInstance();
    CustomDefSettings::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(path);
    folders.root.Write("bin/custom.def", "[Language2]\nIOSearch4=Panic button\n");
    CustomDefSettings::GetInstance()->Load();
  }
  void TearDown() override {
    CLanguage::ReleaseInstance();
    CustomDefSettings::ReleaseInstance();
  }
  ProgramFolders folders;
};

TEST_F(AlarmNames, StringIdsAndFallbacks) {
  struct Case {
    int type, id;
  } ids[] = {{1001, 29001}, {1016, 29016}, {1017, 29017}, {1020, 29020}, {1101, 29021},
             {1107, 29027}, {1021, 0},     {1108, 0},     {1000, 0}};
  for (const Case& c : ids) EXPECT_EQ(CRecordAlarmLangMgr::GetAlarmStringId(c.type), c.id) << c.type;

  CRecordAlarmLangMgr names;
  EXPECT_EQ(names.GetAlarmName(1001), "Emergency");
  EXPECT_EQ(names.GetAlarmName(1005), "Input_5");  // empty language text
  EXPECT_EQ(names.GetAlarmName(1017), "Overspeed");
  // Type 1018 has a string id but no text, and unlike input 1005 it has no substitute name.
  EXPECT_EQ(names.GetAlarmName(1018), "");
  EXPECT_EQ(names.GetAlarmName(1101), "Motion");
  EXPECT_EQ(names.GetAlarmName(1108), "");
  EXPECT_EQ(names.GetAlarmName(1021), "");
  // The flag replaces the language texts for inputs. The keys count from 0, so 1005 reads
  // IOSearch4; 1001 has no key and becomes "Input1", although the language file says "Emergency".
  CustomDefSettings::GetInstance()->m_bUseIOSearchNames = true;
  EXPECT_EQ(names.GetAlarmName(1005), "Panic button");
  EXPECT_EQ(names.GetAlarmName(1001), "Input1");
}

TEST_F(AlarmNames, SetAlarmNameWritesTheLanguageFile) {
  CRecordAlarmLangMgr names;
  // Type 1108 has no string id, so there is nowhere to store its name and the call returns 0.
  EXPECT_EQ(names.SetAlarmName(1108, "x"), 0);
  EXPECT_EQ(names.GetAlarmName(1101), "Motion");  // now cached
  EXPECT_EQ(names.SetAlarmName(1101, "Movement"), 1);
  EXPECT_EQ(lunoq::profile::GetString("STRING", "29021", "", folders.program + "Language/english"), "Movement");
  EXPECT_EQ(names.GetAlarmName(1101), "Movement");
}

}  // namespace
