/*
 * Keeps one pending error code per watched display in a mutex-guarded map, which the process-wide
 * Xlib handler fills and TakeXError empties.
 */
#include "avrender/XErrors.h"

#include <map>
#include <mutex>

namespace avrender {

namespace {

std::mutex g_xMutex;
std::map<Display*, int>* g_xErrors = nullptr;
XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;

int RecordXError(Display* dpy, XErrorEvent* ev) {
  {
    std::lock_guard<std::mutex> guard(g_xMutex);
    if (g_xErrors) {
      auto it = g_xErrors->find(dpy);
      if (it != g_xErrors->end()) {
        // A later error overwrites an unread one.
        it->second = ev->error_code;
        return 0;
      }
    }
  }
  // Runs after the lock is released, so the earlier handler may itself use these functions.
  return g_previousHandler ? g_previousHandler(dpy, ev) : 0;
}

}  // namespace

void WatchDisplay(Display* dpy) {
  std::lock_guard<std::mutex> guard(g_xMutex);
  if (!g_xErrors) g_xErrors = new std::map<Display*, int>();
  (*g_xErrors)[dpy] = 0;
  // Installing twice would make RecordXError its own previous handler, and an unwatched display's
  // error would recurse endlessly.
  if (!g_handlerInstalled) {
    g_previousHandler = XSetErrorHandler(RecordXError);
    g_handlerInstalled = true;
  }
}

void UnwatchDisplay(Display* dpy) {
  std::lock_guard<std::mutex> guard(g_xMutex);
  if (g_xErrors) g_xErrors->erase(dpy);
}

int TakeXError(Display* dpy) {
  std::lock_guard<std::mutex> guard(g_xMutex);
  if (!g_xErrors) return 0;
  auto it = g_xErrors->find(dpy);
  if (it == g_xErrors->end()) return 0;
  const int e = it->second;
  it->second = 0;
  return e;
}

}  // namespace avrender
