// The thumbnail strip of recording groups on the playback page: the strip
// (CWndPicker, one cell per item: a 16:9 picture and a 16-pixel caption
// band) and the manager (CWndPickerManager) that keeps the strip and its
// scroll bar in step, asks its owner to play a double-clicked item's group
// and asks the main window for more groups when the strip reaches its end.
// UI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/WindowHandle.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/PickerSlider.h"

// One item of the strip. A copy takes the texts, path and numbers; the
// picture is loaded on demand from the path.
struct ST_PickerItem {
  ST_PickerItem() = default;
  ST_PickerItem(const ST_PickerItem& other);
  ST_PickerItem& operator=(const ST_PickerItem& other);
  ST_PickerItem(ST_PickerItem&&) = default;
  ST_PickerItem& operator=(ST_PickerItem&&) = default;
  ~ST_PickerItem() = default;

  // A new path frees the current picture.
  void SetPicturePath(const std::string& path);
  const std::string& GetPicturePath() const { return strPicturePath; }

  std::unique_ptr<CCxImg> pPicture;
  std::string strCaption;
  std::string strTooltip;
  int nGroupIndex = -1;
  int nNumber = 0;

 private:
  std::string strPicturePath;
};

class CWndPicker : public QWidget {
 public:
  static constexpr int kControlId = 602;
  static constexpr int kCaptionHeight = 16;
  static constexpr double kAspect = 1.7777777777777777;

  explicit CWndPicker(QWidget* parent = nullptr);
  ~CWndPicker() override;

  void AddItem(const ST_PickerItem& item) { m_items.push_back(item); }
  bool IsHorizontal() const { return height() < width(); }
  int GetVisibleCount() const;
  int GetMaxFirstVisible() const;
  int GetFirstVisible() const { return m_nFirstVisible; }
  void SetFirstVisible(int n);
  int GetSelected() const { return m_nSelected; }
  int GetHover() const { return m_nHover; }
  void SelectIndex(int n);
  void EnsureVisible(int n);
  int FindIndex(int groupIndex) const;
  ST_PickerItem* GetItemAt(int n);
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  void InvalidateItem(int n);
  void SetNotify(HWND window, uint32_t message);
  void RemoveAllItems();
  bool GetItemRect(int n, QRect* out) const;
  int HitTest(int x, int y) const;
  QString CaptionText(int n) const;
  int GetCellWidth() const { return m_nCellWidth; }
  int GetCellHeight() const { return m_nCellHeight; }
  const QRect& PictureBox() const { return m_rcPicture; }
  const QRect& CaptionBox() const { return m_rcCaption; }
  // The cell size and boxes from the strip's size (on every resize).
  void UpdateLayout();

 protected:
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Notify(uintptr_t code, intptr_t value);
  void SetHover(int n);

  std::vector<ST_PickerItem> m_items;
  int m_nSelected = -1;
  int m_nHover = -1;
  int m_nFirstVisible = 0;
  int m_nCellWidth = 80;
  int m_nCellHeight = 80;
  QRect m_rcPicture;
  QRect m_rcCaption;
  HWND m_hNotify = nullptr;
  uint32_t m_uNotifyMessage = 0;
};

class CWndPickerManager : public QWidget {
 public:
  static constexpr int kSliderId = 601;

  explicit CWndPickerManager(QWidget* parent = nullptr);
  ~CWndPickerManager() override;

  void AddItem(const ST_PickerItem& item) { m_pPicker->AddItem(item); }
  ST_PickerItem* GetItem(int groupIndex);
  void UpdateItem(int groupIndex);
  void RemoveAll();
  void SelectItem(int groupIndex);
  int GetPageIndex() const { return m_pPicker->GetFirstVisible(); }
  void SetPageCount(int first);
  void SetPickerOption(int cursorId) { m_pSlider->SetCursorId(cursorId); }
  // The receiver of the play request and its message (WM_PICKER_PLAY_GROUP).
  void SetNotifyWnd(HWND window, uint32_t message);
  void UpdateSlider();

  CWndPicker* Picker() const { return m_pPicker; }
  CWndPickerSlider* Slider() const { return m_pSlider; }
  bool IsSliderShown() const { return m_bSliderShown != 0; }

  intptr_t OnScrollSet(uintptr_t id, intptr_t position);
  intptr_t OnScrollTrack(uintptr_t id, intptr_t position);
  intptr_t OnPickerNotify(uintptr_t code, intptr_t value);

 protected:
  void Layout();
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool IsAtEnd() const;
  void RequestMoreItems();

  CWndPicker* m_pPicker = nullptr;
  CWndPickerSlider* m_pSlider = nullptr;
  int m_bSliderShown = 1;
  bool m_bStripPlaced = false;
  HWND m_hNotify = nullptr;
  uint32_t m_uNotifyMessage = 0;
};
