/*
 * Loads group details on background threads and hands the durations to the UI thread. Each thread
 * runs a loop that takes a group from the queue or from the source, has the source read it, and
 * calls the loaded hook; CGroupDetails is that source and puts the durations found into its own
 * queue, which the UI thread drains into the lists and views. The loader's queue, the duration
 * queue and the group lists each have their own lock, and files are read with none of these held.
 * Start works until the first Stop, which is final.
 */
#include "LunoqPlayer/app/GroupLoader.h"

#include <cstring>

#include "LunoqPlayer/services/Language.h"
#include "helper/LogFile.h"
#include "utility/StringUtil.h"
#include "platform/Codepage.h"

namespace {

constexpr int kLoadingTextId = 70005;

}  // namespace

// ---- Loader ---------------------------------------------------------------------------------

CGroupInfoLoader::~CGroupInfoLoader() { Stop(lunoq::kInfinite); }

// std::thread reports failure by throwing; turning that into false lets Start try again. The body
// is taken by value, so a failed attempt does not use up the caller's copy.
bool CGroupInfoLoader::CreateThread(std::function<void()> body, std::thread* out) {
  try {
    *out = std::thread(std::move(body));
    return true;
  } catch (const std::system_error& e) {
    GetLogFile()->WriteLog(kLogError, "CGroupInfoLoader::Start: a thread could not be created: %s", e.what());
    return false;
  }
}

bool CGroupInfoLoader::Start(int count, IGroupInfoSource* source) {
  if (!m_threads.empty()) return true;
  if (m_bStopped || !source) return false;
  // Set before the threads exist, so they can read it without the lock.
  m_shared->source = source;
  for (int i = 0; i < count; ++i) {
    // std::thread has no join with a time-out, so each thread raises this flag as its last act and
    // Stop polls it. The body captures shared pointers and not the loader, which lets a detached
    // thread outlive it.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Shared> shared = m_shared;
    auto body = [shared, ended] {
      Run(shared);
      *ended = true;
    };
    std::thread thread;
    bool created = false;
    for (int attempt = 0; attempt < kStartAttempts && !created; ++attempt) created = CreateThread(body, &thread);
    // A thread that could not be created is skipped, and the others still count as a start. Both
    // vectors grow together, because Stop pairs them by index.
    if (!created) continue;
    m_threads.push_back(std::move(thread));
    m_ended.push_back(ended);
  }
  if (m_threads.empty()) GetLogFile()->WriteLog(kLogError, "CGroupInfoLoader::Start: no loader thread could start");
  return !m_threads.empty();
}

bool CGroupInfoLoader::Stop(uint32_t timeoutMs) {
  m_bStopped = true;
  m_shared->stop.Set();
  bool all = true;
  // One deadline covers all threads: with 1000 ms, if the first takes 700, the second has 300
  // left.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (size_t i = 0; i < m_threads.size(); ++i) {
    while (timeoutMs != lunoq::kInfinite && !*m_ended[i] && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (timeoutMs == lunoq::kInfinite || *m_ended[i]) {
      m_threads[i].join();
    } else {
      GetLogFile()->WriteLog(
          kLogError, "CGroupInfoLoader::Stop: a loader thread did not end within %u ms; left running", timeoutMs);
      m_threads[i].detach();  // it keeps the shared state alive
      all = false;
    }
  }
  // From here IsRunning is false, even if a detached thread is still finishing its load.
  m_threads.clear();
  m_ended.clear();
  return all;
}

// The queue is a set: a group pushed twice is loaded once, and the smallest index comes first.
void CGroupInfoLoader::PushGroup(int fullIndex) {
  if (fullIndex < 0) return;
  std::lock_guard<std::mutex> guard(m_shared->lock);
  m_shared->queue.insert(fullIndex);
}

void CGroupInfoLoader::Clear() {
  std::lock_guard<std::mutex> guard(m_shared->lock);
  m_shared->queue.clear();
}

int CGroupInfoLoader::QueueSize() const {
  std::lock_guard<std::mutex> guard(m_shared->lock);
  return static_cast<int>(m_shared->queue.size());
}

int CGroupInfoLoader::PendingCount() const {
  std::lock_guard<std::mutex> guard(m_shared->lock);
  return static_cast<int>(m_shared->queue.size()) + m_shared->busy;
}

// A thread copies the hook before calling it, so the previous hook may still run once shortly
// after this returns.
void CGroupInfoLoader::SetLoadedHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(m_shared->lock);
  m_shared->loaded = std::move(hook);
}

int CGroupInfoLoader::NextGroup() { return NextGroup(*m_shared); }

// The queue lock is released before the source is asked, so it is never held together with the
// lists' lock that the source takes.
int CGroupInfoLoader::NextGroup(Shared& shared) {
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (!shared.queue.empty()) {
      const int index = *shared.queue.begin();
      shared.queue.erase(shared.queue.begin());
      return index;
    }
  }
  if (!shared.source) return -1;
  // With the cursor at 40 and groups 5 and 60 unloaded, 60 comes first; the second search, from 0,
  // then finds 5.
  const int index = shared.source->NextUnloadedGroup(shared.cursor.load());
  return index != -1 ? index : shared.source->NextUnloadedGroup(0);
}

