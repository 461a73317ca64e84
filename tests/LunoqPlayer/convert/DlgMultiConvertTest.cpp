// The multi-convert dialog offscreen: the tree of groups (also two of the
// same second), modes and presets, the audio column's rules, edited limits
// and continuations, the Keep Encrypted box, progress texts and elapsed
// time, and real runs: three groups through LunoqConvert worker processes,
// one failing job that still lets the run complete, a merged conversion in
// this process, and a damaged channel left out and told (also in the
// dialog's modal loop with the toolkit's message box).
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include "DialogTestSupport.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"

using namespace lunoq::test;

namespace {

class MultiConvertDialog : public DialogTest {
 protected:
  // A group of paths that need not exist, starting `offset` seconds after
  // the colour group's start.
  ST_GroupInfo Group(const std::string& name, int channels, int seconds, int offset, int fileType = 0) {
    std::vector<std::string> paths;
    for (int c = 0; c < channels; ++c) paths.push_back(dir / (name + "/0000000" + std::to_string(c) + ".dat"));
    ST_GroupInfo g = GroupOf(paths, seconds);
    g.item.stStart = lunoq::convert::AddSeconds(g.item.stStart, offset);
    for (int c = 0; c < channels; ++c) g.item.nFlags[c] = fileType;
    return g;
  }
  void Open(CDlgMultiConvert& dlg, const std::vector<ST_GroupInfo>& groups) {
    for (size_t i = 0; i < groups.size(); ++i) dlg.AddGroupFile(static_cast<int>(i), &groups[i]);
    dlg.SetWorkerProgram({}, dir / "console.txt");
    dlg.CreateDialogWindow();
  }
  static QTreeWidgetItem* Row(CDlgMultiConvert& dlg, int i) { return dlg.Tree()->topLevelItem(i); }
  static QWidget* Item(CDlgMultiConvert& dlg, int id) { return lunoq::ui::GetDlgItem(&dlg, id); }
  static void SetChecked(QTreeWidgetItem* item, bool on) { item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }
};

TEST_F(MultiConvertDialog, EveryGroupIsListedInTimeOrderAlsoTwoOfTheSameSecond) {
  CDlgMultiConvert dlg;
  Open(dlg, {Group("late", 2, 10, 100), Group("a", 1, 10, 0), Group("b", 3, 10, 0)});
  ASSERT_EQ(dlg.Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(Row(dlg, 0)->text(0), "T100461");
  EXPECT_EQ(Row(dlg, 0)->childCount(), 1);  // "a": added first of the two
  EXPECT_EQ(Row(dlg, 1)->childCount(), 3);
  EXPECT_EQ(Row(dlg, 2)->text(CDlgMultiConvert::kColBegin), "2023-09-15 10:22:10");
  EXPECT_EQ(Row(dlg, 2)->text(CDlgMultiConvert::kColEnd), "2023-09-15 10:22:20");
  EXPECT_EQ(Row(dlg, 2)->text(CDlgMultiConvert::kColDuration), "00:00:10");
  EXPECT_EQ(Row(dlg, 1)->child(2)->text(0), "T100043");
  EXPECT_EQ(Row(dlg, 1)->child(2)->child(0)->text(0).toStdString(), dir / "b/00000002.dat");
  ASSERT_TRUE(dlg.BuildConvertRanges());
  EXPECT_EQ(dlg.Jobs().size(), 3u);
}

TEST_F(MultiConvertDialog, ModesAndPresetsDecideWhatIsShownAndChecked) {
  struct Case {
    int preset;  // 0 defaults, 1 merge group, 2 convert format
    int checkedRadio;
    bool mergeAllShown, formatShown, expanded;
  } cases[] = {
      {0, CDlgMultiConvert::kMergeGroup, true, true, false},
      {1, CDlgMultiConvert::kMergeGroup, false, false, true},
      {2, CDlgMultiConvert::kConvertFormat, true, true, true},
  };
  for (const Case& c : cases) {
    CDlgMultiConvert dlg;
    if (c.preset == 1) dlg.SetMergeGroupPreset();
    if (c.preset == 2) dlg.SetConvertFormatPreset();
    Open(dlg, {Group("a", 2, 10, 0)});
    dlg.show();
    EXPECT_TRUE(static_cast<QRadioButton*>(Item(dlg, c.checkedRadio))->isChecked()) << c.preset;
    EXPECT_EQ(Item(dlg, CDlgMultiConvert::kMergeByTime)->isVisible(), c.mergeAllShown);
    EXPECT_EQ(Item(dlg, CDlgMultiConvert::kFormat)->isVisible(), c.formatShown);
    EXPECT_EQ(Row(dlg, 0)->isExpanded(), c.expanded);
    EXPECT_FALSE(static_cast<QCheckBox*>(Item(dlg, CDlgMultiConvert::kExpand))->isChecked());
    EXPECT_FALSE(dlg.Progress()->isVisible());
    dlg.OnBnClickedMode(CDlgMultiConvert::kMergeByOrder);
    EXPECT_TRUE(dlg.Progress()->isVisible());
    EXPECT_EQ(dlg.m_nMergeMode, 1);
    EXPECT_EQ(dlg.m_bMergeGroup, 0);
    dlg.OnBnClickedMode(CDlgMultiConvert::kConvertFormat);
    EXPECT_FALSE(dlg.Progress()->isVisible());
  }
}

TEST_F(MultiConvertDialog, TheAudioColumnFollowsTheCheckedChannels) {
  CDlgMultiConvert dlg;
  Open(dlg, {Group("a", 3, 10, 0)});
  QTreeWidgetItem* group = Row(dlg, 0);
  EXPECT_EQ(group->text(CDlgMultiConvert::kColAudio), "T100041");
  group->setText(CDlgMultiConvert::kColAudio, "T100042");
  SetChecked(group->child(1), false);  // the channel it named: emptied, then the first checked
  EXPECT_EQ(group->text(CDlgMultiConvert::kColAudio), "T100041");
  SetChecked(group->child(0), false);
  EXPECT_EQ(group->text(CDlgMultiConvert::kColAudio), "T100043");
  SetChecked(group->child(2), true);
  SetChecked(group, false);
  EXPECT_EQ(group->text(CDlgMultiConvert::kColAudio), "");
  // The drop-down offers only the checked channels of a checked group.
  SetChecked(group, true);
  dlg.OnCellSelected(group, CDlgMultiConvert::kColAudio);
  EXPECT_EQ(group->data(0, Qt::UserRole + 1).toString(), "T100043");
  // Convert format: one job per checked channel.
  SetChecked(group->child(0), true);
  dlg.m_bConvertFormat = 1;
  ASSERT_TRUE(dlg.BuildConvertRanges());
  ASSERT_EQ(dlg.Jobs().size(), 2u);
  EXPECT_EQ(dlg.Jobs()[0].nAudioChannel, 0);
  EXPECT_EQ(dlg.Jobs()[1].nAudioChannel, 2);
  EXPECT_EQ(dlg.Jobs()[1].groups[0].files.size(), 1u);
}

TEST_F(MultiConvertDialog, EditedLimitsFollowContinuationsTwoSecondsApartButNotFour) {
  CDlgMultiConvert dlg;
  // "b" begins 2 s after "a" ends; "c" 4 s after "b" ends.
  Open(dlg, {Group("a", 1, 10, 0), Group("b", 1, 10, 12), Group("c", 1, 10, 26)});
  QTreeWidgetItem* a = Row(dlg, 0);
  a->setText(CDlgMultiConvert::kColEnd, "2023-09-15 10:20:50");
  dlg.OnCellEditEnded(a, CDlgMultiConvert::kColEnd);
  ASSERT_EQ(a->child(0)->childCount(), 2);
  EXPECT_EQ(a->child(0)->child(1)->text(0).toStdString(), dir / "b/00000000.dat");
  EXPECT_EQ(a->text(CDlgMultiConvert::kColEnd).toStdString(), "2023-09-15 10:20:50");
  // Past b's end: c is 4 s away and does not continue it; the end goes back to b's.
  a->setText(CDlgMultiConvert::kColEnd, "2023-09-15 10:21:10");
  dlg.OnCellEditEnded(a, CDlgMultiConvert::kColEnd);
  EXPECT_EQ(a->child(0)->childCount(), 2);
  EXPECT_EQ(a->text(CDlgMultiConvert::kColEnd).toStdString(), "2023-09-15 10:20:52");
  // A begin after the end is put back.
  a->setText(CDlgMultiConvert::kColBegin, "2023-09-15 10:21:00");
  dlg.OnCellEditEnded(a, CDlgMultiConvert::kColBegin);
  EXPECT_EQ(a->text(CDlgMultiConvert::kColBegin).toStdString(), "2023-09-15 10:20:30");
  // A limit edited to the group's own begin changes no file row.
  dlg.OnCellEditEnded(a, CDlgMultiConvert::kColBegin);
  EXPECT_EQ(a->child(0)->childCount(), 2);
  // The job spans both records.
  for (int i = 1; i < 3; ++i) SetChecked(Row(dlg, i), false);
  ASSERT_TRUE(dlg.BuildConvertRanges());
  ASSERT_EQ(dlg.Jobs().size(), 1u);
  EXPECT_EQ(dlg.Jobs()[0].groups.size(), 2u);
}

TEST_F(MultiConvertDialog, KeepEncryptedIsOfferedOnlyForACheckedEncryptedGroup) {
  CDlgMultiConvert dlg;
  Open(dlg, {Group("plain", 1, 10, 0), Group("locked", 1, 10, 60, 2)});
  dlg.show();
  QWidget* keep = Item(dlg, CDlgMultiConvert::kKeepEncrypted);
  EXPECT_TRUE(keep->isVisible());
  SetChecked(Row(dlg, 1), false);
  EXPECT_FALSE(keep->isVisible());
  static_cast<QCheckBox*>(Item(dlg, CDlgMultiConvert::kSelectAll))->click();
  static_cast<QCheckBox*>(Item(dlg, CDlgMultiConvert::kSelectAll))->click();
  EXPECT_TRUE(keep->isVisible());
  // Nothing checked: no job, nothing said.
  static_cast<QCheckBox*>(Item(dlg, CDlgMultiConvert::kSelectAll))->click();
  dlg.OnOK();
  EXPECT_FALSE(dlg.IsConverting());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MultiConvertDialog, ProgressIsCappedAndElapsedTimeCountsDays) {
  struct Elapsed {
    int64_t seconds;
    const char* text;
  } elapsed[] = {{0, "00:00:00"},     {5, "00:00:05"},       {3661, "01:01:01"},
                 {86399, "23:59:59"}, {86405, "1 00:00:05"}, {3 * 86400 + 61, "3 00:01:01"}};
  for (const Elapsed& e : elapsed) EXPECT_EQ(CDlgMultiConvert::ElapsedText(e.seconds).toStdString(), e.text);
  CDlgMultiConvert dlg;
  Open(dlg, {Group("a", 2, 10, 0)});
  struct Progress {
    double percent;
    const char* text;
  } progress[] = {{0, ""}, {-1, ""}, {12.5, "12.50%"}, {100, "100.00%"}, {250, "100.00%"}};
  for (const Progress& p : progress) {
    dlg.SetGroupProgress(0, 0, p.percent);
    EXPECT_EQ(Row(dlg, 0)->text(CDlgMultiConvert::kColProgress).toStdString(), p.text);
  }
  // Convert format: the group shows the average of its channels.
  dlg.m_bConvertFormat = 1;
  dlg.SetGroupProgress(0, 0, 100);
  dlg.SetGroupProgress(0, 1, 50);
  EXPECT_EQ(Row(dlg, 0)->child(1)->text(CDlgMultiConvert::kColProgress), "50.00%");
  EXPECT_EQ(Row(dlg, 0)->text(CDlgMultiConvert::kColProgress), "75.00%");
}

TEST_F(MultiConvertDialog, ScreenshotWithATreeOfGroups) {
  UseShippedEnglish();
  CDlgMultiConvert dlg;
  std::vector<ST_GroupInfo> groups = {RecordedGroup(dir / "g1/", 4, 1), RecordedGroup(dir / "g2/", 2, 1),
                                      RecordedGroup(dir / "g3/", 3, 1)};
  for (int i = 0; i < 3; ++i) groups[i].item.stStart = lunoq::convert::AddSeconds(groups[i].item.stStart, i * 600);
  Open(dlg, groups);
  dlg.show();
  Row(dlg, 0)->setExpanded(true);
  Row(dlg, 2)->setExpanded(true);
  dlg.SetGroupProgress(0, 0, 100);
  dlg.SetGroupProgress(1, 0, 37.5);
  Spin(50);
  Save(dlg, "screenshot-multi-convert.png");
}

// Real runs over recordings of our writer.
class MultiConvertRun : public MultiConvertDialog {
 protected:
  bool WaitIdle(CDlgMultiConvert& dlg, int ms = 120000) {
    return SpinUntil([&] { return !dlg.IsConverting(); }, ms);
  }
};

TEST_F(MultiConvertRun, ThreeGroupsThroughWorkerProcessesGiveThreeOutputs) {
  CDlgMultiConvert dlg;
  std::vector<ST_GroupInfo> groups = {RecordedGroup(dir / "g1/", 2, 2), RecordedGroup(dir / "g2/", 2, 2),
                                      RecordedGroup(dir / "g3/", 2, 2)};
  // Three different starts (the recordings themselves all begin alike).
  for (int i = 0; i < 3; ++i) groups[i].item.stStart = lunoq::convert::AddSeconds(groups[i].item.stStart, i * 600);
  Open(dlg, groups);
  dlg.OnOK();
  ASSERT_TRUE(dlg.IsConverting()) << ::testing::PrintToString(boxes);
  EXPECT_FALSE(dlg.Tree()->isEnabled());
  EXPECT_EQ(dlg.StartButton()->Caption(), "T11060");
  ASSERT_TRUE(WaitIdle(dlg));
  EXPECT_EQ(boxes, std::vector<int>{11082});
  ASSERT_EQ(dlg.Outputs().size(), 3u);
  for (const std::string& out : dlg.Outputs()) {
    const std::string probe = Probe(out);
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << out << ": " << probe;
    EXPECT_NE(out.find("/Group"), std::string::npos) << out;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Row(dlg, i)->text(CDlgMultiConvert::kColProgress), "100.00%");
  EXPECT_TRUE(dlg.Tree()->isEnabled());
  EXPECT_FALSE(dlg.Elapsed()->text().isEmpty());
}

TEST_F(MultiConvertRun, AFailingJobIsShownFailedAndTheRunCompletes) {
  CDlgMultiConvert dlg;
  ST_GroupInfo good = RecordedGroup(dir / "g1/", 2, 2);
  ST_GroupInfo bad = Group("missing", 1, 2, 600);
  Open(dlg, {good, bad});
  dlg.OnOK();
  ASSERT_TRUE(dlg.IsConverting());
  ASSERT_TRUE(WaitIdle(dlg));
  EXPECT_EQ(boxes, std::vector<int>{11094});
  EXPECT_EQ(Row(dlg, 0)->text(CDlgMultiConvert::kColProgress), "100.00%");
  EXPECT_EQ(Row(dlg, 1)->text(CDlgMultiConvert::kColProgress), "T11094");
}

// The worker reads the overlay keys from the "Player.ini" beside it.
TEST_F(MultiConvertRun, AWorkerTakesHandEditedOverlayKeysHarmlessly) {
  const std::string logoFolder = dir / "lo'go: [1],x;y/";
  fs::create_directories(logoFolder);
  QImage logo(16, 16, QImage::Format_RGB32);
  logo.fill(Qt::white);
  ASSERT_TRUE(logo.save(QString::fromStdString(logoFolder + "logo.png")));
  LoadSettings({{"FLITER", "EnableTextFliter", "1"},
                {"FLITER", "TextContext", "it's: 100% %{pts} \"a\\b\" ,[x];'"},
                {"FLITER", "EnableLogoFliter", "1"},
                {"FLITER", "LogoPath", logoFolder + "logo.png"}});
  CDlgMultiConvert dlg;
  Open(dlg, {RecordedGroup(dir / "g1/", 4, 2)});
  dlg.OnOK();
  ASSERT_TRUE(dlg.IsConverting());
  ASSERT_TRUE(WaitIdle(dlg));
  EXPECT_EQ(boxes, std::vector<int>{11082});
  ASSERT_EQ(dlg.Outputs().size(), 1u);
  EXPECT_NE(Probe(dlg.Outputs()[0]).find("codec_type=video"), std::string::npos);
}

TEST_F(MultiConvertRun, MergingAllByOrderMakesOneFileInThisProcess) {
  CDlgMultiConvert dlg;
  std::vector<ST_GroupInfo> groups = {RecordedGroup(dir / "g1/", 2, 2), RecordedGroup(dir / "g2/", 2, 2)};
  groups[1].item.stStart = lunoq::convert::AddSeconds(groups[1].item.stStart, 600);
  Open(dlg, groups);
  dlg.OnBnClickedMode(CDlgMultiConvert::kMergeByOrder);
  dlg.OnOK();
  ASSERT_TRUE(dlg.IsConverting()) << ::testing::PrintToString(boxes);
  ASSERT_TRUE(WaitIdle(dlg));
  EXPECT_EQ(boxes, std::vector<int>{11082});
  EXPECT_EQ(dlg.Progress()->value(), 10000);
  ASSERT_EQ(dlg.Outputs().size(), 1u);
  EXPECT_NE(Probe(dlg.Outputs()[0]).find("codec_type=video"), std::string::npos);
}

// A damaged channel: the others convert, and the user is told which
// channel was left out, from a worker process (with the run's end) as
// from a merged conversion in this process (before it runs).
TEST_F(MultiConvertRun, AChannelThatDoesNotOpenIsLeftOutAndTold) {
  UseShippedEnglish();
  for (bool merged : {false, true}) {
    SCOPED_TRACE(merged);
    CDlgMultiConvert dlg;
    const ST_GroupInfo group = RecordedGroup(dir / (merged ? "merged/" : "worker/"), 3, 2);
    const std::string damaged = group.item.szFiles[1];
    fs::resize_file(damaged, 100);
    Open(dlg, {group});
    if (merged) dlg.OnBnClickedMode(CDlgMultiConvert::kMergeByOrder);
    texts.clear();
    dlg.OnOK();
    ASSERT_TRUE(dlg.IsConverting()) << ::testing::PrintToString(texts);
    ASSERT_TRUE(WaitIdle(dlg));
    const std::string line = "Channel 2 was left out: its recording " + damaged + " does not open.";
    const std::vector<std::string> want = merged ? std::vector<std::string>{line, "The conversion has finished."}
                                                 : std::vector<std::string>{"The conversion has finished.\n" + line};
    EXPECT_EQ(texts, want);
    EXPECT_TRUE(Logged("channel 2 (" + damaged + ") left out")) << merged;
    ASSERT_EQ(dlg.Outputs().size(), 1u);
    EXPECT_NE(Probe(dlg.Outputs()[0]).find("codec_type=video"), std::string::npos);
  }
}

// The file list's Merge as the program runs it: the dialog in its own
// modal loop, the toolkit's message box naming the channel a worker left out.
TEST_F(MultiConvertRun, TheFileListsMergeTellsALeftOutChannelInTheModalLoop) {
  UseShippedEnglish();
  const ST_GroupInfo group = RecordedGroup(dir / "files/", 2, 2);
  const std::string damaged = group.item.szFiles[0];
  fs::resize_file(damaged, 100);
  CDlgMultiConvert dlg;
  dlg.SetMergeGroupPreset();
  Open(dlg, {group});
  lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
    texts.push_back(r.text.toStdString());
    return lunoq::ui::ShowPlatformMessageBox(r);
  });
  // Starts the run once the dialog is up, answers each box once it is up,
  // and closes the dialog once the run has ended and said so.
  bool started = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->isVisible()) box->done(QMessageBox::Ok);
      return;
    }
    if (modal != &dlg || !dlg.isVisible()) return;
    if (!started) {
      started = true;
      dlg.OnOK();
    } else if (!dlg.IsConverting() && !texts.empty()) {
      dlg.OnCancel();
    }
  });
  driver.start(20);
  {
    Watchdog watchdog(300, "the multi-convert dialog's modal loop");
    dlg.exec();
  }
  driver.stop();
  EXPECT_TRUE(started);
  EXPECT_EQ(texts, std::vector<std::string>{"The conversion has finished.\nChannel 1 was left out: its recording " +
                                            damaged + " does not open."});
  ASSERT_EQ(dlg.Outputs().size(), 1u);
  EXPECT_NE(Probe(dlg.Outputs()[0]).find("codec_type=video"), std::string::npos);
}

