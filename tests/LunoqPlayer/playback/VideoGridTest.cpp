// The video grid over the fake engine, offscreen: layouts, pane mapping,
// the open sequence, the command table and its log codes, seeking and the
// seek buttons, the end of play, time lookups, snapshots, the report, the
// on-screen texts and lamps, zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ctime>

#include "GridTestSupport.h"

namespace {

using lunoq::SystemTime;

constexpr SystemTime kNoon{2024, 5, 3, 2, 11, 50, 0, 0};  // 2024-05-02 11:50:00

// Four .dat files of channels 0 to 3.
ST_GroupInfo DatGroup(SystemTime start = kNoon, int ms = 1200000, const std::string& folder = "/rec/a/") {
  return MakeGroup(start, ms,
                   {{0, folder + "00000000.dat"},
                    {1, folder + "00000001.dat"},
                    {2, folder + "00000002.dat"},
                    {3, folder + "00000003.dat"}});
}

class VideoGrid : public GridTest {
 protected:
  void PlayFirst(const ST_GroupInfo& g) {
    groups = {g};
    engine.fileInfo.stStart = g.item.stStart;
    engine.fileInfo.nDuration = g.item.nDuration;
    ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
    host.log.clear();
  }
};

TEST_F(VideoGrid, LayoutCommandsAndVideoRectangle) {
  for (const ST_LayoutCommand& c : LayoutCommands()) {
    SCOPED_TRACE(c.command);
    host.log.clear();
    Command(c.command);
    EXPECT_EQ(grid->Arrange().GetLayout(), c.layout);
    EXPECT_EQ(env.Settings().ReadInt("VIDEO", "WNDNUM", 0), c.windows);
    EXPECT_EQ(CArrangeWindow::GetLayoutGrid(c.layout, nullptr), c.windows);
    if (c.logCode) {
      ASSERT_EQ(host.log.size(), 1u);
      EXPECT_EQ(host.log[0].first, c.logCode);
    } else {
      EXPECT_TRUE(host.log.empty());
    }
  }
  const RECT docked = grid->GetVideoRect();
  EXPECT_EQ(docked.left, 2);
  EXPECT_EQ(docked.top, 2);
  EXPECT_EQ(docked.right, 798);
  EXPECT_EQ(docked.bottom, 600 - 2 - 71);
  grid->SetCtrlBarFloating(1);
  EXPECT_EQ(grid->GetVideoRect().bottom, 598);
  EXPECT_EQ(grid->GetVideoWnd(25), nullptr);
  EXPECT_EQ(grid->GetVideoWnd(-1), nullptr);
  EXPECT_EQ(grid->GetVideoWnd(24)->property("lunoqControlId").toInt(), 1125);
}

TEST_F(VideoGrid, PaneMapping) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> files;
    bool byChannel;
    std::vector<int> panes;
  } cases[] = {
      {".dat channels 0-3", {{0, "/r/0.dat"}, {1, "/r/1.dat"}, {2, "/r/2.dat"}, {3, "/r/3.dat"}}, true, {0, 1, 2, 3}},
      {".avi by channel", {{0, "/r/0.avi"}, {2, "/r/2.avi"}, {5, "/r/5.avi"}, {9, "/r/9.avi"}}, true, {0, 2, 5, 9}},
      {".avi in file order", {{0, "/r/0.avi"}, {2, "/r/2.avi"}, {5, "/r/5.avi"}, {9, "/r/9.avi"}}, false, {0, 1, 2, 3}},
      {".dat ignores channels",
       {{0, "/r/0.dat"}, {2, "/r/2.dat"}, {5, "/r/5.dat"}, {9, "/r/9.dat"}},
       true,
       {0, 1, 2, 3}},
      {"all on channel 3", {{3, "/r/a.avi"}, {3, "/r/b.avi"}, {3, "/r/c.avi"}}, true, {3}},
      {".DAT is not .dat", {{1, "/r/1.DAT"}, {4, "/r/4.DAT"}}, true, {1, 4}},
      {"no extension", {{0, "/r/file"}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapFilesToPanes(MakeGroup(kNoon, 1000, c.files).item, c.byChannel), c.panes);
  }
}

