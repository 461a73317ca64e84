// The mosaic dialogs offscreen over a picture of our own: drawing,
// selecting, moving, resizing and deleting rectangles, the handles, the
// minimum size, the OK and Delete rules, levels and types, the live
// pixelation, the regions as fractions of the pane, and a pane that gave
// no picture.
#include <QLinearGradient>
#include <QPainter>
#include <QtTest/QTest>

#include "DialogTestSupport.h"
#include "LunoqPlayer/convert/DlgAddMosaic.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "support/FakeWindow.h"
#include "LunoqPlayer/ui/ControlId.h"

using namespace lunoq::test;
using lunoq::FakeWindow;

namespace {

// A road scene: sky, road, a car with a number plate.
QImage ScenePicture(int w, int h) {
  QImage picture(w, h, QImage::Format_RGB32);
  QPainter p(&picture);
  QLinearGradient sky(0, 0, 0, h / 2);
  sky.setColorAt(0, QColor(70, 130, 200));
  sky.setColorAt(1, QColor(190, 215, 240));
  p.fillRect(0, 0, w, h / 2, sky);
  // The road takes h - h / 2 rather than h / 2, so an odd height leaves no unpainted bottom row.
  p.fillRect(0, h / 2, w, h - h / 2, QColor(80, 80, 85));
  p.setPen(QPen(Qt::white, 3, Qt::DashLine));
  p.drawLine(w / 2, h / 2, w / 2, h);
  p.fillRect(w / 4, h / 2 - h / 10, w / 2, h / 4, QColor(180, 30, 30));
  p.fillRect(w / 2 - w / 10, h / 2 + h / 16, w / 5, h / 14, Qt::white);
  p.setPen(Qt::black);
  QFont font;
  font.setPixelSize(h / 18);
  p.setFont(font);
  p.drawText(QRect(w / 2 - w / 10, h / 2 + h / 16, w / 5, h / 14), Qt::AlignCenter, "LQ 2023");
  // Stripes 4 pixels wide start every 8 pixels: black where x is a multiple of 16, yellow at 8,
  // 24, 40 and so on.
  for (int x = 0; x < w; x += 8) p.fillRect(x, h - 6, 4, 6, x % 16 ? Qt::yellow : Qt::black);
  return picture;
}

// Fixture with a 640 x 480 pane whose picture is 320 x 240. Mouse positions and rectangles are in
// client coordinates, twice the picture's pixels.
class MosaicDialog : public DialogTest {
 protected:
  MosaicDialog() : pane(640, 480) {
    // The source is set before the dialog window is created, so that creation already finds a pane
    // and a picture to lay out.
    dlg.Selection()->SetSourceWnd(&pane, [] { return ScenePicture(320, 240); });
    dlg.CreateDialogWindow();
    dlg.resize(640, dlg.height());
  }
  CDlgMosaicSelection* sel() { return dlg.Selection(); }
  // Sends press, halfway move, final move and release straight to the handlers. With equal points
  // it is a click; whether a drag draws, moves or resizes depends on what lies under the first
  // point.
  void Drag(QPoint from, QPoint to) {
    sel()->OnLButtonDown(from);
    sel()->OnMouseMove((from + to) / 2, true);
    sel()->OnMouseMove(to, true);
    sel()->OnLButtonUp(to);
  }
  bool Enabled(int id) { return lunoq::ui::GetDlgItem(&dlg, id)->isEnabled(); }
  // Built from two corner points because QRect counts both ends: right() and bottom() then equal
  // the stored edges, while width() would be one more than right minus left.
  QRect RectOf(int i) {
    const MosaicRect& r = sel()->Rects()[i];
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
  }
  // The picture's pixels are half the client's.
  QColor PreviewAt(int x, int y) { return sel()->Preview().pixelColor(x / 2, y / 2); }

