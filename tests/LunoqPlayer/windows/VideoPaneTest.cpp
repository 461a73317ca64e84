// The video pane offscreen: the surface's layout in each display mode, the
// end-of-file notice, the context menu's entries and commands, the
// surface's mouse, and the mosaic messages answered to a thread that sends
// them with the engine's time-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <memory>
#include <thread>

#include "LunoqPlayer/services/Messages.h"
#include "PaneTestSupport.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndMagnifier.h"
#include "LunoqPlayer/windows/WndMosaic.h"

namespace {

using lunoq::test::PaneSettings;
using lunoq::test::RecordingGrid;

// The edges are fractions of the surface, 0 to 1, not pixels: a left of 0.25 on a surface 400 wide
// is pixel 100. Fields not set here stay zero.
MosaicRegion Region(float l, float t, float r, float b, int flag = 0, int block = 3) {
  MosaicRegion region{};
  region.flag = flag;
  region.blockSize = block;
  region.left = l;
  region.top = t;
  region.right = r;
  region.bottom = b;
  return region;
}

// The area loses 2 pixels at the left, top and right, none at the bottom. The tall picture is 148
// x 100 / 400 = 37 wide, at int(2 + 159 / 2.0) = 81; the wide one is 196 x 100 / 400 = 49 high, at
// int(2 + 99 / 2.0) = 51. Mode 2 gives int(196 x 9 / 16) = 110 rows.
TEST(VideoPaneLayout, SurfaceRectanglePerDisplayMode) {
  struct Case {
    const char* what;
    QSize client;
    // In modes 0 and 1 the strip is cut off after the fit: the surface keeps its width of 180 and
    // drops from 148 to 124 rows. Mode 2 ignores it: the surface is centred in all 148 rows and
    // the strip's rectangle stays empty.
    int mode, w0, h0, strip;
    QRect surface, strip_rect;
  } cases[] = {
      // 196 x 148 area from (2, 2); 132 > 122: h = 148, w = int(352 x 148 / 288) = 180, left = int(2 + 16 / 2.0).
      {"own proportion", {200, 150}, 0, 352, 288, 0, QRect(10, 2, 180, 148), QRect()},
      {"own proportion, tall picture", {200, 150}, 0, 100, 400, 0, QRect(81, 2, 37, 148), QRect()},
      {"own proportion, wide picture", {200, 150}, 0, 400, 100, 0, QRect(2, 51, 196, 49), QRect()},
      {"own proportion with strip", {200, 150}, 0, 352, 288, 24, QRect(10, 2, 180, 124), QRect(10, 126, 180, 24)},
      {"fill", {200, 150}, 1, 352, 288, 0, QRect(2, 2, 196, 148), QRect()},
      {"fill with strip", {200, 150}, 1, 352, 288, 24, QRect(2, 2, 196, 124), QRect(2, 126, 196, 24)},
      {"16:9", {200, 150}, 2, 352, 288, 24, QRect(2, 21, 196, 110), QRect()},
      {"4:3", {200, 150}, 3, 352, 288, 0, QRect(2, 2, 196, 147), QRect()},
      {"empty area", {3, 150}, 0, 352, 288, 0, QRect(), QRect()},
  };
  for (const Case& c : cases) {
    // A new null rectangle for each case, so nothing carries over from the case before.
    QRect strip;
    EXPECT_EQ(CWndVideo::LayoutSurface(QRect(QPoint(0, 0), c.client), c.mode, c.w0, c.h0, c.strip, &strip), c.surface)
        << c.what;
    EXPECT_EQ(strip, c.strip_rect) << c.what;
  }
}

TEST(VideoPaneLayout, PaneLaysOutSurfaceMagnifierAndStrip) {
  // Declared first and so destroyed last: the settings outlast the pane that reads them.
  PaneSettings settings("[VIDEO]\nFILMMODE=0\n");
  RecordingGrid grid;
  CWndVideo pane;
  pane.SetOwnerData(&grid);
  pane.resize(200, 150);
  // The picture's size arrives after the resize, and the surface must follow without a second one.
  pane.SetOverlayParams(352, 288);
  EXPECT_EQ(pane.Surface()->geometry(), QRect(10, 2, 180, 148));
  // The magnifier covers exactly the surface, so the two have to be laid out together.
  EXPECT_EQ(pane.Magnifier()->geometry(), pane.Surface()->geometry());
}

TEST(VideoPaneNotice, EndOfFileShowsTheDurationAndGivesTheStripItsRows) {
  PaneSettings settings("[VIDEO]\nFILMMODE=1\nIsAutoPlayNextDatFile=1\n");
  RecordingGrid grid;
  // 605999 ms is 605 whole seconds, shown as 00:10:05; the remaining 999 ms are dropped, not
  // rounded up.
  grid.durationMs = 605999;
  CWndVideo pane;
  pane.SetOwnerData(&grid);
  pane.resize(200, 150);
  pane.show();
  // Set by hand, as no file is played here; the end-of-file message has to clear it.
  pane.m_bOpen = 1;
  // Message 2 is the end of the file. It is posted, not handled at once, so the test runs the
  // event loop until the strip appears.
  pane.PostUserMessage(2, 0);
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return pane.Strip()->isVisible(); }));
  EXPECT_EQ(pane.StripText(), QStringLiteral("[ T11020 ]   T10156: 00:10:05"));
  EXPECT_EQ(pane.m_bOpen, 0);
  // The strip takes its 24 rows from the surface, 148 - 24 = 124, and begins right below it at 2 +
  // 124 = 126.
  EXPECT_EQ(pane.Surface()->geometry(), QRect(2, 2, 196, 124));
  EXPECT_EQ(pane.Strip()->geometry(), QRect(2, 126, 196, 24));
  EXPECT_EQ(grid.calls.back(), "AdjustedWnd");

  // Any other play message hides the strip and gives the rows back.
  pane.PostUserMessage(1, 0);
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !pane.Strip()->isVisible(); }));
  EXPECT_TRUE(pane.StripText().isEmpty());
  EXPECT_EQ(pane.Surface()->geometry(), QRect(2, 2, 196, 148));

  // A .dat source that plays its next file on its own shows no notice.
  grid.datPlugin = true;
  // Calls the handler directly, so the result can be checked without waiting. Both conditions hold
  // here: the grid reports a .dat source and IsAutoPlayNextDatFile is 1.
  pane.OnPanePlayMsg(2, 0);
  EXPECT_FALSE(pane.Strip()->isVisible());

  // Unreadable file information: the duration reads 00:00:00.
  grid.datPlugin = false;
  grid.fileInfoOk = false;
  pane.OnPanePlayMsg(2, 0);
  EXPECT_EQ(pane.StripText(), QStringLiteral("[ T11020 ]   T10156: 00:00:00"));
}

