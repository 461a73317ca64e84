// Dialog units to pixels, as dialog templates place their controls: the
// horizontal base is the dialog font's average character width (the width
// of "A".."Z" "a".."z" over 26, halved and rounded), the vertical base its
// line height; x pixels = x * baseX / 4, y pixels = y * baseY / 8, rounded.
#pragma once

#include <QFont>
#include <QRect>

namespace lunoq::ui {

class CDialogUnits {
 public:
  explicit CDialogUnits(const QFont& dialogFont);
  CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }
  int X(int units) const;
  int Y(int units) const;
  // A template rectangle (x, y, width, height in dialog units) in pixels.
  QRect ToPixels(int x, int y, int cx, int cy) const;

 private:
  int m_baseX;
  int m_baseY;
};

}  // namespace lunoq::ui