// A merged conversion whose start the engine refuses says why.
TEST_F(MultiConvertRun, TheEnginesReasonForARefusedMergedStartIsShown) {
  LoadSettings({{"VIDEO", "MAXIFRAME", "0"}});
  CDlgMultiConvert dlg;
  Open(dlg, {RecordedGroup(dir / "g1/", 2, 2)});
  dlg.OnBnClickedMode(CDlgMultiConvert::kMergeByOrder);
  dlg.OnOK();
  EXPECT_FALSE(dlg.IsConverting());
  EXPECT_EQ(texts, std::vector<std::string>{"T11094\nthe key-frame interval 0 is below 1"});
}

TEST_F(MultiConvertRun, CancelWhileConvertingAsksAndStopsTheWorkers) {
  CDlgMultiConvert dlg;
  Open(dlg, {RecordedGroup(dir / "g1/", 2, 4, 352, 288)});
  dlg.show();
  dlg.OnOK();
  ASSERT_TRUE(dlg.IsConverting());
  answer = IDCANCEL;
  dlg.OnCancel();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.IsConverting());
  answer = IDOK;
  dlg.OnCancel();
  EXPECT_FALSE(dlg.IsConverting());
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(boxes, (std::vector<int>{11113, 11113}));
  EXPECT_FALSE(dlg.WorkerRun()->IsConverting());
}

}  // namespace
