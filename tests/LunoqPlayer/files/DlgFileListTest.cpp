// The file and group lists offscreen: texts of the three views, the sort
// order, the selection's play requests, the copy job (no file replaced, a
// cancelled copy leaves nothing under a final name), the presentation-time
// export's path and its question before replacing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/files/DlgFileList.h"
#include "LunoqPlayer/services/RecordColor.h"
#include "support/TempDir.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::test::TempDir;

// A window that records the messages it is sent or posted.
class MessageSink : public QWidget {
 public:
  // recordFiles and recordChannel stay -1 for a message that brought no group record.
  struct Entry {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    int recordFiles = -1;  // the file count of a sent group record
    int recordChannel = -1;
  };
  MessageSink() {
    for (uint32_t m : {WM_SWITCH_PAGE, WM_FILE_LIST_PLAY}) {
      lunoq::ui::HandleOf(this)->SetHandler(m, [this, m](uintptr_t w, intptr_t l) {
        Entry e{m, w, l};
        // With 1037 the lParam is a pointer to a group record; with the other codes it is a plain
        // number that must not be dereferenced. The count and first channel are copied now, since
        // the record need not outlive the send.
        if (m == WM_FILE_LIST_PLAY && w == 1037 && l) {
          auto* record = reinterpret_cast<const AVFILEGroupItem_S*>(l);
          e.recordFiles = record->nCount;
          e.recordChannel = record->nChannels[0];
        }
        entries.push_back(e);
        return intptr_t{1};
      });
    }
  }
  std::vector<Entry> Take() {
    // Posted messages arrive only when the event loop runs, and handling one may post another,
    // hence several rounds. The swap then empties the list, so the next call returns just what
    // came after this one.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    std::vector<Entry> out;
    out.swap(entries);
    return out;
  }
  std::vector<Entry> entries;
};

// Builds a group that starts on 2024-03-05 at ten past the given hour and lasts 90 seconds, so
// hour 8 runs from 08:10:00 to 08:11:30. File i gets channel i, which lets a test tell from the
// channel which file was sent.
ST_GroupInfo MakeGroup(int hour, const std::vector<std::string>& files, int played = 0) {
  ST_GroupInfo g{};
  g.item.stStart = lunoq::SystemTime{2024, 3, 0, 5, static_cast<uint16_t>(hour), 10, 0, 0};
  g.item.nDuration = 90 * 1000;
  g.item.nCount = static_cast<int>(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    snprintf(g.item.szFiles[i], sizeof g.item.szFiles[i], "%s", files[i].c_str());
    g.item.nChannels[i] = static_cast<int>(i);
  }
  g.bPlayed = played;
  return g;
}

