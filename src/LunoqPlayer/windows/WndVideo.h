// A video pane of the playback grid (CWndVideo) and its video surface
// (CWndView). The surface is the native X11 window the engine draws the
// channel's pictures into; the end-of-file strip, the magnifier and the
// mosaic editor windows are native children above it. The pane keeps the
// surface in the display mode of the settings ([VIDEO] FILMMODE), shows the
// end-of-file notice, offers the context menu and hands clicks, wheel turns
// and drags to the grid through IVideoGrid. UI thread only; the engine
// reaches the pane through posted WM_PANE_PLAY_MSG and the surface through
// WM_MOSAIC_MSG sent with a time-out.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "playcore/playcore.h"
#include "LunoqPlayer/ui/VideoPane.h"
#include "LunoqPlayer/windows/MyTipWnd.h"

class CCxImg;
class CWndMagnifier;
class CWndMosaic;
class CWndVideo;
class QLabel;

// What a pane needs of its grid (the playback page's video grid).
class IVideoGrid {
 public:
  virtual ~IVideoGrid() = default;
  virtual void ClickView(int index) = 0;
  virtual void DblClkView(int index) = 0;
  virtual void ZoomWnd(int index, int keys, int delta, int x, int y) = 0;
  virtual void PanWnd(int index, int dx, int dy) = 0;
  virtual bool IsPlaying() = 0;
  virtual bool IsWndMirrored(int index) = 0;
  virtual bool IsAllMirrored() = 0;
  virtual bool IsFullScreen() = 0;
  // Menu commands: a layout type (10, 20, 30, 81), the settings dialog, all
  // panes laid out again, mirrors, full screen, the video information
  // dialog of a channel, closing the pane's file.
  virtual void ArrangeWnd(int layoutType) = 0;
  virtual void ShowSettings() = 0;
  virtual void RefreshAllPanes() = 0;
  virtual void FlipMirror(int index) = 0;
  virtual void SetAllMirrored(bool mirrored) = 0;
  virtual void ToggleFullScreen() = 0;
  virtual void ShowVideoInfo(int index, int channel) = 0;
  virtual void CloseWnd(int index) = 0;
  // The player's information of the channel's file; false when unreadable.
  virtual bool GetFileInfo(int channel, AVFILEFileInfo_S* info) = 0;
  // The engine picks up new window sizes.
  virtual void AdjustedWnd() = 0;
  // The main window's source is the .dat plug-in.
  virtual bool IsDatPlugin() = 0;
};

class CWndView : public CNativeVideoPane {
 public:
  static constexpr int kId = 100;
  static constexpr size_t kMaxRegions = kMosaicMaxRegions;

  explicit CWndView(CWndVideo* owner);
  ~CWndView() override;

  // 0 for an empty list; else one editor window per record, appended; 1.
  int SetMosaicRegions(const std::vector<MosaicRegion>& regions);
  // Closes (posts WM_CLOSE to) every editor window and empties the list.
  void CloseChildPopups();
  void SetTipText(const QString& text);
  const QString& TipText() const { return m_strTip; }
  // While set, the pane leaves the surface where it is (a zoomed picture).
  void SetLayoutLock(int lock) { m_nLayoutLock = lock; }
  int LayoutLock() const { return m_nLayoutLock; }
  // Called on the engine's channel thread for every picture; draws nothing.
  void DrawRegionRect(void* dc, int width, int height, int mirrored);
  void GetMosaicRegions(std::vector<MosaicRegion>& out) const;
  const std::vector<CWndMosaic*>& MosaicWindows() const { return m_mosaics; }

  // Kept by the grid: the engine draws a channel into the surface; the
  // magnifier's still is asked for (shown or taken away).
  int m_bHasVideo = 0;
  int m_bMagnifierOn = 0;

  // The surface's picture into the painter over rect: the engine's last
  // picture (from the picture source) while a recording is open, else the
  // main window's background picture stretched, else black. The mosaic
  // editor windows take their background from it.
  void PaintBackground(QPainter* painter, const QRect& rect);
  // Where the engine's last picture comes from (a snapshot of the channel).
  void SetPictureSource(std::function<QImage()> source) { m_pictureSource = std::move(source); }
  void SetBackgroundImage(CCxImg* image) { m_pBackground = image; }

