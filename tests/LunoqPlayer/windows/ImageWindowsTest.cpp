// The image preview strip, its views and the image window offscreen:
// paging through 3, 4 and 7 files, the layout with and without buttons, the
// number's colour, the hover frame, opening only decoded pictures in the
// program's own window, and the image window's painting and clicks.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "PaneTestSupport.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndImg.h"
#include "LunoqPlayer/windows/WndImgPreview.h"

namespace {

// n PNG pictures of distinct colours in the folder.
std::vector<std::string> Pictures(const lunoq::test::TempDir& dir, int n, QColor colour = QColor()) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(colour.isValid() ? colour : QColor(20 * i, 100, 255 - 20 * i));
    const std::string path = dir / ("pic" + std::to_string(i) + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    paths.push_back(path);
  }
  return paths;
}

struct PageState {
  int page;
  std::vector<int> indexes;  // of the three views, -1 white
  bool buttons, prevEnabled, nextEnabled;
};

TEST(ImgPreview, PagingThroughThreeFourAndSevenFiles) {
  struct Case {
    int files;
    std::vector<PageState> pages;  // page 0, then after each ">>"
  } cases[] = {
      {3, {{0, {0, 1, 2}, false, false, false}}},
      {4, {{0, {0, 1, 2}, true, false, true}, {1, {3, -1, -1}, true, true, false}}},
      {7,
       {{0, {0, 1, 2}, true, false, true},
        {1, {3, 4, 5}, true, true, true},
        {2, {6, -1, -1}, true, true, false},
        {2, {6, -1, -1}, true, true, false}}},  // ">>" on the last page stays
  };
  for (const Case& c : cases) {
    lunoq::test::TempDir dir;
    CWndImgPreview strip;
    strip.resize(300, 60);
    strip.show();
    for (const auto& path : Pictures(dir, c.files)) strip.AddFile(path.c_str());
    for (size_t step = 0; step < c.pages.size(); ++step) {
      if (step > 0) strip.OnNext();
      const PageState& s = c.pages[step];
      EXPECT_EQ(strip.Page(), s.page) << c.files << " step " << step;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strip.View(i)->m_nIndex, s.indexes[i]) << c.files << " step " << step << " view " << i;
        EXPECT_EQ(strip.View(i)->HasPicture(), s.indexes[i] >= 0) << c.files << " step " << step << " view " << i;
      }
      EXPECT_EQ(strip.PrevButton()->isVisible(), s.buttons) << c.files;
      EXPECT_EQ(strip.NextButton()->isVisible(), s.buttons) << c.files;
      EXPECT_EQ(strip.PrevButton()->isEnabled(), s.prevEnabled) << c.files << " step " << step;
      EXPECT_EQ(strip.NextButton()->isEnabled(), s.nextEnabled) << c.files << " step " << step;
    }
    // Back to the first page, and "<<" stops there.
    while (strip.Page() > 0) strip.OnPrev();
    strip.OnPrev();
    EXPECT_EQ(strip.Page(), 0);
  }
}

TEST(ImgPreview, LayoutAndTheListsRules) {
  lunoq::test::TempDir dir;
  CWndImgPreview strip;
  strip.resize(300, 60);
  strip.show();
  const auto paths = Pictures(dir, 4);
  for (int i = 0; i < 3; ++i) strip.AddFile(paths[i].c_str());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(strip.View(i)->geometry(), QRect(100 * i, 0, 100, 60));
  strip.AddFile(paths[3].c_str());
  strip.resize(100, 60);
  EXPECT_EQ(strip.PrevButton()->geometry(), QRect(0, 0, 20, 60));
  EXPECT_EQ(strip.NextButton()->geometry(), QRect(80, 0, 20, 60));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(strip.View(i)->geometry(), QRect(20 + 20 * i, 0, 20, 60));

  strip.AddFile(nullptr);
  strip.AddFile((dir / "missing.png").c_str());
  EXPECT_EQ(strip.Files().size(), 4u);
  // A clear keeps the page: a shorter list may show a page past its end.
  strip.OnNext();
  strip.ClearFiles();
  EXPECT_EQ(strip.Page(), 1);
  strip.AddFile(paths[0].c_str());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(strip.View(i)->HasPicture());
  EXPECT_FALSE(strip.PrevButton()->isVisible());
}

TEST(ImgView, NumberColourHoverFrameAndTooltip) {
  lunoq::test::TempDir dir;
  struct Case {
    QColor picture, number;
  } cases[] = {{QColor(255, 255, 255), QColor(0, 0, 0)}, {QColor(255, 0, 0), QColor(0, 255, 255)}};
  for (const Case& c : cases) {
    EXPECT_EQ(CWndImgView::NumberColour(c.picture), c.number);
    const auto path = Pictures(dir, 1, c.picture)[0];
    CWndImgView view;
    view.resize(120, 80);
    view.m_nIndex = 6;
    view.SetImage(path.c_str());
    EXPECT_EQ(view.toolTip(), QString::fromStdString(path));
    const QImage shot = view.grab().toImage();
    // The "7" lies in the box (5..24, 55..74); some of its pixels carry the number's colour.
    bool found = false;
    for (int y = 55; y < 75 && !found; ++y)
      for (int x = 5; x < 25 && !found; ++x) found = shot.pixelColor(x, y) == c.number;
    EXPECT_TRUE(found) << c.picture.name().toStdString();
  }
  const auto path = Pictures(dir, 1, QColor(0, 0, 200))[0];
  CWndImgView view;
  view.resize(120, 80);
  view.show();
  view.SetImage(path.c_str());
  QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)));
  QApplication::sendEvent(&view, &enter);
  EXPECT_TRUE(view.IsHover());
  EXPECT_EQ(view.grab().toImage().pixelColor(0, 40), QColor(255, 0, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&view, &leave);
  EXPECT_EQ(view.grab().toImage().pixelColor(0, 40), QColor(0, 0, 200));
  // Cleared: white, no number, index -1.
  view.SetImage(nullptr);
  EXPECT_EQ(view.m_nIndex, -1);
  EXPECT_EQ(view.grab().toImage().pixelColor(60, 40), QColor(255, 255, 255));
}

