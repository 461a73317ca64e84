// The program's own scroll bar: a track with a thumb whose length shows the
// page, driven by clicks, thumb drags and the wheel, reporting to one notify
// window with a position message (set) and a tracking message (while the
// thumb is dragged), wParam = the slider's control id. Orientation follows
// the shape: client height below width is horizontal, otherwise vertical.
// CWndSliderEx draws track and thumb from three pictures each. UI thread only.
#pragma once

#include <QWidget>

#include <cstdint>

#include "platform/WindowHandle.h"
#include "LunoqPlayer/windows/CxImg.h"

class CWndPickerSlider : public QWidget {
 public:
  static constexpr int kMinThumbH = 20;  // horizontal thumb length at least
  static constexpr int kMinThumbV = 50;  // vertical thumb length at least

  explicit CWndPickerSlider(QWidget* parent = nullptr, int controlId = 0);
  ~CWndPickerSlider() override = default;

  // maximum < minimum gives 0..0; the position is not touched.
  void SetRange(int minimum, int maximum);
  void SetPage(int page) { m_nPage = page; }
  // Clamped to minimum..P (P = max(maximum - page, 0)); no message.
  void SetPos(int n);
  // SetPos, then the position message when the position changed.
  void SetPosNotify(int n);
  int GetPos() const { return m_nPos; }
  int GetMin() const { return m_nMin; }
  int GetMax() const { return m_nMax; }
  int GetPage() const { return m_nPage; }
  int GetTrackPos() const { return m_nTrackPos; }
  bool IsDragging() const { return m_bDragging != 0; }
  int GetControlId() const { return m_nControlId; }
  void SetNotify(HWND window, uint32_t positionMessage, uint32_t trackMessage);
  // A non-zero id shows the hand cursor over the slider.
  void SetCursorId(int id);
  bool IsHorizontal() const { return height() < width(); }
  // The thumb in client coordinates (right and bottom outside); 1, or 0 and
  // an empty rectangle when the range is empty.
  int GetThumbRect(RECT* out) const;
  // The position whose thumb's leading edge lies at the point; -1 for an
  // empty range or a page that covers everything.
  int PosFromPoint(int x, int y) const;

 protected:
  virtual void DrawBackground(QPainter* painter, int left, int top, int right, int bottom);
  virtual void DrawThumb(QPainter* painter, const RECT& thumb);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int Clamp(int n) const;
  int ThumbLength() const;
  void EndDrag(const QPoint& point);
  void Send(uint32_t message, int value);

  int m_nMax = 100;
  int m_nMin = 0;
  int m_nPos = 0;
  int m_nPage = 0;
  int m_nTrackPos = 0;
  int m_nDragStartPos = 0;
  int m_bDragging = 0;
  int m_nDragX = 0;
  int m_nDragY = 0;
  HWND m_hNotify = nullptr;
  uint32_t m_uPosMessage = 0;
  uint32_t m_uTrackMessage = 0;
  int m_nCursorId = 0;
  int m_nControlId = 0;
};

class CWndSliderEx : public CWndPickerSlider {
 public:
  explicit CWndSliderEx(QWidget* parent = nullptr, int controlId = 0);
  ~CWndSliderEx() override;

  // Each returns the result of its last load.
  int SetBkImages(const std::string& left, const std::string& middle, const std::string& right);
  int SetThumbImages(const std::string& left, const std::string& middle, const std::string& right);

 protected:
  void DrawBackground(QPainter* painter, int left, int top, int right, int bottom) override;
  void DrawThumb(QPainter* painter, const RECT& thumb) override;

 private:
  CCxImg m_imgBk[3];
  CCxImg m_imgThumb[3];
};
