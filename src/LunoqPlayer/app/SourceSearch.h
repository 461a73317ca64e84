// Opening recording sources: one or more folders, one or more files, or a
// recorder's drive that was plugged in. The engine names the plug-in that
// accepts a source and lets it search (days, groups, log events); the
// searches run on the folder worker, one job at a time, and fill the group
// lists (GroupLists.h). The job's end reaches the main window as posted
// messages carrying the job's id.
//
// Job ids come from a counter (never a thread id, which the system reuses):
// the current id is 0 while no job is held, so the messages of a cancelled
// job are ignored. Cancelling waits for the worker through the host's
// message-pumping wait, bounded, so a worker inside a sent message (the
// password prompt) is served and ends; a worker that still does not end is
// left running with the job's own copy of its data.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "LunoqPlayer/services/GroupLists.h"
#include "helper/ThreadBase.h"

// A recording of a searched source that cannot be read, and why.
struct UnreadableRecording {
  std::string path;
  std::string plugin;  // the plug-in its name belongs to (or, renamed, that reads it)
  std::string reason;  // in words
  int code = 0;        // AVPLAY_UNREADABLE_*
};

// The text that tells the user which recordings could not be read: their
// count, then one line per recording (its file name and why), at most
// maxLines of them and the number of the others.
std::string UnreadableSummary(const std::vector<UnreadableRecording>& files, size_t maxLines = 10);

// The engine's side of a search: the AVPLAY_ calls it makes, through the
// engine table (tests put a recording engine there). Passwords are a
// snapshot of the remembered list taken for each call (never the list
// itself, which the UI thread changes). CheckFile goes to the
// application's check when one is set.
class CEngineSearch {
 public:
  using CheckFileFn = std::function<int(const char* path, char pluginName[48], AVFILETerminalInfo_S*, AVFILEIOName_S*)>;
  void SetCheckFile(CheckFileFn fn) { m_checkFile = std::move(fn); }

  int CheckFolder(const char* folder, char pluginName[48], AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  // Every plug-in that takes the folder, in the engine's order.
  std::vector<std::string> CheckFolderPlugins(const char* folder);
  // The recordings of a folder (or the one file) that cannot be read; the
  // files of readable (the groups found) are not looked at again.
  void SearchUnreadable(const char* path, const std::vector<const char*>& readable,
                        std::vector<UnreadableRecording>* out);
  // A file with the password retry of the application (CRavelleApp::CheckFile).
  int CheckFile(const char* path, char pluginName[48], AVFILETerminalInfo_S* terminal, AVFILEIOName_S* ioName);
  int SearchDay(const char* folder, const char* plugin, intptr_t user, AVFILESearchDayCallBack fn);
  int SearchFile(const char* folder, const char* plugin, intptr_t user, AVFILESearchFileCallBack fn);
  int SearchMatchFile(const char* file, const char* plugin, intptr_t user, AVFILESearchFileCallBack fn);
  int SearchEvent(const char* path, const char* plugin, intptr_t user, AVFILESearchEventCallBack fn);
  // The file information through the accepting plug-in, with the remembered passwords.
  int ReadFileInfo(const char* path, AVFILEFileInfo_S* info);

 private:
  CheckFileFn m_checkFile;
};

// What the search does to the windows. Calls marked "worker" come from the
// folder worker: the main window posts them on (a worker never touches a
// widget). Every call is the host's to answer: a host that does nothing
// for one says why.
class ISearchHost {
 public:
  virtual ~ISearchHost() = default;
  // worker: posts one of the main window's messages (WM_FOLDER_OPENED, ...).
  virtual void PostToMain(uint32_t message, uintptr_t wParam) = 0;
  // worker and UI: a loading phase begins with the language text textId
  // (the overlay over the main window, which is disabled meanwhile); each
  // ends with FinishLoading. ShowLoadingText changes the text of the
  // running phase (the group count).
  virtual void BeginLoading(int textId) = 0;
  virtual void ShowLoadingText(const std::string& text) = 0;
  virtual void FinishLoading() = 0;
  // worker: the file-type window's plug-in state (0 and "" to reset).
  virtual void UpdateDiskDatUI(int flag, const std::string& plugin) = 0;
  // UI: playback stops, the file views are reset, the file page's controls.
  virtual void StopPlayback() = 0;
  // The lists were emptied: the group loader's queues go with them.
  virtual void OnListsCleared() = 0;
  virtual void ResetFileViews() = 0;
  virtual void EnableFilePage(bool enable) = 0;
  // UI: a job could not start (after the file page was enabled again).
  virtual void ReportStartFailure(const std::string& source) = 0;
  // UI: waits until done() or the time-out, serving messages sent to the UI
  // thread meanwhile (the window layer's pumping wait; WaitWithoutPumping
  // for hosts without a UI thread).
  virtual bool PumpingWait(const std::function<bool()>& done, int timeoutMs) = 0;

