// The convert dialog, scripted offscreen: the audio channel list and the
// audio file it hands the engine, the range check, the open results, the
// output names, the end messages with the finish sound, a failed start
// that returns to idle, closing and hiding, and real conversions of a
// 4-channel recording from our .dat writer into AVI and MP4 judged by
// ffprobe, one of them with overlay texts and a logo path hand-edited into
// "Player.ini".
#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <ctime>

#include "DialogTestSupport.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/convert/DlgConvert.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

using namespace lunoq::test;

namespace {

class ConvertDialog : public DialogTest {
 protected:
  ConvertDialog() { dlg.CreateDialogWindow(); }

  void Tick(int row, bool on) { dlg.List()->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }
  QStringList ComboTexts() {
    QStringList out;
    for (int i = 0; i < dlg.AudioCombo()->count(); ++i) out << dlg.AudioCombo()->itemText(i);
    return out;
  }
  void ChooseAudioChannel(int channel) { dlg.AudioCombo()->setCurrentIndex(dlg.AudioCombo()->findData(channel)); }
  // Waits for the end of a running conversion (its messages are handled).
  bool WaitIdle(int ms = 60000) {
    return SpinUntil([this] { return !dlg.IsConverting(); }, ms);
  }
  void ExpectIdle() {
    EXPECT_FALSE(dlg.IsConverting());
    EXPECT_EQ(dlg.StartButton()->Caption(), "T11059");
    EXPECT_TRUE(dlg.BeginPicker()->isEnabled());
    EXPECT_TRUE(dlg.Mp4Radio()->isEnabled());
  }

