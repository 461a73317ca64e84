// Loads the library as the engine does, by name from the program folder,
// and checks the whole exported interface and the null-handle rule.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avrender/avrender.h"

namespace {

// Loads libavrender.so with dlopen for each test and reaches its functions only by exported name,
// with the header supplying just their types. The tests check that the names in this table
// resolve, that calls taking a handle return 1 when it is null, and that the calls without a
// handle give fixed results. The last test opens a real software displayer and follows its colour
// records from opening to closing.
const char* const kNames[] = {
    "AVSHOW_Initialize",          "AVSHOW_InitializeEx",     "AVSHOW_UnInitialize",    "AVSHOW_DWOpenDraw",
    "AVSHOW_DWOpenDrawEx",        "AVSHOW_DWCloseDraw",      "AVSHOW_DWInitDraw",      "AVSHOW_DWFreeDraw",
    "AVSHOW_DWDrawYUV420",        "AVSHOW_DWSetHwnd",        "AVSHOW_DWSetHwndEx",     "AVSHOW_DWAdjustedWnd",
    "AVSHOW_DWSetPlayRect",       "AVSHOW_DWSetIndex",       "AVSHOW_DWSetMirrorMode", "AVSHOW_DWSetPause",
    "AVSHOW_DWSetZoom",           "AVSHOW_DWSetRClickPt",    "AVSHOW_DWSetOSDText",    "AVSHOW_DWSetAlgInfo",
    "AVSHOW_DWSetMosaicFlag",     "AVSHOW_DWSetMosaicLevel", "AVSHOW_DWSetMosaics",    "AVSHOW_DWSetMosaicAreaScale",
    "AVSHOW_DWUpdateMosaics",     "AVSHOW_DWSetDecCB",       "AVSHOW_DWSetDisplayCB",  "AVSHOW_DWSetDrawYUV420CB",
    "AVSHOW_DWSetFlashWndCB",     "AVSHOW_SetColorParams",   "AVSHOW_GetColorParams",  "AVSHOW_GetColorParamsEx",
    "AVSHOW_GetColorParamsRange", "AVSHOW_WVOpenWave",       "AVSHOW_WVCloseWave",     "AVSHOW_WVSetWaveFormat",
    "AVSHOW_WVSetWriteWaveCB",    "AVSHOW_WVPlayWave",       "AVSHOW_WVPauseWave",     "AVSHOW_WVStopWave",
    "AVSHOW_WVSetVolume",         "AVSHOW_rgb24_to_yv12_c",  "AVSHOW_yv12_to_rgb24_c"};

class ApiTest : public ::testing::Test {
 protected:
  // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency
  // fails here with the text of dlerror and not later in the middle of a call. RTLD_LOCAL keeps
  // its symbols out of the global scope, so the tests have to go through dlsym.
  void SetUp() override {
    const std::string path = std::string(LUNOQ_PROGRAM_FOLDER) + "/libavrender.so";
    m_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_lib, nullptr) << dlerror();
  }
  // TearDown also runs when the assertion in SetUp has failed, so the handle may still be null.
  void TearDown() override {
    if (m_lib) dlclose(m_lib);
  }
  // Turns the address found by dlsym into a function pointer of type F. Callers pass decltype of
  // the declared function, so arguments are checked against the header although nothing is linked.
  // A name that is not exported gives a null pointer, and calling it would crash the test; the
  // export test reports such a name without calling it.
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(dlsym(m_lib, name));
  }
  void* m_lib = nullptr;
};

TEST_F(ApiTest, ExportsAllFortyThreeNames) {
  // Guards the table itself: a name dropped from it by accident would otherwise just go unchecked.
  // A new export needs both a new entry and a new count.
  EXPECT_EQ(std::size(kNames), 43u);
  // EXPECT and not ASSERT, so one run lists all the missing names.
  for (const char* name : kNames) EXPECT_NE(dlsym(m_lib, name), nullptr) << name;
}