// An .avi group of channels 0, 2, 5 and 9 opens in panes 0, 2, 5 and 9 of
// the 12-pane layout; an .avi group whose files all report channel 3 opens
// only its first file.
TEST_F(VideoGrid, OpenPlacesFilesInTheirPanes) {
  PlayFirst(MakeGroup(kNoon, 60000, {{0, "/r/0.avi"}, {2, "/r/2.avi"}, {5, "/r/5.avi"}, {9, "/r/9.avi"}}));
  EXPECT_EQ(grid->Arrange().GetLayout(), 36);
  ASSERT_EQ(engine.openedWindows.size(), 4u);
  const int panes[] = {0, 2, 5, 9};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(engine.openedWindows[k], grid->GetVideoWnd(panes[k])->Surface()->Handle());
    EXPECT_EQ(grid->GetVideoWnd(panes[k])->m_nChannel, k);
    EXPECT_EQ(grid->GetWndIndexByChannel(k), panes[k]);
  }
  EXPECT_EQ(grid->GetVideoWnd(1)->m_nChannel, -1);

  engine.ClearCalls();
  PlayFirst(MakeGroup(kNoon, 60000, {{3, "/r/a.avi"}, {3, "/r/b.avi"}}));
  EXPECT_EQ(Opened(), (std::vector<std::string>{"OpenFile(\"\",1,0,1,/r/a.avi:3)"}));
  EXPECT_EQ(grid->GetVideoWnd(3)->m_nChannel, 0);
}

TEST_F(VideoGrid, OpenSequence) {
  env.Settings().WriteInt("VIDEO", "DRIVER", 1);
  std::snprintf(engine.terminal.szText[1], 20, "Driver A");
  PlayFirst(DatGroup());
  const std::vector<std::string> expected = {
      "CheckFile(\"/rec/a/00000000.dat\",0,1)",
      "CheckFile(\"/rec/a/00000003.dat\",0,1)",
      "OpenFile(\"\",4,0,1,/rec/a/00000000.dat:0,/rec/a/00000001.dat:1,/rec/a/00000002.dat:2,/rec/a/00000003.dat:3)",
      "SetAudioPlayMode(1)",
      "SetMosaicVideoOutputQuality(",
      "SetMsgInitDraw(",
      "GetFileInfo()",
      "GetTerminalInfo()",
      "GetIOName()",
      "SetDisplayCallBack()",
      "SetPlayMsgCallback()",
      "SetEndCallBack()",
      "SetMirrorMode(0,0)",
      "SetMirrorMode(3,0)",
      "PlaySound(0)",
      "Play()",
      "SetPlayRateEx(0,0)"};
  const auto calls = engine.Calls();
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < calls.size() && calls[at].rfind(want, 0) != 0) ++at;
    ASSERT_LT(at, calls.size()) << "missing in order: " << want;
  }
  EXPECT_EQ(grid->Arrange().GetLayout(), 20);
  EXPECT_EQ(bar.ranges[kIdProgressBar], std::make_pair(0, 1200000));
  EXPECT_EQ(bar.positions[kIdVolumeBar], 50);
  EXPECT_TRUE(engine.Calls({"ShowOSDText"}).empty());  // the driver line needs a playing group
  grid->ShowDriverOSD();
  EXPECT_EQ(engine.Calls({"ShowOSDText"}),
            (std::vector<std::string>{"ShowOSDText(-1,2,\"Driver A\",60,70,0,16777215)"}));
  EXPECT_EQ(groups[0].item.nDuration, 1200000);
}

// The control bar's commands while a group plays, with their log codes
// ("with file": the group's first path as the entry's text).
TEST_F(VideoGrid, CommandTableLogCodes) {
  struct Case {
    int id;
    int code;  // 0: none
    bool withFile;
  } cases[] = {
      {1117, 27, false}, {1118, 22, true}, {1119, 21, true}, {1120, 23, true}, {1144, 18, true}, {1145, 17, true},
      {1152, 35, true},  {1115, 0, false}, {1129, 0, false}, {1128, 0, false}, {1148, 0, false}, {1149, 0, false},
      {1127, 0, false},  {1154, 0, false}, {1412, 0, false}, {9999, 0, false}, {1116, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PlayFirst(DatGroup());
    Command(c.id);
    if (c.code == 0) {
      EXPECT_TRUE(host.log.empty()) << host.log.front().first;
      continue;
    }
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back().first, c.code);
    EXPECT_EQ(host.log.back().second, c.withFile ? "/rec/a/00000000.dat" : "");
  }
  // Sound: 30 when it goes off, 29 when it comes back.
  PlayFirst(DatGroup());
  Command(1125);
  Command(1125);
  ASSERT_EQ(host.log.size(), 2u);
  EXPECT_EQ(host.log[0].first, 30);
  EXPECT_EQ(host.log[1].first, 29);
}

TEST_F(VideoGrid, StopCommandClosesThePlayer) {
  PlayFirst(DatGroup());
  Command(1116);
  EXPECT_FALSE(grid->Player().IsOpen());
  EXPECT_EQ(bar.playSeconds, 0);
  for (int i = 0; i < kGridPanes; ++i) EXPECT_EQ(grid->GetVideoWnd(i)->m_nChannel, -1);
}

