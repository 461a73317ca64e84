// The folder browsers over a folder tree made for the test: the single and
// the "A;B" multi-selection start, hidden folders, folders made and removed
// between two openings, switching the multi-selection off, the list's
// entries and the minimum size; the folder chooser answered by a stand-in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <filesystem>

#include "LanguageFixture.h"
#include "LunoqPlayer/dialogs/BrowseFolder.h"
#include "dialogs/DialogTestSupport.h"
#include "support/TempDir.h"

namespace {

using lunoq::test::ScopedLanguage;
using lunoq::test::TempDir;
using lunoq::test::WhileModal;

// Runs the folder browsers over a small real folder tree that is built anew for each test. The
// dialog tests open CDlgBrowseFolders on a start text and compare three things that must agree:
// the tree's items, their ticks and the list of chosen paths. Two of them run the modal loop to
// see what OK and Esc leave in m_arrSelected, and the others only show the dialog and drive its
// widgets. The last test covers CBrowseFolder, whose chooser is replaced by a function so that no
// real one opens.
class BrowseFolders : public ::testing::Test {
 protected:
  BrowseFolders() {
    // create_directories also makes the parents, so "A/sub/deep" yields three nested folders.
    for (const char* f : {"A/sub/deep", "B", ".hidden/inside", "C"}) std::filesystem::create_directories(dir / f);
    dir.Write("file.txt", "not a folder");
  }
  QString Path(const char* name) const { return QString::fromStdString(dir / name); }
  static QStringList ChildTexts(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out.push_back(item->child(i)->text(0));
    return out;
  }

  // Pairs of first and last text id; the texts come back as "T" and the id, so T10101 is the title
  // and T10050 the check box.
  ScopedLanguage language{{{10001, 10003}, {10050, 10050}, {10101, 10101}}};
  TempDir dir;
};

TEST_F(BrowseFolders, TwoPathsTurnOnMultiSelectionAndComeBackInListOrder) {
  // One of them written with "\" and a trailing separator.
  QString second = Path("A/sub") + "/";
  // Turns every separator round, so the dialog gets a path ending in "\A\sub\" and must still
  // match it to the item for "A/sub".
  second.replace('/', '\\');
  // B is given before A/sub, against the tree's order, so the list is seen to keep the order of
  // the start text.
  CDlgBrowseFolders dialog(nullptr, Path("B") + ";" + second);
  QStringList selected;
  const int result = WhileModal([&] { return dialog.DoModal(); },
                                [&](QWidget*) {
                                  EXPECT_TRUE(dialog.IsMultiSelection());
                                  EXPECT_EQ(dialog.windowTitle(), "T10101");
                                  EXPECT_EQ(dialog.MultiBox()->text(), "T10050");
                                  EXPECT_EQ(dialog.ListedPaths(), QStringList({Path("B"), Path("A/sub")}));
                                  QTreeWidgetItem* last = dialog.FindItemByPath(Path("A/sub"));
                                  ASSERT_NE(last, nullptr);
                                  // With several start paths the last one becomes the current
                                  // item.
                                  EXPECT_EQ(dialog.Tree()->currentItem(), last);
                                  EXPECT_EQ(last->checkState(0), Qt::Checked);
                                  // Ends the modal loop, so the checks on the open dialog have to
                                  // come before it.
                                  dialog.OnOK();
                                });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.m_arrSelected, QStringList({Path("B"), Path("A/sub")}));
}

TEST_F(BrowseFolders, OnePathIsSelectedAndCancelGivesNothing) {
  CDlgBrowseFolders dialog(nullptr, Path("C"));
  const int result = WhileModal([&] { return dialog.DoModal(); },
                                [&](QWidget*) {
                                  EXPECT_FALSE(dialog.IsMultiSelection());
                                  EXPECT_EQ(dialog.ListedPaths(), QStringList({Path("C")}));
                                  // Another selection replaces the entry.
                                  dialog.SelectPath(Path("B"));
                                  EXPECT_EQ(dialog.ListedPaths(), QStringList({Path("B")}));
                                  QTest::keyClick(&dialog, Qt::Key_Escape);
                                });
  EXPECT_EQ(result, 2);
  // B was still listed when Esc was pressed; the choice reaches m_arrSelected on OK, not on
  // cancel.
  EXPECT_TRUE(dialog.m_arrSelected.isEmpty());
}

TEST_F(BrowseFolders, HiddenFoldersAndFilesAreNotShownAndMissingPathsSelectNothing) {
  QStringList names;
  ASSERT_TRUE(CDlgBrowseFolders::ListSubfolders(QString::fromStdString(dir.Path()), &names));
  EXPECT_EQ(names, QStringList({"A", "B", "C"}));
  EXPECT_FALSE(CDlgBrowseFolders::ListSubfolders(Path("missing"), &names));
  CDlgBrowseFolders dialog(nullptr, Path("missing"));
  dialog.show();
  EXPECT_TRUE(dialog.ListedPaths().isEmpty());
  QTreeWidgetItem* top = dialog.FindItemByPath(QString::fromStdString(dir.Path()));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(ChildTexts(top), QStringList({"A", "B", "C"}));
  // The folder exists on disk, but its parent is hidden, so no item leads to it.
  EXPECT_EQ(dialog.FindItemByPath(Path(".hidden/inside")), nullptr);
  EXPECT_EQ(dialog.FindItemByPath(Path("file.txt")), nullptr);
  // Only the computer's first level exists before anything is opened.
  EXPECT_EQ(dialog.RootItem()->text(0), "Computer");
  // Just a lower bound, as the first level depends on the machine running the test.
  EXPECT_GE(dialog.RootItem()->childCount(), 1);
}

