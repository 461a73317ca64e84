// The settings dialog and its system and user panels, scripted offscreen:
// the layout numbers, the save order and the broadcast, Cancel, the refused
// key-frame interval, the window count sent to the grid, the time zones,
// the restart triggers and the read-back of every written setting by a
// second parser.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include <cstdlib>

#include "SettingsTestSupport.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/ConfigDlg.h"
#include "LunoqPlayer/dialogs/DlgModifyPwd.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/dialogs/DlgUserSettings.h"
#include "LunoqPlayer/dialogs/DlgVideoSettings.h"
#include "LunoqPlayer/dialogs/MApAddParam.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::WindowMessage;
using lunoq::test::SettingsDialogTest;
using lunoq::test::TakeAll;

// The number of messages with this number.
int Count(const std::vector<WindowMessage>& messages, uint32_t message) {
  int n = 0;
  for (const auto& m : messages) n += m.message == message;
  return n;
}

// QWidget::geometry() is relative to the parent, so the expected rectangles are in the parent's
// coordinates and do not depend on where the window stands on the screen.
QRect Rect(QWidget* w) { return w->geometry(); }

// Sets the time zone of the C library for one scope.
class ScopedTz {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may no longer be
  // valid afterwards. m_had keeps an unset TZ apart from an empty one, which mean different things
  // to the C library.
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    m_old = old ? old : "";
    m_had = old != nullptr;
    setenv("TZ", tz, 1);
    // Makes the C library take over the new TZ now; functions such as localtime_r need not look at
    // the variable again by themselves.
    tzset();
  }
  // Also runs when an ASSERT leaves the test early, so no zone leaks into the next test. A
  // variable that was unset is removed again, not set to an empty string.
  ~ScopedTz() {
    if (m_had) setenv("TZ", m_old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string m_old;
  bool m_had = false;
};

TEST_F(SettingsDialogTest, OpensOnTheSystemPanelAndKeepsTheLayoutNumbers) {
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Settings");
  ASSERT_EQ(dlg.Panels().size(), 3u);
  EXPECT_EQ(dlg.Panels()[0], dlg.SystemPanel());
  EXPECT_EQ(dlg.Panels()[1], dlg.VideoPanel());
  EXPECT_EQ(dlg.Panels()[2], dlg.UserPanel());
  EXPECT_EQ(dlg.CurrentPanel(), dlg.SystemPanel());
  EXPECT_EQ(dlg.SystemButton()->m_bChecked, 1);
  EXPECT_EQ(dlg.VideoButton()->m_bChecked, 0);
  EXPECT_EQ(dlg.UserButton()->m_bChecked, 0);
  EXPECT_EQ(dlg.SystemButton()->Caption(), "System");
  EXPECT_EQ(dlg.OkButton()->Caption(), "OK");
  EXPECT_EQ(dlg.CancelButton()->Caption(), "Cancel");

  // The second pass makes the dialog 120 wider and 90 higher. The three buttons must stay put,
  // while the separator's right end and the panels' right and bottom edges follow the dialog.
  for (QSize size : {dlg.size(), dlg.size() + QSize(120, 90)}) {
    dlg.resize(size);
    const int w = dlg.width(), h = dlg.height();
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_EQ(Rect(dlg.SystemButton()), QRect(16, 30, 100, 22));
    EXPECT_EQ(Rect(dlg.VideoButton()), QRect(118, 30, 100, 22));
    EXPECT_EQ(Rect(dlg.UserButton()), QRect(220, 30, 100, 22));
    // A QRect made of two points includes both corners, hence the extra -1. With w = 600 the line
    // runs from x = 115 to x = 583, which leaves 16 free columns at the right.
    EXPECT_EQ(Rect(dlg.Separator()), QRect(QPoint(115, 51), QPoint(w - 16 - 1, 51)));
    // All panels share one rectangle, the hidden ones too, so switching needs no new layout. With
    // h = 400 the last row of a panel is 351, which leaves 48 rows for the area below.
    for (auto* panel : dlg.Panels()) EXPECT_EQ(Rect(panel), QRect(QPoint(4, 53), QPoint(w - 4 - 1, h - 48 - 1)));
  }

  // The system panel is already showing, so its command comes last; that way each of the three
  // commands has to change the panel.
  const std::pair<void (CDlgSettings::*)(), CDlgSettingsPanelBase*> switches[] = {
      {&CDlgSettings::OnVideo, dlg.VideoPanel()},
      {&CDlgSettings::OnUser, dlg.UserPanel()},
      {&CDlgSettings::OnSystem, dlg.SystemPanel()}};
  for (auto [command, panel] : switches) {
    (dlg.*command)();
    EXPECT_EQ(dlg.CurrentPanel(), panel);
    for (auto* p : dlg.Panels()) EXPECT_EQ(p->PanelButton()->m_bChecked, p == panel ? 1 : 0);
  }
}

TEST_F(SettingsDialogTest, OkSavesSystemThenVideoThenUserAndBroadcasts) {
  // Starts as true so that the EXPECT_FALSE below also fails when settingsSaved is never called.
  bool sdlWhenSystemSaved = true;
  // Reads the store at the moment of the call, which the test takes as the moment the system panel
  // has saved. The SDL switch must still be off in the store then, although its box is already
  // ticked.
  env.settingsSaved = [this, &sdlWhenSystemSaved] { sdlWhenSystemSaved = setting->IsUseSDL(); };
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  ASSERT_FALSE(setting->IsUseSDL());
  dlg.VideoPanel()->Check(video_ids::kUseSdl)->setChecked(true);
  dlg.SystemPanel()->Check(config_ids::kShowMap)->setChecked(false);
  dlg.OkButton()->click();

  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(sdlWhenSystemSaved) << "the video panel saved before the system panel";
  EXPECT_TRUE(setting->IsUseSDL());
  EXPECT_EQ(setting->GetShowMap(), 0);
  // The fixture's env.descendants names child1 and child2 as the windows below mainWindow. Each of
  // the three must get the message exactly once, and the grid, which is not in that list, must get
  // nothing.
  for (lunoq::FakeWindow* w : {&child1, &child2, &mainWindow}) {
    const auto got = TakeAll(*w);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_SETTINGS_CHANGED);
    // The bare number is checked beside the name so that a changed constant is noticed as well.
    EXPECT_EQ(got[0].message, 0x1446u);
    EXPECT_EQ(got[0].wParam, 0u);
    EXPECT_EQ(got[0].lParam, 0);
  }
  EXPECT_EQ(grid.PendingMessages(), 0u);
}

