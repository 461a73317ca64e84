// Real drawing: every back-end shows a known picture in a real X11 window
// (under the test command's virtual display); the window is read back and
// the picture's colours, an OSD line and a detection box must be where
// they belong. Four displayers drawing from four threads at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeWindow.h"
#include "XWindow.h"
#include "avrender/AvRenderLib.h"
#include "avrender/OsdText.h"
#include "avrender/SdlDisplayer.h"
#include <SDL.h>
#include "avrender/avrender.h"

using namespace avrender;

namespace {

constexpr int kW = 320, kH = 240;
// The windows sit on the right of the virtual screen, apart from each other,
// so that no other window covers what is read back.

struct TestPicture {
  std::vector<uint8_t> y, u, v;
  TestPicture() : y(kW * kH), u(kW * kH / 4), v(kW * kH / 4) {
    // Quadrants red, green / blue, white, as 24-bit B,G,R rows bottom first.
    std::vector<uint8_t> bgr(kW * kH * 3);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        const bool top = r < kH / 2, left = c < kW / 2;
        uint8_t R = 0, G = 0, B = 0;
        if (top && left) R = 255;
        else if (top) G = 255;
        else if (left) B = 255;
        else R = G = B = 255;
        uint8_t* p = &bgr[((kH - 1 - r) * kW + c) * 3];
        p[0] = B;
        p[1] = G;
        p[2] = R;
      }
    AVSHOW_rgb24_to_yv12_c(y.data(), u.data(), v.data(), bgr.data(), kW, kH, kW);
  }
};

struct Rgb {
  int r, g, b;
};
Rgb At(const std::vector<uint32_t>& px, int x, int y) {
  const uint32_t p = px[y * kW + x];
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}
bool Near(Rgb a, int r, int g, int b, int tol = 48) {
  return std::abs(a.r - r) <= tol && std::abs(a.g - g) <= tol && std::abs(a.b - b) <= tol;
}

// The host's drawing over the software displayer's picture: a green frame
// where the detection box lies.
int DrawBoxOnDc(int, HDC dc, int, int, uint32_t, uint32_t, int, int, int, intptr_t) {
  auto put = [dc](int x, int y) {
    uint8_t* p = dc->bits + y * dc->pitch + x * 4;
    p[0] = 0;
    p[1] = 255;
    p[2] = 0;
  };
  for (int x = 200; x <= 280; ++x) {
    put(x, 150);
    put(x, 151);
    put(x, 200);
  }
  for (int y = 150; y <= 200; ++y) {
    put(200, y);
    put(280, y);
  }
  return 0;
}

// With AVRENDER_DUMP_DIR set, what was read back is kept as a PPM picture.
void DumpPicture(const std::vector<uint32_t>& px, const char* what) {
  const char* dir = getenv("AVRENDER_DUMP_DIR");
  if (!dir) return;
  std::string name = std::string(dir) + "/" + what + ".ppm";
  for (char& c : name)
    if (c == ' ' || c == ',' || c == '(' || c == ')') c = '_';
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6 %d %d 255\n", kW, kH);
  for (uint32_t p : px) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

bool HasDisplay() { return getenv("DISPLAY") && *getenv("DISPLAY"); }

class XDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
    ResetLibraryState();
    SetVideoDeviceFactory(nullptr);
    SetSoftwareOutputFactory(nullptr);
    AVSHOW_InitializeEx(1);  // starts the SDL output for the SDL displayers
  }
  void TearDown() override {
    if (HasDisplay()) AVSHOW_UnInitialize();
    ResetLibraryState();
  }

  // Opens a displayer of the type on the window and draws the picture with
  // an OSD line and one detection box; returns the kind actually opened.
  int Show(void** h, int type, lunoq::FakeWindow* wnd, const TestPicture& pic) {
    EXPECT_EQ(AVSHOW_DWOpenDrawEx(h, type), 0);
    AVSHOW_DWSetHwnd(*h, wnd);
    AVSHOW_DWAdjustedWnd(*h);
    AVSHOW_DWInitDraw(*h, kW, kH, 0);
    AVSHOW_DWSetOSDText(*h, 0, "OSD 测试 Test", 10, 10, 0, 0x0000FFFF);  // yellow
    AVSHOW_DWSetDisplayCB(*h, 0, DrawBoxOnDc);
    const uint16_t x1[1] = {200}, y1[1] = {150}, x2[1] = {280}, y2[1] = {200}, cls[1] = {2}, dist[1] = {0},
                   zero[1] = {0};
    AVSHOW_DWSetPause(*h, 1);  // keep the box on every picture
    AVSHOW_DWSetAlgInfo(*h, 1, x1, y1, x2, y2, cls, dist, zero, zero, 2);
    AVSHOW_DWSetPause(*h, 0);
    int result = -100;
    for (int i = 0; i < 3; ++i)
      result = AVSHOW_DWDrawYUV420(*h, pic.y.data(), kW, pic.u.data(), pic.v.data(), kW / 2, 0, 0, 0);
    EXPECT_EQ(result, 0);
    AVSHOW_DWSetPause(*h, 1);
    return DisplayerKind(*h);
  }

  void ExpectPicture(lunoq::test::XWindow& xw, void* h, const TestPicture& pic, const char* what) {
    bool ok = false;
    std::string why;
    for (int attempt = 0; attempt < 20 && !ok; ++attempt) {
      if (attempt) AVSHOW_DWDrawYUV420(h, pic.y.data(), kW, pic.u.data(), pic.v.data(), kW / 2, 0, 0, 0);
      const std::vector<uint32_t> px = xw.Grab();
      why.clear();
      if (!Near(At(px, 80, 90), 255, 0, 0)) why += " red quadrant";
      if (!Near(At(px, 240, 60), 0, 255, 0)) why += " green quadrant";
      if (!Near(At(px, 80, 180), 0, 0, 255)) why += " blue quadrant";
      if (!Near(At(px, 300, 230), 255, 255, 255)) why += " white quadrant";
      int yellow = 0;
      for (int y = 5; y < 60; ++y)
        for (int x = 10; x < 160; ++x) {
          const Rgb c = At(px, x, y);
          if (c.r > 180 && c.g > 180 && c.b < 100) ++yellow;
        }
      if (yellow < 20) why += " OSD line";
      int boxEdge = 0;
      for (int x = 215; x < 265; ++x)
        if (Near(At(px, x, 150), 0, 255, 0, 80)) ++boxEdge;
      if (boxEdge < 40) why += " detection box";
      ok = why.empty();
      if (ok) DumpPicture(px, what);
    }
    EXPECT_TRUE(ok) << what << ": missing" << why;
  }
};