// Typing 12:00:00 while a group from 11:50:00 of 20 minutes plays seeks to
// 600,000 ms and trims the curves to 600 s from the group start; a time of
// day outside it plays the first group covering it, whatever its date.
TEST_F(VideoGrid, JumpToTypedTime) {
  PlayFirst(DatGroup());
  groups.push_back(DatGroup({2024, 6, 1, 7, 13, 0, 0, 0}, 600000, "/rec/b/"));
  engine.ClearCalls();
  bar.jumpHour = 12;
  Command(1332);
  EXPECT_EQ(engine.Calls({"SetPlayTime"}), (std::vector<std::string>{"SetPlayTime(600000)"}));
  EXPECT_EQ(host.trims, (std::vector<int>{600}));
  ASSERT_EQ(host.log.size(), 1u);
  EXPECT_EQ(host.log[0].first, 32);

  engine.ClearCalls();
  bar.jumpHour = 13;
  bar.jumpMinute = 5;
  Command(1332);
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_NE(Opened()[0].find("/rec/b/00000000.dat"), std::string::npos);
  EXPECT_EQ(engine.Calls({"SetPlayTime"}).back(), "SetPlayTime(300000)");
  EXPECT_EQ(grid->GetCurrentGroupIndex(), 1);

  engine.ClearCalls();
  bar.jumpHour = 3;
  Command(1332);
  EXPECT_TRUE(Opened().empty());
}

// "<<" seeks backward and ">>" forward by PlayIFrameSeconds every 40 ms.
TEST_F(VideoGrid, SeekButtons) {
  env.Settings().WriteInt("VIDEO", "PlayIFrameSeconds", 10);
  struct Case {
    int id;
    const char* first;
  } cases[] = {{1334, "SetPlayTime(50000)"}, {1335, "SetPlayTime(70000)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PlayFirst(DatGroup());
    engine.playTimeMs = 60000;
    engine.ClearCalls();
    Command(c.id);
    EXPECT_TRUE(grid->IsSeekLoopRunning());
    ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !engine.Calls({"SetPlayTime"}).empty(); }, 30000));
    EXPECT_EQ(engine.Calls({"SetPlayTime"}).front(), c.first);
    Command(c.id);  // a second press while a loop runs starts nothing
    Command(1116);
    EXPECT_FALSE(grid->IsSeekLoopRunning());
  }
}

TEST_F(VideoGrid, SliderSeeksAndStepsBackward) {
  // Nothing plays: a click does nothing.
  bar.SetRange(kIdProgressBar, 0, 1000);
  bar.SetPos(kIdProgressBar, 500);
  SendMessage(grid->Handle(), WM_SLIDER_CLICK, kIdProgressBar, 0);
  EXPECT_TRUE(engine.Calls({"SetPlayTime"}).empty());

  PlayFirst(DatGroup());
  engine.ClearCalls();
  bar.SetPos(kIdProgressBar, 90000);
  SendMessage(grid->Handle(), WM_SLIDER_CLICK, kIdProgressBar, 0);
  EXPECT_EQ(engine.Calls({"SetPlayTime"}), (std::vector<std::string>{"SetPlayTime(90000)"}));
  EXPECT_EQ(host.trims.back(), 90);
  EXPECT_EQ(bar.playSeconds, 90);

  // Dragging while playing only refreshes the display; while paused the picture follows.
  engine.ClearCalls();
  engine.playTimeMs = 91000;
  bar.SetPos(kIdProgressBar, 120000);
  SendMessage(grid->Handle(), WM_SLIDER_CHANGED, kIdProgressBar, 0);
  EXPECT_TRUE(engine.Calls({"SetPlayTime"}).empty());
  EXPECT_EQ(bar.playSeconds, 91);
  grid->SetPause(1);
  EXPECT_EQ(grid->GetVideoWnd(0)->Surface()->m_bMagnifierOn, 1);  // the pause's stills
  bar.SetPos(kIdProgressBar, 120000);
  SendMessage(grid->Handle(), WM_SLIDER_CHANGED, kIdProgressBar, 0);
  EXPECT_EQ(engine.Calls({"SetPlayTime"}), (std::vector<std::string>{"SetPlayTime(120000)"}));
  // The stills would hide the sought picture: they are taken away.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(grid->GetVideoWnd(p)->Surface()->m_bMagnifierOn, 0) << p;

  // A jump back inside the first step does nothing.
  engine.ClearCalls();
  engine.playTimeMs = 9000;
  grid->JumpBackward();
  EXPECT_TRUE(engine.Calls({"SetPlayTime"}).empty());
  engine.playTimeMs = 25000;
  grid->JumpBackward();
  EXPECT_EQ(engine.Calls({"SetPlayTime"}), (std::vector<std::string>{"SetPlayTime(15000)"}));
}

