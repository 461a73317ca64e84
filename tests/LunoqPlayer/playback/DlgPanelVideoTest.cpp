// The playback page offscreen over a fake grid: the arrangement of grid,
// curve panel, strip and map for the settings that move them, the strip's
// items and placeholders, the arrow buttons, full screen and Escape, and
// the date passed on to the channel strip.
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "playback/PlaybackPageSupport.h"
#include "playback/QuietPageMainCalls.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "platform/Codepage.h"

namespace {

using lunoq::test::ScopedSettingsFile;

// Stands in for the video grid and records what the page hands it. The page owns the grid object
// through the factory's unique_ptr, while the inner widget belongs to its Qt parent, so the raw
// m_widget is not deleted here.
class FakeGrid : public IPanelVideoGrid {
 public:
  explicit FakeGrid(QWidget* parent) : m_widget(new QWidget(parent)) {}
  QWidget* Widget() override { return m_widget; }
  void SetGroupList(std::vector<ST_GroupInfo>* groups) override { m_groups = groups; }
  int GetCurrentGroupIndex() override { return current; }
  void SetCtrlBarFloating(int floating) override { floatingCalls.push_back(floating); }

  // Answer of GetCurrentGroupIndex; -1 is no valid index, so there is no current group until a
  // test sets one.
  int current = -1;
  std::vector<int> floatingCalls;
  std::vector<ST_GroupInfo>* m_groups = nullptr;

 private:
  QWidget* m_widget;
};

// Builds one page over its own settings text. Member order matters: settings come first so that
// they are in place before the page is made, and page comes after main so that it is destroyed
// before the object it calls. The three references are shortcuts to main's counters.
struct PageFixture {
  ScopedSettingsFile settings;
  FakeGrid* grid = nullptr;
  CQuietPageMainCalls main;  // outlives the page
  std::unique_ptr<CDlgPanelVideo> page;
  int& maps = main.maps;
  int& escapes = main.escapes;
  int& refreshes = main.refreshes;

