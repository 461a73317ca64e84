// The curve panel's tree offscreen: the entries and their page map, the
// accordion rules of a choice, the row height from the client height, hit
// tests on hidden rows, and a screenshot.
#include <gtest/gtest.h>

#include <QTest>

#include "PaneTestSupport.h"
#include "LunoqPlayer/windows/WndTree.h"

namespace {

using lunoq::test::PaneSettings;

class Panel : public ICurvePages {
 public:
  std::vector<int> pages;
  void ShowCurvePage(int page) override { pages.push_back(page); }
};

QPoint RowCentre(const CWndTree& tree, int group, int item) { return tree.Groups()[group][item].rcItem.center(); }

TEST(WndTree, EntriesAndTheirPages) {
  PaneSettings settings;
  CWndTree tree;
  ASSERT_EQ(tree.Groups().size(), 2u);
  struct Case {
    int group, item, id;
    const wchar_t* text;
    int page;
  } cases[] = {
      {0, 0, 1000, L"T10004", 0}, {0, 1, 1100, L"T10153", 0}, {1, 0, 2000, L"T10319", 1}, {1, 1, 2300, L"T10318", 1},
      {1, 2, 2400, L"T10316", 3}, {1, 3, 2600, L"IO", 2},     {1, 4, 2700, L"T10330", 6},
  };
  for (const Case& c : cases) {
    const ST_TreeItem& item = tree.Groups()[c.group][c.item];
    EXPECT_EQ(item.nId, c.id);
    EXPECT_EQ(std::wstring(item.szText), c.text);
    EXPECT_EQ(CWndTree::PageOfId(c.id), c.page);
  }
  EXPECT_EQ(CWndTree::PageOfId(9999), -1);
  EXPECT_EQ(tree.Groups()[0][0].bExpanded, 0);
  EXPECT_EQ(tree.Groups()[1][0].bExpanded, 1);
  EXPECT_EQ(tree.SelGroup(), 0);
  EXPECT_EQ(tree.SelItem(), 0);
}

TEST(WndTree, ChoicesOpenOneGroupAndShowItsPage) {
  PaneSettings settings;
  Panel panel;
  CWndTree tree;
  tree.SetOwner(&panel);
  tree.resize(180, 300);
  tree.show();
  tree.SetSelection(1, 1);
  EXPECT_EQ(panel.pages, std::vector<int>{1});
  tree.LayoutRows();
  // Group 0 shows only its header; group 1 its header and four children.
  EXPECT_EQ(tree.Groups()[0][0].rcItem, QRect(0, 0, 180, 20));
  EXPECT_TRUE(tree.Groups()[0][1].rcItem.isEmpty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tree.Groups()[1][i].rcItem, QRect(0, 20 + 20 * i, 180, 20)) << i;
  const QImage shot = tree.grab().toImage();
  tree.grab().save(QString::fromStdString(lunoq::test::ScreenshotPath("tree_window.png")));
  // The selected row carries the theme's selection background; the others not.
  EXPECT_EQ(shot.pixelColor(90, 45), QColor(0xd6, 0xe6, 0xfb));
  EXPECT_NE(shot.pixelColor(90, 65), QColor(0xd6, 0xe6, 0xfb));

  // Clicking group 0's header opens it, selects it and closes group 1.
  QTest::mouseClick(&tree, Qt::LeftButton, {}, RowCentre(tree, 0, 0));
  EXPECT_EQ(panel.pages, (std::vector<int>{1, 0}));
  EXPECT_EQ(tree.SelGroup(), 0);
  EXPECT_EQ(tree.SelItem(), 0);
  EXPECT_EQ(tree.Groups()[0][0].bExpanded, 1);
  EXPECT_EQ(tree.Groups()[1][0].bExpanded, 0);
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(tree.Groups()[1][i].rcItem.isEmpty()) << i;
  EXPECT_EQ(tree.Groups()[0][1].rcItem, QRect(0, 20, 180, 20));
  EXPECT_EQ(tree.Groups()[1][0].rcItem, QRect(0, 40, 180, 20));
  // The old speed row's place now holds group 1's header: no hidden child is hit.
  int g = -1, i = -1;
  ASSERT_TRUE(tree.HitTest(QPoint(50, 45), &g, &i));
  EXPECT_EQ(g, 1);
  EXPECT_EQ(i, 0);

  // The selected entry again: nothing is notified.
  QTest::mouseClick(&tree, Qt::LeftButton, {}, RowCentre(tree, 0, 0));
  EXPECT_EQ(panel.pages.size(), 2u);
  // Below the last row: nothing happens.
  QTest::mouseClick(&tree, Qt::LeftButton, {}, QPoint(50, 250));
  EXPECT_EQ(panel.pages.size(), 2u);
  EXPECT_EQ(tree.SelGroup(), 0);
  // A child of the other group, by double-click: group 1 opens, group 0 closes, the IO page shows.
  QTest::mouseClick(&tree, Qt::LeftButton, {}, RowCentre(tree, 1, 0));
  EXPECT_EQ(tree.Groups()[0][0].bExpanded, 0);
  QTest::mouseDClick(&tree, Qt::LeftButton, {}, RowCentre(tree, 1, 3));
  EXPECT_EQ(panel.pages.back(), 2);
  EXPECT_EQ(tree.Groups()[1][0].bExpanded, 1);
}

TEST(WndTree, RowHeightFollowsShortClients) {
  struct Case {
    int clientHeight, rowHeight;
  } cases[] = {{300, 20}, {161, 20}, {160, 20}, {120, 15}, {80, 10}, {7, 0}};
  for (const Case& c : cases) EXPECT_EQ(CWndTree::RowHeight(c.clientHeight), c.rowHeight) << c.clientHeight;
  PaneSettings settings;
  CWndTree tree;
  tree.resize(150, 120);
  tree.LayoutRows();
  EXPECT_EQ(tree.Groups()[1][4].rcItem, QRect(0, 15 * 5, 150, 15));
}

}  // namespace