TEST_F(SettingsDialogTest, TheBroadcastReachesEveryQtDescendantThatTakesMessages) {
  QWidget main;
  auto* bar = new QWidget(&main);
  // The unnamed widget between bar and inner gets no handle here, so the search has to go on
  // through a widget that takes no messages in order to find inner.
  auto* inner = new QWidget(new QWidget(bar));  // two levels down
  auto* plain = new QWidget(&main);             // no handle: no window of the layer
  std::vector<std::string> got;
  auto record = [&got](QWidget* w, const char* name) {
    lunoq::ui::HandleOf(w)->SetHandler(WM_SETTINGS_CHANGED, [&got, name](uintptr_t, intptr_t) {
      got.push_back(name);
      return intptr_t{0};
    });
  };
  record(&main, "main");
  record(bar, "bar");
  record(inner, "inner");
  // Drops the fixture's fake descendants list along with everything else, so the receivers have to
  // be found among the real Qt widgets by the environment's defaults.
  env = {};
  // Needed after the reset, since the dialog's constructor throws when one of these calls is
  // missing.
  SetQuietCalls(env);
  env.mainWindow = lunoq::ui::HandleOf(&main);
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  dlg.OnOK();
  // The messages are posted and reach the handlers only while events are processed. The further 50
  // ms give a surplus fourth message time to arrive and spoil the comparison.
  ASSERT_TRUE(lunoq::test::SpinUntil([&got] { return got.size() >= 3; }));
  lunoq::test::Spin(50);
  // The order counts too: a parent comes before its own child, and the main window is told last.
  EXPECT_EQ(got, (std::vector<std::string>{"bar", "inner", "main"}));
  EXPECT_EQ(lunoq::ui::CWindowLayer::Instance()->FindHandle(plain), nullptr);
}

TEST_F(SettingsDialogTest, CancelSavesNothingAndPostsNothingButTheWindowCountStays) {
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  // One edit of a text, one of a check box and one on another panel; none of them may reach the
  // store, which must still return the values it had before the dialog opened.
  dlg.SystemPanel()->MaxIFrameEdit()->setText("100");
  dlg.SystemPanel()->Check(config_ids::kShowCurve)->setChecked(false);
  dlg.VideoPanel()->Check(video_ids::kUseSdl)->setChecked(true);
  dlg.SystemPanel()->WndNumCombo()->setCurrentIndex(2);  // 9 windows, applied at once
  dlg.CancelButton()->click();

  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(setting->GetMaxIFrame(), 250);
  EXPECT_EQ(setting->GetShowCurve(), 1);
  EXPECT_FALSE(setting->IsUseSDL());
  EXPECT_EQ(mainWindow.PendingMessages() + child1.PendingMessages() + child2.PendingMessages(), 0u);
  // The window count is the exception because the combo box posts to the grid as soon as its item
  // changes. Exactly one message means that Cancel sent no second command to take the layout back.
  const auto toGrid = TakeAll(grid);
  ASSERT_EQ(toGrid.size(), 1u);
  EXPECT_EQ(toGrid[0].message, WM_CTRLBAR_COMMAND);
  EXPECT_EQ(toGrid[0].wParam, 1124u);  // the grid's 9-pane layout, which stores WNDNUM itself
}

