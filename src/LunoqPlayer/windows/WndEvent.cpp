/*
 * Shows one record of status data as 16 labelled cells in two columns of eight rows. The setters
 * compare the new value with the stored one and invalidate just the cells that show it, so
 * repeated equal data causes no repaint. OnPaint walks the cells and asks CellLabel, IsLampOn and
 * CellValue for their content; cells 0 to 7 are text, cells 8 to 15 are lamps. The cell number
 * ties all of this together.
 */
#include "LunoqPlayer/windows/WndEvent.h"

#include <QKeyEvent>
#include <QPainter>

#include <cstring>
#include <cwchar>

#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "platform/Codepage.h"

namespace {

// The index is the cell number, so a label moved here also needs its case in CellValue, its bit in
// IsLampOn and the cell its setter invalidates moved.
constexpr int kLabelIds[CWndEvent::kCellCount] = {11214, 11215, 11216, 11210, 11211, 11212, 11213, 11227,
                                                  11217, 11218, 11219, 11220, 11221, 11222, 11223, 11224};

}  // namespace

CWndEvent::CWndEvent(QWidget* parent) : QWidget(parent) {
  SetAccessibleNameText(this, 11183);
  setFocusPolicy(Qt::ClickFocus);
  const std::string theme = ThemePaths().GetThemeFolder();
  m_imgRed.Load(theme + "red.png");
  m_imgBlack.Load(theme + "black.png");
  m_imgGreen.Load(theme + "green.png");
}

CWndEvent::~CWndEvent() {
  m_imgRed.Free();
  m_imgBlack.Free();
  m_imgGreen.Free();
}

void CWndEvent::CopyField(wchar_t (&field)[kTerminalUnits], const char* text) {
  std::wmemset(field, 0, kTerminalUnits);
  // wcsncpy writes no terminator when the text fills the limit; the zeroed field and the limit of
  // one less keep it terminated. Null text leaves the field empty.
  if (text) std::wcsncpy(field, lunoq::Utf8ToWide(text).c_str(), kTerminalUnits - 1);
}

QRect CWndEvent::GetCellRect(int n) const {
  // Three pixels stay free on every side. At 406 x 326 a cell is 200 x 40, and cell 5 (column 1,
  // row 2) starts at 203, 83.
  const int cw = (width() - 6) / 2, rh = (height() - 6) / 8;
  const int left = cw * (n % 2) + 3, top = rh * (n / 2) + 3;
  return QRect(left, top, cw, rh);
}

void CWndEvent::InvalidateCell(int cell) { update(GetCellRect(cell)); }

void CWndEvent::SetDateTime(lunoq::SystemTime time) {
  if (std::memcmp(&time, &m_stTime, sizeof time) == 0) return;
  m_stTime = time;
  InvalidateCell(0);
  InvalidateCell(1);
}

// Each text is converted and cut to the field size before the comparison, so a difference beyond
// that size causes no repaint.
void CWndEvent::SetTerminalText(const char* textA, const char* textB) {
  wchar_t field[kTerminalUnits];
  CopyField(field, textA);
  if (std::wcscmp(field, m_szTerminalA) != 0) {
    CopyField(m_szTerminalA, textA);
    InvalidateCell(2);
  }
  CopyField(field, textB);
  if (std::wcscmp(field, m_szTerminalB) != 0) {
    CopyField(m_szTerminalB, textB);
    InvalidateCell(3);
  }
}

void CWndEvent::SetPositionText(const char* text1, const char* text2, int) {
  const QString one = text1 ? QString::fromUtf8(text1) : QString();
  const QString two = text2 ? QString::fromUtf8(text2) : QString();
  if (one != m_strPosition1) {
    m_strPosition1 = one;
    InvalidateCell(4);
  }
  if (two != m_strPosition2) {
    m_strPosition2 = two;
    InvalidateCell(5);
  }
}

void CWndEvent::SetSpeed(int tenths) {
  if (tenths == m_nSpeed) return;
  m_nSpeed = tenths;
  InvalidateCell(6);
}

void CWndEvent::SetSpeedUnit(int unit) {
  if (unit == m_nSpeedUnit) return;
  m_nSpeedUnit = unit;
  InvalidateCell(6);
}

void CWndEvent::SetSpinValue(int value) {
  // Masking comes before the comparison, so 65537 counts as the same value as 1.
  const uint16_t low = static_cast<uint16_t>(value & 0xFFFF);
  if (low == m_usSpin) return;
  m_usSpin = low;
  InvalidateCell(7);
}