class FileListTest : public ::testing::Test {
 protected:
  // The number ranges have to cover the texts the tests look for, such as 11117, 11181 and 11186,
  // which then read "T11117" and so on.
  FileListTest() : texts({{10000, 10200}, {11000, 11300}, {20100, 20130}, {64000, 64010}, {70000, 70010}}) {
    list.SetMainWnd(lunoq::ui::HandleOf(&sink));
    list.resize(900, 400);
    list.show();
  }
  // Replaces the selection with the given rows. These are rows as the view shows them, so after a
  // sort the same number may mean another file.
  void Select(CVirtualListCtrl* view, std::initializer_list<int> rows) {
    view->clearSelection();
    for (int r : rows)
      view->selectionModel()->select(view->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // The order of the members matters: the language is set before the list is built, and the list,
  // declared last, is destroyed before the sink whose handle it was given.
  lunoq::test::ScopedLanguage texts;
  CRecordColorMgr colors;
  MessageSink sink;
  CDlgFileList list;
};

TEST_F(FileListTest, ViewsShowTheGroupsAndSortShorterTextsFirst) {
  std::vector<std::string> many;
  // Eleven files plus one in each of the other two groups give 13 rows, enough for two-digit
  // numbers to show whether the sort goes by length first.
  for (int i = 0; i < 11; ++i) many.push_back("/rec/ch" + std::to_string(i) + ".dat");
  std::vector<ST_GroupInfo> groups = {MakeGroup(8, many), MakeGroup(9, {"/rec/b.dat"}, 1),
                                      MakeGroup(10, {"/rec/c.dat"}, 3)};
  list.SetGroupList(&groups);
  ASSERT_EQ(list.FileRows().size(), 13u);
  ASSERT_EQ(list.GroupRows().size(), 3u);
  EXPECT_EQ(list.Tree()->topLevelItemCount(), 3);
  EXPECT_EQ(list.Tree()->topLevelItem(0)->childCount(), 11);
  EXPECT_EQ(list.GroupCellText(0, 1), "2024-03-05");
  EXPECT_EQ(list.GroupCellText(0, 2), "08:10:00");
  EXPECT_EQ(list.GroupCellText(0, 3), "08:11:30");
  EXPECT_EQ(list.FileCellText(12, 0), "13");
  EXPECT_EQ(list.FileCellText(12, 4), "T100463");
  EXPECT_EQ(list.FileCellText(12, 7), "/rec/c.dat");
  // The description tells the played state: none, 11117, 11186.
  EXPECT_EQ(list.GroupDescription(0).contains("T11181"), false);
  EXPECT_TRUE(list.GroupDescription(1).contains("T11181(T11117)"));
  EXPECT_TRUE(list.GroupDescription(2).contains("T11181(T11186)"));

  // "#" sorts 1, 2, ... 9, 10, 11 (shorter first), not 1, 10, 11, 2.
  list.SortFileRows(0, true);
  std::vector<std::string> order;
  for (int r = 0; r < 13; ++r) order.push_back(list.FileCellText(r, 0).toStdString());
  EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}));
  // Equal texts keep the order of their groups and files; descending reverses it.
  list.SortFileRows(2, false);
  // Sorting descending first makes this a real check: equal texts must come back in the order of
  // group and file, not in whatever order the last sort left. The pairs are group index and file
  // index.
  list.SortFileRows(2, true);
  EXPECT_EQ(list.FileRows().front(), std::make_pair(0, 0));
  EXPECT_EQ(list.FileRows().back(), std::make_pair(2, 0));
  list.SortFileRows(2, false);
  EXPECT_EQ(list.FileRows().front(), std::make_pair(2, 0));
  list.SortGroupRows(1, false);
  // The three groups share one date, so this column is all ties, and descending turns them round
  // to 2, 1, 0.
  EXPECT_EQ(list.GroupRows(), (std::vector<int>{2, 1, 0}));

  list.SelectView(CDlgFileList::kViewGroups);
  list.resize(1000, 360);
  // Lets the new view and size take effect before the picture is taken. The picture goes into the
  // current directory, so the test needs write access there.
  QCoreApplication::processEvents();
  EXPECT_TRUE(list.grab().save("screenshot-file-list.png"));

  // An empty vector: three empty views, and commands do nothing.
  std::vector<ST_GroupInfo> none;
  list.SetGroupList(&none);
  EXPECT_EQ(list.Tree()->topLevelItemCount(), 0);
  list.OnCommand(CDlgFileList::kCmdPlayGroup);
  // Neither -1 nor 5 is a row of the empty lists; both must be ignored without a message.
  list.OnDblclkGroupRow(-1);
  list.OnDblclkFileRow(5);
  EXPECT_TRUE(sink.Take().empty());
}

