// The file and group lists of the source selector: the shown group vector
// in three views (a tree of groups and their files, one row per group, one
// row per file), sorting, the selection and what is done with it: play
// (through the main window), convert and merge (through the multi-convert
// dialog), copy into a folder, export the presentation times, show a file
// in the file manager. UI thread only; the copy and the export run on
// workers of their own that touch neither the lists nor the vector.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/skin/ListCtrl.h"

class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

// Copies recordings into a folder on a thread of its own. A name that is
// already in the folder (or chosen twice) gets " (2)", " (3)", ... before
// its extension; nothing is ever replaced. Each file is written under a
// temporary name and renamed when complete, so a cancelled or failed copy
// leaves no partial file under a final name.
class CFileCopyJob {
 public:
  struct Result {
    std::vector<std::string> copied;  // final paths, in the order given
    std::vector<std::string> failed;  // sources that could not be copied (missing ones included)
    bool cancelled = false;
  };
  using Progress = std::function<void(size_t index, size_t count, const std::string& source)>;

  CFileCopyJob(std::string folder, std::vector<std::string> sources);
  ~CFileCopyJob();  // cancels and joins
  CFileCopyJob(const CFileCopyJob&) = delete;
  CFileCopyJob& operator=(const CFileCopyJob&) = delete;

  // Starts the copy; progress and done run on the worker thread.
  void Start(Progress progress, std::function<void(const Result&)> done);
  void Cancel() { m_bCancel = true; }
  // Waits for the end (negative: no limit); true when it ended.
  bool Wait(int timeoutMs);
  bool IsDone() const { return m_bDone; }
  // The whole job on the calling thread.
  Result Run(const Progress& progress);

  // The name a file gets in the folder: its own, or the first free "NAME (n).EXT".
  static std::string FreeName(const std::string& folder, const std::string& name, const std::set<std::string>& taken);

 private:
  bool CopyOne(const std::string& source, const std::string& target);

  std::string m_strFolder;
  std::vector<std::string> m_sources;
  std::atomic<bool> m_bCancel{false};
  std::atomic<bool> m_bDone{false};
  std::thread m_thread;
};

// The presentation-time list's path for a recording and a folder:
// "<folder>/<name with its extension>.pts"; empty for a path without a name.
std::string PtsExportPath(const std::string& recording, const std::string& folder);

class CDlgFileList : public QWidget, public CXListCtrl::IMsgListener {
 public:
  enum : int {
    kIdTab = 1366,
    kIdTree = 1351,
    kIdGroupList = 1002,
    kIdFileList = 1001,
    kCmdPlayFiles = 33000,
    kCmdPlayGroup = 33001,
    kCmdConvert = 33002,
    kCmdMerge = 33003,
    kCmdCopy = 33004,
    kCmdShowInFolder = 33006,
    kCmdExportPts = 33105,
  };
  enum : int { kViewTree = 0, kViewGroups = 1, kViewFiles = 2 };
  static constexpr int kRowHeight = 24;
  static constexpr int kTreeRepaintTimerMs = 300;

  // What the lists ask of the outside: the program's file page answers
  // (CDesktopFileListActions gives the desktop's part), tests record.
  class IActions {
   public:
    virtual ~IActions() = default;
    virtual QString ChooseFolder() = 0;  // empty: cancelled
    virtual bool ShowInFileManager(const QString& path) = 0;
    // The multi-convert dialog with the chosen groups' records (merge: its merge mode).
    virtual void MultiConvert(const std::vector<std::pair<int, AVFILEGroupItem_S>>& groups, bool merge) = 0;
    virtual int ExportPts(const char* recording, const char* output) = 0;  // the engine's ExportPTS
    // Asked before the export replaces an existing list.
    virtual bool ConfirmReplace(const QString& path) = 0;
    // The group loader goes on from this group (an index of the shown list).
    virtual void SetGroupLoadCursor(int group) = 0;
  };

  explicit CDlgFileList(QWidget* parent = nullptr);
  ~CDlgFileList() override;

