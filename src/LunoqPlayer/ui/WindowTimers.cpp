/*
 * Keeps a repeating QTimer for each id in use and passes the id to one shared callback. The timers
 * are children of the owner, so this object must be destroyed, or KillAll called, before the owner
 * deletes its children.
 */
#include "LunoqPlayer/ui/WindowTimers.h"

#include <QTimer>

namespace lunoq::ui {

CWindowTimers::CWindowTimers(QObject* owner, std::function<void(uintptr_t)> onTimer)
    : m_owner(owner), m_onTimer(std::move(onTimer)) {}

CWindowTimers::~CWindowTimers() { KillAll(); }

void CWindowTimers::SetTimer(uintptr_t id, unsigned intervalMs) {
  // A new id gets a null entry here, which the reference then fills; a known id keeps its timer
  // and its connection, so the callback is not connected twice.
  QTimer*& timer = m_timers[id];
  if (!timer) {
    timer = new QTimer(m_owner);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id] {
      if (m_onTimer) m_onTimer(id);
    });
  }
  timer->start(static_cast<int>(intervalMs));
}

bool CWindowTimers::KillTimer(uintptr_t id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return false;
  it->second->stop();
  // The timer may be the one whose timeout is running now.
  it->second->deleteLater();
  m_timers.erase(it);
  return true;
}

void CWindowTimers::KillAll() {
  for (auto& [id, timer] : m_timers) {
    timer->stop();
    timer->deleteLater();
  }
  m_timers.clear();
}

}  // namespace lunoq::ui
