// The About box: the fixed version line, the year rule of the rights
// notice, its texts and how it closes.
#include <gtest/gtest.h>

#include <QDate>
#include <QLabel>
#include <QtTest/QTest>

#include "LanguageFixture.h"
#include "LunoqPlayer/dialogs/AboutDlg.h"
#include "dialogs/DialogTestSupport.h"
#include "LunoqPlayer/skin/CxButton.h"

namespace {

using lunoq::test::ScopedLanguage;
using lunoq::test::WhileModal;

TEST(About, VersionLineAndYearRule) {
  EXPECT_EQ(CAboutDlg::VersionLine(), "LunoqPlayer_WIN32_8.23.9.15");
  // The notice year is the larger of the clock's year and 2020: 2015 gives 2020, while 2031 stays
  // 2031.
  const struct { int clock, year; } cases[] = {{2015, 2020}, {2019, 2020}, {2020, 2020}, {2026, 2026}, {2031, 2031}};
  for (const auto& c : cases) {
    EXPECT_EQ(CAboutDlg::NoticeYear(c.clock), c.year) << c.clock;
    EXPECT_TRUE(CAboutDlg::RightsNotice(c.clock).endsWith(QString::number(c.year))) << c.clock;
  }
}

TEST(About, TextsIconAndClosing) {
  ScopedLanguage language{{{10001, 10001}, {10201, 10203}}};
  const struct {
    const char* what;
    std::function<void(CAboutDlg&)> act;
    int result;
  } cases[] = {
      {"OK", [](CAboutDlg& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }, 1},
      {"Enter", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
      {"Esc", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
  };
  for (const auto& c : cases) {
    CAboutDlg about;
    const int result =
        WhileModal([&] { return about.DoModal(); },
                   [&](QWidget*) {
                     EXPECT_EQ(about.windowTitle(), "T10201");
                     EXPECT_EQ(about.VersionLabel()->text(), "LunoqPlayer_WIN32_8.23.9.15");
                     const QString notice = about.RightsLabel()->text();
                     EXPECT_TRUE(notice.startsWith("T10203")) << notice.toStdString();
                     EXPECT_TRUE(notice.endsWith(QString::number(std::max(QDate::currentDate().year(), 2020))));
                     // isVisible() is also false while the parent is hidden, so this tells
                     // something only while the dialog is up.
                     EXPECT_FALSE(about.LogoLabel()->isVisible());
                     EXPECT_FALSE(about.IconLabel()->pixmap().isNull());
                     EXPECT_EQ(about.OkButton()->Caption(), "T10001");
                     // Comes last because it closes the dialog, which lets DoModal() return.
                     c.act(about);
                   });
    EXPECT_EQ(result, c.result) << c.what;
  }
}

}  // namespace
