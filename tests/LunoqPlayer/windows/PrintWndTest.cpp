// The print window offscreen: a two-page job into a PDF (turned into PNG
// pages by pdftoppm in the build folder), a cancelled dialog, the scales,
// the keys it swallows; and the BMP writer, byte for byte, with long
// non-ASCII paths and its failures reported.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PaneTestSupport.h"
#include "LunoqPlayer/windows/PrintWnd.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers assert the size before they index
// into it.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian field without a bounds check: at + 3 must lie inside b. The top byte is
// cast before its shift because 0x80 or more shifted by 24 would not fit a signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A window painted in four colour columns and a white top row.
class Striped : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor colours[] = {QColor(200, 10, 20), QColor(10, 200, 30), QColor(30, 20, 200), QColor(90, 90, 90)};
    // Each column is one pixel wider than the quarter, so integer division leaves no unpainted
    // gap. At width 803 the columns start at 0, 200, 401 and 602 and are 201 wide; where two
    // overlap, the later colour wins.
    for (int i = 0; i < 4; ++i) p.fillRect(i * width() / 4, 0, width() / 4 + 1, height(), colours[i]);
    // Painted last, over the columns, so that the top row can be told from the bottom row in the
    // stored file.
    p.fillRect(0, 0, width(), 1, Qt::white);
  }
};

