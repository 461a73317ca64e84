// Window timers keyed by the window's own timer ids (SetTimer/KillTimer):
// one QTimer per id on the UI thread, calling the window's OnTimer(id).
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace lunoq::ui {

class CWindowTimers {
 public:
  // onTimer runs on the UI thread each time a timer of the owner fires.
  CWindowTimers(QObject* owner, std::function<void(uintptr_t id)> onTimer);
  ~CWindowTimers();
  CWindowTimers(const CWindowTimers&) = delete;
  CWindowTimers& operator=(const CWindowTimers&) = delete;

  // Starts (or restarts with the new interval) the timer with this id.
  void SetTimer(uintptr_t id, unsigned intervalMs);
  // False when no timer with this id runs.
  bool KillTimer(uintptr_t id);
  bool IsSet(uintptr_t id) const { return m_timers.count(id) != 0; }
  void KillAll();

 private:
  QObject* m_owner;
  std::function<void(uintptr_t)> m_onTimer;
  std::map<uintptr_t, QTimer*> m_timers;
};

}  // namespace lunoq::ui