TEST_F(SettingsDialogTest, KeyFrameIntervalOutsideTenTo250KeepsTheDialogOpen) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // The values sit directly on both sides of each limit: 9 and 251 are refused, 10 and 250 are
  // accepted. An empty field is refused like a number out of range.
  for (const Case& c : {Case{"9", false}, Case{"251", false}, Case{"", false}, Case{"10", true}, Case{"250", true}}) {
    SCOPED_TRACE(c.text);
    boxes.clear();
    // 123 is valid but differs from every text tried, so an untouched store can be told from a
    // saved one.
    setting->SetMaxIFrame(123);
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    dlg.SystemPanel()->MaxIFrameEdit()->setText(c.text);
    // Two more changes, one on the same panel and one on the next, show whether a refused interval
    // stops the whole save or only its own field.
    dlg.SystemPanel()->Check(config_ids::kShowMap)->setChecked(false);
    dlg.VideoPanel()->Check(video_ids::kUseSdl)->setChecked(true);
    // Leaves the system panel first, so that the CurrentPanel check below proves that the refusal
    // brings back the panel with the wrong field.
    dlg.OnVideo();
    dlg.OnOK();
    if (c.accepted) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
      EXPECT_EQ(setting->GetMaxIFrame(), atoi(c.text));
      EXPECT_EQ(mainWindow.PendingMessages(), 1u);
    } else {
      // result() alone proves little, because a QDialog that was never closed also returns 0, the
      // value of Rejected. The visibility check is what shows that the dialog is still open.
      EXPECT_NE(dlg.result(), QDialog::Accepted);
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_EQ(dlg.CurrentPanel(), dlg.SystemPanel());
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "The key-frame interval must lie between 10 and 250.");
      EXPECT_EQ(setting->GetMaxIFrame(), 123);
      EXPECT_EQ(setting->GetShowMap(), 1);  // nothing of the panel
      EXPECT_FALSE(setting->IsUseSDL());    // nor of the panels after it
      EXPECT_EQ(mainWindow.PendingMessages() + child1.PendingMessages() + child2.PendingMessages(), 0u);
    }
    // The windows and the store live on through all passes. An accepted pass leaves messages
    // behind, SDL on and the map off, so all of that is put back before the next value is tried.
    TakeAll(mainWindow);
    TakeAll(child1);
    TakeAll(child2);
    setting->SetUseSDL(0);
    setting->SetShowMap(1);
  }
}

TEST_F(SettingsDialogTest, WindowCountItemsSelectTheStoredCountAndDriveTheGrid) {
  struct Case {
    int stored;
    int item;
  };
  // 9, 16 and 25 have items of their own. A count such as 7, which the list does not offer, falls
  // back to item 0, the single window.
  for (const Case& c : {Case{2, 0}, Case{1, 0}, Case{9, 2}, Case{16, 4}, Case{25, 5}, Case{7, 0}}) {
    setting->SetWndNum(c.stored);
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    EXPECT_EQ(dlg.SystemPanel()->WndNumCombo()->currentIndex(), c.item) << c.stored;
  }
  // A stored 2 (the default) shows one window; OK stores 1.
  setting->SetWndNum(2);
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CMyComboBox* combo = dlg.SystemPanel()->WndNumCombo();
  ASSERT_EQ(combo->count(), 6);
  EXPECT_EQ(combo->itemText(0), "1 window");
  EXPECT_EQ(combo->itemText(5), "25 windows");
  // This covers the six dialogs of the loop above as well: selecting the item for the stored count
  // while a dialog opens must not send a layout command to the grid.
  EXPECT_EQ(grid.PendingMessages(), 0u);
  dlg.OnOK();
  // The default of 0 differs from the expected 1, so a missing key fails the check too.
  EXPECT_EQ(setting->ReadInt("VIDEO", "WNDNUM", 0), 1);
  EXPECT_TRUE(Logged(kOperationConfigOpen));
  EXPECT_TRUE(Logged(kOperationConfigSaved));

  CDlgSettings again(nullptr, env);
  again.show();
  // Indexed by combo item. The numbers do not rise with the items throughout (item 3 sends 1364,
  // item 4 sends 1362), so the command cannot be computed from the index.
  const int commands[6] = {1122, 1123, 1124, 1364, 1362, 1363};
  // The store now holds 1, so the dialog opens on item 0. Counting down from 5 makes every step a
  // real change; starting with item 0 would change nothing and QComboBox would report no new
  // index.
  for (int item : {5, 4, 3, 2, 1, 0}) {
    again.SystemPanel()->WndNumCombo()->setCurrentIndex(item);
    const auto got = TakeAll(grid);
    ASSERT_EQ(got.size(), 1u) << item;
    EXPECT_EQ(got[0].message, WM_CTRLBAR_COMMAND);
    EXPECT_EQ(got[0].wParam, static_cast<uintptr_t>(commands[item]));
  }
}