TEST_F(FileListTest, PlayRequestsGoToTheMainWindowAfterTheVideoPage) {
  std::vector<ST_GroupInfo> groups = {MakeGroup(8, {"/rec/a1.dat", "/rec/a2.dat"}),
                                      MakeGroup(9, {"/rec/b1.dat", "/rec/b2.dat"})};
  list.SetGroupList(&groups);
  list.SelectView(CDlgFileList::kViewFiles);
  // One file of each group chosen: the first group's file, as a one-file record.
  Select(list.FileList(), {1, 2});
  list.OnCommand(CDlgFileList::kCmdPlayFiles);
  std::vector<MessageSink::Entry> got = sink.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WM_SWITCH_PAGE);
  EXPECT_EQ(got[0].wParam, 1114u);
  EXPECT_EQ(got[1].wParam, 1037u);
  EXPECT_EQ(got[1].recordFiles, 1);
  EXPECT_EQ(got[1].recordChannel, 1);
  // One group: its first chosen file alone; the group whole.
  Select(list.FileList(), {3});
  list.OnCommand(CDlgFileList::kCmdPlayFiles);
  got = sink.Take();
  ASSERT_EQ(got.size(), 2u);
  int g = -1, f = -1;
  SplitGroupFileParam(got[1].lParam, &g, &f);
  EXPECT_EQ(got[1].wParam, 1036u);
  EXPECT_EQ(std::make_pair(g, f), std::make_pair(1, 1));
  // The same selection now stands for its whole group, and the lParam is simply the group index,
  // 1.
  list.OnCommand(CDlgFileList::kCmdPlayGroup);
  got = sink.Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].wParam, 1021u);
  EXPECT_EQ(got[1].lParam, 1);
  // Tree: a group's first column expands, the others play.
  list.SelectView(CDlgFileList::kViewTree);
  list.OnDblclkTreeItem(list.Tree()->topLevelItem(0), 0);
  EXPECT_TRUE(sink.Take().empty());
  list.OnDblclkTreeItem(list.Tree()->topLevelItem(0), 1);
  // Two messages again: the page switch, then the play request.
  EXPECT_EQ(sink.Take().size(), 2u);
}

TEST(FileCopyJob, KeepsEveryFileUnderADistinctNameAndReportsFailures) {
  TempDir dir;
  const std::string a = dir.Write("one/clip.dat", "first");
  const std::string b = dir.Write("two/clip.dat", "second");
  const std::string c = dir.Write("two/other.dat", "third");
  const std::string out = dir / "out/";
  dir.Write("out/other.dat", "already there");
  // Two sources share the name clip.dat, other.dat is already in the target folder, and gone.dat
  // does not exist. The first two cases get a " (2)" before the extension; the missing file is
  // reported and does not stop the rest.
  CFileCopyJob job(out, {a, b, c, dir / "gone.dat"});
  const CFileCopyJob::Result result = job.Run({});
  EXPECT_EQ(result.copied, (std::vector<std::string>{out + "clip.dat", out + "clip (2).dat", out + "other (2).dat"}));
  EXPECT_EQ(result.failed, (std::vector<std::string>{dir / "gone.dat"}));
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(out + "clip.dat"), "first");
  EXPECT_EQ(read(out + "clip (2).dat"), "second");
  // The file that was there first keeps its content; the copy had to go beside it.
  EXPECT_EQ(read(out + "other.dat"), "already there");
}

TEST(FileCopyJob, ACancelledCopyStopsSoonAndLeavesNoPartialFile) {
  TempDir dir;
  const std::string big = dir / "big.dat";
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The size is set without writing data, so the file is made at once but takes long enough to
  // copy that the job should still be running when it is cancelled.
  ASSERT_EQ(ftruncate(fd, 2LL << 30), 0);  // 2 GiB, sparse
  close(fd);
  const std::string out = dir / "out/";
  mkdir(out.c_str(), 0755);
  CFileCopyJob job(out, {big});
  // Atomic because the callback may run on the job's thread. It takes over r.cancelled, so true
  // shows both that the callback came and that it reported a cancel.
  std::atomic<bool> ended{false};
  job.Start({}, [&](const CFileCopyJob::Result& r) { ended = r.cancelled; });
  usleep(100 * 1000);
  const auto cancelledAt = std::chrono::steady_clock::now();
  job.Cancel();
  ASSERT_TRUE(job.Wait(5000));
  // Wait() allows five seconds so that a slow stop fails here, on the one-second limit, and not as
  // a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(1));
  EXPECT_TRUE(ended);
  struct stat st;
  // Neither the final name nor the ".part" name may exist after the cancel.
  EXPECT_NE(stat((out + "big.dat").c_str(), &st), 0);
  EXPECT_NE(stat((out + "big.dat.part").c_str(), &st), 0);
}

