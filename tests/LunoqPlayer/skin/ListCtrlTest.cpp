// The report lists: the order of cell texts (kinds, a total order even over
// mixed columns), sorting that keeps each row's item data, the header's
// clicks, arrow and stored widths, the painted stripes and colours, and the
// owner-data list asking its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest/QTest>

#include <random>
#include <vector>

#include "LunoqPlayer/skin/ListCtrl.h"

namespace {

// A COLORREF keeps red in its low byte, a QRgb keeps it in bits 16 to 23, so the channels are
// taken out one by one. The mask drops the opaque alpha that qRgb adds, because the tests mask
// their pixels the same way: RGB(0, 128, 255) becomes 0x0080FF.
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

// Cuts a comparison result down to -1, 0 or 1. The tests rely only on the sign of
// CompareItemTexts, and a result in this form can be negated and checked for equality.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(ListCtrlOrder, KindsOfCellTexts) {
  const struct {
    const char* a;
    const char* b;
    int order;  // of a against b, ascending
  } cases[] = {
      {"2", "10", -1},  // numbers by value
      {"12.5", "12.50", 0},
      {"", "3", -1},                                  // empty is the number 0
      {"12.5", "abc", 1},                             // the text counts as 0 beside a number
      {"abc", "12.5", -1},                            // the same from the other side
      {"1.2.3", "1.3", -1},                           // two dots: text
      {"21-03-05 10:00:00", "21-03-04 23:59:59", 1},  // date stamps field by field
      {"21-03-05 10:00:00", "21-03-05 10:00:00", 0},
      {"99-01-01 00:00:00", "21-12-31 00:00:00", 1},
      {"2021-03-05 10:00", "zz", 1},  // text: the longer one later
      {"abd", "abc", 1},              // same length: by characters
      {"0", "abc", 1},
  };
  // Each pair is compared both ways round, so a rule that looks at the kind of only one argument
  // fails here. The trace names the pair, since the expectations alone would not tell which row of
  // the table broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(Sign(CXListCtrl::CompareItemTexts(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.order);
    EXPECT_EQ(Sign(CXListCtrl::CompareItemTexts(QString::fromUtf8(c.b), QString::fromUtf8(c.a))), -c.order);
  }
}

// Tries all 15 x 15 x 15 triples of texts from every kind. A sort needs such an order: were "a
// before b" and "b before c" to hold without "a before c", the result would depend on which rows
// happened to be compared.
TEST(ListCtrlOrder, MixedTextsFormATotalOrder) {
  const std::vector<QString> texts = {
      "",  "0", "12.5", "3",   "abc", "1.2.3", "zz", "21-03-05 10:00:00", "21-01-01 00:00:00", "2021-03-05 10:00",
      "B", "a", ".",    "007", "x.y"};
  for (const QString& a : texts) {
    EXPECT_EQ(CXListCtrl::CompareItemTexts(a, a), 0) << a.toStdString();
    for (const QString& b : texts) {
      const int ab = Sign(CXListCtrl::CompareItemTexts(a, b));
      // Swapping the arguments must flip the sign. This is asserted before the inner loop, as a
      // pair that fails here would only bring a flood of failing triples.
      ASSERT_EQ(ab, -Sign(CXListCtrl::CompareItemTexts(b, a))) << a.toStdString() << " " << b.toStdString();
      for (const QString& c : texts) {
        const int bc = Sign(CXListCtrl::CompareItemTexts(b, c));
        // Ties are let in on purpose. With a equal to b and b equal to c, this triple gives a <= c
        // and the triple taken backwards gives c <= a, so being equal has to carry over as well.
        if (ab <= 0 && bc <= 0) {
          ASSERT_LE(CXListCtrl::CompareItemTexts(a, c), 0)
              << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
        }
      }
    }
  }
}

