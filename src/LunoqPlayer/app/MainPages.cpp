// The converter's shared-memory header names a parameter "slots": it comes
// before Qt defines that word.
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include "LunoqPlayer/app/MainPages.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "LunoqPlayer/app/GroupLoader.h"
#include "LunoqPlayer/app/MainGridHost.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/app/RavelleApp.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/app/SourceSearch.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/dialogs/BrowseFolder.h"
#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/dialogs/AboutDlg.h"
#include "LunoqPlayer/dialogs/DlgBottom.h"
#include "LunoqPlayer/playback/AVConvertor.h"
#include "LunoqPlayer/playback/AVPlayer.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/dialogs/DlgFileListDate.h"
#include "LunoqPlayer/files/DlgFileList.h"
#include "LunoqPlayer/files/DlgPanelLog.h"
#include "LunoqPlayer/files/DlgFileType.h"
#include "LunoqPlayer/files/DlgPanelFile.h"
#include "LunoqPlayer/files/DlgSearchFile.h"
#include "LunoqPlayer/files/VolumeWatch.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPreview.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/windows/WndCalendar.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "playcore/EngineApi.h"

namespace {

constexpr int kIdVideoPage = 1114;  // the top bar's video button
constexpr int kCommandOpenFolder = 57601;
constexpr int kCommandFindFiles = 32776;
constexpr int kTextCannotOpen = 11108;
constexpr int kTextLoading = 70005, kTextCopying = 70006, kTextNotCopied = 11232;
constexpr int kTextDiskRecordings = 64040, kTextDiskDays = 64062, kTextYes = 11117, kTextNo = 11118;
constexpr int kOpFolderOpened = 3;

// ---- The video page's wiring -------------------------------------------------------------------

// The playback side's file checks (the players' opens and the converters'
// inputs) go through the application's check with its password prompt.
void WirePlaybackFileChecks() {
  auto check = [](const char* path) {
    char plugin[48] = {};
    CRavelleApp* app = CRavelleApp::Instance();
    return app ? app->CheckFile(path, plugin, nullptr, nullptr)
               : PlayEngine().AVPLAY_CheckFile(path, nullptr, 0, 1, plugin, nullptr, nullptr);
  };
  CAVPlayer::SetFileCheck(check);
  // The passwords and the user name keep the wrappers' own sources (the
  // remembered passwords of the settings, the logged-in account).
  ConvertorHooks hooks;
  hooks.checkFile = check;
  SetConvertorHooks(std::move(hooks));
}

// What the group information loader's durations do to the views: the
// picker strip and the file list show the group again.
class CGroupDetailViews : public IGroupDetailViews {
 public:
  CDlgPanelVideo* page = nullptr;
  CDlgFileList* fileList = nullptr;
  std::vector<ST_GroupInfo>* shown = nullptr;  // the views' copy of the shown list

  void SelectPickerItem(int shownIndex) override {
    if (page && page->Picker()) page->Picker()->SelectItem(shownIndex);
  }
  void UpdateGroup(int shownIndex, int durationMs) override {
    if (shown && shownIndex >= 0 && shownIndex < static_cast<int>(shown->size()))
      (*shown)[shownIndex].item.nDuration = durationMs;
    if (page) page->RefreshPickerItem(shownIndex);
    if (fileList) fileList->UpdateGroup(shownIndex);
  }
  void ShowLoadingText(const std::string& text) override {
    if (CShowLoading* loading = CShowLoading::Instance()) {
      loading->SetText(text);
      loading->Show();
    }
  }
  void FinishLoading() override {
    if (CShowLoading* loading = CShowLoading::Instance()) loading->Finish();
  }
  bool PumpingWait(const std::function<bool()>& done, int timeoutMs) override {
    return lunoq::ui::PumpingWait(done, timeoutMs);
  }
  void Notify() override { lunoq::ui::NotifyPumpingWait(); }
};

constexpr int kDurationTimerMs = 100;  // the main window's timer 6

}  // namespace

// The video page's calls on the main window.
struct CVideoPageCalls : CDlgPanelVideo::IMainCalls {
  CRavelleDlg* main = nullptr;
  void RefreshMap() override { main->RefreshMap(); }
  void MoveMap() override { main->MoveMapWindow(); }
  void OnEsc() override { main->OnEsc(); }
  bool IsFullScreen() override { return main->IsFullScreen(); }
};

struct CMainPages::Impl : public ISearchHost {
  CRavelleDlg* main = nullptr;
  CVideoPageCalls pageCalls;