struct MenuCase {
  const char* what;
  const char* ini;
  bool playing;
  bool fullScreen;
  std::vector<int> ids;  // 0 separator
  std::vector<int> checked;
};

// WNDNUM decides which arrangement entry is checked and FILMMODE which display mode. The playing,
// full-screen case adds 32793 at the top, the mirror pair and 32790; version 3 keeps a single
// display mode entry.
TEST(VideoPaneMenu, EntriesFollowThePlayStateTheSettingsAndTheGrid) {
  const MenuCase cases[] = {
      {"idle",
       "[VIDEO]\nWNDNUM=4\nFILMMODE=1\n",
       false,
       false,
       {32771, 32775, 32772, 32773, 0, 32778, 32779, 32784, 32785, 0, 32774, 32783},
       {32772, 32778}},
      {"playing",
       "[VIDEO]\nWNDNUM=1\nFILMMODE=2\n",
       true,
       true,
       {32793, 0, 32771, 32775, 32772, 32773, 0, 32778, 32779, 32784, 32785, 0, 32780, 32781, 0, 32790, 0, 32774,
        32783},
       {32771, 32784, 32780}},
      {"version 3",
       "[VIDEO]\nWNDNUM=9\nFILMMODE=1\n[PRODUCT]\nVERSION=3\n",
       false,
       false,
       {32771, 32775, 32772, 32773, 0, 32779, 0, 32774, 32783},
       {32773, 32779}},
  };
  for (const MenuCase& c : cases) {
    PaneSettings settings(c.ini);
    RecordingGrid grid;
    grid.playing = c.playing;
    grid.fullScreen = c.fullScreen;
    // True in every case, yet 32780 is checked only in the playing one, since the mirror entries
    // are left out of the other two menus.
    grid.mirrored = true;
    CWndVideo pane;
    pane.SetOwnerData(&grid);
    std::vector<int> ids, checked;
    int fullScreenText = 0;
    for (const auto& item : pane.ContextMenuItems()) {
      ids.push_back(item.id);
      if (item.checked) checked.push_back(item.id);
      // The entry keeps its id in both states; only its text changes, 10645 in full screen and
      // 10620 otherwise.
      if (item.id == CWndVideo::ID_FULL_SCREEN) fullScreenText = item.textId;
    }
    // Comparing whole vectors also fixes the order of the entries and the places of the
    // separators.
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(checked, c.checked) << c.what;
    EXPECT_EQ(fullScreenText, c.fullScreen ? 10645 : 10620) << c.what;
  }
}

