// The pickers (strip and manager) and the preview tile, offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <unistd.h>

#include "LunoqPlayer/services/Language.h"
#include "MessageRecorder.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/Messages.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/windows/WndImg.h"
#include "LunoqPlayer/windows/WndImgPreview.h"
#include "LunoqPlayer/windows/WndPicker.h"
#include "LunoqPlayer/windows/WndPreview.h"

namespace {

using lunoq::test::MessageRecorder;
using lunoq::test::RecordedMessage;

// Drives the picker strip, its manager with the scroll bar, and the preview tile offscreen, then
// compares geometry, texts, sampled pixels and the messages sent out. Item and Group build the
// records fed in, while MessageRecorder takes the place of the windows that get the notifications.
// Manager bundles a filled picker manager with two recorders and registers one of them as the
// application's main window, a global setting that its destructor resets. TileFolder holds the
// picture files for the tiles and removes them when the test ends.
ST_PickerItem Item(int group, const char* caption = "abc", int number = 0) {
  ST_PickerItem item;
  item.nGroupIndex = group;
  item.strCaption = caption;
  item.nNumber = number;
  item.strTooltip = "group " + std::to_string(group);
  return item;
}

// An angle of 120 is one notch, positive away from the user. sendEvent delivers synchronously, so
// the effect can be checked on the next line.
void Wheel(QWidget* target, int delta) {
  QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton, {},
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

TEST(WndPickerTest, CellsOfA1000By96Strip) {
  CWndPicker strip;
  strip.resize(1000, 96);
  strip.show();
  ASSERT_TRUE(strip.IsHorizontal());
  // The caption takes 16 of the 96 pixels and leaves 80 for a 16:9 picture: 80 * 1.777... = 142.2,
  // truncated to 142. 1000 / 142 then gives 7 whole cells with 6 pixels over.
  EXPECT_EQ(strip.GetCellWidth(), 142);
  EXPECT_EQ(strip.GetCellHeight(), 96);
  EXPECT_EQ(strip.PictureBox(), QRect(0, 0, 142, 80));
  EXPECT_EQ(strip.CaptionBox(), QRect(0, 80, 142, 16));
  EXPECT_EQ(strip.GetVisibleCount(), 7);
  for (int i = 0; i < 10; ++i) strip.AddItem(Item(i));
  // One cell more than fits is drawn: the eighth cell's frame at x = 994.
  const QImage shot = strip.grab().toImage();
  EXPECT_EQ(shot.pixelColor(994, 40), QColor(139, 139, 140));
  // The cut eighth cell, index 7, can be hit from x = 7 * 142 = 994 on. x = 1000 is the first
  // column outside the widget.
  EXPECT_EQ(strip.HitTest(995, 40), 7);
  EXPECT_EQ(strip.HitTest(1000, 40), -1);

  CWndPicker column;
  column.resize(160, 600);
  EXPECT_FALSE(column.IsHorizontal());
  column.show();
  EXPECT_EQ(column.GetCellHeight(), 90 + 16);  // trunc(160 / 1.777...) + 16
  EXPECT_EQ(column.GetVisibleCount(), 5);
}

TEST(WndPickerTest, CaptionsOfTheItems) {
  CWndPicker strip;
  // The caption shows the group index plus one in brackets and adds the number when it is above
  // zero. Group -1 loses the brackets but keeps the space, and number -2 adds nothing.
  struct Case {
    int group, number;
    const char* caption;
  } cases[] = {{4, 0, "[5] abc"}, {4, 3, "[5] abc #3"}, {-1, 0, " abc"}, {0, -2, "[1] abc"}};
  for (const Case& c : cases) strip.AddItem(Item(c.group, "abc", c.number));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(strip.CaptionText(i), cases[i].caption) << i;
  EXPECT_TRUE(strip.CaptionText(4).isEmpty());
}

TEST(WndPickerTest, AnItemCopyTakesItsTextsNotItsPicture) {
  ST_PickerItem item = Item(2);
  item.SetPicturePath("/tmp/a.png");
  // A unique_ptr can't be shared, so the copy keeps the path and starts without a picture.
  item.pPicture = std::make_unique<CCxImg>();
  ST_PickerItem copy = item;
  EXPECT_EQ(copy.GetPicturePath(), "/tmp/a.png");
  EXPECT_EQ(copy.nGroupIndex, 2);
  EXPECT_FALSE(copy.pPicture);
  item.SetPicturePath("/tmp/b.png");  // a new path frees the picture
  EXPECT_FALSE(item.pPicture);
}

struct Manager {
  MessageRecorder main{{WM_MSG_LOAD_NEXT_PAGES}};
  MessageRecorder panel{{WM_PICKER_PLAY_GROUP}};
  CWndPickerManager manager;
  explicit Manager(int items, QSize size = QSize(1000, 108)) {
    lunoq::ui::SetAppMainWnd(main.Handle());
    manager.resize(size);
    manager.show();
    manager.SetNotifyWnd(panel.Handle(), WM_PICKER_PLAY_GROUP);
    // The position is read before RemoveAll and given back once the items are in. SetPageCount
    // thus receives a first cell, not a number of pages.
    const int first = manager.GetPageIndex();
    manager.RemoveAll();
    for (int i = 0; i < items; ++i) manager.AddItem(Item(i, "10:00:00-10:05:00", i % 3));
    manager.SelectItem(-1);
    manager.SetPageCount(first);
  }
  // This body runs before the members are destroyed, so the global handle is cleared while its
  // recorder still exists.
  ~Manager() { lunoq::ui::SetAppMainWnd(nullptr); }
  size_t LoadRequests() const { return main.got.size(); }
};

TEST(WndPickerManagerTest, TheScrollBarShowsWhenItemsDoNotFit) {
  Manager few(5);
  EXPECT_FALSE(few.manager.IsSliderShown());

  Manager many(20);
  ASSERT_TRUE(many.manager.IsSliderShown());
  EXPECT_EQ(many.manager.Picker()->height(), 96);
  EXPECT_EQ(many.manager.Picker()->GetVisibleCount(), 7);
  EXPECT_EQ(many.manager.Slider()->GetMin(), 0);
  // The range runs to the item count and the page is the visible count, which makes 20 - 7 = 13
  // the largest first cell.
  EXPECT_EQ(many.manager.Slider()->GetMax(), 20);
  EXPECT_EQ(many.manager.Slider()->GetPage(), 7);
  EXPECT_EQ(many.manager.Picker()->GetMaxFirstVisible(), 13);
  EXPECT_EQ(many.manager.Slider()->geometry(), QRect(0, 98, 1000, 8));

  // Selecting an item beyond the visible cells scrolls to the strip's end.
  many.manager.SelectItem(9);
  // Item 9 lies outside cells 0 to 6, and the view goes to the last position, 13, not to 9. Item 2
  // then lies before the first cell and becomes the first cell itself.
  EXPECT_EQ(many.manager.GetPageIndex(), 13);
  many.manager.SelectItem(2);
  EXPECT_EQ(many.manager.GetPageIndex(), 2);
  many.manager.SelectItem(99);  // no such group: the selection clears
  EXPECT_EQ(many.manager.Picker()->GetSelected(), -1);
  EXPECT_EQ(many.manager.GetItem(99), nullptr);
  ASSERT_NE(many.manager.GetItem(4), nullptr);
  EXPECT_EQ(many.manager.GetItem(4)->nGroupIndex, 4);
}

TEST(WndPickerManagerTest, MoreItemsAreAskedForOncePerReportAtTheEnd) {
  Manager m(20);
  CWndPicker* strip = m.manager.Picker();
  Wheel(strip, 120);  // away from the user at the first cell: nothing
  EXPECT_EQ(m.manager.GetPageIndex(), 0);
  EXPECT_EQ(m.LoadRequests(), 0u);

  m.manager.Slider()->SetPosNotify(12);  // a position report short of the end
  EXPECT_EQ(m.manager.GetPageIndex(), 12);
  EXPECT_EQ(m.LoadRequests(), 0u);
  Wheel(strip, -120);  // to the end
  EXPECT_EQ(m.manager.GetPageIndex(), 13);
  EXPECT_EQ(m.manager.Slider()->GetPos(), 13);
  EXPECT_EQ(m.LoadRequests(), 1u);
  Wheel(strip, -120);  // already at the end: no report
  EXPECT_EQ(m.LoadRequests(), 1u);
  // Leaving the end first makes the return to 13 a new arrival, which brings the second request.
  m.manager.Slider()->SetPosNotify(0);
  m.manager.Slider()->SetPosNotify(13);  // the thumb dragged to the end
  EXPECT_EQ(m.LoadRequests(), 2u);
  m.manager.OnScrollTrack(CWndPickerManager::kSliderId, 5);  // live scrolling asks nothing
  EXPECT_EQ(m.manager.GetPageIndex(), 5);
  EXPECT_EQ(m.LoadRequests(), 2u);
}

TEST(WndPickerManagerTest, DoubleClickAsksToPlayTheGroup) {
  Manager m(20);
  CWndPicker* strip = m.manager.Picker();
  m.manager.Slider()->SetPosNotify(3);
  // x = 294 falls into visible cell 294 / 142 = 2. With 3 as the first cell that is group 5, which
  // arrives as wParam.
  QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(142 * 2 + 10, 40));
  EXPECT_EQ(m.panel.got, (std::vector<RecordedMessage>{{WM_PICKER_PLAY_GROUP, 5, 0}}));
  EXPECT_TRUE(strip->isEnabled());
  m.manager.OnPickerNotify(0, 40);  // an item that is gone: more items instead
  EXPECT_EQ(m.LoadRequests(), 1u);
  EXPECT_EQ(m.panel.got.size(), 1u);
}

TEST(WndPickerManagerTest, AVerticalManagerLeavesTwelvePixels) {
  Manager m(2, QSize(200, 600));
  EXPECT_FALSE(m.manager.IsSliderShown());
  // The 12 pixels stay free even without a bar, so the strip is equally wide in both cases. When
  // shown, the bar starts 2 pixels after the strip, at x = 190.
  EXPECT_EQ(m.manager.Picker()->width(), 188);
  Manager full(30, QSize(200, 600));
  EXPECT_TRUE(full.manager.IsSliderShown());
  EXPECT_EQ(full.manager.Picker()->width(), 188);
  EXPECT_EQ(full.manager.Slider()->geometry().left(), 190);
}

// ---- preview tile ----

struct TileFolder {
  std::string dir = ::testing::TempDir() + "preview_" + std::to_string(::getpid());
  TileFolder() { QDir().mkpath(QString::fromStdString(dir)); }
  ~TileFolder() { QDir(QString::fromStdString(dir)).removeRecursively(); }
  std::string Picture(const char* name, QColor colour) {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = dir + "/" + name;
    image.save(QString::fromStdString(path));
    return path;
  }
};

// Describes a recording of two files on channels 0 and 3, with flags for each file. stStart lists
// year, month, day of the week, day and then the time, so this is 2026-05-14 10:20:30; the
// duration is in milliseconds.
ST_GroupInfo Group(int flags0, int flags1, const char* firstFile = "/rec/ch1.dat") {
  ST_GroupInfo g{};
  g.item.nCount = 2;
  g.item.nChannels[0] = 0;
  g.item.nChannels[1] = 3;
  g.item.nFlags[0] = flags0;
  g.item.nFlags[1] = flags1;
  snprintf(g.item.szFiles[0], sizeof g.item.szFiles[0], "%s", firstFile);
  snprintf(g.item.szFiles[1], sizeof g.item.szFiles[1], "/rec/ch4.dat");
  g.item.stStart = {2026, 5, 0, 14, 10, 20, 30, 0};
  g.item.nDuration = 75 * 1000;
  snprintf(g.item.ioName.szName[0], sizeof g.item.ioName.szName[0], "Bus 7");
  return g;
}

TEST(WndPreviewTest, GeometryWithAndWithoutStoredPictures) {
  TileFolder folder;
  QWidget page;
  // The page deletes the tile as its Qt parent. Declared after the folder, it is destroyed before
  // the picture files are removed.
  auto* tile = new CWndPreview(&page);
  tile->setGeometry(0, 0, 200, 220);
  page.show();
  ST_GroupInfo group = Group(0, 0);
  tile->SetGroupInfo(&group, 0);
  // The text takes the lower third, 220 / 3 = 73, from y = 147. A QRect made of two points
  // includes both, so 197 and 146 mean the exclusive edges 198 and 147, and bottom() needs the + 1
  // below.
  EXPECT_EQ(tile->PictureRect(), QRect(QPoint(2, 2), QPoint(197, 146)));  // (2, 2, 198, 147)
  EXPECT_EQ(tile->TextRect(), QRect(0, 147, 200, 73));
  EXPECT_TRUE(tile->Strip()->isHidden());
  EXPECT_EQ(tile->Picture()->geometry(), tile->PictureRect());

  // One path in slot 5, with the slots before it empty, is enough to show the strip.
  snprintf(group.item.szPictures[5], sizeof group.item.szPictures[5], "%s", folder.Picture("s.jpg", Qt::green).c_str());
  tile->SetGroupInfo(&group, 0);
  EXPECT_FALSE(tile->Strip()->isHidden());
  EXPECT_EQ(tile->Picture()->geometry().bottom() + 1, 87);
  EXPECT_EQ(tile->Strip()->geometry().top(), 88);
  EXPECT_EQ(tile->Strip()->geometry().bottom() + 1, 147);

  // Four lines share the height in whole pixels: the tops are 73 / 4 = 18 or 40 / 4 = 10 apart.
  struct Lines {
    int height, font;
    std::vector<int> tops;
  } lines[] = {{73, 12, {0, 18, 36, 54}}, {40, 9, {0, 10, 20, 30}}};
  for (const Lines& l : lines) {
    EXPECT_EQ(CWndPreview::LineFontHeight(l.height), l.font) << l.height;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CWndPreview::LineTop(l.height, i), l.tops[i]);
  }
}

