// A host for the grid that records what the grid asks of it, a group
// vector builder, and the grid made over the fake engine offscreen.
#pragma once

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "PlaybackTestSupport.h"
#include "app/Messages.h"
#include "playback/VideoGrid.h"
#include "ui/WindowLayer.h"
#include "ui/UiTestSupport.h"

class CTestHost : public CVideoGridHost {
 public:
  bool IsDatPlugin() override { return dat; }
  const char* GetPluginName() override { return dat ? "recplug_dat.so" : ""; }
  DayChannelMap GetDayRecordList(const std::string& day) override {
    auto it = days.find(day);
    return it == days.end() ? DayChannelMap{} : it->second;
  }
  bool GetDayTimeRange(const std::string& day, int64_t* begin, int64_t* end) override {
    *begin = *end = 0;
    auto it = days.find(day);
    if (it == days.end()) return false;
    bool any = false;
    for (auto& [ch, records] : it->second)
      for (auto& r : records) {
        if (!any || r.info.llFirstTime < *begin) *begin = r.info.llFirstTime;
        if (!any || r.info.llLastTime > *end) *end = r.info.llLastTime;
        any = true;
      }
    return any;
  }
  DayChannelMap GetNextChannelDayRecordList(const std::string& day) override {
    auto it = days.upper_bound(day);
    return it == days.end() ? DayChannelMap{} : it->second;
  }
  void TrimCurves(int seconds) override { trims.push_back(seconds); }
  void WriteOperationLog(int code, const std::wstring& text) override { log.push_back({code, text}); }
  std::wstring ChooseSnapshotPath(const std::wstring& defaultName) override {
    offeredName = defaultName;
    return snapshotPath;
  }
  void ShowReportSheet(const ST_ReportSheet& sheet) override { sheets.push_back(sheet); }

  bool dat = false;
  std::map<std::string, DayChannelMap> days;
  std::vector<int> trims;
  std::vector<std::pair<int, std::wstring>> log;
  std::wstring snapshotPath;
  std::wstring offeredName;
  std::vector<ST_ReportSheet> sheets;
};

inline ST_GroupInfo MakeGroup(lunoq::SystemTime start, int durationMs, const std::vector<std::pair<int, std::string>>& files) {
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