  // What the main window asks of the video page's grid; the grid exists
  // from Create on (the page makes it), and a conversion runs in the grid
  // host's convert dialog.
  struct GridLink : IVideoGridLink {
    Impl* pages = nullptr;
    CDlgVideo* Grid() const { return pages->grid; }
    HWND Window() override { return Grid() ? Grid()->Handle() : nullptr; }
    bool IsPlaying() override { return Grid() && Grid()->IsPlaying() != 0; }
    bool IsConverting() override { return pages->gridHost && pages->gridHost->IsConverting(); }
    void JumpBackward() override {
      if (Grid()) Grid()->JumpBackward();
    }
    void PlayBackward() override {
      if (Grid()) Grid()->PlayBackward();
    }
    void StopPlay() override {
      if (Grid()) Grid()->StopPlay();
    }
    void StepForward() override {
      if (Grid()) Grid()->StepForward();
    }
    void PlayPause() override {
      if (Grid()) Grid()->PlayPause();
    }
    void PlayGroupByIndex(int group, int flag) override {
      if (Grid()) Grid()->PlayGroupByIndex(group, flag);
    }
    void PlayGroupFile(int group, int file) override {
      if (Grid()) Grid()->PlayGroupFileByIndex(group, file);
    }
    void PlayRecord(const AVFILEGroupItem_S& record) override {
      if (Grid()) Grid()->PlayGroup(record, 1);
    }
  } gridLink;
  CGroupLists lists;
  CEngineSearch engine;
  std::unique_ptr<CSourceSearch> search;
  std::vector<ST_GroupInfo> shown;  // the views' copy of the shown list
  CDlgPanelFile* filePage = nullptr;
  CDlgFileType* selector = nullptr;      // the file panel's
  CDlgFileType* diskSelector = nullptr;  // the playback page's (disk-data interface)
  CDlgFileList* fileList = nullptr;
  std::unique_ptr<CVolumeWatch> volumes;
  CDlgPanelVideo* videoPage = nullptr;
  CDlgVideo* grid = nullptr;
  CPageVideoGrid* pageGrid = nullptr;
  std::unique_ptr<CMainGridHost> gridHost;
  std::unique_ptr<CMainConvertHost> convertHost;

  // ---- the curve data of a search, for the video page's curves ----
  void SetCurveItems(const std::vector<AVFILEEventItem_S>& events) override { gridHost->SetCurveItems(events); }
  void SetIONames(const AVFILEIOName_S& names) override { gridHost->SetIONames(names); }

  void WireVideoPage();
  void WireGroupLoader();
  // A .dat day's file read into the day store (the channel strips' loader).
  void LoadDayFileInfo(const char* path, int channel);
  // The channel strips' side: the day's groups to the group loader, a
  // .dat day's files into the day store.
  struct StripHost : CDlgFileChannel::IHost {
    Impl* pages = nullptr;
    void QueueAllGroups(int year, int month, int day) override { pages->details->QueueAllGroups(year, month, day); }
    void LoadFileInfo(const char* path, int channel) override { pages->LoadDayFileInfo(path, channel); }
  } stripHost;

  // The group information loader: one thread completing the groups'
  // durations, drained by the main window's timer 6.
  // (The loader is declared last: its threads end before the details go.)
  CGroupDetailViews detailViews;
  std::unique_ptr<CGroupDetails> details;
  CGroupInfoLoader loader;
  void OnListsCleared() override {
    if (details) details->ClearQueues();
  }

