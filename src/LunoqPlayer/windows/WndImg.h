// The program's plain picture window: one picture file stretched over the
// client area, a dotted frame while selected, a tooltip, and clicks and
// double-clicks posted to receivers the owner chose with the window's index
// as wParam. Also the window in which the image strip opens a picture.
// UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include "platform/WindowHandle.h"
#include "LunoqPlayer/windows/CxImg.h"

class QKeyEvent;

class CWndImg : public QWidget {
 public:
  explicit CWndImg(QWidget* parent = nullptr);
  ~CWndImg() override;

  // 0 for a file that does not exist (nothing changes); otherwise the
  // result of loading it, the path kept either way.
  int LoadImage(const std::string& path);
  void Clear();
  int HasImage() const { return m_strImagePath.isEmpty() ? 0 : 1; }
  // 1 with the picture's size; 0 without a path or a picture.
  int GetImageSize(int* width, int* height) const;
  void SetTipText(const std::string& text);
  // Enter and Escape key-downs are consumed.
  bool PreTranslateMessage(QKeyEvent* key);

  const QString& ImagePath() const { return m_strImagePath; }
  const CCxImg& Image() const { return m_img; }

  int m_nIndex = 0;
  HWND m_hDblClkWnd = nullptr;
  unsigned m_nDblClkMsg = 0;
  HWND m_hClickWnd = nullptr;
  unsigned m_nClickMsg = 0;
  int m_bSelected = 0;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void OnPaint(QPainter* painter);

  QString m_strImagePath;
  CCxImg m_img;
  QString m_strTip;
};
