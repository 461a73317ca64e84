// A group vector builder and the grid made over the fake engine offscreen,
// with the host that records what the grid asks of it.
#pragma once

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "PlaybackTestSupport.h"
#include "TestGridHost.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "ui/UiTestSupport.h"

inline ST_GroupInfo MakeGroup(lunoq::SystemTime start, int durationMs,
                              const std::vector<std::pair<int, std::string>>& files) {
  ST_GroupInfo g{};
  g.item.stStart = start;
  g.item.nDuration = durationMs;
  for (auto& [channel, path] : files) {
    const int i = g.item.nCount++;
    g.item.nChannels[i] = channel;
    std::snprintf(g.item.szFiles[i], 260, "%s", path.c_str());
  }
  return g;
}

// A day record of a channel from begin to end (UTC calendar fields).
inline ST_DayRecord MakeDayRecord(int channel, lunoq::SystemTime start, int seconds, const std::string& path) {
  ST_DayRecord r{};
  r.info.stStart = start;
  r.info.nDuration = seconds * 1000;
  r.info.nChannel = channel;
  r.info.llFirstTime = lunoq::UtcToMicros(start);
  r.info.llLastTime = r.info.llFirstTime + seconds * 1000000LL;
  std::snprintf(r.szPath, 260, "%s", path.c_str());
  return r;
}

class GridTest : public ::testing::Test {
 protected:
  explicit GridTest(const std::string& ini = "") : env(ini) {}
  void SetUp() override {
    grid = std::make_unique<CDlgVideo>(nullptr, &host, &bar);
    grid->resize(800, 600);
    grid->show();
    grid->SetGroupList(&groups);
  }
  void TearDown() override { grid.reset(); }
  // Runs posted messages for a while.
  void Pump(int ms = 50) { lunoq::test::Spin(ms); }
  intptr_t Command(int id) { return SendMessage(grid->Handle(), WM_CTRLBAR_COMMAND, id, 0); }
  std::vector<std::string> Opened() { return engine.Calls({"OpenFile"}); }

  lunoq::test::PlaybackEnv env;
  CFakeEngine engine;
  CTestHost host;
  CCtrlBarValues bar;
  std::vector<ST_GroupInfo> groups;
  std::unique_ptr<CDlgVideo> grid;
};