TEST_F(VideoGrid, SpeedAndSteps) {
  PlayFirst(DatGroup());
  for (int i = 0; i < 3; ++i) Command(1144);
  EXPECT_EQ(bar.speed, 3);
  Command(1145);
  EXPECT_EQ(bar.speed, 2);
  engine.ClearCalls();
  grid->StepForward();  // playing: a jump of PlayIFrameSeconds
  EXPECT_EQ(engine.Calls({"SetPlayTime", "PausePlayFrames"}).front().rfind("SetPlayTime(", 0), 0u);
  grid->SetPause(1);
  engine.ClearCalls();
  grid->StepForward();
  EXPECT_EQ(engine.Calls({"PausePlayFrames"}), (std::vector<std::string>{"PausePlayFrames(-1,1)"}));
  // The play button during backward play restarts forward play at the same moment.
  grid->SetPause(0);
  grid->PlayBackward();
  engine.playTimeMs = 42000;
  engine.ClearCalls();
  grid->PlayPause();
  EXPECT_EQ(engine.Calls({"Stop", "Play", "SetPlayTime"}).back(), "SetPlayTime(42000)");
  EXPECT_EQ(grid->Player().m_bBackward, 0);
}

TEST_F(VideoGrid, EndOfPlayContinuations) {
  // The next group starts at the carried speed.
  groups = {DatGroup(), DatGroup({2024, 5, 3, 2, 12, 30, 0, 0}, 60000, "/rec/b/")};
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  Command(1144);
  Command(1144);
  engine.ClearCalls();
  engine.FireEnd();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !Opened().empty(); }, 30000));
  EXPECT_NE(Opened()[0].find("/rec/b/"), std::string::npos);
  EXPECT_EQ(grid->GetCurrentGroupIndex(), 1);
  EXPECT_EQ(engine.Calls({"SetPlayRateEx"}).back(), "SetPlayRateEx(2,0)");

  // The last group ends: the grid stops, the time shows 0 and the speed is dropped.
  engine.ClearCalls();
  engine.FireEnd();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !grid->Player().IsOpen(); }, 30000));
  Pump();
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(bar.playSeconds, 0);

  // An end posted by a group that is closed since does nothing to the next.
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  engine.FireEnd();
  grid->PlayGroupByIndex(0, 1);  // reopened before the end is handled
  engine.ClearCalls();
  Pump(100);
  EXPECT_TRUE(grid->Player().IsOpen());
  EXPECT_TRUE(Opened().empty());
}

TEST_F(VideoGrid, EndOfPlayBackward) {
  groups = {DatGroup(), DatGroup({2024, 5, 3, 2, 12, 30, 0, 0}, 60000, "/rec/b/")};
  ASSERT_EQ(grid->PlayGroupByIndex(1, 1), 1);
  grid->PlayBackward();
  engine.ClearCalls();
  engine.FireEnd();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !Opened().empty(); }, 30000));
  EXPECT_NE(Opened()[0].find("/rec/a/"), std::string::npos);
  EXPECT_EQ(grid->Player().m_bBackward, 0);  // the group before plays forward from its start
  grid->PlayBackward();
  engine.ClearCalls();
  engine.FireEnd();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !grid->Player().IsOpen(); }, 30000));
  EXPECT_TRUE(Opened().empty());
}

TEST_F(VideoGrid, EndOfPlayWithoutContinuationSettings) {
  env.Settings().WriteInt("VIDEO", "IsAutoPlayNextGroup", 0);
  groups = {DatGroup(), DatGroup({2024, 5, 3, 2, 12, 30, 0, 0}, 60000, "/rec/b/")};
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  engine.ClearCalls();
  engine.FireEnd();
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return !grid->Player().IsOpen(); }, 30000));
  Pump();
  EXPECT_TRUE(Opened().empty());
}

// The engine reports a channel it stops as ended. A stop the grid makes
// (stop, closing a pane, leaving backward play, opening again) is no end of
// a file: no pane shows the end-of-file notice or loses its file, and
// nothing continues; a real end of one channel's file shows the notice in
// its pane only.
TEST_F(VideoGrid, StopsAreNoEndOfFile) {
  engine.reportStops = true;
  groups = {DatGroup(), DatGroup({2024, 5, 3, 2, 12, 30, 0, 0}, 60000, "/rec/b/")};
  auto noticeShown = [&](int pane) { return !grid->GetVideoWnd(pane)->Strip()->isHidden(); };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<int> panesWithFiles;  // afterwards
  };
  const Case cases[] = {
      {"stop command", [&] { Command(1116); }, {}},
      {"pane closed", [&] { grid->CloseWnd(1); }, {0, 2, 3}},
      {"backward play left",
       [&] {
         grid->PlayBackward();
         grid->PlayPause();
       },
       {0, 1, 2, 3}},
      {"opened again", [&] { ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1); }, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
    Pump();
    engine.ClearCalls();
    c.act();
    Pump(100);
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(p);
      EXPECT_FALSE(noticeShown(p));
      const bool hasFile = std::count(c.panesWithFiles.begin(), c.panesWithFiles.end(), p) > 0;
      EXPECT_EQ(grid->GetVideoWnd(p)->m_bOpen, hasFile ? 1 : 0);
    }
    EXPECT_EQ(grid->GetCurrentGroupIndex(), 0);  // no continuation to the next group
    for (const std::string& open : Opened()) EXPECT_EQ(open.find("/rec/b/"), std::string::npos);
  }

  // The real end of channel 2's file, while the others play on.
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  Pump();
  engine.FireMsg(2, AVPLAY_MSG_END);
  Pump();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(noticeShown(p), p == 2) << p;
  EXPECT_EQ(grid->GetVideoWnd(2)->m_bOpen, 0);
  EXPECT_TRUE(grid->Player().IsOpen());
}

