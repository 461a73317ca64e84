/*
 * Scales by a base taken from the font, rounding at each step through MulDiv.
 */
#include "LunoqPlayer/ui/DialogUnits.h"

#include <QFontMetrics>

#include <cstdlib>

namespace lunoq::ui {

namespace {

// MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& dialogFont) {
  const QFontMetrics metrics(dialogFont);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds the halved average up: 364 pixels over 26 is 14, giving 7.
  m_baseX = (letters / 26 + 1) / 2;
  m_baseY = metrics.height();
}

int CDialogUnits::X(int units) const { return MulDiv(units, m_baseX, 4); }
int CDialogUnits::Y(int units) const { return MulDiv(units, m_baseY, 8); }

QRect CDialogUnits::ToPixels(int x, int y, int cx, int cy) const {
  const int left = X(x), top = Y(y);
  // Scales both edges and subtracts, so adjoining controls share an edge: with baseX 7, x 3 and cx
  // 3 give 5 to 11, width 6.
  return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

}  // namespace lunoq::ui
