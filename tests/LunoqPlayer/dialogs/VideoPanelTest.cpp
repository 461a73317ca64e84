// The video settings panel offscreen: the overlay position range checks,
// the overlay types written on a switch (and so kept by Cancel), the hidden
// overlay part, the mosaic quality, folder and switch.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include "SettingsTestSupport.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/dialogs/DlgVideoSettings.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"

namespace {

using lunoq::test::SettingsDialogTest;
using VideoPanelTest = SettingsDialogTest;

TEST_F(VideoPanelTest, OverlayPositionsOutsideTheFrameAreRefusedWhileTyping) {
  struct Case {
    int edit;
    const char* typed;
    bool keys;         // typed key by key (each key a change), else pasted at once
    const char* left;  // the edit's text afterwards
    const char* message;
  };
  const Case cases[] = {
      {video_ids::kOsdX, "720", false, "720", nullptr},
      {video_ids::kOsdX, "721", false, "60", "The x position must lie between 0 and 720."},
      {video_ids::kOsdY, "576", false, "576", nullptr},
      {video_ids::kOsdY, "577", false, "70", "The y position must lie between 0 and 576."},
      {video_ids::kOsdX, "0", false, "0", nullptr},
      // Key by key the value before the last key is the previous one.
      {video_ids::kOsdX, "721", true, "72", "The x position must lie between 0 and 720."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    dlg.OnVideo();
    QLineEdit* edit = dlg.VideoPanel()->Edit(c.edit);
    ASSERT_EQ(edit->text(), c.edit == video_ids::kOsdX ? "60" : "70");  // the shipped IO alarm position
    edit->setFocus();
    if (c.keys) {
      edit->selectAll();
      QTest::keyClicks(edit, c.typed);
    } else {
      edit->setText(c.typed);
    }
    EXPECT_EQ(edit->text(), c.left);
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.message);
      EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    dlg.OnOK();
    EXPECT_EQ(setting->ReadInt("VIDEO", c.edit == video_ids::kOsdX ? "OSDLEFT" : "OSDTOP", -1),
              QString(c.left).toInt());
    setting->SetOSDPos(60, 70, 0);
  }
}

TEST_F(VideoPanelTest, AnOverlayTypeIsWrittenWhenAnotherIsChosenSoCancelKeepsIt) {
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CDlgVideoSettings* panel = dlg.VideoPanel();
  panel->Combo(video_ids::kOsdType)->setCurrentIndex(1);  // ACC
  EXPECT_EQ(panel->Edit(video_ids::kOsdX)->text(), QString::number(setting->m_nAccOsdLeft));
  panel->Edit(video_ids::kOsdX)->setText("99");
  panel->Combo(video_ids::kOsdType)->setCurrentIndex(3);  // GPS
  EXPECT_EQ(panel->Edit(video_ids::kOsdX)->text(), "70");
  EXPECT_EQ(panel->CurrentOsdType(), 3);
  dlg.CancelButton()->click();
  EXPECT_EQ(setting->ReadInt("VIDEO", "ACCOSDLEFT", -1), 99);
  EXPECT_EQ(setting->m_nAccOsdLeft, 99);
}

TEST_F(VideoPanelTest, HiddenOverlaySettingsStillSaveTypeZeroAsLoaded) {
  setting->WriteInt("VIDEO", "IsShowOverlaySettings", 0);
  setting->SetOSDPos(11, 22, 1);
  setting->SetIOAlarm(1);
  setting->WriteInt("VIDEO", "OSDLEFT", 0);  // the file differs from what was loaded
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  dlg.OnVideo();
  CDlgVideoSettings* panel = dlg.VideoPanel();
  for (int id : {video_ids::kOsdType, video_ids::kOsdPos, video_ids::kOsdShown, video_ids::kOsdX, video_ids::kOsdY})
    EXPECT_FALSE(lunoq::ui::GetDlgItem(panel, id)->isVisible()) << id;
  EXPECT_FALSE(panel->Check(video_ids::kRealDurations)->isVisible());
  dlg.OnOK();
  EXPECT_EQ(setting->ReadInt("VIDEO", "OSDLEFT", -1), 11);
  EXPECT_EQ(setting->ReadInt("VIDEO", "OSDTOP", -1), 22);
  EXPECT_EQ(setting->ReadInt("VIDEO", "OSDPOS", -1), 1);
  EXPECT_EQ(setting->ReadInt("VIDEO", "IOALARM", -1), 1);
}

TEST_F(VideoPanelTest, MosaicQualityFolderAndSwitch) {
  // A stored quality of 0 shows "3" and saves 3.
  setting->SetMosaicOutputQuality(0);
  setting->SetMosaicOutputFolder("");
  {
    CDlgSettings dlg(nullptr, env);
    dlg.show();
    CDlgVideoSettings* panel = dlg.VideoPanel();
    EXPECT_EQ(panel->Combo(video_ids::kMosaicQuality)->currentText(), "3");
    // No folder stored: the default one is made and stored at once.
    const QString folder = panel->Edit(video_ids::kMosaicFolder)->text();
    EXPECT_TRUE(folder.endsWith("LunoqPlayer/Mosaic/")) << folder.toStdString();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(setting->ReadText("MOSAIC", "VideoOutputFolder", ""), folder.toStdString());
    // The switch enables the folder, quality and browse controls.
    EXPECT_FALSE(panel->Edit(video_ids::kMosaicFolder)->isEnabled());
    panel->Check(video_ids::kMosaic)->click();
    EXPECT_TRUE(panel->Edit(video_ids::kMosaicFolder)->isEnabled());
    EXPECT_TRUE(panel->Button(video_ids::kBrowse)->isEnabled());
    dlg.OnOK();
    EXPECT_EQ(setting->ReadInt("MOSAIC", "VideoOutputQuality", -1), 3);
    EXPECT_EQ(setting->GetMosaicEnable(), 1);
  }
  // Browsing puts the chosen folder with a "/" behind it into the edit.
  QString started;
  env.browseFolder = [&started](QWidget*, const QString& start) {
    started = start;
    return QStringLiteral("/media/card/out");
  };
  env.isPlaying = [] { return true; };
  CDlgSettings dlg(nullptr, env);
  dlg.show();
  CDlgVideoSettings* panel = dlg.VideoPanel();
  EXPECT_FALSE(panel->Check(video_ids::kMosaic)->isEnabled()) << "playing";
  panel->Button(video_ids::kBrowse)->click();
  EXPECT_EQ(started, QString::fromStdString(setting->GetMosaicOutputFolder()));
  EXPECT_EQ(panel->Edit(video_ids::kMosaicFolder)->text(), "/media/card/out/");
}

}  // namespace