void CGroupInfoLoader::Run(std::shared_ptr<Shared> shared) {
  while (!shared->stop.IsSet()) {
    int index;
    {
      // A queued group counts as pending until its load is over.
      std::lock_guard<std::mutex> guard(shared->lock);
      // Raised before NextGroup takes the group out of the queue. Otherwise there would be a
      // moment when it is neither queued nor busy, and PendingCount could report 0 too early.
      ++shared->busy;
    }
    index = NextGroup(*shared);
    bool loaded = false;
    if (index != -1 && !shared->stop.IsSet()) loaded = shared->source->LoadGroupInfo(index);
    std::function<void()> hook;
    bool queueEmpty;
    {
      std::lock_guard<std::mutex> guard(shared->lock);
      --shared->busy;
      // Copied under the lock but called without it, so the hook may itself ask for the queue
      // size; the mutex is not recursive.
      hook = shared->loaded;
      queueEmpty = shared->queue.empty();
    }
    if (hook) hook();
    // A thread rests only when it loaded nothing and the queue is empty. It waits on the stop
    // event, so Stop ends the rest at once; a group pushed meanwhile is picked up within kIdleMs.
    if (!loaded && queueEmpty) shared->stop.Wait(kIdleMs);
  }
}

// ---- Views ----------------------------------------------------------------------------------

// ---- The main window's side -----------------------------------------------------------------

CGroupDetails::CGroupDetails(CGroupLists* lists, CEngineSearch* engine, CGroupInfoLoader* loader,
                             IGroupDetailViews* views, MillisClock clock)
    : m_pLists(lists), m_pEngine(engine), m_pLoader(loader), m_pViews(views), m_clock(std::move(clock)) {
  m_pLoader->SetLoadedHook([this] { m_pViews->Notify(); });
}

int CGroupDetails::NextUnloadedGroup(int from) {
  const uint64_t now = m_clock();
  CAutoLock guard(&m_pLists->GroupLock());
  const std::vector<ST_GroupInfo>& full = m_pLists->FullList();
  for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < full.size(); ++i)
    if (NeedsGroupInfo(full[i], now)) return static_cast<int>(i);
  return -1;
}

// Works in three steps: claim the group and copy it under the lock, read the files from the copy
// without it, then write the result back under the lock. False means that the group needed nothing
// or that no file could be read.
bool CGroupDetails::LoadGroupInfo(int fullIndex) {
  auto copy = std::make_unique<ST_GroupInfo>();
  {
    const uint64_t now = m_clock();
    CAutoLock guard(&m_pLists->GroupLock());
    std::vector<ST_GroupInfo>& full = m_pLists->FullList();
    // Checked again because the index was found under an earlier lock: the list may have shrunk
    // since, or another thread may have claimed the same group.
    if (fullIndex < 0 || fullIndex >= static_cast<int>(full.size()) || !NeedsGroupInfo(full[fullIndex], now))
      return false;
    ST_GroupInfo& record = full[fullIndex];
    // The try is recorded under the same lock as the check, and counts even if no file turns out
    // to be readable.
    ++record.nLoadTries;
    record.nLastLoadTick = static_cast<int64_t>(now);
    *copy = record;
  }
  const int count = std::clamp(copy->item.nCount, 0, AVFILE_MAX_GROUP_FILES);
  for (int i = 0; i < count; ++i) {
    AVFILEFileInfo_S info{};
    // An unreadable file is passed over; the first readable one supplies the duration and ends the
    // loop.
    if (m_pEngine->ReadFileInfo(copy->item.szFiles[i], &info) != 0) continue;
    const int alarm = info.nAlarm ? AVFILE_GROUP_FLAG_ALARM : 0;
    if ((copy->item.nFlags[i] & AVFILE_GROUP_FLAG_ALARM) != alarm) {
      // The alarm bit follows the file; the encrypted bit stays.
      const int kind = (copy->item.nFlags[i] & ~AVFILE_GROUP_FLAG_ALARM) | alarm;
      CAutoLock guard(&m_pLists->GroupLock());
      std::vector<ST_GroupInfo>& full = m_pLists->FullList();
      // The list may have changed during the read, so the index is tested again and files are
      // matched by path instead of position.
      if (fullIndex < static_cast<int>(full.size())) {
        ST_GroupInfo& record = full[fullIndex];
        for (int j = 0; j < std::clamp(record.item.nCount, 0, AVFILE_MAX_GROUP_FILES); ++j)
          if (std::strncmp(record.item.szFiles[j], copy->item.szFiles[i], AVFILE_MAX_PATH) == 0)
            record.item.nFlags[j] = kind;
      }
      // The shown list has its own records, so the new kind has to be written there too.
      const int shown = m_pLists->FullToShownIndex(fullIndex);
      ST_GroupInfo shownGroup;
      if (shown >= 0 && m_pLists->GetShownGroup(shown, &shownGroup))
        for (int j = 0; j < std::clamp(shownGroup.item.nCount, 0, AVFILE_MAX_GROUP_FILES); ++j)
          if (std::strncmp(shownGroup.item.szFiles[j], copy->item.szFiles[i], AVFILE_MAX_PATH) == 0)
            m_pLists->ShownList()[shown].item.nFlags[j] = kind;
      GetLogFile()->WriteLog(
          kLogError, "CRavelleDlg::LoadGroupInfo: nGroupIndex=%d, nFileIndex=%d, szFile=%s, nChannel=%d, nFileType=%d",
          fullIndex, i, copy->item.szFiles[i], copy->item.nChannels[i], info.nAlarm);
    }
    {
      std::lock_guard<std::mutex> guard(m_durationLock);
      m_durations.emplace_back(fullIndex, info.nDuration);
    }
    m_pViews->Notify();
    return true;
  }
  return false;
}

