// The settings dialog under the X display, on each of its three panels in
// Chinese and in English, written as PNG screenshots into the build folder
// and checked by geometry and sampled pixels. Skipped without a display.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QWindow>

#include "SettingsTestSupport.h"
#include "LunoqPlayer/dialogs/ConfigDlg.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/dialogs/DlgUserSettings.h"
#include "LunoqPlayer/dialogs/DlgVideoSettings.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "ui/UiTestSupport.h"

namespace {

using lunoq::test::SettingsDialogTest;
using SettingsScreenshot = SettingsDialogTest;

TEST_F(SettingsScreenshot, EachPanelInChineseAndEnglish) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X display";
  struct Language {
    const char* file;
    int lang;
    const char* systemText;
  };
  for (const Language& l : {Language{"chinese", 1, "系统"}, Language{"english", 2, "System"}}) {
    SCOPED_TRACE(l.file);
    setting->SetLanguage(l.lang);
    UseLanguage(l.file);
    setting->AddAuthPasswordText("remembered");
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    ASSERT_TRUE(lunoq::test::SpinUntil(
        [&dlg] { return dlg.isVisible() && dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
    EXPECT_EQ(dlg.SystemButton()->Caption(), QString::fromUtf8(l.systemText));
    const std::pair<CDlgSettingsPanelBase*, const char*> panels[] = {
        {dlg.SystemPanel(), "system"}, {dlg.VideoPanel(), "video"}, {dlg.UserPanel(), "user"}};
    for (auto [panel, name] : panels) {
      dlg.ShowPanel(panel);
      lunoq::test::Spin(100);
      const QImage shot = dlg.grab().toImage();
      ASSERT_FALSE(shot.isNull());
      EXPECT_EQ(shot.size(), dlg.size());
      // The panel's white body just inside its top-left corner (the user
      // panel's password part lies there), and the
      // separator line in the theme's blue right of the buttons.
      const QRect body = panel->geometry();
      if (panel != dlg.UserPanel()) {
        EXPECT_EQ(shot.pixelColor(body.left() + 2, body.top() + 2), QColor(Qt::white)) << name;
      }
      EXPECT_EQ(shot.pixelColor(dlg.width() - 30, 51), QColor(0x3f, 0x78, 0xc0)) << name;
      // The visible panel's button is drawn pressed: it differs from the others.
      const QColor mine = shot.pixelColor(panel->PanelButton()->geometry().topLeft() + QPoint(50, 2));
      for (auto* other : dlg.Panels()) {
        if (other == panel) continue;
        EXPECT_NE(shot.pixelColor(other->PanelButton()->geometry().topLeft() + QPoint(50, 2)), mine) << name;
      }
      const std::string file = std::string("settings_") + name + "_" + l.file + ".png";
      const QString path =
          QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath(QString::fromStdString(file));
      EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
  }
}

}  // namespace
