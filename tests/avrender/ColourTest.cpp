// Colour converters, software colour adjustment, mirror, and the drawing
// pipeline of the displayer base.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/FakeWindow.h"
#include "avrender/BaseDisplayer.h"
#include "avrender/ColourAdjust.h"
#include "avrender/ColourConvert.h"
#include "avrender/avrender.h"

using namespace avrender;

namespace {

// One U and one V sample serve all four luma samples of the 2 x 2 picture, and the pixels come out
// in B, G, R order. The output stride is given in pixels: 2 here means rows 6 bytes apart. White
// is expected as 254, so the exact integer result is pinned and not just an approximate colour.
TEST(ColourConvert, Yv12ToRgb24Table) {
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  } cases[] = {
      {235, 128, 128, 254, 254, 254},  // studio white
      {16, 128, 128, 0, 0, 0},         // studio black
      {126, 128, 128, 128, 128, 128},
      {81, 90, 240, 0, 0, 254},  // blue and green clamped to 0
  };
  for (const Case& c : cases) {
    uint8_t y[4] = {c.y, c.y, c.y, c.y}, u[1] = {c.u}, v[1] = {c.v}, out[12];
    AVSHOW_yv12_to_rgb24_c(out, 2, y, u, v, 2, 1, 2, 2);
    EXPECT_EQ(out[0], c.b) << int(c.y);
    EXPECT_EQ(out[1], c.g) << int(c.y);
    EXPECT_EQ(out[2], c.r) << int(c.y);
  }
}

// Luma rows 0 and 1 are black and rows 2 and 3 white, so the first output byte alone tells the
// direction: 0 upright, 254 flipped. Row r of one output must equal row 3 - r of the other.
TEST(ColourConvert, NegativeHeightFlips) {
  uint8_t y[8] = {16, 16, 16, 16, 235, 235, 235, 235}, u[2] = {128, 128}, v[2] = {128, 128};
  uint8_t up[24], down[24];
  AVSHOW_yv12_to_rgb24_c(up, 2, y, u, v, 2, 1, 2, 4);
  AVSHOW_yv12_to_rgb24_c(down, 2, y, u, v, 2, 1, 2, -4);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(0, memcmp(up + r * 6, down + (3 - r) * 6, 6)) << r;
  EXPECT_EQ(up[0], 0);
  EXPECT_EQ(down[0], 254);
}

TEST(ColourConvert, Rgb24ToYv12BottomUpIntoUprightPlanes) {
  // 2 x 4 picture stored bottom row first: bottom two rows black, top two white.
  std::vector<uint8_t> rgb(2 * 4 * 3, 0);
  // A row takes 2 x 3 = 6 bytes, so bytes 12 to 23 are the third and fourth stored rows, which are
  // the top two of the picture. In the upright luma plane they become y[0] to y[3], and y[6]
  // starts the bottom row.
  for (int i = 0; i < 12; ++i) rgb[12 + i] = 255;
  uint8_t y[8], u[2], v[2];
  AVSHOW_rgb24_to_yv12_c(y, u, v, rgb.data(), 2, 4, 2);
  EXPECT_EQ(y[0], 235);  // top row is white
  EXPECT_EQ(y[6], 16);   // bottom row is black
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(v[1], 128);
}