  CDlgConvert dlg;
};

// Paths that need not exist: the start goes as far as the open.
const std::vector<std::string> kMissing = {"/nowhere/00000000.dat", "/nowhere/00000001.dat", "/nowhere/00000002.dat",
                                           "/nowhere/00000003.dat"};

TEST_F(ConvertDialog, TheAudioListHoldsTheTickedChannelsInAscendingOrder) {
  dlg.SetGroupInfo(GroupOf(kMissing, 10, {0, 2, 5, 7}));
  EXPECT_EQ(ComboTexts(), (QStringList{"T10004 1", "T10004 3", "T10004 6", "T10004 8"}));
  Tick(1, false);
  Tick(3, false);
  EXPECT_EQ(ComboTexts(), (QStringList{"T10004 1", "T10004 6"}));
  Tick(3, true);
  Tick(1, true);
  EXPECT_EQ(ComboTexts(), (QStringList{"T10004 1", "T10004 3", "T10004 6", "T10004 8"}));
  // Unticking the chosen channel chooses the first entry again.
  ChooseAudioChannel(5);
  Tick(2, false);
  EXPECT_EQ(dlg.AudioCombo()->currentIndex(), 0);
}

TEST_F(ConvertDialog, TheAudioFileIsTheChosenChannelsInputOrTheFirstOrNone) {
  struct Case {
    std::vector<int> unticked;
    int chosenChannel;
    bool forceMute;
    int audioFile;
  } cases[] = {
      {{}, 5, false, 2},     {{0}, 5, false, 1},  // inputs are the ticked rows: channel 5 is input 1
      {{1, 2}, 7, false, 1}, {{2}, 5, false, 0},  // channel 5 untaken: the first input's audio
      {{}, 5, true, -1},                          // IsForceMute: no audio
  };
  for (const Case& c : cases) {
    setting->WriteInt("CONVERT", "IsForceMute", c.forceMute ? 1 : 0);
    dlg.SetGroupInfo(GroupOf(kMissing, 10, {0, 2, 5, 7}));
    ChooseAudioChannel(c.chosenChannel);
    for (int row : c.unticked) Tick(row, false);
    if (dlg.AudioCombo()->findData(c.chosenChannel) < 0) dlg.AudioCombo()->setCurrentIndex(-1);
    boxes.clear();
    dlg.OnBnClickedStart();
    EXPECT_EQ(dlg.LastAudioFile(), c.audioFile) << c.chosenChannel << " " << c.forceMute;
    EXPECT_EQ(dlg.LastInputCount(), 4 - static_cast<int>(c.unticked.size()));
    EXPECT_EQ(boxes, std::vector<int>{10668});  // no plug-in takes a missing file
  }
}

TEST_F(ConvertDialog, TheRangeMustLieInsideTheGroupInWholeSeconds) {
  struct Case {
    int begin, end;  // seconds after the group start
    bool refused;
  } cases[] = {
      {0, 10, false}, {3, 3, false}, {2, 9, false}, {-1, 10, true}, {0, 11, true}, {6, 5, true},
  };
  for (const Case& c : cases) {
    dlg.SetGroupInfo(GroupOf(kMissing, 10));
    const QDateTime start = dlg.BeginPicker()->dateTime();
    dlg.BeginPicker()->setDateTime(start.addSecs(c.begin));
    dlg.EndPicker()->setDateTime(start.addSecs(c.end));
    boxes.clear();
    dlg.OnBnClickedStart();
    EXPECT_EQ(boxes, std::vector<int>{c.refused ? 11092 : 10668}) << c.begin << ".." << c.end;
    ExpectIdle();
  }
  // Nothing ticked.
  dlg.SetGroupInfo(GroupOf(kMissing, 10));
  for (int row = 0; row < 4; ++row) Tick(row, false);
  boxes.clear();
  dlg.OnBnClickedStart();
  EXPECT_EQ(boxes, std::vector<int>{11088});
}

TEST_F(ConvertDialog, OpenResultsAreShownByKind) {
  struct Case {
    int check;
    std::vector<int> shown;
  } cases[] = {{1, {10668}}, {2, {}}, {3, {11081}}};
  for (const Case& c : cases) {
    SetConvertorHooks({[&c](const char*) { return c.check; }, {}, {}});
    dlg.SetGroupInfo(GroupOf(kMissing, 10));
    boxes.clear();
    dlg.OnBnClickedStart();
    EXPECT_EQ(boxes, c.shown) << c.check;
    ExpectIdle();
  }
}

TEST_F(ConvertDialog, OutputNamesComeFromTheGroupAndNeverReplaceAFile) {
  // The folder's name holds the group start's time text.
  const ST_GroupInfo group = RecordedGroup(dir / "rec_102030/", 1, 3);
  dlg.SetGroupInfo(group);
  const QDateTime start = dlg.BeginPicker()->dateTime();
  dlg.BeginPicker()->setDateTime(start.addSecs(1));
  // Outputs of this name already exist in the folders of the next seconds.
  const std::string name = "DAT-20230915-102030-102033-0-0-0";
  for (int s = 0; s < 3; ++s) {
    const std::string folder = lunoq::convert::MakeTimestampedOutputFolder(output, std::time(nullptr) + s);
    std::ofstream(folder + name + ".mp4") << "x";
    ASSERT_FALSE(folder.empty());
  }
  dlg.OnBnClickedStart();
  ASSERT_TRUE(dlg.IsConverting()) << ::testing::PrintToString(boxes);
  EXPECT_EQ(dlg.SourceFile(), dir / "rec_102031/00000000.dat");
  const std::string target = dlg.TargetFile();
  EXPECT_EQ(lunoq::convert::GetFileTitle(target, true), name + "-#2.mp4");
  EXPECT_EQ(dlg.TargetEdit()->text().toStdString(), target);
  EXPECT_EQ(dlg.BeginSecond(), 1);
  // From second 1 through the group's last second, 3.
  EXPECT_EQ(dlg.RangeSeconds(), 3);
  // A group handed over while converting is ignored.
  dlg.SetGroupInfo(GroupOf(kMissing, 10));
  EXPECT_EQ(dlg.List()->topLevelItemCount(), 1);
  EXPECT_FALSE(dlg.StartButton()->isEnabled() && !dlg.IsConverting());
  EXPECT_FALSE(dlg.BeginPicker()->isEnabled());
  dlg.StopConvert();
  ExpectIdle();
}

TEST_F(ConvertDialog, EndMessagesProgressAndTheFinishSound) {
  const ST_GroupInfo group = RecordedGroup(dir / "g/", 1, 2);
  struct Case {
    int value;
    int box;
    int progress;
    size_t sounds;
  } cases[] = {{0, 11082, 100, 1}, {1, 11094, 0, 0}};
  for (const Case& c : cases) {
    host.sounds.clear();
    dlg.SetGroupInfo(group);
    dlg.OnBnClickedStart();
    ASSERT_TRUE(dlg.IsConverting());
    boxes.clear();
    // Seconds 0 to 2: 3 s.
    dlg.OnConvertMsg(0, 1500);
    EXPECT_EQ(dlg.Progress()->value(), 50);
    dlg.OnConvertMsg(0, 999999);  // never beyond 100
    EXPECT_EQ(dlg.Progress()->value(), 100);
    dlg.OnConvertMsg(1, c.value);
    EXPECT_EQ(boxes, std::vector<int>{c.box});
    EXPECT_EQ(dlg.Progress()->value(), c.progress);
    ASSERT_EQ(host.sounds.size(), c.sounds);
    if (c.sounds) {
      EXPECT_EQ(host.sounds[0], setting->GetAppDir() + "finish.wav");
    }
    ExpectIdle();
    // Late messages of the closed job are ignored.
    boxes.clear();
    dlg.OnConvertMsg(1, 0);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(ConvertDialog, ARangeEndingWhereItBeginsTakesThatSecond) {
  dlg.SetGroupInfo(RecordedGroup(dir / "g/", 1, 2));
  dlg.EndPicker()->setDateTime(dlg.BeginPicker()->dateTime());
  dlg.OnBnClickedStart();
  ASSERT_TRUE(dlg.IsConverting());
  EXPECT_EQ(dlg.RangeSeconds(), 1);
  dlg.OnConvertMsg(0, 500);
  EXPECT_EQ(dlg.Progress()->value(), 50);
  dlg.StopConvert();
}

TEST_F(ConvertDialog, AFailedStartReturnsToIdleAndSaysSo) {
  // An output folder so deep that the output path cannot reach the engine.
  const std::string deep = dir / (std::string(120, 'd') + "/" + std::string(120, 'e') + "/");
  fs::create_directories(deep);
  setting->m_strOutputPath = deep;
  dlg.SetGroupInfo(RecordedGroup(dir / "g/", 1, 2));
  dlg.OnBnClickedStart();
  EXPECT_EQ(boxes, std::vector<int>{11081});
  ExpectIdle();
}

TEST_F(ConvertDialog, FoldersAndFilesAreShownThroughTheFileManager) {
  dlg.SetGroupInfo(GroupOf(kMissing, 10));
  host.folderAnswer = dir / "chosen";
  dlg.OnBnClickedBrowse();
  EXPECT_EQ(host.browsedFrom, output);
  EXPECT_EQ(dlg.OutputFolderEdit()->text().toStdString(), dir / "chosen/");
  EXPECT_EQ(setting->ReadText("CONFIG", "OUTPUT_PATH", ""), host.folderAnswer + "/");
  host.folderAnswer.clear();  // a cancelled browse changes nothing
  dlg.OnBnClickedBrowse();
  EXPECT_EQ(dlg.OutputFolderEdit()->text().toStdString(), dir / "chosen/");

  dlg.OnBnClickedOpenFolder();
  dlg.OnBnClickedShowTarget();  // no target yet: nothing
  dlg.List()->topLevelItem(1)->setSelected(true);
  dlg.OnListDblClk();
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_EQ(host.shown[0], std::make_pair(dir / "chosen/", false));
  EXPECT_EQ(host.shown[1], std::make_pair(std::string("/nowhere/00000001.dat"), true));
}

TEST_F(ConvertDialog, CloseAsksWhileConvertingAndEscapeOnlyHides) {
  dlg.SetGroupInfo(RecordedGroup(dir / "g/", 1, 2));
  dlg.show();
  dlg.OnBnClickedStart();
  ASSERT_TRUE(dlg.IsConverting());
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(dlg.IsConverting());
  EXPECT_TRUE(boxes.empty());
  dlg.show();
  answer = IDCANCEL;
  dlg.OnCancel();
  EXPECT_EQ(boxes, std::vector<int>{11084});
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.IsConverting());
  answer = IDOK;
  dlg.OnCancel();
  EXPECT_FALSE(dlg.isVisible());
  ExpectIdle();
}

// Real conversions through the engine, the .dat plug-in and avicore.
class RealConversion : public ConvertDialog {
 protected:
  std::string Convert(bool mp4, int channels = 4, int seconds = 2) {
    dlg.SetGroupInfo(RecordedGroup(dir / "rec/", channels, seconds));
    (mp4 ? dlg.Mp4Radio() : dlg.AviRadio())->setChecked(true);
    dlg.OnBnClickedStart();
    EXPECT_TRUE(dlg.IsConverting()) << ::testing::PrintToString(boxes);
    EXPECT_TRUE(WaitIdle());
    return dlg.TargetFile();
  }
};

TEST_F(RealConversion, AFourChannelRecordingBecomesAnAviAndAnMp4) {
  for (bool mp4 : {false, true}) {
    boxes.clear();
    host.sounds.clear();
    const std::string target = Convert(mp4);
    EXPECT_EQ(boxes, std::vector<int>{11082});
    EXPECT_EQ(dlg.Progress()->value(), 100);
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_TRUE(target.ends_with(mp4 ? ".mp4" : ".avi")) << target;
    const std::string probe = Probe(target);
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << target << ": " << probe;
    EXPECT_NE(probe.find("width=352"), std::string::npos) << probe;  // 2 x 2 tiles of 176
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
    // The range as it opens takes the whole group, its last second too: 2 s at 25 a second.
    EXPECT_EQ(CommandOutput("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                            "stream=nb_read_packets -of csv=p=0 '" +
                            target + "'"),
              "50\n");
  }
}

// Player.ini edited by hand: texts and logo paths the dialog would refuse.
TEST_F(RealConversion, HandEditedOverlayTextsAndLogoPathsReachTheEngineHarmlessly) {
  const std::string logoFolder = dir / "lo'go: [1],x;y/";
  fs::create_directories(logoFolder);
  QImage logo(16, 16, QImage::Format_RGB32);
  logo.fill(Qt::white);
  ASSERT_TRUE(logo.save(QString::fromStdString(logoFolder + "logo.png")));
  struct Case {
    const char* text;
    bool logo;
  } cases[] = {
      {"it's: 100% %{pts} \"a\\b\\n\" ,[x];'", true},
  };
  for (const Case& c : cases) {
    std::vector<IniKey> keys;
    if (c.text) keys.push_back({"FLITER", "EnableTextFliter", "1"}), keys.push_back({"FLITER", "TextContext", c.text});
    if (c.logo)
      keys.push_back({"FLITER", "EnableLogoFliter", "1"}),
          keys.push_back({"FLITER", "LogoPath", logoFolder + "logo.png"});
    LoadSettings(keys);
    if (c.text) {
      ASSERT_EQ(setting->GetEnableTextFliter(), 1);
      ASSERT_EQ(setting->GetTextContext(), c.text);
    }
    boxes.clear();
    const std::string target = Convert(false, 4, 2);
    EXPECT_EQ(boxes, std::vector<int>{11082}) << (c.text ? c.text : "") << " " << c.logo;
    const std::string probe = Probe(target);
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    fs::remove_all(dir / "rec/");
  }
  EXPECT_TRUE(fs::exists(logoFolder + "logo.png"));
}

// One damaged channel of four: the others convert, and the user is told
// which channel was left out before the conversion runs (and the log says so).
TEST_F(RealConversion, AChannelThatDoesNotOpenIsLeftOutAndTold) {
  UseShippedEnglish();
  for (bool mp4 : {false, true}) {
    SCOPED_TRACE(mp4);
    const ST_GroupInfo group = RecordedGroup(dir / (mp4 ? "mp4/" : "avi/"), 4, 2);
    const std::string damaged = group.item.szFiles[2];
    fs::resize_file(damaged, 100);
    texts.clear();
    dlg.SetGroupInfo(group);
    (mp4 ? dlg.Mp4Radio() : dlg.AviRadio())->setChecked(true);
    dlg.OnBnClickedStart();
    ASSERT_TRUE(dlg.IsConverting()) << ::testing::PrintToString(texts);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "Channel 3 was left out: its recording " + damaged + " does not open.");
    EXPECT_EQ(texts[1], "The conversion has finished.");
    EXPECT_TRUE(Logged("channel 3 (" + damaged + ") left out of the conversion"));
    const std::string probe = Probe(dlg.TargetFile());
    EXPECT_NE(probe.find("width=352"), std::string::npos) << probe;  // three tiles of 176 in a 2 x 2 picture
  }
}

// A start the engine refuses is told with the engine's reason.
TEST_F(RealConversion, TheEnginesReasonForARefusedStartIsShown) {
  LoadSettings({{"VIDEO", "MAXIFRAME", "0"}});
  dlg.SetGroupInfo(RecordedGroup(dir / "rec/", 1, 2));
  dlg.OnBnClickedStart();
  EXPECT_EQ(texts, std::vector<std::string>{"T11094\nthe key-frame interval 0 is below 1"});
  ExpectIdle();
}

TEST_F(DialogTest, ConvertScreenshotMidConversion) {
  UseShippedEnglish();
  CDlgConvert dlg;
  dlg.CreateDialogWindow();
  dlg.SetGroupInfo(RecordedGroup(dir / "rec/", 4, 6, 320, 240));
  dlg.show();
  dlg.OnBnClickedStart();
  ASSERT_TRUE(dlg.IsConverting());
  EXPECT_TRUE(SpinUntil([&] { return dlg.Progress()->value() >= 10 || !dlg.IsConverting(); }, 60000));
  Save(dlg, "screenshot-convert.png");
  dlg.StopConvert();
}

}  // namespace
