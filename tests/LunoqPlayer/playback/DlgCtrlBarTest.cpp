// The play control bar offscreen: its time, date and speed texts, the jump
// edits' clamps and focus moves, the commands it sends or posts to its
// owner, and the row and text geometry for the settings that move them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "playback/PlaybackPageSupport.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/windows/StaticProgress.h"
#include "LunoqPlayer/windows/WndStaticIO.h"

namespace {

using lunoq::test::MessageSink;
using lunoq::test::ScopedSettingsFile;

// Drives a real CDlgCtrlBar in a parent 1100 wide and 90 high with key presses, clicks and direct
// calls, then reads back its texts, focus, pictures and geometry. A MessageSink acts as the bar's
// owner and collects its commands: a sent command is listed at once, a posted one only after Pump,
// and each entry records which it was. The settings live in one shared CSetting instance, so the
// fixture loads them before it builds the bar and resets them at the end.
struct BarFixture {
  ScopedSettingsFile settings;
  QWidget parent;
  // A child widget of parent, which deletes it, so the fixture does not.
  CDlgCtrlBar* bar;
  MessageSink owner{WM_CTRLBAR_COMMAND};

  explicit BarFixture(const std::string& ini = "") : settings(ini) {
    // Both members are read from this test's own settings text before the bar exists, so its
    // layout cannot use values left by another test. Without an entry the mosaic is off and the
    // jump controls are on.
    CSetting::GetInstance()->m_nMosaicEnable = CSetting::GetInstance()->ReadInt("MOSAIC", "Enable", 0);
    CSetting::GetInstance()->m_nJumpTimeControl = CSetting::GetInstance()->ReadInt("VIDEO", "JUMPTIME_CONTROL", 1);
    bar = new CDlgCtrlBar(&parent);
    parent.resize(1100, 90);
    bar->setGeometry(0, 0, 1100, 90);
    parent.show();
    parent.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&parent));
    bar->SetOwnerWnd(owner.Handle());
  }
  ~BarFixture() {
    // The instance outlives the fixture, so the defaults go back in for the tests that follow.
    CSetting::GetInstance()->m_nMosaicEnable = 0;
    CSetting::GetInstance()->m_nJumpTimeControl = 1;
  }
  std::vector<MessageSink::Entry>& Commands() { return owner.Entries(); }
};

TEST(DlgCtrlBarTest, RelativeRangeTexts) {
  BarFixture f;
  lunoq::SystemTime noDate{};  // a range without a date
  // 3725 seconds are 1 h, 2 min and 5 s, hence the 01:02:05 after the slash in each time text.
  f.bar->SetTimeRange(&noDate, 3725);
  EXPECT_TRUE(f.bar->IsRelativeTime());
  struct Case {
    int position;
    const char* time;
    const char* date;
  } cases[] = {
      {0, "00:00:00/01:02:05", "0000-00-00 00:00:00"},
      {61, "00:01:01/01:02:05", "0000-00-00 00:01:01"},
      {90000, "25:00:00/01:02:05", "0000-00-00 25:00:00"},  // hours are not wrapped at 24
  };
  for (const Case& c : cases) {
    f.bar->SetPlayTime(c.position);
    EXPECT_EQ(f.bar->TimeText().toStdString(), c.time) << c.position;
    EXPECT_EQ(f.bar->DateText().toStdString(), c.date) << c.position;
  }
  // A later dated range keeps the relative form.
  lunoq::SystemTime dated{2024, 1, 0, 2, 3, 4, 5, 0};
  f.bar->SetTimeRange(&dated, 60);
  EXPECT_TRUE(f.bar->IsRelativeTime());
}

