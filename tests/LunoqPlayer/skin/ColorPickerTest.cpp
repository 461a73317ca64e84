// The colour picker: where its palette opens, the pipette cursor's picture,
// and the scripted mouse over a screen the test paints (its reader stands
// for the screen): dragging anywhere takes the pixel under the mouse, a
// press without moving leaves the palette open for a click on a cell, the
// bottom strip returns to the colour the picker had, the same colour sends
// no WM_COMMAND, and without a readable screen the pipette stays off. Its
// picture is written as screenshot-color-picker.png in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QtTest/QTest>

#include <vector>

#include "LunoqPlayer/skin/ColorPalette.h"
#include "LunoqPlayer/skin/ColorPicker.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; }

TEST(ColorPickerPlace, PaletteStaysOnTheScreen) {
  const QRect screen(0, 0, 1366, 768);
  const struct {
    QRect button;
    QPoint at;
  } cases[] = {
      {{100, 200, 40, 24}, {100, 223}},          // below, overlapping the button's last row
      {{-10, 200, 40, 24}, {0, 223}},            // off the left edge
      {{1300, 200, 40, 24}, {1366 - 191, 223}},  // near the right edge: shifted left
      {{1175, 200, 40, 24}, {1175, 223}},        // just fits
      {{100, 700, 40, 24}, {100, 724 - 151}},    // near the bottom: above the button's bottom
      {{100, 594, 40, 24}, {100, 617}},          // 617 + 150 = 767 still fits
      {{100, 595, 40, 24}, {100, 618}},          // rows 618 to 767: ends on the last row
      {{100, 596, 40, 24}, {100, 620 - 151}},
  };
  for (const auto& c : cases) EXPECT_EQ(PalettePosition(c.button, screen), c.at) << c.button.x() << "," << c.button.y();
  // a second screen to the right keeps the palette on that screen
  EXPECT_EQ(PalettePosition({1400, 10, 40, 24}, QRect(1366, 0, 1024, 768)), QPoint(1400, 33));
  EXPECT_EQ(PalettePosition({1370 + 1000, 10, 40, 24}, QRect(1366, 0, 1024, 768)), QPoint(1366 + 1024 - 191, 33));
}

TEST(ColorPickerCursor, PipettePictureAndSizes) {
  EXPECT_TRUE(PipetteCursorImage(15, 32).isNull());
  EXPECT_TRUE(PipetteCursorImage(32, 100).isNull());
  ASSERT_FALSE(PipetteCursorImage(16, 16).isNull());
  const QImage cursor = PipetteCursorImage(32, 32);
  ASSERT_EQ(cursor.size(), QSize(32, 32));
  const struct {
    int x, y;
    int kind;  // 0 transparent, 1 black, 2 white
  } cases[] = {
      {12, 0, 1}, {14, 0, 1}, {15, 0, 0}, {11, 0, 0},  // row 0: AND FFF1, XOR 0
      {12, 1, 2}, {13, 1, 2}, {11, 1, 1}, {15, 1, 1},  // row 1: AND FFE0, XOR 000C
      {0, 15, 1}, {1, 15, 1}, {2, 15, 0},              // the hot spot's row
      {1, 14, 2}, {0, 14, 1},                          // row 14: AND 0FFF, XOR 4000
      {20, 5, 0}, {5, 20, 0},                          // outside the pattern
  };
  for (const auto& c : cases) {
    const QRgb p = cursor.pixel(c.x, c.y);
    const int kind = qAlpha(p) == 0 ? 0 : ((p & 0xFFFFFF) == 0 ? 1 : 2);
    EXPECT_EQ(kind, c.kind) << c.x << "," << c.y;
  }
}

// A screen the test paints: every pixel's colour follows from its position.
COLORREF ScreenAt(const QPoint& p) { return RGB(p.x() % 256, p.y() % 256, 77); }

