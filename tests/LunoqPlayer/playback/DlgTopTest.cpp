// The top tab bar offscreen: tabs and pages, the messages to the main
// window, the caption buttons' and tabs' places, maximise/restore against
// the work area, Esc and dragging.
#include <gtest/gtest.h>

#include <QTest>

#include "LanguageFixture.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "playback/PlaybackPageSupport.h"
#include "LunoqPlayer/skin/CxButton.h"

namespace {

using lunoq::test::MessageSink;
using lunoq::test::ScopedSettingsFile;

// Each test builds this fixture, drives the bar with synthetic mouse and key events or direct
// calls, then reads the result back from three places: the bar's own state, the messages recorded
// by the main window, and the counters below. The fixture is itself the bar's action receiver, so
// an action only raises a counter and no dialog opens.
struct TopFixture : CDlgTop::IActions {
  // Members are built in declaration order, so the settings are in place before the bar is created
  // in the constructor body, and they outlast the window on the way down.
  ScopedSettingsFile settings;
  MessageSink main{WM_SWITCH_PAGE};
  CDlgTop* top;
  int settingsOpened = 0, closed = 0, about = 0, users = 0, password = 0;

  void ShowSettings() override { ++settingsOpened; }
  void ShowAbout() override { ++about; }
  void ChangePassword() override { ++password; }
  void ShowUserManager() override { ++users; }
  void CloseMain() override { ++closed; }

  explicit TopFixture(const std::string& ini = "") : settings(ini) {
    main.resize(1000, 700);
    // The Qt parent owns the bar and deletes it, so the fixture has no delete of its own.
    top = new CDlgTop(&main);
    top->setGeometry(0, 0, 1000, 44);
    top->SetMainWnd(main.Handle());
    top->SetActions(this);
    main.show();
    main.activateWindow();
    // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  }
  // Takes 0 to 2 only; the settings button is not in the table.
  int Tab(int index) const {
    const int ids[3] = {CDlgTop::kIdFile, CDlgTop::kIdVideo, CDlgTop::kIdLog};
    return top->Button(ids[index])->m_bChecked;
  }
};

TEST(DlgTopTest, TabsChooseThePageAndTellTheMainWindow) {
  TopFixture f;
  EXPECT_EQ(f.top->GetCurrentPage(), 0);
  EXPECT_EQ(f.main.windowTitle().toStdString(), "Player");  // [APP] title's default
  // The order matters: page 0 is current at the start, so each click changes the page, and the
  // last one returns to page 0, which the SetActiveTab check further down relies on.
  struct Case {
    int id;
    int page;
  } cases[] = {{CDlgTop::kIdVideo, 1}, {CDlgTop::kIdLog, 2}, {CDlgTop::kIdFile, 0}};
  for (const Case& c : cases) {
    // Emptied before each click, so that a size of 1 below counts this click alone.
    f.main.Entries().clear();
    QTest::mouseClick(f.top->Button(c.id), Qt::LeftButton);
    EXPECT_EQ(f.top->GetCurrentPage(), c.page);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Tab(i), i == c.page ? 1 : 0) << c.id;
    // Fatal, since the next lines index the first entry.
    ASSERT_EQ(f.main.Entries().size(), 1u);
    EXPECT_EQ(f.main.Entries()[0].wParam, uintptr_t(c.id));
    EXPECT_TRUE(f.main.Entries()[0].sent);
  }
  // The main window marks a tab without changing the page.
  f.top->SetActiveTab(2);
  EXPECT_EQ(f.Tab(2), 1);
  EXPECT_EQ(f.Tab(0), 0);
  EXPECT_EQ(f.top->GetCurrentPage(), 0);

  // The settings button: page 3 also after a cancelled dialog.
  QTest::mouseClick(f.top->Button(CDlgTop::kIdSettings), Qt::LeftButton);
  EXPECT_EQ(f.settingsOpened, 1);
  // ShowSettings returns nothing, so the page cannot depend on how the dialog ended.
  EXPECT_EQ(f.top->GetCurrentPage(), 3);
  QTest::mouseClick(f.top->Button(CDlgTop::kIdAbout), Qt::LeftButton);
  f.top->OnMenuCommand(CDlgTop::kMenuAbout);
  f.top->OnMenuCommand(CDlgTop::kMenuChangePassword);
  f.top->OnMenuCommand(CDlgTop::kMenuUserManager);
  // One from the button and one from the menu command.
  EXPECT_EQ(f.about, 2);
  EXPECT_EQ(f.password, 1);
  EXPECT_EQ(f.users, 1);
  EXPECT_EQ(f.top->GetCurrentPage(), 3);
}

TEST(DlgTopTest, CaptionButtonsAndTabsGeometry) {
  TopFixture f;
  const int R = 1000;
  const int ids[4] = {CDlgTop::kIdExit, CDlgTop::kIdRestore, CDlgTop::kIdMinimize, CDlgTop::kIdAbout};
  // Buttons run leftwards from the right edge in steps of 20: the left edges are 978, 958, 938 and
  // 918.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(f.top->Button(ids[i])->geometry(), QRect(R - 4 - 18 - 20 * i, 5, 18, 18)) << ids[i];
  const int w = f.top->Button(CDlgTop::kIdFile)->width();
  ASSERT_GT(w, 0);
  // Four tabs and three gaps of 6 are centred as one block. With w = 100, x0 is (1000 - 400 - 18)
  // / 2 = 291 and the tabs start at 291, 397, 503 and 609.
  const int x0 = (R - 4 * w - 3 * 6) / 2;
  const int tabs[4] = {CDlgTop::kIdFile, CDlgTop::kIdVideo, CDlgTop::kIdLog, CDlgTop::kIdSettings};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.top->Button(tabs[i])->pos(), QPoint(x0 + i * (w + 6), 2)) << i;
  // Only the top corners are rounded.
  EXPECT_FALSE(f.top->mask().contains(QPoint(0, 0)));
  // Row 43 and column 999 are the last ones inside a bar of 1000 x 44.
  EXPECT_TRUE(f.top->mask().contains(QPoint(0, 43)));
  EXPECT_TRUE(f.top->mask().contains(QPoint(999, 43)));