// A list of one column whose rows carry their first index as item data.
void Fill(CXListCtrl& list, const std::vector<QString>& texts) {
  list.InsertColumn(0, "name", HDF_LEFT, 120);
  for (size_t i = 0; i < texts.size(); ++i) {
    const int row = list.InsertItem(static_cast<int>(i), texts[i]);
    // The offset of 1000 keeps a real value apart from 0: a row that lost its data fails the range
    // check in ExpectSortedKeepingData instead of passing for row 0.
    list.SetItemData(row, 1000 + i);
  }
}

// Checks three things row by row: the text still belongs to the row's item data, neighbours are in
// order, and equal neighbours keep the order they were inserted in. The item data must come from
// Fill, as it is turned back into an index of texts. A failing ASSERT leaves only this helper, not
// the test that called it.
void ExpectSortedKeepingData(const CXListCtrl& list, const std::vector<QString>& texts, bool ascending) {
  for (int i = 0; i < list.GetItemCount(); ++i) {
    const uintptr_t data = list.GetItemData(i);
    // This has to come before the subtraction below: the type is unsigned, so a value under 1000
    // would wrap round to a huge index.
    ASSERT_GE(data, 1000u);
    ASSERT_EQ(list.GetItemText(i, 0), texts[data - 1000]) << i;  // the row's own data went with it
    if (i == 0) continue;
    const QString& prev = list.GetItemText(i - 1, 0);
    // For a descending list the arguments change places, so "not above 0" means well ordered in
    // both directions.
    const int c = ascending ? CXListCtrl::CompareItemTexts(prev, list.GetItemText(i, 0))
                            : CXListCtrl::CompareItemTexts(list.GetItemText(i, 0), prev);
    ASSERT_LE(c, 0) << i;
    // Ties stay in insertion order in both directions; a descending sort is therefore not the
    // ascending one read backwards. Two rows "12.5" with data 1003 and 1010 must come out in that
    // order either way.
    if (c == 0) {
      ASSERT_LT(list.GetItemData(i - 1), data) << "stable at " << i;
    }
  }
}

TEST(ListCtrlSort, MixedColumnOfTenThousandRows) {
  // The fixed seed gives the generator the same sequence in each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  const QString pool[] = {"abc", "", "12.5", "1.2.3", "zz", "21-03-05 10:00:00", "7", "x"};
  std::vector<QString> texts;
  for (int i = 0; i < 10000; ++i) {
    switch (rng() % 4) {
      case 0:
        texts.push_back(pool[rng() % 8]);
        break;
      case 1:
        texts.push_back(QString::number(rng() % 500) + "." + QString::number(rng() % 10));
        break;
      case 2:
        // The day stops at 28 so that it exists in every month.
        texts.push_back(QString::asprintf("%02lu-%02lu-%02lu %02lu:%02lu:%02lu", rng() % 100, rng() % 12 + 1,
                                          rng() % 28 + 1, rng() % 24, rng() % 60, rng() % 60));
        break;
      default:
        // One to four copies of one letter make only 104 different texts, so about 2500 draws give
        // plenty of ties, and the differing lengths exercise the rule that the longer text comes
        // later.
        texts.push_back(QString(QChar(static_cast<char16_t>(u'a' + rng() % 26))).repeated(1 + rng() % 4));
        break;
    }
  }
  CXListCtrl list;
  Fill(list, texts);
  list.SortColumn(0, true);
  ExpectSortedKeepingData(list, texts, true);
  // This sort starts from rows already in ascending order, not from the order of insertion. The
  // ties come out right only because both sorts are stable.
  list.SortColumn(0, false);
  ExpectSortedKeepingData(list, texts, false);
}

