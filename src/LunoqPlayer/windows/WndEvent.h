// The event information panel: for the moment being played, the date and
// time, the recorder's two terminal texts, the position, the speed, the
// engine spin value and eight status lamps, in a grid of 16 cells (2
// columns, 8 rows). It takes no input; Enter and Escape pressed on it do
// not reach the dialog that holds it. UI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "platform/SystemTime.h"
#include "LunoqPlayer/windows/CxImg.h"

class CWndEvent : public QWidget {
 public:
  static constexpr int kCellCount = 16;
  // Terminal texts are kept in fields of this many UTF-16 units, the
  // terminator included: longer texts are cut to the field.
  static constexpr int kTerminalUnits = 20;
  static constexpr int kStatusBytes = 28;

  explicit CWndEvent(QWidget* parent = nullptr);
  ~CWndEvent() override;

  void SetDateTime(lunoq::SystemTime time);
  void SetTerminalText(const char* textA, const char* textB);
  void SetPositionText(const char* text1, const char* text2, int ignored);
  void SetSpeed(int tenths);
  void SetSpeedUnit(int unit);
  void SetSpinValue(int value);
  void SetStatusInfo(const uint8_t* status);
  void SetDirectionIndex(int index) { m_nDirection = index; }
  void Clear();
  QRect GetCellRect(int cell) const;

  // What a cell shows: its label, its value text (cells 0..7, and the lamp
  // texts without pictures) and, for cells 8..15, whether its lamp is on.
  QString CellLabel(int cell) const;
  QString CellValue(int cell) const;
  bool IsLampOn(int cell) const;
  QString TerminalTextA() const { return QString::fromWCharArray(m_szTerminalA); }
  QString TerminalTextB() const { return QString::fromWCharArray(m_szTerminalB); }
  const uint8_t* StatusRecord() const { return m_status; }

 protected:
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void InvalidateCell(int cell);
  static void CopyField(wchar_t (&field)[kTerminalUnits], const char* text);

  lunoq::SystemTime m_stTime{};
  wchar_t m_szTerminalA[kTerminalUnits] = {};
  wchar_t m_szTerminalB[kTerminalUnits] = {};
  uint16_t m_usSpin = 0;
  uint8_t m_status[kStatusBytes] = {};
  QString m_strPosition1;
  QString m_strPosition2;
  int m_nSpeed = 0;
  int m_nSpeedUnit = 0;
  int m_nDirection = 0;
  CCxImg m_imgRed;
  CCxImg m_imgBlack;
  CCxImg m_imgGreen;
};