TEST_F(ApiTest, EveryHandleCallWithNullHandleGivesOne) {
  std::vector<std::pair<const char*, int>> results;
  // Stores each result under a short name. The comparison comes in one loop at the end, where that
  // name tells which call gave something other than 1.
  auto add = [&](const char* n, int r) { results.emplace_back(n, r); };
  // The other arguments are mostly plausible values, such as a real rectangle and real planes, so
  // the null handle is the likely cause of a refusal.
  RECT rc{0, 0, 1, 1};
  uint8_t plane[16] = {0};
  // The open calls take the address of a handle, so null here means that there is no place to
  // store the new displayer. They follow the same rule as the calls that take the handle itself.
  add("DWOpenDraw", Get<decltype(&AVSHOW_DWOpenDraw)>("AVSHOW_DWOpenDraw")(nullptr));
  add("DWOpenDrawEx", Get<decltype(&AVSHOW_DWOpenDrawEx)>("AVSHOW_DWOpenDrawEx")(nullptr, 2));
  add("DWCloseDraw", Get<decltype(&AVSHOW_DWCloseDraw)>("AVSHOW_DWCloseDraw")(nullptr));
  add("DWInitDraw", Get<decltype(&AVSHOW_DWInitDraw)>("AVSHOW_DWInitDraw")(nullptr, 4, 4, 0));
  add("DWFreeDraw", Get<decltype(&AVSHOW_DWFreeDraw)>("AVSHOW_DWFreeDraw")(nullptr));
  add("DWDrawYUV420",
      Get<decltype(&AVSHOW_DWDrawYUV420)>("AVSHOW_DWDrawYUV420")(nullptr, plane, 4, plane, plane, 2, 1, 2, 3));
  add("DWSetHwnd", Get<decltype(&AVSHOW_DWSetHwnd)>("AVSHOW_DWSetHwnd")(nullptr, nullptr));
  add("DWSetHwndEx", Get<decltype(&AVSHOW_DWSetHwndEx)>("AVSHOW_DWSetHwndEx")(nullptr, nullptr, 0, 1));
  add("DWAdjustedWnd", Get<decltype(&AVSHOW_DWAdjustedWnd)>("AVSHOW_DWAdjustedWnd")(nullptr));
  add("DWSetPlayRect", Get<decltype(&AVSHOW_DWSetPlayRect)>("AVSHOW_DWSetPlayRect")(nullptr, &rc));
  add("DWSetIndex", Get<decltype(&AVSHOW_DWSetIndex)>("AVSHOW_DWSetIndex")(nullptr, 1));
  add("DWSetMirrorMode", Get<decltype(&AVSHOW_DWSetMirrorMode)>("AVSHOW_DWSetMirrorMode")(nullptr, 1));
  add("DWSetPause", Get<decltype(&AVSHOW_DWSetPause)>("AVSHOW_DWSetPause")(nullptr, 1));
  add("DWSetZoom", Get<decltype(&AVSHOW_DWSetZoom)>("AVSHOW_DWSetZoom")(nullptr, 1, 1, 2));
  add("DWSetRClickPt", Get<decltype(&AVSHOW_DWSetRClickPt)>("AVSHOW_DWSetRClickPt")(nullptr, 1, 1));
  add("DWSetOSDText", Get<decltype(&AVSHOW_DWSetOSDText)>("AVSHOW_DWSetOSDText")(nullptr, 0, "x", 1, 1, 0, 0));
  // One entry is enough because the count passed with the arrays is 1.
  const uint16_t a[1] = {1};
  add("DWSetAlgInfo",
      Get<decltype(&AVSHOW_DWSetAlgInfo)>("AVSHOW_DWSetAlgInfo")(nullptr, 1, a, a, a, a, a, a, a, a, 1));
  add("DWSetMosaicFlag", Get<decltype(&AVSHOW_DWSetMosaicFlag)>("AVSHOW_DWSetMosaicFlag")(nullptr, 1));
  add("DWSetMosaicLevel", Get<decltype(&AVSHOW_DWSetMosaicLevel)>("AVSHOW_DWSetMosaicLevel")(nullptr, 1));
  add("DWSetMosaics", Get<decltype(&AVSHOW_DWSetMosaics)>("AVSHOW_DWSetMosaics")(nullptr, rc));
  add("DWSetMosaicAreaScale",
      Get<decltype(&AVSHOW_DWSetMosaicAreaScale)>("AVSHOW_DWSetMosaicAreaScale")(nullptr, 0, 0, 1, 1));
  add("DWUpdateMosaics", Get<decltype(&AVSHOW_DWUpdateMosaics)>("AVSHOW_DWUpdateMosaics")(nullptr, 1));
  add("DWSetDecCB", Get<decltype(&AVSHOW_DWSetDecCB)>("AVSHOW_DWSetDecCB")(nullptr, 0, nullptr));
  add("DWSetDisplayCB", Get<decltype(&AVSHOW_DWSetDisplayCB)>("AVSHOW_DWSetDisplayCB")(nullptr, 0, nullptr));
  add("DWSetDrawYUV420CB", Get<decltype(&AVSHOW_DWSetDrawYUV420CB)>("AVSHOW_DWSetDrawYUV420CB")(nullptr, 0, nullptr));
  add("DWSetFlashWndCB", Get<decltype(&AVSHOW_DWSetFlashWndCB)>("AVSHOW_DWSetFlashWndCB")(nullptr, 0, nullptr));
  // All outputs share one variable, since only the return value matters here.
  int b = 0;
  add("SetColorParams", Get<decltype(&AVSHOW_SetColorParams)>("AVSHOW_SetColorParams")(nullptr, 1, 1, 1, 1, 0));
  add("GetColorParams", Get<decltype(&AVSHOW_GetColorParams)>("AVSHOW_GetColorParams")(nullptr, &b, &b, &b, &b));
  add("GetColorParamsEx",
      Get<decltype(&AVSHOW_GetColorParamsEx)>("AVSHOW_GetColorParamsEx")(nullptr, &b, &b, &b, &b, 0));
  add("WVOpenWave", Get<decltype(&AVSHOW_WVOpenWave)>("AVSHOW_WVOpenWave")(nullptr));
  add("WVCloseWave", Get<decltype(&AVSHOW_WVCloseWave)>("AVSHOW_WVCloseWave")(nullptr));
  // A consistent PCM format: one channel of 16 bits makes 2 bytes a sample, and 8000 samples a
  // second make 16000 bytes a second.
  WAVEFORMATEX f{1, 1, 8000, 16000, 2, 16, 0};
  add("WVSetWaveFormat", Get<decltype(&AVSHOW_WVSetWaveFormat)>("AVSHOW_WVSetWaveFormat")(nullptr, &f, 1280));
  add("WVSetWriteWaveCB", Get<decltype(&AVSHOW_WVSetWriteWaveCB)>("AVSHOW_WVSetWriteWaveCB")(nullptr, 0, nullptr));
  add("WVPlayWave", Get<decltype(&AVSHOW_WVPlayWave)>("AVSHOW_WVPlayWave")(nullptr));
  add("WVPauseWave", Get<decltype(&AVSHOW_WVPauseWave)>("AVSHOW_WVPauseWave")(nullptr, 1));
  add("WVStopWave", Get<decltype(&AVSHOW_WVStopWave)>("AVSHOW_WVStopWave")(nullptr));
  add("WVSetVolume", Get<decltype(&AVSHOW_WVSetVolume)>("AVSHOW_WVSetVolume")(nullptr, 50));
  // The expected value is 1 for drawing, colour and wave calls alike, so a caller can test for a
  // missing handle in the same way everywhere.
  for (const auto& [name, r] : results) EXPECT_EQ(r, 1) << name;
}