// .dat day mode: the next day plays from the earliest first record of its
// channels.
TEST_F(VideoGrid, NextDatDayStartsAtTheEarliestChannel) {
  struct Case {
    SystemTime one, two;
    std::string expectedFile;
  } cases[] = {
      {{2024, 5, 5, 4, 10, 5, 30, 0}, {2024, 5, 5, 4, 10, 10, 20, 0}, "/d/next-1.dat"},
      {{2024, 5, 5, 4, 8, 0, 10, 0}, {2024, 5, 5, 4, 7, 59, 50, 0}, "/d/next-2.dat"},
  };
  env.Settings().WriteInt("VIDEO", "IsAutoPlayNextDatFile", 1);
  host.dat = true;
  for (const Case& c : cases) {
    host.days.clear();
    host.days["2024-05-03"][0] = {MakeDayRecord(0, {2024, 5, 5, 3, 9, 0, 0, 0}, 60, "/d/today.dat")};
    host.days["2024-05-04"][1] = {MakeDayRecord(1, c.one, 600, "/d/next-1.dat")};
    host.days["2024-05-04"][2] = {MakeDayRecord(2, c.two, 600, "/d/next-2.dat")};
    groups.clear();
    engine.ClearCalls();
    EXPECT_TRUE(grid->PlayNextDayFile("2024-05-03"));
    const auto opened = Opened();
    ASSERT_FALSE(opened.empty());
    EXPECT_NE(opened.back().find(c.expectedFile), std::string::npos) << opened.back();
    EXPECT_EQ(grid->GetDayString(), "2024-05-04");
  }
  EXPECT_FALSE(grid->PlayNextDayFile("2024-05-04"));
}

