// The engine table the main program calls through, and the recording
// engine the program's tests put in its place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "playcore/EngineApi.h"
#include "support/RecordingEngine.h"

namespace {

TEST(EngineTable, TheRealBindingUnlessATableIsSet) {
  EXPECT_EQ(&PlayEngine(), &kRealEngine);
  EXPECT_EQ(kRealEngine.AVPLAY_OpenFile, &AVPLAY_OpenFile);
  EXPECT_EQ(kRealEngine.AVPLAY_GetConvertLeftOut, &AVPLAY_GetConvertLeftOut);
  EngineApi other = kRealEngine;
  EXPECT_EQ(SetPlayEngine(&other), &kRealEngine);
  EXPECT_EQ(&PlayEngine(), &other);
  EXPECT_EQ(SetPlayEngine(nullptr), &other);
  EXPECT_EQ(&PlayEngine(), &kRealEngine);
  EXPECT_STREQ(kEngineCallNames[static_cast<size_t>(EngineCall::AVPLAY_SetPlayTime)], "AVPLAY_SetPlayTime");
}

TEST(RecordingEngine, RecordsEachCallWithItsValueArguments) {
  CRecordingEngine engine;
  ASSERT_NE(&PlayEngine(), &kRealEngine);
  const EngineApi& api = PlayEngine();
  auto* player = reinterpret_cast<CMulPlay*>(&engine);
  char plugin[48] = "x";
  int ms = 7;
  const char files[2][260] = {"/a.dat", "/b.dat"};
  int channels[2] = {0, 1};
  api.AVPLAY_SetPlayTimeEx(player, 5, -3);
  api.AVPLAY_ShowOSDText(player, -1, 2, "text", 10, 20, 1, 0xFFFFFFu);
  api.AVPLAY_CheckFile(nullptr, nullptr, 0, 1, plugin, nullptr, nullptr);
  api.AVPLAY_GetPlayTime(player, &ms);
  api.AVPLAY_SetConvertAutoSplitByFps(nullptr, 2.5);
  api.AVPLAY_OpenConvert("p", files, channels, 2, 1, 0, nullptr, 0, nullptr, nullptr, 25, nullptr);
  api.AVPLAY_UnInitialize();
  api.PixelateRect(nullptr, 4, 4, 24, 0, 0, 2, 2, 1, 0);
  const std::vector<std::string> expected = {
      "SetPlayTimeEx(5,-3)",  // the handle is left out, a 64-bit value is whole
      "ShowOSDText(-1,2,\"text\",10,20,1,16777215)",
      "CheckFile(\"(null)\",0,1)",  // out-parameters are left out
      "GetPlayTime()",
      "SetConvertAutoSplitByFps(2.5)",
      "OpenConvert(\"p\",2,1,0,0,25)",
      "UnInitialize()",
      "PixelateRect(4,4,24,0,0,2,2,1,0)",
  };
  EXPECT_EQ(engine.Calls(), expected);
  EXPECT_EQ(ms, 7);  // nothing is written through a pointer without a hook
  EXPECT_EQ(engine.Calls({"GetPlayTime", "UnInitialize"}),
            (std::vector<std::string>{"GetPlayTime()", "UnInitialize()"}));
  engine.ClearCalls();
  EXPECT_TRUE(engine.Calls().empty());
}

TEST(RecordingEngine, AnswersSetValuesAndHooks) {
  CRecordingEngine engine;
  const EngineApi& api = PlayEngine();
  EXPECT_EQ(api.AVPLAY_Play(nullptr), 0);
  EXPECT_EQ(api.AVPLAY_NewMultiConvert(), nullptr);
  EXPECT_FALSE(api.PixelateRect(nullptr, 1, 1, 24, 0, 0, 1, 1, 1, 0));
  engine.SetResult("Play", 3);
  engine.SetResult("PixelateRect", 1);
  int job = 0;
  engine.SetResult("NewMultiConvert", reinterpret_cast<intptr_t>(&job));
  EXPECT_EQ(api.AVPLAY_Play(nullptr), 3);
  EXPECT_TRUE(api.PixelateRect(nullptr, 1, 1, 24, 0, 0, 1, 1, 1, 0));
  EXPECT_EQ(api.AVPLAY_NewMultiConvert(), reinterpret_cast<CAVConvertMulti*>(&job));

  // A hook's answer wins over the set value; it may fill out-parameters,
  // add to its record and call the engine again.
  engine.On<EngineCall::AVPLAY_GetPlayTime>([&](CMulPlay* player, int* ms) {
    *ms = 1234;
    CRecordingEngine::Note("seen");
    return PlayEngine().AVPLAY_Play(player) + 1;
  });
  engine.SetResult("GetPlayTime", 9);
  engine.ClearCalls();
  int ms = 0;
  EXPECT_EQ(api.AVPLAY_GetPlayTime(nullptr, &ms), 4);
  EXPECT_EQ(ms, 1234);
  EXPECT_EQ(engine.Calls(), (std::vector<std::string>{"Play()", "GetPlayTime(seen)"}));
}

// Made to pass unhooked calls on, it answers what the real engine answers
// (here its refusals of a null handle) and still records them.
TEST(RecordingEngine, PassesUnhookedCallsToTheRealEngineWhenMadeSo) {
  CRecordingEngine engine(CRecordingEngine::Unhooked::kRealEngine);
  engine.SetResult("Play", 0);
  engine.On<EngineCall::AVPLAY_Stop>([](CMulPlay*) { return 7; });
  EXPECT_EQ(PlayEngine().AVPLAY_Play(nullptr), 1);
  EXPECT_EQ(PlayEngine().AVPLAY_GetConvertLeftOut(nullptr, nullptr, 0), -1);
  EXPECT_EQ(PlayEngine().AVPLAY_Stop(nullptr), 7);
  EXPECT_EQ(engine.Calls(), (std::vector<std::string>{"Play()", "GetConvertLeftOut(0)", "Stop()"}));
}

TEST(RecordingEngine, PutsBackTheTableItReplaced) {
  {
    CRecordingEngine outer;
    {
      CRecordingEngine inner;
      PlayEngine().AVPLAY_Stop(nullptr);
      EXPECT_EQ(inner.Calls().size(), 1u);
    }
    PlayEngine().AVPLAY_Stop(nullptr);
    EXPECT_EQ(outer.Calls(), (std::vector<std::string>{"Stop()"}));
  }
  EXPECT_EQ(&PlayEngine(), &kRealEngine);
}

}  // namespace