TEST(ColourConvert, Rgb565Tables) {
  // Table 0 adds V to red and table 3 adds U to blue. Luma 255 with V 255 gives index 255 + 177 =
  // 432, and luma 0 with U 0 gives 0 - 226 = -226, so the pack table must accept indexes on both
  // sides of 0 to 255.
  EXPECT_EQ(Rgb565ChromaEntry(0, 0), -179);
  EXPECT_EQ(Rgb565ChromaEntry(0, 255), 177);
  EXPECT_EQ(Rgb565ChromaEntry(1, 0), 91);
  EXPECT_EQ(Rgb565ChromaEntry(1, 255), -90);
  EXPECT_EQ(Rgb565ChromaEntry(2, 0), 44);
  EXPECT_EQ(Rgb565ChromaEntry(2, 255), -43);
  EXPECT_EQ(Rgb565ChromaEntry(3, 0), -226);
  EXPECT_EQ(Rgb565ChromaEntry(3, 255), 225);
  EXPECT_EQ(Rgb565PackEntry(0, 255), 0xF800u);
  EXPECT_EQ(Rgb565PackEntry(1, 255), 0x07E0u);
  EXPECT_EQ(Rgb565PackEntry(2, 255), 0x001Fu);
  EXPECT_EQ(Rgb565PackEntry(0, 432), 0xF800u);  // saturates above 255
  EXPECT_EQ(Rgb565PackEntry(2, -226), 0u);      // and below 0
  // With no bit set there is no position to return, and 32, one past the highest bit, is the
  // answer.
  EXPECT_EQ(LowestSetBit(0), 32);
  EXPECT_EQ(CountSetBits(0x07E0), 6);

  struct Case {
    uint8_t y, u, v;
    // The mask limits the check to the channel under test, since a chroma extreme moves green too:
    // V 255 lowers it by 90 from 255, and U 0 raises it by 44 from 0. Comparing whole pixels would
    // fail in the last two cases.
    uint16_t pixel_mask, expected;
  } cases[] = {
      {0, 128, 128, 0xFFFF, 0x0000},
      {255, 128, 128, 0xFFFF, 0xFFFF},
      {255, 128, 255, 0xF800, 0xF800},  // red index 432 still full
      {0, 0, 128, 0x001F, 0x0000},      // blue index -226 gives 0
  };
  for (const Case& c : cases) {
    uint8_t y[4] = {c.y, c.y, c.y, c.y}, u[1] = {c.u}, v[1] = {c.v};
    uint16_t out[4];
    // V goes in before U, the other way round from AVSHOW_yv12_to_rgb24_c. Swapped arguments would
    // still compile and would exchange the red and blue errors.
    ConvertYV12ToRGB565(y, 2, v, u, 1, out, 2, 2);
    for (uint16_t p : out) EXPECT_EQ(p & c.pixel_mask, c.expected) << int(c.y) << " " << int(c.v);
  }
}

TEST(ColourConvert, WiderStridesConvertLikePackedPlanes) {
  uint8_t yp[16], up[4], vp[4];
  uint8_t yw[2 * 4 * 16], uw[32], vw[32];
  // No sample of the picture is 0x55 (85), so a luma value read from the padding differs from the
  // one expected. Equal results for both layouts show that rows are found by stride, not by width.
  memset(yw, 0x55, sizeof yw);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) yp[r * 4 + c] = yw[r * 16 + c] = static_cast<uint8_t>(20 + r * 40 + c * 9);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      up[r * 2 + c] = uw[r * 8 + c] = static_cast<uint8_t>(60 + 50 * r + c);
      vp[r * 2 + c] = vw[r * 8 + c] = static_cast<uint8_t>(200 - 40 * r - c);
    }
  uint16_t a[16], b[16];
  ConvertYV12ToRGB565(yp, 4, vp, up, 2, a, 4, 4);
  ConvertYV12ToRGB565(yw, 16, vw, uw, 8, b, 4, 4);
  EXPECT_EQ(0, memcmp(a, b, sizeof a));
}

// Each group of four bytes is U, Y, V, Y and covers two pixels. Both luma rows use the same chroma
// row, so the second output row starts with 100 and 200 again but with luma 32 and 33.
TEST(ColourConvert, UyvyPacking) {
  uint8_t y[2 * 32], u[16], v[16];
  for (int i = 0; i < 64; ++i) y[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 16; ++i) {
    u[i] = static_cast<uint8_t>(100 + i);
    v[i] = static_cast<uint8_t>(200 + i);
  }
  // A row of 32 pixels fills 64 bytes and the stride is 80, so 16 guard bytes of 0xAB remain after
  // each row. Pair 15 starts at byte 15 x 4 = 60, where U is 100 + 15 = 115.
  std::vector<uint8_t> out(2 * 80, 0xAB);
  PackYV12ToUYVY(y, 32, u, v, 16, out.data(), 32, 2, 80);
  const uint8_t first[4] = {100, 0, 200, 1};
  EXPECT_EQ(0, memcmp(out.data(), first, 4));
  const uint8_t second[4] = {100, 32, 200, 33};
  EXPECT_EQ(0, memcmp(out.data() + 80, second, 4));
  EXPECT_EQ(out[63], 31);        // last luma of row 0
  EXPECT_EQ(out[64], 0xAB);      // past the 64 bytes nothing is written
  EXPECT_EQ(out[80 + 60], 115);  // U of the last pair in row 1
}

