// The accelerated displayer on the memory device: surface layout byte for
// byte, zoom, the mosaic band and rectangles, recovery, overlays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "avrender/D3DDisplayer.h"
#include "avrender/MemoryDevice.h"

using namespace avrender;

namespace {

// The factory takes no arguments, so the script reaches each new device through this global. It is
// shared and outlives a rebuilt device, which lets a test set failures beforehand and read counts
// and surface bytes afterwards.
std::shared_ptr<MemoryDevice::Script> g_script;
std::unique_ptr<IVideoDevice> MakeMemoryDevice() { return std::make_unique<MemoryDevice>(g_script); }

// A picture whose every sample tells its position.
struct Picture {
  int w, h;
  std::vector<uint8_t> y, u, v;
  // The padding widens all three strides by the same number of bytes and stays zero. Width and
  // height must be even. Luma is row x 16 + column, so row 3, column 5 holds 53; the values are
  // unique up to 16 x 16 and wrap at 256 in larger pictures.
  Picture(int width, int height, int pad = 0) : w(width), h(height) {
    y.resize((w + pad) * h);
    u.resize((w / 2 + pad) * h / 2);
    v.resize((w / 2 + pad) * h / 2);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[r * (w + pad) + c] = static_cast<uint8_t>(r * 16 + c);
    for (int r = 0; r < h / 2; ++r)
      for (int c = 0; c < w / 2; ++c) {
        u[r * (w / 2 + pad) + c] = static_cast<uint8_t>(100 + r * 8 + c);
        v[r * (w / 2 + pad) + c] = static_cast<uint8_t>(200 - r * 8 - c);
      }
  }
};

class D3DTest : public ::testing::Test {
 protected:
  // The script must exist before any device is made from it. CreateD3D alone makes no device; the
  // count stays at 0 until a valid size arrives.
  void SetUp() override {
    g_script = std::make_shared<MemoryDevice::Script>();
    d = std::make_unique<D3DDisplayer>(MakeMemoryDevice);
    ASSERT_EQ(d->CreateD3D(), 1);
  }
  // The padding must be the one the picture was built with, otherwise the strides passed here do
  // not match its rows.
  int Draw(const Picture& p, int pad = 0) {
    return d->DrawYUV420(p.y.data(), p.w + pad, p.u.data(), p.w / 2 + pad, p.v.data(), p.w / 2 + pad, 0, 0, 0);
  }
  uint8_t SurfaceY(int row, int col) const { return g_script->surface[row * g_script->pitch + col]; }
  // The surface is YV12: after the luma rows comes V and then U, each with half the pitch. With
  // pitch 32 and height 8, V starts at 256 and U at 256 + 64 = 320.
  uint8_t SurfaceV(int row, int col) const {
    return g_script->surface[g_script->surfaceHeight * g_script->pitch + row * (g_script->pitch / 2) + col];
  }
  uint8_t SurfaceU(int row, int col) const {
    const int H = g_script->surfaceHeight, P = g_script->pitch;
    return g_script->surface[H * P + H * P / 4 + row * (P / 2) + col];
  }
  std::unique_ptr<D3DDisplayer> d;
};

TEST_F(D3DTest, InitializeRefusesEmptySizes) {
  EXPECT_EQ(d->Initialize(0, 480), kD3DBadSize);
  EXPECT_EQ(g_script->devicesCreated, 0);
  // A first picture without any size cannot initialise.
  Picture p(16, 8);
  EXPECT_EQ(Draw(p), kD3DNotInitialized);
}

// A failed device and a failed surface give different codes. After the second failure the
// displayer must not count as initialised, although the device itself could be created.
TEST_F(D3DTest, CreateFailuresGiveTheirCodes) {
  g_script->failDevice = true;
  EXPECT_EQ(d->Initialize(16, 8), kD3DCreateFailed);
  g_script->failDevice = false;
  g_script->failSurface = true;
  EXPECT_EQ(d->Initialize(16, 8), kD3DFailed);
  EXPECT_FALSE(d->IsInitialized());
}

TEST_F(D3DTest, PlainCopyIsByteExactYv12) {
  ASSERT_EQ(d->InitDraw(16, 8, 0), 0);
  // Padding 5 makes the source strides 21 for luma and 13 for chroma, while the surface pitch is
  // larger than 16. Neither side is packed, so a copy of a whole plane in one block would shift
  // every row after the first.
  Picture p(16, 8, 5);
  ASSERT_EQ(Draw(p, 5), kD3DOk);
  EXPECT_GT(g_script->pitch, 16);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(SurfaceY(r, c), p.y[r * 21 + c]) << r << "," << c;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) {
      ASSERT_EQ(SurfaceV(r, c), p.v[r * 13 + c]);
      ASSERT_EQ(SurfaceU(r, c), p.u[r * 13 + c]);
    }
  EXPECT_EQ(g_script->bbWidth, 16);
  EXPECT_EQ(g_script->presents, 1);
}

