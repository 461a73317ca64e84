// One tile of the thumbnail page: a recording group's first-frame picture
// (CWndImg), a strip of its still pictures below it when the recorder
// stored any (CWndImgPreview), and four summary lines (name and file count,
// begin, duration, record kind or event) with the item number. Clicks and
// double clicks go to the parent as WM_PREVIEW_CELL_NOTIFY (wParam 1000 /
// 1001, lParam the tile's index). UI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

#include "platform/WindowHandle.h"
#include "LunoqPlayer/services/RecordLayouts.h"

class CWndImg;
class CWndImgPreview;

class CWndPreview : public QWidget {
 public:
  static constexpr int kIdPicture = 1001;
  static constexpr int kIdStrip = 1002;
  static constexpr uintptr_t kNotifyClick = 1000;
  static constexpr uintptr_t kNotifyDblClick = 1001;
  static constexpr uint32_t kMsgImageClick = 0x5F4;
  static constexpr uint32_t kMsgImageDblClick = 0x5F5;
  static constexpr int kStripHeight = 60;
  static constexpr int kTipMs = 1000;

  explicit CWndPreview(QWidget* parent = nullptr);
  ~CWndPreview() override;

  void SetCaption(const std::string& text);
  int LoadImage(const std::string& path);
  void SetSelected(int selected);
  void SetGroupIndex(int index) { m_nWndIndex = index; }
  // The picture window's handle, null before it has a window.
  HWND IsImageLoaded();
  void SetItemIndex(int index) { m_nItemIndex = index; }
  int GetItemIndex() const { return m_nItemIndex; }
  void SetGroupInfo(const ST_GroupInfo* group, int nameIndex);

  const QString& Text(int line) const { return m_strText[line]; }
  const QString& ToolTipText() const { return m_strToolTip; }
  const QRect& PictureRect() const { return m_rcPicture; }
  const QRect& TextRect() const { return m_rcText; }
  CWndImg* Picture() const { return m_pPicture; }
  CWndImgPreview* Strip() const { return m_pStrip; }
  bool IsHovered() const { return m_bHover != 0; }
  // The lines' layout in the text rectangle: the font height and the tops.
  static int LineFontHeight(int textHeight);
  static int LineTop(int textHeight, int line);

  int m_nWndIndex = 0;

 protected:
  void Layout();
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  intptr_t OnMsgImageClick(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgImageDblClk(uintptr_t wParam, intptr_t lParam);
  void Notify(uintptr_t code);
  void SetHover(bool hover);

  CWndImg* m_pPicture = nullptr;
  CWndImgPreview* m_pStrip = nullptr;
  QRect m_rcPicture;
  QRect m_rcText;
  QRect m_rcClient;
  int m_nItemIndex = -1;
  int m_bSelected = 0;
  int m_bHover = 0;
  int m_bMouseInside = 0;
  QString m_strText[4];
  QString m_strToolTip;
};