// A row without a group in the full list sends the search back to the start.
void CGroupDetails::SetGroupLoadCursor(int shownIndex) {
  const int full = m_pLists->ShownToFullIndex(shownIndex);
  m_pLoader->SetCursor(full < 0 ? 0 : full);
}

size_t CGroupDetails::PendingDurations() {
  std::lock_guard<std::mutex> guard(m_durationLock);
  return m_durations.size();
}

// The time is checked before each entry, so one slow update can overrun the budget. Entries are
// applied outside the lock, and loader threads can queue more meanwhile.
bool CGroupDetails::DrainGroupDurations(uint32_t budgetMs) {
  const uint64_t start = m_clock();
  bool applied = false;
  while (m_clock() - start < budgetMs) {
    std::pair<int, int> next;
    {
      std::lock_guard<std::mutex> guard(m_durationLock);
      if (m_durations.empty()) break;
      next = m_durations.front();
      m_durations.pop_front();
    }
    ApplyGroupDuration(next.first, next.second);
    applied = true;
  }
  return applied;
}

void CGroupDetails::ApplyGroupDuration(int fullIndex, int durationMs) {
  m_pLists->SetFullDuration(fullIndex, durationMs);
  SetGroupDuration(m_pLists->FullToShownIndex(fullIndex), durationMs);
}

void CGroupDetails::SetGroupDuration(int shownIndex, int durationMs) {
  m_pLists->SetShownDuration(shownIndex, durationMs);
  m_pViews->SelectPickerItem(shownIndex);
  m_pViews->UpdateGroup(shownIndex, durationMs);
}

void CGroupDetails::QueueAllGroups(int year, int month, int day) {
  const std::string loading = CLanguage::GetInstance()->GetString(kLoadingTextId);
  m_pViews->ShowLoadingText(loading);
  std::vector<int> wanted;
  {
    const uint64_t now = m_clock();
    CAutoLock guard(&m_pLists->GroupLock());
    const std::vector<ST_GroupInfo>& full = m_pLists->FullList();
    for (size_t i = 0; i < full.size(); ++i) {
      const lunoq::SystemTime& s = full[i].item.stStart;
      if (s.wYear == year && s.wMonth == month && s.wDay == day && NeedsGroupInfo(full[i], now))
        wanted.push_back(static_cast<int>(i));
    }
  }
  if (!wanted.empty()) {
    // Groups queued earlier give way to the chosen day. This happens after the lists' lock is
    // released, so the two locks are not nested.
    m_pLoader->Clear();
    for (int index : wanted) m_pLoader->PushGroup(index);
  }
  // Each queued group is tried once and leaves the queue; without running
  // threads nothing would take them, so there is nothing to wait for.
  while (PendingDurations() > 0 || (m_pLoader->IsRunning() && m_pLoader->QueueSize() > 0)) {
    if (!DrainGroupDurations(kDrainBudgetMs)) {
      m_pViews->PumpingWait([this] { return PendingDurations() > 0 || m_pLoader->QueueSize() == 0; },
                            static_cast<int>(CGroupInfoLoader::kIdleMs));
    } else if (!wanted.empty()) {
      // Counts groups taken from the queue, not finished ones: with 10 wanted and 4 still queued
      // it shows [6/10].
      m_pViews->ShowLoadingText(FormatStdString("%s [%d/%d] ", loading.c_str(),
                                                static_cast<int>(wanted.size()) - m_pLoader->QueueSize(),
                                                static_cast<int>(wanted.size())));
    }
  }
  // The loads under way when the queue emptied finish into the duration queue.
  while (m_pLoader->IsRunning() && m_pLoader->PendingCount() > 0 && !wanted.empty()) {
    if (!DrainGroupDurations(kDrainBudgetMs))
      m_pViews->PumpingWait([this] { return PendingDurations() > 0 || m_pLoader->PendingCount() == 0; },
                            static_cast<int>(CGroupInfoLoader::kIdleMs));
  }
  // A thread queues its duration before it stops counting as busy, so the loop above can end with
  // entries still waiting. What exceeds the budget stays in the queue.
  DrainGroupDurations(kDrainBudgetMs);
  m_pViews->FinishLoading();
}

void CGroupDetails::ClearQueues() {
  m_pLoader->Clear();
  std::lock_guard<std::mutex> guard(m_durationLock);
  m_durations.clear();
}
