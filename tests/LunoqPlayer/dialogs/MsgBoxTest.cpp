// The question box: its size from injected font metrics (so the numbers do
// not depend on the fonts installed), its layout, the icon table, and its
// results (a button's id, Enter 1, Esc and the close button 2).
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QtTest/QTest>

#include <cmath>

#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/dialogs/DlgMsgBox.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"

namespace {

using lunoq::test::WhileModal;

// Every character 7 px wide, lines 16 px, a character height of 11 px,
// icons of 32 x 32 (or none); measuring may be made to fail.
class FakeMetrics : public IMsgBoxMetrics {
 public:
  bool fail = false;
  int lastWidth = 0;
  bool MeasureText(const QFont&, const QString& text, int width, QSize* size) override {
    lastWidth = width;
    if (fail) return false;
    const int total = 7 * static_cast<int>(text.size());
    const int lines = std::max(1, (total + width - 1) / width);
    *size = QSize(std::min(total, width), 16 * lines);
    return true;
  }
  int TextWidth(const QFont&, const QString& text) override { return 7 * static_cast<int>(text.size()); }
  int FontHeight(const QFont&) override { return -11; }  // a LOGFONT height: its size counts
  QSize IconSize(int) override { return QSize(32, 32); }
};

struct BoxCase {
  const char* what;
  int icon;
  int textChars;
  std::vector<QString> captions;
  bool failText;
  QSize size;
  int availableWidth;
};

TEST(MsgBox, SizeFromTheTextIconAndButtons) {
  const QString wide = QStringLiteral("A caption wider than 59 px");  // 26 characters: 182 px
  const BoxCase cases[] = {
      // one line (35 px), no icon, two narrow captions: 69 + 20 + 69 = 158, + 20
      {"short text, two buttons", 0, 5, {"Yes", "No"}, false, QSize(178, 16 + 124), 360},
      // a line of 245 px is wider than the buttons' need
      {"one long line", 0, 35, {"OK"}, false, QSize(245 + 40, 16 + 124), 360},
      // two lines take the whole 360 px
      {"wrapped text", 0, 100, {"OK"}, false, QSize(400, 32 + 124), 360},
      // with an icon: 340 - 32 = 308 px of text, three lines; still 400 wide
      {"wrapped text with icon", 3, 100, {"OK"}, false, QSize(32 + 20 + 308 + 40, 48 + 124), 308},
      {"short text with icon", 1, 5, {"OK"}, false, QSize(std::max(32 + 20 + 35 + 40, 69 + 20), 16 + 124), 308},
      // a caption over 59 px: its width + 10
      {"wide caption", 0, 5, {wide}, false, QSize(182 + 10 + 20, 16 + 124), 360},
      // an icon kind outside the table: no icon, no room for one
      {"unknown icon", 9, 5, {"OK"}, false, QSize(69 + 20, 16 + 124), 360},
      // the text cannot be measured: icon and buttons alone, height 124
      {"text not measured", 2, 5, {"Yes", "No", "Cancel"}, true, QSize(std::max(52, 69 * 3 + 40 + 20), 124), 308},
      // no buttons: nothing of the row counts
      {"no buttons", 0, 5, {}, false, QSize(35 + 40, 16 + 124), 360},
  };
  for (const BoxCase& c : cases) {
    auto metrics = std::make_shared<FakeMetrics>();
    metrics->fail = c.failText;
    CDlgMsgBox box;
    box.SetMetrics(metrics);
    box.SetIconType(c.icon);
    box.SetText(QString(c.textChars, QLatin1Char('x')));
    for (size_t i = 0; i < c.captions.size(); ++i) box.AddButton(int(10 + i), c.captions[i]);
    EXPECT_EQ(box.CalcBoxSize(), c.size) << c.what;
    EXPECT_EQ(metrics->lastWidth, c.availableWidth) << c.what;
  }
}

TEST(MsgBox, LayoutPlacesTextIconAndButtonsFromTheRight) {
  CDlgMsgBox box;
  box.SetMetrics(std::make_shared<FakeMetrics>());
  box.SetIconType(3);
  box.SetText(QString(100, QLatin1Char('x')));
  box.AddButton(6, QStringLiteral("Yes"));
  box.AddButton(7, QStringLiteral("A caption wider than 59 px"));
  ASSERT_TRUE(box.CreateDialogWindow());
  ASSERT_EQ(box.size(), QSize(400, 48 + 124));
  EXPECT_EQ(box.IconRect(), QRect(20, 50, 32, 32));
  EXPECT_EQ(box.TextRect().left(), 20 + 32 + 20);
  EXPECT_EQ(box.TextRect().top(), 50);
  EXPECT_EQ(box.TextRect().width(), 308);
  EXPECT_EQ(box.TextRect().bottom() + 1, box.height() - 64);
  const auto& buttons = box.Buttons();
  ASSERT_EQ(buttons.size(), 2u);
  const QRect last = buttons[1].pButton->geometry(), first = buttons[0].pButton->geometry();
  EXPECT_EQ(last, QRect(400 - 13 - 192, box.height() - 44, 192, 24));
  // 10 px apart on screen, though the size counts 20 between them.
  EXPECT_EQ(first, QRect(last.left() - 10 - 69, box.height() - 44, 69, 24));
  EXPECT_EQ(lunoq::ui::ControlId(buttons[0].pButton.get()), 6);
  EXPECT_EQ(buttons[1].pButton->Caption(), QStringLiteral("A caption wider than 59 px"));
}

TEST(MsgBox, SeveralLinesTakeTheWholeWidthWithTheRealFont) {
  CDlgMsgBox one, many;
  one.SetText(QStringLiteral("One line."));
  many.SetText(QStringLiteral("A question long enough to wrap: ") +
               QString(40, QLatin1Char(' ')).replace(QLatin1String(" "), QLatin1String("word ")));
  for (CDlgMsgBox* b : {&one, &many}) b->AddButton(1, QStringLiteral("OK"));
  QSize text;
  ASSERT_TRUE(one.MeasureText(&text));
  EXPECT_LT(text.width(), 360);
  ASSERT_TRUE(many.MeasureText(&text));
  EXPECT_EQ(text.width(), 360);
  EXPECT_EQ(many.CalcBoxSize().width(), 400);
}

TEST(MsgBox, IconTable) {
  const struct {
    int type;
    int icon;
  } cases[] = {{0, -1},
               {1, QStyle::SP_MessageBoxWarning},
               {2, QStyle::SP_MessageBoxCritical},
               {3, QStyle::SP_MessageBoxQuestion},
               {4, QStyle::SP_MessageBoxInformation},
               {5, -1},
               {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(CDlgMsgBox::StandardIconOf(c.type), c.icon) << c.type;
  // The style's icons have a size, so the box makes room for them.
  CDlgMsgBox box;
  box.SetIconType(3);
  QSize icon;
  ASSERT_TRUE(box.GetIconSize(&icon));
  EXPECT_GT(icon.width(), 0);
  box.SetIconType(0);
  EXPECT_FALSE(box.GetIconSize(&icon));
}

TEST(MsgBox, ResultsOfButtonsEnterEscAndClose) {
  const struct {
    const char* what;
    std::function<void(CDlgMsgBox&)> act;
    int result;
  } cases[] = {
      {"first button", [](CDlgMsgBox& b) { QTest::mouseClick(b.Buttons()[0].pButton.get(), Qt::LeftButton); }, 6},
      {"second button", [](CDlgMsgBox& b) { QTest::mouseClick(b.Buttons()[1].pButton.get(), Qt::LeftButton); }, 7},
      {"Enter", [](CDlgMsgBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, 1},
      {"Enter with a button focused",
       [](CDlgMsgBox& b) {
         b.Buttons()[1].pButton->setFocus();
         QTest::keyClick(b.Buttons()[1].pButton.get(), Qt::Key_Return);
       },
       1},
      {"Esc", [](CDlgMsgBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, 2},
      {"close button", [](CDlgMsgBox& b) { b.TitleStrip()->CloseButton()->click(); }, 2},
  };
  for (const auto& c : cases) {
    CDlgMsgBox box;
    box.SetIconType(3);
    box.SetText(QStringLiteral("Open the recordings of the disk?"));
    box.AddButton(6, QStringLiteral("Yes"));
    box.AddButton(7, QStringLiteral("No"));
    const int result = WhileModal([&] { return box.DoModal(); }, [&](QWidget*) { c.act(box); });
    EXPECT_EQ(result, c.result) << c.what;
  }
}

}  // namespace