TEST(ImgView, DoubleClickOpensOnlyDecodedPicturesInTheProgramsOwnWindow) {
  lunoq::test::TempDir dir;
  const auto picture = Pictures(dir, 1)[0];
  // Paths from recordings: a file that is no picture and one that went away.
  const std::string script = dir.Write("run.png", "#!/bin/sh\ntouch " + (dir / "ran") + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  CWndImgView view;
  view.resize(120, 80);
  view.show();

  view.SetImage(script.c_str());
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(view.OpenedWindow(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));

  const std::string gone = dir / "gone.png";
  std::filesystem::copy_file(picture, gone);
  view.SetImage(gone.c_str());
  std::filesystem::remove(gone);
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(view.OpenedWindow(), nullptr);

  view.SetImage(picture.c_str());
  QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(30, 30));
  CWndImg* opened = view.OpenedWindow();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isWindow());
  EXPECT_TRUE(opened->isVisible());
  EXPECT_EQ(opened->ImagePath(), QString::fromStdString(picture));
  EXPECT_EQ(opened->Image().GetWidth(), 60);
}

TEST(WndImg, PaintsBlackWithoutAPictureAndTheFrameWhenSelected) {
  lunoq::test::TempDir dir;
  CWndImg wnd;
  wnd.resize(100, 60);
  EXPECT_EQ(wnd.grab().toImage().pixelColor(50, 30), QColor(0, 0, 0));
  EXPECT_EQ(wnd.LoadImage(dir / "missing.png"), 0);
  EXPECT_EQ(wnd.HasImage(), 0);

  const auto picture = Pictures(dir, 1, QColor(0, 120, 0))[0];
  EXPECT_EQ(wnd.LoadImage(picture), 1);
  int w = 0, h = 0;
  EXPECT_EQ(wnd.GetImageSize(&w, &h), 1);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(wnd.grab().toImage().pixelColor(50, 30), QColor(0, 120, 0));
  // A missing file keeps the picture and its path.
  EXPECT_EQ(wnd.LoadImage(dir / "missing.png"), 0);
  EXPECT_EQ(wnd.ImagePath(), QString::fromStdString(picture));

  wnd.m_bSelected = 1;
  const QImage selected = wnd.grab().toImage();
  int framed = 0;
  for (int x = 3; x < 97; ++x) framed += selected.pixelColor(x, 3) != QColor(0, 120, 0);
  EXPECT_GT(framed, 20);                                     // dotted: some pixels of the row
  EXPECT_LT(framed, 94);                                     // but not all
  EXPECT_EQ(selected.pixelColor(50, 2), QColor(0, 120, 0));  // the frame lies 3 pixels in
  EXPECT_EQ(selected.pixelColor(50, 30), QColor(0, 120, 0));

  // An existing file that is no picture: the path is kept, no size, nothing drawn.
  const std::string text = dir.Write("notes.png", "text");
  EXPECT_EQ(wnd.LoadImage(text), 0);
  EXPECT_EQ(wnd.HasImage(), 1);
  EXPECT_EQ(wnd.GetImageSize(&w, &h), 0);
  wnd.Clear();
  wnd.m_bSelected = 0;
  EXPECT_EQ(wnd.HasImage(), 0);
  EXPECT_EQ(wnd.grab().toImage().pixelColor(50, 30), QColor(0, 0, 0));
}

TEST(WndImg, ClicksPostTheIndexToTheReceivers) {
  // The picture sheet's 25 windows, each reporting its own index.
  QWidget sheet;
  std::vector<std::pair<uintptr_t, intptr_t>> got;
  lunoq::ui::HandleOf(&sheet)->SetHandler(0x2400, [&](uintptr_t w, intptr_t l) {
    got.emplace_back(w, l);
    return 0;
  });
  std::vector<std::unique_ptr<CWndImg>> windows;
  for (int i = 0; i < 25; ++i) {
    auto wnd = std::make_unique<CWndImg>(&sheet);
    wnd->m_nIndex = i;
    wnd->m_hClickWnd = wnd->m_hDblClkWnd = lunoq::ui::HandleOf(&sheet);
    wnd->m_nClickMsg = wnd->m_nDblClkMsg = 0x2400;
    wnd->resize(40, 30);
    windows.push_back(std::move(wnd));
  }
  sheet.show();
  QTest::mouseClick(windows[24].get(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(windows[0].get(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], (std::pair<uintptr_t, intptr_t>{24, 0}));
  EXPECT_EQ(got[1], (std::pair<uintptr_t, intptr_t>{0, 0}));
  // A double-click delivers the click first, then the double-click.
  got.clear();
  // A double-click comes as a press, then the double-click: the receiver gets both.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
    QMouseEvent e(type, QPointF(5, 5), windows[7]->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(windows[7].get(), &e);
  }
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].first, 7u);
  EXPECT_EQ(got[1].first, 7u);
  // No receivers: nothing is posted.
  CWndImg alone;
  alone.resize(20, 20);
  QTest::mouseDClick(&alone, Qt::LeftButton, {}, QPoint(5, 5));
  // Enter and Escape are swallowed.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  EXPECT_TRUE(alone.PreTranslateMessage(&enter));
}

}  // namespace