  // Declared before the dialog so that it is destroyed after it; the dialog is given this window's
  // address.
  FakeWindow pane;
  CDlgAddMosaic dlg;
};

TEST_F(MosaicDialog, TheSelectionShowsThePaneAtItsAspect) {
  EXPECT_EQ(sel()->PictureWidth(), 320);
  EXPECT_EQ(sel()->geometry(), QRect(0, 30, 640, 480));
  EXPECT_EQ(sel()->MinimumWidth(), 22);  // same diagonal as the pane
  EXPECT_FALSE(Enabled(CDlgAddMosaic::kOk));
  EXPECT_FALSE(Enabled(CDlgAddMosaic::kDelete));
  EXPECT_FALSE(Enabled(CDlgAddMosaic::kLevel));
  // Entry 2 stands for level 3, as the entries count from 0 and the levels from 1.
  EXPECT_EQ(dlg.LevelCombo()->currentIndex(), 2);
}

TEST_F(MosaicDialog, DrawingSelectsAndPixelatesClicksSelectAndSmallDragsLeaveNothing) {
  Drag({100, 100}, {300, 260});
  ASSERT_EQ(sel()->Rects().size(), 1u);
  EXPECT_EQ(RectOf(0), QRect(QPoint(100, 100), QPoint(300, 260)));
  EXPECT_EQ(sel()->Selected(), 0);
  EXPECT_TRUE(Enabled(CDlgAddMosaic::kOk));
  EXPECT_TRUE(Enabled(CDlgAddMosaic::kDelete));
  // Blocks of 9 picture pixels take their top-left pixel's colour.
  EXPECT_EQ(PreviewAt(100 + 16, 100 + 16), PreviewAt(100, 100));
  // Equal pixels inside a block could also come from an evenly coloured area, so this shows that
  // the picture really changed.
  EXPECT_NE(sel()->Preview(), ScenePicture(320, 240));
  EXPECT_EQ(PreviewAt(20, 20), ScenePicture(320, 240).pixelColor(10, 10));  // outside: untouched
  // Drawn backwards: the corners are put in order.
  Drag({600, 400}, {400, 300});
  EXPECT_EQ(RectOf(1), QRect(QPoint(400, 300), QPoint(600, 400)));
  struct Case {
    QPoint from, to;
    int selected;
  } cases[] = {
      {{150, 150}, {150, 150}, 0},  // a click on a rectangle selects it
      {{20, 20}, {20, 20}, -1},     // on empty space: nothing
      {{20, 20}, {41, 80}, -1},     // 21 wide: below the minimum
      {{20, 20}, {80, 41}, -1},     // 21 high
      {{500, 350}, {510, 355}, 1},  // too small, over the second: selects it
  };
  // The cases share one dialog and run in order. None may add or remove a rectangle, so OK stays
  // enabled throughout, while Delete follows the selection.
  for (const Case& c : cases) {
    Drag(c.from, c.to);
    EXPECT_EQ(sel()->Rects().size(), 2u);
    EXPECT_EQ(sel()->Selected(), c.selected) << c.from.x() << "," << c.from.y();
    EXPECT_EQ(Enabled(CDlgAddMosaic::kDelete), c.selected >= 0);
    EXPECT_TRUE(Enabled(CDlgAddMosaic::kOk));
  }
}

TEST_F(MosaicDialog, HandlesSitOnTheShrunkRectangle) {
  Drag({100, 100}, {200, 180});
  const std::vector<QRect> handles = sel()->GetResizeHandleRects();
  // The rectangle's edges 100..200 and 100..180 move in by one to 101..199 and 101..179, with
  // middles 150 and 140. The order is top row, left and right middle, bottom row, so 0 is top left
  // and 7 bottom right.
  const QPoint points[8] = {{101, 101}, {150, 101}, {199, 101}, {101, 140},
                            {199, 140}, {101, 179}, {150, 179}, {199, 179}};
  ASSERT_EQ(handles.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    // Four pixels to each side of the point, both ends counted, make a 9 x 9 square whose center()
    // is the point itself.
    EXPECT_EQ(handles[i], QRect(points[i] - QPoint(4, 4), points[i] + QPoint(4, 4))) << i;
    EXPECT_EQ(sel()->HitTestHandle(points[i] + QPoint(3, -3)), i);
  }
  // The middle of the rectangle belongs to no handle, so a press there moves it instead of
  // resizing.
  EXPECT_EQ(sel()->HitTestHandle({150, 140}), -1);
}

TEST_F(MosaicDialog, MovingKeepsTheSizeAndResizingStopsAtEdgesAndTheMinimum) {
  Drag({100, 100}, {200, 180});
  Drag({150, 140}, {-500, -500});  // moved far past the top-left corner
  EXPECT_EQ(RectOf(0), QRect(QPoint(0, 0), QPoint(100, 80)));
  // The press is at the middle of the moved rectangle. Its size of 100 x 80 is kept, so the
  // top-left corner stops at 640 - 100 = 540 and 480 - 80 = 400.
  Drag({50, 40}, {2000, 2000});
  EXPECT_EQ(RectOf(0), QRect(QPoint(540, 400), QPoint(640, 480)));
  // Handle 7 (bottom right) dragged past the edge stops there; handle 0
  // dragged past the opposite corner leaves the minimum.
  Drag({540, 400}, {560, 420});  // a move first: back inside
  const QRect r = RectOf(0);
  const QPoint h0 = sel()->GetResizeHandleRects()[0].center();
  Drag(h0, {r.right() + 50, r.bottom() + 50});
  EXPECT_EQ(sel()->Rects()[0].Width(), 22);
  EXPECT_EQ(sel()->Rects()[0].Height(), 22);
  // The handles are asked for again because the last drag moved the rectangle's edges.
  const QPoint h7 = sel()->GetResizeHandleRects()[7].center();
  Drag(h7, {5000, 5000});
  EXPECT_EQ(RectOf(0).right(), 640);
  EXPECT_EQ(RectOf(0).bottom(), 480);
}

TEST_F(MosaicDialog, LevelsChangeTheSelectedTypesTheNextAndDeleteUndoesAtOnce) {
  Drag({100, 100}, {300, 260});
  dlg.LevelCombo()->setCurrentIndex(4);
  EXPECT_EQ(sel()->Rects()[0].level, 5);
  dlg.TypeCombo()->setCurrentIndex(1);
  EXPECT_EQ(sel()->Rects()[0].type, 0);
  // The new rectangle takes the type chosen above but starts at level 3, not at the 5 just given
  // to the first one.
  Drag({400, 300}, {600, 400});
  EXPECT_EQ(sel()->Rects()[1].type, 1);
  EXPECT_EQ(sel()->Rects()[1].level, 3);
  EXPECT_EQ(dlg.LevelCombo()->currentIndex(), 2);  // the selection's level is shown
  EXPECT_EQ(PreviewAt(500, 350), QColor(Qt::black));
  const QImage original = ScenePicture(320, 240);
  // Deletes the rectangle just drawn, which is still selected. Client point (500, 350) is picture
  // pixel (250, 175), which must show the scene again.
  dlg.OnBnClickedDelete();
  EXPECT_EQ(PreviewAt(500, 350), original.pixelColor(250, 175));
  EXPECT_TRUE(Enabled(CDlgAddMosaic::kOk));
  // A click selects the remaining rectangle, so that the second delete has a target.
  Drag({150, 150}, {150, 150});
  dlg.OnBnClickedDelete();
  EXPECT_TRUE(sel()->Rects().empty());
  EXPECT_FALSE(Enabled(CDlgAddMosaic::kOk));
  EXPECT_EQ(sel()->Preview(), original);
}

TEST_F(MosaicDialog, RegionsAreFractionsOfThePaneWithTheSettingsOutput) {
  setting->SetMosaicOutputQuality(6);
  setting->SetMosaicOutputFolder("/videos/mosaic/");
  // 64 / 640 and 48 / 480 give 0.1, 320 / 640 and 240 / 480 give 0.5.
  Drag({64, 48}, {320, 240});
  dlg.TypeCombo()->setCurrentIndex(1);
  // Starts at (330, 250), clear of the first rectangle and its corner handle, which ends at (323,
  // 243); nearer, the press would resize the first one.
  Drag({330, 250}, {640, 480});
  std::vector<MosaicRegion> regions;
  dlg.GetMosaicList(regions);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_FLOAT_EQ(regions[0].left, 0.1f);
  EXPECT_FLOAT_EQ(regions[0].top, 0.1f);
  EXPECT_FLOAT_EQ(regions[0].right, 0.5f);
  EXPECT_FLOAT_EQ(regions[0].bottom, 0.5f);
  EXPECT_FLOAT_EQ(regions[1].right, 1.0f);
  EXPECT_EQ(regions[0].flag, 0);
  EXPECT_EQ(regions[1].flag, 1);
  EXPECT_EQ(regions[0].blockSize, 3);
  EXPECT_EQ(MosaicRegionQuality(regions[0]), 6);
  EXPECT_EQ(MosaicRegionFolder(regions[1]), "/videos/mosaic/");
}

TEST_F(DialogTest, APaneWithoutAPictureIsPlacedWithoutDividingByItsWidth) {
  for (bool dead : {false, true}) {
    FakeWindow pane(640, 480);
    if (dead) pane.Destroy();
    CDlgAddMosaic dlg;
    // Covers no pane at all and a destroyed one. The callback could still deliver a picture in
    // both cases, yet the width must stay 0.
    dlg.Selection()->SetSourceWnd(dead ? &pane : nullptr, [] { return ScenePicture(320, 240); });
    dlg.CreateDialogWindow();
    EXPECT_EQ(dlg.Selection()->PictureWidth(), 0);
    // Without a picture there is no aspect to take, so the selection falls back to 4:3.
    EXPECT_EQ(dlg.Selection()->height(), dlg.Selection()->width() * 3 / 4);
    // No move comes between press and release: the release point alone must set the far corner,
    // and a rectangle counts even without a picture.
    dlg.Selection()->OnLButtonDown({10, 10});
    dlg.Selection()->OnLButtonUp({200, 200});
    dlg.Selection()->repaint();
    std::vector<MosaicRegion> regions;
    dlg.GetMosaicList(regions);
    EXPECT_EQ(regions.size(), 1u);
  }
}

TEST_F(DialogTest, MosaicScreenshotWithTwoRectangles) {
  UseShippedEnglish();
  FakeWindow pane(640, 480);
  CDlgAddMosaic dlg;
  dlg.Selection()->SetSourceWnd(&pane, [] { return ScenePicture(320, 240); });
  dlg.CreateDialogWindow();
  // This test uses the plain base fixture, so it needs a drag helper for its own dialog.
  auto Drag = [&](QPoint from, QPoint to) {
    dlg.Selection()->OnLButtonDown(from);
    dlg.Selection()->OnMouseMove(to, true);
    dlg.Selection()->OnLButtonUp(to);
  };
  dlg.show();
  Drag({246, 262}, {394, 314});  // the plate
  dlg.TypeCombo()->setCurrentIndex(1);
  Drag({40, 60}, {200, 170});
  ASSERT_EQ(dlg.Selection()->Rects().size(), 2u);
  Spin(50);
  Save(dlg, "screenshot-mosaic.png");
}

}  // namespace
