// The skinned combo boxes. CSkinComboBox: a drop-down list (never an edit
// field) whose closed face is a flat field with the selected text, light
// when enabled and grey when disabled, in a fixed small sans-serif font,
// with the theme's arrow at the right. CMyComboBox: the same, showing the
// selected entry's full text as its tooltip and widening its drop-down to
// its longest entry. CBN_SELCHANGE is QComboBox::currentIndexChanged.
#pragma once

#include <QComboBox>

#include "LunoqPlayer/skin/ImgGdiPlus.h"
#include "LunoqPlayer/skin/SkinColor.h"

class CSkinComboBox : public QComboBox {
 public:
  static constexpr COLORREF kFaceEnabled = RGB(251, 250, 251);
  static constexpr COLORREF kFaceDisabled = RGB(212, 208, 200);

  explicit CSkinComboBox(QWidget* parent = nullptr);

  // The editable flag is always cleared: the box stays a drop-down list.
  void setEditable(bool) { QComboBox::setEditable(false); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void OnPaint(QPainter& painter);

 private:
  CImgGdiPlus m_arrow;
};

class CMyComboBox : public CSkinComboBox {
 public:
  explicit CMyComboBox(QWidget* parent = nullptr);

  // The drop-down's width: the widest entry + 10 when wider than the box,
  // else the box's own width (0).
  int DropDownWidthFor() const;
  void showPopup() override;

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
};
