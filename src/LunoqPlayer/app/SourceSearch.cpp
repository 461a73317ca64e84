/*
 * Finds recordings in folders or single files on a worker thread and hands the results to the UI
 * thread. StartJob cancels the running job, gives the new one an id and starts RunJob; the
 * engine's plug-ins then report days, groups and events through the static callbacks, which fill
 * the shared CGroupLists. When the search is over the worker posts messages, and the On...
 * handlers on the UI thread sort the lists, fill the views and drop messages whose job id is no
 * longer current. CEngineSearch is the thin layer over the engine's C calls, and ScanDisk is a
 * separate search that runs on its caller's thread with result lists of its own.
 */
#include "LunoqPlayer/app/SourceSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <thread>

#include "LunoqPlayer/services/AlarmText.h"
#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/GroupMerge.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "platform/Thread.h"
#include "playcore/EngineApi.h"
#include "recplug_common/RecordingFormats.h"
#include "utility/StringUtil.h"

namespace {

// Ids in the language table. AddGroup puts the two texts round the count, as in "first [12 second]
// ".
constexpr int kLoadingTextId = 70005;
constexpr int kGroupsTextId = 10046;

// True for a file as well as a folder; an empty path counts as missing.
bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A form for comparing only, never for opening: "D:\Rec\A.AVI" and "d:/rec/a.avi" both become
// "d:/rec/a.avi".
std::wstring FoldedPath(const std::string& path) {
  std::wstring wide = lunoq::Utf8ToWide(path);
  for (auto& c : wide) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c));
  return wide;
}

// The index of the file in the group (paths compared without case, either separator), or -1.
int FindFileInGroup(const AVFILEGroupItem_S& group, const std::string& file) {
  const std::wstring wanted = FoldedPath(file);
  // The count comes from the plug-in, so it is held to the size of szFiles before it is used as a
  // loop bound.
  const int count = std::clamp(group.nCount, 0, AVFILE_MAX_GROUP_FILES);
  for (int i = 0; i < count; ++i)
    if (FoldedPath(std::string(group.szFiles[i], strnlen(group.szFiles[i], AVFILE_MAX_PATH))) == wanted) return i;
  return -1;
}

