// The report sheet and its notes window offscreen: grid sizes, the picture
// windows' places and choice, the notes text and the note lines, keys and
// closing (their real modal run under the main window's is in the
// application's tests), and the two-page printout into a PDF that pdftoppm turns into PNG
// pages in the build folder, checked where the pictures, the map and the
// notes sit; a print that fails says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/files/DlgGetPicture.h"
#include "LunoqPlayer/files/DlgPrintNotes.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "windows/PaneTestSupport.h"
#include "LunoqPlayer/windows/WndImg.h"

namespace {

using lunoq::test::FlatPicture;

const QColor kRed(220, 40, 40), kGreen(40, 180, 60), kBlue(40, 60, 220), kMapColour(250, 150, 30);

// Settings and theme of a program folder of the test's own, with the
// shipped English texts.
class ReportSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(std::string(LUNOQ_PROGRAM_FOLDER) + "/Language/english");
    CDlgGetPicture::ResetCenterTicks();
  }

  std::string Picture(const std::string& name, QColor colour, int w = 352, int h = 288) {
    const std::string path = m_settings.Folders().root / name;
    EXPECT_TRUE(FlatPicture(w, h, colour).save(QString::fromStdString(path)));
    return path;
  }

  // The grid's report with its fifteen lines in the grid's order.
  static ST_ReportSheet Report(std::vector<std::string> pictures) {
    ST_ReportSheet report;
    report.pictures = std::move(pictures);
    report.terminal4 = "王磊";
    report.terminal2 = "T2";
    report.longitude = "E116.397";
    report.latitude = "N39.908";
    report.speed = "42 km/h";
    for (int i = 0; i < CDlgGetPicture::kLineCount; ++i) report.lines.push_back("L" + std::to_string(i));
    return report;
  }

  lunoq::test::PaneSettings m_settings;
};

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
  int CentreX() const { return (left + right) / 2; }
  int CentreY() const { return (top + bottom) / 2; }
};

bool Near(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
         std::abs(a.blue() - b.blue()) < tolerance;
}

Box Find(const QImage& image, QColor colour) {
  Box box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!Near(image.pixelColor(x, y), colour)) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
      ++box.count;
    }
  }
  return box;
}

TEST(ReportSheetGrid, RowsAndColumnsByNumberOfPictures) {
  struct Case {
    int first, last, rows, columns;
  } cases[] = {{1, 1, 1, 1}, {2, 2, 1, 2}, {3, 4, 2, 2}, {5, 6, 2, 3}, {7, 9, 3, 3}, {10, 16, 4, 4}, {17, 25, 5, 5}};
  for (const Case& c : cases) {
    for (int n = c.first; n <= c.last; ++n) {
      int rows = 0, columns = 0;
      CDlgGetPicture::GetGridSize(n, &rows, &columns);
      EXPECT_EQ(rows, c.rows) << n;
      EXPECT_EQ(columns, c.columns) << n;
    }
  }
}

TEST(ReportSheetGrid, AspectScalings) {
  EXPECT_EQ(HeightForWidth(352, 288, 704), 576);
  EXPECT_EQ(WidthForHeight(352, 288, 144), 176);
  EXPECT_EQ(HeightForWidth(3, 2, 10), 6);  // integer parts
  EXPECT_EQ(HeightForWidth(0, 288, 100), 0);
  EXPECT_EQ(WidthForHeight(352, 0, 100), 0);
}

