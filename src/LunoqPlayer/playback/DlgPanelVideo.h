// The playback page of the main window: it holds and arranges the video
// grid, the curve panel under it (with the channel strip), the thumbnail
// strip of groups to its right, the map container and, in the disk-data
// interface, the source selector on its left; three thin arrow buttons fold
// the strip, the curve panel and the source selector. It switches the grid
// to full screen, fills the strip with one item a loaded group (and
// placeholders) and hands the date list's date to the channel strip.
//
// The grid and the strip are reached through small interfaces, so that the
// page is built over the program's video grid and picker strip and over
// fakes in tests. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/windows/WndPicker.h"

class CCxButton;
class CDlgCtrlBar;
class CDlgCurve;
class CDlgVideo;
class CVideoGridHost;
class QPainter;

// What the page needs of the video grid.
class IPanelVideoGrid {
 public:
  virtual ~IPanelVideoGrid() = default;
  virtual QWidget* Widget() = 0;
  virtual void SetGroupList(std::vector<ST_GroupInfo>* groups) = 0;
  virtual int GetCurrentGroupIndex() = 0;
  virtual void SetCtrlBarFloating(int floating) = 0;
};

// What the page needs of the thumbnail strip.
class IPickerStrip {
 public:
  virtual ~IPickerStrip() = default;
  virtual QWidget* Widget() = 0;
  virtual void AddItem(const ST_PickerItem& item) = 0;
  virtual ST_PickerItem* GetItem(int groupIndex) = 0;
  virtual void UpdateItem(int groupIndex) = 0;
  virtual void RemoveAll() = 0;
  virtual void SelectItem(int groupIndex) = 0;
  virtual int GetPageIndex() = 0;
  virtual void SetPageCount(int pages) = 0;
  virtual void SetNotifyWnd(HWND window, uint32_t message) = 0;
  virtual int ItemCount() = 0;
  virtual const ST_PickerItem* ItemAt(int position) = 0;
};

class CDlgPanelVideo : public QWidget {
 public:
  enum : int {
    kIdMap = 403,
    kIdPicker = 404,
    kIdPickerButton = 406,
    kIdCurveButton = 407,
    kIdSourceButton = 408,
  };
  static constexpr int kPlaceholders = 8;
  static constexpr int kPickerSlot = 222;
  static constexpr int kPickerGap = 11;

  // The page's children that come from elsewhere; each factory is called
  // once with the page as parent. A missing one gives a plain placeholder.
  struct Parts {
    std::function<std::unique_ptr<IPanelVideoGrid>(QWidget* parent)> grid;
    std::function<std::unique_ptr<IPickerStrip>(QWidget* parent)> picker;
    std::function<QWidget*(QWidget* parent)> sourceSelector;  // disk-data interface only
    std::function<QWidget*()> capturePopup;                   // top-level, no parent
  };
  // The main window's calls.
  class IMainCalls {
   public:
    virtual ~IMainCalls() = default;
    virtual void RefreshMap() = 0;  // CRavelleDlg::RefreshMap
    virtual void MoveMap() = 0;     // CGMap::MoveWnd, the map follows its container
    virtual void OnEsc() = 0;       // CRavelleDlg::OnEsc
    // CRavelleDlg::IsFullScreen: the page follows the main window into and
    // out of full screen when the main window lays it out again.
    virtual bool IsFullScreen() = 0;
  };

  // main (not owned) outlives the page.
  CDlgPanelVideo(QWidget* parent, IMainCalls* main, Parts parts = {});
  ~CDlgPanelVideo() override;

  // The main window: the strip's picks go there as WM_PICKER_PLAY_GROUP.
  void SetMainWnd(HWND main);

  void SetGroupList(std::vector<ST_GroupInfo>* groups);
  int OnLoadPagesFinished(const std::vector<int>& groupIndexes);
  void RefreshPickerItem(int groupIndex);
  void ShowEmptyPicker() { FillPickerPlaceholders(0); }
  void ClearPicker();
  void ResetView() {}
  void SetFullScreenMode(int fullScreen);
  int IsFullScreen() const { return m_bFullScreen; }
  void Relayout();
  void ArrangeChildren();
  void OnToggle(int buttonId);

  // Fills item from the group; 0 for a null item or an index outside the list.
  int FillPickerItem(int groupIndex, ST_PickerItem* item);

  IPanelVideoGrid* Grid() const { return m_pGrid.get(); }
  IPickerStrip* Picker() const { return m_pPicker.get(); }
  CDlgCurve* Curve() const { return m_pCurve; }
  QWidget* MapContainer() const { return m_pMap; }
  QWidget* SourceSelector() const { return m_pSource; }
  CCxButton* Button(int id) const;
  const RECT& PickerSlot() const { return m_rcPickerSlot; }
  bool IsDiskDataUI() const { return m_bDiskDataUI != 0; }
  int PickerShown() const { return m_bShowPicker; }
  int CurveShown() const { return m_bShowCurve; }
  int SourceShown() const { return m_bShowSource; }

 protected:
  void OnInitDialog();
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateChildren();
  void AddPickerItem(int groupIndex);
  void FillPickerPlaceholders(int realItems);
  void ShowPanels(bool show);
  void SetArrowPictures(int buttonId, bool on);
  void RedrawAll();
  intptr_t OnPickerFilled(uintptr_t, intptr_t);
  intptr_t OnDateChanged(uintptr_t text, intptr_t);
  intptr_t OnPageShown(uintptr_t, intptr_t);

  Parts m_parts;
  IMainCalls* m_pMainCalls;
  HWND m_hMain = nullptr;
  int m_bFullScreen = 0;
  std::vector<ST_GroupInfo>* m_pGroups = nullptr;
  RECT m_rcPickerSlot{0, 0, 0, 0};
  int m_bShowPicker = 1;
  int m_bShowCurve = 1;
  int m_bShowSource = 1;
  int m_bDiskDataUI = 0;
  QWidget* m_pSource = nullptr;
  std::unique_ptr<IPanelVideoGrid> m_pGrid;
  QWidget* m_pMap = nullptr;
  CDlgCurve* m_pCurve = nullptr;
  std::unique_ptr<IPickerStrip> m_pPicker;
  QWidget* m_pCapture = nullptr;
  CCxButton* m_pPickerButton = nullptr;
  CCxButton* m_pCurveButton = nullptr;
  CCxButton* m_pSourceButton = nullptr;
};

// The program's video grid with its control bar along the bottom band: the
// bar sends its commands and the sliders their moves to the grid.
class CPageVideoGrid : public QObject, public IPanelVideoGrid {
 public:
  CPageVideoGrid(QWidget* parent, CVideoGridHost* host);
  QWidget* Widget() override;
  void SetGroupList(std::vector<ST_GroupInfo>* groups) override;
  int GetCurrentGroupIndex() override;
  void SetCtrlBarFloating(int floating) override;
  CDlgVideo* Grid() const { return m_pGrid; }
  CDlgCtrlBar* CtrlBar() const { return m_pBar; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceBar();
  CDlgCtrlBar* m_pBar;
  CDlgVideo* m_pGrid;
};

// The program's picker strip (CWndPickerManager) behind the page's interface.
std::unique_ptr<IPickerStrip> MakePickerStrip(QWidget* parent);