struct Planes {
  std::vector<uint8_t> y, u, v;
};

// Width and height must be even: each chroma plane gets a quarter of the luma count, so 4 x 2
// gives 8 luma samples and 2 samples in each chroma plane.
Planes Fill(int w, int h, uint8_t yv, uint8_t uv, uint8_t vv) {
  return {std::vector<uint8_t>(w * h, yv), std::vector<uint8_t>(w * h / 4, uv), std::vector<uint8_t>(w * h / 4, vv)};
}

// Contrast scales the distance from 128: with 50, luma 200 becomes 128 + 72 x 1.5 = 236 and luma
// 100 becomes 128 - 28 x 1.5 = 86. Saturation -100 collapses chroma to 128. Rotated chroma is
// truncated towards zero before 128 is added, so -9.99 gives 119, not 118. The result is 1 when
// the planes were adjusted and 0 when they were left alone.
TEST(ColourAdjust, Table) {
  struct Case {
    int brightness, contrast, saturation, hue;
    uint8_t y, u, v;
    uint8_t ey, eu, ev;
    int result;
  } cases[] = {
      {10, 0, 0, 0, 200, 140, 100, 210, 140, 100, 1},
      {10, 0, 0, 0, 250, 128, 128, 255, 128, 128, 1},
      {0, 50, 0, 0, 200, 140, 128, 236, 146, 128, 1},
      {0, 50, 0, 0, 100, 128, 128, 86, 128, 128, 1},
      {0, 0, -100, 0, 77, 200, 30, 77, 128, 128, 1},
      // A quarter turn takes the chroma vector (10, 0) to (0, 9.99...), truncated to 9
      // (the angle is taken with pi as 3.1415926).
      {0, 0, 0, 90, 90, 138, 128, 90, 128, 137, 1},
      // A half turn takes it to (-9.99..., 0).
      {0, 0, 0, 180, 90, 138, 128, 90, 119, 128, 1},
      {0, 0, 0, -90, 90, 138, 128, 90, 128, 119, 1},
      // Out of range: nothing changes.
      {0, 0, 0, 181, 90, 138, 128, 90, 138, 128, 0},
      {128, 0, 0, 0, 90, 138, 128, 90, 138, 128, 0},
      {0, 0, 0, 0, 90, 138, 128, 90, 138, 128, 0},
  };
  for (const Case& c : cases) {
    Planes p = Fill(4, 2, c.y, c.u, c.v);
    const int r = SoftwareColourAdjust(c.brightness, c.contrast, c.saturation, c.hue, 2, p.y.data(), 4, p.u.data(),
                                       p.v.data(), 2);
    EXPECT_EQ(r, c.result) << c.brightness << "/" << c.contrast << "/" << c.saturation << "/" << c.hue;
    EXPECT_EQ(p.y[0], c.ey) << c.hue;
    EXPECT_EQ(p.u[0], c.eu) << c.hue;
    EXPECT_EQ(p.v[0], c.ev) << c.hue;
  }
}

// Brightness 5 is there to make the adjustment run at all, since all zeros would return early with
// 0. The chroma vector (22, -28) must then survive a turn by 0 degrees exactly; a value slightly
// short of 22 would truncate to 149.
TEST(ColourAdjust, HueZeroWithOtherValuesKeepsTheChromaDirection) {
  Planes p = Fill(4, 2, 90, 150, 100);
  SoftwareColourAdjust(5, 0, 0, 0, 2, p.y.data(), 4, p.u.data(), p.v.data(), 2);
  EXPECT_EQ(p.u[0], 150);
  EXPECT_EQ(p.v[0], 100);
}