TEST_F(ReportSheetTest, ThreePicturesFillTwoByTwoWithABlackFourthWindow) {
  CDlgGetPicture sheet;
  const ST_ReportSheet report = Report({Picture("a.bmp", kRed), Picture("b.jpg", kGreen), Picture("c.bmp", kBlue)});
  sheet.SetReport(report);
  sheet.show();
  QApplication::processEvents();

  for (int i = 0; i < CDlgGetPicture::kPictureWindows; ++i) EXPECT_EQ(sheet.PictureWindow(i)->isVisible(), i < 4) << i;
  const QRect w0 = sheet.PictureWindow(0)->geometry(), w1 = sheet.PictureWindow(1)->geometry();
  const QRect w2 = sheet.PictureWindow(2)->geometry(), w3 = sheet.PictureWindow(3)->geometry();
  EXPECT_EQ(w0.left(), 10);
  EXPECT_EQ(w1.left() - (w0.right() + 1), 4);  // 2 pixels before and after the nominal edge
  EXPECT_EQ(w1.right() + 1, sheet.width() - 10);
  EXPECT_EQ(w2.top() - (w0.bottom() + 1), 4);
  EXPECT_EQ(w3.topLeft(), QPoint(w1.left(), w2.top()));
  EXPECT_EQ(w0.top(), lunoq::ui::GetDlgItem(&sheet, CDlgGetPicture::kIdDriver)->geometry().bottom() + 1 + 5);
  // The map frame below the grid, above the centre button.
  const QRect map = sheet.MapFrame()->geometry();
  EXPECT_EQ(map.top(), w3.bottom() + 1 + 10);
  EXPECT_EQ(map.width(), sheet.width() - 20);

  // The fourth window holds no picture and paints black.
  EXPECT_EQ(sheet.PictureWindow(3)->HasImage(), 0);
  const QImage fourth = sheet.PictureWindow(3)->grab().toImage();
  EXPECT_TRUE(Near(fourth.pixelColor(fourth.width() / 2, fourth.height() / 2), Qt::black, 10));
  const QImage first = sheet.PictureWindow(0)->grab().toImage();
  EXPECT_TRUE(Near(first.pixelColor(first.width() / 2, first.height() / 2), kRed));

  // Side by side, as the user meets them.
  sheet.grab().save(QString::fromStdString(lunoq::test::ScreenshotPath("report_sheet.png")));
  sheet.NotesWindow()->grab().save(QString::fromStdString(lunoq::test::ScreenshotPath("report_notes.png")));
}

TEST_F(ReportSheetTest, PictureChoiceFollowsTheClickedWindow) {
  CDlgGetPicture sheet;
  const std::string red = Picture("a.bmp", kRed), green = Picture("b.bmp", kGreen);
  const ST_ReportSheet report = Report({"", red, green});
  sheet.SetReport(report);
  sheet.show();
  QApplication::processEvents();

  // An empty path shows the theme's default picture; the notes start with
  // the first pane that has a snapshot.
  EXPECT_EQ(sheet.PictureWindow(0)->ImagePath(),
            QString::fromStdString(m_settings.Program() + "Theme/video_bk_small.bmp"));
  EXPECT_EQ(sheet.PictureWindow(0)->HasImage(), 1);
  EXPECT_EQ(sheet.NotesWindow()->PicturePath(), red);

  // A click is posted by the window to the sheet.
  QTest::mouseClick(sheet.PictureWindow(2), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(sheet.NotesWindow()->PicturePath(), green);
  EXPECT_EQ(sheet.PictureWindow(2)->m_bSelected, 1);

  // The fourth (black) window is marked but leaves the notes picture.
  sheet.OnImageDbclick(3, 0);
  EXPECT_EQ(sheet.PictureWindow(3)->m_bSelected, 1);
  EXPECT_EQ(sheet.PictureWindow(2)->m_bSelected, 0);
  EXPECT_EQ(sheet.NotesWindow()->PicturePath(), green);
  EXPECT_EQ(sheet.GetPictureFile(7), sheet.GetPictureFile(0));

  // A snapshot that was never written shows black, not the last picture.
  sheet.NotesWindow()->SetPicture(m_settings.Folders().root / "never-written.bmp");
  EXPECT_EQ(sheet.NotesWindow()->PictureWindow()->HasImage(), 0);
}

TEST_F(ReportSheetTest, NotesTextPairsNineteenItemsAndPrintsWithTheUser) {
  CUserMgr users;
  users.SetCurrentUser("inspector");
  CDlgGetPicture sheet;
  const ST_ReportSheet report = Report({Picture("a.bmp", kRed)});
  sheet.SetReport(report);
  sheet.show();
  QApplication::processEvents();

  const QStringList lines = sheet.NotesText().split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 10);
  // The report's lines come in the grid's order (date, time, terminals 3,
  // 5, 1, 2, spin, ignition, brake, bits 2 to 7); the notes pair them as
  // date/time, terminal 3/driver, longitude/latitude, speed/spin, ignition/
  // brake, bits 2/3, 6/7, 4/5, terminal 5/1 and terminal 2 alone.
  const QString pairs[][2] = {{"L0", "L1"},
                              {"L2", "Terminal 王磊"},
                              {"Longitude E116.397", "Latitude N39.908"},
                              {"Speed 42 km/h", "L6"},
                              {"L7", "L8"},
                              {"L9", "L10"},
                              {"L13", "L14"},
                              {"L11", "L12"},
                              {"L3", "L4"}};
  const QFontMetrics metrics(sheet.NotesWindow()->NotesEdit()->font());
  const int wanted = static_cast<int>(sheet.NotesWindow()->NotesEdit()->viewport()->width() * 0.4);
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(lines[i].startsWith(pairs[i][0])) << lines[i].toStdString();
    ASSERT_TRUE(lines[i].endsWith(pairs[i][1])) << lines[i].toStdString();
    // The first item is padded with spaces just to 40 percent of the edit.
    const QString padded = lines[i].left(lines[i].size() - pairs[i][1].size());
    EXPECT_EQ(padded.trimmed(), pairs[i][0]) << i;
    if (padded.size() > pairs[i][0].size()) {
      EXPECT_GE(metrics.horizontalAdvance(padded), wanted) << i;
      EXPECT_LT(metrics.horizontalAdvance(padded.chopped(1)), wanted) << i;
    } else {
      EXPECT_GE(metrics.horizontalAdvance(padded), wanted) << i;
    }
  }
  EXPECT_EQ(lines[9].trimmed(), "L5");

  // Printing with the text untouched: the ten lines, then the user.
  CDlgPrintNotes* notes = sheet.NotesWindow();
  notes->CollectNoteLines();
  ASSERT_EQ(notes->NoteLines().size(), 11);
  EXPECT_EQ(notes->NoteLines()[0], lines[0]);
  EXPECT_EQ(notes->NoteLines()[10], "Printed by: inspector");
}

