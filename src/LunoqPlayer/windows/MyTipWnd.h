// The one-line text strip a video pane shows along the bottom of its
// picture (the end-of-file notice). The text is the window's title text;
// an empty text paints nothing at all. UI thread only.
#pragma once

#include <QFont>
#include <QWidget>

#include "LunoqPlayer/skin/SkinColor.h"

class CMyTipWnd : public QWidget {
 public:
  static constexpr int kControlId = 102;

  explicit CMyTipWnd(QWidget* parent = nullptr);

  void SetTextColor(COLORREF colour) { m_crText = colour; }
  void SetWindowText(const QString& text);
  const QString& GetWindowText() const { return m_strText; }
  const QFont& Font() const { return m_font; }

 protected:
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont m_font;
  COLORREF m_crText = 0;
  QString m_strText;
};