// The folder above, with its separator: "/disk/rec/day1/" gives "/disk/rec/". One trailing
// separator is dropped first, or the path would be its own parent. A bare name such as "a.avi" has
// no parent and gives an empty string.
std::string ParentWithSeparator(std::string path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  size_t at = path.rfind('/');
  if (at == std::string::npos) at = path.rfind('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

}  // namespace

// ---- Engine ---------------------------------------------------------------------------------

namespace {

// A copy in the engine's own struct type. The caller must keep the vector alive for the whole
// engine call, since the call gets a pointer into it.
std::vector<AVFILEPassword_S> PasswordSnapshot() {
  std::vector<AVFILEPassword_S> out;
  for (const auto& entry : CSetting::GetInstance()->CopyAuthPasswords()) {
    AVFILEPassword_S p{};
    // The entries are copied byte by byte between two separately declared structs; a change in the
    // size of only one of them stops the build here.
    static_assert(sizeof entry == sizeof p);
    std::memcpy(&p, &entry, sizeof p);
    out.push_back(p);
  }
  return out;
}

}  // namespace

int CEngineSearch::CheckFolder(const char* folder, char pluginName[48], AVFILETerminalInfo_S* terminal,
                               AVFILEIOName_S* ioName) {
  return PlayEngine().AVPLAY_CheckFolder(folder, nullptr, 0, 0, pluginName, terminal, ioName);
}

std::vector<std::string> CEngineSearch::CheckFolderPlugins(const char* folder) {
  constexpr int kMaxPlugins = 32;
  char names[kMaxPlugins][48] = {};
  const int found = PlayEngine().AVPLAY_CheckFolderPlugins(folder, nullptr, 0, 0, names, kMaxPlugins);
  std::vector<std::string> out;
  // The second bound keeps the reads inside names should the returned count exceed the array; a
  // negative count gives an empty list.
  for (int i = 0; i < found && i < kMaxPlugins; ++i) out.emplace_back(names[i]);
  return out;
}

// Adds to out without clearing it. The vector's address travels through the engine as the user
// value, because a lambda with captures could not be passed as a plain function pointer.
void CEngineSearch::SearchUnreadable(const char* path, const std::vector<const char*>& readable,
                                     std::vector<UnreadableRecording>* out) {
  PlayEngine().AVPLAY_SearchUnreadable(path, readable.data(), static_cast<int>(readable.size()),
                                       reinterpret_cast<intptr_t>(out),
                                       [](const AVPLAYUnreadable_S* item, intptr_t user) {
                                         reinterpret_cast<std::vector<UnreadableRecording>*>(user)->push_back(
                                             {item->szPath, item->szPlugin, item->szText, item->nReason});
                                       });
}

int CEngineSearch::CheckFile(const char* path, char pluginName[48], AVFILETerminalInfo_S* terminal,
                             AVFILEIOName_S* ioName) {
  // When m_checkFile is set it answers in place of the engine, and the stored passwords are not
  // read.
  if (m_checkFile) return m_checkFile(path, pluginName, terminal, ioName);
  auto passwords = PasswordSnapshot();
  return PlayEngine().AVPLAY_CheckFile(path, passwords.empty() ? nullptr : passwords.data(),
                                       static_cast<int>(passwords.size()), 1, pluginName, terminal, ioName);
}

int CEngineSearch::SearchDay(const char* folder, const char* plugin, intptr_t user, AVFILESearchDayCallBack fn) {
  return PlayEngine().AVPLAY_SearchDay(folder, plugin, user, fn);
}

int CEngineSearch::SearchFile(const char* folder, const char* plugin, intptr_t user, AVFILESearchFileCallBack fn) {
  return PlayEngine().AVPLAY_SearchFile(folder, plugin, user, fn);
}

int CEngineSearch::SearchMatchFile(const char* file, const char* plugin, intptr_t user, AVFILESearchFileCallBack fn) {
  return PlayEngine().AVPLAY_SearchMatchFile(file, plugin, user, fn);
}

int CEngineSearch::SearchEvent(const char* path, const char* plugin, intptr_t user, AVFILESearchEventCallBack fn) {
  return PlayEngine().AVPLAY_SearchEvent(path, plugin, user, fn);
}

int CEngineSearch::ReadFileInfo(const char* path, AVFILEFileInfo_S* info) {
  auto passwords = PasswordSnapshot();
  return PlayEngine().AVPLAY_ReadFileInfo(path, passwords.empty() ? nullptr : passwords.data(),
                                          static_cast<int>(passwords.size()), info);
}

// Tests the condition every 5 ms while the calling thread sleeps, so messages sent to that thread
// are not served meanwhile. A negative timeout waits without limit; 0 tests once and returns. The
// condition is tested before the clock, so work that ends just at the limit still counts as done.
bool WaitWithoutPumping(const std::function<bool()>& done, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

SearchSettings SearchSettings::FromSettings() {
  CSetting* s = CSetting::GetInstance();
  SearchSettings out;
  out.searchSameGroupVideos = s->IsSearchSameGroupVideos();
  out.enableTimeZone = s->GetEnableTimeZone() != 0;
  out.timeZoneValue = s->GetTimeZoneValue();
  return out;
}

// Empty parts are dropped: "a;;b;" gives "a" and "b". There is no escape, so a path that itself
// contains ';' is split.
PathList SplitPathList(std::string_view text) {
  PathList out;
  size_t from = 0;
  for (size_t at; (at = text.find(';', from)) != std::string_view::npos; from = at + 1)
    if (at > from) out.emplace_back(text.substr(from, at - from));
  if (from < text.size()) out.emplace_back(text.substr(from));
  return out;
}

std::string JoinPathList(const PathList& paths) {
  std::string out;
  for (const std::string& path : paths) {
    if (!out.empty()) out += ';';
    out += path;
  }
  return out;
}

// Keeps the order of the input. The format is looked up by the text from the last dot on, dot
// included, so "a.mp4" asks for ".mp4"; a name without a dot is left out.
PathList FilterPlayableFiles(const PathList& files) {
  PathList out;
  for (const std::string& file : files) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) continue;
    const lunoq::RecordingFormat* format = lunoq::FindRecordingFormat(std::string_view(file).substr(dot));
    if (format && format->Has(lunoq::kFormatPlayAtOnce)) out.push_back(file);
  }
  return out;
}

