// The file association dialog and the start-up association question over
// the user's freedesktop associations in temporary XDG folders: the rows
// (the listed extensions, then recording extensions of the groups' first
// files, once each), what OK changes and leaves alone, the operation-log
// row, failures shown, and the question's own extensions. The dialog is
// also written as screenshots/file_relation.png.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/FileAssociation.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/files/DlgFileRelation.h"
#include "LunoqPlayer/services/GroupInfo.h"
#include "helper/Lock.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "recplug_common/RecordingFormats.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace {

ST_GroupInfo GroupOf(const std::string& firstFile) {
  ST_GroupInfo g{};
  std::snprintf(g.item.szFiles[0], sizeof g.item.szFiles[0], "%s", firstFile.c_str());
  g.item.nCount = 1;
  return g;
}

class FileRelationTest : public ::testing::Test {
 protected:
  FileRelationTest() : texts({{10000, 10010}, {10630, 10710}}) {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    CSqliteDB::ReleaseInstance();
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      boxes.push_back(r.text.toStdString());
      return IDOK;
    });
  }
  ~FileRelationTest() override {
    lunoq::ui::SetMessageBoxHandler(nullptr);
    CSqliteDB::ReleaseInstance();
    CSetting::ReleaseInstance();
  }
  static std::vector<std::string> Rows(const CDlgFileRelation& dialog) {
    std::vector<std::string> rows;
    for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i)
      rows.push_back(dialog.List()->topLevelItem(i)->text(0).toStdString() + (dialog.IsRowChecked(i) ? "+" : ""));
    return rows;
  }
  static int Row(const CDlgFileRelation& dialog, const std::string& extension) {
    for (size_t i = 0; i < dialog.Extensions().size(); ++i)
      if (dialog.Extensions()[i] == extension) return static_cast<int>(i);
    return -1;
  }
  std::vector<ST_UserLogInfo> LogRows() {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    return rows;
  }
  bool Associated(const char* extension) { return CSetting::GetInstance()->IsFileTypeAssociated(extension); }
  std::string MimeApps() { return folders.config + "mimeapps.list"; }
  // Another program is the default for AVI files.
  void ForeignAviDefault() {
    folders.root.Write("home/.local/share/applications/other-player.desktop",
                       "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other %f\n");
    lunoq::profile::WriteString("Default Applications", "video/x-msvideo", "other-player.desktop", MimeApps());
  }

  lunoq::test::ProgramFolders folders;
  lunoq::test::ScopedLanguage texts;
  std::vector<std::string> boxes;
};

TEST_F(FileRelationTest, RowsAreTheListedTypesThenRecordingTypesOfTheGroupsOnce) {
  const std::vector<ST_GroupInfo> groups = {
      GroupOf("/rec/a.flv"),        GroupOf("/rec/b.flv"),   // .flv once
      GroupOf("/rec/C.AVI"),                                 // listed already
      GroupOf("/rec/no-extension"), GroupOf("/rec.d/file"),  // no extension of the file's own
      GroupOf("/rec/x.mdv"),        GroupOf("/rec/y.exe"),   // not recording extensions
      GroupOf("/rec/z.a\"b"),       GroupOf("/rec/long.abcdefghijklmnop"),
  };
  CMutexLock lock;
  ASSERT_TRUE(CSetting::GetInstance()->RegisterFileType(".dat", 1));
  CDlgFileRelation dialog;
  dialog.SetGroupList(&groups, &lock);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "T10632");
  EXPECT_EQ(dialog.List()->headerItem()->text(0).toStdString(), "T10660");
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{".avi", ".dat+", ".mp4", ".264", ".h264", ".grec", ".flv"}));
}

TEST(RecordingExtensionTest, OnlyKnownRecordingExtensionsOfTheFileName) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/rec/a.flv", ".flv"}, {"C:\\rec\\B.H264", ".h264"}, {"/rec/a.tar.grec", ".grec"},
      {"/rec/noext", ""},     {"/rec.d/file", ""},          {"/rec/a.", ""},
      {"/rec/a.mdv", ""},     {"/rec/a.d at", ""},          {"/rec/a.ASF", ""},
      {"/rec/a.Mp4", ".mp4"}, {"/rec/a.flv;rm", ""},        {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordingExtensionOf(c.path), c.extension) << c.path;
}

// Without groups the rows are the catalog's listed formats in its order, and
// with nothing associated the start-up question asks about every format
// the program may associate.
TEST_F(FileRelationTest, RowsAndQuestionAgreeWithTheFormatCatalog) {
  std::vector<std::string> listed;
  for (const lunoq::RecordingFormat* f : lunoq::RecordingFormatsWith(lunoq::kFormatAssociationList))
    listed.push_back(f->extension);
  std::vector<std::string> associable;
  for (const lunoq::RecordingFormat* f : lunoq::RecordingFormatsWith(lunoq::kFormatAssociable))
    associable.push_back(f->extension);
  CDlgFileRelation dialog;
  dialog.show();
  EXPECT_EQ(Rows(dialog), listed);
  CDlgRelation question;
  question.show();
  EXPECT_EQ(question.Extensions(), associable);
}