TEST_F(D3DTest, ZoomLevelTwoDoublesTheTopLeftQuarter) {
  d->InitDraw(16, 8, 0);
  d->SetZoom(0, 0, 2);
  Picture p(16, 8);
  ASSERT_EQ(Draw(p), kD3DOk);
  // Each source sample covers 2 x 2 surface samples: row 7, column 15 shows source row 3, column
  // 7, the corner of the top left quarter.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) ASSERT_EQ(SurfaceY(r, c), p.y[(r / 2) * 16 + c / 2]) << r << "," << c;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(SurfaceU(r, c), p.u[(r / 2) * 8 + c / 2]);
}

// Positions are in thousandths of the picture. Level n shows a window of 1000 / n around the
// point, kept inside the picture: at level 4, point 1000 would start at 1000 - 125 = 875 but is
// held at 750. Level 0 is taken as 1, where the whole picture shows and the start is 0.
TEST_F(D3DTest, SetZoomTable) {
  struct Case {
    int x, y, level, left, top, outLevel;
  } cases[] = {{500, 500, 2, 250, 250, 2},
               {0, 0, 8, 0, 0, 8},
               {1000, 1000, 4, 750, 750, 4},
               {300, 300, 1, 0, 0, 1},
               {300, 300, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    // Going back to the full view first keeps a case independent of the one before it; a repeated
    // level would otherwise be ignored, as the end of this test shows.
    d->SetZoom(0, 0, 1);
    d->SetZoom(c.x, c.y, c.level);
    const ZoomState z = d->GetZoomState();
    EXPECT_EQ(z.left, c.left) << c.x << " " << c.level;
    EXPECT_EQ(z.top, c.top) << c.x << " " << c.level;
    EXPECT_EQ(z.level, c.outLevel);
  }
  d->SetZoom(0, 0, 1);
  d->SetZoom(500, 500, 8);
  const ZoomState before = d->GetZoomState();
  d->SetZoom(0, 0, 8);  // already at 8: nothing moves
  EXPECT_EQ(d->GetZoomState().left, before.left);
}

TEST_F(D3DTest, MosaicBandRepeatsRowsInGroups) {
  d->InitDraw(16, 16, 0);
  d->SetMosaicFlag(1);
  d->SetMosaicLevel(4);
  d->SetMosaicAreaScale(0.25f, 0.25f, 0.75f, 0.75f);  // no window: only the fractions are stored
  Picture p(16, 16);
  ASSERT_EQ(Draw(p), kD3DOk);
  // Rows 0..4 (top edge 4 included) copied whole; band rows 5..11 repeat rows 4 and 8.
  for (int r = 0; r < 16; ++r) {
    // The fractions put the band at rows and columns 4 to 11, and level 4 makes groups of four
    // rows. Row 6, column 5 shows row 4, column 5, while column 3 of the same row is outside and
    // stays. Columns are not merged.
    const int bandSource = r <= 4 || r >= 12 ? r : (r < 8 ? 4 : 8);
    for (int c = 0; c < 16; ++c) {
      const int src = (c >= 4 && c < 12) ? bandSource : r;
      ASSERT_EQ(SurfaceY(r, c), p.y[src * 16 + c]) << r << "," << c;
    }
  }
}

// The cases are a zero and a negative group height, a left edge beyond the right one, and
// fractions outside 0 to 1. Only the draw result is checked; what the band looks like is left
// open.
TEST_F(D3DTest, MosaicBandSurvivesHostileValues) {
  d->InitDraw(16, 16, 0);
  d->SetMosaicFlag(1);
  Picture p(16, 16);
  struct Case {
    int level;
    float t, l, b, r;
  } cases[] = {{0, 0.2f, 0.2f, 0.8f, 0.8f},
               {-5, 0.2f, 0.2f, 0.8f, 0.8f},
               {3, 0.2f, 0.8f, 0.8f, 0.2f},
               {3, -1.0f, -2.0f, 5.0f, 9.0f}};
  for (const Case& c : cases) {
    d->SetMosaicLevel(c.level);
    d->SetMosaicAreaScale(c.t, c.l, c.b, c.r);
    EXPECT_EQ(Draw(p), kD3DOk) << c.level;
  }
}

TEST_F(D3DTest, StrideChangeResetsOnceThenDrawsAgain) {
  d->InitDraw(16, 8, 0);
  Picture a(16, 8), b(16, 8, 4);
  ASSERT_EQ(Draw(a), kD3DOk);
  // The luma stride goes from 16 to 20 under an unchanged picture size. The first draw with it
  // fails and that picture is lost, so a host has to carry on with the next one.
  EXPECT_EQ(Draw(b, 4), kD3DFailed);
  EXPECT_EQ(Draw(b, 4), kD3DOk);  // the new layout is accepted from now on
  EXPECT_EQ(Draw(b, 4), kD3DOk);
}

TEST_F(D3DTest, SizeChangeForgetsTheOldStrides) {
  d->InitDraw(16, 8, 0);
  Picture a(16, 8);
  ASSERT_EQ(Draw(a), kD3DOk);
  // FreeDraw must drop the remembered strides. If 16 were kept, the first 32-wide picture would be
  // taken for a stride change and fail.
  d->FreeDraw();
  d->InitDraw(32, 8, 0);
  Picture b(32, 8);
  EXPECT_EQ(Draw(b), kD3DOk);
  EXPECT_EQ(d->InitDraw(64, 16, 0), 0);  // on an initialised displayer: reset in place
  Picture c(64, 16);
  EXPECT_EQ(Draw(c), kD3DOk);
  EXPECT_EQ(g_script->surfaceWidth, 64);
}

TEST_F(D3DTest, LostDeviceAndReset) {
  d->InitDraw(16, 8, 0);
  Picture p(16, 8);
  // Each draw takes one answer from this queue, and once it is empty the device counts as working.
  // A lost device is only waited for; the not-reset answer triggers the reset, and that draw still
  // fails, so pictures return one draw later.
  g_script->cooperative = {IVideoDevice::kDeviceLost, IVideoDevice::kDeviceLost, IVideoDevice::kDeviceNotReset};
  EXPECT_EQ(Draw(p), kD3DFailed);
  EXPECT_EQ(Draw(p), kD3DFailed);
  EXPECT_EQ(g_script->resets, 0);
  EXPECT_EQ(Draw(p), kD3DFailed);
  EXPECT_EQ(g_script->resets, 1);
  EXPECT_EQ(Draw(p), kD3DOk);
  // A reset that fails rebuilds the device.
  g_script->resetResult = false;
  g_script->cooperative = {IVideoDevice::kDeviceNotReset};
  const int created = g_script->devicesCreated;
  EXPECT_EQ(Draw(p), kD3DFailed);
  EXPECT_EQ(g_script->devicesCreated, created + 1);
  // resetResult is still false here, but the rebuilt device needs no reset to draw.
  EXPECT_EQ(Draw(p), kD3DOk);
}

// A failure to present or to lock costs one picture and must not leave the displayer unusable: the
// draw after the failed present succeeds without a new InitDraw.
TEST_F(D3DTest, FailedPresentIsReported) {
  d->InitDraw(16, 8, 0);
  Picture p(16, 8);
  g_script->failPresent = true;
  EXPECT_EQ(Draw(p), kD3DFailed);
  g_script->failPresent = false;
  EXPECT_EQ(Draw(p), kD3DOk);
  g_script->failLock = true;
  EXPECT_EQ(Draw(p), kD3DFailed);
}

TEST_F(D3DTest, OsdLinesInPicturePixels) {
  d->InitDraw(640, 480, 0);
  d->SetOSDText(0, "top", 20, 10, 0, 0x0000FF);
  // Anchor 1 measures from the bottom edge, so 40 becomes 480 - 40 = 440.
  d->SetOSDText(3, "bottom", 5, 40, 1, 0xFFFFFF);
  Picture p(640, 480);
  ASSERT_EQ(Draw(p), kD3DOk);
  ASSERT_EQ(g_script->texts.size(), 2u);
  EXPECT_EQ(g_script->texts[0].text, "top");
  EXPECT_EQ(g_script->texts[0].rect.left, 20);
  EXPECT_EQ(g_script->texts[0].rect.top, 10);
  EXPECT_EQ(g_script->texts[0].argb, 0xFFFF0000u);  // COLORREF red as ARGB
  EXPECT_EQ(g_script->texts[1].rect.top, 440);
  EXPECT_EQ(g_script->fontHeights[0], 24);  // 480 / 20
}

// PushAlgInfo takes parallel arrays, and this helper passes one box as arrays of one element. The
// distance is in tenths of a metre and its label rounds up: 123 reads "13m" and 35 reads "4m".
void PushBox(D3DDisplayer& d, int x1, int y1, int x2, int y2, int cls, int dist, int width) {
  uint16_t a[1] = {static_cast<uint16_t>(x1)}, b[1] = {static_cast<uint16_t>(y1)}, c[1] = {static_cast<uint16_t>(x2)},
           e[1] = {static_cast<uint16_t>(y2)}, k[1] = {static_cast<uint16_t>(cls)},
           m[1] = {static_cast<uint16_t>(dist)}, z[1] = {0};
  d.PushAlgInfo(1, a, b, c, e, k, m, z, z, static_cast<uint16_t>(width));
}

TEST_F(D3DTest, DetectionBoxes) {
  d->InitDraw(1920, 1080, 0);
  Picture p(1920, 1080);
  // A 200 x 150 box with distance 123: label "13m" centred at its bottom.
  PushBox(*d, 100, 100, 300, 250, 1, 123, 3);
  ASSERT_EQ(Draw(p), kD3DOk);
  ASSERT_EQ(g_script->lines.size(), 3u);  // three nested outlines
  EXPECT_EQ(g_script->lines[0].points[0], 100.0f);
  // Each further outline lies one pixel inside the previous one, so a width of 3 grows inwards
  // from the box.
  EXPECT_EQ(g_script->lines[1].points[0], 101.0f);
  EXPECT_EQ(g_script->lines[0].argb, 0xFFFF6100u);
  ASSERT_EQ(g_script->fills.size(), 2u);
  EXPECT_EQ(g_script->fills[0].argb, 0xFFFFC500u);
  // The label height is a fortieth of the picture height. The width is worked out in integers, 3 x
  // 7 / 10 = 2 before multiplying, so 2 x 27 + 8 = 62. The label then starts at 100 + 100 - 31 =
  // 169 across and 250 - 27 = 223 down.
  const int g = 1080 / 40;              // 27
  const int tw = (3 * 7 / 10) * g + 8;  // 62
  EXPECT_EQ(g_script->fills[1].x0, 100 + 200 / 2 - tw / 2);
  EXPECT_EQ(g_script->fills[1].y0, 250 - g);
  ASSERT_EQ(g_script->texts.size(), 2u);
  EXPECT_EQ(g_script->texts[0].text, "Person");
  EXPECT_EQ(g_script->texts[1].text, "13m");
  EXPECT_EQ(g_script->texts[1].argb, 0xFF0000FFu);

  // A small box gets its label below; class 0 with a distance is drawn green.
  g_script->ClearDrawing();
  // A push replaces the boxes of the previous one, so two fills are expected and not four. The
  // script itself collects drawing over several draws, which is why it is cleared before each
  // step.
  PushBox(*d, 400, 400, 440, 440, 0, 35, 0);
  ASSERT_EQ(Draw(p), kD3DOk);
  EXPECT_TRUE(g_script->lines.empty());  // width 0: no outline, labels still drawn
  ASSERT_EQ(g_script->fills.size(), 2u);
  // Two pixels below the bottom edge of the box, 440 + 2.
  EXPECT_EQ(g_script->fills[1].y0, 442);
  EXPECT_EQ(g_script->fills[1].argb, 0xFF00FF00u);
  EXPECT_EQ(g_script->texts[0].text, "unknown");
  EXPECT_EQ(g_script->texts[1].text, "4m");

  // Class 0 without distance is skipped.
  g_script->ClearDrawing();
  PushBox(*d, 400, 400, 440, 440, 0, 0, 2);
  ASSERT_EQ(Draw(p), kD3DOk);
  EXPECT_TRUE(g_script->fills.empty());
}

TEST_F(D3DTest, MosaicSelectionCommitPickDelete) {
  // The left edge lies beyond the right one, so the rectangle is refused with 1, and the commit
  // that follows finds nothing to add.
  EXPECT_EQ(d->SetZoomRect(600, 100, 400, 300), 1);
  d->UpdateMosaics(1);
  EXPECT_TRUE(d->GetZoomState().mosaics.empty());
  EXPECT_EQ(d->SetZoomRect(100, 100, 300, 300), 0);
  d->UpdateMosaics(1);
  ASSERT_EQ(d->GetZoomState().mosaics.size(), 1u);
  EXPECT_EQ(d->SetRClickPt(200, 200), 0);
  EXPECT_EQ(d->SetRClickPt(900, 900), 1);
  // The miss before this returned 1, so a fresh hit picks the rectangle again before
  // UpdateMosaics(0) deletes the picked one.
  EXPECT_EQ(d->SetRClickPt(150, 250), 0);
  d->UpdateMosaics(0);
  EXPECT_TRUE(d->GetZoomState().mosaics.empty());
}

TEST_F(D3DTest, MosaicRectanglePixelatesLuma) {
  d->InitDraw(64, 32, 0);
  d->SetZoomRect(0, 0, 500, 1000);  // the left half
  d->UpdateMosaics(1);
  Picture p(64, 32);
  ASSERT_EQ(Draw(p), kD3DOk);
  // 16-pixel blocks in the left half carry their block's top-left sample.
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 64; ++c) {
      // Clearing the low four bits gives the corner of the block: row 20, column 21 shows row 16,
      // column 16. The edge at 500 thousandths of 64 is column 32, a block boundary, so no block
      // is cut.
      const uint8_t expected = c < 32 ? p.y[(r & ~15) * 64 + (c & ~15)] : p.y[r * 64 + c];
      ASSERT_EQ(SurfaceY(r, c), expected) << r << "," << c;
    }
  EXPECT_EQ(SurfaceU(1, 1), p.u[1 * 32 + 1]);  // chroma untouched
}

}  // namespace