void CWndEvent::SetStatusInfo(const uint8_t* status) {
  // The three compared bytes are the ones IsLampOn reads, and they alone decide whether the status
  // is taken over. The caller's buffer must hold kStatusBytes bytes.
  if (!status || std::memcmp(status, m_status, 3) == 0) return;
  std::memcpy(m_status, status, kStatusBytes);
  for (int cell = 8; cell < kCellCount; ++cell) InvalidateCell(cell);
}

void CWndEvent::Clear() {
  // A zero year marks the time as unset, and CellValue then leaves the date and time cells empty.
  m_stTime = {};
  std::wmemset(m_szTerminalA, 0, kTerminalUnits);
  std::wmemset(m_szTerminalB, 0, kTerminalUnits);
  m_usSpin = 0;
  std::memset(m_status, 0, sizeof m_status);
  m_nSpeed = m_nSpeedUnit = m_nDirection = 0;
  m_strPosition1.clear();
  m_strPosition2.clear();
  update();
}

QString CWndEvent::CellLabel(int cell) const {
  return cell >= 0 && cell < kCellCount ? LangText(kLabelIds[cell]) : QString();
}

bool CWndEvent::IsLampOn(int cell) const {
  if (cell == 8) return m_status[0] != 0;
  if (cell == 9) return m_status[1] != 0;
  // Cells 10 to 15 show bits 2 to 7 of the third byte: 0x84 lights cells 10 and 15.
  if (cell >= 10 && cell < kCellCount) return (m_status[2] >> (cell - 8)) & 1;
  return false;
}

QString CWndEvent::CellValue(int cell) const {
  const bool hasTime = m_stTime.wYear != 0;
  switch (cell) {
    case 0:
      return hasTime ? QString::asprintf("%04d-%02d-%02d", m_stTime.wYear, m_stTime.wMonth, m_stTime.wDay) : QString();
    case 1:
      return hasTime ? QString::asprintf("%02d:%02d:%02d", m_stTime.wHour, m_stTime.wMinute, m_stTime.wSecond)
                     : QString();
    case 2:
      return TerminalTextA();
    case 3:
      return TerminalTextB();
    case 4:
      return m_strPosition1;
    case 5:
      return m_strPosition2;
    case 6:
      return QString::fromStdString(FormatSpeedText(m_nSpeed, m_nSpeedUnit, 10));
    case 7:
      return QString::number(m_usSpin) + LangText(10662);
    default:
      break;
  }
  // This text is painted for a lamp cell when its image could not be loaded.
  if (cell >= 8 && cell < kCellCount) return LangText(IsLampOn(cell) ? 11225 : 11226);
  return QString();
}

void CWndEvent::OnPaint(QPainter* painter) {
  const int h = height();
  const int upper = static_cast<int>(h * 0.4);
  FillRectFast(painter, QRect(0, 0, width(), upper), 0xFFFFFF);
  GradientFillV(painter, QRect(0, upper, width(), h - upper), 0xFFFFFF, 0xE8E8E8);
  const QFont labelFont = GlobalFonts().GetLargeBoldFont();
  const QFont valueFont = GlobalFonts().GetNormalFont();
  for (int n = 0; n < kCellCount; ++n) {
    const QRect cell = GetCellRect(n);
    const int x0 = cell.left(), y0 = cell.top(), x1 = cell.left() + cell.width(), y1 = cell.top() + cell.height();
    // Two thirds of a cell go to the label, with a gap of 4 pixels: a cell from 3 to 203 splits at
    // 136, the label ends at 134 and the value starts at 138.
    const int s = x0 + 2 * (x1 - x0) / 3;
    painter->setFont(labelFont);
    painter->drawText(QRect(x0, y0, s - 2 - x0, y1 - y0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      CellLabel(n));
    const QRect valueRect(s + 2, y0, x1 - s - 2, y1 - y0);
    CCxImg* lamp = nullptr;
    // A lamp that is off is black; one that is on is red in cells 8 to 11 and green in cells 12 to
    // 15.
    if (n >= 8) lamp = !IsLampOn(n) ? &m_imgBlack : (n < 12 ? &m_imgRed : &m_imgGreen);
    if (lamp && lamp->IsValid()) {
      const QRect square(s + 2, y0 + 2, (y1 - y0) - 4, (y1 - y0) - 4);
      lamp->Draw(painter, square);
      continue;
    }
    painter->setFont(valueFont);
    const QString text = QFontMetrics(valueFont).elidedText(CellValue(n), Qt::ElideRight, valueRect.width());
    painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

void CWndEvent::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndEvent::keyPressEvent(QKeyEvent* event) {
  // QDialog would otherwise answer these keys itself, Escape by closing and Return or Enter by its
  // default button.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // kept from the dialog that holds the panel
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}