TEST(DlgCtrlBarTest, DatedRangeTextsFollowTheLocalZoneOfTheirOwnDate) {
  BarFixture f;
  lunoq::test::ScopedTimeZone zone("Europe/Berlin");
  // 01:59:00 on the night the clocks go forward, a range of 10 minutes.
  lunoq::SystemTime begin{2024, 3, 0, 31, 1, 59, 0, 0};
  f.bar->SetTimeRange(&begin, 600);
  EXPECT_FALSE(f.bar->IsRelativeTime());
  // The end is the begin's clock reading plus the length, 01:59 + 10 min = 02:09, although the
  // clocks skip the hour from 02:00 that night. DateText below does follow the zone.
  EXPECT_EQ(f.bar->RangeText().toStdString(), "2024-03-31 01:59:00--02:09:00");
  EXPECT_EQ(f.bar->TimeText().toStdString(), "00:00:00/00:10:00");
  EXPECT_EQ(f.bar->DateText().toStdString(), "2024-03-31 01:59:00");
  f.bar->SetPlayTime(61);
  EXPECT_EQ(f.bar->TimeText().toStdString(), "00:01:01/00:10:00");
  EXPECT_EQ(f.bar->DateText().toStdString(), "2024-03-31 03:00:01");  // an hour skipped at 02:00
  // The play clock counts plain seconds from the begin; the skipped hour shows only when it is
  // turned into text.
  EXPECT_EQ(f.bar->GetPlayClock(), f.bar->GetBeginTime() + 61);

  // In winter the same clock time is one hour further from UTC midnight.
  lunoq::SystemTime winter{2024, 1, 0, 15, 1, 59, 0, 0};
  f.bar->SetTimeRange(&winter, 600);
  const int64_t winterBegin = f.bar->GetBeginTime();
  lunoq::SystemTime summer{2024, 7, 0, 15, 1, 59, 0, 0};
  f.bar->SetTimeRange(&summer, 600);
  // In Berlin 01:59 is 00:59 UTC in January but 23:59 UTC of the day before in July. The distance
  // is therefore whole days less one hour, a remainder of 82800 seconds.
  EXPECT_EQ((f.bar->GetBeginTime() - winterBegin) % 86400, 86400 - 3600);
}

TEST(DlgCtrlBarTest, SpeedLabelFromTheRateIndex) {
  BarFixture f;
  EXPECT_EQ(f.bar->SpeedText().toStdString(), "1X");
  // The label is 2 to the power of the index, with the sign kept in front: 3 gives 8X and -3 gives
  // -8X.
  const std::pair<int, const char*> cases[] = {{0, "1X"},  {1, "2X"},   {2, "4X"},  {3, "8X"},
                                               {6, "64X"}, {-1, "-2X"}, {-3, "-8X"}};
  for (auto [r, text] : cases) {
    f.bar->UpdateSpeedLabel(r);
    EXPECT_EQ(f.bar->SpeedText().toStdString(), text) << r;
  }
}