  // ---- what the search asks of the windows ----
  void PostToMain(uint32_t message, uintptr_t wParam) override { PostMessage(main->Handle(), message, wParam, 0); }
  // The overlay's calls may come from the folder worker: CShowLoading
  // queues its window work to the UI thread itself.
  void BeginLoading(int textId) override {
    if (CShowLoading* loading = CShowLoading::Instance()) loading->SetTextId(textId);
  }
  void ShowLoadingText(const std::string& text) override {
    if (CShowLoading* loading = CShowLoading::Instance()) loading->SetText(text);
  }
  void FinishLoading() override {
    if (CShowLoading* loading = CShowLoading::Instance()) loading->Finish();
  }
  void StopPlayback() override {
    if (grid) grid->StopPlay();
  }
  // The file list and the thumbnails of the last listing go.
  void ResetFileViews() override {
    if (fileList) fileList->ClearLists();
    if (filePage) {
      filePage->Preview()->StopLoading();
      filePage->Preview()->ResetCells();
      filePage->Preview()->SetItems(nullptr);
    }
  }
  void EnableFilePage(bool enable) override {
    if (filePage) filePage->EnableControls(enable);
  }
  // worker: the playback page's selector, on the UI thread.
  void UpdateDiskDatUI(int flag, const std::string& plugin) override {
    QPointer<CDlgFileType> target(diskSelector);
    if (!target) return;
    QMetaObject::invokeMethod(
        main,
        [target, flag, plugin] {
          if (target) target->UpdateDiskDatUI(flag != 0, plugin.empty() ? nullptr : plugin.c_str());
        },
        Qt::QueuedConnection);
  }
  void NotifySearchDone(const std::vector<int>& channels) override {
    if (selector) selector->NotifySearchDone(&channels);
  }
  void SetDateRange(const lunoq::SystemTime& first, const lunoq::SystemTime& last) override {
    if (selector) selector->SetDateRange(first, last);
  }
  void ApplyFolderResult(const std::map<int, std::string>& alarmTypes) override {
    if (selector) selector->ApplyFolderResult(alarmTypes);
  }
  void SetRecordDays(const std::vector<AVFILEDayItem_S>& days, const std::vector<ST_GroupInfo>& groups) override {
    if (!selector) return;
    std::vector<ST_GroupInfo*> pointers;
    for (const ST_GroupInfo& g : groups) pointers.push_back(const_cast<ST_GroupInfo*>(&g));
    selector->Calendar()->SetRecordDays(&days, &pointers);
  }
  // The file page's filter: the selector's types, time range and channels.
  GroupFilter GetFilter() override {
    GroupFilter filter;
    if (!selector) return filter;
    int ids[CDlgFileType::kTypeFlags];
    int count = 0;
    selector->GetSelectedIds(ids, &count);
    filter.alarmIds.assign(ids, ids + count);
    filter.hasRange = true;
    selector->GetTimeRange(&filter.begin, &filter.end);
    selector->GetCheckedChannels(filter.channels);
    return filter;
  }
  // The first page of thumbnails, then the file page's controls again.
  void StartPreviewJob() override {
    if (!filePage) return;
    filePage->Preview()->GoToPage(1);
    filePage->EnableControls(true);
    filePage->PostRefreshChannelBars();
    PostMessage(main->Handle(), WM_PREVIEW_FINISHED, 0, 0);
  }
  // The previews are built: the files opened to be played are played.
  intptr_t OnPreviewFinished() {
    GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::OnPreviewFinished begin");
    std::vector<std::string>& pending = search->PendingPlay();
    if (!pending.empty() && grid) {
      const std::string& first = pending.front();
      if (CSetting::GetInstance()->IsPlaySameGroupVideos()) {
        grid->PlayGroupByPath(first);
      } else {
        int group = 0, file = 0;
        if (grid->FindFileInGroups(first.c_str(), &group, &file)) grid->PlayGroupFile(group, pending);
      }
      pending.clear();
      main->SwitchPage(kIdVideoPage);
    }
    if (filePage) filePage->EnableControls(true);
    PostMessage(main->Handle(), WM_BRING_TO_FRONT, 0, 0);
    main->update();
    GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::OnPreviewFinished end");
    return 0;
  }
  // A volume arrived: its recordings are offered.
  // A volume arrived: its alarm recordings are offered for copying, else
  // the drive itself is offered for opening.
  intptr_t OnDiskInserted(const std::string& root) {
    if (root.empty() || !search->ScanDisk(root)) return 1;
    const bool alarms = !search->DiskAlarmGroups().empty();
    const int answer =
        lunoq::ui::ShowQuestionBox(main, LangText(alarms ? kTextDiskRecordings : kTextDiskDays),
                                   lunoq::ui::kIconQuestion, {{IDYES, LangText(kTextYes)}, {IDNO, LangText(kTextNo)}});
    if (answer == IDYES)
      SendMessage(main->Handle(), alarms ? WM_OPEN_DISK_FOLDER : WM_OPEN_DISK_DAT,
                  reinterpret_cast<uintptr_t>(root.c_str()), 0);
    return 1;
  }
  // WM_OPEN_DISK_DAT: the drive is opened as a source.
  intptr_t OnOpenDiskDat(const char* root) {
    if (root && *root) OpenFolder({root});
    return 1;
  }
  // WM_OPEN_DISK_FOLDER: the alarm recordings of the drive are copied into
  // a chosen folder, which is then opened. The copy is the file list's
  // (CFileCopyJob): a name already in the folder gets a numbered one, nothing
  // is replaced, and what could not be copied is listed to the user.
  intptr_t OnOpenDiskFolder(const char* root) {
    if (!root || search->DiskAlarmGroups().empty()) return 1;
    CBrowseFolder browse;  // titled with text 10101
    QString folder = browse.Browse(QString(), main);
    if (folder.isEmpty()) return 1;
    if (!folder.endsWith('/')) folder += '/';
    std::vector<std::string> sources;
    for (const ST_GroupInfo& group : search->DiskAlarmGroups()) {
      for (int i = 0; i < group.item.nCount && i < AVFILE_MAX_GROUP_FILES; ++i)
        if (GetRecorderFileName(group.item.szFiles[i])) sources.emplace_back(group.item.szFiles[i]);
    }
    BeginLoading(kTextLoading);
    CFileCopyJob job(folder.toStdString(), std::move(sources));
    const CFileCopyJob::Result result = job.Run([this](size_t i, size_t n, const std::string&) {
      ShowLoadingText(QString("%1 [%2/%3]").arg(LangText(kTextCopying)).arg(i + 1).arg(n).toStdString());
    });
    FinishLoading();
    GetLogFile()->WriteLog(kLogInfo, "CMainPages::OnOpenDiskFolder: %d copied, %d not copied",
                           static_cast<int>(result.copied.size()), static_cast<int>(result.failed.size()));
    if (!result.failed.empty()) {
      QString text = LangText(kTextNotCopied);
      for (const std::string& f : result.failed) text += "\n" + QString::fromStdString(f);
      lunoq::ui::ShowMessageBox(main, text, QString(), MB_OK | MB_ICONWARNING);
    }
    if (!result.copied.empty()) search->OpenFolder({folder.toStdString()}, search->SearchDays());
    return 1;
  }
  void ReportStartFailure(const std::string& source) override {
    lunoq::ui::ShowMessageBox(main, LangText(kTextCannotOpen) + "\n" + QString::fromStdString(source), QString(),
                              MB_OK | MB_ICONWARNING);
  }
  bool PumpingWait(const std::function<bool()>& done, int timeoutMs) override {
    return lunoq::ui::PumpingWait(done, timeoutMs);
  }
  // The recordings the search could not read: how many, which and why.
  void ShowUnreadable(const std::vector<UnreadableRecording>& files) override {
    lunoq::ui::ShowMessageBox(main, QString::fromStdString(UnreadableSummary(files)), QString(),
                              MB_OK | MB_ICONWARNING);
  }
  void SetPluginName(const char* plugin) override {
    snprintf(main->GetPluginName(), 48, "%s", plugin ? plugin : "");
    if (grid) grid->SetPluginName(main->GetPluginName());
  }
  void FillViews(const std::vector<ST_GroupInfo>& list) override {
    shown = list;
    GetLogFile()->WriteLog(kLogInfo, "CMainPages::FillViews: %d groups shown", static_cast<int>(shown.size()));
    if (fileList) fileList->SetGroupList(&shown);
    if (filePage) {
      filePage->Preview()->SetItems(&shown);
      filePage->ChannelStrip()->SetGroupList(&shown);
    }
    if (selector) selector->DateList()->SetFileList(&shown);
    if (diskSelector) {
      diskSelector->FileList()->SetGroupList(&shown);
      diskSelector->DateList()->SetFileList(&shown);
    }
    if (videoPage) videoPage->SetGroupList(&shown);
    else if (grid) grid->SetGroupList(&shown);
    // Both channel strips: the file page's and the playback page's.
    if (videoPage && videoPage->Curve() && videoPage->Curve()->ChannelStrip())
      videoPage->Curve()->ChannelStrip()->SetGroupList(&shown);
  }

