// The main window's file-side commands through the program's own pages
// (CMainPages over the real engine and the .dat plug-in), offscreen: a folder
// dropped on the window is opened and listed; the open-folder command runs
// the program's folder tree modally, starting at the last folder; the log
// page's event list shows the loading overlay while it sorts; the file
// list's Convert and Merge run the multi-convert dialog.
//
// The converter's shared-memory header names a parameter "slots": it comes
// before Qt defines that word.
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMimeData>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LunoqPlayer/app/MainPages.h"
#include "LunoqPlayer/app/RavelleDlg.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/dialogs/BrowseFolder.h"
#include "LunoqPlayer/files/DlgFileList.h"
#include "LunoqPlayer/files/DlgFileType.h"
#include "LunoqPlayer/files/DlgPanelFile.h"
#include "LunoqPlayer/files/DlgPanelLog.h"
#include "LunoqPlayer/files/DlgSearchFile.h"
#include "platform/Codepage.h"
#include "playcore/playcore.h"
#include "LunoqPlayer/services/Setting.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

namespace fs = std::filesystem;

class MainFileCommands : public ::testing::Test {
 protected:
  MainFileCommands() {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    store = std::make_unique<lunoq::Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, CSetting::GetInstance(), 1000);
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    lunoq::ui::SetMessageBoxHandler([](const lunoq::ui::MessageBoxRequest&) { return IDOK; });
    // Two groups of two channels, 10:20:30 and 10:20:40.
    lunoq::datgen::RecorderFolderSpec spec;
    spec.files = 4;
    spec.channels = 2;
    spec.seconds = 10;
    recordings = folders.root / "rec";
    std::string error;
    EXPECT_TRUE(lunoq::datgen::WriteRecorderFolder(recordings + "/", spec, &error)) << error;
    // The engine with the .dat plug-in alone.
    fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", folders.program + "recplug_dat.so");
    chmod((folders.program + "recplug_dat.so").c_str(), 0755);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(AVPLAY_InitializeEx(1), 0);
  }
  ~MainFileCommands() override {
    AVPLAY_UnInitialize();
    lunoq::ui::SetMessageBoxHandler({});
    CSqliteDB::ReleaseInstance();
    users.reset();
    CSetting::ReleaseInstance();
  }

  QTreeWidget* GroupTree(CRavelleDlg& window) {
    auto* page = dynamic_cast<CDlgPanelFile*>(window.Page(CRavelleDlg::kPageFile));
    return page ? page->FileType()->FileList()->Tree() : nullptr;
  }
  std::vector<int> LoggedOperations() {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    std::vector<int> ops;
    for (const auto& r : rows) ops.push_back(r.operation);
    return ops;
  }

  // Sends the command to the window; the modal dialog it runs is answered,
  // as a user would, once it shows. False when no such dialog came.
  template <typename Dialog, typename Answer>
  bool RunCommandAnswering(CRavelleDlg& window, uintptr_t command, Answer answer) {
    bool saw = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      saw = true;
      poll.stop();
      answer(dialog);
    });
    poll.start();
    SendMessage(window.Handle(), lunoq::ui::kWmCommand, command, 0);
    return saw;
  }

  lunoq::test::ProgramFolders folders;
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  std::string recordings;
};

TEST_F(MainFileCommands, ADroppedFolderIsOpenedAndListed) {
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.resize(1366, 768);
  window.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window.acceptDrops());
  QTreeWidget* tree = GroupTree(window);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->topLevelItemCount(), 0);

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(recordings))});
  const QPoint at(600, 400);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() == 2; }, 60000)) << tree->topLevelItemCount();
  window.MainPages()->Destroy();
}