TEST(OsdFont, CoversChinese) {
  const std::string file = SelectOSDFontFile();
  ASSERT_FALSE(file.empty());
  struct stat st;
  if (stat("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", &st) == 0) {
    EXPECT_NE(file.find("wqy"), std::string::npos) << file;
  }
}

TEST_F(XDisplay, SdlDisplayerDrawsIntoTheWindow) {
  lunoq::test::XWindow xw(1200, 0, kW, kH);
  ASSERT_TRUE(xw.Ok());
  lunoq::FakeWindow wnd(kW, kH, xw.Id());
  TestPicture pic;
  void* h = nullptr;
  EXPECT_EQ(Show(&h, AVSHOW_TYPE_SDL, &wnd, pic), AVSHOW_TYPE_SDL);
  ExpectPicture(xw, h, pic, "SDL");
  AVSHOW_DWFreeDraw(h);
  AVSHOW_DWCloseDraw(h);
}

TEST(SdlTables, OsdPointSizeAndMosaicBlock) {
  const int heights[][2] = {{0, 4}, {59, 4}, {60, 4}, {120, 8}, {600, 40}};
  for (const auto& h : heights) EXPECT_EQ(SDLDisplayer::OsdPointSizeFor(h[0]), h[1]) << h[0];
  const int levels[][2] = {{5, 3}, {1, 3}, {7, 21}, {10, 6}, {50, 15}, {0, 3}, {-4, 3}};
  for (const auto& l : levels) EXPECT_EQ(SDLDisplayer::MosaicBlockFor(l[0]), l[1]) << l[0];
}

int g_decCalls = 0;
int CountDec(const uint8_t*, int, int, int, uint32_t, int format, intptr_t) {
  EXPECT_EQ(format, 3);
  ++g_decCalls;
  return 0;
}