  void OpenFolder(const PathList& folders) { search->OpenFolder(folders, true); }

  // The find-files command: the search dialog, then a search of its folder
  // that lists the groups of its time range and inputs.
  void OnFindFileCommand() {
    CDlgSearchFile::Env env;
    env.checkFile = [this](const char* path, AVFILEIOName_S* names) {
      char plugin[48] = {};
      return engine.CheckFile(path, plugin, nullptr, names);
    };
    CDlgSearchFile dialog(main, env);
    const QDate today = QDate::currentDate();
    lunoq::SystemTime start{}, end{};
    for (lunoq::SystemTime* t : {&start, &end}) {
      t->wYear = static_cast<uint16_t>(today.year());
      t->wMonth = static_cast<uint16_t>(today.month());
      t->wDay = static_cast<uint16_t>(today.day());
      t->wDayOfWeek = static_cast<uint16_t>(today.dayOfWeek() % 7);
    }
    start.wSecond = 1;
    end.wHour = 23;
    end.wMinute = end.wSecond = 59;
    dialog.SetTimeRange(start, end);
    dialog.SetIONames(main->Names().data(), main->CheckStates().data(), CRavelleDlg::kNameCount);
    if (dialog.DoModal() != IDOK) return;
    main->SetCheckStates(dialog.CheckStates());
    const std::string folder = dialog.SearchFolder().empty() ? dialog.Folder() : dialog.SearchFolder();
    search->OpenFolderFiltered({folder}, true,
                               BuildSearchFilter(dialog.SearchFolder(), dialog.Start(), dialog.End(),
                                                 dialog.CheckStates(), dialog.NameCount(), dialog.AllInputs()));
  }