TEST(ListCtrlSort, ClicksSortAndListenerMayRefuse) {
  // Counts the calls and can veto: OnSortBegin adds one to begun, then returns allow through the
  // comma operator.
  struct Listener : CXListCtrl::IMsgListener {
    bool allow = true;
    int begun = 0, ended = 0;
    bool OnSortBegin(CXListCtrl*) override { return ++begun, allow; }
    void OnSortEnd(CXListCtrl*) override { ++ended; }
    void OnHScroll(CXListCtrl*) override {}
    void OnVScroll(CXListCtrl*) override {}
  } listener;
  const std::vector<QString> texts = {"b", "a", "c"};
  CXListCtrl list;
  list.resize(300, 200);
  Fill(list, texts);
  list.InsertColumn(1, "size", HDF_RIGHT, 80);
  list.SetItemText(0, 1, "3");
  list.SetItemText(1, 1, "1");
  list.SetItemText(2, 1, "2");
  list.SetSortable(true);
  list.m_pMsgListener = &listener;
  list.show();
  CSortHeaderCtrl* header = list.GetHeaderCtrl();
  auto click = [&](int column) {
    // The header's mouse events go to its viewport. An offset of 30 pixels lies inside both
    // columns (120 and 80 wide), away from their edges, and to the right of the 12-pixel image
    // that is set later 6 pixels in.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 30, header->height() / 2));
  };
  click(0);
  EXPECT_EQ(header->GetSortColumn(), 0);
  EXPECT_TRUE(header->IsSortAscending());
  EXPECT_EQ(list.GetItemText(0, 0), "a");
  click(0);
  EXPECT_FALSE(header->IsSortAscending());
  EXPECT_EQ(list.GetItemText(0, 0), "c");
  click(1);  // another column starts ascending
  EXPECT_TRUE(header->IsSortAscending());
  // The sizes are 3, 1 and 2 for "b", "a" and "c", so "a" comes first, and its data 1001 shows
  // that it was inserted second.
  EXPECT_EQ(list.GetItemText(0, 1), "1");
  EXPECT_EQ(list.GetItemData(0), 1001u);
  EXPECT_EQ(listener.ended, 3);
  // A refusal must leave everything alone: the header keeps column 1, the rows stay where they are
  // and OnSortEnd is not called, so ended remains 3.
  listener.allow = false;
  click(0);
  EXPECT_EQ(header->GetSortColumn(), 1);
  EXPECT_EQ(list.GetItemText(0, 1), "1");
  EXPECT_EQ(listener.ended, 3);
  // a click on a column's image is reported and does not sort
  listener.allow = true;
  QPixmap image(12, 12);
  image.fill(Qt::red);
  header->SetItemImage(0, image);
  int imageClicks = -1;
  header->SetImageClickHandler([&](int column) { imageClicks = column; });
  const QRect imageRect = header->GetImageRect(0);
  ASSERT_FALSE(imageRect.isEmpty());
  EXPECT_EQ(imageRect.left(), header->sectionViewportPosition(0) + 6);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, imageRect.center());
  EXPECT_EQ(imageClicks, 0);
  EXPECT_EQ(header->GetSortColumn(), 1);
  // an unsortable list ignores clicks
  list.SetSortable(false);
  click(0);
  EXPECT_EQ(header->GetSortColumn(), 1);
}

TEST(ListCtrlHeader, WidthsStoredAndLoadedOnlyForTheSameCount) {
  CXListCtrl three, two;
  for (int i = 0; i < 3; ++i) three.InsertColumn(i, "c", HDF_LEFT, 50 + i * 10);
  two.InsertColumn(0, "c", HDF_LEFT, 33);
  two.InsertColumn(1, "c", HDF_LEFT, 44);
  QByteArray bytes;
  {
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The second argument picks the direction: true writes the widths to the stream, false reads
    // them back.
    three.GetHeaderCtrl()->Serialize(out, true);
  }
  EXPECT_EQ(bytes.size(), 16);  // count and three widths, 32 bits each
  {
    QDataStream in(bytes);
    // The stored count is 3 and this header has 2 columns, so its own widths 33 and 44 must
    // survive.
    two.GetHeaderCtrl()->Serialize(in, false);
  }
  EXPECT_EQ(two.GetHeaderCtrl()->sectionSize(0), 33);
  EXPECT_EQ(two.GetHeaderCtrl()->sectionSize(1), 44);
  CXListCtrl other;
  for (int i = 0; i < 3; ++i) other.InsertColumn(i, "c", HDF_LEFT, 20);
  {
    QDataStream in(bytes);
    other.GetHeaderCtrl()->Serialize(in, false);
  }
  EXPECT_EQ(other.GetHeaderCtrl()->sectionSize(2), 70);
  {
    // a truncated archive changes nothing
    QDataStream in(bytes.left(10));
    // Ten bytes hold the count, the first width and half of the second. Column 0 must still stay
    // at 20 although its stored 50 could be read, so widths may be applied only after all of them
    // have arrived.
    CXListCtrl cut;
    for (int i = 0; i < 3; ++i) cut.InsertColumn(i, "c", HDF_LEFT, 20);
    cut.GetHeaderCtrl()->Serialize(in, false);
    EXPECT_EQ(cut.GetHeaderCtrl()->sectionSize(0), 20);
  }
}

