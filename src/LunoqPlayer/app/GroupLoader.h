// Completing the groups a search found: a group whose duration is not yet
// known is read in the background (the first readable file of the group,
// through the engine), its file kinds corrected, and its duration handed to
// the UI thread through the duration queue, which the main window's timer
// applies to the lists and the views.
//
// All group indexes here are indexes of the full group list: the file list
// tells the cursor as a shown index, which is mapped once
// (CGroupLists::ShownToFullIndex), and durations reach the shown list
// through the full-to-shown map. The loader's queue is cleared whenever the
// lists are.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "LunoqPlayer/services/GroupLists.h"
#include "LunoqPlayer/services/SideDataQueue.h"  // MillisClock
#include "LunoqPlayer/app/SourceSearch.h"   // CEngineSearch, ISearchHost

// What a loader thread asks of the main window.
class IGroupInfoSource {
 public:
  virtual ~IGroupInfoSource() = default;
  // The first group at or after `from` that needs its details, or -1.
  virtual int NextUnloadedGroup(int from) = 0;
  // Reads one group's details; true when a file could be read.
  virtual bool LoadGroupInfo(int index) = 0;
};

class CGroupInfoLoader {
 public:
  // Creation of one thread is tried this often before Start gives up on it.
  static constexpr int kStartAttempts = 3;
  static constexpr uint32_t kIdleMs = 100;

  CGroupInfoLoader() = default;
  ~CGroupInfoLoader();
  CGroupInfoLoader(const CGroupInfoLoader&) = delete;
  CGroupInfoLoader& operator=(const CGroupInfoLoader&) = delete;

  // When no thread runs, creates count threads over the source; true when
  // threads exist afterwards. A stopped loader does not start again.
  bool Start(int count, IGroupInfoSource* source);
  // Sets the stop event and waits for the threads up to timeoutMs
  // (lunoq::kInfinite: without end). True when all ended; threads that did
  // not are left running on the loader's shared state, which they keep
  // alive, and the owner must keep the source alive for them.
  bool Stop(uint32_t timeoutMs);
  bool IsRunning() const { return !m_threads.empty(); }

  void PushGroup(int fullIndex);
  void Clear();
  int QueueSize() const;
  // Queued groups plus the loads under way.
  int PendingCount() const;
  // The full-list index from which the loader looks for work.
  void SetCursor(int fullIndex) { m_shared->cursor = fullIndex; }
  int Cursor() const { return m_shared->cursor.load(); }

  // The next group to load: the smallest queued one, else the first unloaded
  // one from the cursor, else from 0; -1 for none.
  int NextGroup();

  // Called after every load (tests, and the UI's wait for a day's groups).
  void SetLoadedHook(std::function<void()> hook);

 private:
  struct Shared {
    mutable std::mutex lock;
    std::set<int> queue;
    int busy = 0;
    std::atomic<int> cursor{0};
    lunoq::Event stop{true, false};
    IGroupInfoSource* source = nullptr;
    std::function<void()> loaded;
  };
  static void Run(std::shared_ptr<Shared> shared);
  static int NextGroup(Shared& shared);

  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  std::vector<std::thread> m_threads;
  std::vector<std::shared_ptr<std::atomic<bool>>> m_ended;
  bool m_bStopped = false;

 protected:
  // Creates one thread; tests make it fail.
  virtual bool CreateThread(std::function<void()> body, std::thread* out);
};

// What the duration updates do to the views (UI thread).
class IGroupDetailViews {
 public:
  virtual ~IGroupDetailViews() = default;
  // The picker selects the shown group; the file list redraws it.
  virtual void SelectPickerItem(int shownIndex) = 0;
  virtual void UpdateGroup(int shownIndex, int durationMs) = 0;
  virtual void ShowLoadingText(const std::string& text) = 0;
  virtual void FinishLoading() = 0;
  // Waits until done() or the time-out, serving sent messages (the window
  // layer's pumping wait: a loader that asks the UI thread for a password
  // meanwhile is answered); Notify (any thread) wakes it.
  virtual bool PumpingWait(const std::function<bool()>& done, int timeoutMs) = 0;
  virtual void Notify() = 0;
};

// The main window's side of the loader: which groups need details, reading
// them, the duration queue and its drain.
class CGroupDetails : public IGroupInfoSource {
 public:
  static constexpr uint32_t kDrainBudgetMs = 25;

  CGroupDetails(CGroupLists* lists, CEngineSearch* engine, CGroupInfoLoader* loader, IGroupDetailViews* views,
                MillisClock clock = DefaultMillisClock());

  // Loader threads.
  int NextUnloadedGroup(int from) override;
  bool LoadGroupInfo(int fullIndex) override;

  // UI thread.
  // The file list's first visible row (a shown index).
  void SetGroupLoadCursor(int shownIndex);
  // Timer 6: applies queued durations for at most budgetMs; true when any was applied.
  bool DrainGroupDurations(uint32_t budgetMs = kDrainBudgetMs);
  void ApplyGroupDuration(int fullIndex, int durationMs);
  // A shown group's duration (also from the grid while it plays a group).
  void SetGroupDuration(int shownIndex, int durationMs);
  // Loads every group of that date that needs its details before it
  // returns, applying their durations meanwhile; it waits through the
  // views' pumping wait, woken by each load (no polling).
  void QueueAllGroups(int year, int month, int day);
  // The lists were cleared: the loader's queue and the duration queue too.
  void ClearQueues();
  size_t PendingDurations();

 private:
  CGroupLists* m_pLists;
  CEngineSearch* m_pEngine;
  CGroupInfoLoader* m_pLoader;
  IGroupDetailViews* m_pViews;
  MillisClock m_clock;
  std::mutex m_durationLock;
  std::deque<std::pair<int, int>> m_durations;  // (full index, ms), oldest first
};