TEST_F(BrowseFolders, OpeningAgainShowsNewFoldersAndDropsRemovedOnes) {
  CDlgBrowseFolders dialog(nullptr, Path("A") + ";" + Path("A/sub"));
  dialog.show();
  QTreeWidgetItem* a = dialog.FindItemByPath(Path("A"));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(dialog.ListedPaths(), QStringList({Path("A"), Path("A/sub")}));
  // The disk changes behind the dialog's back, after A and its subfolder have already been put
  // into the tree.
  std::filesystem::create_directories(dir / "A/new");
  std::filesystem::remove_all(dir / "A/sub");
  // Expanding an item that is already open signals nothing, so it is closed first to make the next
  // line count as an opening. The item for A itself must survive the refresh, since the pointer is
  // used again below.
  a->setExpanded(false);
  a->setExpanded(true);  // opened again: refreshed
  EXPECT_EQ(ChildTexts(a), QStringList({"new"}));
  // The removed folder's entry went with its item.
  EXPECT_EQ(dialog.ListedPaths(), QStringList({Path("A")}));
}

TEST_F(BrowseFolders, MultiSelectionOffEmptiesTheListAndTheTicks) {
  CDlgBrowseFolders dialog(nullptr, Path("A") + ";" + Path("B"));
  dialog.show();
  ASSERT_EQ(dialog.ListedPaths().size(), 2);
  QTreeWidgetItem* c = dialog.FindItemByPath(Path("C"));
  ASSERT_NE(c, nullptr);
  // A tick set from code raises the same item change as one set by the user, so the list follows
  // it: A, B, then C at the end.
  c->setCheckState(0, Qt::Checked);  // ticking lists it
  EXPECT_EQ(dialog.ListedPaths().back(), Path("C"));
  c->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(dialog.ListedPaths(), QStringList({Path("A"), Path("B")}));
  // A double-click on an entry removes it and its tick.
  QListWidgetItem* first = dialog.List()->item(0);
  // Emits the list's signal directly, which spares the test from finding the entry's place on
  // screen.
  emit dialog.List()->itemDoubleClicked(first);
  EXPECT_EQ(dialog.ListedPaths(), QStringList({Path("B")}));
  EXPECT_EQ(dialog.FindItemByPath(Path("A"))->checkState(0), Qt::Unchecked);
  // Clicks near the left edge, where the box itself sits; a check box ignores clicks on the empty
  // space beyond its text.
  QTest::mouseClick(dialog.MultiBox(), Qt::LeftButton, {}, QPoint(4, dialog.MultiBox()->height() / 2));
  EXPECT_FALSE(dialog.IsMultiSelection());
  EXPECT_TRUE(dialog.ListedPaths().isEmpty());
  // An unticked item still holds a valid check state, Qt::Unchecked. An invalid value means the
  // item has no box at all, which is what single selection needs.
  EXPECT_FALSE(dialog.FindItemByPath(Path("B"))->data(0, Qt::CheckStateRole).isValid());
  EXPECT_FALSE(dialog.RootItem()->data(0, Qt::CheckStateRole).isValid());
}

TEST_F(BrowseFolders, CannotBeMadeSmallerThan300By400) {
  CDlgBrowseFolders dialog(nullptr, QString());
  dialog.show();
  // Qt holds a resize to the widget's minimum, so 100 by 100 ends as 300 by 400.
  dialog.resize(100, 100);
  EXPECT_EQ(dialog.size(), QSize(300, 400));
}

TEST_F(BrowseFolders, TheChooserStartsOnAnExistingFolder) {
  QString asked;
  // The chooser is shared by the whole class, so the previous one is kept and put back at the end.
  // This one refers to local variables and must not outlive the test.
  CBrowseFolder::Chooser previous = CBrowseFolder::SetChooser([&](QWidget*, const QString& title, const QString& from) {
    EXPECT_EQ(title, "T10101");
    asked = from;
    // Picks B when started in the test's folder; an empty answer stands for cancelling.
    return QDir::cleanPath(from) == QDir::cleanPath(QString::fromStdString(dir.Path())) ? from + "/B" : QString();
  });
  CBrowseFolder browse;
  EXPECT_EQ(browse.Browse(QString::fromStdString(dir.Path()), nullptr), Path("B"));
  EXPECT_EQ(browse.m_strFolder, Path("B"));
  // Both sides are cleaned so that a trailing or doubled separator makes no difference.
  EXPECT_EQ(QDir::cleanPath(asked), QDir::cleanPath(QString::fromStdString(dir.Path())));
  // A folder that does not exist is not offered, nor is no folder: the
  // chooser starts at home (not in the working folder); cancelling gives "".
  EXPECT_EQ(browse.Browse(Path("missing"), nullptr), QString());
  EXPECT_EQ(asked, QDir::homePath());
  // With the stored start folder cleared and an empty argument, home is the one place left to
  // start from.
  browse.m_strInitFolder.clear();
  EXPECT_EQ(browse.Browse(QString(), nullptr), QString());
  EXPECT_EQ(asked, QDir::homePath());
  CBrowseFolder::SetChooser(previous);
}

}  // namespace
