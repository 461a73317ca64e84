// Host code never runs while the calling thread holds an engine or output
// lock. Code that takes such a lock opens a CHostCallScope before it (so that
// the scope closes after the lock is released); a host call made inside the
// scope is queued and runs, in order, when the thread's outermost scope
// closes. Outside every scope a host call runs at once.
//
// A queued call copies what it hands to the host: the call runs after the
// code that queued it has returned.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class CHostCallScope {
 public:
  CHostCallScope() { ++Depth(); }
  ~CHostCallScope() {
    if (--Depth() == 0) RunQueued();
  }
  CHostCallScope(const CHostCallScope&) = delete;
  CHostCallScope& operator=(const CHostCallScope&) = delete;

  // Whether this thread is inside a scope (host calls are queued).
  static bool Active() { return Depth() > 0; }

  static void Call(std::function<void()> call) {
    if (Depth() == 0) {
      call();
      return;
    }
    Queue().push_back(std::move(call));
  }

 private:
  static void RunQueued() {
    // The calls run outside every scope: a call they make runs at once, and
    // one queued by a scope they open runs when that scope closes.
    std::vector<std::function<void()>> calls;
    calls.swap(Queue());
    for (std::function<void()>& call : calls) call();
  }
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  static std::vector<std::function<void()>>& Queue() {
    thread_local std::vector<std::function<void()>> queue;
    return queue;
  }
};
