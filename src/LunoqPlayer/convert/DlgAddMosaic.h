// The mosaic dialogs: privacy regions marked on a still picture of one
// video pane. CDlgAddMosaic holds the level and type choices and the OK,
// Cancel and Delete buttons; inside it CDlgMosaicSelection shows the
// pane's picture (a snapshot the engine made of it, never the screen) and
// lets the user draw, select, move, resize and delete rectangles with the
// effect shown live. Regions leave as MosaicRegion records whose rectangle
// is given as fractions of the pane.
#pragma once

#include <QImage>
#include <QPoint>

#include <functional>
#include <vector>

#include "platform/WindowHandle.h"
#include "playcore/playcore.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class CDlgAddMosaic;
class CSkinComboBox;
class CCxTextButton;
class QLabel;

// A mosaic rectangle in the selection window's client pixels.
struct MosaicRect {
  int level = 3;  // 1..5
  int type = 0;   // 0 blocks of colour, 1 black
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(const QPoint& p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
};

// The quality and output folder a region carries (the bytes after its type
// and level).
void SetMosaicRegionOutput(MosaicRegion* region, int quality, const char* folder);
int MosaicRegionQuality(const MosaicRegion& region);
std::string MosaicRegionFolder(const MosaicRegion& region);

// Pixelates (type 0: each block of level x 3 pixels takes the colour of its
// top-left pixel) or blacks out (type 1) a rectangle of the picture; parts
// outside the picture are left alone.
void PixelateImageRect(QImage* picture, const QRect& rect, int level, int type);

class CDlgMosaicSelection : public QWidget {
 public:
  static constexpr unsigned kTemplateId = 217;
  static constexpr int kDefaultMinimum = 22;
  static constexpr int kHandleHalf = 4;

  explicit CDlgMosaicSelection(CDlgAddMosaic* owner);

  // The pane, and how to ask the engine for its picture (a null pane or
  // snapshot gives no picture).
  void SetSourceWnd(HWND pane, std::function<QImage()> snapshot = {});
  bool OnInitDialog();

  bool HasSelection() const { return m_nSelected >= 0; }
  int Selected() const { return m_nSelected; }
  void DeleteSelected();
  void SetSelectedLevel(int level);
  void SetCurrentType(int type);

  const std::vector<MosaicRect>& Rects() const { return m_rects; }
  const QImage& Preview() const { return m_preview; }
  int PictureWidth() const { return m_nPicWidth; }
  int PictureHeight() const { return m_nPicHeight; }
  int MinimumWidth() const { return m_nMinWidth; }
  int MinimumHeight() const { return m_nMinHeight; }
  // The eight handle squares of the selected rectangle, by index.
  std::vector<QRect> GetResizeHandleRects() const;
  int HitTestHandle(const QPoint& p) const;

  void OnLButtonDown(const QPoint& p);
  void OnMouseMove(const QPoint& p, bool leftDown);
  void OnLButtonUp(const QPoint& p);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void OnSize(int cx, int cy);
  void RebuildPreview();
  void FinishNewRect(const QPoint& p);
  void MoveSelected(const QPoint& p);
  void ResizeSelected(const QPoint& p);
  void UpdateCursor(const QPoint& p);
  void ShowSelection();
  void ShowNoSelection();
  QPoint Clamp(const QPoint& p) const;

  CDlgAddMosaic* m_pOwner;
  HWND m_hSource = nullptr;
  std::function<QImage()> m_snapshot;
  QImage m_preview;
  QImage m_captured;
  QPoint m_dragStart;
  QPoint m_lastPoint;
  int m_bMoving = 0;
  int m_bDrawing = 0;
  int m_nPicWidth = 0, m_nPicHeight = 0;
  int m_nMinWidth = kDefaultMinimum, m_nMinHeight = kDefaultMinimum;
  int m_nActiveHandle = -1;
  std::vector<MosaicRect> m_rects;
  int m_nSelected = -1;
  int m_nCurrentType = 0;
};

class CDlgAddMosaic : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 215;
  enum ControlIds {
    kOk = 1,
    kCancel = 2,
    kDelete = 1352,
    kLevelLabel = 1353,
    kLevel = 1141,
    kTypeLabel = 1448,
    kType = 1449
  };

  explicit CDlgAddMosaic(QWidget* parent = nullptr);

  CDlgMosaicSelection* Selection() { return &m_selection; }
  // Appends one record per rectangle, in drawing order.
  void GetMosaicList(std::vector<MosaicRegion>& out) const;

  // Used by the selection.
  void EnableControl(int id, bool enable);
  void SelectLevel(int level);
  void SelectType(int type);

  void OnBnClickedDelete();
  void OnLevelChanged(int index);
  void OnTypeChanged(int index);

  CSkinComboBox* LevelCombo() const { return m_pLevel; }
  CSkinComboBox* TypeCombo() const { return m_pType; }
  const QRect& SelectionRect() const { return m_rcSelection; }

 protected:
  int OnCreateClient() override;
  bool OnInitDialog() override;

 private:
  QRect m_rcSelection;
  CSkinComboBox* m_pLevel = nullptr;
  CDlgMosaicSelection m_selection;
  CSkinComboBox* m_pType = nullptr;
  QLabel* m_pLevelLabel = nullptr;
  QLabel* m_pTypeLabel = nullptr;
  CCxTextButton* m_pOk = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  CCxTextButton* m_pDelete = nullptr;
};