TEST_F(SettingsDialogTest, TimeZoneItemsAndTheUnknownIndexMeansNoShift) {
  // Indexes 0 to 24 stand for index - 12 hours, so 20 gives 8. Index 25 is the "UnKnow" item, and
  // it gives 0 just as 26 and -1 do, which lie outside the list.
  const std::pair<int, int> shifts[] = {{0, -12}, {12, 0}, {20, 8}, {24, 12}, {25, 0}, {26, 0}, {-1, 0}};
  for (auto [index, hours] : shifts) EXPECT_EQ(TimeZoneShiftHours(index), hours) << index;

  // WriteInt puts the raw number into the settings, so the dialog meets values the combo box could
  // never produce. Both numbers outside the list have to show as item 25.
  for (int stored : {26, -1, 25}) {
    setting->WriteInt("TIMEZONE", "TimeZoneValue", stored);
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    CMyComboBox* zone = dlg.SystemPanel()->TimeZoneCombo();
    ASSERT_EQ(zone->count(), 26);
    EXPECT_EQ(zone->itemText(0), "UTC(-12)");
    EXPECT_EQ(zone->itemText(12), "UTC(0)");
    EXPECT_EQ(zone->itemText(24), "UTC(12)");
    EXPECT_EQ(zone->currentIndex(), 25) << stored;
    EXPECT_EQ(zone->currentText(), "UnKnow");
    // The list can only be used while the time zone correction is ticked, and it is off here.
    EXPECT_FALSE(zone->isEnabled());
  }
  // Saved as shown: "UnKnow" stays index 25 (no correction), not UTC(13).
  {
    // The last pass above left 25 in the store, so this dialog opens on "UnKnow" and saves it
    // unchanged.
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    dlg.OnOK();
    EXPECT_EQ(setting->GetTimeZoneValue(), 25);
  }
  // Checking the correction while "UnKnow" shows takes the computer's zone.
  struct Case {
    const char* tz;
    const char* shown;
  };
  // POSIX zone strings count westwards, so "CST-8" is eight hours ahead of UTC. Half hours are cut
  // towards zero: 5:30 becomes 5, and -3:30 becomes -3, not -4. Fourteen hours lie beyond the last
  // item, UTC(12), so "XXX-14" leaves "UnKnow" selected.
  for (const Case& c : {Case{"CST-8", "UTC(8)"}, Case{"IST-5:30", "UTC(5)"}, Case{"NST+3:30", "UTC(-3)"},
                        Case{"UTC0", "UTC(0)"}, Case{"XXX-14", "UnKnow"}}) {
    ScopedTz tz(c.tz);
    // No pass presses OK, so the store keeps 25 and every dialog starts on "UnKnow" again.
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    QCheckBox* on = dlg.SystemPanel()->Check(config_ids::kEnableTimeZone);
    // Qt accepts a click on a check box only over its indicator and text. The point lies 4 pixels
    // from the left edge because the widget's centre, the default target, may be past the end of
    // the text.
    QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(4, on->height() / 2));
    ASSERT_TRUE(on->isChecked());
    EXPECT_TRUE(dlg.SystemPanel()->TimeZoneCombo()->isEnabled());
    EXPECT_EQ(dlg.SystemPanel()->TimeZoneCombo()->currentText(), c.shown) << c.tz;
  }
  // A zone already chosen is kept.
  {
    // The computer's zone would be item 20 here. Index 3, UTC(-9), staying selected therefore
    // shows that the stored choice wins over it.
    ScopedTz tz("CST-8");
    setting->SetTimeZoneValue(3);
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    dlg.SystemPanel()->Check(config_ids::kEnableTimeZone)->click();
    EXPECT_EQ(dlg.SystemPanel()->TimeZoneCombo()->currentIndex(), 3);
    dlg.OnOK();
    EXPECT_EQ(setting->GetEnableTimeZone(), 1);
    EXPECT_EQ(setting->GetTimeZoneValue(), 3);
  }
}