namespace {

// Zoom and mosaic settings come from the host's thread while pictures are drawn.
TEST_F(D3DTest, SettingsFromAnotherThreadWhileDrawing) {
  d->InitDraw(64, 32, 0);
  d->SetMosaicFlag(1);
  Picture p(64, 32);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    for (int i = 0; !stop.load(); ++i) {
      d->SetZoom(i % 1000, (i * 7) % 1000, 1 + i % 8);
      d->SetMosaicLevel(i % 5);
      // The right edge runs from 0 to 1 while the left stays at 0.2, so inverted bands turn up
      // here as well, next to group heights of 0 from the line above.
      d->SetMosaicAreaScale(0.1f * (i % 10), 0.2f, 0.9f, 0.1f * (i % 11));
      d->SetZoomRect(i % 500, 10, 600, 900);
      d->UpdateMosaics(i % 3 == 0);
      d->SetRClickPt(i % 1000, 500);
      d->UpdateMosaics(0);
    }
  });
  // Failures are counted and checked only after the join. A fatal assertion inside the loop would
  // leave the test with the thread still joinable, and its destructor would end the process. The
  // pictures are not compared, since their contents depend on timing.
  int bad = 0;
  for (int f = 0; f < 300; ++f) bad += Draw(p) != kD3DOk;
  // The host loop has no other end, so the flag must be set before the join or the test would
  // hang.
  stop = true;
  host.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