class ColorPickerScript : public ::testing::Test {
 protected:
  ColorPickerScript() {
    CColorPicker::SetScreenReader([](const QPoint& p, COLORREF* c) { return *c = ScreenAt(p), true; });
    CColorPicker::SetColourDialog({});
    host.resize(300, 200);
    host.move(100, 100);
    picker = new CColorPicker(&host);
    picker->setGeometry(20, 20, 44, 24);
    lunoq::ui::SetControlId(picker, 1234);
    lunoq::ui::HandleOf(&host)->SetHandler(lunoq::ui::kWmCommand, [this](uintptr_t w, intptr_t l) {
      commands.push_back({static_cast<int>(w & 0xFFFF), l});
      return 0;
    });
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
  ~ColorPickerScript() override {
    CColorPicker::SetScreenReader(PlatformScreenReader());
    CColorPicker::SetColourDialog({});
  }

  QPoint PickerCentre() const { return picker->rect().center(); }
  QPoint Global(const QPoint& local) const { return picker->mapToGlobal(local); }
  // The palette's cell (column, row) centre in screen coordinates.
  QPoint CellGlobal(int c, int r) const { return picker->Palette()->mapToGlobal(QPoint(10 * c + 4, 10 * r + 4)); }
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  struct Command {
    int id;
    intptr_t lParam;
  };
  QWidget host;
  CColorPicker* picker = nullptr;
  std::vector<Command> commands;
};

TEST_F(ColorPickerScript, DraggingAnywhereTakesThePixelUnderTheMouse) {
  EXPECT_EQ(picker->GetColor(), RGB(255, 0, 0));
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  ASSERT_TRUE(picker->IsPaletteOpen());
  CColorPaletteWnd* palette = picker->Palette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->StartColour(), RGB(255, 0, 0));
  const QPoint buttonBottomLeft = Global(QPoint(0, picker->height()));
  EXPECT_EQ(palette->pos(), QPoint(buttonBottomLeft.x(), buttonBottomLeft.y() - 1));
  EXPECT_TRUE(palette->isVisible());
  EXPECT_TRUE(palette->windowFlags() & Qt::WindowStaysOnTopHint);

  const QPoint far(700, 55);  // nowhere near the picker or its palette
  palette->OnMouseMove(far);
  EXPECT_EQ(palette->CurrentColour(), ScreenAt(far));
  EXPECT_EQ(palette->cursor().shape(), picker->HasPipetteCursor() ? Qt::BitmapCursor : Qt::ArrowCursor);
  palette->OnLButtonUp(far);
  Settle();
  EXPECT_FALSE(picker->IsPaletteOpen());
  EXPECT_EQ(picker->GetColor(), ScreenAt(far));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, 1234);
  EXPECT_EQ(commands[0].lParam, reinterpret_cast<intptr_t>(static_cast<HWND>(lunoq::ui::HandleOf(picker))));
}

TEST_F(ColorPickerScript, PressWithoutMovingKeepsThePaletteForAClickOnACell) {
  QTest::mouseClick(picker, Qt::LeftButton, {}, PickerCentre());
  Settle();
  ASSERT_TRUE(picker->IsPaletteOpen());
  CColorPaletteWnd* palette = picker->Palette();
  // over a grid line: no cell, the colour stays
  palette->OnMouseMove(palette->mapToGlobal(QPoint(30, 5)));
  EXPECT_EQ(palette->HoveredCell(), -1);
  // a click on the palette's cell (7, 2)
  QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(10 * 7 + 4, 10 * 2 + 4));
  Settle();
  EXPECT_FALSE(picker->IsPaletteOpen());
  EXPECT_EQ(picker->GetColor(), PaletteCellColor(7, 2));
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(ColorPickerScript, BottomStripAndTheSameColourSendNothing) {
  picker->SetColor(RGB(0, 51, 102));
  Settle();
  commands.clear();
  // over a cell, then down to the strip: back to the picker's colour
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  CColorPaletteWnd* palette = picker->Palette();
  palette->OnMouseMove(CellGlobal(10, 3));
  EXPECT_EQ(palette->CurrentColour(), PaletteCellColor(10, 3));
  EXPECT_EQ(palette->HoveredCell(), 10 + 19 * 3);
  const QPoint strip = palette->mapToGlobal(QPoint(100, 140));
  palette->OnMouseMove(strip);
  EXPECT_EQ(palette->CurrentColour(), RGB(0, 51, 102));
  EXPECT_EQ(palette->HoveredCell(), -1);
  palette->OnLButtonUp(strip);
  Settle();
  EXPECT_FALSE(picker->IsPaletteOpen());
  EXPECT_EQ(picker->GetColor(), RGB(0, 51, 102));
  EXPECT_TRUE(commands.empty());
  // a cell of the colour it already has
  picker->SetColor(PaletteCellColor(3, 2));
  Settle();
  commands.clear();
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  palette = picker->Palette();
  const QPoint same = CellGlobal(3, 2);
  palette->OnMouseMove(same);
  palette->OnLButtonUp(same);
  Settle();
  EXPECT_FALSE(picker->IsPaletteOpen());
  EXPECT_EQ(picker->GetColor(), PaletteCellColor(3, 2));
  EXPECT_TRUE(commands.empty());
}