TEST(VideoPaneMenu, CommandsReachTheGrid) {
  PaneSettings settings("[VIDEO]\nFILMMODE=0\n");
  RecordingGrid grid;
  // The command for all panes sends the opposite of this state, hence the "SetAllMirrored 0"
  // expected below.
  grid.allMirrored = true;
  CWndVideo pane;
  pane.SetOwnerData(&grid);
  // Index and channel differ, so "ShowVideoInfo 3 2" would show the two being swapped.
  pane.m_nIndex = 3;
  pane.m_nChannel = 2;
  const std::pair<int, const char*> cases[] = {
      {32771, "ArrangeWnd 10"}, {32772, "ArrangeWnd 20"},    {32773, "ArrangeWnd 30"},     {32775, "ArrangeWnd 81"},
      {32774, "ShowSettings"},  {32783, "ToggleFullScreen"}, {32790, "ShowVideoInfo 3 2"}, {32793, "CloseWnd 3"},
  };
  for (auto [id, call] : cases) {
    grid.calls.clear();
    pane.OnCommand(id);
    // One command makes exactly one call; the assertion also guards the index on the next line.
    ASSERT_EQ(grid.calls.size(), 1u) << id;
    EXPECT_EQ(grid.calls[0], call) << id;
  }
  // The mirror commands act only once the main window is known.
  grid.calls.clear();
  pane.OnCommand(CWndVideo::ID_MIRROR);
  pane.OnCommand(CWndVideo::ID_MIRROR_ALL);
  EXPECT_TRUE(grid.calls.empty());
  QWidget main;
  pane.SetMainWindow(&main);
  pane.OnCommand(CWndVideo::ID_MIRROR);
  pane.OnCommand(CWndVideo::ID_MIRROR_ALL);
  EXPECT_EQ(grid.calls, (std::vector<std::string>{"FlipMirror 3", "SetAllMirrored 0"}));
  // A display mode is stored and every pane laid out again.
  grid.calls.clear();
  pane.OnCommand(CWndVideo::ID_MODE_4_3);
  // The mode goes into the shared settings, not into this pane alone, which is why all panes must
  // be refreshed.
  EXPECT_EQ(CSetting::GetInstance()->GetFilmMode(), 3);
  EXPECT_EQ(grid.calls, (std::vector<std::string>{"RefreshAllPanes"}));
}

