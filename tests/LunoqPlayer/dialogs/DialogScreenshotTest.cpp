// The question box with two buttons and the About box on the X display, as
// a person sees them: each is shown in the shipped English texts and
// grabbed from the screen into the build folder (screenshots/), then
// checked by sampled pixels (the white body, the buttons' images, ink of
// the texts, the icon). Skipped without a display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest/QTest>

#include <cstdio>

#include "LunoqPlayer/dialogs/AboutDlg.h"
#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/dialogs/DlgMsgBox.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ScreenGrab.h"

namespace {

bool OnDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

class OnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnDisplay()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  }
  void TearDown() override { CLanguage::ReleaseInstance(); }

  // Shows the dialog, waits until it is on the screen and grabs it there.
  static QImage Grab(QWidget& w, const char* file) {
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage screen = lunoq::ui::GrabOncePainted(w);
    const QString path = lunoq::test::BuildFile(file);
    EXPECT_TRUE(screen.save(path)) << path.toStdString();
    std::printf("[ NOTE ] screenshot: %s\n", path.toStdString().c_str());
    return screen;
  }
  static int Ink(const QImage& image, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(image.pixel(x, y)) < 110;
    return n;
  }
  // Pixels of the theme's button face (its light blue-grey) inside r.
  static int ButtonFace(const QImage& image, const QRect& r) {
    const QImage button(QString::fromStdString(ThemePaths().GetThemeFolder() + "btn_bk.jpg"));
    const QRgb face = button.pixel(button.width() / 2, 4) & 0xFFFFFF;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = image.pixel(x, y) & 0xFFFFFF;
        n += std::abs(qRed(p) - qRed(face)) < 10 && std::abs(qGreen(p) - qGreen(face)) < 10 &&
             std::abs(qBlue(p) - qBlue(face)) < 10;
      }
    return n;
  }
};

TEST_F(OnScreen, QuestionBoxWithTwoButtons) {
  CDlgMsgBox box;
  box.SetIconType(3);
  box.SetText(QStringLiteral("Recordings were found on the disk that was just plugged in. Open them now?"));
  box.AddButton(6, QString::fromStdString(CLanguage::GetInstance()->GetString(11117)));
  box.AddButton(7, QString::fromStdString(CLanguage::GetInstance()->GetString(11118)));
  ASSERT_TRUE(box.CreateDialogWindow());
  const QImage shot = Grab(box, "msgbox-two-buttons.png");
  ASSERT_EQ(shot.size(), box.size());
  EXPECT_EQ(box.width(), 400) << "a text of two lines takes the whole width";
  // The white body, the question icon, two lines of text, both buttons.
  EXPECT_EQ(shot.pixel(box.width() - 30, box.TextRect().top() - 8) & 0xFFFFFF, 0xFFFFFFu);
  int iconPixels = 0;
  const QRect icon = box.IconRect();
  for (int y = icon.top(); y <= icon.bottom(); ++y)
    for (int x = icon.left(); x <= icon.right(); ++x) iconPixels += (shot.pixel(x, y) & 0xFFFFFF) != 0xFFFFFFu;
  EXPECT_GT(iconPixels, icon.width() * icon.height() / 8);
  EXPECT_GT(Ink(shot, box.TextRect()), 200);
  for (const auto& b : box.Buttons()) {
    const QRect r = b.pButton->geometry();
    EXPECT_GT(ButtonFace(shot, r), r.width() * r.height() / 3) << b.nID;
    EXPECT_GT(Ink(shot, r.adjusted(4, 4, -4, -4)), 10) << "caption of " << b.nID;
  }
  box.hide();
}

TEST_F(OnScreen, AboutBox) {
  CAboutDlg about;
  ASSERT_TRUE(about.CreateDialogWindow());
  const QImage shot = Grab(about, "about.png");
  ASSERT_EQ(shot.size(), about.size());
  EXPECT_GT(Ink(shot, about.VersionLabel()->geometry()), 60);
  EXPECT_GT(Ink(shot, about.RightsLabel()->geometry()), 60);
  EXPECT_GT(Ink(shot, QRect(10, 5, 200, 20)), 30) << "the title";
  const QRect ok = about.OkButton()->geometry();
  EXPECT_GT(ButtonFace(shot, ok), ok.width() * ok.height() / 3);
  // The program's icon: its dark square beside the white play mark.
  const QRect icon = about.IconLabel()->geometry();
  const int side = std::min(icon.width(), icon.height());
  EXPECT_LT(qGray(shot.pixel(icon.left() + side / 8, icon.top() + side / 2)), 128);
  about.hide();
}

}  // namespace