TEST_F(FileListTest, PresentationTimesGoBesideTheNameAndAreNotReplacedUnasked) {
  EXPECT_EQ(PtsExportPath("/rec/day/ch02.dat", "/out"), "/out/ch02.dat.pts");
  // Without a folder in the recording's path there is no export path; the result is an empty
  // string.
  EXPECT_EQ(PtsExportPath("ch02.dat", "/out"), "");
  TempDir dir;
  std::vector<ST_GroupInfo> groups = {MakeGroup(8, {"/rec/ch02.dat"})};
  list.SetGroupList(&groups);
  struct Actions : CDlgFileList::IActions {
    QString folder;
    std::vector<std::string> exported;
    int asked = 0;
    bool replace = false;
    QString ChooseFolder() override { return folder; }
    bool ShowInFileManager(const QString&) override { return true; }
    void MultiConvert(const std::vector<std::pair<int, AVFILEGroupItem_S>>&, bool) override {}
    // Notes the call as "source>target" and writes no file. The second export below therefore
    // meets an existing file only because the test puts one there.
    int ExportPts(const char* rec, const char* output) override {
      exported.push_back(std::string(rec) + ">" + output);
      return 0;
    }
    // Counts the question, then answers with the current value of replace.
    bool ConfirmReplace(const QString&) override { return ++asked, replace; }
    void SetGroupLoadCursor(int) override {}
  } actions;
  actions.folder = QString::fromStdString(dir.Path());
  std::vector<std::string>& exported = actions.exported;
  int& asked = actions.asked;
  bool& replace = actions.replace;
  list.SetActions(&actions);
  list.SelectView(CDlgFileList::kViewFiles);
  Select(list.FileList(), {0});
  list.OnCommand(CDlgFileList::kCmdExportPts);
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(asked, 0);
  dir.Write("ch02.dat.pts", "old");
  list.OnCommand(CDlgFileList::kCmdExportPts);
  EXPECT_EQ(asked, 1);
  // The answer was no, so the count of exports stays at 1; with replace set to true the same
  // command exports again.
  EXPECT_EQ(exported.size(), 1u);
  replace = true;
  list.OnCommand(CDlgFileList::kCmdExportPts);
  EXPECT_EQ(exported.size(), 2u);
}

TEST_F(FileListTest, AFileNoFileManagerShowsIsTold) {
  std::vector<ST_GroupInfo> groups = {MakeGroup(8, {"/rec/ch02.dat"})};
  list.SetGroupList(&groups);
  struct Actions : CDlgFileList::IActions {
    bool shows = false;
    std::vector<QString> asked;
    QString ChooseFolder() override { return {}; }
    bool ShowInFileManager(const QString& path) override { return asked.push_back(path), shows; }
    void MultiConvert(const std::vector<std::pair<int, AVFILEGroupItem_S>>&, bool) override {}
    int ExportPts(const char*, const char*) override { return 0; }
    bool ConfirmReplace(const QString&) override { return false; }
    void SetGroupLoadCursor(int) override {}
  } actions;
  list.SetActions(&actions);
  std::vector<QString> boxes;
  // Catches the box's text and answers at once, so no box waits for a click.
  lunoq::ui::MessageBoxHandler previous = lunoq::ui::SetMessageBoxHandler([&](const lunoq::ui::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return IDOK;
  });
  list.SelectView(CDlgFileList::kViewFiles);
  Select(list.FileList(), {0});
  // The first round succeeds and must show no box; the second fails and must show exactly one,
  // ending with the path on a line of its own.
  for (bool shows : {true, false}) {
    actions.shows = shows;
    list.OnCommand(CDlgFileList::kCmdShowInFolder);
  }
  // The handler refers to the local boxes, so the previous one has to be put back before this test
  // ends.
  lunoq::ui::SetMessageBoxHandler(previous);
  EXPECT_EQ(actions.asked, (std::vector<QString>{"/rec/ch02.dat", "/rec/ch02.dat"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].endsWith("\n/rec/ch02.dat")) << boxes[0].toStdString();
}

}  // namespace