  void SetMainWnd(HWND main) { m_hMain = main; }
  // The lists' outside (not owned); until it is set the commands that
  // need it log that they cannot run.
  void SetActions(IActions* actions) { m_pActions = actions; }

  void SetGroupList(const std::vector<ST_GroupInfo>* groups);
  void ClearLists();
  void UpdateGroup(int group);
  void OnGroupPlayed(int) {}

  // The selection of the current view: group -> chosen files, both ascending.
  std::map<int, std::set<int>> GetSelection() const;
  void OnCommand(int id);
  // Double-click of a view's row (tree: item and column); -1 for no row.
  void OnDblclkGroupRow(int row);
  void OnDblclkFileRow(int row);
  void OnDblclkTreeItem(QTreeWidgetItem* item, int column);
  void SelectView(int view);
  int CurrentView() const { return m_nView; }

  // The cell texts, as the views show them.
  QString FileCellText(int row, int column) const;
  QString GroupCellText(int row, int column) const;
  QString GroupDescription(int group) const;
  static QString KindText(int bits, const QString& detail);
  uint32_t FileRowColor(int group, int file) const;
  uint32_t GroupRowColor(int group) const;
  // The row order after a sort of the view's column.
  void SortFileRows(int column, bool ascending);
  void SortGroupRows(int column, bool ascending);
  const std::vector<std::pair<int, int>>& FileRows() const { return m_fileIndex; }
  const std::vector<int>& GroupRows() const { return m_groupIndex; }

  CVirtualListCtrl* FileList() const { return m_pFileList; }
  CVirtualListCtrl* GroupList() const { return m_pGroupList; }
  QTreeWidget* Tree() const { return m_pTree; }
  QTabBar* Tabs() const { return m_pTabs; }
  // The copy job that runs (null when none); tests wait for it.
  CFileCopyJob* CopyJob() const { return m_pCopyJob.get(); }
  // The tooltip text of a group row: one "[CHn] path" line per file.
  QString GroupTipText(int row) const;

  // The lists sort their own index quickly (no overlay) and may always sort.
  bool OnSortBegin(CXListCtrl*) override { return true; }
  void OnSortEnd(CXListCtrl*) override {}
  // A sideways scroll shows no new rows: the group loader goes on as before.
  void OnHScroll(CXListCtrl*) override {}
  void OnVScroll(CXListCtrl* list) override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildTree();
  void FillTreeGroup(QTreeWidgetItem* root, int group);
  void ShowMenu(bool fileMenu, const QPoint& at);
  void Play(uintptr_t kind, intptr_t param, AVFILEGroupItem_S* record = nullptr);
  AVFILEGroupItem_S RecordOfChosenFiles(int group, const std::set<int>& files) const;
  const ST_GroupInfo* Group(int group) const;
  void StartCopy(const QString& folder, std::vector<std::string> paths);
  void ExportPts(const QString& folder, const std::string& recording);

  const std::vector<ST_GroupInfo>* m_pGroups = nullptr;
  std::vector<std::pair<int, int>> m_fileIndex;  // (group, file) per file row
  std::vector<int> m_groupIndex;                 // group per group row
  QTabBar* m_pTabs = nullptr;
  QTreeWidget* m_pTree = nullptr;
  CVirtualListCtrl* m_pGroupList = nullptr;
  CVirtualListCtrl* m_pFileList = nullptr;
  QTimer* m_pTreeRepaint = nullptr;
  int m_nView = kViewTree;
  HWND m_hMain = nullptr;
  IActions* m_pActions = nullptr;
  std::unique_ptr<CFileCopyJob> m_pCopyJob;
};

// The desktop's part of a file list's outside: a folder chooser, the file
// manager over D-Bus (else the folder opened), the engine's export with the
// remembered passwords and a question before a list is replaced.
class CDesktopFileListActions : public CDlgFileList::IActions {
 public:
  explicit CDesktopFileListActions(QWidget* parent) : m_pParent(parent) {}
  QString ChooseFolder() override;
  bool ShowInFileManager(const QString& path) override;
  int ExportPts(const char* recording, const char* output) override;
  bool ConfirmReplace(const QString& path) override;

 private:
  QWidget* m_pParent;
};