  // ---- the file page's commands ----

  // The open-folder command: the program's folder tree from LAST_FOLDER,
  // one or several folders, each with a trailing '/', joined with ';'.
  void OnOpenFolderCommand() {
    search->PendingPlay().clear();
    CSetting* settings = CSetting::GetInstance();
    CDlgBrowseFolders dialog(main, QString::fromStdString(settings->m_strLastFolder));
    if (dialog.DoModal() != IDOK) return;
    PathList folders;
    for (QString folder : dialog.m_arrSelected) {
      folder.replace('\\', '/');
      if (folder.isEmpty()) continue;
      if (!folder.endsWith('/')) folder += '/';
      folders.push_back(folder.toStdString());
    }
    if (folders.empty()) return;
    settings->SetLastFolder(JoinPathList(folders));
    OpenFolder(folders);
    WriteOperationLog(kOpFolderOpened);
  }

  // Items dropped on the main window: each folder is opened at once (so of
  // several the last stays open), the files together after them.
  void OnDropFiles(const QList<QUrl>& urls) {
    PathList files;
    for (const QUrl& url : urls) {
      if (!url.isLocalFile()) continue;
      const std::string path = url.toLocalFile().toStdString();
      if (path.empty() || path.size() >= AVFILE_MAX_PATH) continue;
      if (QFileInfo(QString::fromStdString(path)).isDir()) OpenFolder({path});
      else files.push_back(path);
    }
    if (!files.empty()) search->OpenFileList(files);
  }

  // The file list's Convert and Merge: the multi-convert dialog with the
  // chosen groups, in its convert-format mode or its merge mode.
  void RunMultiConvert(const std::vector<std::pair<int, AVFILEGroupItem_S>>& groups, bool merge) {
    if (grid) grid->StopPlay();
    std::vector<std::unique_ptr<ST_GroupInfo>> records;
    std::vector<std::pair<int, const ST_GroupInfo*>> indexed;
    for (const auto& [index, record] : groups) {
      auto group = std::make_unique<ST_GroupInfo>();
      std::memset(group.get(), 0, sizeof(ST_GroupInfo));
      group->item = record;
      indexed.emplace_back(index, group.get());
      records.push_back(std::move(group));
    }
    CDlgMultiConvert::Run(
        main, merge ? CDlgMultiConvert::Preset::kMergeGroup : CDlgMultiConvert::Preset::kConvertFormat, indexed);
  }

  // The file lists' outside: the desktop's choosers and the engine's
  // export, the multi-convert dialog and the group loader's cursor.
  struct FileListActions : CDesktopFileListActions {
    FileListActions(Impl* p, QWidget* parent) : CDesktopFileListActions(parent), pages(p) {}
    void MultiConvert(const std::vector<std::pair<int, AVFILEGroupItem_S>>& groups, bool merge) override {
      pages->RunMultiConvert(groups, merge);
    }
    void SetGroupLoadCursor(int group) override {
      if (pages->details) pages->details->SetGroupLoadCursor(group);
    }
    Impl* pages;
  };
  std::unique_ptr<FileListActions> fileActions;

  // The file page: its lists and strips reach the main window and the
  // program's dialogs.
  void WireFilePage();
  // The log page: the sort overlay of its event list.
  void WireLogPage(CDlgPanelLog* logPage);
};