TEST_F(ColorPickerScript, WithoutAReadableScreenThePipetteIsOff) {
  CColorPicker::SetScreenReader({});
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  CColorPaletteWnd* palette = picker->Palette();
  palette->OnMouseMove(QPoint(700, 55));
  EXPECT_EQ(palette->CurrentColour(), RGB(255, 0, 0));  // nothing made up
  EXPECT_EQ(palette->cursor().shape(), Qt::ArrowCursor);
  // the cells still work: they are the palette's own
  palette->OnMouseMove(CellGlobal(0, 4));
  EXPECT_EQ(palette->CurrentColour(), RGB(163, 163, 163));
  palette->OnLButtonUp(CellGlobal(0, 4));
  Settle();
  EXPECT_EQ(picker->GetColor(), RGB(163, 163, 163));
}

TEST_F(ColorPickerScript, MoreColoursOpensTheFullDialog) {
  COLORREF asked = 0;
  CColorPicker::SetColourDialog([&](COLORREF initial, QWidget*) -> std::optional<COLORREF> {
    asked = initial;
    return RGB(1, 2, 3);
  });
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  CColorPaletteWnd* palette = picker->Palette();
  // over the button the palette lets the mouse go, so the button can be pressed
  palette->OnMouseMove(palette->mapToGlobal(QPoint(175, 134)));
  EXPECT_NE(QWidget::mouseGrabber(), palette);
  palette->MoreColoursButton()->click();
  Settle();
  EXPECT_EQ(asked, RGB(255, 0, 0));
  EXPECT_FALSE(picker->IsPaletteOpen());
  EXPECT_EQ(picker->GetColor(), RGB(1, 2, 3));
  EXPECT_EQ(commands.size(), 1u);
  // cancelled: nothing changes
  CColorPicker::SetColourDialog([](COLORREF, QWidget*) { return std::optional<COLORREF>(); });
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  picker->Palette()->MoreColoursButton()->click();
  Settle();
  EXPECT_EQ(picker->GetColor(), RGB(1, 2, 3));
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(ColorPickerScript, PictureOfTheOpenPalette) {
  picker->SetColor(RGB(0, 153, 255));
  Settle();
  QTest::mousePress(picker, Qt::LeftButton, {}, PickerCentre());
  CColorPaletteWnd* palette = picker->Palette();
  palette->OnMouseMove(CellGlobal(14, 7));
  Settle();
  const QImage face = picker->grab().toImage();
  const QImage pal = palette->grab().toImage();
  ASSERT_EQ(pal.size(), QSize(191, 150));
  EXPECT_EQ(face.pixel(picker->width() / 2, picker->height() / 2) & 0xFFFFFF, Rgb(RGB(0, 153, 255)));
  EXPECT_EQ(pal.pixel(10 * 14 + 4, 10 * 7 + 4) & 0xFFFFFF, Rgb(PaletteCellColor(14, 7)));
  EXPECT_EQ(pal.pixel(10 * 5 + 9, 3) & 0xFFFFFF, 0u);                      // grid line
  EXPECT_EQ(pal.pixel(100, 146) & 0xFFFFFF, Rgb(RGB(192, 192, 192)));      // strip
  EXPECT_EQ(pal.pixel(20, 134) & 0xFFFFFF, Rgb(PaletteCellColor(14, 7)));  // preview
  EXPECT_EQ(pal.pixel(4, 124) & 0xFFFFFF, 0u);                             // its frame
  EXPECT_EQ(pal.pixel(167 + 4, 126 + 4) & 0xFFFFFF, Rgb(RGB(255, 0, 0)));  // the first square
  // the picture a person looks at: the dialog with the palette below the button
  QImage shot(host.width(), picker->y() + picker->height() + 160, QImage::Format_RGB32);
  shot.fill(Qt::white);
  {
    QPainter painter(&shot);
    painter.drawImage(0, 0, host.grab().toImage());
    painter.drawImage(host.mapFromGlobal(palette->pos()), pal);
  }
  const QString path =
      QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath("screenshot-color-picker.png");
  EXPECT_TRUE(shot.save(path));
  picker->ClosePalette();
}

}  // namespace