TEST_F(SettingsDialogTest, LanguageMapTypeAndScreenClassRestartTheProgram) {
  // restart says whether OK must ask for a restart; language and map say whether operation 62 or
  // 63 must be in the log afterwards.
  struct Case {
    const char* what;
    std::function<void(CConfigDlg*)> change;
    bool restart;
    bool language;
    bool map;
  };
  // Each case changes one control only. The time zone is the counter-example: it is saved and
  // broadcast like the others but must not restart the program.
  const Case cases[] = {
      {"language", [](CConfigDlg* p) { p->LanguageCombo()->setCurrentIndex(0); }, true, true, false},
      {"map type", [](CConfigDlg* p) { p->MapTypeCombo()->setCurrentIndex(p->MapTypeCombo()->findData(3)); }, true,
       false, true},
      {"screen class", [](CConfigDlg* p) { p->ScreenClassCombo()->setCurrentIndex(1); }, true, false, false},
      {"time zone", [](CConfigDlg* p) { p->TimeZoneCombo()->setCurrentIndex(20); }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every pass saves its change, so the three values that trigger a restart and the restart flag
    // are put back first. Otherwise a later case could pass or fail because of an earlier one.
    setting->SetLanguage(2);
    setting->SetMapType(0, 0, 0);
    setting->SetMoniParam(0);
    setting->m_bRestart = 0;
    // Logged() searches the whole log, so each pass needs an empty one. The database is closed
    // before its file is removed and then created anew under the same path.
    CSqliteDB::GetInstance()->Close();
    std::remove((folders.root / "data.db").c_str());
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    boxes.clear();
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    c.change(dlg.SystemPanel());
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto toMain = TakeAll(mainWindow);
    EXPECT_EQ(Count(toMain, WM_SETTINGS_CHANGED), 1);
    // A restart comes on top of the broadcast: the main window gets WM_SETTINGS_CHANGED once in
    // either case, and WM_CLOSE_MAIN only if the program has to start again.
    EXPECT_EQ(Count(toMain, WM_CLOSE_MAIN), c.restart ? 1 : 0);
    EXPECT_EQ(setting->m_bRestart, c.restart ? 1 : 0);
    EXPECT_EQ(BoxSaid("The program restarts"), c.restart);
    EXPECT_EQ(Logged(62), c.language);
    EXPECT_EQ(Logged(63), c.map);
    TakeAll(child1);
    TakeAll(child2);
  }
  // Left by the last case, which proves that the change without a restart was really stored.
  EXPECT_EQ(setting->GetTimeZoneValue(), 20);
}

TEST_F(SettingsDialogTest, MapTypesFollowTheLanguageAndAnUnlistedTypeStays) {
  setting->SetLanguage(1);
  {
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    CMyComboBox* map = dlg.SystemPanel()->MapTypeCombo();
    ASSERT_EQ(map->count(), 6);
    // The type is kept as item data because position and type differ: item 3 holds type 23 and
    // item 4 holds type 22. Code that takes the index for the type would pick the wrong map.
    const int types[6] = {0, 3, 21, 23, 22, 14};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(map->itemData(i).toInt(), types[i]);
    EXPECT_EQ(map->itemText(0), QString::fromUtf8("谷歌"));
  }
  setting->SetLanguage(2);
  // Type 21 is in the list of language 1 but not in the shorter one of language 2, so no item can
  // be selected for it.
  setting->SetMapType(21, 0, 0);
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CMyComboBox* map = dlg.SystemPanel()->MapTypeCombo();
  ASSERT_EQ(map->count(), 4);
  EXPECT_EQ(map->itemText(2), "Bing");
  EXPECT_EQ(map->currentIndex(), -1);
  // With no item selected, currentData() is invalid and its toInt() is 0. Saving has to skip the
  // map type in that case, or type 21 would turn into type 0 and count as a change that needs a
  // restart.
  dlg.OnOK();
  EXPECT_EQ(setting->m_nMapType, 21);
  EXPECT_EQ(setting->m_bRestart, 0);
}

TEST_F(SettingsDialogTest, ClearPasswordsIsOnlyOfferedWhilePasswordsAreRemembered) {
  {
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    EXPECT_FALSE(dlg.SystemPanel()->Button(config_ids::kClearPasswords)->isEnabled());
  }
  ASSERT_TRUE(setting->AddAuthPasswordText("secret1"));
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CCxTextButton* clear = dlg.SystemPanel()->Button(config_ids::kClearPasswords);
  ASSERT_TRUE(clear->isEnabled());
  // Works on the store at once, not on OK, and the button disables itself since nothing is left to
  // clear.
  clear->click();
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_EQ(setting->GetAuthPasswordCount(), 0);
  dlg.CancelButton()->click();
  EXPECT_EQ(setting->GetAuthPasswordCount(), 0);  // not undone by Cancel
}

// An environment the program forgot to complete is refused when the
// dialog is made, naming the missing call.
TEST_F(SettingsDialogTest, EveryProgramCallIsRequired) {
  using Clear = void (*)(CSettingsEnv&);
  // Each entry pairs the name the error text must contain with a function that removes just that
  // call.
  const std::pair<const char*, Clear> missing[] = {
      {"isPlaying", [](CSettingsEnv& e) { e.isPlaying = nullptr; }},
      {"settingsSaved", [](CSettingsEnv& e) { e.settingsSaved = nullptr; }},
      {"fileRelationDialog", [](CSettingsEnv& e) { e.fileRelationDialog = nullptr; }},
      {"userManager", [](CSettingsEnv& e) { e.userManager = nullptr; }},
      {"filterDialog", [](CSettingsEnv& e) { e.filterDialog = nullptr; }},
  };
  for (const auto& [name, clear] : missing) {
    // A fresh copy for every pass, so exactly one call is missing each time and the fixture's
    // environment stays complete.
    CSettingsEnv partial = env;
    clear(partial);
    try {
      CDlgSettings dlg(nullptr, partial);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << name << " missing was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST_F(SettingsDialogTest, CommandsOpenTheirDialogsThroughTheEnvironment) {
  int proxy = 0, relation = 0;
  // The comma operator counts the call first and then returns IDOK as the dialog's answer.
  env.proxyDialog = [&proxy](QWidget*) { return ++proxy, IDOK; };
  env.fileRelationDialog = [&relation](QWidget*) { return ++relation, IDOK; };
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CConfigDlg* panel = dlg.SystemPanel();
  EXPECT_TRUE(panel->Button(config_ids::kProxy)->isVisible());
  EXPECT_FALSE(panel->Button(config_ids::kAssociation)->isEnabled());  // not the administrator
  EXPECT_FALSE(panel->Button(config_ids::kUserManager)->isVisible());
  panel->Button(config_ids::kProxy)->click();
  // Called directly because the button is disabled here, and click() does nothing on a disabled
  // button.
  panel->OnFileAssociation();
  EXPECT_EQ(proxy, 1);
  EXPECT_EQ(relation, 1);
  EXPECT_TRUE(Logged(kOperationAssociationOpen));
  // The proxy button is widened by a quarter of what its text lacks.
  EXPECT_GE(panel->Button(config_ids::kProxy)->width(), 120);
  EXPECT_EQ(panel->Button(config_ids::kProxy)->m_nTextX, 10);
}

TEST_F(SettingsDialogTest, SwitchesOfTheSettingsFileHideOrDisableControls) {
  struct Case {
    const char* section;
    const char* key;
    int id;
  };
  // A new dialog is made for each value, so the switch is in the settings before the controls are
  // set up. The system panel is the one showing, so isVisible() is not false merely because of a
  // hidden parent.
  for (const Case& c : {Case{"UI", "IsShowMapAddParam", config_ids::kMapParam},
                        Case{"MAP", "IsShowProxySettings", config_ids::kProxy}}) {
    for (int on : {1, 0}) {
      setting->WriteInt(c.section, c.key, on);
      CDlgSettings dlg(nullptr, env);
      dlg.show();
      EXPECT_EQ(dlg.SystemPanel()->Button(c.id)->isVisible(), on == 1) << c.id;
    }
  }
  // This singleton outlives the test body; the fixture's destructor releases it, so the flag does
  // not carry over to other tests.
  CustomDefSettings::GetInstance()->m_bShowOnlyOneLanguage = true;
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CConfigDlg* panel = dlg.SystemPanel();
  EXPECT_FALSE(panel->LanguageCombo()->isEnabled());
  // The list is only locked, not shortened: both languages stay in it.
  EXPECT_EQ(panel->LanguageCombo()->count(), 2);
  EXPECT_FALSE(panel->ThreadCountEdit()->isVisible());
  // The field is hidden but still filled, with the processor count.
  EXPECT_EQ(panel->ThreadCountEdit()->text(), QString::number(setting->GetProcessorCount()));
  EXPECT_EQ(panel->ThreadCountEdit()->maxLength(), 2);
}

TEST_F(SettingsDialogTest, MapParametersReachTheSettingsOnlyThroughOkAndTheKeyStaysPrivate) {
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CConfigDlg* panel = dlg.SystemPanel();
  // Takes the place of running the dialog modally, which would wait for a user. It fills in the
  // fields, confirms, and returns the result as exec() would.
  panel->m_runMapParam = [](CMApAddParam& d) {
    d.show();
    d.LoadModeCombo()->setCurrentIndex(1);
    d.AddressEdit()->setText("10.1.2.3");
    d.PortEdit()->setText("8088");
    d.KeyEdit()->setText("map-key-77");
    d.OnOK();
    return d.result();
  };
  panel->OnMapParam();
  // Confirming the inner dialog only moves the values into the panel. They go to the store when
  // the settings dialog itself is confirmed, which is why the store still has port 80.
  EXPECT_EQ(panel->m_nMapPort, 8088);
  EXPECT_EQ(setting->GetMapPort(), 80);  // not before OK
  // Opens the file to other readers on purpose, so that the mode 0600 found at the end must come
  // from the save.
  chmod(IniPath().c_str(), 0644);
  dlg.OnOK();
  EXPECT_EQ(setting->GetMapLoadPos(), 1);
  EXPECT_EQ(setting->GetMapIP(), "10.1.2.3");
  EXPECT_EQ(setting->GetMapPort(), 8088);
  EXPECT_EQ(setting->GetMapKey(), "map-key-77");
  EXPECT_EQ(IniMode(), 0600);
}

TEST_F(SettingsDialogTest, EverySettingWrittenReadsBackWithASecondParser) {
  setting->SetWndNum(16);
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CConfigDlg* sys = dlg.SystemPanel();
  sys->MaxIFrameEdit()->setText("120");
  sys->MapTypeCombo()->setCurrentIndex(sys->MapTypeCombo()->findData(22));
  sys->Check(config_ids::kFixGps)->setChecked(true);
  sys->Check(config_ids::kTrackGps)->setChecked(true);
  sys->Check(config_ids::kEnableTimeZone)->setChecked(true);
  // Set after the correction is ticked, because ticking it may select the computer's zone while
  // "UnKnow" is showing.
  sys->TimeZoneCombo()->setCurrentIndex(20);
  sys->Check(config_ids::kJumpTime)->setChecked(false);
  sys->Check(config_ids::kFullScreenBar)->setChecked(false);
  sys->Check(config_ids::kShowCurve)->setChecked(false);
  sys->Check(config_ids::kShowMap)->setChecked(false);
  sys->ScreenClassCombo()->setCurrentIndex(1);
  sys->m_runMapParam = [](CMApAddParam& d) {
    d.show();
    d.LoadModeCombo()->setCurrentIndex(1);
    d.AddressEdit()->setText("192.168.7.9");
    // 65535 is the highest possible port. The key on the next line holds '%' and '#', which INI
    // readers may take for interpolation or a comment.
    d.PortEdit()->setText("65535");
    d.KeyEdit()->setText("k%ey#42");
    d.OnOK();
    return d.result();
  };
  sys->OnMapParam();

  CDlgVideoSettings* video = dlg.VideoPanel();
  const std::pair<int, bool> checks[] = {{video_ids::kUseSdl, true},    {video_ids::kNextGroup, false},
                                         {video_ids::kNextDat, true},   {video_ids::kSearchSame, false},
                                         {video_ids::kPlaySame, true},  {video_ids::kRgb16, true},
                                         {video_ids::kWatermark, true}, {video_ids::kMosaic, true}};
  for (auto [id, on] : checks) video->Check(id)->setChecked(on);
  // Selected before the fields below are filled, so that the shown switch, the position and the
  // placement belong to ACC and end up under the acc keys.
  video->Combo(video_ids::kOsdType)->setCurrentIndex(1);  // ACC
  video->Check(video_ids::kOsdShown)->setChecked(true);
  video->Edit(video_ids::kOsdX)->setText("333");
  video->Edit(video_ids::kOsdY)->setText("444");
  video->Combo(video_ids::kOsdPos)->setCurrentIndex(1);
  video->Combo(video_ids::kAudioMode)->setCurrentIndex(0);
  video->Combo(video_ids::kGroupMode)->setCurrentIndex(0);
  video->Combo(video_ids::kIFrameStep)->setCurrentIndex(2);
  video->Combo(video_ids::kMosaicQuality)->setCurrentIndex(4);
  // The folder name contains a blank and ends in a slash; both must survive writing and reading.
  video->Edit(video_ids::kMosaicFolder)->setText(QString::fromStdString(folders.root / "mosaic out/"));
  dlg.OnOK();
  ASSERT_EQ(dlg.result(), QDialog::Accepted);

  // Gives a widget's value in the form the file uses. A widget of another kind yields an empty
  // string, so the combo boxes are converted one by one in the table below.
  auto shown = [](QWidget* w) -> std::string {
    if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? "1" : "0";
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    return {};
  };
  // Taken from the widgets after saving, with lower-case keys because ReadBackWithPython returns
  // them that way. For the window count only the number is compared: "16 windows" becomes "16".
  const std::map<std::string, std::string> expected = {
      {"video/maxiframe", shown(sys->MaxIFrameEdit())},
      {"video/wndnum", sys->WndNumCombo()->currentText().split(' ').first().toStdString()},
      {"map/type", std::to_string(sys->MapTypeCombo()->currentData().toInt())},
      {"map/fixgps", shown(sys->Check(config_ids::kFixGps))},
      {"map/trackgps", shown(sys->Check(config_ids::kTrackGps))},
      {"map/map_load_pos", "1"},
      {"map/map_ip", "192.168.7.9"},
      {"map/map_port", "65535"},
      {"map/map_key", "k%ey#42"},
      {"timezone/enabletimezone", shown(sys->Check(config_ids::kEnableTimeZone))},
      {"timezone/timezonevalue", std::to_string(sys->TimeZoneCombo()->currentIndex())},
      {"video/jumptime_control", shown(sys->Check(config_ids::kJumpTime))},
      {"video/fullstream_control", shown(sys->Check(config_ids::kFullScreenBar))},
      {"video/showcurve", shown(sys->Check(config_ids::kShowCurve))},
      {"video/showmap", shown(sys->Check(config_ids::kShowMap))},
      {"config/moniparam", std::to_string(sys->ScreenClassCombo()->currentIndex())},
      {"language/lang", "2"},
      {"video/isusesdl", shown(video->Check(video_ids::kUseSdl))},
      {"video/isautoplaynextgroup", shown(video->Check(video_ids::kNextGroup))},
      {"video/isautoplaynextdatfile", shown(video->Check(video_ids::kNextDat))},
      {"video/issearchsamegroupvideos", shown(video->Check(video_ids::kSearchSame))},
      {"video/isplaysamegroupvideos", shown(video->Check(video_ids::kPlaySame))},
      {"video/isreadgroupeachrecordduration", "0"},
      {"video/rgb16", shown(video->Check(video_ids::kRgb16))},
      {"video/watermark", shown(video->Check(video_ids::kWatermark))},
      {"video/acc", shown(video->Check(video_ids::kOsdShown))},
      {"video/accosdleft", shown(video->Edit(video_ids::kOsdX))},
      {"video/accosdtop", shown(video->Edit(video_ids::kOsdY))},
      {"video/accosdpos", std::to_string(video->Combo(video_ids::kOsdPos)->currentIndex())},
      {"audio/audioplaymode", std::to_string(video->Combo(video_ids::kAudioMode)->currentIndex())},
      {"video/videogroupplaymode", std::to_string(video->Combo(video_ids::kGroupMode)->currentIndex())},
      {"video/iframeforwardtype", std::to_string(video->Combo(video_ids::kIFrameStep)->currentIndex())},
      {"mosaic/enable", shown(video->Check(video_ids::kMosaic))},
      {"mosaic/videooutputquality", video->Combo(video_ids::kMosaicQuality)->currentText().toStdString()},
      {"mosaic/videooutputfolder", shown(video->Edit(video_ids::kMosaicFolder))},
  };
  const auto read = ReadBackWithPython();
  ASSERT_FALSE(read.empty());
  for (const auto& [key, value] : expected) {
    // find() is used so that a missing key is reported by its name and not taken for an empty
    // value.
    auto it = read.find(key);
    ASSERT_NE(it, read.end()) << key;
    EXPECT_EQ(it->second, value) << key;
  }
  // The expected values come from the widgets themselves, so a widget that ignored its input would
  // still agree with the file. These fixed numbers rule that out for three of them.
  EXPECT_EQ(expected.at("video/wndnum"), "16");
  EXPECT_EQ(expected.at("map/type"), "22");
  EXPECT_EQ(expected.at("timezone/timezonevalue"), "20");
  EXPECT_EQ(IniMode(), 0600);
}

// ---- user panel ----

TEST_F(SettingsDialogTest, TheUserPanelHostsThePasswordChangeOfTheLoggedInUser) {
  // Set before the dialog is made, so that the panel is built for this user and not for the
  // fixture's administrator.
  users->SetCurrentUser("driver");
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  dlg.OnUser();
  // The panel hands the part out as a general widget; the cast proves that the default environment
  // creates the real password dialog.
  auto* pwd = dynamic_cast<CDlgModifyPwd*>(dlg.UserPanel()->PasswordChange());
  ASSERT_NE(pwd, nullptr);
  EXPECT_TRUE(pwd->isVisible());
  EXPECT_EQ(pwd->parentWidget(), dlg.UserPanel());
  // A part of the panel, not a window of its own beside the dialog.
  EXPECT_FALSE(pwd->isWindow());
  EXPECT_EQ(pwd->window(), &dlg);
  EXPECT_EQ(pwd->UserNameEdit()->text(), "driver");
  EXPECT_FALSE(pwd->UserNameEdit()->isEnabled());
  EXPECT_EQ(dlg.UserPanel()->UserManager(), nullptr);
}

// Replaces the password dialog by a plain 300 x 120 widget, so the panel's own choices and layout
// can be tested alone. The widget's object name records which user the panel asked for, and its
// parent owns it.
class UserPanelTest : public SettingsDialogTest {
 protected:
  UserPanelTest() {
    env.passwordChange = [](QWidget* parent, const QString& user) {
      auto* w = new QWidget(parent);
      w->setObjectName(user);
      w->resize(300, 120);
      return w;
    };
  }
};

TEST_F(UserPanelTest, AnotherUserGetsOnlyThePasswordChange) {
  users->SetCurrentUser("driver");
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  dlg.OnUser();
  CDlgUserSettings* panel = dlg.UserPanel();
  ASSERT_NE(panel->PasswordChange(), nullptr);
  EXPECT_EQ(panel->PasswordChange()->objectName(), "driver");
  EXPECT_TRUE(panel->PasswordChange()->isVisible());
  EXPECT_EQ(panel->UserManager(), nullptr);
  // Looks for the user list among all children, since one that was created but kept hidden would
  // also be wrong.
  EXPECT_TRUE(panel->findChildren<CDlgUserMgr*>().isEmpty());
  EXPECT_EQ(panel->PasswordChange()->width(), panel->width());
  // The panel adds no condition of its own to the save, so OK is not held up by it.
  EXPECT_TRUE(panel->OnSave());
}

TEST_F(UserPanelTest, TheAdministratorGetsTheUserListBelowThePasswordChange) {
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  dlg.OnUser();
  CDlgUserSettings* panel = dlg.UserPanel();
  ASSERT_NE(panel->PasswordChange(), nullptr);
  ASSERT_NE(panel->UserManager(), nullptr);
  EXPECT_EQ(panel->PasswordChange()->objectName(), "admin");
  EXPECT_TRUE(panel->UserManager()->isVisible());
  EXPECT_FALSE(panel->UserManager()->isWindow());
  // The larger second size shows that the layout is redone on every resize.
  for (QSize size : {dlg.size(), dlg.size() + QSize(60, 40)}) {
    dlg.resize(size);
    const QRect pwd = panel->PasswordChange()->geometry();
    const QRect list = panel->UserManager()->geometry();
    EXPECT_EQ(pwd.left(), 0);
    EXPECT_EQ(pwd.width(), panel->width());
    // bottom() is the last row inside a QRect, so + 1 gives the first free row and 10 is the gap.
    // A password part of rows 0 to 119 puts the list at row 130.
    EXPECT_EQ(list.top(), pwd.bottom() + 1 + 10);
    EXPECT_EQ(list.width(), panel->width());
    // The list takes all the height that is left, down to the panel's last row.
    EXPECT_EQ(list.bottom(), panel->height() - 1);
  }
}

}  // namespace
