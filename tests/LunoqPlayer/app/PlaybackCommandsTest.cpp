// The playback page's commands through the program's own pages, offscreen:
// each control-bar command that opens a window opens it over the main
// window through the grid's host (the modal ones in their real modal loop)
// and the window closes again; the colour dialog's changes reach the grid
// while it is open; full screen leaves the grid alone on the page with the
// control bar floating, and Esc brings the page back; the playback side's
// file checks and the free panes' picture are the program's.
// Before any Qt header: the converter's shared memory names a parameter
// "slots", which Qt defines away.
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QSlider>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeMapLibrary.h"
#include "LunoqPlayer/app/MainPages.h"
#include "LunoqPlayer/app/RavelleDlg.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/convert/DlgAddMosaic.h"
#include "LunoqPlayer/convert/DlgConvert.h"
#include "LunoqPlayer/convert/DlgExportFile.h"
#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/dialogs/DlgVideoInfo.h"
#include "LunoqPlayer/dialogs/DlgVideoParam.h"
#include "LunoqPlayer/playback/AVPlayer.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::test::FakeMap;
using lunoq::test::WhileModal;

// These tests drive the playback page inside a complete main window. A command goes to the grid's
// window handle and the test then reads the state of the window, page, grid and bar. Modal windows
// are inspected and closed from the second callable given to WhileModal, since the command itself
// does not return until they close. The page and part pointers are found by casts that can give
// null, so every test asserts part before it uses Grid().
class PlaybackCommands : public ::testing::Test {
 protected:
  // The order matters: CUserMgr is handed the settings instance, so that is released and
  // initialised first, and the message box handler is in place before the window exists, so a box
  // raised while the window is built is answered with IDOK. The fake map scope is a member and is
  // therefore constructed before this body runs.
  PlaybackCommands() {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    store = std::make_unique<lunoq::Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, CSetting::GetInstance(), 1000);
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    lunoq::ui::SetMessageBoxHandler([](const lunoq::ui::MessageBoxRequest&) { return IDOK; });
    window = std::make_unique<CRavelleDlg>(std::make_unique<CMainPages>());
    window->show();
    window->resize(1366, 768);
    QCoreApplication::processEvents();
    // Both pointers refer to parts of the window and own nothing. A null page leaves part null
    // too, so asserting part covers both.
    page = dynamic_cast<CDlgPanelVideo*>(window->Page(CRavelleDlg::kPageVideo));
    part = page ? dynamic_cast<CPageVideoGrid*>(page->Grid()) : nullptr;
  }
  // The window goes first, while the handler, database, users and settings it was built over still
  // exist. The users go before the settings instance they were given. The store and the folders
  // are members declared earlier, so they are destroyed after this body.
  ~PlaybackCommands() override {
    window.reset();
    lunoq::ui::SetMessageBoxHandler({});
    CSqliteDB::ReleaseInstance();
    users.reset();
    CSetting::ReleaseInstance();
  }

  // Dereferences part unchecked; call it only after the test has asserted part.
  CDlgVideo* Grid() const { return part->Grid(); }
  // The command as the control bar sends it.
  void Command(int id) { SendMessage(Grid()->Handle(), WM_CTRLBAR_COMMAND, static_cast<uintptr_t>(id), 0); }

  lunoq::test::ProgramFolders folders;
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  FakeMap::Scope mapScope;
  std::unique_ptr<CRavelleDlg> window;
  CDlgPanelVideo* page = nullptr;
  CPageVideoGrid* part = nullptr;
};

// Expected texts are looked up by id, so the comparisons do not depend on the wording of the
// loaded language.
QString TextOf(int id) { return QString::fromStdString(CLanguage::GetInstance()->GetString(id)); }

// Matches T and classes derived from it, and gives false for null. Each instantiation fits the
// isIt field of the case table below.
template <typename T>
bool Is(QWidget* w) {
  return dynamic_cast<T*>(w) != nullptr;
}

TEST_F(PlaybackCommands, EachModalCommandOpensItsWindowOverTheMainWindowAndItClosesAgain) {
  ASSERT_NE(part, nullptr);
  struct Case {
    int id;
    // Used only in the failure messages; the type check is isIt.
    const char* window;
    std::function<bool(QWidget*)> isIt;
  };
  const Case cases[] = {
      {CDlgCtrlBar::kIdAviMulti, "CDlgMultiConvert", Is<CDlgMultiConvert>},
      {CDlgCtrlBar::kIdExport, "DlgExportFile", Is<DlgExportFile>},
      {CDlgCtrlBar::kIdMosaic, "CDlgAddMosaic", Is<CDlgAddMosaic>},
      {CDlgCtrlBar::kIdVideo, "CDlgVideoParam", Is<CDlgVideoParam>},
  };
  for (const Case& c : cases) {
    QWidget* seen = nullptr;
    QWidget* parent = nullptr;
    // The first callable blocks inside the modal loop and the second runs during it. If no window
    // came up, seen and parent both stay null and the checks below fail.
    WhileModal(
        [&] {
          Command(c.id);
          return 0;
        },
        [&](QWidget* modal) {
          // The pointer is only compared with null afterwards, never dereferenced, because the
          // dialog may be gone once its loop ends. The parent is read before the close for the
          // same reason.
          seen = c.isIt(modal) ? modal : nullptr;
          parent = modal->parentWidget();
          modal->close();
        });
    EXPECT_NE(seen, nullptr) << c.window << " did not open";
    EXPECT_EQ(parent, window.get()) << c.window;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.window << " stays open";
  }
}

