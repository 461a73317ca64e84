// The thumbnail page of the file panel: the groups of the main window's
// shown group vector as pictures, eight a page in a 4 x 2 grid of tiles, with
// a pager strip below. A group's picture is the first video frame of its
// first file, written once as a JPEG into the preview cache (the per-user
// temporary folder's "preview" folder, mode 0700) by a short-lived engine
// player and reused afterwards. Pictures are made on loader threads, one a
// group, page by page; a double-click on a tile plays the group.
//
// Protected recordings: a group with an encrypted file has its picture made
// or served only after its file has been opened through the password check
// of that open, never straight from the cache.
//
// Threads: every window call is the UI thread's. LoadItems may also run on
// a worker of the main window; the page-load states have one owner, the
// page's lock, and the loaders touch only their own group record (under the
// main window's group lock) and post WM_PREVIEW_IMAGE_LOADED to the page.
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "helper/Lock.h"
#include "platform/WindowHandle.h"

class CCxTextButton;
class CWndPreview;
class QLabel;
class QLineEdit;

// One recording opened for its first picture (the engine player in the
// program, a fake in tests). Used by one loader thread.
class IPreviewSource {
 public:
  virtual ~IPreviewSource() = default;
  // Opens the group's first file with its channel, showing into window:
  // 0 opened, 1 failed, 2 no matching password. checkPassword is the
  // settings' password-check flag that every open passes.
  virtual int Open(const ST_GroupInfo& group, HWND window, int checkPassword) = 0;
  virtual bool GetDurationMs(int* ms) = 0;
  virtual bool WriteFirstFrameJpeg(const std::wstring& path) = 0;
  virtual void Close() = 0;
};
using PreviewSourceFactory = std::function<std::unique_ptr<IPreviewSource>()>;
// The engine player that opens with the main window's plug-in (read at
// each open).
PreviewSourceFactory MakeEnginePreviewSources(std::function<std::string()> pluginName);

// The page-load state of the thumbnail pages, behind one lock: a page is
// claimed by the load that makes its pictures (so two loads never make the
// same page) and marked loaded when that load ends. A reset starts a new
// generation; a load that began before it leaves the new states alone.
class CPreviewPages {
 public:
  void Reset(int pageCount);
  int PageCount() const;
  uint64_t Generation() const;
  // Claims up to `pages` pages not yet claimed, from startPage on; empty when
  // the generation changed since `generation` was read.
  std::vector<int> Claim(int pages, int startPage, uint64_t generation);
  // Marks claimed pages loaded (nothing when the generation changed).
  void MarkLoaded(const std::vector<int>& pages, uint64_t generation);
  bool IsLoaded(int page) const;
  // Pages 0, 1, ... while loaded: how many.
  int LeadingLoaded() const;

 private:
  enum State : uint8_t { kNotLoaded, kClaimed, kLoaded };
  mutable std::mutex m_mutex;
  std::vector<State> m_states;
  uint64_t m_generation = 0;
};

class CDlgPreview : public QWidget {
 public:
  enum : int {
    kIdPrev = 1160,
    kIdNext = 1161,
    kIdFirst = 1162,
    kIdLast = 1163,
    kIdGo = 1164,
    kIdPageEdit = 1173,
    kIdPagesLabel = 1174,
    kIdPageCount = 1175,
    kIdGroupsLabel = 1178,
    kIdGroupCount = 1179,
    kIdFirstTile = 802,
  };
  static constexpr int kTiles = 8;
  static constexpr int kPagerHeight = 22;
  // A tile's notifications (WM_PREVIEW_CELL_NOTIFY wParam).
  static constexpr uintptr_t kCellClicked = 1000;
  static constexpr uintptr_t kCellDoubleClicked = 1001;

  explicit CDlgPreview(QWidget* parent = nullptr);
  ~CDlgPreview() override;

  void SetNotifyWnd(HWND window, uint32_t message) {
    m_hNotify = window;
    m_nNotifyMessage = message;
  }
  // The main window: WM_PREVIEW_PLAY_ITEM and WM_SWITCH_PAGE go there.
  void SetMainWnd(HWND main) { m_hMain = main; }
  void SetSourceFactory(PreviewSourceFactory factory) { m_sourceFactory = std::move(factory); }
  // The main window's group lock (the page's own one until set).
  void SetGroupLock(CMutexLock* lock) { m_pGroupLock = lock ? lock : &m_ownGroupLock; }

  void ResetCells();
  void SetItems(std::vector<ST_GroupInfo>* items);
  // pages to load from startPage (0-based, -1 the first): 1 when a loader ran.
  int LoadItems(int pages, int startPage);
  int GetLoadedItems(std::vector<int>& out) const;
  void EnableButtons(bool enable);
  // Returns when no load of this page runs on another thread (the UI thread
  // serves sent messages meanwhile); a load on the calling thread is not waited for.
  void StopLoading();
  void GoToPage(int page);

  // Makes or finds the item's picture; 1 when the item has a picture file.
  static int S_LoadImageItem(ST_GroupInfo* item, HWND window, const PreviewSourceFactory& factory,
                             CMutexLock* groupLock, int checkPassword);

  // Handlers.
  intptr_t OnMsgImageLoaded(uintptr_t index, intptr_t);
  intptr_t OnMsgCellNotify(uintptr_t code, intptr_t tile);
  intptr_t OnMsgPreviewFinished(uintptr_t, intptr_t);
  void OnPrevPage();
  void OnNextPage();
  void OnFirstPage();
  void OnLastPage();
  void OnGoPage();
  void SelectCell(int tile);

  int PageCount() const { return m_nPageCount; }
  int CurrentPage() const { return m_nCurrentPage; }
  int SelectedTile() const { return m_nSelectedTile; }
  bool IsPageLoaded(int page) const { return m_pages.IsLoaded(page); }
  QWidget* Tile(int i) const;
  int TileItem(int i) const;
  QString TileImage(int i) const;
  QLineEdit* PageEdit() const { return m_pPageEdit; }
  QString CountText(int id) const;
  CCxTextButton* PageButton(int id) const;

 protected:
  void InitControls();
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LayoutCells();
  void LayoutPager();
  void ShowCounts();
  void RefreshPageEdit();
  void FillTile(int item);
  int ReadPageEdit() const;

  CCxTextButton* m_buttons[5] = {};
  CWndPreview* m_tiles[kTiles] = {};
  HWND m_tileWindows[kTiles] = {};
  QLineEdit* m_pPageEdit = nullptr;
  QLabel* m_labels[4] = {};
  int m_nSelectedTile = 0;
  std::vector<ST_GroupInfo>* m_pItems = nullptr;
  int m_nPageCount = 0;
  int m_nCurrentPage = 0;
  CPreviewPages m_pages;
  std::atomic<int> m_nLoadsRunning{0};
  HWND m_hNotify = nullptr;
  uint32_t m_nNotifyMessage = 0;
  HWND m_hMain = nullptr;
  HWND m_hSelf = nullptr;
  PreviewSourceFactory m_sourceFactory;
  CMutexLock m_ownGroupLock;
  CMutexLock* m_pGroupLock = &m_ownGroupLock;
};

// True when a file of the group is encrypted (kind bit 1).
bool IsProtectedGroup(const ST_GroupInfo& group);
// The preview cache folder when it is a folder of this user that no one
// else may enter (a looser mode of our own folder is tightened to 0700);
// empty otherwise, with a log line.
std::string CheckPreviewFolder(const std::string& cacheFile);
