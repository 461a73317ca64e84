// The back-end choice of the interface: SDL when asked for, the accelerated
// displayer when the probe finds it usable, the software displayer when the
// probe rules it out, and the one-way fallback to SDL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "avrender/AvRenderLib.h"
#include "avrender/MemoryDevice.h"
#include "avrender/avrender.h"

using namespace avrender;

namespace {

std::shared_ptr<MemoryDevice::Script> g_script;
std::unique_ptr<IVideoDevice> MakeDevice() { return std::make_unique<MemoryDevice>(g_script); }

class BackendChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL needs a video driver; without a display the offscreen one serves.
    if (!getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ResetLibraryState();
    g_script = std::make_shared<MemoryDevice::Script>();
    SetVideoDeviceFactory(MakeDevice);
  }
  void TearDown() override {
    AVSHOW_UnInitialize();
    SetVideoDeviceFactory(nullptr);
    ResetLibraryState();
  }
  int OpenKind() {
    void* h = nullptr;
    if (AVSHOW_DWOpenDraw(&h) != 0 || !h) return -1;
    const int kind = DisplayerKind(h);
    AVSHOW_DWCloseDraw(h);
    return kind;
  }
};

TEST_F(BackendChoice, SdlWhenAskedFor) {
  EXPECT_EQ(AVSHOW_InitializeEx(1), 0);
  EXPECT_EQ(OpenKind(), AVSHOW_TYPE_SDL);
  EXPECT_EQ(g_script->devicesCreated, 0);  // the accelerated output is not looked at
  EXPECT_EQ(AVSHOW_UnInitialize(), 0);
}

TEST_F(BackendChoice, AcceleratedWhenTheProbeSucceeds) {
  EXPECT_EQ(AVSHOW_InitializeEx(0), 0);
  EXPECT_EQ(NoAcceleratedFlag(), 0);
  EXPECT_EQ(g_script->devicesCreated, 1);  // the 100 x 100 trial
  EXPECT_EQ(g_script->bbWidth, 100);
  EXPECT_EQ(OpenKind(), AVSHOW_TYPE_GL);
  EXPECT_EQ(AVSHOW_UnInitialize(), 1);
}

TEST_F(BackendChoice, SoftwareWhenTheProbeFails) {
  g_script->failDevice = true;
  AVSHOW_Initialize();
  EXPECT_EQ(NoAcceleratedFlag(), 1);
  EXPECT_EQ(OpenKind(), AVSHOW_TYPE_SOFTWARE);
  EXPECT_EQ(OpenKind(), AVSHOW_TYPE_SOFTWARE);
}

TEST_F(BackendChoice, FailedAcceleratedOpenFallsBackToSdlForGood) {
  AVSHOW_InitializeEx(0);
  g_script->failObject = true;
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_GL), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DisplayerKind(h), AVSHOW_TYPE_SDL);
  AVSHOW_DWCloseDraw(h);
  EXPECT_EQ(UseSdlFlag(), 1);
  g_script->failObject = false;  // even a working device is not tried again
  EXPECT_EQ(OpenKind(), AVSHOW_TYPE_SDL);
  EXPECT_EQ(AVSHOW_UnInitialize(), 0);
}

TEST_F(BackendChoice, FallbackWithoutWorkingSdlReportsFailure) {
  // SDL cannot start with a video driver that does not exist.
  const char* old = getenv("SDL_VIDEODRIVER");
  const std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  g_script->failObject = true;
  void* h = nullptr;
  EXPECT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_GL), 1);
  EXPECT_EQ(h, nullptr);
  if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
}

TEST_F(BackendChoice, OpenWithoutOutPointerFails) {
  EXPECT_EQ(AVSHOW_DWOpenDrawEx(nullptr, AVSHOW_TYPE_SOFTWARE), 1);
  EXPECT_EQ(AVSHOW_WVOpenWave(nullptr), 1);
}

TEST_F(BackendChoice, DrawReturnsTheBackEndsResult) {
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_DWOpenDrawEx(&h, AVSHOW_TYPE_GL), 0);
  ASSERT_EQ(DisplayerKind(h), AVSHOW_TYPE_GL);
  uint8_t y[16 * 8] = {0}, u[32] = {0}, v[32] = {0};
  EXPECT_EQ(AVSHOW_DWDrawYUV420(h, y, 16, u, v, 8, 0, 0, 0), AVSHOW_GL_NOT_INITIALIZED);
  AVSHOW_DWInitDraw(h, 16, 8, 0);
  EXPECT_EQ(AVSHOW_DWDrawYUV420(h, y, 16, u, v, 8, 0, 0, 0), AVSHOW_GL_OK);
  AVSHOW_DWCloseDraw(h);
}

}  // namespace