TEST_F(XDisplay, SdlDisplayerStatesAndItsEventsDoNotPileUp) {
  lunoq::test::XWindow xw(1540, 260, kW, kH);
  ASSERT_TRUE(xw.Ok());
  lunoq::FakeWindow wnd(kW, kH, xw.Id());
  TestPicture pic;
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_SDL), 0);
  AVSHOW_DWSetDecCB(h, 0, CountDec);
  AVSHOW_DWSetHwnd(h, &wnd);
  g_decCalls = 0;
  auto draw = [&] { return AVSHOW_DWDrawYUV420(h, pic.y.data(), kW, pic.u.data(), pic.v.data(), kW / 2, 0, 0, 0); };
  EXPECT_EQ(draw(), 1);  // before the first InitDraw
  auto* sdl = static_cast<SDLDisplayer*>(h);
  EXPECT_EQ(sdl->InitDraw(kW, kH, 0), 0);
  EXPECT_EQ(sdl->InitDraw(kW, kH, 0), 1);  // same size: nothing to do
  EXPECT_EQ(sdl->InitDraw(0, kH, 0), 1);
  EXPECT_EQ(draw(), 0);
  EXPECT_EQ(g_decCalls, 1);
  std::cout << "[ NOTE ] SDL renderer: " << sdl->RendererName() << "\n";
  wnd.SetVisible(false);
  EXPECT_EQ(draw(), 1);
  wnd.SetVisible(true);
  for (int i = 0; i < 20; ++i) {
    sdl->InitDraw(i % 2 ? kW : kW / 2, i % 2 ? kH : kH / 2, 0);
    AVSHOW_DWAdjustedWnd(h);
  }
  sdl->InitDraw(kW, kH, 0);
  EXPECT_EQ(draw(), 0);
  {
    CSdlExclusive guard;
    SDL_PumpEvents();
    // None of the displayer's own events wait in SDL's queue.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, kSdlEventResize, kSdlEventRelease), 0);
  }
  EXPECT_EQ(AVSHOW_DWFreeDraw(h), 0);
  EXPECT_EQ(draw(), 1);
  const int before = g_decCalls;
  EXPECT_EQ(draw(), 1);
  EXPECT_EQ(g_decCalls, before);  // nothing shown, no callback
  AVSHOW_DWCloseDraw(h);
}

// The host calls AdjustedWnd on its UI thread after every play message; it
// must not wait for pictures being drawn (16 channels drawing on a software
// GL stack held a UI thread for seconds).
TEST_F(XDisplay, AdjustedWndDoesNotWaitForAPictureBeingDrawn) {
  lunoq::test::XWindow xw(1540, 560, kW, kH);
  ASSERT_TRUE(xw.Ok());
  lunoq::FakeWindow wnd(kW, kH, xw.Id());
  TestPicture pic;
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_SDL), 0);
  AVSHOW_DWSetHwnd(h, &wnd);
  AVSHOW_DWAdjustedWnd(h);
  AVSHOW_DWInitDraw(h, kW, kH, 0);
  auto draw = [&] { return AVSHOW_DWDrawYUV420(h, pic.y.data(), kW, pic.u.data(), pic.v.data(), kW / 2, 0, 0, 0); };
  ASSERT_EQ(draw(), 0);
  std::future<int> drawing;
  std::future<int> adjusted;
  {
    // While the SDL work of the library is held up, a picture's drawing
    // waits inside the displayer.
    CSdlExclusive sdl;
    drawing = std::async(std::launch::async, draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    adjusted = std::async(std::launch::async, [h] { return AVSHOW_DWAdjustedWnd(h); });
    EXPECT_EQ(adjusted.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "AdjustedWnd waited for the picture being drawn";
  }
  EXPECT_EQ(adjusted.get(), 0);
  EXPECT_EQ(drawing.get(), 0);
  EXPECT_EQ(draw(), 0);
  AVSHOW_DWFreeDraw(h);
  AVSHOW_DWCloseDraw(h);
}

TEST_F(XDisplay, AcceleratedDisplayerDrawsIntoTheWindow) {
  lunoq::test::XWindow xw(1540, 0, kW, kH);
  ASSERT_TRUE(xw.Ok());
  lunoq::FakeWindow wnd(kW, kH, xw.Id());
  TestPicture pic;
  void* h = nullptr;
  const int kind = Show(&h, AVSHOW_TYPE_GL, &wnd, pic);
  if (kind != AVSHOW_TYPE_GL) {
    // No OpenGL on this display: the open fell back to SDL for good.
    EXPECT_EQ(kind, AVSHOW_TYPE_SDL);
    EXPECT_EQ(UseSdlFlag(), 1);
    std::cout << "[ NOTE ] no GLX on this display: the accelerated open fell back to SDL\n";
  }
  ExpectPicture(xw, h, pic, kind == AVSHOW_TYPE_GL ? "OpenGL" : "OpenGL fallback (SDL)");
  AVSHOW_DWCloseDraw(h);
}

// A pane smaller than the picture gets the whole picture scaled down, the
// whole picture again once the pane has grown to the picture's size (both
// shaded straight into the window), and the picture scaled up once the
// pane is larger than it (shaded at its own size, then scaled).
TEST_F(XDisplay, AcceleratedDisplayerFollowsThePaneSize) {
  // Pane sizes as num / den of the picture's.
  struct PaneScale {
    int num, den;
  };
  const PaneScale scales[] = {{1, 2}, {1, 1}, {3, 2}};
  lunoq::test::XWindow xw(1400, 300, kW / 2, kH / 2);
  ASSERT_TRUE(xw.Ok());
  lunoq::FakeWindow wnd(kW / 2, kH / 2, xw.Id());
  TestPicture pic;
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_GL), 0);
  if (DisplayerKind(h) != AVSHOW_TYPE_GL) {
    AVSHOW_DWCloseDraw(h);
    GTEST_SKIP() << "no GLX on this display";
  }
  AVSHOW_DWSetHwnd(h, &wnd);
  AVSHOW_DWAdjustedWnd(h);
  AVSHOW_DWInitDraw(h, kW, kH, 0);
  for (const PaneScale& scale : scales) {
    const int paneW = kW * scale.num / scale.den, paneH = kH * scale.num / scale.den;
    if (paneW != xw.Width()) {
      xw.Resize(paneW, paneH);
      wnd.SetSize(paneW, paneH);
      AVSHOW_DWAdjustedWnd(h);
    }
    std::string why = "not drawn";
    for (int attempt = 0; attempt < 20 && !why.empty(); ++attempt) {
      AVSHOW_DWDrawYUV420(h, pic.y.data(), kW, pic.u.data(), pic.v.data(), kW / 2, 0, 0, 0);
      const std::vector<uint32_t> px = xw.Grab();
      // A point of the picture where the pane shows it.
      auto at = [&](int x, int y) {
        const uint32_t p = px[static_cast<size_t>(y * scale.num / scale.den) * xw.Width() + x * scale.num / scale.den];
        return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
      };
      why.clear();
      if (!Near(at(80, 90), 255, 0, 0)) why += " red quadrant";
      if (!Near(at(240, 60), 0, 255, 0)) why += " green quadrant";
      if (!Near(at(80, 180), 0, 0, 255)) why += " blue quadrant";
      if (!Near(at(300, 230), 255, 255, 255)) why += " white quadrant";
    }
    EXPECT_TRUE(why.empty()) << "pane of " << scale.num << "/" << scale.den << " the picture: missing" << why;
  }
  AVSHOW_DWCloseDraw(h);
}