  // UI: what the end of a search hands to the file page and the panels.
  virtual void SetPluginName(const char* plugin) = 0;
  virtual void NotifySearchDone(const std::vector<int>& channels) = 0;
  virtual void SetDateRange(const lunoq::SystemTime& first, const lunoq::SystemTime& last) = 0;
  virtual void ApplyFolderResult(const std::map<int, std::string>& alarmTypes) = 0;
  virtual void SetRecordDays(const std::vector<AVFILEDayItem_S>& days, const std::vector<ST_GroupInfo>& groups) = 0;
  virtual void SetCurveItems(const std::vector<AVFILEEventItem_S>& events) = 0;
  virtual void SetIONames(const AVFILEIOName_S& names) = 0;
  // The file page's filter (for a rebuild with the filter).
  virtual GroupFilter GetFilter() = 0;
  // The views get the shown list (empty: the panels are cleared).
  virtual void FillViews(const std::vector<ST_GroupInfo>& shown) = 0;
  // A non-empty shown list: the previews are built (the preview job).
  virtual void StartPreviewJob() = 0;
  // UI: the recordings of the finished search that cannot be read (never empty).
  virtual void ShowUnreadable(const std::vector<UnreadableRecording>& files) = 0;
};

// Waits until done() or the time-out without serving anything (timeoutMs
// below 0: no limit); for hosts without a UI thread.
bool WaitWithoutPumping(const std::function<bool()>& done, int timeoutMs);

// The settings the search follows.
struct SearchSettings {
  bool searchSameGroupVideos = true;  // [VIDEO] IsSearchSameGroupVideos
  bool enableTimeZone = false;        // [TIMEZONE] EnableTimeZone
  int timeZoneValue = 25;             // [TIMEZONE] TimeZoneValue
  static SearchSettings FromSettings();
};

// The sources of one open: UTF-8 paths, each a file or a folder. The
// ';'-separated form is only the settings' and the command line's.
using PathList = std::vector<std::string>;
// The pieces of a ';'-separated list, empty ones left out; and the reverse.
PathList SplitPathList(std::string_view text);
std::string JoinPathList(const PathList& paths);

// The files of the list that are recordings to play at once: their
// extension (any case) is a catalog format with kFormatPlayAtOnce.
PathList FilterPlayableFiles(const PathList& files);

class CSourceSearch {
 public:
  // The time a cancel waits for the worker before leaving it running.
  static constexpr int kCancelWaitMs = 15000;

  CSourceSearch(CGroupLists* lists, CEngineSearch* engine, ISearchHost* host);
  virtual ~CSourceSearch();
  CSourceSearch(const CSourceSearch&) = delete;
  CSourceSearch& operator=(const CSourceSearch&) = delete;

  void SetSettingsSource(SearchSettings (*source)()) { m_settingsSource = source; }

  // UI thread. FALSE for an empty list, for a single path that does not
  // exist (the file page is enabled again) and when the worker cannot
  // start (the file page is enabled again and the failure reported).
  bool OpenFolder(const PathList& folders, bool searchDays);
  // OpenFolder for the file search: once the job has opened the folder,
  // its groups are listed through the filter (the search's time range and
  // inputs) in place of all of them.
  bool OpenFolderFiltered(const PathList& folders, bool searchDays, const GroupFilter& filter);
  bool OpenFiles(const PathList& files, bool searchDays);
  // Dropped files, the file dialog and the command line: remembers the
  // files to play and opens them.
  void OpenFileList(const PathList& files);
  // Stops the folder worker (pumping, bounded) and resets the file views.
  void CancelOpen();

  // The current job's id; 0 while no job is held.
  uint32_t CurrentJobId() const { return m_nJobId.load(); }
  bool IsCurrentJob(uintptr_t id) const { return id != 0 && id == m_nJobId.load(); }
  bool SearchDays() const { return m_bSearchDays; }
  const char* PluginName() const { return m_szPlugin; }
  bool IsDatPlugin() const;
  const AVFILEIOName_S& IONames() const { return m_ioName; }
  const AVFILETerminalInfo_S& TerminalInfo() const { return m_terminal; }
  // The recordings the last search could not read.
  std::vector<UnreadableRecording> Unreadable() const;
  std::vector<std::string>& PendingPlay() { return m_pendingPlay; }
  // Zeroes the plug-in name, the terminal information and the IO names.
  void ClearSourceInfo();