TEST(DlgCtrlBarTest, JumpEditsClampAndMoveOn) {
  BarFixture f;
  QLineEdit* hour = f.bar->Edit(CDlgCtrlBar::kIdJumpHour);
  QLineEdit* minute = f.bar->Edit(CDlgCtrlBar::kIdJumpMinute);
  QLineEdit* second = f.bar->Edit(CDlgCtrlBar::kIdJumpSecond);

  // Two typed characters complete an edit: the number is brought into range, 75 to 59 or -3 to 0,
  // and the focus moves on. A single character, 7 or x, changes neither text nor focus.
  struct Case {
    int id;
    const char* typed;
    const char* left;
    int next;  // the edit that has the focus afterwards; 0: unchanged
  } cases[] = {
      {CDlgCtrlBar::kIdJumpHour, "24", "23", CDlgCtrlBar::kIdJumpMinute},
      {CDlgCtrlBar::kIdJumpHour, "99", "23", CDlgCtrlBar::kIdJumpMinute},
      {CDlgCtrlBar::kIdJumpHour, "7", "7", CDlgCtrlBar::kIdJumpHour},
      {CDlgCtrlBar::kIdJumpMinute, "75", "59", CDlgCtrlBar::kIdJumpSecond},
      {CDlgCtrlBar::kIdJumpMinute, "-3", "0", CDlgCtrlBar::kIdJumpSecond},
      {CDlgCtrlBar::kIdJumpSecond, "x", "x", CDlgCtrlBar::kIdJumpSecond},
  };
  for (const Case& c : cases) {
    QLineEdit* edit = f.bar->Edit(c.id);
    edit->setFocus();
    // Several rows use the same edit, so text left by the row before has to go first or the new
    // keys would be added to it.
    edit->clear();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.left) << c.typed;
    EXPECT_EQ(QApplication::focusWidget(), f.bar->Edit(c.next)) << c.typed;
    if (c.next != c.id) {
      // QLineEdit returns -1 here when nothing is selected, so 0 means the next edit's text is
      // selected from its start and the next key replaces it.
      EXPECT_EQ(f.bar->Edit(c.next)->selectionStart(), 0) << c.typed;
    }
  }
  EXPECT_TRUE(f.Commands().empty());

  // Typed values of the other edits survive a clamp's write-back.
  hour->setText("5");
  minute->setFocus();
  minute->clear();
  QTest::keyClicks(minute, "88");
  EXPECT_EQ(hour->text().toStdString(), "5");
  EXPECT_EQ(minute->text().toStdString(), "59");

  // Two characters in the second edit post the jump, with the fields read.
  second->setFocus();
  second->clear();
  QTest::keyClicks(second, "30");
  EXPECT_TRUE(f.Commands().empty());  // posted, not sent
  f.owner.Pump();
  ASSERT_EQ(f.Commands().size(), 1u);
  EXPECT_EQ(f.Commands()[0].wParam, uintptr_t(CDlgCtrlBar::kIdJump));
  EXPECT_FALSE(f.Commands()[0].sent);
  EXPECT_EQ(f.bar->m_nJumpHour, 5);
  // The members hold the clamped 59, not the 88 that was typed.
  EXPECT_EQ(f.bar->m_nJumpMinute, 59);
  EXPECT_EQ(f.bar->m_nJumpSecond, 30);
}

TEST(DlgCtrlBarTest, EnterMovesThroughTheEditsAndNeverClosesTheBar) {
  BarFixture f;
  QLineEdit* hour = f.bar->Edit(CDlgCtrlBar::kIdJumpHour);
  hour->setFocus();
  QTest::keyClick(hour, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), f.bar->Edit(CDlgCtrlBar::kIdJumpMinute));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), f.bar->Edit(CDlgCtrlBar::kIdJumpSecond));
  // The third Return does two things: it moves the focus to the jump button and posts one jump to
  // the owner.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), f.bar->Button(CDlgCtrlBar::kIdJump));
  f.owner.Pump();
  ASSERT_EQ(f.Commands().size(), 1u);
  EXPECT_EQ(f.Commands()[0].wParam, uintptr_t(CDlgCtrlBar::kIdJump));
  EXPECT_FALSE(f.Commands()[0].sent);
  // Enter on a row button does nothing at all.
  QTest::keyClick(f.bar->Button(CDlgCtrlBar::kIdStop), Qt::Key_Return);
  f.owner.Pump();
  // The count is still the one from the edits, so the Return on the stop button has added nothing.
  EXPECT_EQ(f.Commands().size(), 1u);
  EXPECT_TRUE(f.bar->isVisible());
}