TEST(ListCtrlPaint, StripesColoursSelectionAndScreenshot) {
  CExtendListCtrl list;
  list.resize(420, 400);
  list.InsertColumn(0, "File", HDF_LEFT, 200);
  list.InsertColumn(1, "Size", HDF_RIGHT, 100);
  list.InsertColumn(2, "Start", HDF_CENTER, 110);
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, QString("ch%1.dat").arg(i + 1));
    list.SetItemText(i, 1, QString::number((i + 1) * 1024));
    list.SetItemText(i, 2, QString("21-03-0%1 10:00:00").arg(i + 1));
  }
  list.SetItemBkColor(1, RGB(255, 200, 200));
  list.SetItemTextColor(2, RGB(200, 0, 0));
  EXPECT_EQ(list.GetItemBkColor(1), RGB(255, 200, 200));
  EXPECT_EQ(list.GetItemBkColor(0), RGB(255, 255, 255));
  EXPECT_EQ(list.GetItemTextColor(2), RGB(200, 0, 0));
  list.show();
  QApplication::processEvents();
  // Grabbing the viewport leaves the header out, so row n starts at y = n * rh in the picture.
  QImage shot = list.viewport()->grab().toImage();
  const int rh = list.GetRowHeight();
  EXPECT_EQ(shot.pixel(100, rh * 1 + rh / 2) & 0xFFFFFF, Rgb(RGB(255, 200, 200)));  // own background
  EXPECT_EQ(shot.pixel(5, rh * 6 + rh / 2) & 0xFFFFFF, Rgb(RGB(255, 255, 255)));    // empty rows go on striped
  EXPECT_EQ(shot.pixel(5, rh * 7 + rh / 2) & 0xFFFFFF, Rgb(RGB(242, 245, 249)));
  EXPECT_EQ(shot.pixel(200, rh * 9 + 5) & 0xFFFFFF, Rgb(RGB(208, 208, 208)));  // grid below the rows
  // The sample below is taken near the top of row 1, which has its own colour from SetItemBkColor;
  // the selection must win over it.
  list.selectRow(1);
  QApplication::processEvents();
  shot = list.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixel(100, rh * 1 + 3) & 0xFFFFFF, Rgb(RGB(215, 235, 255)));  // selection over own colour

  // The screenshot: twenty striped rows sorted by size, descending.
  CXListCtrl report;
  report.resize(520, 20 * 20 + 40);
  report.InsertColumn(0, "File", HDF_LEFT, 220);
  report.InsertColumn(1, "Size (KB)", HDF_RIGHT, 120);
  report.InsertColumn(2, "Start", HDF_CENTER, 160);
  for (int i = 0; i < 20; ++i) {
    report.InsertItem(i, QString("20210305_%1_ch%2.dat").arg(100000 + i * 137).arg(i % 4 + 1));
    // Multiplying by 7919 scatters the sizes (0, 2919, 838, 3757 and so on) without a repeat in
    // twenty rows, so sorting really moves the rows and the picture is the same each time.
    report.SetItemText(i, 1, QString::number((i * 7919) % 5000));
    report.SetItemText(
        i, 2, QString("21-03-05 %1:%2:00").arg(10 + i / 6, 2, 10, QChar('0')).arg(i * 3 % 60, 2, 10, QChar('0')));
  }
  report.SortColumn(1, false);
  report.show();
  QApplication::processEvents();
  QImage full = report.grab().toImage();
  const QString path =
      QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath("screenshot-report-list.png");
  EXPECT_TRUE(full.save(path));
  // the arrow in the sorted column's header
  CSortHeaderCtrl* header = report.GetHeaderCtrl();
  const QImage head = header->grab().toImage();
  const int right = header->sectionViewportPosition(1) + header->sectionSize(1);
  // The top of a band 6 pixels high, centred in the header; mid + 5 is its last line. The second
  // sample, 40 pixels from the column's right edge, shows that the arrow's blue does not fill the
  // whole header.
  const int mid = (header->height() - 6) / 2;
  EXPECT_EQ(head.pixel(right - 11, mid + 5) & 0xFFFFFF, Rgb(RGB(0, 128, 255)));
  EXPECT_NE(head.pixel(right - 40, mid + 3) & 0xFFFFFF, Rgb(RGB(0, 128, 255)));
}