TEST(VideoPaneMouse, SurfaceClicksDragsAndWheelGoToTheGrid) {
  PaneSettings settings("[VIDEO]\nFILMMODE=1\n");
  RecordingGrid grid;
  CWndVideo pane;
  pane.SetOwnerData(&grid);
  pane.m_nIndex = 4;
  pane.resize(300, 200);
  pane.show();
  QWidget* surface = pane.Surface();
  QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(50, 50));
  // Pressed at (50, 50), so this move pans by 10,5 and the next by 20,-5. Measured from the
  // previous move, the second would be 10,-10.
  lunoq::test::MouseMove(surface, QPoint(60, 55), Qt::LeftButton);
  lunoq::test::MouseMove(surface, QPoint(70, 45), Qt::LeftButton);
  lunoq::test::MouseMove(surface, QPoint(50, 50), Qt::LeftButton);  // back at the pressed point: no pan
  QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(70, 45));
  lunoq::test::MouseMove(surface, QPoint(90, 90), Qt::NoButton);  // no button: no pan
  QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(20, 20));
  // The event carries the cursor both in the surface's coordinates and in screen coordinates; the
  // grid is given the latter.
  QWheelEvent wheel(QPointF(30, 40), surface->mapToGlobal(QPointF(30, 40)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface, &wheel);
  // Offsets are from the pressed point, never from the previous move.
  std::vector<std::string> pans;
  // Finding the prefix at position 0 keeps the pan calls and skips clicks and zooms.
  for (const auto& call : grid.calls)
    if (call.rfind("PanWnd", 0) == 0) pans.push_back(call);
  EXPECT_EQ(pans, (std::vector<std::string>{"PanWnd 4 10,5", "PanWnd 4 20,-5"}));
  // The press, two pans, the double-click and the wheel make at least five calls.
  ASSERT_GE(grid.calls.size(), 5u);
  EXPECT_EQ(grid.calls.front(), "ClickView 4");
  EXPECT_NE(std::find(grid.calls.begin(), grid.calls.end(), "DblClkView 4"), grid.calls.end());
  // The wheel's cursor in screen coordinates, as the grid zooms about it.
  const QPoint at = surface->mapToGlobal(QPoint(30, 40));
  // sendEvent returns only after the wheel is handled, so its call is the last one recorded. The
  // delta of 120 is passed on unscaled.
  EXPECT_EQ(grid.calls.back(), "ZoomWnd 4 120 " + std::to_string(at.x()) + "," + std::to_string(at.y()));
}

// The engine's channel thread sends the mosaic messages and waits 3000 ms.
intptr_t SendFromChannelThread(HWND surface, int message, void* param) {
  // -1 means that the send has not returned yet. The thread stores its result last, after
  // delivered, so a changed value tells that both are set.
  std::atomic<intptr_t> result{-1};
  std::atomic<bool> delivered{false};
  std::thread channel([&] {
    intptr_t r = 0;
    delivered = SendMessageTimeout(surface, WM_MOSAIC_MSG, static_cast<uintptr_t>(message),
                                   reinterpret_cast<intptr_t>(param), SMTO_ABORTIFHUNG, 3000, &r) != 0;
    result = r;
  });
  // The surface lives on this thread, so events must be processed here while the channel thread
  // waits; joining at once would block both until the time-out. The 4000 ms outlast the 3000 ms of
  // the send, so a failed send also ends before the join.
  lunoq::test::SpinUntil([&] { return result.load() != -1; }, 4000);
  channel.join();
  EXPECT_TRUE(delivered.load()) << "the surface did not answer within the engine's time-out";
  return result.load();
}

