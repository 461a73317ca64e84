// A status lamp of the control bar: one on/off state shown as one of two
// pictures. In blink mode a lamp that turns on flashes (500 ms phases) for
// as long as it stays on, and for at least 2000 ms from its turn-on. The
// clock is injectable for tests. UI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "LunoqPlayer/ui/WindowTimers.h"
#include "LunoqPlayer/windows/CxImg.h"

class CWndStaticIO : public QWidget {
 public:
  static constexpr uintptr_t kTimerBlink = 1234;
  static constexpr unsigned kBlinkMs = 500;
  static constexpr uint32_t kBlinkAtLeastMs = 2000;
  using Clock = std::function<uint32_t()>;  // a tick count in ms

  explicit CWndStaticIO(QWidget* parent = nullptr);
  ~CWndStaticIO() override;

  void SetImages(const std::string& offPath, const std::string& onPath);
  void SetBlink(int mode) { m_byBlinkMode = static_cast<uint8_t>(mode != 0); }
  // Only the low byte counts.
  void SetStatus(int value);
  void OnTimer(uintptr_t id);
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  bool IsBlinking() const { return m_nBlinking != 0; }
  bool IsTimerRunning() const { return m_timers.IsSet(kTimerBlink); }
  // True when the paint shows the on picture.
  bool ShowsOnPicture() const;

 protected:
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;

 private:
  CCxImg m_imgOff;
  CCxImg m_imgOn;
  uint8_t m_byState = 0;
  uint8_t m_byBlinkMode = 0;
  uint8_t m_byPhase = 0;
  int m_nBlinking = 0;
  uint32_t m_uBlinkStart = 0;
  Clock m_clock;
  lunoq::ui::CWindowTimers m_timers;
};
