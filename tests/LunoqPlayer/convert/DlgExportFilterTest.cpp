// The export dialog (its audio file rule, real GPS track exports as text
// and as a table on disk, closing during an export) and the overlay
// settings dialog (text length and ":" checks, logo names with "_", logo
// on without a picture, the logo chooser's first folder), offscreen.
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTreeWidget>

#include "DialogTestSupport.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/convert/DlgExportFile.h"
#include "LunoqPlayer/convert/DlgVideoSetFliter.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"

using namespace lunoq::test;

namespace {

using ExportDialog = DialogTest;

// The expected number is a position among the ticked files, counted from 0, and not a channel or a
// row. With channels {2, 1, 0} and row 1 unticked, channels 2 and 0 remain, so channel 0 is input
// 1. Once its row is unticked no other channel takes its place and the result is -1.
TEST_F(ExportDialog, TheAudioFileIsTheInputOfChannelZeroOrNone) {
  const std::vector<std::string> missing = {"/nowhere/a.dat", "/nowhere/b.dat", "/nowhere/c.dat"};
  struct Case {
    std::vector<int> channels;
    std::vector<int> unticked;
    int audioFile;
  } cases[] = {{{0, 1, 2}, {}, 0}, {{1, 0, 2}, {}, 1}, {{0, 1, 2}, {0}, -1}, {{2, 1, 0}, {1}, 1}};
  for (const Case& c : cases) {
    DlgExportFile dlg;
    dlg.SetGroupInfo(GroupOf(missing, 10, c.channels));
    dlg.CreateDialogWindow();
    for (int row : c.unticked) dlg.List()->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
    boxes.clear();
    dlg.OnBnClickedStart();
    EXPECT_EQ(dlg.LastAudioFile(), c.audioFile);
    // None of the paths exist, so the start ends in this one box, yet the audio file has been
    // worked out by then.
    EXPECT_EQ(boxes, std::vector<int>{10668});
    // The stops add up over the cases and each start adds one, so the count is the case's index
    // plus 1. The index comes from the address of c, which is why the loop takes c by reference.
    EXPECT_EQ(host.stops, 0 + static_cast<int>(&c - cases) + 1);
  }
}

TEST_F(ExportDialog, GpsTracksAreWrittenAsTextAndAsATable) {
  const ST_GroupInfo group = RecordedGroup(dir / "rec/", 2, 3);
  for (int format : {0, 1}) {
    DlgExportFile dlg;
    dlg.SetGroupInfo(group);
    dlg.CreateDialogWindow();
    dlg.FormatCombo()->setCurrentIndex(format);
    boxes.clear();
    host.sounds.clear();
    dlg.OnBnClickedStart();
    // An assert, since the waiting and the target checks below mean nothing if no export began.
    ASSERT_TRUE(dlg.IsExporting()) << ::testing::PrintToString(boxes);
    EXPECT_FALSE(dlg.BeginPicker()->isEnabled());
    EXPECT_TRUE(SpinUntil([&] { return !dlg.IsExporting(); }, 60000));
    EXPECT_EQ(boxes, std::vector<int>{11082});
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_EQ(dlg.Progress()->value(), 100);
    const std::string target = dlg.TargetFile();
    EXPECT_TRUE(target.ends_with(format ? ".csv" : ".txt")) << target;
    ASSERT_TRUE(fs::exists(target)) << target;
    EXPECT_GT(fs::file_size(target), 0u);
    // The target shown is the file itself.
    dlg.OnBnClickedShowTarget();
    ASSERT_FALSE(host.shown.empty());
    // host.shown is not cleared between the two formats, so only its newest entry belongs to this
    // round.
    EXPECT_EQ(host.shown.back(), std::make_pair(dlg.TargetFile(), true));
  }
}

TEST_F(ExportDialog, EndingTheRunEndsTheExport) {
  DlgExportFile dlg;
  dlg.SetGroupInfo(RecordedGroup(dir / "rec/", 1, 3));
  dlg.CreateDialogWindow();
  dlg.OnBnClickedStart();
  ASSERT_TRUE(dlg.IsExporting());
  // No events are spun between this call and the next check, so reject() itself has to end the
  // export before it returns.
  dlg.reject();
  EXPECT_FALSE(dlg.IsExporting());
}

class FilterDialog : public DialogTest {
 protected:
  FilterDialog() { dlg.CreateDialogWindow(); }
  DlgVideoSetFliter dlg;
};

// The limit is 20 characters: 20 pass, 21 give box 64065. A refused text leaves the settings and
// the dialog as they were, while a logo without a path is noticed only after saving.
TEST_F(FilterDialog, TextChecksComeBeforeAnythingIsSaved) {
  struct Case {
    QString text;
    bool logo;
    QString logoPath;
    std::vector<int> boxes;
    bool saved;
    bool closed;
  } cases[] = {
      {QString(20, 'x'), false, "", {}, true, true},
      {QString(20, QChar(0x4E2D)), false, "", {}, true, true},  // characters, not bytes
      {QString(21, 'x'), false, "", {64065}, false, false},
      {"a:b", false, "", {64051}, false, false},
      {"plain", true, "", {64049}, true, false},  // saved, and the dialog stays
      {"plain", true, "/pics/logo.png", {}, true, true},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh settings. The last two share the text "plain", so a value left
    // by the first would make the second look saved.
    LoadSettings({});
    DlgVideoSetFliter d;
    d.CreateDialogWindow();
    d.TextCheck()->setChecked(true);
    d.TextEdit()->setText(c.text);
    d.LogoCheck()->setChecked(c.logo);
    d.LogoPathEdit()->setText(c.logoPath);
    d.show();
    boxes.clear();
    d.OnOK();
    EXPECT_EQ(boxes, c.boxes) << c.text.toStdString();
    // The fallback "-" is no case's text, so a key that was never written counts as not saved.
    EXPECT_EQ(setting->ReadText("FLITER", "TextContext", "-") == c.text.toStdString(), c.saved) << c.text.toStdString();
    // With the logo off the flag has to read 0 whether or not the case saves, hence the second
    // half of the expectation.
    EXPECT_EQ(setting->GetEnableLogoFliter() == (c.logo ? 1 : 0), c.saved || !c.logo);
    EXPECT_EQ(d.isVisible(), !c.closed) << c.text.toStdString();
  }
}

TEST_F(FilterDialog, LogoNamesWithAnUnderscoreAreRefused) {
  // Typed but not saved: neither a refused nor an accepted logo may reset the other fields.
  dlg.TextEdit()->setText("kept");
  host.pngAnswer = "/pics/my_logo.png";
  dlg.OnBnClickedChooseLogo();
  EXPECT_EQ(boxes, std::vector<int>{64050});
  EXPECT_TRUE(dlg.LogoPathEdit()->text().isEmpty());
  host.pngAnswer = "/pics/new/logo.png";
  dlg.OnBnClickedChooseLogo();
  EXPECT_EQ(dlg.LogoPathEdit()->text(), "/pics/new/logo.png");
  EXPECT_EQ(dlg.TextEdit()->text(), "kept");
  EXPECT_EQ(dlg.LogoFolder(), "/pics/new/");
  // The second accepted choice shows that the chooser now opens in the folder of the logo picked
  // before it.
  dlg.OnBnClickedChooseLogo();
  EXPECT_EQ(host.choseFrom.back(), "/pics/new/");
}

TEST_F(FilterDialog, TheLogoChooserStartsInThePicturesFolder) {
  std::string pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString() + "/";
  EXPECT_EQ(LogoFolderOf(""), pictures);
  // A bare file name has no folder part and gives an empty string; only an empty path falls back
  // to the pictures folder.
  EXPECT_EQ(LogoFolderOf("logo.png"), "");
  EXPECT_EQ(LogoFolderOf("/a/b/logo.png"), "/a/b/");
  dlg.OnBnClickedChooseLogo();
  ASSERT_EQ(host.choseFrom.size(), 1u);
  EXPECT_EQ(host.choseFrom[0], pictures);
}

TEST_F(FilterDialog, AnUnreadablePositionKeepsTheDialogOpenWithNothingSaved) {
  setting->SetTextContext("before");
  LoadSettings({{"FLITER", "TextContext", "before"}});
  DlgVideoSetFliter d;
  d.CreateDialogWindow();
  d.LogoXEdit()->setText("1x");
  d.TextEdit()->setText("after");
  d.show();
  d.OnOK();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(d.isVisible());
  // "after" would pass the text checks, so the position must be read before the first key is
  // written.
  EXPECT_EQ(setting->ReadText("FLITER", "TextContext", ""), "before");
}

}  // namespace
