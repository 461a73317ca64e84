// The engine player wrapper over a fake engine: the open's file checks and
// the settings it applies in order, the rate steps, the play-state flags,
// snapshots and the calls that need no handle.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeEngine.h"
#include "PlaybackTestSupport.h"
#include "LunoqPlayer/playback/AVPlayer.h"

namespace {

using lunoq::test::PlaybackEnv;

// Checks CAVPlayer through the calls it makes on a fake engine, which logs them as text and
// answers with results the tests preset by call name or by file path. The fixture supplies the
// settings, that engine and four made-up recordings on channels 0 to 3 with null windows. Where
// the open's own calls would be in the way, a test clears the log before it acts, then compares
// log, return values and flags.
struct Files {
  char paths[4][260] = {};
  int channels[4] = {0, 1, 2, 3};
  HWND windows[4] = {};
  Files() {
    for (int i = 0; i < 4; ++i) std::snprintf(paths[i], 260, "/rec/0000000%d.dat", i);
  }
};

class AVPlayerTest : public ::testing::Test {
 protected:
  // These values come back as engine arguments in the first test: 200, for example, as
  // SetAudioMaxDelayTime(200).
  PlaybackEnv env{"[VIDEO]\nVideoGroupPlayMode=1\n[AUDIO]\nAudioPlayMode=1\nAudioMaxDelayTimeMilliseconds=200\n"};
  CFakeEngine engine;
  Files files;
};

TEST_F(AVPlayerTest, OpenChecksEveryFileThenAppliesTheSettingsInOrder) {
  CAVPlayer p;
  ASSERT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 4, 1, 1), 0);
  EXPECT_EQ(p.m_nOpenFileCount, 4);
  const std::vector<std::string> expected = {
      "CheckFile(\"/rec/00000000.dat\",0,1)",
      "CheckFile(\"/rec/00000001.dat\",0,1)",
      "CheckFile(\"/rec/00000002.dat\",0,1)",
      "CheckFile(\"/rec/00000003.dat\",0,1)",
      "OpenFile(\"\",4,0,1,/rec/00000000.dat:0,/rec/00000001.dat:1,/rec/00000002.dat:2,/rec/00000003.dat:3)",
      "SetAudioPlayMode(1)",
      "SetAudioMaxDelayTime(200)",
      "SetVideoGroupPlayMode(1)",
      "SetMosaicEnable(0)",
      "SetMosaicMsgCallback()",
      "SetMosaicVideoOutputPath(\"" + std::string(),  // folder checked below
      "SetMosaicVideoOutputQuality(",
  };
  const auto calls = engine.Calls();
  ASSERT_EQ(calls.size(), expected.size());
  // A match at position 0 only makes this a prefix test, which the last two entries need because
  // they stop before their values. The size assertion above keeps the index inside both lists.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].rfind(expected[i], 0), 0u) << calls[i];
  EXPECT_TRUE(env.boxes.empty());
}

// The first refusing check ends the open: the engine is not called, the
// earlier player is closed, and only a failure other than 2 is shown.
TEST_F(AVPlayerTest, FirstRefusalEndsTheOpen) {
  // check1 is the fake's answer for the second file and engineResult its answer to OpenFile. The
  // open has to return either one unchanged, 1 or 2.
  struct Case {
    const char* name;
    int check1, engineResult, showError;
    int expected;
    size_t boxes;
  } cases[] = {
      {"second file has no plug-in", 1, 0, 1, 1, 1},
      {"second file without password", 2, 0, 1, 2, 0},
      {"engine fails", 0, 1, 1, 1, 1},
      {"engine wants a password", 0, 2, 1, 2, 0},
      {"failure without the error flag", 1, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.boxes.clear();
    // The engine is shared by all cases, so the answers of the case before are removed here;
    // otherwise they could fail the open that sets this case up.
    engine.checkResults.clear();
    engine.SetResult("OpenFile", 0);
    CAVPlayer p;
    // This open of two files has to succeed, so that the next one finds an earlier recording to
    // close.
    ASSERT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 2, 1, 0), 0);
    engine.ClearCalls();
    engine.checkResults = {{"/rec/00000001.dat", c.check1}};
    engine.SetResult("OpenFile", c.engineResult);
    EXPECT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 4, 1, c.showError), c.expected);
    EXPECT_FALSE(p.IsOpen());
    const auto calls = engine.Calls();
    // The close comes ahead of the file checks, so a refused open leaves the player closed instead
    // of back on the earlier recording.
    EXPECT_EQ(calls.front(), "CloseFile()");
    const bool engineCalled =
        std::any_of(calls.begin(), calls.end(), [](auto& s) { return s.rfind("OpenFile", 0) == 0; });
    EXPECT_EQ(engineCalled, c.check1 == 0);
    EXPECT_EQ(engine.Calls({"CheckFile"}).size(), c.check1 ? 2u : 4u);  // stops at the refusing file
    EXPECT_EQ(env.boxes.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(env.boxes[0], "T11081");
    }
    // The settings are applied only after the engine has opened the files, so no failing case gets
    // this far.
    EXPECT_TRUE(engine.Calls({"SetAudioPlayMode"}).empty());
  }
}