TEST(SaveWindowToBmp, WritesTheClientAreaRoundedToFourPixels) {
  lunoq::test::TempDir dir;
  Striped window;
  window.resize(803, 10);
  const std::string path = dir / "map.bmp";
  ASSERT_TRUE(SaveWindowToBmp(&window, path));
  const auto bytes = ReadBytes(path);
  // The width 803 is cut down to 800, a row is 800 x 3 = 2400 bytes, and ten rows plus 54 header
  // bytes make 24054.
  ASSERT_EQ(bytes.size(), 24054u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(U32(bytes, 2), 24054u);
  EXPECT_EQ(U32(bytes, 6), 0u);
  EXPECT_EQ(U32(bytes, 10), 54u);
  EXPECT_EQ(U32(bytes, 14), 40u);
  EXPECT_EQ(U32(bytes, 18), 800u);
  EXPECT_EQ(U32(bytes, 22), 10u);
  // Planes and bits per pixel are 16-bit fields, so U32 would mix the two.
  EXPECT_EQ(bytes[26] | bytes[27] << 8, 1);
  EXPECT_EQ(bytes[28] | bytes[29] << 8, 24);
  // The six remaining header fields, at 30, 34 and so on up to 50, are all written as zero, the
  // image size among them.
  for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(U32(bytes, at), 0u) << at;
  // Bottom row first, blue green red: the first pixel is the left column's colour.
  EXPECT_EQ(bytes[54], 20);
  EXPECT_EQ(bytes[55], 10);
  EXPECT_EQ(bytes[56], 200);
  // The last row stored is the white top row.
  const size_t top = 54 + 9 * 800 * 3;
  EXPECT_EQ(bytes[top], 255);
  EXPECT_EQ(bytes[top + 2], 255);
  // Third column, blue.
  EXPECT_EQ(bytes[54 + 500 * 3], 200);
}

TEST(SaveWindowToBmp, FromTheScreenWritesWhatIsShown) {
  lunoq::test::TempDir dir;
  Striped window;
  window.resize(82, 10);
  window.show();
  // Lets the pending show and paint events run before the picture is taken from the screen.
  QApplication::processEvents();
  const std::string path = dir / "screen.bmp";
  ASSERT_TRUE(SaveWindowToBmp(&window, path, true));
  const auto bytes = ReadBytes(path);
  // 82 is cut down to 80 pixels, so a row takes 240 bytes.
  ASSERT_EQ(bytes.size(), 54u + 80 * 10 * 3);
  EXPECT_EQ(U32(bytes, 18), 80u);
  EXPECT_EQ(bytes[56], 200);           // red column, bottom row
  EXPECT_EQ(bytes[54 + 50 * 3], 200);  // blue column
}

TEST(SaveWindowToBmp, LongAndNonAsciiPathsAreKeptWhole) {
  lunoq::test::TempDir dir;
  // Over 259 bytes, with characters no single-byte code page holds.
  std::string folder = dir.Path();
  // Each level adds 30 bytes in UTF-8, nine characters of three bytes and three of one. Nine
  // levels add 270, so the path passes 259 bytes wherever the temporary folder lies, while each
  // single name stays short.
  for (int i = 0; i < 9; ++i) folder += "行车记录仪画面-截图" + std::to_string(i) + "/";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "地图窗口 ümlaut.bmp";
  ASSERT_GT(path.size(), 259u);
  Striped window;
  window.resize(40, 8);
  ASSERT_TRUE(SaveWindowToBmp(&window, path));
  // file_size throws when nothing exists at exactly this path, so a shortened or converted name
  // fails here too.
  EXPECT_EQ(std::filesystem::file_size(path), 40u * 8 * 3 + 54);
}

TEST(SaveWindowToBmp, FailuresAreReported) {
  lunoq::test::TempDir dir;
  Striped window;
  window.resize(40, 8);
  // The writer does not create missing parent folders.
  EXPECT_FALSE(SaveWindowToBmp(&window, dir / "missing/folder/map.bmp"));
  EXPECT_FALSE(SaveWindowToBmp(nullptr, dir / "map.bmp"));
  window.resize(3, 8);  // rounds down to no width
  EXPECT_FALSE(SaveWindowToBmp(&window, dir / "map.bmp"));
  // Neither the null window nor the zero width may leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "map.bmp"));
  const uint8_t px[12] = {};
  EXPECT_EQ(WriteBmp24File(dir / "none/x.bmp", px, 2, 2), 0);
  EXPECT_EQ(WriteBmp24File(dir / "x.bmp", nullptr, 2, 2), 0);
  EXPECT_EQ(WriteBmp24File(dir / "x.bmp", px, 0, 2), 0);
  EXPECT_EQ(SaveDCRectToBmp(dir / "x.bmp", QImage(), QRect(0, 0, 4, 4)), 0);
  // A file that exists is replaced.
  const std::string existing = dir.Write("old.bmp", std::string(5000, 'x'));
  EXPECT_EQ(WriteBmp24File(existing, px, 2, 2), 1);
  // The old 5000 bytes are gone: the file is cut to the new length, not just overwritten at its
  // start.
  EXPECT_EQ(std::filesystem::file_size(existing), 66u);
}

// The picture sheet's part: page numbers and what it was given, and a page
// drawn in the page's colour with its number.
class Sheet : public IPrintPages {
 public:
  std::vector<int> pages;
  QRect rect;
  double sx = 0, sy = 0;
  // Records its arguments for the test to compare, then draws with sizes given in screen pixels
  // times the scale, so the sheet keeps its proportions at any printer resolution.
  void DrawPage(int page, QPainter* painter, const QRect& r, double scaleX, double scaleY) override {
    pages.push_back(page);
    rect = r;
    sx = scaleX;
    sy = scaleY;
    const QColor colour = page == 1 ? QColor(30, 90, 200) : QColor(200, 60, 30);
    // At a scale of 6.25 the margin of 20 becomes 125 printer pixels.
    const int m = static_cast<int>(20 * scaleX);
    painter->fillRect(QRect(m, m, r.width() - 2 * m, r.height() / 3), colour);
    QFont font;
    font.setPixelSize(static_cast<int>(24 * scaleY));
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->drawText(QRect(m, r.height() / 2, r.width() - 2 * m, static_cast<int>(40 * scaleY)), Qt::AlignLeft,
                      QStringLiteral("Page %1 of the picture sheet").arg(page));
  }
};

TEST(PrintWnd, PrintsTwoPagesIntoAPdf) {
  lunoq::test::TempDir dir;
  const std::string pdf = dir / "sheet.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  Sheet sheet;
  CPrintWnd wnd;
  wnd.m_pOwner = &sheet;
  wnd.SetPrinter(&printer);
  int dialogs = 0;
  // The comma expression counts the call and returns true, which accepts the dialog without
  // showing one.
  wnd.SetPrintDialog([&](QPrinter*, QWidget*) { return ++dialogs, true; });
  ASSERT_TRUE(wnd.PrintJob());
  EXPECT_FALSE(wnd.LastJobCancelled());
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(sheet.pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(sheet.rect, QRect(0, 0, wnd.m_nPageWidth, wnd.m_nPageHeight));
  EXPECT_GT(wnd.m_nPageWidth, 0);
  EXPECT_DOUBLE_EQ(sheet.sx, wnd.m_dScaleX);
  // The scale is printer dots per inch over those of the window's screen, so the expected value is
  // computed from both and holds on any screen.
  EXPECT_DOUBLE_EQ(wnd.m_dScaleX, CPrintWnd::Scale(printer.logicalDpiX(), wnd.screen()->logicalDotsPerInchX()));
  ASSERT_TRUE(std::filesystem::exists(pdf));

  // The pages as pictures beside the other screenshots.
  const std::string prefix = lunoq::test::ScreenshotPath("print_page");
  // Pictures left by an earlier run would satisfy the checks below even if nothing were converted
  // now.
  std::filesystem::remove(prefix + "-1.png");
  std::filesystem::remove(prefix + "-2.png");
  const std::string command = "pdftoppm -png -r 30 '" + pdf + "' '" + prefix + "'";
  // pdftoppm has to be on the path; it appends "-1.png", "-2.png" to the prefix, one per page.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_FALSE(std::filesystem::exists(prefix + "-3.png"));
  const QColor colours[] = {QColor(30, 90, 200), QColor(200, 60, 30)};
  for (int page = 1; page <= 2; ++page) {
    const QImage png(QString::fromStdString(prefix + "-" + std::to_string(page) + ".png"));
    ASSERT_FALSE(png.isNull()) << page;
    // Half the width and a sixth of the height fall inside the coloured band, which begins at the
    // margin and is a third of the page high, and stay clear of the text at half height.
    const QColor c = png.pixelColor(png.width() / 2, png.height() / 6);
    // Red and blue are enough to tell the pages apart: they are 30 and 200 on page 1, 200 and 30
    // on page 2, far beyond the tolerance of 12.
    EXPECT_NEAR(c.red(), colours[page - 1].red(), 12) << page;
    EXPECT_NEAR(c.blue(), colours[page - 1].blue(), 12) << page;
  }
}

TEST(PrintWnd, CancelledDialogPrintsNothing) {
  lunoq::test::TempDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "sheet.pdf"));
  Sheet sheet;
  CPrintWnd wnd;
  wnd.m_pOwner = &sheet;
  wnd.SetPrinter(&printer);
  wnd.SetPrintDialog([](QPrinter*, QWidget*) { return false; });
  EXPECT_FALSE(wnd.PrintJob());
  EXPECT_TRUE(wnd.LastJobCancelled());
  EXPECT_TRUE(sheet.pages.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "sheet.pdf"));
  // The scale is still zero, so a cancelled job ends before the page is measured.
  EXPECT_EQ(wnd.m_dScaleX, 0.0);
}

TEST(PrintWnd, ScalesAndSwallowedKeys) {
  EXPECT_DOUBLE_EQ(CPrintWnd::Scale(600, 96), 6.25);
  // A zero screen resolution gives 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(CPrintWnd::Scale(600, 0), 0.0);
  CPrintWnd wnd;
  EXPECT_FALSE(wnd.isVisible());
  struct Case {
    int key;
    bool consumed;
  } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, true}, {Qt::Key_A, false}};
  for (const Case& c : cases) {
    QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier);
    EXPECT_EQ(wnd.PreTranslateMessage(&down), c.consumed) << c.key;
    QKeyEvent up(QEvent::KeyRelease, c.key, Qt::NoModifier);
    // Only the press is swallowed; the release passes on even for Return, Enter and Escape.
    EXPECT_FALSE(wnd.PreTranslateMessage(&up)) << c.key;
  }
}

}  // namespace