// With 5 files and maxLines 3 the heading says 5, three lines follow and the last one reads "...
// and 2 more". The heading counts all files, not only the listed ones.
std::string UnreadableSummary(const std::vector<UnreadableRecording>& files, size_t maxLines) {
  std::string text =
      FormatStdString(files.size() == 1 ? "%d recording cannot be read:" : "%d recordings cannot be read:",
                      static_cast<int>(files.size()));
  for (size_t i = 0; i < files.size() && i < maxLines; ++i) {
    const size_t slash = files[i].path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? files[i].path : files[i].path.substr(slash + 1);
    text += "\n" + name + ": " + files[i].reason;
  }
  // The comparison comes before the subtraction because both are unsigned: with fewer files than
  // lines the difference would wrap to a huge number.
  if (files.size() > maxLines) text += FormatStdString("\n... and %d more", static_cast<int>(files.size() - maxLines));
  return text;
}

// ---- Jobs -----------------------------------------------------------------------------------

struct CSourceSearch::Job {
  // Not owned; the destructor of the search asks the worker to stop and waits for it.
  CSourceSearch* self;
  // The job's own copy, so the caller's list may go away as soon as the start returns.
  PathList paths;
  bool files;
  // Sent back with the job's messages, so that the UI thread can tell a current result from an
  // outdated one.
  uint32_t id;
};

CSourceSearch::CSourceSearch(CGroupLists* lists, CEngineSearch* engine, ISearchHost* host)
    : m_pLists(lists), m_pEngine(engine), m_pHost(host) {}

// Stops the worker as CancelOpen does, but leaves the views alone. The wait pumps messages because
// the worker may be blocked in one it sent to this thread, and a plain wait would then hold up
// both.
CSourceSearch::~CSourceSearch() {
  if (m_worker.IsThreadHeld()) {
    m_worker.StopEvent().Set();
    m_pHost->PumpingWait([this] { return m_worker.HasEnded(); }, kCancelWaitMs);
    m_worker.StopThread(0);
  }
}

// Only the worker's own searches stop on a request; the same searches run
// on the UI thread (the disk-copy search) are never cut short.
bool CSourceSearch::StopRequested() const {
  return m_worker.GetThreadId() == lunoq::CurrentThreadId() && m_worker.IsStopRequested();
}

// Goes by the source's plug-in, the first one that took the folder. AddGroup makes the same test
// with the plug-in that reported the group, which can be another one.
bool CSourceSearch::IsDatPlugin() const { return m_szPlugin[0] && std::strstr(m_szPlugin, "dat."); }

// Returns a copy made under the lock, since the worker may be appending to the list at the same
// time.
std::vector<UnreadableRecording> CSourceSearch::Unreadable() const {
  std::lock_guard<std::mutex> guard(m_unreadableLock);
  return m_unreadable;
}

void CSourceSearch::ClearSourceInfo() {
  std::memset(m_szPlugin, 0, sizeof m_szPlugin);
  std::memset(m_szSearchPlugin, 0, sizeof m_szSearchPlugin);
  {
    std::lock_guard<std::mutex> guard(m_unreadableLock);
    m_unreadable.clear();
  }
  std::memset(&m_terminal, 0, sizeof m_terminal);
  std::memset(&m_ioName, 0, sizeof m_ioName);
}

void CSourceSearch::CancelOpen() {
  if (m_worker.IsThreadHeld()) {
    // The request must come before the wait; otherwise the wait would last until the search ended
    // by itself or the limit ran out.
    m_worker.StopEvent().Set();
    // The worker may be inside a message it sent to this thread (the
    // password prompt): the wait serves it.
    if (!m_pHost->PumpingWait([this] { return m_worker.HasEnded(); }, kCancelWaitMs))
      GetLogFile()->WriteLog(kLogError, "CRavelleDlg::CancelOpen: the folder worker did not stop within %d ms",
                             kCancelWaitMs);
    m_worker.StopThread(0);
  }
  // StartJob gives no job the id 0, so messages of the stopped job that are still in the queue
  // carry an id different from this one.
  m_nJobId = 0;
  m_pHost->ResetFileViews();
}

bool CSourceSearch::OpenFolder(const PathList& folders, bool searchDays) {
  return StartJob(folders, searchDays, false);
}

bool CSourceSearch::OpenFolderFiltered(const PathList& folders, bool searchDays, const GroupFilter& filter) {
  if (!StartJob(folders, searchDays, false)) return false;
  // The job's end reaches the UI thread, this one, only after this returns.
  m_jobFilter = filter;
  // OnFolderOpened applies the filter only to the job with this id; a later job opened without a
  // filter lists everything again.
  m_nFilteredJob = m_nJobId.load();
  return true;
}

bool CSourceSearch::OpenFiles(const PathList& files, bool searchDays) { return StartJob(files, searchDays, true); }