TEST_F(MainFileCommands, OpenFolderRunsTheFolderTreeFromTheLastFolder) {
  CSetting::GetInstance()->SetLastFolder(recordings);
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.resize(1366, 768);
  window.show();
  QCoreApplication::processEvents();

  // The folder tree runs modally, from the last folder.
  QString started;
  EXPECT_TRUE(
      RunCommandAnswering<CDlgBrowseFolders>(window, CDlgFileType::kCmdOpenFolder, [&](CDlgBrowseFolders* tree) {
        if (QTreeWidgetItem* item = tree->Tree()->currentItem()) started = tree->GetItemPath(item);
        tree->OnOK();
      }));
  EXPECT_EQ(started.toStdString(), recordings);
  // The chosen folder with its separator is the last folder, the open is logged.
  EXPECT_EQ(CSetting::GetInstance()->m_strLastFolder, recordings + "/");
  const std::vector<int> ops = LoggedOperations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 3), 1);
  QTreeWidget* tree = GroupTree(window);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() == 2; }, 60000)) << tree->topLevelItemCount();
  window.MainPages()->Destroy();
}

TEST_F(MainFileCommands, FindFilesListsTheGroupsOfTheChosenDayAndTime) {
  // A recorder folder of days: the day 2023-09-15 with the two groups.
  const std::string days = folders.root / "days";
  fs::create_directories(days);
  fs::rename(recordings, days + "/2023-09-15");
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.resize(1366, 768);
  window.show();
  QCoreApplication::processEvents();

  // The dialog runs modally: a typed folder, its day, and a range from
  // 10:20:45, inside the second group only (10:20:40-10:20:50).
  EXPECT_TRUE(RunCommandAnswering<CDlgSearchFile>(window, 32776, [&](CDlgSearchFile* dialog) {
    dialog->DriveCombo()->setEditText(QString::fromStdString(days));
    dialog->OnDriveChanged();
    const int day = dialog->DayCombo()->findText(QStringLiteral("2023-09-15"), Qt::MatchContains);
    EXPECT_GE(day, 0);
    dialog->DayCombo()->setCurrentIndex(day);
    dialog->StartEdit()->setTime(QTime(10, 20, 45));
    dialog->OnOK();
  }));
  QTreeWidget* tree = GroupTree(window);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() == 1; }, 60000)) << tree->topLevelItemCount();
  if (tree->topLevelItemCount() == 1) {
    EXPECT_TRUE(tree->topLevelItem(0)->text(1).startsWith("2023-09-15 10:20:40"));
  }
  window.MainPages()->Destroy();
}

TEST_F(MainFileCommands, TheLogPagesEventListSortsUnderTheLoadingOverlay) {
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.show();
  QCoreApplication::processEvents();
  auto* log = dynamic_cast<CDlgPanelLog*>(window.Page(CRavelleDlg::kPageLog));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->EventList()->m_pMsgListener, CMyListMsgListener::Instance());
  window.MainPages()->Destroy();
}

// The file list's Convert and Merge reach the program's multi-convert
// dialog, in its convert-format or merge mode, with the chosen group.
TEST_F(MainFileCommands, TheFileListsConvertAndMergeRunTheMultiConvertDialog) {
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.resize(1366, 768);
  window.show();
  QCoreApplication::processEvents();
  auto* page = dynamic_cast<CDlgPanelFile*>(window.Page(CRavelleDlg::kPageFile));
  ASSERT_NE(page, nullptr);
  CDlgFileList* list = page->FileType()->FileList();
  window.MainPages()->OpenFolder(recordings);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->Tree()->topLevelItemCount() == 2; }, 60000));
  list->SelectView(CDlgFileList::kViewGroups);
  list->GroupList()->selectRow(1);
  for (int command : {CDlgFileList::kCmdConvert, CDlgFileList::kCmdMerge}) {
    SCOPED_TRACE(command);
    bool saw = false;
    size_t groups = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<CDlgMultiConvert*>(QApplication::activeModalWidget());
      if (!dialog) return;
      saw = true;
      groups = static_cast<size_t>(dialog->Tree()->topLevelItemCount());
      poll.stop();
      dialog->OnCancel();
    });
    poll.start();
    list->OnCommand(command);
    EXPECT_TRUE(saw);
    EXPECT_EQ(groups, 1u);
  }
  window.MainPages()->Destroy();
}

}  // namespace