// The video page's windows around the grid host: the page, its control
// bar, the channel strips, full screen, the file checks and the question
// before closing during a conversion.
void CMainPages::Impl::WireVideoPage() {
  gridHost->AttachPage(videoPage, pageGrid ? pageGrid->CtrlBar() : nullptr,
                       filePage ? filePage->ChannelStrip() : nullptr, &shown);
  // A free pane shows the main window's background picture.
  if (grid)
    for (int i = 0; i < kGridPanes; ++i)
      grid->GetVideoWnd(i)->Surface()->SetBackgroundImage(main->GetBackgroundImage());
  WirePlaybackFileChecks();
  convertHost = std::make_unique<CMainConvertHost>(main);
  SetConvertHost(convertHost.get());
  WireGroupLoader();

  // The picker strip shows the groups whose thumbnails the file page's
  // preview has loaded, and pages the preview on at its end.
  if (!filePage) return;
  CDlgPreview* preview = filePage->Preview();
  preview->SetNotifyWnd(main->Handle(), WM_MSG_LOAD_PAGES_FINISHED);
  lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(main);
  CDlgPanelVideo* page = videoPage;
  handle->SetHandler(WM_MSG_LOAD_PAGES_FINISHED, [preview, page](uintptr_t, intptr_t) {
    GetLogFile()->WriteLog(kLogInfo, "OnMsgLoadPagesFinished begin");
    std::vector<int> loaded;
    preview->GetLoadedItems(loaded);
    page->OnLoadPagesFinished(loaded);
    GetLogFile()->WriteLog(kLogInfo, "OnMsgLoadPagesFinished end");
    return intptr_t{0};
  });
  handle->SetHandler(WM_MSG_LOAD_NEXT_PAGES, [preview](uintptr_t, intptr_t) {
    preview->LoadItems(std::max(1, CSetting::GetInstance()->GetPickerPageCountPerLoad()), -1);
    return intptr_t{0};
  });
}

void CMainPages::Impl::WireGroupLoader() {
  detailViews.page = videoPage;
  detailViews.fileList = fileList;
  detailViews.shown = &shown;
  details = std::make_unique<CGroupDetails>(&lists, &engine, &loader, &detailViews);
  gridHost->SetGroupDetails(details.get());
  auto* drain = new QTimer(main);
  drain->setInterval(kDurationTimerMs);
  CGroupDetails* d = details.get();
  QObject::connect(drain, &QTimer::timeout, main, [d] { d->DrainGroupDurations(); });
  drain->start();
  loader.Start(1, details.get());
  stripHost.pages = this;
  if (filePage && filePage->ChannelStrip()) filePage->ChannelStrip()->SetHost(&stripHost);
  if (videoPage->Curve() && videoPage->Curve()->ChannelStrip()) videoPage->Curve()->ChannelStrip()->SetHost(&stripHost);
}

void CMainPages::Impl::LoadDayFileInfo(const char* path, int channel) {
  if (!path || !gridHost->IsDatPlugin()) return;
  ST_DayRecord record{};
  if (engine.ReadFileInfo(path, &record.info) != 0) {
    GetLogFile()->WriteLog(kLogError, "CDlgFileChannel::LoadFileInfo: %s unreadable", path);
    return;
  }
  if (record.info.nChannel < 0) record.info.nChannel = channel;
  CSetting* settings = CSetting::GetInstance();
  if (settings->GetEnableTimeZone()) ConvertToTimeZone(record.info.stStart, settings->GetTimeZoneValue() - 12);
  snprintf(record.szPath, sizeof record.szPath, "%s", path);
  lists.AddDaySearchResult(record);
  lists.AddDaySearchResultEx(record);
}