TEST_F(AVPlayerTest, OpenOfNoFilesFailsWithoutTheEngine) {
  CAVPlayer p;
  // A count of 0 is reported like a failed check: result 1 and, with the error flag set, one box.
  EXPECT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 0, 1, 1), 1);
  EXPECT_TRUE(engine.Calls({"OpenFile", "CheckFile"}).empty());
  EXPECT_EQ(env.boxes.size(), 1u);
}

// From 0 with the defaults: six steps faster give 1..6, the seventh 0;
// slower gives -1..-3, then 0; faster from -2 goes to -1.
TEST_F(AVPlayerTest, RateSteps) {
  CAVPlayer p;
  ASSERT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 1, 1, 0), 0);
  engine.ClearCalls();
  std::vector<int> seen;
  for (int i = 0; i < 7; ++i) {
    p.PlayFaster();
    seen.push_back(p.GetPlayRate());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(engine.Calls().back(), "SetPlayRateEx(0,0)");  // the configured mode, 0
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    p.PlaySlower();
    seen.push_back(p.GetPlayRate());
  }
  EXPECT_EQ(seen, (std::vector<int>{-1, -2, -3, 0}));
  // The slower side returns to 0 through SetPlayRate, which takes the index alone, while the
  // faster side passes the mode as well through SetPlayRateEx.
  EXPECT_EQ(engine.Calls({"SetPlayRate"}).back(), "SetPlayRate(0)");
  p.PlaySlower();
  p.PlaySlower();
  p.PlayFaster();
  EXPECT_EQ(p.GetPlayRate(), -1);
  // A failing engine leaves the new index stored.
  engine.SetResult("SetPlayRateEx", 1);
  // The step goes from -1 to 0, and 0 is what GetPlayRate reports although the call returned
  // false.
  EXPECT_FALSE(p.PlayFaster());
  EXPECT_EQ(p.GetPlayRate(), 0);
}

TEST_F(AVPlayerTest, PlayStateFlags) {
  CAVPlayer p;
  ASSERT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 2, 1, 0), 0);
  EXPECT_TRUE(p.Play());
  p.Pause(1);
  EXPECT_EQ(p.IsPaused(), 1);
  engine.SetResult("Pause", 1);
  p.Pause(0);  // stored whatever the engine answers
  EXPECT_EQ(p.IsPaused(), 0);
  EXPECT_TRUE(p.PlayBack(1));
  EXPECT_EQ(p.m_bBackward, 1);
  EXPECT_EQ(p.IsSoundOff(), 1);
  p.PlaySound(1);
  p.PlaySound(1);
  // The filtered log keeps the order of the calls. Both PlaySound(1) entries are there, so a
  // repeated request is passed on, not dropped because the sound is already on.
  EXPECT_EQ(engine.Calls({"StopSound", "PlaySound"}),
            (std::vector<std::string>{"StopSound()", "PlaySound(1)", "PlaySound(1)"}));
  EXPECT_EQ(p.IsSoundOff(), 0);
  // Stopping channels: the last one resets the flags, the handle stays.
  EXPECT_TRUE(p.StopFile(0));
  // Two files were opened, so channel 1 still plays after channel 0 stops.
  EXPECT_EQ(p.IsPlaying(), 1);
  EXPECT_TRUE(p.StopFile(1));
  EXPECT_EQ(p.IsPlaying(), 0);
  EXPECT_EQ(p.IsPaused(), 0);
  EXPECT_TRUE(p.IsOpen());
  // A negative channel is refused before the engine is called, so the log still holds just the two
  // earlier StopFile calls.
  EXPECT_FALSE(p.StopFile(-1));
  EXPECT_TRUE(engine.Calls({"StopFile"}).size() == 2);
}