TEST(ListCtrlChecks, BoxesTicksClicksAndSorting) {
  // the box's place: 2 pixels in, or centred without text; no higher than the cell
  EXPECT_EQ(CheckBoxRect(QRect(10, 20, 100, 18), 14, false), QRect(13, 21 + 2, 14, 14));  // 1 down, centred
  // Centred: 11 + 50 - 7 is the middle less half the box, and one more pixel to the left gives 53.
  EXPECT_EQ(CheckBoxRect(QRect(10, 20, 100, 18), 14, true), QRect(11 + 50 - 7 - 1, 23, 14, 14));
  // A cell of 12 pixels is lower than the box, so the box shrinks to 12 x 12 and starts at the
  // cell's top.
  EXPECT_EQ(CheckBoxRect(QRect(10, 20, 100, 12), 14, false), QRect(13, 20, 12, 12));
  // The 16 spare pixels of height put the box 4 + 8 down, as the 4 spare pixels of the 18-pixel
  // cell put it 1 + 2 down.
  EXPECT_EQ(CheckBoxRect(QRect(10, 20, 100, 30), 14, false), QRect(13, 20 + 4 + 8, 14, 14));
  EXPECT_TRUE(CheckBoxRect(QRect(10, 20, 0, 18), 14, false).isEmpty());

  CXListCtrl list;
  list.resize(300, 200);
  list.InsertColumn(0, "Channel", HDF_LEFT, 120);
  list.InsertColumn(1, "Size", HDF_RIGHT, 80);
  // The empty name in the middle gives the row whose box is centred.
  const char* names[] = {"ch2", "", "ch1"};
  for (int i = 0; i < 3; ++i) {
    list.InsertItem(i, names[i]);
    list.SetItemText(i, 1, QString::number(3 - i));
    list.SetItemData(i, 100 + i);
  }
  EXPECT_TRUE(list.GetCheckBoxRect(0).isEmpty());  // no boxes without the style
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  // Set before the handler is installed, so this check does not show up in changes.
  list.SetCheck(0, true);
  std::vector<std::pair<int, bool>> changes;
  list.SetCheckChangedHandler([&](int item, bool checked) { changes.emplace_back(item, checked); });
  list.show();
  QApplication::processEvents();
  auto shot = [&] { return list.viewport()->grab().toImage(); };
  QImage image = shot();
  const QRect ticked = list.GetCheckBoxRect(0), empty = list.GetCheckBoxRect(2), centred = list.GetCheckBoxRect(1);
  ASSERT_FALSE(ticked.isEmpty());
  const QRgb box = Rgb(RGB(222, 227, 233)), tick = Rgb(RGB(63, 79, 106));
  EXPECT_EQ(image.pixel(ticked.left() + 1, ticked.top() + 1) & 0xFFFFFF, box);
  // Two points on the tick's stroke, which must be dark here; the first of them is sampled again
  // in the unchecked box, where it must show the plain fill.
  EXPECT_EQ(image.pixel(ticked.left() + 9, ticked.top() + 4) & 0xFFFFFF, tick);
  EXPECT_EQ(image.pixel(ticked.left() + 3, ticked.top() + 6) & 0xFFFFFF, tick);
  EXPECT_EQ(image.pixel(empty.left() + 9, empty.top() + 4) & 0xFFFFFF, box);  // not checked
  EXPECT_GT(centred.left(), ticked.left() + 30);                              // no text: centred
  EXPECT_EQ(image.pixel(centred.center()) & 0xFFFFFF, box);
  // a click on the box turns it over; a click on the text does not
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, empty.center());
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(empty.right() + 30, empty.center().y()));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, ticked.center());
  // Three clicks but two entries: row 2 was turned on and row 0 off, while the click 30 pixels
  // right of the box reported nothing.
  EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{2, true}, {0, false}}));
  EXPECT_TRUE(list.GetCheck(2));
  EXPECT_FALSE(list.GetCheck(0));
  // Space on the current row
  list.setCurrentIndex(list.model()->index(1, 0));
  QTest::keyClick(list.viewport(), Qt::Key_Space);
  EXPECT_TRUE(list.GetCheck(1));
  // the checks go with their rows when sorted
  list.SortColumn(1, true);
  // Rows 101 and 102 are checked by now and 100 is not. The sizes were 3, 2, 1, so sorting turns
  // the rows round and the unchecked one ends at index 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.GetCheck(i), list.GetItemData(i) != 100) << i;
  image = shot();
  const QRect moved = list.GetCheckBoxRect(2);  // "ch2", sorted last, unchecked
  EXPECT_EQ(list.GetItemText(2, 0), "ch2");
  EXPECT_EQ(image.pixel(moved.left() + 9, moved.top() + 4) & 0xFFFFFF, box);
}