TEST(DlgCtrlBarTest, ButtonClicksAreSentToTheOwner) {
  BarFixture f;
  for (int id : {CDlgCtrlBar::kIdPlay, CDlgCtrlBar::kIdJump, CDlgCtrlBar::kIdFast, CDlgCtrlBar::kIdWnd25,
                 CDlgCtrlBar::kIdSound}) {
    f.Commands().clear();
    QTest::mouseClick(f.bar->Button(id), Qt::LeftButton);
    // There is no Pump here: a sent command is in the list when the click returns, unlike the jump
    // the edits post.
    ASSERT_EQ(f.Commands().size(), 1u) << id;
    EXPECT_EQ(f.Commands()[0].wParam, uintptr_t(id));
    EXPECT_TRUE(f.Commands()[0].sent) << id;
  }
  // The seek commands read the fields first; the step they act on is 0.
  f.Commands().clear();
  f.bar->Edit(CDlgCtrlBar::kIdJumpHour)->setText("12");
  // Called directly, as the seek button is never on screen.
  f.bar->OnCommandButton(CDlgCtrlBar::kIdSeekFast);
  EXPECT_EQ(f.bar->m_nJumpHour, 12);
  EXPECT_EQ(f.Commands().size(), 1u);
  EXPECT_EQ(f.bar->GetSeekStep(), 0);

  // Without an owner nothing is sent.
  f.bar->SetOwnerWnd(nullptr);
  f.Commands().clear();
  QTest::mouseClick(f.bar->Button(CDlgCtrlBar::kIdPlay), Qt::LeftButton);
  f.bar->OnJump();
  // OnJump posts its command, so without this Pump one that was wrongly posted would go unnoticed
  // by the check below.
  f.owner.Pump();
  EXPECT_TRUE(f.Commands().empty());
}

TEST(DlgCtrlBarTest, StateSettersSwitchPictures) {
  BarFixture f;
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdPlay).toStdString(), "play.jpg");
  // Picture names are compared letter for letter, so a renamed file has to be changed here as
  // well.
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdPlayBack).toStdString(), "playiback.jpg");
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdSound).toStdString(), "sound.jpg");
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdReport).toStdString(), "report.JPG");
  f.bar->SetPlayState(0);
  f.bar->SetPlayBackState(0);
  f.bar->SetSoundState(0);
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdPlay).toStdString(), "pause.jpg");
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdPlayBack).toStdString(), "pause.jpg");
  EXPECT_EQ(f.bar->PictureOf(CDlgCtrlBar::kIdSound).toStdString(), "sound_x.jpg");
  // The row buttons keep their row size when their picture changes.
  EXPECT_EQ(f.bar->Button(CDlgCtrlBar::kIdPlay)->size(), QSize(30, 30));
}

TEST(DlgCtrlBarTest, RowSeparatorsFollowTheMosaicSetting) {
  // after names the button that each of the three separators follows. With the mosaic on, the
  // second and third stand behind other buttons than with it off.
  struct Case {
    const char* ini;
    int after[3];
  } cases[] = {
      {"[MOSAIC]\nEnable=0\n", {CDlgCtrlBar::kIdNextSection, CDlgCtrlBar::kIdVideo, CDlgCtrlBar::kIdWnd12}},
      {"[MOSAIC]\nEnable=1\n", {CDlgCtrlBar::kIdNextSection, CDlgCtrlBar::kIdReport, CDlgCtrlBar::kIdWnd9}},
  };
  for (const Case& c : cases) {
    BarFixture f(c.ini);
    const int B = f.bar->height();
    for (int i = 0; i < 3; ++i) {
      const QRect button = f.bar->Button(c.after[i])->geometry();
      const RECT& sep = f.bar->SeparatorRect(i);
      // A separator starts 2 px after a button 30 px wide and is 3 px wide. With a bar 90 high it
      // runs from 48 to 88.
      EXPECT_EQ(sep.left, button.x() + 30 + 2) << c.ini << i;
      EXPECT_EQ(sep.right - sep.left, 3);
      EXPECT_EQ(sep.top, B - 42);
      EXPECT_EQ(sep.bottom, B - 2);
    }
    // Index 16 is the digit after "Enable=": 8 characters of section name, a line break and 7 of
    // key come before it.
    EXPECT_EQ(f.bar->Button(CDlgCtrlBar::kIdMosaic)->isVisibleTo(&f.parent), c.ini[16] == '1') << c.ini;
    // First button at 6, then 32 px apart; the button after a separator starts 2 px right of it.
    EXPECT_EQ(f.bar->RowControls()[0]->geometry(), QRect(6, B - 32, 30, 30));
    EXPECT_EQ(f.bar->RowControls()[1]->x(), 38);
    // Eight controls stand before the first separator: the eighth at 6 + 7 * 32 = 230, the
    // separator from 262 to 265 and the ninth control at 267.
    EXPECT_EQ(f.bar->RowControls()[8]->x(), f.bar->SeparatorRect(0).right + 2);
  }

  // Switching the setting and telling the bar rebuilds the row.
  BarFixture f("[MOSAIC]\nEnable=0\n");
  const size_t before = f.bar->RowControls().size();
  CSetting::GetInstance()->SetMosaicEnable(1);
  // SendMessage returns only after the bar has handled the message, so the new row can be checked
  // at once.
  SendMessage(lunoq::ui::HandleOf(f.bar), WM_SETTINGS_CHANGED, 0, 0);
  EXPECT_EQ(f.bar->RowControls().size(), before + 1);
  EXPECT_TRUE(f.bar->Button(CDlgCtrlBar::kIdMosaic)->isVisibleTo(&f.parent));
  // The 32 is again the button's 30 px and the gap of 2: the separator has moved behind the report
  // button.
  EXPECT_EQ(f.bar->SeparatorRect(1).left, f.bar->Button(CDlgCtrlBar::kIdReport)->x() + 32);
  // The status lamps keep their row places, hidden.
  EXPECT_FALSE(f.bar->Lamp(CDlgCtrlBar::kIdLampRight)->isVisibleTo(&f.parent));
  EXPECT_EQ(f.bar->RowControls().back(), f.bar->Lamp(CDlgCtrlBar::kIdLampRight));
}

