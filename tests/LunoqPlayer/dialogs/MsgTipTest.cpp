// The tip window's type table (buttons shown, what OK, Enter, Space, Esc,
// Cancel and the close button give), its layout, and the routing of the
// program's message boxes behind the window layer's entry point.
#include <gtest/gtest.h>

#include <QDir>

#include <QApplication>
#include <QtTest/QTest>

#include "LanguageFixture.h"
#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/dialogs/DlgMsgBox.h"
#include "LunoqPlayer/dialogs/DlgMsgTip.h"
#include "LunoqPlayer/dialogs/MessageBoxes.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace {

using lunoq::test::ScopedLanguage;
using lunoq::test::WhileModal;
using lunoq::ui::MessageBoxRequest;

// Drives the tip window by single user actions and checks which box the program's message requests
// lead to. For the type table, RunTip opens a tip modally, Do performs one Act on it while it
// waits, and the result or -1 comes back. The layout tests show a tip without a modal loop and
// paint it once, because the positions they read are set by painting. The routing is checked first
// on AsQuestion alone, then through the installed entry point, whose process-wide handler has to
// be cleared again.
enum Act { kOkButton, kCancelButton, kEnter, kSpace, kSpaceOnCancel, kEsc, kClose };

// Keys go to the tip itself, except for kSpaceOnCancel, which sends Space to the Cancel button.
void Do(CDlgMsgTip& tip, Act act) {
  switch (act) {
    case kOkButton:
      QTest::mouseClick(tip.OkButton(), Qt::LeftButton);
      break;
    case kCancelButton:
      QTest::mouseClick(tip.CancelButton(), Qt::LeftButton);
      break;
    case kEnter:
      QTest::keyClick(&tip, Qt::Key_Return);
      break;
    case kSpace:
      QTest::keyClick(&tip, Qt::Key_Space);
      break;
    case kSpaceOnCancel:
      // A focused push button normally takes Space as its own click, which would give 2 here; the
      // type table expects 1.
      tip.CancelButton()->setFocus();
      QTest::keyClick(tip.CancelButton(), Qt::Key_Space);
      break;
    case kEsc:
      QTest::keyClick(&tip, Qt::Key_Escape);
      break;
    case kClose:
      tip.TitleStrip()->CloseButton()->click();
      break;
  }
}

// -1: the tip stayed open (the test then ends it with OK).
int RunTip(int type, Act act) {
  CDlgMsgTip tip(type);
  tip.SetTexts(QStringLiteral("The recordings were saved."), QString());
  bool stayed = false;
  const int result = WhileModal([&] { return tip.DoModal(); },
                                [&](QWidget*) {
                                  Do(tip, act);
                                  // Still visible means the tip ignored the act. It must then be
                                  // closed here, or DoModal would never return.
                                  if (tip.isVisible()) {
                                    stayed = true;
                                    tip.OnOK();
                                  }
                                });
  // The forced OK would otherwise read as a real answer: for type 0x30, Esc leaves the tip open,
  // OnOK ends it, and -1 is reported in place of that OK.
  return stayed ? -1 : result;
}

class MsgTip : public ::testing::Test {
 protected:
  // The first range covers the OK and Cancel captions, the second the Yes and No captions.
  ScopedLanguage language{{{10001, 10003}, {11117, 11118}}};
};

// A tip that shows only OK can still give 2 by Esc or the close button, as types 0 and 4 do; type
// 0x30 accepts neither.
TEST_F(MsgTip, TypeTable) {
  const struct {
    int type;
    Act act;
    int result;
  } cases[] = {
      {0, kOkButton, 1}, {0, kEnter, 1},        {0, kSpace, 1},    {0, kEsc, 2},           {0, kClose, 2},
      {1, kOkButton, 1}, {1, kCancelButton, 2}, {1, kEsc, 2},      {1, kSpaceOnCancel, 1},  // Space means OK whichever
                                                                                            // button has the focus
      {4, kOkButton, 1}, {4, kEsc, 2},          {0x30, kEnter, 1}, {0x30, kEsc, -1},       {0x30, kClose, -1},
      {2, kEsc, -1},
  };
  // The type is printed in decimal, so a failure of 0x30 reads "type 48".
  for (const auto& c : cases) EXPECT_EQ(RunTip(c.type, c.act), c.result) << "type " << c.type << " act " << c.act;
}