// True means only that the worker runs; the results come later as messages. The running job is
// cancelled before the paths are looked at, so a call that returns false has ended the earlier
// search too.
bool CSourceSearch::StartJob(const PathList& paths, bool searchDays, bool files) {
  CancelOpen();
  if (paths.empty()) return false;
  // Only a lone path is tested here; in a longer list a missing entry does not keep the others
  // from being searched. The page is enabled again because the job just cancelled may have left it
  // disabled.
  if (paths.size() == 1 && !Exists(paths.front())) {
    m_pHost->EnableFilePage(true);
    return false;
  }
  // The page stays disabled while the worker rebuilds the lists; ListGroups enables it again when
  // there is nothing to show. Playback has to stop here, on the UI thread, before the worker
  // starts.
  m_pHost->EnableFilePage(false);
  m_pHost->StopPlayback();
  m_bSearchDays = searchDays;
  // If the counter wraps to 0, the second increment makes it 1, so 0 keeps its meaning of no job.
  const uint32_t id = ++m_nJobCounter ? m_nJobCounter : ++m_nJobCounter;  // never 0
  // Ownership passes to RunJob once the worker has started; if the start fails, the job is deleted
  // below.
  auto* job = new Job{this, paths, files, id};
  // Set before the start: a quick worker can post its messages before StartWorker returns, and
  // their id must already be the current one.
  m_nJobId = id;
  if (!StartWorker(&CSourceSearch::RunJob, job)) {
    delete job;
    m_nJobId = 0;
    GetLogFile()->WriteLog(kLogError, "CRavelleDlg::OpenFolder: the folder worker could not start");
    m_pHost->EnableFilePage(true);
    m_pHost->ReportStartFailure(JoinPathList(paths));
    return false;
  }
  return true;
}

uint32_t CSourceSearch::RunJob(void* argument) {
  std::unique_ptr<Job> job(static_cast<Job*>(argument));
  CSourceSearch* self = job->self;
  if (job->paths.empty()) return 0;
  GetLogFile()->WriteLog(kLogError, "CRavelleDlg::DoOpenFolder start ");
  if (job->files) self->SearchMatchFiles(job->paths);
  else self->SearchFolders(job->paths);
  // A stopped job posts nothing, so the UI thread never lists its partial result from here.
  if (!self->StopRequested()) {
    // A file job announces its results here, whether or not a group was found; SearchFolders posts
    // this message itself, and only when there are groups. It goes first because its handler sorts
    // the full list that WM_FOLDER_OPENED then shows.
    if (job->files) self->m_pHost->PostToMain(WM_SEARCH_RESULTS_READY, 0);
    self->m_pHost->PostToMain(WM_FOLDER_DAYS_READY, job->id);
    self->m_pHost->PostToMain(WM_FOLDER_OPENED, job->id);
  }
  GetLogFile()->WriteLog(kLogError, "CRavelleDlg::DoOpenFolder end ");
  return 0;
}

void CSourceSearch::OpenFileList(const PathList& files) {
  if (files.empty()) return;
  CSetting::GetInstance()->SetLastFile(JoinPathList(files));
  // The lists are cleared here because SearchMatchFiles only adds to them, while SearchFolders
  // clears them itself.
  m_pLists->ClearAll(m_bSearchDays);
  ClearSourceInfo();
  m_pHost->OnListsCleared();
  // Set before the job starts, so it is in place whenever the job's messages arrive.
  m_pendingPlay = FilterPlayableFiles(files);
  OpenFiles(files, true);
}

// ---- Searches -------------------------------------------------------------------------------

void CSourceSearch::BeginSearch() {
  // The settings the groups are built with are read once a search, not once a group.
  m_jobSettings = m_settingsSource();
  // 0 stands for no count shown yet, which lets AddGroup show the first one at once.
  m_nCountTextMs = 0;
  // Holds the paths of all reported files one after another, each ended by a zero character;
  // m_nFoundFiles counts them.
  m_foundFiles.clear();
  m_nFoundFiles = 0;
}

