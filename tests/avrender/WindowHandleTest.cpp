// The window handle type: the test fake and the SDL window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/FakeWindow.h"
#include "platform/SdlWindow.h"
#include "platform/WindowHandle.h"

namespace {

TEST(FakeWindow, SizeLivenessAndMessages) {
  lunoq::FakeWindow w(640, 480, 0x1234);
  int cw = 0, ch = 0;
  ASSERT_TRUE(w.GetClientSize(&cw, &ch));
  EXPECT_EQ(cw, 640);
  EXPECT_EQ(ch, 480);
  EXPECT_EQ(w.NativeWindowId(), 0x1234u);
  const RECT rc = lunoq::ClientRect(&w);
  EXPECT_EQ(rc.right, 640);
  EXPECT_TRUE(w.PostMessage(lunoq::kWmUser + 1, 7, -3));
  // The paint request joins the same queue behind the posted message, so the two come out in that
  // order and the third TakeMessage finds nothing.
  w.Invalidate();
  lunoq::WindowMessage m{};
  ASSERT_TRUE(w.TakeMessage(&m));
  EXPECT_EQ(m.message, lunoq::kWmUser + 1);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, -3);
  ASSERT_TRUE(w.TakeMessage(&m));
  EXPECT_EQ(m.message, lunoq::kWmPaint);
  EXPECT_FALSE(w.TakeMessage(&m));
  w.SetVisible(false);
  EXPECT_FALSE(w.IsVisible());
  // The object outlives its window here: from now on posting and size queries fail, the id reads 0
  // and ClientRect gives a right edge of 0.
  w.Destroy();
  EXPECT_FALSE(lunoq::IsWindow(&w));
  EXPECT_FALSE(w.PostMessage(1, 0, 0));
  EXPECT_FALSE(w.GetClientSize(&cw, &ch));
  EXPECT_EQ(w.NativeWindowId(), 0u);
  EXPECT_EQ(lunoq::ClientRect(&w).right, 0);
  EXPECT_FALSE(lunoq::IsWindow(nullptr));
}

TEST(SdlWindow, TellsItsSizeAndX11Id) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    // The inner block ends the window object's life before SDL_QuitSubSystem shuts down video.
    lunoq::SdlWindow w;
    // Construction alone does not make a live window; Create has to succeed first.
    EXPECT_FALSE(w.IsAlive());
    ASSERT_TRUE(w.Create("test", 200, 100, true));
    int cw = 0, ch = 0;
    ASSERT_TRUE(w.GetClientSize(&cw, &ch));
    EXPECT_EQ(cw, 200);
    EXPECT_EQ(ch, 100);
    EXPECT_NE(w.NativeWindowId(), 0u);
    EXPECT_TRUE(w.IsVisible());
    EXPECT_TRUE(w.PostMessage(lunoq::kWmUser, 1, 2));
    lunoq::WindowMessage m{};
    EXPECT_TRUE(w.TakeMessage(&m));
    EXPECT_EQ(m.lParam, 2);
    // Destroying by hand lets the dead state be checked while the object still exists; its
    // destructor then runs with the window already gone.
    w.Destroy();
    EXPECT_FALSE(w.IsAlive());
    EXPECT_FALSE(w.PostMessage(1, 0, 0));
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
