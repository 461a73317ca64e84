// The loading overlay offscreen: nested phases, when it appears and hides,
// which phase disables and enables the registered main window, and a worker
// asking to enable the main window while the UI thread is blocked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

#include "LunoqPlayer/services/Messages.h"
#include "platform/ProgramDir.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/PictureEx.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::test::Spin;
using lunoq::test::SpinUntil;

TEST(ShowLoading, ShowAndHideOnceEach) {
  CShowLoading loading;
  EXPECT_EQ(loading.Show(), 1);
  EXPECT_EQ(loading.Show(), 0);
  EXPECT_EQ(loading.Hide(), 1);
  EXPECT_EQ(loading.Hide(), 0);
  // without an overlay every call is harmless
  loading.SetTextId(70005);
  loading.Finish();
  EXPECT_EQ(loading.SetTimeout(10), 0);
  EXPECT_FALSE(loading.IsVisible());
}

TEST(ShowLoading, NestedPhasesDisableTheMainWindowOnce) {
  QWidget main;
  main.setGeometry(100, 80, 800, 600);
  main.show();
  CShowLoading::SetMainWnd(lunoq::ui::HandleOf(&main));
  CShowLoading loading;
  loading.Show();
  // A text gets "..." unless it has it.
  loading.SetText("Loading...");
  EXPECT_EQ(loading.Dialog()->Text(), "Loading...");
  loading.SetText("/media/rec");
  loading.SetTextId(0);  // keeps the text
  EXPECT_EQ(loading.Dialog()->Text(), "/media/rec...");
  EXPECT_FALSE(main.isEnabled());
  EXPECT_FALSE(loading.IsVisible());  // appears after 100 ms
  ASSERT_TRUE(SpinUntil([&] { return loading.IsVisible(); }, 30000));
  // centred over the main window
  EXPECT_EQ(loading.Dialog()->geometry().center(), main.frameGeometry().center());
  // The theme's spinning picture plays while the box shows.
  if (QFile::exists(QString::fromStdString(lunoq::ProgramDir() + "Theme/loading.gif"))) {
    ASSERT_NE(loading.Dialog()->Picture(), nullptr);
    EXPECT_EQ(loading.Dialog()->Picture()->FrameCount(), 12);
    EXPECT_TRUE(loading.Dialog()->Picture()->IsPlaying());
  }
  const int step = loading.Dialog()->AnimationStep();
  Spin(300);
  EXPECT_NE(loading.Dialog()->AnimationStep(), step);  // it animates while the UI thread is free
  loading.SetTextId(0);
  loading.Finish();
  Spin(50);
  EXPECT_TRUE(loading.IsVisible());
  EXPECT_FALSE(main.isEnabled());
  loading.Finish();
  EXPECT_TRUE(main.isEnabled());
  ASSERT_TRUE(SpinUntil([&] { return !loading.IsVisible(); }, 30000));
  // Finish without a phase enables the main window
  main.setEnabled(false);
  loading.Finish();
  EXPECT_TRUE(main.isEnabled());
  // a short phase never shows the overlay
  loading.SetTextId(0);
  loading.Finish();
  Spin(250);
  EXPECT_FALSE(loading.IsVisible());
  CShowLoading::SetMainWnd(nullptr);
  // no main window: nothing is disabled
  QWidget other;
  loading.SetTextId(0);
  EXPECT_TRUE(other.isEnabled());
  loading.Finish();
}

TEST(ShowLoading, OverlayStaysAtLeastHalfASecond) {
  CShowLoading loading;
  loading.Show();
  loading.SetTextId(0);
  ASSERT_TRUE(SpinUntil([&] { return loading.IsVisible(); }, 30000));
  QElapsedTimer t;
  t.start();
  loading.Finish();
  ASSERT_TRUE(SpinUntil([&] { return !loading.IsVisible(); }, 30000));
  EXPECT_GE(t.elapsed(), 300);  // the rest of the 500 ms after it appeared
}

TEST(ShowLoading, WorkerAgainstABlockedUiThreadPostsAfterTheTimeout) {
  QWidget main;
  main.show();
  lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(&main);
  handle->SetHandler(WM_ENABLE_MAIN_WND, [&main](uintptr_t w, intptr_t) {
    main.setEnabled(w != 0);
    return intptr_t{1};
  });
  CShowLoading::SetMainWnd(handle);
  std::atomic<int> result{-1};
  std::atomic<long long> tookMs{0};
  std::thread worker([&] {
    const auto start = std::chrono::steady_clock::now();
    result = CShowLoading::EnableMainWnd(0);
    tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(3600));  // the UI thread is busy
  worker.join();
  EXPECT_EQ(result.load(), 1);  // posted
  EXPECT_GE(tookMs.load(), 2900);
  EXPECT_LT(tookMs.load(), 6000);
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(SpinUntil([&] { return !main.isEnabled(); }, 30000));  // handled once the UI thread runs
  // a worker against a free UI thread is answered by the send
  std::thread quick([&] { result = CShowLoading::EnableMainWnd(1); });
  EXPECT_TRUE(SpinUntil([&] { return main.isEnabled(); }, 30000));
  quick.join();
  EXPECT_EQ(result.load(), 1);
  CShowLoading::SetMainWnd(nullptr);
}

}  // namespace
