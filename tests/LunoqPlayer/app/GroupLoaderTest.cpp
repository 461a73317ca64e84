#include <gtest/gtest.h>

#include <mutex>

#include <condition_variable>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "LunoqPlayer/app/GroupLoader.h"
#include "support/RecordingEngine.h"

namespace {

std::unique_ptr<ST_GroupInfo> Group(lunoq::SystemTime start, const char* file, int durationMs = 0) {
  auto g = std::make_unique<ST_GroupInfo>();
  std::memset(g.get(), 0, sizeof *g);
  g->item.nCount = 1;
  std::snprintf(g->item.szFiles[0], 260, "%s", file);
  g->item.stStart = start;
  g->item.nDuration = durationMs;
  return g;
}

// The real search over an engine that reads only the files it has
// durations for and counts the reads; every other call fails.
class InfoEngine : public CRecordingEngine, public CEngineSearch {
 public:
  InfoEngine() {
    for (const char* call : {"CheckFolder", "CheckFile", "SearchDay", "SearchFile", "SearchMatchFile", "SearchEvent"})
      SetResult(call, 1);
    On<EngineCall::AVPLAY_ReadFileInfo>([this](const char* path, AVFILEPassword_S*, int, AVFILEFileInfo_S* info) {
      ++reads;
      auto it = durations.find(path);
      if (it == durations.end()) return 1;
      info->nDuration = it->second;
      info->nAlarm = alarms.count(path) ? alarms[path] : 0;
      return 0;
    });
  }
  std::map<std::string, int> durations;
  std::map<std::string, int> alarms;
  std::atomic<int> reads{0};
};

class RecordingViews : public IGroupDetailViews {
 public:
  std::vector<std::pair<int, int>> updates;
  std::vector<std::string> texts;
  std::vector<int> picked;
  int finished = 0;
  void SelectPickerItem(int shown) override { picked.push_back(shown); }
  void UpdateGroup(int shown, int ms) override { updates.emplace_back(shown, ms); }
  void ShowLoadingText(const std::string& text) override { texts.push_back(text); }
  void FinishLoading() override { ++finished; }
  // No window layer here: a plain wait that the loader's hook wakes.
  bool PumpingWait(const std::function<bool()>& done, int timeoutMs) override {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
  }
  void Notify() override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cv.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
};

class Loader : public ::testing::Test {
 protected:
  void Add(lunoq::SystemTime start, const char* file, int durationMs = 0) {
    m_lists.AddGroupRecord(*Group(start, file, durationMs));
  }
  CGroupLists m_lists;
  InfoEngine m_engine;
  CGroupInfoLoader m_loader;
  RecordingViews m_views;
  uint64_t m_now = 1000000;
  CGroupDetails m_details{&m_lists, &m_engine, &m_loader, &m_views, [this] { return m_now; }};
};

TEST_F(Loader, UnreadableGroupIsTriedThreeTimesFiveSecondsApart) {
  Add({2024, 3, 0, 1, 10, 0, 0, 0}, "/r/broken.dat");
  Add({2024, 3, 0, 1, 11, 0, 0, 0}, "/r/known.dat", 60000);  // never read
  struct Step {
    uint64_t at;
    bool tried;
  } steps[] = {{0, true}, {4999, false}, {5000, true}, {9999, false}, {10000, true}, {15000, false}, {60000, false}};
  const uint64_t base = m_now;
  int reads = 0;
  for (const Step& s : steps) {
    m_now = base + s.at;
    EXPECT_FALSE(m_details.LoadGroupInfo(0));
    if (s.tried) ++reads;
    EXPECT_EQ(m_engine.reads.load(), reads) << s.at;
  }
  EXPECT_EQ(m_lists.CopyFullList()[0].nLoadTries, 3);
  EXPECT_EQ(m_details.NextUnloadedGroup(0), -1);
  EXPECT_FALSE(m_details.LoadGroupInfo(1));
  EXPECT_FALSE(m_details.LoadGroupInfo(7));
  EXPECT_EQ(m_engine.reads.load(), 3);
}

TEST_F(Loader, OrderQueueThenCursorThenFromTheTop) {
  for (int i = 0; i < 6; ++i)
    Add({2024, 3, 0, 1, static_cast<uint16_t>(i), 0, 0, 0}, ("/r/" + std::to_string(i)).c_str(), i == 3 ? 1000 : 0);
  ASSERT_TRUE(m_loader.Start(0, &m_details) == false);  // no thread asked for: none runs
  CGroupInfoLoader order;
  // Source without threads: NextGroup alone.
  struct Source : IGroupInfoSource {
    CGroupDetails* d;
    int NextUnloadedGroup(int from) override { return d->NextUnloadedGroup(from); }
    bool LoadGroupInfo(int) override { return false; }
  } source;
  source.d = &m_details;
  ASSERT_TRUE(order.Start(1, &source));
  order.Stop(lunoq::kInfinite);  // a stopped loader keeps its queue logic, not its threads
  order.PushGroup(5);
  order.PushGroup(2);
  order.PushGroup(5);  // duplicates merge
  EXPECT_EQ(order.QueueSize(), 2);
  EXPECT_EQ(order.NextGroup(), 2);
  EXPECT_EQ(order.NextGroup(), 5);
  order.SetCursor(3);
  EXPECT_EQ(order.NextGroup(), 4);  // group 3 is known
  order.SetCursor(6);
  EXPECT_EQ(order.NextGroup(), 0);        // past the last: from the top
  EXPECT_FALSE(order.Start(1, &source));  // never restarted
}

TEST_F(Loader, ThreadLoadsAndDurationsReachTheViews) {
  Add({2024, 3, 0, 1, 10, 0, 0, 0}, "/r/a.dat");
  Add({2024, 3, 0, 1, 11, 0, 0, 0}, "/r/b.dat");
  m_engine.durations = {{"/r/a.dat", 1111}, {"/r/b.dat", 2222}};
  m_engine.alarms = {{"/r/b.dat", 1}};
  GroupFilter filter;
  filter.hasRange = true;
  filter.begin = {2024, 3, 0, 1, 10, 30, 0, 0};
  filter.end = {2024, 3, 0, 1, 12, 0, 0, 0};
  m_lists.ApplyFilter(filter);  // only b is shown, at shown index 0
  m_views.updates.clear();
  ASSERT_TRUE(m_loader.Start(1, &m_details));
  for (int i = 0; i < 6000 && m_details.PendingDurations() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  m_now += 1;
  EXPECT_TRUE(m_details.DrainGroupDurations());
  EXPECT_TRUE(m_loader.Stop(lunoq::kInfinite));
  const auto full = m_lists.CopyFullList();
  EXPECT_EQ(full[0].item.nDuration, 1111);
  EXPECT_EQ(full[1].item.nDuration, 2222);
  EXPECT_EQ(full[1].item.nFlags[0], AVFILE_GROUP_FLAG_ALARM);
  EXPECT_EQ(m_lists.CopyShownList()[0].item.nDuration, 2222);
  EXPECT_EQ(m_lists.CopyShownList()[0].item.nFlags[0], AVFILE_GROUP_FLAG_ALARM);
  // The shown group gets its update; the hidden one reaches the views as -1.
  std::sort(m_views.updates.begin(), m_views.updates.end());
  EXPECT_EQ(m_views.updates, (std::vector<std::pair<int, int>>{{-1, 1111}, {0, 2222}}));
  // The cursor arrives as a shown index and is kept as a full one.
  m_details.SetGroupLoadCursor(0);
  EXPECT_EQ(m_loader.Cursor(), 1);
}

TEST_F(Loader, QueueAllGroupsOfADay) {
  Add({2024, 3, 0, 1, 10, 0, 0, 0}, "/r/a.dat");
  Add({2024, 3, 0, 2, 10, 0, 0, 0}, "/r/other-day.dat");
  Add({2024, 3, 0, 1, 12, 0, 0, 0}, "/r/b.dat");
  m_engine.durations = {{"/r/a.dat", 1000}, {"/r/b.dat", 3000}};
  m_loader.SetCursor(1);
  ASSERT_TRUE(m_loader.Start(1, &m_details));
  m_details.QueueAllGroups(2024, 3, 1);
  const auto full = m_lists.CopyFullList();
  EXPECT_EQ(full[0].item.nDuration, 1000);
  EXPECT_EQ(full[2].item.nDuration, 3000);
  EXPECT_EQ(m_loader.QueueSize(), 0);
  EXPECT_EQ(m_details.PendingDurations(), 0u);
  // A day without unloaded groups returns without a count.
  m_views.texts.clear();
  m_details.QueueAllGroups(2024, 3, 9);
  for (auto& t : m_views.texts) EXPECT_EQ(t.find('/'), std::string::npos);
  EXPECT_TRUE(m_loader.Stop(lunoq::kInfinite));
  // Without threads nothing would take the queue: it returns at once.
  Add({2024, 3, 0, 3, 10, 0, 0, 0}, "/r/c.dat");
  m_details.QueueAllGroups(2024, 3, 3);
  m_details.ClearQueues();
  EXPECT_EQ(m_loader.QueueSize(), 0);
}

class NoThreads : public CGroupInfoLoader {
 public:
  int attempts = 0;

 protected:
  bool CreateThread(std::function<void()>, std::thread*) override {
    ++attempts;
    return false;
  }
};

TEST_F(Loader, StartGivesUpAfterItsAttempts) {
  NoThreads loader;
  EXPECT_FALSE(loader.Start(2, &m_details));
  EXPECT_EQ(loader.attempts, 2 * CGroupInfoLoader::kStartAttempts);
  EXPECT_FALSE(loader.IsRunning());
}

// A loader thread stuck in a load outlives a bounded stop without touching freed state.
struct BlockingSource : IGroupInfoSource {
  std::atomic<bool> inside{false}, release{false}, done{false};
  int NextUnloadedGroup(int) override { return 0; }
  bool LoadGroupInfo(int) override {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    return false;
  }
};

TEST(GroupLoaderStop, BoundedStopLeavesAStuckThreadItsState) {
  static BlockingSource source;  // outlives the thread
  {
    auto loader = std::make_unique<CGroupInfoLoader>();
    ASSERT_TRUE(loader->Start(1, &source));
    while (!source.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(loader->Stop(30));
    loader->PushGroup(4);
  }  // the loader object is gone; its thread still runs
  source.release = true;
  while (!source.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread sees the stop and ends
}

}  // namespace
