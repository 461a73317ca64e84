// The real run: a 4-channel group from our writer plays through the engine's
// exports into four real SDL windows on the X display the test command
// starts; each window is read back from the X server and must show its own
// channel's colour, and a later read-back must show the picture moved on.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ColourGroup.h"
#include "platform/SdlWindow.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "support/TempDir.h"
// Last: Xlib's macros would clash with the names above.
#include "support/X11Grab.h"

namespace fs = std::filesystem;
using lunoq::test::TempDir;

namespace {

constexpr int kW = 320, kH = 240;

bool HasDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

using lunoq::test::Rgb;
using lunoq::test::WindowPixels;

WindowPixels Grab(unsigned long window) { return lunoq::test::GrabWindow(window, kW, kH); }

double ColourShare(const WindowPixels& px, const lunoq::test::ChannelColour& c) {
  return lunoq::test::ColourShare(px, {c.r, c.g, c.b});
}

// The first row of the black bar, -1 when there is none.
int BarRow(const WindowPixels& px) {
  if (px.px.empty()) return -1;
  for (int y = 0; y < kH; ++y) {
    const Rgb p = px.At(kW / 2, y);
    if (p.r + p.g + p.b < 90) return y;
  }
  return -1;
}

class RealRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "no X display (the test command starts Xvfb and sets DISPLAY)";
    fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", m_program / "recplug_dat.so");
    chmod((m_program / "recplug_dat.so").c_str(), 0755);
    setenv("LUNOQ_PROGRAM_DIR", m_program.Path().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  }
  void TearDown() override {
    if (!HasDisplay()) return;
    m_windows.clear();
    AVPLAY_UnInitialize();
    unsetenv("LUNOQ_PROGRAM_DIR");
  }

  TempDir m_program;
  TempDir m_data;
  std::vector<std::unique_ptr<lunoq::SdlWindow>> m_windows;
};

}  // namespace

TEST_F(RealRun, FourChannelsPlayIntoFourWindowsEachWithItsOwnPicture) {
  lunoq::test::ColourGroupSpec spec;
  spec.seconds = 30;  // far longer than the run: the pictures are still moving when read back
  spec.width = kW;
  spec.height = kH;
  std::string error;
  const auto paths = lunoq::test::WriteColourGroup(m_data.Path() + "/", spec, &error);
  ASSERT_EQ(paths.size(), 4u) << error;

  HWND handles[4] = {};
  for (int i = 0; i < 4; ++i) {
    auto w = std::make_unique<lunoq::SdlWindow>();
    ASSERT_TRUE(w->Create(("channel " + std::to_string(i)).c_str(), kW, kH, true, &error)) << error;
    // Bottom left of the screen, side by side: clear of the other tests' windows.
    SDL_SetWindowPosition(w->Window(), 10 + i * (kW + 20), 760);
    ASSERT_NE(w->NativeWindowId(), 0u);
    handles[i] = w.get();
    m_windows.push_back(std::move(w));
  }
  char files[4][260] = {};
  for (int i = 0; i < 4; ++i) snprintf(files[i], sizeof files[i], "%s", paths[i].c_str());
  int fileChannels[4] = {0, 1, 2, 3};
  CMulPlay* player = nullptr;
  ASSERT_EQ(AVPLAY_OpenFile("recplug_dat.so", files, fileChannels, handles, 4, nullptr, 0, 0, &player), 0);
  ASSERT_EQ(AVPLAY_GetCount(player), 4);
  ASSERT_EQ(AVPLAY_Play(player), 0);

  // Each window shows its channel's colour (bounded wait), and none shows another's.
  std::vector<int> firstBar(4, -1);
  for (int ch = 0; ch < 4; ++ch) {
    double share = 0;
    WindowPixels px;
    for (int attempt = 0; attempt < 200 && share < 0.8; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      px = Grab(m_windows[ch]->NativeWindowId());
      share = ColourShare(px, lunoq::test::kChannelColours[ch]);
    }
    EXPECT_GE(share, 0.8) << "window " << ch << " does not show its channel's colour";
    for (int other = 0; other < 4; ++other) {
      if (other != ch) {
        EXPECT_LT(ColourShare(px, lunoq::test::kChannelColours[other]), 0.2) << ch << " " << other;
      }
    }
    firstBar[ch] = BarRow(px);
  }
  // A second later the pictures have moved on: the bar is elsewhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  for (int ch = 0; ch < 4; ++ch) {
    bool moved = false;
    for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
      const int bar = BarRow(Grab(m_windows[ch]->NativeWindowId()));
      moved = bar >= 0 && bar != firstBar[ch];
      if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(moved) << "window " << ch << " stands still (bar at row " << firstBar[ch] << ")";
  }
  int ms = 0;
  EXPECT_EQ(AVPLAY_GetPlayTime(player, &ms), 0);
  EXPECT_GT(ms, 500);
  std::string counts;
  for (int ch = 0; ch < 4; ++ch) counts += " " + std::to_string(player->Channel(ch)->DisplayedCount());
  std::cout << "[ NOTE ] pictures shown per channel:" << counts << " in " << ms << " ms of play\n";
  EXPECT_EQ(AVPLAY_Stop(player), 0);
  EXPECT_EQ(AVPLAY_CloseFile(player), 0);
}