  // The searches themselves, run by the worker (public for tests and the
  // disk-copy search, which runs them on the UI thread).
  void BeginSearch();
  void SearchFolders(const PathList& folders);
  void SearchMatchFiles(const PathList& files);
  void SearchEvents(const std::string& path, bool withParent);
  // The plug-in of the search now running searches the folder's days; the
  // days it found (the list keeps each day once).
  std::vector<AVFILEDayItem_S> SearchPluginDays(const std::string& folder);
  // Asks the engine for the recordings of the source that cannot be read,
  // logs and keeps them.
  void CollectUnreadable(const std::string& path);
  // One reported group: channels made unique, merged, for a .dat source
  // shifted by the time zone and split at midnight, added once.
  void AddGroup(const AVFILEGroupItem_S& group);
  void InsertAlarmType(const AVFILEEventItem_S& event);

  // UI thread: the handlers of the job's messages. A job id that is not the
  // current one changes nothing.
  void OnSearchResultsReady();
  void OnCurveDataReady(uintptr_t jobId);
  void OnFolderDaysReady(uintptr_t jobId);
  void OnFolderOpened(uintptr_t jobId);
  // The shown list rebuilt: all = the full list, else the file page's filter.
  void RefreshGroupLists(bool all);

  // Disk arrival: the groups of a drive; true when any was found.
  bool ScanDisk(const std::string& root);
  const std::vector<ST_GroupInfo>& DiskGroups() const { return m_disk; }
  const std::vector<ST_GroupInfo>& DiskAlarmGroups() const { return m_diskAlarm; }

 protected:
  // Starts the folder worker on a job; false when it cannot be started.
  // The program runs the real worker thread; tests replace it to hold a job.
  virtual bool StartWorker(CThreadBase::Routine routine, void* job) { return m_worker.StartThread(routine, job) != 0; }

 private:
  struct Job;
  bool StartJob(const PathList& paths, bool searchDays, bool files);
  // The shown list rebuilt: the full list (null) or the filter's groups.
  void ListGroups(const GroupFilter* filter);
  static uint32_t RunJob(void* argument);
  bool StopRequested() const;

  static void OnDayFound(const AVFILEDayItem_S* day, intptr_t user);
  static int32_t OnGroupFound(const AVFILEGroupItem_S* group, intptr_t user);
  static int32_t OnMatchGroupFound(const AVFILEGroupItem_S* group, intptr_t user);
  static void OnEventFound(const AVFILEEventItem_S* event, intptr_t user);
  static int32_t OnDiskScanGroup(const AVFILEGroupItem_S* group, intptr_t user);

  CGroupLists* m_pLists;
  CEngineSearch* m_pEngine;
  ISearchHost* m_pHost;
  SearchSettings (*m_settingsSource)() = &SearchSettings::FromSettings;
  SearchSettings m_jobSettings;  // read when a job starts
  uint64_t m_nCountTextMs = 0;   // the last group count shown
  static constexpr uint64_t kCountTextPeriodMs = 100;
  CThreadBase m_worker;
  std::atomic<uint32_t> m_nJobId{0};
  uint32_t m_nJobCounter = 0;
  bool m_bSearchDays = true;
  char m_szPlugin[48] = {};
  // The plug-in of the search running now (a folder is searched with each
  // plug-in that takes it); worker only.
  char m_szSearchPlugin[48] = {};
  mutable std::mutex m_unreadableLock;
  std::vector<UnreadableRecording> m_unreadable;
  // The member files of the groups this search has found (search thread),
  // one after the other, each ended by a NUL: a search finds thousands.
  std::string m_foundFiles;
  size_t m_nFoundFiles = 0;
  AVFILETerminalInfo_S m_terminal{};
  AVFILEIOName_S m_ioName{};
  std::vector<std::string> m_pendingPlay;
  // The job of OpenFolderFiltered and its filter.
  uint32_t m_nFilteredJob = 0;
  GroupFilter m_jobFilter;
  std::vector<ST_GroupInfo> m_disk, m_diskAlarm;
  // The file a match search is for (the match callback's user value).
  struct MatchContext {
    CSourceSearch* self;
    std::string file;
  };
};