// For each folder, each plug-in that takes it searches the folder itself and then the day folders
// that plug-in found. The stop request is tested at every level, so a cancel waits for the engine
// call in progress and not for the remaining folders.
void CSourceSearch::SearchFolders(const PathList& folders) {
  BeginSearch();
  m_pHost->BeginLoading(kLoadingTextId);
  // (Playback was stopped on the UI thread before this job started: this
  // worker touches no window.)
  m_pLists->ClearAll(m_bSearchDays);
  ClearSourceInfo();
  m_pHost->OnListsCleared();
  for (size_t i = 0; i < folders.size(); ++i) {
    if (StopRequested()) break;
    std::string folder = folders[i];
    if (folder.empty()) continue;
    for (char& c : folder)
      if (c == '\\') c = '/';
    // The list's last folder ends in a separator, as the settings' ';' text
    // of the list always did; the others are searched as they stand.
    if (i + 1 == folders.size() && folder.back() != '/') folder += '/';
    m_pHost->UpdateDiskDatUI(0, "");
    // A folder with recordings of several formats is searched by each
    // plug-in that takes it; the source's plug-in is the first of them.
    const std::vector<std::string> plugins = m_pEngine->CheckFolderPlugins(folder.c_str());
    if (!plugins.empty()) {
      // With several folders the last one taken by a plug-in decides; a folder no plug-in takes
      // leaves the name as it was.
      std::snprintf(m_szPlugin, sizeof m_szPlugin, "%s", plugins.front().c_str());
      m_pHost->UpdateDiskDatUI(1, m_szPlugin);
    }
    const intptr_t user = reinterpret_cast<intptr_t>(this);
    // Days are gathered folder by folder; the plug-ins of one folder add to the same list.
    if (m_bSearchDays) m_pLists->ClearDays();
    for (const std::string& plugin : plugins) {
      if (StopRequested()) break;
      // Must be set before the calls below: SearchPluginDays, SearchEvents and AddGroup all read
      // the plug-in from here.
      std::snprintf(m_szSearchPlugin, sizeof m_szSearchPlugin, "%s", plugin.c_str());
      const std::vector<AVFILEDayItem_S> days =
          m_bSearchDays ? SearchPluginDays(folder) : std::vector<AVFILEDayItem_S>{};
      m_pEngine->SearchFile(folder.c_str(), m_szSearchPlugin, user, &OnGroupFound);
      SearchEvents(folder, true);
      for (const AVFILEDayItem_S& day : days) {
        if (StopRequested()) break;
        m_pEngine->SearchFile(day.szPath, m_szSearchPlugin, user, &OnGroupFound);
        // The parent of a day folder lying directly in the source is the source folder, whose
        // events were read above; asking for it again would add them twice.
        SearchEvents(day.szPath, false);
      }
    }
    // Done after all plug-ins have run, because the files they reported are handed over as the
    // readable ones; any earlier, files of a later plug-in would be missing from that list.
    if (!StopRequested()) CollectUnreadable(folder);
  }
  // With this name empty, SearchEvents and AddGroup fall back to the source's plug-in, as a later
  // file job needs.
  std::memset(m_szSearchPlugin, 0, sizeof m_szSearchPlugin);
  if (!StopRequested() && m_pLists->GetGroupCount() > 0) m_pHost->PostToMain(WM_SEARCH_RESULTS_READY, 0);
  m_pHost->FinishLoading();
}

void CSourceSearch::SearchMatchFiles(const PathList& files) {
  if (files.empty()) return;
  BeginSearch();
  m_pHost->BeginLoading(kLoadingTextId);
  m_pHost->UpdateDiskDatUI(0, "");
  std::string last;
  for (const std::string& file : files) {
    if (StopRequested()) break;
    last = file;
    // Success is 0 and also fills in the plug-in, terminal and IO names that the following calls
    // use. A file that fails is noted as unreadable and the rest go on.
    if (m_pEngine->CheckFile(file.c_str(), m_szPlugin, &m_terminal, &m_ioName) != 0) {
      CollectUnreadable(file);
      continue;
    }
    // Lives only for this pass of the loop. The callback gets its address and needs the file name
    // to find the wanted entry in a reported group.
    MatchContext context{this, file};
    m_pEngine->SearchMatchFile(file.c_str(), m_szPlugin, reinterpret_cast<intptr_t>(&context), &OnMatchGroupFound);
  }
  m_pHost->UpdateDiskDatUI(1, m_szPlugin);
  if (!StopRequested()) {
    const size_t slash = last.find_last_of("/\\");
    SearchEvents(slash == std::string::npos ? std::string() : last.substr(slash + 1), true);
  }
  m_pHost->FinishLoading();
}

void CSourceSearch::SearchEvents(const std::string& path, bool withParent) {
  const size_t before = m_pLists->Events().size();
  const intptr_t user = reinterpret_cast<intptr_t>(this);
  const char* plugin = m_szSearchPlugin[0] ? m_szSearchPlugin : m_szPlugin;
  m_pEngine->SearchEvent(path.c_str(), plugin, user, &OnEventFound);
  if (withParent) {
    const std::string parent = ParentWithSeparator(path);
    if (!parent.empty()) m_pEngine->SearchEvent(parent.c_str(), plugin, user, &OnEventFound);
  }
  // Sorting is skipped when neither search added an event.
  if (m_pLists->Events().size() != before) m_pLists->SortEvents();
}