TEST_F(PlaybackCommands, ConvertToAviShowsTheLongLivedConvertDialogWhichHidesWhenClosed) {
  ASSERT_NE(part, nullptr);
  // No WhileModal here: this dialog is not modal, so the command returns while it is still
  // showing.
  Command(CDlgCtrlBar::kIdAvi);
  QCoreApplication::processEvents();
  CDlgConvert* convert = window->findChild<CDlgConvert*>();
  ASSERT_NE(convert, nullptr) << "no convert dialog";
  EXPECT_TRUE(convert->isVisible());
  EXPECT_FALSE(window->Grid().IsConverting());
  // Cancelling must hide the dialog, not delete it, since the same pointer is used again below.
  convert->OnCancel();
  EXPECT_FALSE(convert->isVisible());
  // A second command shows the same dialog again.
  Command(CDlgCtrlBar::kIdAvi);
  QCoreApplication::processEvents();
  // Still one direct child after two commands: with the visibility check below, this shows that
  // the first dialog was reused.
  EXPECT_EQ(window->findChildren<CDlgConvert*>(Qt::FindDirectChildrenOnly).size(), 1);
  EXPECT_TRUE(convert->isVisible());
  convert->OnCancel();
}

TEST_F(PlaybackCommands, TheColourDialogsChangesReachTheGridWhileItIsOpen) {
  ASSERT_NE(part, nullptr);
  std::vector<int> flags;
  WhileModal(
      [&] {
        Command(CDlgCtrlBar::kIdVideo);
        return 0;
      },
      [&](QWidget* modal) {
        auto* dialog = dynamic_cast<CDlgVideoParam*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Checking item 2 is what the test expects to see as flags[2] == 1; the hue change gives
        // the grid something to apply.
        dialog->Channels()->item(2)->setCheckState(Qt::Checked);
        dialog->Slider(CDlgVideoParam::kHue)->setValue(40);
        QCoreApplication::processEvents();
        // Copied before the close, so the values show what the grid had applied while the dialog
        // was open.
        flags.assign(Grid()->AppliedVideoParamFlags(), Grid()->AppliedVideoParamFlags() + 16);
        dialog->close();
      });
  // Guards the index below: flags stays empty if the copy was never reached.
  ASSERT_EQ(flags.size(), 16u);
  EXPECT_EQ(flags[2], 1) << "WM_VIDEO_PARAM_CHANGED was not received";
}

TEST_F(PlaybackCommands, TheVideoInformationOfAPaneOpensModally) {
  ASSERT_NE(part, nullptr);
  bool seen = false;
  WhileModal(
      [&] {
        Grid()->ShowVideoInfo(0, 0);
        return 0;
      },
      [&](QWidget* modal) {
        seen = Is<CDlgVideoInfo>(modal);
        modal->close();
      });
  EXPECT_TRUE(seen);
}

TEST_F(PlaybackCommands, FullScreenLeavesTheGridAloneWithAFloatingBarAndEscBringsThePageBack) {
  ASSERT_NE(part, nullptr);
  CDlgCtrlBar* bar = part->CtrlBar();
  ASSERT_FALSE(bar->isWindow());
  window->SwitchPage(CDlgTop::kIdVideo);
  QCoreApplication::processEvents();
  ASSERT_TRUE(page->isVisible());
  // A widget counts as visible only when its ancestors are, so this is read after the switch to
  // the video page. The values are kept because leaving full screen must restore the earlier
  // state, whatever it was.
  const bool curveShown = page->Curve()->isVisible();
  const bool pickerShown = page->Picker()->Widget()->isVisible();
  Command(CDlgCtrlBar::kIdFullScreen);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->IsFullScreen());
  EXPECT_EQ(page->IsFullScreen(), 1);
  EXPECT_FALSE(page->Curve()->isVisible());
  EXPECT_FALSE(page->Picker()->Widget()->isVisible());
  // The layout may settle late, so it is polled for up to 5 seconds. Geometry is relative to the
  // parent and rect() starts at 0,0, so they match only when the grid fills the page from its
  // corner.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Grid()->geometry() == page->rect(); }, 5000))
      << "the grid takes the whole page";
  EXPECT_TRUE(bar->isWindow()) << "the bar floats over the grid";
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->Button(CDlgCtrlBar::kIdFullScreen)->toolTip(), TextOf(10645));

  window->OnEsc();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->IsFullScreen());
  EXPECT_EQ(page->IsFullScreen(), 0);
  EXPECT_EQ(page->Curve()->isVisible(), curveShown);
  EXPECT_EQ(page->Picker()->Widget()->isVisible(), pickerShown);
  EXPECT_FALSE(bar->isWindow());
  // Not being a window would hold under any parent, so the return to the grid is checked
  // separately.
  EXPECT_EQ(bar->parentWidget(), Grid());
  EXPECT_EQ(bar->Button(CDlgCtrlBar::kIdFullScreen)->toolTip(), TextOf(10620));
}

TEST_F(PlaybackCommands, ThePlaybackSideChecksFilesThroughTheApplicationAndFreePanesShowTheBackground) {
  ASSERT_NE(part, nullptr);
  // SetFileCheck returns the check it replaces, so installing an empty one is how the current one
  // is read. It is static and would outlast this test, hence the restore two lines below.
  CAVPlayer::FileCheck installed = CAVPlayer::SetFileCheck({});
  EXPECT_TRUE(static_cast<bool>(installed)) << "the players keep the engine's own check";
  CAVPlayer::SetFileCheck(installed);
  EXPECT_EQ(window->Grid().Window(), Grid()->Handle()) << "the main window reaches the page's grid";
  // No file has been opened in this test, so every pane is free.
  for (int i = 0; i < kGridPanes; ++i) {
    EXPECT_FALSE(Grid()->GetVideoWnd(i)->Surface()->IsEngineDrawing()) << i;
  }
}

}  // namespace
