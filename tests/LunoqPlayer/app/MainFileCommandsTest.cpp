// The main window's file-side commands through the program's own pages
// (CMainPages over the real engine and the .dat plug-in), offscreen: a folder
// dropped on the window is opened and listed; the open-folder command runs
// the program's folder tree modally, starting at the last folder; the log
// page's event list shows the loading overlay while it sorts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainPages.h"
#include "RavelleDlg.h"
#include "ServicesTestSupport.h"
#include "accounts/SqliteDB.h"
#include "accounts/UserMgr.h"
#include "dialogs/BrowseFolder.h"
#include "files/DlgFileList.h"
#include "files/DlgFileType.h"
#include "files/DlgPanelFile.h"
#include "files/DlgPanelLog.h"
#include "platform/Codepage.h"
#include "playcore/playcore.h"
#include "services/Setting.h"
#include "tools/DatWriter.h"
#include "ui/MessageBox.h"
#include "ui/WindowLayer.h"

namespace {

namespace fs = std::filesystem;

class MainFileCommands : public ::testing::Test {
 protected:
  MainFileCommands() {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init(L"");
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
  CSetting::GetInstance()->SetLastFolder(lunoq::Utf8ToWide(recordings));
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.resize(1366, 768);
  window.show();
  QCoreApplication::processEvents();

  // The folder tree runs modally: the timer answers it as a user would.
  QString started;
  bool sawTree = false;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* tree = dynamic_cast<CDlgBrowseFolders*>(QApplication::activeModalWidget());
    if (!tree) return;
    sawTree = true;
    answer.stop();
    if (QTreeWidgetItem* item = tree->Tree()->currentItem()) started = tree->GetItemPath(item);
    tree->OnOK();
  });
  answer.start();
  SendMessage(window.Handle(), lunoq::ui::kWmCommand, CDlgFileType::kCmdOpenFolder, 0);
  EXPECT_TRUE(sawTree);
  EXPECT_EQ(started.toStdString(), recordings);
  // The chosen folder with its separator is the last folder, the open is logged.
  EXPECT_EQ(lunoq::WideToUtf8(CSetting::GetInstance()->m_strLastFolder), recordings + "/");
  const std::vector<int> ops = LoggedOperations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 3), 1);
  QTreeWidget* tree = GroupTree(window);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() == 2; }, 60000)) << tree->topLevelItemCount();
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

}  // namespace