// The control bar's convert in .dat day mode takes the day's files at the
// play clock, every channel in channel order, once the clock ran; before
// that, or outside day mode, the group that was opened.
TEST_F(VideoGrid, DayModeConvertTakesTheDaysFilesAtTheClock) {
  host.dat = true;
  const SystemTime first{2024, 5, 5, 3, 10, 0, 0, 0}, second{2024, 5, 5, 3, 10, 1, 0, 0};
  host.days["2024-05-03"][1] = {MakeDayRecord(1, first, 60, "/d/a1.dat"), MakeDayRecord(1, second, 60, "/d/b1.dat")};
  host.days["2024-05-03"][0] = {MakeDayRecord(0, first, 60, "/d/a0.dat"), MakeDayRecord(0, second, 60, "/d/b0.dat")};
  groups = {MakeGroup(first, 60000, {{1, "/d/a1.dat"}, {0, "/d/a0.dat"}})};
  const int64_t clock = lunoq::UtcToMicros(second) + 30 * 1000000LL;
  struct Case {
    const char* what;
    int dayMode;
    int64_t pts;
    std::vector<std::string> files;
  } cases[] = {
      {"day mode, the clock in the second files", 1, clock, {"/d/b0.dat", "/d/b1.dat"}},
      {"day mode, the clock within the first files' last second",
       1,
       lunoq::UtcToMicros(second) - 400000,
       {"/d/a0.dat", "/d/a1.dat"}},
      {"day mode before the clock ran", 1, 0, {"/d/a1.dat", "/d/a0.dat"}},
      {"day mode off", 0, clock, {"/d/a1.dat", "/d/a0.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.Settings().WriteInt("VIDEO", "IsAutoPlayNextDatFile", c.dayMode);
    ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
    engine.playPts = c.pts;
    grid->OnPlayTick();
    host.converted.clear();
    Command(1118);
    ASSERT_EQ(host.converted.size(), 1u);
    std::vector<std::string> files;
    for (int i = 0; i < host.converted[0].nCount; ++i) files.push_back(host.converted[0].szFiles[i]);
    EXPECT_EQ(files, c.files);
  }
  // No file of the day at the clock: the dialog shows without a new group.
  env.Settings().WriteInt("VIDEO", "IsAutoPlayNextDatFile", 1);
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  engine.playPts = clock + 3600 * 1000000LL;
  grid->OnPlayTick();
  host.converted.clear();
  Command(1118);
  EXPECT_TRUE(host.converted.empty());
}

// .dat day mode: when every channel reached its file's end before the grid
// gave them their next files, the engine's end of all channels comes queued
// behind the channels' ends. The channels go on; only the end the engine
// reports after the next files is the end of the play.
TEST_F(VideoGrid, DayModeChannelsGoOnWhenTheEngineEndCameFirst) {
  // The engine stops once it has seen every channel at its end, even when
  // the channels' ends are handled after it: the day then plays on from the
  // next files' begin instead of moving to another day or stopping.
  host.dat = true;
  env.Settings().WriteInt("VIDEO", "IsAutoPlayNextDatFile", 1);
  const SystemTime first{2024, 5, 5, 3, 10, 0, 0, 0}, second{2024, 5, 5, 3, 10, 1, 5, 0};
  for (int ch : {0, 1}) {
    const std::string n = std::to_string(ch);
    host.days["2024-05-03"][ch] = {MakeDayRecord(ch, first, 60, "/d/a" + n + ".dat"),
                                   MakeDayRecord(ch, second, 60, "/d/b" + n + ".dat")};
    engine.channelInfo.push_back(host.days["2024-05-03"][ch][0].info);
  }
  groups = {MakeGroup(first, 60000, {{0, "/d/a0.dat"}, {1, "/d/a1.dat"}}),
            MakeGroup(second, 60000, {{0, "/d/b0.dat"}, {1, "/d/b1.dat"}})};
  ASSERT_EQ(grid->PlayGroupByIndex(0, 1), 1);
  Pump();
  engine.ClearCalls();
  engine.fileInfo = host.days["2024-05-03"][0][1].info;  // what the files of the time say
  engine.FireMsg(0, AVPLAY_MSG_END);
  engine.FireMsg(1, AVPLAY_MSG_END);
  engine.FireEnd();
  Pump(100);
  const std::vector<std::string> next = engine.Calls({"OpenNextFile"});
  ASSERT_EQ(next.size(), 2u);
  EXPECT_NE(next[0].find("/d/b0.dat"), std::string::npos) << next[0];
  EXPECT_NE(next[1].find("/d/b1.dat"), std::string::npos) << next[1];
  const std::vector<std::string> reopened = engine.Calls({"OpenFile"});
  ASSERT_FALSE(reopened.empty());
  EXPECT_NE(reopened.back().find("/d/b0.dat"), std::string::npos) << reopened.back();
  EXPECT_TRUE(grid->Player().IsPlaying());
  EXPECT_EQ(grid->GetDayString(), "2024-05-03");
}

// Groups at a time, with the tolerance narrowed to the first group found.
TEST_F(VideoGrid, FindGroupsAtTimeWithTolerances) {
  groups = {MakeGroup({2024, 5, 3, 2, 10, 0, 0, 0}, 600000, {{0, "/r/ten.avi"}}),
            MakeGroup({2024, 5, 3, 2, 11, 0, 0, 0}, 60000, {{1, "/r/eleven.avi"}})};
  struct Case {
    SystemTime moment;
    int channel, tolerance;
    bool found;
    std::vector<int> out;
  } cases[] = {
      {{2024, 5, 3, 2, 10, 5, 0, 0}, -1, 300, true, {0}},    // inside
      {{2024, 5, 3, 2, 9, 58, 0, 0}, -1, 300, true, {0}},    // 2 minutes early, d = 600 >= 300
      {{2024, 5, 3, 2, 10, 58, 20, 0}, -1, 300, false, {}},  // 100 s before a 60 s group: tolerance 60
      {{2024, 5, 3, 2, 10, 5, 0, 0}, 1, 300, false, {}},     // no file of channel 1 near
      {{2024, 5, 3, 2, 11, 0, 30, 0}, 1, 300, true, {1}},
      {{2024, 5, 4, 3, 10, 5, 0, 0}, -1, 300, false, {}},  // another day
  };
  for (const Case& c : cases) {
    std::vector<int> out;
    EXPECT_EQ(grid->FindGroupsAtTimeTolerant(c.moment, c.channel, c.tolerance, &out), c.found)
        << c.moment.wHour << ":" << c.moment.wMinute << ":" << c.moment.wSecond;
    EXPECT_EQ(out, c.out);
  }
}

// The same lookup in a zone with daylight saving: a group that starts
// before the clocks go forward covers a moment after it by its real length.
TEST_F(VideoGrid, FindGroupsAtTimeAcrossDaylightSaving) {
  struct Zone {
    const char* tz;
    bool found;
  } zones[] = {{"UTC", false}, {"Europe/Berlin", true}};
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.tz);
    setenv("TZ", z.tz, 1);
    tzset();
    // 01:50 local, 20 minutes; Berlin's clocks jump from 02:00 to 03:00 that night.
    groups = {MakeGroup({2024, 3, 0, 31, 1, 50, 0, 0}, 1200000, {{0, "/r/dst.avi"}})};
    std::vector<int> exact, nearBy;
    grid->FindGroupsAtTime({2024, 3, 0, 31, 3, 5, 0, 0}, -1, 0, &exact, &nearBy);
    EXPECT_EQ(!exact.empty(), z.found);
  }
  setenv("TZ", saved.c_str(), 1);
  tzset();
}