TEST_F(ApiTest, CallsWithoutHandle) {
  // Each output pointer may be null. The call then has nothing to store but still reports success
  // with 0, unlike the calls above that need a handle.
  EXPECT_EQ(Get<decltype(&AVSHOW_GetColorParamsRange)>("AVSHOW_GetColorParamsRange")(
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  int v[8] = {0};
  Get<decltype(&AVSHOW_GetColorParamsRange)>("AVSHOW_GetColorParamsRange")(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                                                           &v[6], &v[7]);
  // The eight outputs are four pairs, low limit before high limit: -127 to 127, twice -100 to 100,
  // then -180 to 180. Comparing them as one vector also catches a swapped pair.
  EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{-127, 127, -100, 100, -100, 100, -180, 180}));
  // Without SDL there is nothing to shut down.
  EXPECT_EQ(Get<decltype(&AVSHOW_UnInitialize)>("AVSHOW_UnInitialize")(), 1);
}

TEST_F(ApiTest, SoftwareDisplayerKeepsColourRecords) {
  auto open = Get<decltype(&AVSHOW_DWOpenDrawEx)>("AVSHOW_DWOpenDrawEx");
  auto close = Get<decltype(&AVSHOW_DWCloseDraw)>("AVSHOW_DWCloseDraw");
  auto set = Get<decltype(&AVSHOW_SetColorParams)>("AVSHOW_SetColorParams");
  auto getEx = Get<decltype(&AVSHOW_GetColorParamsEx)>("AVSHOW_GetColorParamsEx");
  void* h = nullptr;
  // Opening returns 0 and stores the handle in h. Both are asserted because the rest of the test
  // would otherwise run on a null handle and see only refusals.
  ASSERT_EQ(open(&h, AVSHOW_TYPE_SOFTWARE), 0);
  ASSERT_NE(h, nullptr);
  // The last argument selects the record. Records 0 and 1 exist and are kept apart, so this call
  // must change record 1 only.
  EXPECT_EQ(set(h, 10, 20, 30, 40, 1), 0);
  EXPECT_EQ(set(h, 1, 2, 3, 4, 2), 1);  // no record 2
  int b = 0, c = 0, s = 0, hue = 0;
  // Reading 10, 20, 30, 40 here also shows that the refused call for record 2 did not spill its 1,
  // 2, 3, 4 into record 1.
  EXPECT_EQ(getEx(h, &b, &c, &s, &hue, 1), 0);
  EXPECT_EQ(std::vector<int>({b, c, s, hue}), (std::vector<int>{10, 20, 30, 40}));
  // The variables still hold the values of record 1, so the zeros must have been written by this
  // call: record 0 keeps its starting values.
  EXPECT_EQ(getEx(h, &b, &c, &s, &hue, 0), 0);
  EXPECT_EQ(std::vector<int>({b, c, s, hue}), (std::vector<int>{0, 0, 0, 0}));
  // An index without a record gives 1, as it does when setting, even though three of the output
  // pointers are null.
  EXPECT_EQ(getEx(h, &b, nullptr, nullptr, nullptr, 5), 1);
  // A draw before the displayer was set up is refused by the back-end.
  uint8_t plane[64] = {0};
  // AVSHOW_DWInitDraw was not called on this handle. The back-end's own code must come through the
  // exported function unchanged, so a caller can tell a displayer that is not ready from a null
  // handle, which gives 1. The 64 bytes cover 8 rows at the stride of 8.
  EXPECT_EQ(Get<decltype(&AVSHOW_DWDrawYUV420)>("AVSHOW_DWDrawYUV420")(h, plane, 8, plane, plane, 4, 0, 0, 0),
            AVSHOW_SW_NOT_READY);
  // The displayer must be closed before TearDown unloads the library, because its code lives
  // there. Closing also has to succeed for a displayer that was opened but not set up for drawing.
  EXPECT_EQ(close(h), 0);
}

}  // namespace