// Returns what this plug-in reported, even days another plug-in had already listed, so that it
// searches those folders as well. With 3 days listed and 2 reported, one of them known, it returns
// 2 and the list ends with 4.
std::vector<AVFILEDayItem_S> CSourceSearch::SearchPluginDays(const std::string& folder) {
  const size_t before = m_pLists->Days().size();
  m_pEngine->SearchDay(folder.c_str(), m_szSearchPlugin, reinterpret_cast<intptr_t>(this), &OnDayFound);
  const std::vector<AVFILEDayItem_S> all = m_pLists->Days();
  std::vector<AVFILEDayItem_S> found(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                                     all.end());
  // The list keeps each day folder once, whichever plug-ins found it.
  m_pLists->ClearDays();
  std::vector<std::string> seen;
  for (const AVFILEDayItem_S& day : all) {
    const std::string path(day.szPath, strnlen(day.szPath, sizeof day.szPath));
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    // The first entry of a path is the one kept, and the order of finding stays.
    m_pLists->AddDay(day);
  }
  return found;
}

void CSourceSearch::CollectUnreadable(const std::string& path) {
  std::vector<const char*> readable;
  readable.reserve(m_nFoundFiles);
  // Walks the zero-ended names: for "a" and "bc" the buffer holds 5 characters, the names start at
  // 0 and 2, and the next step lands on 5 and ends the loop. The pointers lead into m_foundFiles,
  // which must not change until the engine call is over.
  for (size_t at = 0; at < m_foundFiles.size(); at += std::strlen(m_foundFiles.c_str() + at) + 1)
    readable.push_back(m_foundFiles.c_str() + at);
  std::vector<UnreadableRecording> found;
  m_pEngine->SearchUnreadable(path.c_str(), readable, &found);
  for (const UnreadableRecording& file : found)
    GetLogFile()->WriteLog(kLogError, "CRavelleDlg::OpenFolder: %s cannot be read: %s", file.path.c_str(),
                           file.reason.c_str());
  // Taken only for the append, not for the engine's search, so Unreadable() on the UI thread does
  // not wait for the disk.
  std::lock_guard<std::mutex> guard(m_unreadableLock);
  m_unreadable.insert(m_unreadable.end(), found.begin(), found.end());
}

// Remembers the group's files for CollectUnreadable, then adds the group to the shared list.
void CSourceSearch::AddGroup(const AVFILEGroupItem_S& reported) {
  // A group without files is nothing to list.
  if (reported.nCount <= 0) return;
  for (int i = 0; i < std::min<int>(reported.nCount, AVFILE_MAX_GROUP_FILES); ++i)
    if (reported.szFiles[i][0]) {
      // The name may fill its array without a closing zero, so its length is bounded and the zero
      // is added here.
      m_foundFiles.append(reported.szFiles[i], strnlen(reported.szFiles[i], AVFILE_MAX_PATH)).push_back('\0');
      ++m_nFoundFiles;
    }
  const SearchSettings& settings = m_jobSettings;
  // The time-zone rule is the .dat plug-in's: it follows the plug-in that reported the group.
  const char* plugin = m_szSearchPlugin[0] ? m_szSearchPlugin : m_szPlugin;
  const bool dat = plugin[0] && std::strstr(plugin, "dat.");
  const int count = m_pLists->AddReportedGroup(reported, dat, settings.enableTimeZone, settings.timeZoneValue);
  // The count on the loading text, at most every 100 ms: each change is a
  // trip to the UI thread.
  const uint64_t now = lunoq::UpTimeMs();
  // With a period of 100 ms, groups arriving at 0, 40 and 120 ms change the text at 0 and 120.
  if (count > 0 && (m_nCountTextMs == 0 || now - m_nCountTextMs >= kCountTextPeriodMs)) {
    m_nCountTextMs = now;
    m_pHost->ShowLoadingText(FormatStdString("%s [%d %s] ", CLanguage::GetInstance()->GetString(kLoadingTextId).c_str(),
                                             count, CLanguage::GetInstance()->GetString(kGroupsTextId).c_str()));
  }
}