TEST_F(VideoGrid, SnapshotNamesAndExtensions) {
  EXPECT_EQ(MakeSnapshotName({2024, 1, 2, 2, 3, 4, 5, 0}, 2), "2024-01-02 03-04-05_3");
  const std::pair<const char*, int> types[] = {{"/s/a.bmp", 0},  {"/s/a.jpg", 1},  {"/s/a.BMP", -1},
                                               {"/s/a.JPG", -1}, {"/s/a.png", -1}, {"bmp", -1}};
  for (auto [path, type] : types) EXPECT_EQ(SnapshotTypeOfPath(path), type);

  PlayFirst(DatGroup());
  struct Case {
    const char* path;
    int captureResult;
    const char* call;  // expected capture call, empty: none
    size_t boxes;
  } cases[] = {
      {"/s/a.jpg", 0, "CaptureJPEGAndFliter(0,\"/s/a.jpg\"", 0},
      {"/s/a.bmp", 0, "CaptureBMPAndFliter(0,\"/s/a.bmp\"", 0},
      {"/s/a.BMP", 0, "", 1},
      {"/s/a.jpg", 1, "CaptureJPEGAndFliter(0,\"/s/a.jpg\"", 1},
      {"/s/M\u00fcller-\u65e5\u672c.jpg", 0, "CaptureJPEGAndFliter(0,\"/s/M\xc3\xbcller-\xe6\x97\xa5\xe6\x9c\xac.jpg\"",
       0},
      {"", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + std::to_string(c.captureResult));
    env.boxes.clear();
    engine.ClearCalls();
    host.snapshotPath = c.path;
    engine.SetResult("CaptureJPEGAndFliter", c.captureResult);
    grid->CaptureSnapshot();
    const auto calls = engine.Calls({"CaptureJPEGAndFliter", "CaptureBMPAndFliter", "CaptureBMP", "CaptureJPEG"});
    if (*c.call) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].rfind(c.call, 0), 0u);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(env.boxes.size(), c.boxes);
  }
  EXPECT_EQ(host.offeredName.substr(host.offeredName.size() - 2), "_1");
}

TEST_F(VideoGrid, ReportPausesAndTakesEveryCell) {
  PlayFirst(DatGroup());
  grid->SetLayout9();
  grid->ShowReport();
  ASSERT_EQ(host.sheets.size(), 1u);
  const auto& pictures = host.sheets[0].pictures;
  ASSERT_EQ(pictures.size(), 9u);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), ""), 5);
  EXPECT_EQ(grid->Player().IsPaused(), 1);
  EXPECT_EQ(host.sheets[0].lines.size(), 15u);
  grid->SetLayout1();
  grid->ShowReport();
  EXPECT_EQ(host.sheets[1].pictures.size(), 1u);
  EXPECT_EQ(grid->Player().IsPaused(), 1);  // left paused
}

TEST_F(VideoGrid, OnScreenTexts) {
  ST_BFrameStatus s{};
  s.AccStatus = 1;
  s.Brake = 1;
  s.Winker = 0x05;
  EXPECT_EQ(BuildStatusOSDText(s), "T10027T10033T10034T10033T10029T10033T11238");
  s = {};
  EXPECT_EQ(BuildStatusOSDText(s), "T10028");

  ST_BFrameStatus io{};
  io.AlarmIn = 0x03;
  AVFILEIOName_S names{};
  std::snprintf(names.szName[0], 20, "DOOR");
  EXPECT_EQ(BuildIOOSDText(io, names), "DOOR, IO_2");
  std::memset(names.szName[0], 'x', 20);  // no terminator: too long, the number stands in
  EXPECT_EQ(BuildIOOSDText(io, names), "IO_1, IO_2");

  AVFILETerminalInfo_S t{};
  std::snprintf(t.szText[2], 20, "third");
  std::snprintf(t.szText[3], 20, "fourth");
  EXPECT_EQ(BuildDriverOSDText(t), "third, fourth");
  std::snprintf(t.szText[1], 20, "second");
  EXPECT_EQ(BuildDriverOSDText(t), "second, fourth");

  struct Hemisphere {
    double lng, lat;
    const char *ns, *ew;
  } hemispheres[] = {{138.5, -34.9, "S", "E"}, {-0.1, 51.5, "N", "W"}, {-70.6, -33.4, "S", "W"}, {0.0, 0.0, "N", "E"}};
  for (const Hemisphere& h : hemispheres) {
    std::string ns, ew;
    GetHemisphereLetters(h.lng, h.lat, &ns, &ew);
    EXPECT_EQ(ns, h.ns);
    EXPECT_EQ(ew, h.ew);
  }
}