TEST_F(MsgTip, ButtonsShownAndPlaced) {
  for (int type : {0, 1, 4, 0x30}) {
    CDlgMsgTip tip(type);
    tip.SetTexts(QStringLiteral("A text."), QString());
    tip.show();
    tip.grab();  // one paint places the buttons
    EXPECT_TRUE(tip.OkButton()->isVisible()) << type;
    EXPECT_EQ(tip.CancelButton()->isVisible(), type == 1) << type;
    EXPECT_FALSE(tip.NoButton()->isVisible()) << type;
    EXPECT_EQ(tip.OkButton()->Caption(), "T10001");
    const QRect ok = tip.OkButton()->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the button ends 12 px
    // above the window's lower edge.
    EXPECT_EQ(ok.bottom() + 1, tip.height() - 12) << type;
    // The picture stands clear above the button row.
    const QRect picture = tip.LastPictureRect();
    EXPECT_GT(picture.height(), 0) << "the theme's msg_tip.png";
    EXPECT_LE(picture.bottom() + 1 + CDlgMsgTip::kPictureGap, ok.top()) << type;
    if (type == 1) {
      EXPECT_FALSE(picture.intersects(tip.CancelButton()->geometry()));
      // The picture goes to the build folder if the variable is set, otherwise to the current
      // directory.
      const QString path =
          QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath("screenshot-msg-tip.png");
      EXPECT_TRUE(tip.grab().save(path)) << path.toStdString();
    }
    if (type == 1) {
      const QRect cancel = tip.CancelButton()->geometry();
      EXPECT_EQ(tip.CancelButton()->Caption(), "T10003");
      // Measured from the first pixel after OK to the first pixel of Cancel.
      EXPECT_EQ(cancel.left() - (ok.right() + 1), 30);
      // The pair is centred.
      EXPECT_LE(std::abs(ok.left() - (tip.width() - (cancel.right() + 1))), 1);
    } else {
      // Each half is rounded down on its own: a width of 300 and a button of 75 give 150 - 37 =
      // 113, where (300 - 75) / 2 would give 112.
      EXPECT_EQ(ok.left(), tip.width() / 2 - ok.width() / 2) << type;
    }
    tip.hide();
  }
}

TEST_F(MsgTip, TextIsCentredInItsBandRightOfThePicture) {
  CDlgMsgTip tip(0);
  // Each group of five letters becomes "word ", so the text has 60 words with spaces where it can
  // wrap.
  tip.SetTexts(QString(300, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("word ")), QString());
  tip.show();
  tip.grab();
  // The expected left edge below is computed from this width, so a missing picture ends the test
  // here.
  ASSERT_GT(tip.Picture()->GetWidth(), 0) << "the theme's msg_tip.png";
  const QRect text = tip.LastTextRect();
  // The band leaves out 30 px at the top and 40 px at the bottom.
  const int bandTop = 30, bandBottom = tip.height() - 40;
  EXPECT_EQ(text.left(), 30 + tip.Picture()->GetWidth() + 10);
  EXPECT_EQ(text.right() + 1, tip.width() - 20);
  EXPECT_GT(text.height(), 20) << "the long text wraps";
  // The space above and below may differ by one pixel when the rest is odd: 25 px split into 12
  // and 13.
  EXPECT_LE(std::abs((text.top() - bandTop) - (bandBottom - (text.bottom() + 1))), 1);
  tip.hide();
}