// Keeps one text for each alarm code that was met; a later event with the same code writes its
// entry again. OnFolderDaysReady hands the finished map to the host.
void CSourceSearch::InsertAlarmType(const AVFILEEventItem_S& event) {
  GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::InsertAlarmType: LogType=%d, nAlarmType=%d)", event.nKind,
                         event.nCode);
  const int code = event.nCode;
  std::string text;
  if (code >= 25600 && code <= 26623) {
    text = GetDeviceEventText(static_cast<uint32_t>(code));
  } else if (code < 2001) {
    std::string ioName;
    if (code >= 1001 && code <= 1008) {
      // Codes 1001 to 1008 are inputs 0 to 7, so 1003 takes the third name. The settings may
      // replace the name the recording gives.
      const int index = code - 1001;
      const std::string source(m_ioName.szName[index], strnlen(m_ioName.szName[index], 20));
      ioName = CustomDefSettings::GetInstance()->GetIOName(index, source);
    }
    text = BuildIOStatusText(code, ioName.c_str());
  } else {
    // Codes from 2001 up, outside 25600 to 26623, get no entry; the event itself stays in the
    // list.
    return;
  }
  m_pLists->AlarmTypes()[code] = text;
}

// Runs to its end on the calling thread and posts no messages. The groups go to m_disk and
// m_diskAlarm, while the days go to the shared list. Returns whether any group was found.
bool CSourceSearch::ScanDisk(const std::string& root) {
  m_pHost->BeginLoading(kLoadingTextId);
  m_disk.clear();
  m_diskAlarm.clear();
  char plugin[48] = {};
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S io{};
  if (m_pEngine->CheckFolder(root.c_str(), plugin, &terminal, &io) == 0) {
    const intptr_t user = reinterpret_cast<intptr_t>(this);
    m_pEngine->SearchFile(root.c_str(), plugin, user, &OnDiskScanGroup);
    // Without this the days of an earlier search would be taken for days of this disk.
    m_pLists->ClearDays();
    m_pEngine->SearchDay(root.c_str(), plugin, user, &OnDayFound);
    if (m_pLists->GetGroupCount() == 0 && !m_pLists->Days().empty() && m_bSearchDays) {
      const std::vector<AVFILEDayItem_S> days = m_pLists->Days();
      for (const AVFILEDayItem_S& day : days) m_pEngine->SearchFile(day.szPath, plugin, user, &OnDiskScanGroup);
    }
    auto byStart = [](const ST_GroupInfo& a, const ST_GroupInfo& b) {
      return lunoq::UtcToMicros(a.item.stStart) < lunoq::UtcToMicros(b.item.stStart);
    };
    // A stable sort: groups with the same start keep the order in which they were reported.
    std::stable_sort(m_disk.begin(), m_disk.end(), byStart);
    std::stable_sort(m_diskAlarm.begin(), m_diskAlarm.end(), byStart);
  }
  m_pHost->FinishLoading();
  return !m_disk.empty() || !m_diskAlarm.empty();
}

// ---- The job's messages (UI thread) ----------------------------------------------------------

void CSourceSearch::OnSearchResultsReady() {
  // Comes first, so that what is read from the lists below sees them in order.
  m_pLists->SortFullList();
  m_pHost->SetPluginName(m_szPlugin);
  m_pHost->NotifySearchDone(m_pLists->FoundChannels());
  lunoq::SystemTime first{}, last{};
  if (m_pLists->GetDateRange(&first, &last)) m_pHost->SetDateRange(first, last);
  // The curves are filled by a message of their own, which carries the job id and is dropped if
  // another job has begun by then. With no current job there is nothing to post.
  if (m_bSearchDays && m_nJobId.load()) m_pHost->PostToMain(WM_CURVE_DATA_READY, m_nJobId.load());
}

void CSourceSearch::OnCurveDataReady(uintptr_t jobId) {
  if (!IsCurrentJob(jobId)) return;
  m_pHost->SetRecordDays(m_pLists->Days(), m_pLists->CopyFullList());
  m_pHost->SetCurveItems(m_pLists->Events());
  m_pHost->SetIONames(m_ioName);
}

void CSourceSearch::OnFolderDaysReady(uintptr_t jobId) {
  if (!IsCurrentJob(jobId)) return;
  m_pHost->BeginLoading(kLoadingTextId);
  // The worker posts this message after its search has ended, so the job no longer writes to the
  // map being read here.
  m_pHost->ApplyFolderResult(m_pLists->AlarmTypes());
  m_pHost->FinishLoading();
}