// Mode 1 reverses each row, mode 2 reverses rows and columns together, and an unknown mode returns
// 0 with the luma unchanged. The chroma planes have a single row, so modes 1 and 2 both just swap
// their two samples.
TEST(Mirror, FourByTwoPlane) {
  struct Case {
    int mode;
    std::vector<uint8_t> expected;
    int result;
  } cases[] = {
      {1, {4, 3, 2, 1, 8, 7, 6, 5}, 1},
      {2, {8, 7, 6, 5, 4, 3, 2, 1}, 1},
      {3, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> y = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t u[2] = {1, 2}, v[2] = {3, 4};
    EXPECT_EQ(MirrorPlanes(c.mode, 2, y.data(), 4, u, v, 2), c.result) << c.mode;
    EXPECT_EQ(y, c.expected) << c.mode;
    if (c.mode == 1 || c.mode == 2) {
      EXPECT_EQ(u[0], 2);
      EXPECT_EQ(v[1], 3);
    }
  }
}

// A back-end that records what reaches it.
class ProbeDisplayer : public BaseDisplayer {
 public:
  int Display(const uint8_t* y, int, const uint8_t* u, int, const uint8_t* v, int, uint32_t, uint32_t,
              uint32_t) override {
    shownY = y;
    shownU = u;
    shownV = v;
    // The first four samples are copied because the pointer may lead into the displayer's own
    // working planes, whose contents the next draw can replace. A picture drawn through this class
    // needs at least four luma samples.
    if (y) firstY.assign(y, y + 4);
    ++calls;
    // An arbitrary value that lets a test see DrawYUV420 hand back the back-end's result
    // unchanged.
    return 77;
  }
  const uint8_t* shownY = nullptr;
  const uint8_t* shownU = nullptr;
  const uint8_t* shownV = nullptr;
  std::vector<uint8_t> firstY;
  int calls = 0;
};

struct AfterDraw {
  const uint8_t* y = nullptr;
  int yStride = 0, uvStride = 0;
  uint32_t tags[3] = {0, 0, 0};
  intptr_t user = 0;
};

int RecordAfterDraw(const uint8_t* y, int ys, const uint8_t*, const uint8_t*, int uvs, uint32_t t1, uint32_t t2,
                    uint32_t t3, intptr_t user) {
  // The user value carries the address of the AfterDraw to fill, so that object must outlive the
  // draws made with this callback.
  auto* a = reinterpret_cast<AfterDraw*>(user);
  a->y = y;
  a->yStride = ys;
  a->uvStride = uvs;
  a->tags[0] = t1;
  a->tags[1] = t2;
  a->tags[2] = t3;
  a->user = user;
  return 0;
}

TEST(DrawPipeline, PassesPlanesThroughWhenNothingIsToDo) {
  ProbeDisplayer d;
  d.InitDraw(4, 2, 0);
  Planes p = Fill(4, 2, 50, 128, 128);
  AfterDraw after;
  d.SetDrawYUV420CB(reinterpret_cast<intptr_t>(&after), RecordAfterDraw);
  // The callback receives one chroma stride for both planes, so U gets 3 and V gets 2 to show
  // which one is passed. The false U stride does no harm: a picture two rows high has one chroma
  // row, and no second row is looked up.
  EXPECT_EQ(d.DrawYUV420(p.y.data(), 4, p.u.data(), 3, p.v.data(), 2, 11, 22, 33), 77);
  EXPECT_EQ(d.shownY, p.y.data());
  EXPECT_EQ(d.shownV, p.v.data());
  EXPECT_EQ(after.y, p.y.data());
  EXPECT_EQ(after.uvStride, 2);  // the V stride, not the U stride
  EXPECT_EQ(after.tags[2], 33u);
  // Out-of-range values change nothing and copy nothing.
  d.Colour(0).Set(0, 0, 0, 200);
  d.DrawYUV420(p.y.data(), 4, p.u.data(), 2, p.v.data(), 2, 0, 0, 0);
  EXPECT_EQ(d.shownY, p.y.data());
}

TEST(DrawPipeline, MirrorWorksOnCopies) {
  ProbeDisplayer d;
  d.InitDraw(4, 2, 0);
  std::vector<uint8_t> y = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t u[2] = {1, 2}, v[2] = {3, 4};
  d.SetMirrorMode(1);
  d.DrawYUV420(y.data(), 4, u, 2, v, 2, 0, 0, 0);
  EXPECT_NE(d.shownY, y.data());
  EXPECT_EQ(d.firstY, (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(y, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));  // the caller's planes stay
  // The second draw must start from the caller's planes again. Had it worked on the mirrored copy
  // left by the first draw, brightness 10 would give 14, 13, 12, 11.
  d.SetMirrorMode(0);
  d.Colour(0).Set(10, 0, 0, 0);
  d.DrawYUV420(y.data(), 4, u, 2, v, 2, 0, 0, 0);
  EXPECT_EQ(d.firstY, (std::vector<uint8_t>{11, 12, 13, 14}));
  EXPECT_EQ(y[0], 1);
}

TEST(BaseDisplayer, OsdLines) {
  ProbeDisplayer d;
  d.SetOSDText(2, "hello", 20, 10, 0, 0xFFFFFF);
  EXPECT_STREQ(d.GetOSDLine(2).text, "hello");
  // The valid lines are 0 to 5; an index on either side is ignored, and the loop below checks that
  // no other line was touched.
  d.SetOSDText(6, "no", 1, 1, 0, 0);
  d.SetOSDText(-1, "no", 1, 1, 0, 0);
  for (int i = 0; i < kOsdLineCount; ++i)
    if (i != 2) {
      EXPECT_STREQ(d.GetOSDLine(i).text, "") << i;
    }
  // A line holds 512 bytes with its terminator, so 600 characters are cut to 511. A null text
  // clears the line.
  const std::string longText(600, 'a');
  d.SetOSDText(5, longText.c_str(), 1, 2, 1, 255);
  EXPECT_EQ(strlen(d.GetOSDLine(5).text), 511u);
  EXPECT_EQ(d.GetOSDLine(5).anchor, 1);
  d.SetOSDText(5, nullptr, 1, 2, 1, 255);
  EXPECT_STREQ(d.GetOSDLine(5).text, "");
}

TEST(BaseDisplayer, MosaicAreaScaleFollowsTheClientArea) {
  ProbeDisplayer d;
  lunoq::FakeWindow wnd(640, 480);
  d.SetHwnd(&wnd);
  // The order is top, left, bottom, right, unlike the fields of RECT: top is 0.25 x 480 = 120 and
  // left is 0.5 x 640 = 320. The window has to be set first, because its client area supplies the
  // size.
  d.SetMosaicAreaScale(0.25f, 0.5f, 0.75f, 1.0f);
  const RECT r = d.GetViewSettings().rcMosaic;
  EXPECT_EQ(r.left, 320);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 360);
}

int g_displayCalls = 0;
int CountDisplay(int, HDC, int, int, uint32_t, uint32_t, int, int, int, intptr_t) {
  ++g_displayCalls;
  return 0;
}

// The callback needs both a drawing context and a living window. Taking away either one leaves the
// count at 1, while a context whose first field is null still counts as present.
TEST(BaseDisplayer, DisplayCallbackStopsWithTheWindow) {
  ProbeDisplayer d;
  lunoq::FakeWindow wnd(64, 48);
  d.SetHwnd(&wnd);
  d.SetDisplayCB(0, CountDisplay);
  AVSHOW_DrawContext_S dc{nullptr, 0, 0, 0, 32};
  g_displayCalls = 0;
  d.CallDisplayCB(&dc, 1, 2);
  EXPECT_EQ(g_displayCalls, 1);
  d.CallDisplayCB(nullptr, 1, 2);
  EXPECT_EQ(g_displayCalls, 1);
  wnd.Destroy();
  d.CallDisplayCB(&dc, 1, 2);
  EXPECT_EQ(g_displayCalls, 1);
}

}  // namespace
