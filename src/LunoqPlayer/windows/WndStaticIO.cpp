/*
 * Picks the on or off picture from the state byte or, in blink mode, from a phase that the timer
 * flips. SetStatus starts the blinking, and either it or OnTimer ends it once the lamp is off and
 * the minimum time has passed.
 */
#include "LunoqPlayer/windows/WndStaticIO.h"

#include <QPainter>

#include "platform/SystemTime.h"

CWndStaticIO::CWndStaticIO(QWidget* parent)
    : QWidget(parent),
      m_clock([] { return lunoq::TickCount32(); }),
      m_timers(this, [this](uintptr_t id) { OnTimer(id); }) {}

CWndStaticIO::~CWndStaticIO() {
  // The timer callback uses this object, so it is stopped before the pictures go.
  m_timers.KillAll();
  m_imgOff.Free();
  m_imgOn.Free();
}

void CWndStaticIO::SetImages(const std::string& offPath, const std::string& onPath) {
  m_imgOff.Load(offPath);
  m_imgOn.Load(onPath);
}

bool CWndStaticIO::ShowsOnPicture() const {
  if (m_byBlinkMode) return m_nBlinking == 1 && m_byPhase == 1;
  return m_byState != 0;
}

void CWndStaticIO::SetStatus(int value) {
  const uint8_t b = static_cast<uint8_t>(value & 0xFF);
  if (b == m_byState) return;
  m_byState = b;
  if (b != 0 && m_byBlinkMode) {
    m_nBlinking = 1;
    m_byPhase = 1;
    m_timers.SetTimer(kTimerBlink, kBlinkMs);
    m_uBlinkStart = m_clock();
  } else if (m_byBlinkMode && b == 0) {
    // Too early an off leaves the timer running, and OnTimer ends the blinking later. The unsigned
    // difference stays right when the tick count wraps.
    if (m_clock() - m_uBlinkStart > kBlinkAtLeastMs) {
      m_byPhase = 0;
      m_nBlinking = 0;
      m_timers.KillTimer(kTimerBlink);
    }
  }
  update();
}

void CWndStaticIO::OnTimer(uintptr_t id) {
  if (id != kTimerBlink) return;
  m_byPhase = m_byPhase ? 0 : 1;
  update();
  if (m_byState == 0 && m_clock() - m_uBlinkStart > kBlinkAtLeastMs) {
    m_timers.KillTimer(kTimerBlink);
    m_nBlinking = 0;
  }
}

void CWndStaticIO::OnPaint(QPainter* painter) {
  painter->fillRect(rect(), QColor(0xBC, 0xBC, 0xBC));
  (ShowsOnPicture() ? m_imgOn : m_imgOff).Draw(painter, rect());
}

void CWndStaticIO::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}