TEST_F(ReportSheetTest, EmptyNoteLinesLeaveNoGapOnThePage) {
  CDlgPrintNotes notes;
  auto draw = [&](const QString& text) {
    notes.NotesEdit()->setPlainText(text);
    notes.CollectNoteLines();
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    notes.DrawNotesPage(&painter, page.rect(), 1.0, 1.0);
    return page;
  };
  const QImage gaps = draw(QStringLiteral("First line\n\n\nSecond line"));
  EXPECT_EQ(notes.NoteLines().size(), 5);
  EXPECT_EQ(gaps, draw(QStringLiteral("First line\nSecond line")));
  EXPECT_NE(gaps, draw(QStringLiteral("First line\nSecond line\nThird")));
}

TEST_F(ReportSheetTest, KeysEditToggleAndClosing) {
  CDlgGetPicture sheet;
  const ST_ReportSheet report = Report({Picture("a.bmp", kRed)});
  sheet.SetReport(report);
  sheet.show();
  QApplication::processEvents();
  CDlgPrintNotes* notes = sheet.NotesWindow();

  // The map is made in a native window of the frame's own.
  EXPECT_NE(sheet.MapFrame()->internalWinId(), 0u);
  EXPECT_NE(sheet.MapFrame()->internalWinId(), sheet.internalWinId());
  // Enter in the sheet, Enter outside the notes edit: nothing.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(&sheet, static_cast<Qt::Key>(key));
    EXPECT_TRUE(sheet.isVisible()) << key;
  }
  QTest::keyClick(notes->PrintButton(), Qt::Key_Return);
  QTest::keyClick(notes, Qt::Key_Return);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(notes->isVisible());

  // Edit makes the text editable; twice, read-only again.
  EXPECT_TRUE(notes->NotesEdit()->isReadOnly());
  notes->EditBox()->click();
  EXPECT_FALSE(notes->NotesEdit()->isReadOnly());
  notes->EditBox()->click();
  EXPECT_TRUE(notes->NotesEdit()->isReadOnly());

  // Escape in the notes window closes both; so does Escape in the sheet.
  QTest::keyClick(notes, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(notes->isVisible());
  sheet.show();
  QApplication::processEvents();
  EXPECT_TRUE(notes->isVisible());
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(notes->isVisible());
}

TEST_F(ReportSheetTest, TheModalRunEndsWhenTheNotesWindowExits) {
  const ST_ReportSheet report = Report({Picture("a.bmp", kRed)});
  bool exited = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* sheet = dynamic_cast<CDlgGetPicture*>(w);
      if (!sheet || !sheet->isVisible() || QApplication::activeModalWidget() != sheet) continue;
      EXPECT_TRUE(sheet->NotesWindow()->isVisible());
      EXPECT_EQ(sheet->NotesWindow()->PicturePath(), report.pictures[0]);
      sheet->NotesWindow()->ExitButton()->click();
      exited = true;
    }
  });
  // Never waits without limit, whatever happens above.
  QTimer::singleShot(10000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  RunReportSheet(report);
  EXPECT_TRUE(exited);
}