// The GPS line shows for a valid fix, on a line the displayers keep, with
// the letters of the coordinates' signs; without a fix nothing changes.
TEST_F(VideoGrid, GpsLine) {
  PlayFirst(DatGroup());
  engine.SetResult("GetGpsInfo", 1);  // the recording carries GPS
  ST_BFrameGps gps{};
  gps.bGpsValid = 1;
  gps.lng = 138.5169759;
  gps.lat = -34.9245035;
  engine.ClearCalls();
  grid->ShowGpsOSD(&gps);
  const auto calls = engine.Calls({"ShowOSDText"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "ShowOSDText(-1,3,\"138.5169759E,34.9245035S\",70,90,1,16777215)");
  gps.bGpsValid = 0;
  engine.ClearCalls();
  grid->ShowGpsOSD(&gps);
  EXPECT_TRUE(engine.Calls({"ShowOSDText"}).empty());
}

TEST_F(VideoGrid, LampsReadTheirOwnBits) {
  struct Case {
    uint8_t winker, alarmIn, brake;
    bool alarm1, alarm2, brakeLamp, left, right;
  } cases[] = {
      {0x01, 0, 0, false, false, false, true, false},  {0x02, 0, 0, false, false, false, false, true},
      {0x04, 0, 0, false, false, false, false, false}, {0, 0x20, 0, true, false, false, false, false},
      {0, 0x40, 1, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    ST_BFrameStatus s{};
    s.Winker = c.winker;
    s.AlarmIn = c.alarmIn;
    s.Brake = c.brake;
    grid->SetStatusInfo(s);
    EXPECT_EQ(bar.lamps[kIdLampAlarm1], c.alarm1);
    EXPECT_EQ(bar.lamps[kIdLampAlarm2], c.alarm2);
    EXPECT_EQ(bar.lamps[kIdLampBrake], c.brakeLamp);
    EXPECT_EQ(bar.lamps[kIdLampLeftTurn], c.left);
    EXPECT_EQ(bar.lamps[kIdLampRightTurn], c.right);
  }
  EXPECT_TRUE(bar.blinking[kIdLampLeftTurn]);
}

TEST_F(VideoGrid, ZoomSteps) {
  std::vector<int> sizes = {200};
  for (int i = 0; i < 5; ++i) sizes.push_back(ZoomStep(sizes.back(), true));
  EXPECT_EQ(sizes, (std::vector<int>{200, 250, 312, 390, 487, 608}));

  PlayFirst(DatGroup());
  CWndVideo* pane = grid->GetVideoWnd(0);
  const int cellWidth = pane->Surface()->width();
  const QPoint centre = grid->mapToGlobal(pane->geometry().center());
  for (int i = 0; i < 30; ++i) grid->ZoomWnd(0, 0, 120, centre.x(), centre.y());
  EXPECT_GE(pane->Surface()->width(), 10 * cellWidth);
  EXPECT_LT(pane->Surface()->width(), 10 * cellWidth * 5 / 4 + 2);  // no step once ten times wider
  const QPoint before = pane->Surface()->pos();
  grid->PanWnd(0, 0, 15);  // a vertical drag moves it vertically only
  EXPECT_EQ(pane->Surface()->pos(), before + QPoint(0, 15));
  for (int i = 0; i < 40; ++i) grid->ZoomWnd(0, 0, -120, centre.x(), centre.y());
  EXPECT_EQ(pane->Surface()->LayoutLock(), 0);
  EXPECT_EQ(pane->Surface()->width(), cellWidth);
  // Another pane than the active one does not zoom.
  grid->ZoomWnd(1, 0, 120, centre.x(), centre.y());
  EXPECT_EQ(grid->GetVideoWnd(1)->Surface()->LayoutLock(), 0);
}

TEST_F(VideoGrid, MirrorAndClosingPanes) {
  grid->ToggleMirror(3);  // nothing plays
  EXPECT_FALSE(grid->IsWndMirrored(3));
  PlayFirst(DatGroup());
  grid->ToggleMirror(3);
  EXPECT_TRUE(grid->IsWndMirrored(3));
  EXPECT_FALSE(grid->IsAllMirrored());
  grid->ToggleMirrorAll();
  EXPECT_TRUE(grid->IsAllMirrored());
  engine.ClearCalls();
  PlayFirst(DatGroup());  // the flags stay for the next group
  EXPECT_EQ(engine.Calls({"SetMirrorMode"}).front(), "SetMirrorMode(0,1)");
  for (int p = 0; p < 3; ++p) grid->CloseWnd(p);
  EXPECT_TRUE(grid->Player().IsOpen());
  grid->CloseWnd(3);
  EXPECT_FALSE(grid->Player().IsOpen());
}

}  // namespace