TEST_F(XDisplay, SoftwareDisplayerDrawsIntoTheWindow) {
  lunoq::test::XWindow xw(1200, 260, kW, kH);
  ASSERT_TRUE(xw.Ok());
  lunoq::FakeWindow wnd(kW, kH, xw.Id());
  TestPicture pic;
  void* h = nullptr;
  EXPECT_EQ(Show(&h, AVSHOW_TYPE_SOFTWARE, &wnd, pic), AVSHOW_TYPE_SOFTWARE);
  ExpectPicture(xw, h, pic, "software");
  // The GDI path shows the same picture (two pixels smaller than the window).
  AVSHOW_DWFreeDraw(h);
  AVSHOW_DWInitDraw(h, kW, kH, 1);
  wnd.SetSize(kW + 2, kH + 2);
  AVSHOW_DWAdjustedWnd(h);
  ExpectPicture(xw, h, pic, "software, GDI path");
  AVSHOW_DWCloseDraw(h);
}

TEST_F(XDisplay, FourDisplayersOnFourThreads) {
  const int types[4] = {AVSHOW_TYPE_SDL, AVSHOW_TYPE_GL, AVSHOW_TYPE_SOFTWARE, AVSHOW_TYPE_SDL};
  std::vector<std::unique_ptr<lunoq::test::XWindow>> windows;
  std::vector<std::unique_ptr<lunoq::FakeWindow>> handles;
  for (int i = 0; i < 4; ++i) {
    windows.push_back(std::make_unique<lunoq::test::XWindow>(1200 + (i % 2) * 340, 520 + (i / 2) * 260, kW, kH));
    ASSERT_TRUE(windows.back()->Ok());
    handles.push_back(std::make_unique<lunoq::FakeWindow>(kW, kH, windows.back()->Id()));
  }
  TestPicture pic;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      void* h = nullptr;
      if (AVSHOW_DWOpenDrawEx(&h, types[i]) != 0) {
        ++failures;
        return;
      }
      AVSHOW_DWSetHwnd(h, handles[i].get());
      AVSHOW_DWInitDraw(h, kW, kH, 0);
      for (int f = 0; f < 40; ++f) {
        AVSHOW_DWSetOSDText(h, 5, f % 2 ? "frame" : "帧", 20, 10, 0, 0xFFFFFF);
        AVSHOW_SetColorParams(h, f % 20, 0, 0, 0, 0);
        if (AVSHOW_DWDrawYUV420(h, pic.y.data(), kW, pic.u.data(), pic.v.data(), kW / 2, f, 0, 0) != 0) ++failures;
      }
      AVSHOW_DWFreeDraw(h);
      AVSHOW_DWCloseDraw(h);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