// Drops on the main window reach the file page's open.
class CDropOpener : public QObject {
 public:
  CDropOpener(QObject* parent, std::function<void(const QList<QUrl>&)> open)
      : QObject(parent), m_open(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (drag->mimeData() && drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->mimeData() && drop->mimeData()->hasUrls()) {
        drop->acceptProposedAction();
        const QList<QUrl> urls = drop->mimeData()->urls();
        // Opened once the drop has ended, so the dragging program is not held.
        QMetaObject::invokeMethod(
            this, [this, urls] { m_open(urls); }, Qt::QueuedConnection);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(const QList<QUrl>&)> m_open;
};

void CMainPages::Impl::WireFilePage() {
  fileActions = std::make_unique<FileListActions>(this, fileList);
  fileList->SetActions(fileActions.get());
  // The channel strip's host is set with the group loader (WireGroupLoader).
  main->setAcceptDrops(true);
  main->installEventFilter(new CDropOpener(main, [this](const QList<QUrl>& urls) { OnDropFiles(urls); }));
}

void CMainPages::Impl::WireLogPage(CDlgPanelLog* logPage) {
  logPage->EventList()->m_pMsgListener = CMyListMsgListener::Instance();
}

CMainPages::CMainPages() : m_p(std::make_unique<Impl>()) {}

CMainPages::~CMainPages() { Destroy(); }

CRavelleDlg::Pages CMainPages::Create(CRavelleDlg* main) {
  Impl& p = *m_p;
  p.main = main;
  p.engine.SetCheckFile([](const char* path, char plugin[48], AVFILETerminalInfo_S* terminal, AVFILEIOName_S* io) {
    CRavelleApp* app = CRavelleApp::Instance();
    return app ? app->CheckFile(path, plugin, terminal, io)
               : PlayEngine().AVPLAY_CheckFile(path, nullptr, 0, 1, plugin, terminal, io);
  });
  p.search = std::make_unique<CSourceSearch>(&p.lists, &p.engine, &p);

  // The file page: the source selector over the group lists, the channel
  // strip and the thumbnails.
  p.filePage = new CDlgPanelFile(main);
  p.selector = p.filePage->FileType();
  p.selector->SetMainWnd(main->Handle());
  p.fileList = p.selector->FileList();
  p.fileList->SetMainWnd(main->Handle());
  p.filePage->Preview()->SetMainWnd(main->Handle());
  p.filePage->Preview()->SetGroupLock(&p.lists.GroupLock());
  p.filePage->Preview()->SetSourceFactory(
      MakeEnginePreviewSources([main] { return std::string(main->GetPluginName()); }));
  p.WireFilePage();

  // The video page around the grid.
  CDlgPanelVideo::Parts parts;
  parts.sourceSelector = [&p, main](QWidget* parent) -> QWidget* {
    p.diskSelector = new CDlgFileType(parent);
    p.diskSelector->SetMainWnd(main->Handle());
    p.diskSelector->FileList()->SetMainWnd(main->Handle());
    return p.diskSelector;
  };
  p.gridHost = std::make_unique<CMainGridHost>(main, &p.lists);
  parts.grid = [&p](QWidget* parent) -> std::unique_ptr<IPanelVideoGrid> {
    // The page's grid with its control bar in the grid's band.
    auto grid = std::make_unique<CPageVideoGrid>(parent, p.gridHost.get());
    p.grid = grid->Grid();
    p.pageGrid = grid.get();
    return grid;
  };
  parts.picker = [](QWidget* parent) { return MakePickerStrip(parent); };
  parts.capturePopup = [main]() -> QWidget* {
    auto* capture = new CDlgCapture(nullptr);
    capture->SetNotifyWnd(main->Handle());
    return capture;
  };
  p.pageCalls.main = main;
  p.videoPage = new CDlgPanelVideo(main, &p.pageCalls, parts);
  p.videoPage->SetMainWnd(main->Handle());
  // The side data of the playing group reaches the grid's overlays and the
  // curve panel through the grid's host.
  p.gridHost->Attach(p.grid, p.videoPage->Curve());
  main->SetSideDataViews(p.gridHost.get());
  p.WireVideoPage();

  // The log page; a double-click on a recorder event plays at its time.
  auto* logPage = new CDlgPanelLog(main, CDlgPanelLog::DesktopEnv(main));
  logPage->SetMainWnd(main->Handle());
  p.WireLogPage(logPage);

  // The panes' mirror commands act once the main window is known.
  if (CDlgVideo* grid = p.grid)
    for (int i = 0; i < kGridPanes; ++i) grid->GetVideoWnd(i)->SetMainWindow(main);

  // The search's messages to the main window.
  lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(main);
  CSourceSearch* search = p.search.get();
  handle->SetHandler(WM_FOLDER_OPENED, [search](uintptr_t w, intptr_t) {
    search->OnFolderOpened(w);
    return intptr_t{0};
  });
  handle->SetHandler(WM_FOLDER_DAYS_READY, [search](uintptr_t w, intptr_t) {
    search->OnFolderDaysReady(w);
    return intptr_t{0};
  });
  handle->SetHandler(WM_SEARCH_RESULTS_READY, [search](uintptr_t, intptr_t) {
    search->OnSearchResultsReady();
    return intptr_t{0};
  });
  handle->SetHandler(WM_PREVIEW_FINISHED, [&p](uintptr_t, intptr_t) { return p.OnPreviewFinished(); });
  handle->SetHandler(WM_CURVE_DATA_READY, [search](uintptr_t w, intptr_t) {
    search->OnCurveDataReady(w);
    return intptr_t{0};
  });
  handle->SetHandler(lunoq::ui::kWmCommand, [&p](uintptr_t w, intptr_t) {
    if ((w & 0xFFFF) == kCommandFindFiles) {
      p.OnFindFileCommand();
    } else if ((w & 0xFFFF) == kCommandOpenFolder) {
      p.OnOpenFolderCommand();
    }
    return intptr_t{0};
  });
  handle->SetHandler(WM_FILE_SOURCE_COMMAND, [search](uintptr_t w, intptr_t) {
    if (w == CDlgFileType::kCmdApplyFilter) search->RefreshGroupLists(false);
    return intptr_t{0};
  });
  // Device changes go to the playback page's selector in the disk-data
  // interface, else to the file panel's; the header is the handler's.
  handle->SetHandler(WM_DEVICECHANGE, [&p](uintptr_t w, intptr_t l) {
    std::unique_ptr<DEV_BROADCAST_HDR> header(reinterpret_cast<DEV_BROADCAST_HDR*>(l));
    if (!header) {
      GetLogFile()->WriteLog(kLogInfo, "OnDeviceChange() -- NULL == pDBD");
      return intptr_t{0};
    }
    CDlgFileType* target = p.diskSelector ? p.diskSelector : p.selector;
    if (target) target->OnDeviceChange(static_cast<uint32_t>(w), header.get());
    return intptr_t{1};
  });
  handle->SetHandler(WM_DISK_INSERTED, [&p](uintptr_t w, intptr_t) {
    return w ? p.OnDiskInserted(reinterpret_cast<const char*>(w)) : intptr_t{1};
  });
  handle->SetHandler(WM_OPEN_DISK_DAT,
                     [&p](uintptr_t w, intptr_t) { return p.OnOpenDiskDat(reinterpret_cast<const char*>(w)); });
  handle->SetHandler(WM_OPEN_DISK_FOLDER,
                     [&p](uintptr_t w, intptr_t) { return p.OnOpenDiskFolder(reinterpret_cast<const char*>(w)); });
  p.volumes = std::make_unique<CVolumeWatch>();
  p.volumes->Start(main->Handle());
  handle->SetHandler(WM_OPEN_FILE_DIALOG, [search, main](uintptr_t, intptr_t) {
    const QStringList files =
        QFileDialog::getOpenFileNames(main, QString(), QString(), QString::fromStdString(RecordingFileFilter()));
    PathList paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    search->OpenFileList(paths);
    return intptr_t{0};
  });

  handle->SetHandler(WM_PLAY_AT_TIME, [&p, main](uintptr_t w, intptr_t) {
    if (!w) return intptr_t{0};
    const auto moment = *reinterpret_cast<const lunoq::SystemTime*>(w);
    main->SwitchPage(kIdVideoPage);
    if (p.grid) p.grid->PlayByTime(moment, -1);
    return intptr_t{1};
  });

  CRavelleDlg::Pages pages;
  pages.file = p.filePage;
  pages.log = logPage;
  pages.video = p.videoPage;
  pages.mapParent = p.videoPage->MapContainer();
  p.gridLink.pages = &p;
  pages.grid = &p.gridLink;
  return pages;
}

// The settings dialog is the grid host's, which a pane's menu opens too.
void CMainPages::ShowSettings() {
  if (m_p->gridHost) m_p->gridHost->ShowSettings();
}

void CMainPages::ShowAbout() {
  CAboutDlg about;
  about.exec();
}

void CMainPages::ChangePassword() {
  CDlgUserInfo change(m_p->main);
  change.SetMode(CDlgUserInfo::kModify);
  change.SetUserInfo(QString::fromStdString(CUserMgr::GetInstance()->GetCurrentUserName()));
  change.exec();
}

void CMainPages::OnSettingsSaved() {
  if (m_p->videoPage) m_p->videoPage->Relayout();
}

void CMainPages::OpenFolder(const std::string& folder) {
  if (m_p->search) m_p->OpenFolder({folder});
}

void CMainPages::OpenStartupSource(const std::string& files, const std::string& folder) {
  if (!m_p->search) return;
  if (!files.empty()) {
    m_p->search->OpenFileList(SplitPathList(files));
  } else if (!folder.empty()) {
    m_p->OpenFolder(SplitPathList(folder));
  }
}

void CMainPages::Destroy() {
  if (!m_p || !m_p->search) return;
  if (m_p->volumes) m_p->volumes->Stop();
  m_p->loader.Stop(lunoq::kInfinite);
  SetConvertHost(nullptr);
  m_p->search->CancelOpen();
  if (m_p->grid) m_p->grid->StopPlay();
  m_p->search.reset();
}