TEST(VirtualListCtrl, AsksItsOwnerAndHandsSortingOver) {
  CVirtualListCtrl list;
  list.resize(300, 200);
  list.InsertColumn(0, "n", HDF_LEFT, 100);
  list.InsertColumn(1, "m", HDF_LEFT, 100);
  std::vector<int> asked;
  // The owner fills in only what the mask asks for. Row 2 alone gets a colour of its own; for
  // other rows crBk is left as it came, which lets the list's stripe show.
  list.SetDispInfoHandler([&](ST_ListItemEx* item) {
    asked.push_back(item->iItem);
    if (item->mask & LVIF_TEXT) item->text = QString("r%1c%2").arg(item->iItem).arg(item->iSubItem);
    if (item->mask & LVIF_PARAM) item->lParam = 500 + item->iItem;
    if ((item->mask & LVIF_BKCOLOR) && item->iItem == 2) item->crBk = RGB(1, 2, 3);
  });
  int sortedColumn = -1;
  bool sortedAscending = false;
  list.SetSortRequestHandler([&](int c, bool a) { sortedColumn = c, sortedAscending = a; });
  list.SetItemCountEx(5);
  EXPECT_EQ(list.GetItemCount(), 5);
  EXPECT_EQ(list.GetItemText(3, 1), "r3c1");
  EXPECT_EQ(list.GetItemData(4), 504u);
  EXPECT_EQ(list.GetItemData(5), 0u);  // outside the rows nothing is asked
  ST_ListItemColors colours;
  ASSERT_TRUE(list.GetItemColors(2, 0, &colours));
  EXPECT_EQ(colours.crBk, RGB(1, 2, 3));
  ASSERT_TRUE(list.GetItemColors(1, 0, &colours));
  // Row 1 got no colour from the owner, so it has the stripe of the odd rows.
  EXPECT_EQ(colours.crBk, RGB(242, 245, 249));
  list.SetSortable(true);
  // An owner-data list holds no texts to reorder: the request goes to the handler and the header
  // marks column 1, but moving the rows is left to the owner.
  list.SortColumn(1, false);
  EXPECT_EQ(sortedColumn, 1);
  EXPECT_FALSE(sortedAscending);
  EXPECT_EQ(list.GetHeaderCtrl()->GetSortColumn(), 1);
  EXPECT_EQ(list.GetItemText(0, 1), "r0c1");  // the owner's order, untouched
}

}  // namespace