// MB_YESNO becomes a question with or without an icon. The other types shown do so only with a
// question or error icon; a warning on MB_OK stays a typed box.
TEST_F(MsgTip, RoutingOfTheProgramsBoxes) {
  using lunoq::dialogs::AsQuestion;
  const struct {
    unsigned type;
    std::vector<int> buttons;  // empty: stays a typed box
    int icon;
  } cases[] = {
      {MB_OK, {}, 0},
      {MB_OKCANCEL, {}, 0},
      {MB_OK | MB_ICONWARNING, {}, 0},
      {MB_YESNOCANCEL, {}, 0},  // the toolkit's box
      {MB_YESNO, {IDYES, IDNO}, 0},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, lunoq::ui::kIconQuestion},
      {MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}, lunoq::ui::kIconQuestion},
      {MB_YESNOCANCEL | MB_ICONERROR, {IDYES, IDNO, IDCANCEL}, lunoq::ui::kIconError},
  };
  for (const auto& c : cases) {
    MessageBoxRequest r;
    r.text = QStringLiteral("Question");
    r.type = c.type;
    const MessageBoxRequest q = AsQuestion(r);
    std::vector<int> ids;
    // The order counts too, since the buttons are later addressed by index.
    for (const auto& b : q.buttons) ids.push_back(b.id);
    EXPECT_EQ(ids, c.buttons) << c.type;
    EXPECT_EQ(q.iconType, c.icon) << c.type;
  }
  MessageBoxRequest yes;
  yes.type = MB_YESNO;
  EXPECT_EQ(AsQuestion(yes).buttons[0].text, "T11117");
  EXPECT_EQ(AsQuestion(yes).buttons[1].text, "T11118");
}

TEST_F(MsgTip, TheEntryPointShowsTheTipAndTheQuestionBox) {
  lunoq::dialogs::InstallMessageBoxes();
  QString shown;
  // An ordinary box: the tip, with an empty caption, OK gives 1.
  int result = WhileModal([] { return lunoq::ui::ShowMessageBox(nullptr, "Saved.", "Caption", MB_OK); },
                          [&](QWidget* w) {
                            // The cast tells which window came up: null would mean that the
                            // request was routed to another one.
                            auto* tip = dynamic_cast<CDlgMsgTip*>(w);
                            ASSERT_NE(tip, nullptr);
                            // Read while the tip is open; the caller passed "Caption", which must
                            // not appear.
                            shown = tip->windowTitle();
                            tip->OkButton()->click();
                          });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(shown.isEmpty());
  // A Yes/No question the tip could not answer: the question box, No gives 7.
  result = WhileModal([] { return lunoq::ui::ShowMessageBox(nullptr, "Replace?", "", MB_YESNO | MB_ICONQUESTION); },
                      [&](QWidget* w) {
                        auto* box = dynamic_cast<CDlgMsgBox*>(w);
                        ASSERT_NE(box, nullptr);
                        // Index 1 is No, as AsQuestion lists IDYES before IDNO.
                        box->Buttons()[1].pButton->click();
                      });
  EXPECT_EQ(result, IDNO);
  // The caller's own buttons.
  result = WhileModal(
      [] {
        // The ids equal those of Yes and No, but the captions must come from the caller.
        return lunoq::ui::ShowQuestionBox(nullptr, "Open the disk?", lunoq::ui::kIconQuestion,
                                          {{6, "Open"}, {7, "Leave"}});
      },
      [&](QWidget* w) {
        auto* box = dynamic_cast<CDlgMsgBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Buttons()[0].strText, "Open");
        box->Buttons()[0].pButton->click();
      });
  EXPECT_EQ(result, 6);
  // The handler is shared by the whole process, so it must not stay installed for later tests.
  lunoq::ui::SetMessageBoxHandler({});
}

TEST_F(MsgTip, TheLoadingOverlayStepsAsideWhileABoxIsUp) {
  CShowLoading loading;
  loading.Show();
  loading.SetTextId(0);
  // The overlay need not be up as soon as Show returns, so its state is polled.
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return loading.IsVisible(); }, 30000));
  bool hiddenMeanwhile = false;
  MessageBoxRequest r;
  r.text = QStringLiteral("Saved.");
  WhileModal([&] { return lunoq::dialogs::DoMessageBox(r); },
             [&](QWidget* w) {
               // Lets pending events run first, so that a queued hide has taken effect before the
               // overlay is looked at.
               QCoreApplication::processEvents();
               hiddenMeanwhile = !loading.IsVisible();
               // The request sets no type and therefore comes up as the tip, which this cast
               // relies on.
               static_cast<CDlgMsgTip*>(w)->OnOK();
             });
  EXPECT_TRUE(hiddenMeanwhile);
  // The overlay has to come back by itself once the box is closed.
  EXPECT_TRUE(lunoq::test::SpinUntil([&] { return loading.IsVisible(); }, 30000));
  loading.Finish();
  loading.Hide();
}

}  // namespace