TEST_F(FileRelationTest, OkAssociatesTheCheckedRemovesOursAndLeavesAnotherProgramsEntry) {
  ForeignAviDefault();
  const std::vector<ST_GroupInfo> groups = {GroupOf("/rec/a.flv")};
  {
    CDlgFileRelation dialog;
    dialog.SetGroupList(&groups, nullptr);
    dialog.show();
    EXPECT_FALSE(dialog.IsRowChecked(Row(dialog, ".avi")));  // not ours
    dialog.SetRowChecked(Row(dialog, ".dat"), true);
    dialog.SetRowChecked(Row(dialog, ".flv"), true);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), IDOK);
  }
  EXPECT_TRUE(Associated(".dat"));
  EXPECT_TRUE(Associated(".flv"));
  EXPECT_FALSE(Associated(".mp4"));
  // The other program's default and entry are as they were.
  EXPECT_EQ(lunoq::profile::GetString("Default Applications", "video/x-msvideo", "", MimeApps()),
            "other-player.desktop");
  EXPECT_TRUE(std::filesystem::exists(folders.data + "applications/other-player.desktop"));

  // Unchecking ours removes it; with nothing checked the row's text is empty.
  {
    CDlgFileRelation dialog;
    dialog.show();
    EXPECT_TRUE(dialog.IsRowChecked(Row(dialog, ".dat")));
    dialog.SetRowChecked(Row(dialog, ".dat"), false);
    dialog.OnOK();
  }
  EXPECT_FALSE(Associated(".dat"));
  EXPECT_FALSE(std::filesystem::exists(folders.data + "applications/Lunoq.dat.desktop"));
  EXPECT_TRUE(Associated(".flv"));  // not listed without its group: untouched
  {
    CDlgFileRelation dialog;
    dialog.SetGroupList(&groups, nullptr);
    dialog.show();
    dialog.SetRowChecked(Row(dialog, ".flv"), false);
    dialog.OnOK();
  }
  EXPECT_FALSE(Associated(".flv"));
  EXPECT_TRUE(boxes.empty());

  const auto rows = LogRows();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) EXPECT_EQ(r.operation, CDlgFileRelation::kOperationSaved);
  EXPECT_EQ(rows[0].description, ".dat,.flv,");
  EXPECT_EQ(rows[1].description, "");  // .flv was no row of that dialog
  EXPECT_EQ(rows[2].description, "");
}

TEST_F(FileRelationTest, AnAssociationThatCannotBeWrittenIsShownAndTheDialogStays) {
  // The desktop entries' folder is a file: nothing can be written there.
  folders.root.Write("home/.local/share/applications", "not a folder");
  lunoq::profile::WriteString("Default Applications", "video/mp4", "other-player.desktop", MimeApps());
  CDlgFileRelation dialog;
  dialog.show();
  dialog.SetRowChecked(Row(dialog, ".mp4"), true);
  dialog.OnOK();
  EXPECT_NE(dialog.result(), IDOK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "T10661\n.mp4");
  EXPECT_FALSE(dialog.IsRowChecked(Row(dialog, ".mp4")));  // the row as it is
  // The user's default was not pointed at an entry that does not exist.
  EXPECT_EQ(lunoq::profile::GetString("Default Applications", "video/mp4", "", MimeApps()), "other-player.desktop");
  const auto rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].description, "");  // nothing claimed
}

TEST_F(FileRelationTest, StartupQuestionAsksAboutAndAssociatesTheMissingExtensions) {
  CSetting* settings = CSetting::GetInstance();
  for (const char* e : {".avi", ".mp4", ".dat"}) ASSERT_TRUE(settings->RegisterFileType(e, 1));
  int asked = 0;
  ASSERT_TRUE(settings->CheckAssociations([&] { ++asked; }));
  {
    CDlgRelation question;
    question.show();
    EXPECT_EQ(question.windowTitle().toStdString(), "T10701");
    EXPECT_EQ(question.TextLabel()->text().toStdString(), "T10702\n.flv, .264, .h264, .grec");
    EXPECT_TRUE(question.AskAgainBox()->isChecked());
    question.OnOK();
    EXPECT_EQ(question.result(), IDOK);
  }
  // .flv too: the question does not come back at the next start.
  for (const char* e : {".flv", ".264", ".h264", ".grec"}) EXPECT_TRUE(Associated(e)) << e;
  EXPECT_FALSE(settings->CheckAssociations([&] { ++asked; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(settings->GetAutoCheck(), 1);

  // Cancel associates nothing and keeps the check box's choice.
  ASSERT_TRUE(settings->RegisterFileType(".grec", 0));
  CDlgRelation question;
  question.show();
  EXPECT_EQ(question.Extensions(), std::vector<std::string>{".grec"});
  question.AskAgainBox()->setChecked(false);
  question.OnCancel();
  EXPECT_FALSE(Associated(".grec"));
  EXPECT_EQ(settings->GetAutoCheck(), 0);
  EXPECT_FALSE(settings->CheckAssociations([&] { ++asked; }));
}

TEST_F(FileRelationTest, Screenshot) {
  CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  ASSERT_TRUE(CSetting::GetInstance()->RegisterFileType(".dat", 1));
  const std::vector<ST_GroupInfo> groups = {GroupOf("/rec/a.flv")};
  CDlgFileRelation dialog;
  dialog.SetGroupList(&groups, nullptr);
  dialog.show();
  QTest::qWait(100);
  const QImage shot = dialog.grab().toImage();
  QDir().mkpath(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots"));
  EXPECT_TRUE(shot.save(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots/file_relation.png")));
  CDlgRelation question;
  question.show();
  QTest::qWait(100);
  EXPECT_TRUE(
      question.grab().toImage().save(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots/file_relation_question.png")));
}

}  // namespace