TEST(DlgCtrlBarTest, TextAndSliderGeometry) {
  {
    // The inner block ends this fixture before the next one is built, so the two never hold the
    // shared settings at the same time.
    BarFixture f;
    const QRect go = f.bar->Button(CDlgCtrlBar::kIdJump)->geometry();
    const int X = go.x() + go.width();
    EXPECT_EQ(f.bar->SpeedRect().left, X + 5);
    EXPECT_EQ(f.bar->TextRect().left, X + 40);
    EXPECT_EQ(f.bar->TextRect().right, 1100 - 16);
    // The slider takes 976 px from 10 and ends at 986. The sound button follows 16 px later at
    // 1002, and the volume slider runs from 1023 to 1084, where the text area also ends.
    EXPECT_EQ(f.bar->ProgressSlider()->geometry(), QRect(10, 25, 1100 - 124, 12));
    EXPECT_EQ(f.bar->Button(CDlgCtrlBar::kIdSound)->geometry(), QRect(10 + 976 + 16, 21, 15, 14));
    EXPECT_EQ(f.bar->VolumeSlider()->geometry(), QRect(1100 - 16 - 61, 25, 61, 9));
    // Starting both at -1 shows that GetRange writes them.
    int low = -1, high = -1;
    f.bar->VolumeSlider()->GetRange(&low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    EXPECT_TRUE(f.bar->Edit(CDlgCtrlBar::kIdJumpHour)->isVisibleTo(&f.parent));
  }
  BarFixture off("[VIDEO]\nJUMPTIME_CONTROL=0\n");
  // Without the jump controls the same offsets count from 0 instead of the jump button's right
  // edge, so 5 and 40 are the X + 5 and X + 40 from above.
  EXPECT_EQ(off.bar->SpeedRect().left, 5);
  EXPECT_EQ(off.bar->SpeedRect().right, 35);
  EXPECT_EQ(off.bar->TextRect().left, 40);
  EXPECT_FALSE(off.bar->Edit(CDlgCtrlBar::kIdJumpHour)->isVisibleTo(&off.parent));
  EXPECT_FALSE(off.bar->Button(CDlgCtrlBar::kIdJump)->isVisibleTo(&off.parent));
  // The seek controls never show.
  EXPECT_FALSE(off.bar->Button(CDlgCtrlBar::kIdSeekFast)->isVisibleTo(&off.parent));
  EXPECT_FALSE(off.bar->Edit(CDlgCtrlBar::kIdSeekStep)->isVisibleTo(&off.parent));
}

}  // namespace