  intptr_t OnMosaicMsg(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMosaicWndClosed(uintptr_t wParam, intptr_t lParam);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  // Idle: the main window's background picture.
  void PaintIdle(QPainter* painter) override { PaintBackground(painter, rect()); }

 private:
  CWndVideo* m_pOwner;
  std::vector<CWndMosaic*> m_mosaics;
  QString m_strTip;
  int m_bDragging = 0;
  QPoint m_ptDrag;
  int m_nLayoutLock = 0;
  std::function<QImage()> m_pictureSource;
  CCxImg* m_pBackground = nullptr;
};

class CWndVideo : public QWidget {
 public:
  static constexpr int kIdStrip = 102;
  static constexpr int kStripHeight = 24;
  static constexpr int kCornerSize = 5;

  // Context menu command ids.
  enum : int {
    ID_LAYOUT_1 = 32771,
    ID_LAYOUT_4 = 32772,
    ID_LAYOUT_9 = 32773,
    ID_SETTINGS = 32774,
    ID_LAYOUT_2 = 32775,
    ID_MODE_FILL = 32778,
    ID_MODE_OWN = 32779,
    ID_MIRROR = 32780,
    ID_MIRROR_ALL = 32781,
    ID_FULL_SCREEN = 32783,
    ID_MODE_16_9 = 32784,
    ID_MODE_4_3 = 32785,
    ID_VIDEO_INFO = 32790,
    ID_CLOSE = 32793,
  };
  // One entry of the context menu: command id and language text id, 0, 0
  // for a separator.
  struct MenuItem {
    int id;
    int textId;
    bool checked;
  };

  explicit CWndVideo(QWidget* parent = nullptr);
  ~CWndVideo() override;

  void SetOwnerData(IVideoGrid* grid) { m_pGrid = grid; }
  void SetMainWindow(QWidget* main) { m_pMainWnd = main; }
  void SetSelected(int selected);
  void SetOverlayParams(int pictureWidth, int pictureHeight);
  void UpdateOverlayPos();
  void ShowMagnifier(const char* path);
  // Posts WM_PANE_PLAY_MSG (wParam play-message type, lParam its parameter).
  void PostUserMessage(uintptr_t wParam, intptr_t lParam);
  intptr_t OnPanePlayMsg(uintptr_t wParam, intptr_t lParam);

  // The context menu's entries now, in order (Algorithms 4).
  std::vector<MenuItem> ContextMenuItems() const;
  void OnCommand(int id);
  // ClickView, then the context menu at the cursor.
  void OpenContextMenu(const QPoint& globalPos);
  void ClickView();
  void DblClkView();

  // The surface's rectangle for a pane client rectangle, a display mode, a
  // picture size and the strip's height (0 when hidden); the strip's
  // rectangle goes to *strip (empty when not placed).
  static QRect LayoutSurface(const QRect& client, int filmMode, int pictureWidth, int pictureHeight, int stripHeight,
                             QRect* strip);
  // The end-of-file notice for a file of durationMs.
  static QString EndOfFileText(int durationMs);

  CWndView* Surface() const { return m_pView; }
  CWndMagnifier* Magnifier() const { return m_pMagnifier; }
  CMyTipWnd* Strip() const { return m_pStrip; }
  QString StripText() const;
  IVideoGrid* Grid() const { return m_pGrid; }

  int m_bSelected = 0;
  int m_bOpen = 0;
  int m_nIndex = 0;
  int m_nChannel = -1;
  int m_nPictureWidth = 352;
  int m_nPictureHeight = 288;
  int m_bMirrored = 0;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  friend class CWndView;
  void OnPaint(QPainter* painter);

  CMyTipWnd* m_pStrip = nullptr;
  CWndView* m_pView = nullptr;
  CWndMagnifier* m_pMagnifier = nullptr;
  IVideoGrid* m_pGrid = nullptr;
  QWidget* m_pMainWnd = nullptr;
};