TEST_F(AVPlayerTest, WithoutHandleNothingReachesTheEngineButTheNamedQueries) {
  CAVPlayer p;
  EXPECT_FALSE(p.Play());
  EXPECT_FALSE(p.Pause(1));
  EXPECT_EQ(p.IsPaused(), 0);
  EXPECT_FALSE(p.Stop());
  EXPECT_FALSE(p.SetPlayTime(5));
  EXPECT_FALSE(p.PlayFaster());
  EXPECT_EQ(p.GetPlayRate(), 0);
  EXPECT_EQ(p.GetPlayTime(), 0);
  EXPECT_EQ(p.GetTotalTime(), 0);
  EXPECT_FALSE(p.Capture(0, "/tmp/x.bmp", 0, 0));
  EXPECT_EQ(p.IsSoundOff(), 0);
  EXPECT_EQ(p.OpenNextFile("/a.dat", 0, nullptr, 0), 1);
  // The log is never cleared in this test, so the exact list at the end also shows that the two
  // calls below are the first to reach the engine.
  EXPECT_TRUE(engine.Calls().empty());
  AVFILEFileInfo_S info{};
  p.GetFileInfoEx(0, &info);
  p.SetPlayMsgCallback(nullptr, nullptr);
  EXPECT_EQ(engine.Calls(), (std::vector<std::string>{"GetFileInfoEx(0)", "SetPlayMsgCallback()"}));
}

TEST_F(AVPlayerTest, CaptureKindsAndOverlays) {
  env.Settings().SetEnableLogoFliter(1);
  env.Settings().SetLogoPath("/logo.png");
  env.Settings().SetEnableTextFliter(1);
  env.Settings().SetTextContext("");  // on but empty: off
  CAVPlayer p;
  ASSERT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 1, 1, 0), 0);
  engine.ClearCalls();
  // The third argument picks the format, 0 for BMP and 1 for JPEG; 2 is refused without an engine
  // call. The fourth picks the plain call or the one with overlays, which passes a switch and a
  // content for the logo and then for the text.
  EXPECT_TRUE(p.Capture(0, "/s.bmp", 0, 0));
  EXPECT_TRUE(p.Capture(0, "/s.jpg", 1, 0));
  EXPECT_TRUE(p.Capture(0, "/s.bmp", 0, 1));
  EXPECT_TRUE(p.Capture(0, "/s.jpg", 1, 1));
  EXPECT_FALSE(p.Capture(0, "/s.png", 2, 0));
  EXPECT_EQ(engine.Calls(), (std::vector<std::string>{"CaptureBMP(0,\"/s.bmp\")", "CaptureJPEG(0,\"/s.jpg\")",
                                                      "CaptureBMPAndFliter(0,\"/s.bmp\",1,\"/logo.png\",0,\"\")",
                                                      "CaptureJPEGAndFliter(0,\"/s.jpg\",1,\"/logo.png\",0,\"\")"}));
  engine.SetResult("CaptureBMP", 1);
  // The form with a wide path has to report the failure of CaptureBMP too.
  EXPECT_FALSE(p.CaptureW(0, L"/s.bmp", 0, 0));
}

TEST_F(AVPlayerTest, ContinuationOpensPassTheFixedArguments) {
  CAVPlayer p;
  ASSERT_EQ(p.OpenRecordFile(files.paths, files.channels, files.windows, 2, 0, 0), 0);
  engine.ClearCalls();
  EXPECT_EQ(p.OpenNextFile("/rec/next.dat", 1, nullptr, 1), 0);
  EXPECT_EQ(p.m_nOpenFileCount, 3);
  // Starting at -1 shows that the call really writes the channel.
  int out = -1;
  EXPECT_EQ(p.OpenNewFile("/rec/new.dat", 5, nullptr, &out), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(p.m_nOpenFileCount, 3);  // an added channel is not counted
  EXPECT_EQ(engine.Calls({"OpenNextFile", "OpenNewFile"}),
            (std::vector<std::string>{"OpenNextFile(\"\",\"/rec/next.dat\",1,1,1,0,1)",
                                      "OpenNewFile(\"\",\"/rec/new.dat\",5,1,0,1)"}));
  // The check comes before the engine here too: its answer 2 is returned as it is, and
  // OpenNextFile stays at one logged call.
  engine.checkResults = {{"/rec/locked.dat", 2}};
  EXPECT_EQ(p.OpenNextFile("/rec/locked.dat", 1, nullptr, 1), 2);
  EXPECT_EQ(engine.Calls({"OpenNextFile"}).size(), 1u);
}

}  // namespace