TEST_F(ReportSheetTest, PrintsBothPagesIntoAPdf) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) missing";
  CDlgGetPicture sheet;
  const ST_ReportSheet report = Report({Picture("a.bmp", kRed), Picture("b.jpg", kGreen), Picture("c.bmp", kBlue)});
  sheet.SetReport(report);
  sheet.show();
  QApplication::processEvents();
  // What the map shows, as its window would.
  auto* map = new QWidget(sheet.MapFrame());
  map->setAutoFillBackground(true);
  QPalette palette = map->palette();
  palette.setColor(QPalette::Window, kMapColour);
  map->setPalette(palette);
  map->setGeometry(sheet.MapFrame()->rect().adjusted(1, 1, -1, -1));
  map->show();

  const std::string pdf = m_settings.Folders().root / "report.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  sheet.PrintWindow()->SetPrinter(&printer);
  sheet.PrintWindow()->SetPrintDialog([](QPrinter*, QWidget*) { return true; });
  std::optional<QString> failure;
  sheet.SetFailureReporter([&](const QString& text) { failure = text; });
  sheet.NotesWindow()->OnPrint();
  EXPECT_FALSE(failure.has_value());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(std::filesystem::exists(sheet.MapImage()));

  const std::string prefix = lunoq::test::ScreenshotPath("report_print");
  for (int page = 1; page <= 3; ++page) std::filesystem::remove(prefix + "-" + std::to_string(page) + ".png");
  const std::string command = "pdftoppm -png -r 50 '" + pdf + "' '" + prefix + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_FALSE(std::filesystem::exists(prefix + "-3.png"));

  // Page 1: red and green side by side, blue under red, black under green,
  // the map under the grid.
  const QImage one(QString::fromStdString(prefix + "-1.png"));
  ASSERT_FALSE(one.isNull());
  const Box red = Find(one, kRed), green = Find(one, kGreen), blue = Find(one, kBlue), orange = Find(one, kMapColour);
  ASSERT_GT(red.count, 100);
  ASSERT_GT(green.count, 100);
  ASSERT_GT(blue.count, 100);
  ASSERT_GT(orange.count, 100);
  EXPECT_LT(red.right, green.left);
  EXPECT_NEAR(red.top, green.top, 1);
  EXPECT_GT(blue.top, red.bottom);
  EXPECT_NEAR(blue.left, red.left, 1);
  EXPECT_TRUE(Near(one.pixelColor(green.CentreX(), blue.CentreY()), Qt::black, 10));
  EXPECT_GT(orange.top, blue.bottom);
  EXPECT_NEAR(orange.left, red.left, 2);
  EXPECT_NEAR(orange.right, green.right, 2);
  // Something dark above the grid: the title and the labels.
  int dark = 0;
  for (int y = 0; y < red.top; ++y)
    for (int x = 0; x < one.width(); ++x) dark += qGray(one.pixel(x, y)) < 100;
  EXPECT_GT(dark, 50);

  // Page 2: the notes picture (the first) over the content width, the
  // note lines below it.
  const QImage two(QString::fromStdString(prefix + "-2.png"));
  ASSERT_FALSE(two.isNull());
  const Box picture = Find(two, kRed);
  ASSERT_GT(picture.count, 1000);
  EXPECT_NEAR(picture.left, red.left, 2);
  EXPECT_NEAR(picture.right, green.right, 2);
  EXPECT_EQ(Find(two, kGreen).count, 0);
  dark = 0;
  for (int y = picture.bottom + 1; y < two.height(); ++y)
    for (int x = 0; x < two.width(); ++x) dark += qGray(two.pixel(x, y)) < 100;
  EXPECT_GT(dark, 200);
}

TEST_F(ReportSheetTest, AFailedPrintSaysSoAndACancelledOneDoesNot) {
  CDlgGetPicture sheet;
  const ST_ReportSheet report = Report({Picture("a.bmp", kRed)});
  sheet.SetReport(report);
  sheet.show();
  QApplication::processEvents();
  std::vector<QString> failures;
  sheet.SetFailureReporter([&](const QString& text) { failures.push_back(text); });
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  sheet.PrintWindow()->SetPrinter(&printer);

  bool accept = false;
  sheet.PrintWindow()->SetPrintDialog([&](QPrinter*, QWidget*) { return accept; });
  printer.setOutputFileName(QString::fromStdString(m_settings.Folders().root / "report.pdf"));
  EXPECT_FALSE(sheet.PrintJob());
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(std::filesystem::exists(m_settings.Folders().root / "report.pdf"));

  accept = true;
  printer.setOutputFileName(QString::fromStdString(m_settings.Folders().root / "missing/folder/report.pdf"));
  EXPECT_FALSE(sheet.PrintJob());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "The report could not be printed.");
}

}  // namespace