  // The disk-data interface hides the file tab; the others keep their places.
  TopFixture disk("[UI]\nIsDiskDatUI=1\n");
  EXPECT_FALSE(disk.top->Button(CDlgTop::kIdFile)->isVisibleTo(&disk.main));
  // x0 and w come from the first bar, so this shows that the hidden tab's slot stays empty instead
  // of the block being centred anew.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(disk.top->Button(tabs[i])->pos(), QPoint(x0 + i * (w + 6), 2)) << i;
}

TEST(DlgTopTest, RestoreTogglesBetweenTheWorkAreaAndThreeQuarters) {
  const lunoq::test::ScopedLanguage texts({{10206, 10207}});  // "Maximize", "Restore"
  TopFixture f;
  RECT work{};
  GetWorkArea(&work);
  // A RECT's right and bottom lie just outside the area, so the differences are the full width and
  // height.
  const QRect area(work.left, work.top, work.right - work.left, work.bottom - work.top);
  ASSERT_FALSE(area.isEmpty());
  // The button is named for what a click does; the main window lays the
  // bar out across its width.
  auto nameAfterLayout = [&f] {
    f.top->setGeometry(0, 0, f.main.width(), 44);
    return f.top->Button(CDlgTop::kIdRestore)->toolTip().toStdString();
  };
  f.main.setGeometry(area);
  EXPECT_EQ(nameAfterLayout(), "T10207");
  QTest::mouseClick(f.top->Button(CDlgTop::kIdRestore), Qt::LeftButton);
  // Integer division rounds down. A work area of 800 x 600 gives 600 x 450, centred at an offset
  // of (100, 75).
  const QSize small(area.width() * 3 / 4, area.height() * 3 / 4);
  EXPECT_EQ(f.main.size(), small);
  EXPECT_EQ(f.main.pos(), QPoint(area.left() + (area.width() - small.width()) / 2,
                                 area.top() + (area.height() - small.height()) / 2));
  // Read before the bar is laid out again, so the click itself must have changed the picture; the
  // name is checked only after the layout.
  EXPECT_EQ(f.top->PictureOf(CDlgTop::kIdRestore).toStdString(), "top_tag_btn_reposition_max.jpg");
  EXPECT_EQ(nameAfterLayout(), "T10206");
  // A double-click on the bar fills the work area again.
  QTest::mouseDClick(f.top, Qt::LeftButton, {}, QPoint(200, 30));
  EXPECT_EQ(f.main.geometry(), area);
  EXPECT_EQ(f.top->PictureOf(CDlgTop::kIdRestore).toStdString(), "top_tag_btn_reposition_normal.jpg");
  EXPECT_EQ(nameAfterLayout(), "T10207");
}

TEST(DlgTopTest, DraggingMovesOnlyAWindowNarrowerThanTheScreen) {
  TopFixture f;
  RECT work{};
  GetWorkArea(&work);
  f.main.setGeometry(work.left, work.top, work.right - work.left, 500);
  // Read back after setGeometry, so the comparison uses the position the window really has.
  const QPoint full = f.main.pos();
  QTest::mousePress(f.top, Qt::LeftButton, {}, QPoint(300, 30));
  QTest::mouseMove(f.top, QPoint(340, 50));
  QTest::mouseRelease(f.top, Qt::LeftButton, {}, QPoint(340, 50));
  EXPECT_EQ(f.main.pos(), full);

  f.main.setGeometry(work.left + 10, work.top + 10, 400, 300);
  // The bar is narrowed with its window by hand, as nothing here lays it out.
  f.top->resize(400, 44);
  const QPoint start = f.main.pos();
  QTest::mousePress(f.top, Qt::LeftButton, {}, QPoint(100, 30));
  // Built by hand so that the move states the left button as held; the button argument is NoButton
  // because a move is not itself a press. The global position is taken before the window moves.
  QMouseEvent move(QEvent::MouseMove, QPointF(140, 50), f.top->mapToGlobal(QPointF(140, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.top, &move);
  // The distance from the press at (100, 30) to (140, 50).
  EXPECT_EQ(f.main.pos(), start + QPoint(40, 20));
}

TEST(DlgTopTest, EscapeClosesTheMainWindowAndEnterDoesNothing) {
  TopFixture f;
  f.top->setFocus();
  QTest::keyClick(f.top, Qt::Key_Return);
  EXPECT_EQ(f.closed, 0);
  QTest::keyClick(f.top, Qt::Key_Escape);
  EXPECT_EQ(f.closed, 1);
  QTest::mouseClick(f.top->Button(CDlgTop::kIdExit), Qt::LeftButton);
  // The counter runs on from the Escape above, so the exit button adds the second close.
  EXPECT_EQ(f.closed, 2);

  // A bar without a parent only changes its own state.
  const int closedBefore = f.closed;
  CDlgTop alone;
  // It shares the fixture's counters, so a close request from this bar would show up in f.closed.
  alone.SetActions(&f);
  alone.OnCancel();
  alone.OnButtonVideo();
  EXPECT_EQ(f.closed, closedBefore);
  EXPECT_EQ(alone.GetCurrentPage(), 1);
}

}  // namespace