void CSourceSearch::OnFolderOpened(uintptr_t jobId) {
  if (!IsCurrentJob(jobId)) return;
  if (jobId == m_nFilteredJob) ListGroups(&m_jobFilter);
  else RefreshGroupLists(true);
  // Reported last, when the views already show what could be read.
  const std::vector<UnreadableRecording> unreadable = Unreadable();
  if (!unreadable.empty()) m_pHost->ShowUnreadable(unreadable);
}

// True lists every group found; false applies the filter now set in the host. Neither searches the
// disk again.
void CSourceSearch::RefreshGroupLists(bool all) {
  if (all) {
    ListGroups(nullptr);
  } else {
    const GroupFilter filter = m_pHost->GetFilter();
    ListGroups(&filter);
  }
}

void CSourceSearch::ListGroups(const GroupFilter* filter) {
  m_pHost->BeginLoading(kLoadingTextId);
  // The views are emptied before the shown list is rebuilt, and filled again from a copy of it.
  m_pHost->ResetFileViews();
  m_pLists->ClearShown();
  if (!filter) m_pLists->ShowAll();
  else m_pLists->ApplyFilter(*filter);
  const std::vector<ST_GroupInfo> shown = m_pLists->CopyShownList();
  m_pHost->FillViews(shown);
  // StartJob left the page disabled. With groups to show the preview job is started; with none
  // there is no such job, and the page is enabled right here.
  if (!shown.empty()) m_pHost->StartPreviewJob();
  else m_pHost->EnableFilePage(true);
  m_pHost->FinishLoading();
}

// ---- Callbacks (worker) ---------------------------------------------------------------------

void CSourceSearch::OnDayFound(const AVFILEDayItem_S* day, intptr_t user) {
  if (day) reinterpret_cast<CSourceSearch*>(user)->m_pLists->AddDay(*day);
}

int32_t CSourceSearch::OnGroupFound(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* self = reinterpret_cast<CSourceSearch*>(user);
  if (group) self->AddGroup(*group);
  // Passes the stop request on to the search in progress: 1 once the worker was asked to stop,
  // otherwise 0. The group just reported is still kept.
  return self->StopRequested() ? 1 : 0;
}

// Groups that do not hold the wanted file are ignored. The setting decides whether the whole group
// is added or only the file asked for. The result is 0 in each case; SearchMatchFiles looks at the
// stop request between files.
int32_t CSourceSearch::OnMatchGroupFound(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* context = reinterpret_cast<MatchContext*>(user);
  if (!group || !context) return 0;
  const int index = FindFileInGroup(*group, context->file);
  if (index < 0) return 0;
  if (context->self->m_jobSettings.searchSameGroupVideos) {
    context->self->AddGroup(*group);
  } else {
    auto one = std::make_unique<AVFILEGroupItem_S>();
    // Leaves the other file slots empty and every field not set below at 0.
    std::memset(one.get(), 0, sizeof *one);
    // The entry moves to the front: a file at index 2 of the group becomes entry 0 of a group of
    // one. Start, duration and IO names stay those of the whole group.
    one->nChannels[0] = group->nChannels[index];
    one->nFlags[0] = group->nFlags[index];
    std::memcpy(one->szFiles[0], group->szFiles[index], AVFILE_MAX_PATH);
    one->nCount = 1;
    one->stStart = group->stStart;
    one->nDuration = group->nDuration;
    one->ioName = group->ioName;
    context->self->AddGroup(*one);
  }
  return 0;
}

void CSourceSearch::OnEventFound(const AVFILEEventItem_S* event, intptr_t user) {
  auto* self = reinterpret_cast<CSourceSearch*>(user);
  if (!event) return;
  self->m_pLists->AddEvent(*event);
  self->InsertAlarmType(*event);
}

int32_t CSourceSearch::OnDiskScanGroup(const AVFILEGroupItem_S* group, intptr_t user) {
  auto* self = reinterpret_cast<CSourceSearch*>(user);
  if (!group || group->nCount <= 0) return 0;
  ST_GroupInfo record;
  // MergeGroupRecords works on an existing record, so it must start from an empty one and not from
  // stack contents.
  std::memset(&record, 0, sizeof record);
  MergeGroupRecords(&record, group);
  self->m_disk.push_back(record);
  // An alarm group is put in both lists; m_disk holds every group the scan reported with files.
  if (GetGroupFileTypeFlags(record.item) & AVFILE_GROUP_FLAG_ALARM) self->m_diskAlarm.push_back(record);
  return 0;
}