TEST(WndPreviewTest, SummaryTexts) {
  CLanguage* texts = CLanguage::GetInstance();
  auto text = [texts](int id) { return QString::fromStdString(texts->GetString(id)); };
  CWndPreview tile;
  // The flags of both files are combined: 1 in one and 2 in the other give the same text as 3 in
  // the first alone.
  struct Case {
    int flags0, flags1;
    QString kind;
  } cases[] = {
      {1, 2, text(10160) + " && " + text(10052)},
      {3, 0, text(10160) + " && " + text(10052)},
      {1, 0, text(10160)},
      {0, 2, text(10052)},
      {0, 0, text(10161)},
  };
  for (const Case& c : cases) {
    const ST_GroupInfo group = Group(c.flags0, c.flags1);
    tile.SetGroupInfo(&group, 0);
    EXPECT_EQ(tile.Text(3), c.kind) << c.flags0 << "," << c.flags1;
  }
  const ST_GroupInfo group = Group(0, 0);
  tile.SetGroupInfo(&group, 0);
  EXPECT_EQ(tile.Text(0), "Bus 7, " + text(64052) + "(2)");
  EXPECT_EQ(tile.Text(1), "2026-05-14 10:20:30");
  EXPECT_EQ(tile.Text(2), "01:15");
  EXPECT_TRUE(tile.ToolTipText().startsWith(text(10154) + ": Bus 7"));
  EXPECT_TRUE(tile.ToolTipText().contains(text(10018) + ": " + text(10161)));

  // An event recording's name gives its event text instead of the kind.
  const char* eventName = "/rec/02_1_0203_4_x-20260514102030-y.mp4";
  RecordFileNameParts parts;
  ASSERT_TRUE(ParseRecordFileName(eventName, &parts));
  // Flag 1 alone would give text 10160, so a match shows that the code in the first file's name
  // takes precedence.
  const ST_GroupInfo event = Group(1, 0, eventName);
  tile.SetGroupInfo(&event, 0);
  EXPECT_EQ(tile.Text(3), QString::fromStdString(GetDeviceEventText(static_cast<uint32_t>(parts.code))));

  tile.SetGroupInfo(nullptr, 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(tile.Text(i).isEmpty());
}

TEST(WndPreviewTest, ClicksNotifyTheParentWithTheIndex) {
  TileFolder folder;
  MessageRecorder page({WM_PREVIEW_CELL_NOTIFY});
  auto* tile = new CWndPreview(&page);
  tile->setGeometry(0, 0, 200, 220);
  tile->SetGroupIndex(6);
  page.show();
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(100, 200));
  QTest::mouseDClick(tile, Qt::LeftButton, {}, QPoint(100, 200));
  // A simulated double click also presses and releases the button, so the number of messages is
  // left open. The first must be the click, 1000, and the last the double click, 1001, both with
  // index 6 in lParam.
  ASSERT_GE(page.got.size(), 2u);
  EXPECT_EQ(page.got.front(), (RecordedMessage{WM_PREVIEW_CELL_NOTIFY, 1000, 6}));
  EXPECT_EQ(page.got.back(), (RecordedMessage{WM_PREVIEW_CELL_NOTIFY, 1001, 6}));

  // Through the picture window's own messages, and the painting with a picture.
  page.got.clear();
  ASSERT_TRUE(tile->LoadImage(folder.Picture("p.png", Qt::blue)));
  QTest::mouseDClick(tile->Picture(), Qt::LeftButton, {}, QPoint(50, 50));
  // Without the clear above, the 1001 of the earlier double click would end this wait at once. The
  // empty check comes first because back() needs an element.
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !page.got.empty() && page.got.back().wParam == 1001; }, 30000));
  EXPECT_EQ(page.got.back().lParam, 6);
  tile->SetItemIndex(0);
  const ST_GroupInfo group = Group(0, 0);
  tile->SetGroupInfo(&group, 0);
  const QImage shot = tile->grab().toImage();
  // The frame: 3 px yellow while the mouse is over the tile, else 1 px grey.
  EXPECT_EQ(shot.pixelColor(0, 100), tile->IsHovered() ? QColor(255, 201, 14) : QColor(222, 222, 222));
  EXPECT_NE(tile->IsImageLoaded(), nullptr);
}

}  // namespace