  explicit PageFixture(const std::string& ini, QSize size = QSize(1400, 1000)) : settings(ini) {
    CDlgPanelVideo::Parts parts;
    // The page calls this factory and keeps the result; grid is only a borrowed pointer, valid
    // while the page holds the fake. It stays null until the factory has run, and the tests use it
    // right after construction.
    parts.grid = [this](QWidget* parent) {
      auto g = std::make_unique<FakeGrid>(parent);
      grid = g.get();
      return g;
    };
    page = std::make_unique<CDlgPanelVideo>(nullptr, &main, parts);
    page->resize(size);
    page->show();
  }
  QRect Curve() const { return page->Curve()->geometry(); }
  QRect Grid() const { return grid->Widget()->geometry(); }
};

// Makes a group on 2024-05-06 that starts five seconds past the given hour. The zero after the
// month is the weekday field, not the day. Files get channels 0, 1, 2 and so on.
ST_GroupInfo Group(int hour, int durationMs, int files) {
  ST_GroupInfo g{};
  g.item.stStart = lunoq::SystemTime{2024, 5, 0, 6, uint16_t(hour), 0, 5, 0};
  g.item.nDuration = durationMs;
  g.item.nCount = files;
  for (int i = 0; i < files; ++i) {
    g.item.nChannels[i] = i;
    std::snprintf(g.item.szFiles[i], AVFILE_MAX_PATH, "/rec/ch%d.dat", i);
  }
  return g;
}

TEST(DlgPanelVideoTest, ArrangementForTheSettings) {
  // Expected numbers for a page of 1400 x 1000. A curveHeight of 0 means the panel is hidden.
  // Otherwise gridBottom is the page height less the curve height, as in 1000 - 231 = 769, so grid
  // and curve meet without a gap.
  struct Case {
    const char* what;
    const char* ini;
    int curveHeight;
    int gridBottom;
    int gridWidth;
  } cases[] = {
      {"normal, version 1", "", 231, 769, 910},
      {"product version 3", "[PRODUCT]\nVERSION=3\n", 131, 869, 910},
      {"no curve", "[VIDEO]\nShowCurve=0\n", 0, 1000, 910},
      {"no map, strip shown", "[VIDEO]\nShowMap=0\n", 231, 769, 1400 - 222},
      {"no map, strip off", "[VIDEO]\nShowMap=0\n[Picker]\nShowPicker=0\n", 231, 769, 1400 - 11},
      {"no map, strip hidden for good", "[VIDEO]\nShowMap=0\n[Picker]\nHidePicker=1\n", 231, 769, 1400},
  };
  for (const Case& c : cases) {
    PageFixture f(c.ini);
    if (c.curveHeight) {
      EXPECT_EQ(f.Curve(), QRect(0, 1000 - c.curveHeight, 1400, c.curveHeight)) << c.what;
      EXPECT_TRUE(f.page->Curve()->isVisibleTo(f.page.get())) << c.what;
    } else {
      EXPECT_FALSE(f.page->Curve()->isVisibleTo(f.page.get())) << c.what;
    }
    EXPECT_EQ(f.Grid(), QRect(0, 0, c.gridWidth, c.gridBottom)) << c.what;
    const RECT& slot = f.page->PickerSlot();
    EXPECT_EQ(slot.left, c.gridWidth) << c.what;
    EXPECT_EQ(slot.top, 2);
    EXPECT_EQ(slot.bottom, c.gridBottom);
    if (std::strstr(c.ini, "HidePicker")) continue;
    // The slot keeps its 222 px even when the strip is off: the grid then ends at 1389 and the
    // slot at 1611, past the page's right edge. Only the 11 px with the button remain on the page,
    // and the strip would start at exactly 1400.
    EXPECT_EQ(slot.right, c.gridWidth + 222) << c.what;
    // The strip stands 11 px right of the slot's left edge, its button in the gap.
    EXPECT_EQ(f.page->Picker()->Widget()->geometry(), QRect(c.gridWidth + 11, 2, 211, c.gridBottom - 2)) << c.what;
    // The button's top, not its centre, lies near the middle of the slot: (2 + 769 - 8) / 2 gives
    // 381 in integer division.
    EXPECT_EQ(f.page->Button(CDlgPanelVideo::kIdPickerButton)->geometry(),
              QRect(c.gridWidth, (2 + c.gridBottom - 8) / 2, 10, 150))
        << c.what;
    if (!std::strstr(c.ini, "ShowMap=0")) {
      // One pixel separates slot and map: with the grid 910 wide the map starts at 1133 and gets
      // the remaining 267 px.
      EXPECT_EQ(f.page->MapContainer()->geometry(), QRect(c.gridWidth + 223, 0, 1400 - c.gridWidth - 223, c.gridBottom))
          << c.what;
    } else {
      EXPECT_FALSE(f.page->MapContainer()->isVisibleTo(f.page.get())) << c.what;
    }
  }

  // The disk-data interface: the source selector and its button on the left,
  // 15 px between the grid and the curve panel for the curve button.
  PageFixture disk("[UI]\nIsDiskDatUI=1\n");
  ASSERT_NE(disk.page->SourceSelector(), nullptr);
  EXPECT_EQ(disk.page->SourceSelector()->geometry(), QRect(0, 0, 350, 1000));
  EXPECT_EQ(disk.page->Button(CDlgPanelVideo::kIdSourceButton)->geometry(), QRect(351, 500, 10, 150));
  // The curve panel starts where the source button ends, 351 + 10 = 361. Its top is 1000 - 216 =
  // 784, which is 15 px below the grid's lower edge at 769.
  EXPECT_EQ(disk.Curve(), QRect(361, 1000 - 216, 1400 - 361, 216));
  // QRect::bottom() is the last row inside the rectangle, hence the + 1.
  EXPECT_EQ(disk.Grid().bottom() + 1, 769);
  EXPECT_EQ(disk.page->Button(CDlgPanelVideo::kIdCurveButton)->geometry(), QRect(1400 / 2 - 5, 784 - 10, 150, 10));
  PageFixture wide("[UI]\nIsDiskDatUI=1\n[CONFIG]\nMONIPARAM=1\n");
  EXPECT_EQ(wide.page->SourceSelector()->width(), 500);
}

TEST(DlgPanelVideoTest, StripItemsAndPlaceholders) {
  PageFixture f("");
  EXPECT_EQ(f.page->Picker()->ItemCount(), 8);  // placeholders from the start
  std::vector<ST_GroupInfo> groups;
  for (int i = 0; i < 10; ++i) groups.push_back(Group(8 + i, 3725 * 1000, 2));
  groups[1].bPlayed = kGroupContinuation;
  f.page->SetGroupList(&groups);
  EXPECT_EQ(f.grid->m_groups, &groups);
  f.grid->current = 2;

  // Placeholders fill the strip up to eight items, so total is the larger of real and 8; nine real
  // items leave no placeholder. Indexes outside the ten groups, such as -1 and 42, add nothing.
  struct Case {
    std::vector<int> indexes;
    int real;
    int total;
  } cases[] = {{{0, 2, 3}, 3, 8},
               {{0, 1, 2, 3}, 3, 8},  // the continuation entry is left out
               {{0, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 9},
               {{0, 2, 3, 4, 5, 6, 7, 8}, 8, 8},
               {{-1, 42}, 0, 8},
               {{}, 0, 8}};
  for (const Case& c : cases) {
    f.page->OnLoadPagesFinished(c.indexes);
    EXPECT_EQ(f.page->Picker()->ItemCount(), c.total) << c.real;
    int real = 0;
    // A placeholder is told from a real item by its negative group index.
    for (int i = 0; i < f.page->Picker()->ItemCount(); ++i) real += f.page->Picker()->ItemAt(i)->nGroupIndex >= 0;
    EXPECT_EQ(real, c.real);
  }
  // Deliver the messages still queued by the loop above before taking the count, or their
  // refreshes would be added to the one expected below.
  QCoreApplication::processEvents();
  const int refreshes = f.refreshes;
  f.page->OnLoadPagesFinished({0, 2});
  const ST_PickerItem* item = f.page->Picker()->ItemAt(0);
  // 3725 s is 1 h 2 min 5 s, so a start at 08:00:05 ends at 09:02:10.
  EXPECT_EQ(item->strCaption, "08:00:05 - 09:02:10 [01:02:05]");
  // The channel word comes from the language table, so the expected text follows the loaded
  // language. Channels are shown counting from 1: channel 0 appears as 1.
  const std::string channel = CLanguage::GetInstance()->GetString(10004);
  EXPECT_EQ(item->strTooltip, "2024-05-06 08:00:05 -- 2024-05-06 09:02:10 [01:02:05]\r\n[" + channel +
                                  "1] /rec/ch0.dat\r\n[" + channel + "2] /rec/ch1.dat\r\n");
  EXPECT_EQ(item->nNumber, 2);
  EXPECT_NE(item->GetPicturePath().find("video_bk_small_ex.jpg"), std::string::npos);  // no thumbnail yet
  QCoreApplication::processEvents();
  EXPECT_EQ(f.refreshes, refreshes + 1);  // WM_PICKER_FILLED refreshed the map

  // A duration that became known refreshes the item of that group only.
  groups[2].item.nDuration = 59 * 1000;
  f.page->RefreshPickerItem(2);
  // GetItem looks up by group index, ItemAt by position: group 2 stands at position 1 here. Below
  // one hour the duration is written without hours.
  EXPECT_EQ(f.page->Picker()->GetItem(2)->strCaption, "10:00:05 - 10:01:04 [00:59]");
  f.page->RefreshPickerItem(7);  // not in the strip: nothing
  ST_PickerItem spare;
  // Index 10 is one past the last of the ten groups.
  EXPECT_EQ(f.page->FillPickerItem(10, &spare), 0);
  EXPECT_EQ(f.page->FillPickerItem(-1, &spare), 0);
  EXPECT_EQ(f.page->FillPickerItem(0, nullptr), 0);
  f.page->ClearPicker();
  // Clearing takes the placeholders away too, so the count is 0 and not 8.
  EXPECT_EQ(f.page->Picker()->ItemCount(), 0);
}

TEST(DlgPanelVideoTest, ArrowButtonsFullScreenAndEscape) {
  PageFixture f("");
  const QRect gridBefore = f.Grid();
  QTest::mouseClick(f.page->Button(CDlgPanelVideo::kIdPickerButton), Qt::LeftButton);
  EXPECT_EQ(f.page->PickerShown(), 0);
  EXPECT_FALSE(f.page->Picker()->Widget()->isVisibleTo(f.page.get()));
  EXPECT_EQ(CSetting::GetInstance()->GetShowPicker(), 0);
  // With the strip hidden the map moves left from 1133 to 921, leaving 11 px beside the grid for
  // the button that brings the strip back.
  EXPECT_EQ(f.page->MapContainer()->x(), 910 + 11);
  QTest::mouseClick(f.page->Button(CDlgPanelVideo::kIdPickerButton), Qt::LeftButton);
  EXPECT_EQ(CSetting::GetInstance()->GetShowPicker(), 1);
  EXPECT_EQ(f.maps, 2);  // the map followed its container both times
  EXPECT_EQ(f.Grid(), gridBefore);

  f.page->SetFullScreenMode(1);
  EXPECT_EQ(f.page->IsFullScreen(), 1);
  EXPECT_EQ(f.grid->floatingCalls, std::vector<int>({1}));
  EXPECT_EQ(f.Grid(), QRect(0, 0, 1400, 1000));
  EXPECT_FALSE(f.page->Curve()->isVisibleTo(f.page.get()));
  EXPECT_FALSE(f.page->MapContainer()->isVisibleTo(f.page.get()));
  // Escape leaves full screen, reports to the main window once and docks the control bar again,
  // which is the 0 added to floatingCalls.
  QTest::keyClick(f.page.get(), Qt::Key_Escape);
  EXPECT_EQ(f.page->IsFullScreen(), 0);
  EXPECT_EQ(f.escapes, 1);
  EXPECT_EQ(f.grid->floatingCalls, std::vector<int>({1, 0}));
  EXPECT_EQ(f.Grid(), gridBefore);
  EXPECT_TRUE(f.page->Curve()->isVisibleTo(f.page.get()));
  // Escape outside full screen is swallowed.
  QTest::keyClick(f.page.get(), Qt::Key_Escape);
  EXPECT_EQ(f.escapes, 1);

  // The curve button of the disk-data interface writes ShowCurve.
  PageFixture disk("[UI]\nIsDiskDatUI=1\n");
  QTest::mouseClick(disk.page->Button(CDlgPanelVideo::kIdCurveButton), Qt::LeftButton);
  EXPECT_EQ(CSetting::GetInstance()->GetShowCurve(), 0);
  EXPECT_FALSE(disk.page->Curve()->isVisibleTo(disk.page.get()));
  // The 15 px for the curve button stay reserved while the panel is hidden, so the grid ends at
  // 985 and not at 1000.
  EXPECT_EQ(disk.Grid().bottom() + 1, 1000 - 15);
  QTest::mouseClick(disk.page->Button(CDlgPanelVideo::kIdSourceButton), Qt::LeftButton);
  EXPECT_EQ(disk.page->SourceShown(), 0);
  // Without the selector's 350 px, the grid's left edge goes from 361 to 11, which still leaves
  // room for the source button.
  EXPECT_EQ(disk.Grid().left(), 11);
}

TEST(DlgPanelVideoTest, DateFromTheDateListReachesTheChannelStrip) {
  PageFixture f("");
  std::vector<ST_GroupInfo> groups = {Group(8, 60000, 1), Group(9, 60000, 1)};
  // Moves the second group to another day, so that the strip has a day to change to; the first
  // group's day is shown at the start.
  groups[1].item.stStart.wDay = 9;
  f.page->Curve()->ChannelStrip()->SetGroupList(&groups);
  EXPECT_EQ(f.page->Curve()->ChannelStrip()->CurrentDay(), 20240506);
  const char text[] = "2024-05-09";
  // The message is handled later, from the event loop, so the text travels as a heap copy with its
  // terminator. Ownership goes with the message: the test does not free it.
  char* owned = new char[sizeof text];
  std::memcpy(owned, text, sizeof text);
  PostMessage(lunoq::ui::HandleOf(f.page.get()), WM_DATE_CHANGED, reinterpret_cast<uintptr_t>(owned), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.page->Curve()->ChannelStrip()->CurrentDay(), 20240509);
  PostMessage(lunoq::ui::HandleOf(f.page.get()), WM_DATE_CHANGED, 0, 0);  // no text: nothing
  QCoreApplication::processEvents();
  EXPECT_EQ(f.page->Curve()->ChannelStrip()->CurrentDay(), 20240509);
}

}  // namespace
