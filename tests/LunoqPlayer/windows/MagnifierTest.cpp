// The magnifier offscreen: the drag rules (aspect constraint, direction,
// edges, selections too small to zoom), the zoomed source rectangle, the
// mosaic regions pixelated into the still, and the still's file, which
// lives in a private folder and goes once it is no longer shown.
#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>

#include <filesystem>

#include "PaneTestSupport.h"
#include "LunoqPlayer/windows/MosaicPixels.h"
#include "LunoqPlayer/windows/PrintWnd.h"
#include "LunoqPlayer/windows/WndMagnifier.h"

namespace {

using lunoq::test::PaneSettings;
using lunoq::test::RecordingGrid;

MosaicRegion Region(float l, float t, float r, float b, int flag, int block) {
  MosaicRegion region{};
  region.flag = flag;
  region.blockSize = block;
  region.left = l;
  region.top = t;
  region.right = r;
  region.bottom = b;
  return region;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A 24-bit BMP still of w x h: a gradient, so every pixel differs from its neighbours.
std::string WriteStill(const std::string& path, int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(y * 2);
      p[2] = 128;
    }
  EXPECT_EQ(WriteBmp24File(path, px.data(), w, h), 1);
  return path;
}

TEST(MagnifierDrag, SelectionKeepsTheClientsAspectAndTheDirection) {
  const int W = 200, H = 100;
  struct Case {
    const char* what;
    QPoint start, end, constrained;
  } cases[] = {
      {"wide drag keeps its height", {20, 20}, {120, 40}, {60, 40}},
      {"tall drag keeps its width", {20, 20}, {60, 80}, {60, 40}},
      {"left and up keeps the direction", {150, 80}, {50, 60}, {110, 60}},
      {"up and left, tall", {150, 80}, {130, 20}, {130, 70}},
      // 100 wide keeps 50 rows at the aspect; the right edge cuts it to 50 wide and 25 rows.
      {"past the right edge", {150, 10}, {250, 90}, {200, 35}},
      {"past the bottom", {10, 80}, {60, 140}, {50, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(CWndMagnifier::ConstrainEnd(c.start, c.end, W, H), c.constrained) << c.what;
}

class MagnifierTest : public ::testing::Test {
 protected:
  PaneSettings settings{"[VIDEO]\nFILMMODE=1\n"};
  RecordingGrid grid;
  CWndVideo pane;
  lunoq::test::TempDir dir;

  void SetUp() override {
    pane.SetOwnerData(&grid);
    pane.resize(204, 102);  // magnifier 200 x 100 over the surface
    pane.show();
  }
  CWndMagnifier* Mag() { return pane.Magnifier(); }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Mag(), Qt::LeftButton, {}, from);
    lunoq::test::MouseMove(Mag(), to, Qt::LeftButton);
    QTest::mouseRelease(Mag(), Qt::LeftButton, {}, to);
  }
};

TEST_F(MagnifierTest, DragZoomsAndAPressShowsTheWholePictureAgain) {
  pane.ShowMagnifier(WriteStill(dir / "still.bmp", 100, 50).c_str());
  ASSERT_TRUE(Mag()->isVisibleTo(&pane));
  ASSERT_TRUE(Mag()->HasPicture());
  EXPECT_EQ(Mag()->geometry(), QRect(2, 2, 200, 100));
  EXPECT_EQ(Mag()->SourceRect(), QRect(0, 0, 100, 50));

  // 8 x 40 is no zoom: the whole picture stays and the next press starts anew.
  Drag({20, 20}, {28, 60});
  EXPECT_FALSE(Mag()->IsZoomSelection());
  EXPECT_EQ(Mag()->SourceRect(), QRect(0, 0, 100, 50));

  Drag({40, 20}, {140, 70});
  ASSERT_TRUE(Mag()->IsZoomSelection());
  EXPECT_EQ(Mag()->Selection(), QRect(40, 20, 100, 50));
  EXPECT_EQ(Mag()->SourceRect(), QRect(20, 10, 50, 25));
  const QImage zoomed = Mag()->grab().toImage();
  // The zoomed part's top-left picture pixel (20, 10) fills the top-left of the client.
  EXPECT_EQ(zoomed.pixelColor(0, 0), Mag()->Picture().pixelColor(20, 10));

  // A press on the zoomed picture shows the whole picture and starts no selection.
  QTest::mousePress(Mag(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(Mag(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(Mag()->IsZoomSelection());
  EXPECT_TRUE(Mag()->Selection().isNull());
  EXPECT_EQ(Mag()->SourceRect(), QRect(0, 0, 100, 50));
  // Every press also selected the pane in the grid.
  EXPECT_EQ(std::count(grid.calls.begin(), grid.calls.end(), "ClickView 0"), 3);
}

TEST_F(MagnifierTest, RegionsArePixelatedIntoTheStill) {
  // A black region over the left quarter, a pixelated one (block 3: 9 x 9) on the right half.
  pane.Surface()->SetMosaicRegions({Region(0.0f, 0.0f, 0.25f, 0.5f, 1, 3), Region(0.5f, 0.0f, 1.0f, 1.0f, 0, 3)});
  pane.ShowMagnifier(WriteStill(dir / "still.bmp", 100, 50).c_str());
  const QImage& still = Mag()->Picture();
  ASSERT_EQ(still.size(), QSize(100, 50));
  EXPECT_EQ(still.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(still.pixelColor(24, 24), QColor(0, 0, 0));
  EXPECT_NE(still.pixelColor(25, 24), QColor(0, 0, 0));
  EXPECT_NE(still.pixelColor(10, 25), QColor(0, 0, 0));  // below the black rectangle
  // Each 9 x 9 block takes its top-left pixel: (50, 0) .. (58, 8) are one colour.
  const QColor block = still.pixelColor(50, 0);
  EXPECT_EQ(block, QColor(128, 0, 100));
  EXPECT_EQ(still.pixelColor(58, 8), block);
  EXPECT_NE(still.pixelColor(59, 8), block);
  EXPECT_NE(still.pixelColor(58, 9), block);
  // Outside the regions the still is as written.
  EXPECT_EQ(still.pixelColor(30, 40), QColor(128, 80, 60));
}

TEST_F(MagnifierTest, TheStillsFileGoesWhenItIsNoLongerShown) {
  const std::string folder = PrivatePictureFolder(dir.Path());
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string first = WriteStill(folder + "Magnifier0.bmp", 40, 20);
  pane.ShowMagnifier(first.c_str());
  // The grid rewrites the same path for the next step: that file is the new still.
  WriteStill(first, 40, 20);
  pane.ShowMagnifier(first.c_str());
  EXPECT_TRUE(Exists(first));
  EXPECT_TRUE(Mag()->HasPicture());
  // Another still replaces it: the old file goes.
  const std::string second = WriteStill(folder + "Magnifier0b.bmp", 40, 20);
  pane.ShowMagnifier(second.c_str());
  EXPECT_FALSE(Exists(first));
  // Taking the still away removes its file and hides the magnifier.
  pane.ShowMagnifier(nullptr);
  EXPECT_FALSE(Exists(second));
  EXPECT_FALSE(Mag()->isVisibleTo(&pane));
  // A missing or unreadable file leaves no picture.
  pane.ShowMagnifier((folder + "none.bmp").c_str());
  EXPECT_FALSE(Mag()->HasPicture());
  const std::string text = dir.Write("text.bmp", "not a bitmap");
  Mag()->SetPicture(text.c_str());
  EXPECT_FALSE(Mag()->HasPicture());

  // The last still goes with the magnifier.
  const std::string last = WriteStill(folder + "Magnifier1.bmp", 40, 20);
  {
    CWndMagnifier magnifier(nullptr);
    magnifier.SetPicture(last.c_str());
    EXPECT_TRUE(magnifier.HasPicture());
  }
  EXPECT_FALSE(Exists(last));
}

TEST(PrivatePictureFolder, IsNarrowedToTheUserAndRefusesWhatIsNoFolder) {
  lunoq::test::TempDir dir;
  mkdir((dir / "pictures").c_str(), 0755);
  const std::string folder = PrivatePictureFolder(dir.Path());
  ASSERT_EQ(folder, dir.Path() + "pictures/");
  struct stat st {};
  stat(folder.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  lunoq::test::TempDir other;
  other.Write("pictures", "a file, not a folder");
  EXPECT_EQ(PrivatePictureFolder(other.Path()), "");
  lunoq::test::TempDir linked;
  std::filesystem::create_directory_symlink(dir.Path(), linked / "pictures");
  EXPECT_EQ(PrivatePictureFolder(linked.Path()), "");
  EXPECT_EQ(PrivatePictureFolder(""), "");
}

}  // namespace
