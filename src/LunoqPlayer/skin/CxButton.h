// The skinned push buttons. CCxButton: four state images (normal, hover,
// pressed, disabled) stretched over the button, an optional caption on top
// (word-wrapped, centred), a hand cursor and hover tracking that repaints on
// entry and exit. CCxTextButton: the same with a one-line caption at a fixed
// or centred position. Default images come from the theme folder, fonts
// from CGlobalFont. Clicks are QPushButton's clicked signal (BN_CLICKED).
#pragma once

#include <QPushButton>
#include <QString>

#include <memory>

#include "LunoqPlayer/skin/ImgGdiPlus.h"
#include "LunoqPlayer/skin/SkinColor.h"

class CCxButton : public QPushButton {
 public:
  enum DrawState { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  explicit CCxButton(QWidget* parent = nullptr);
  ~CCxButton() override;

  // With normal and pressed given: 0 normal, 2 pressed, 1 hover (pressed
  // when null), 3 disabled (normal when null). Otherwise the theme's
  // "btn_bk.jpg", "btn_bk_over.jpg" (hover and pressed), "btn_bk_unenable.jpg".
  // The button then takes the normal image's size, keeping its position.
  virtual int LoadImages(const char* normal = nullptr, const char* pressed = nullptr, const char* hover = nullptr,
                         const char* disabled = nullptr);
  // Hooks for buttons with hover work of their own, called when the pointer
  // starts and stops hovering. A plain button has none: its hover picture
  // and text come from the hover flag the paint reads, so it does nothing.
  virtual void OnHoverEnter() {}
  virtual void OnHoverLeave() {}

  // Caption; a null text gives " ". The window text becomes the caption, or
  // the hover text when the caption is empty or " ".
  void SetText(const QString& text);
  void SetHoverText(const QString& text);
  void UpdateCaption();
  void SetTextColor(COLORREF colour) { m_clrText = colour; }
  void SetHoverTextColor(COLORREF colour) { m_clrHoverText = colour; }
  // The button's own font (CreateUIFont), replacing an earlier one.
  void SetFont(int charset, int height, int weight, const QString& face);

  // The state drawn, from the press state and the button's checked and
  // hover flags (focus plays no part).
  int GetDrawState(bool selected, bool focus, bool disabled) const;
  QString GetDrawText(int state) const;
  bool IsHovering() const { return m_bHover; }
  const CImgBase* Image(int state) const { return m_images[state]; }
  const QString& Caption() const { return m_caption; }

  // Public settings the owning dialog sets directly.
  int m_nTextX = -1;  // -1: centred
  int m_nTextY = -1;  // -1: centred (CCxTextButton)
  int m_bChecked = 0;
  int m_bBold = 0;
  int m_bDrawParentBk = 0;
  COLORREF m_clrDisabledText = RGB(127, 127, 127);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

  // Paints the button into the painter (the paint buffer).
  virtual void DrawItem(QPainter& painter);
  void DrawParentBackground(QPainter& painter);
  const QFont& TextFont() const;
  COLORREF TextColour(int state) const;

  CImgBase* m_images[4] = {};
  QString m_caption;
  QString m_hoverText;
  int m_bHover = 0;
  COLORREF m_clrHoverText = RGB(0, 0, 0);
  COLORREF m_clrText = RGB(0, 0, 0);
  std::unique_ptr<QFont> m_pFont;
};

class CCxTextButton : public CCxButton {
 public:
  explicit CCxTextButton(QWidget* parent = nullptr);

 protected:
  void DrawItem(QPainter& painter) override;
};