TEST(VideoPaneMosaic, RegionListsFromTheEditorWindowsWhereTheyAreNow) {
  PaneSettings settings("[VIDEO]\nFILMMODE=1\n");
  CWndVideo pane;
  pane.resize(404, 302);  // surface 400 x 300 at (2, 2)
  pane.show();
  CWndView* surface = pane.Surface();
  ASSERT_EQ(surface->size(), QSize(400, 300));
  auto list = std::make_unique<MosaicRegionList>();

  // No editor window: the engine's list is left as it came.
  *list = {};
  // The message is answered with 1 even without editor windows; only the count tells that there
  // are none.
  EXPECT_EQ(SendFromChannelThread(surface->Handle(), kMosaicMsgRegions, list.get()), 1);
  EXPECT_EQ(list->count, 0);

  // An empty list returns 0, a list that opens windows returns 1.
  EXPECT_EQ(surface->SetMosaicRegions({}), 0);
  ASSERT_EQ(surface->SetMosaicRegions({Region(0.25f, 0.5f, 0.75f, 1.0f, 1, 5), Region(0, 0, 0.5f, 0.5f)}), 1);
  // The second window is moved: the list tells its place now, its record keeps the fractions.
  surface->MosaicWindows()[1]->move(40, 30);
  *list = {};
  // The moved window is 200 x 150 at (40, 30) on 400 x 300: left 40 / 400 = 0.1, top 30 / 300 =
  // 0.1, right 240 / 400 = 0.6, bottom 180 / 300 = 0.6. The first window still lies at the
  // fractions it was given.
  EXPECT_EQ(SendFromChannelThread(surface->Handle(), kMosaicMsgRegions, list.get()), 1);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->regions[0].flag, 1);
  EXPECT_EQ(list->regions[0].blockSize, 5);
  EXPECT_FLOAT_EQ(list->regions[0].left, 0.25f);
  EXPECT_FLOAT_EQ(list->regions[0].top, 0.5f);
  EXPECT_FLOAT_EQ(list->regions[0].right, 0.75f);
  EXPECT_FLOAT_EQ(list->regions[0].bottom, 1.0f);
  EXPECT_FLOAT_EQ(list->regions[1].left, 0.1f);
  EXPECT_FLOAT_EQ(list->regions[1].top, 0.1f);
  EXPECT_FLOAT_EQ(list->regions[1].right, 0.6f);
  EXPECT_FLOAT_EQ(list->regions[1].bottom, 0.6f);
  std::vector<MosaicRegion> records;
  surface->GetMosaicRegions(records);
  ASSERT_EQ(records.size(), 2u);
  // The stored record still has the left edge 0, so moving a window changes the answer to the
  // engine but not its record.
  EXPECT_FLOAT_EQ(records[1].left, 0.0f);

  // More windows than a list holds: 64 are reported.
  surface->SetMosaicRegions(std::vector<MosaicRegion>(68, Region(0.1f, 0.1f, 0.2f, 0.2f)));
  // SetMosaicRegions adds to the windows already open: 2 + 68 = 70.
  ASSERT_EQ(surface->MosaicWindows().size(), 70u);
  *list = {};
  SendFromChannelThread(surface->Handle(), kMosaicMsgRegions, list.get());
  EXPECT_EQ(list->count, 64);

  // An image for a region the list does not hold changes nothing.
  surface->CloseChildPopups();
  // Since the setter only adds, the windows are closed first; otherwise index 5 below would name
  // an existing window.
  EXPECT_TRUE(surface->MosaicWindows().empty());
  surface->SetMosaicRegions(std::vector<MosaicRegion>(3, Region(0.1f, 0.1f, 0.3f, 0.3f)));
  // Ten rows of 4 pixels at 3 bytes each, 12 bytes a row.
  std::vector<uint8_t> pixels(12 * 10, 200);
  MosaicRegionImage image{};
  image.width = 4;
  image.height = 10;
  image.bits = 24;
  image.bytes = static_cast<int32_t>(pixels.size());
  image.pixels = pixels.data();
  // With three windows the valid indexes are 0 to 2. Index 5 is still answered with 1, but no
  // window takes the image.
  image.index = 5;
  EXPECT_EQ(SendFromChannelThread(surface->Handle(), kMosaicMsgRegionImage, &image), 1);
  for (CWndMosaic* w : surface->MosaicWindows()) EXPECT_TRUE(w->RegionImage().isNull());
  image.index = 2;
  SendFromChannelThread(surface->Handle(), kMosaicMsgRegionImage, &image);
  EXPECT_FALSE(surface->MosaicWindows()[2]->RegionImage().isNull());
  // Only the window at the image's index receives it.
  EXPECT_TRUE(surface->MosaicWindows()[1]->RegionImage().isNull());
}

TEST(VideoPaneMosaic, SurfaceResizePlacesTheEditorsBackAtTheirFractions) {
  PaneSettings settings("[VIDEO]\nFILMMODE=1\n");
  CWndVideo pane;
  pane.resize(404, 302);
  pane.show();
  CWndView* surface = pane.Surface();
  surface->SetMosaicRegions({Region(0.25f, 0.5f, 0.75f, 1.0f)});
  CWndMosaic* window = surface->MosaicWindows()[0];
  // 0.25 x 400 = 100 and 0.5 x 300 = 150; the size is half of each side, 200 x 150.
  EXPECT_EQ(window->geometry(), QRect(100, 150, 200, 150));
  window->move(10, 10);
  pane.resize(204, 152);  // surface 200 x 150
  // The new place comes from the recorded fractions, 0.25 x 200 = 50 and 0.5 x 150 = 75, so the
  // move to (10, 10) is lost when the surface changes size.
  EXPECT_EQ(window->geometry(), QRect(50, 75, 100, 75));
}

}  // namespace
