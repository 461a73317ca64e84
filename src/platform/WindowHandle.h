// The window handle of the system: an opaque pointer to a window object that
// tells its client size and its native X11 window id, says whether it is
// still alive, and takes posted messages for the thread that owns it.
// Qt widgets, SDL windows and test fakes implement it. Every operation may
// be called from any thread (the output library calls them on drawing
// threads): implementations over toolkit windows hand the work that must
// run on the owner thread to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#ifndef LUNOQ_RECT_DEFINED
#define LUNOQ_RECT_DEFINED
// The Win32 rectangle: four signed 32-bit edges; right and bottom lie outside.
struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(RECT) == 16, "RECT is four 32-bit edges");
#endif

namespace lunoq {

// Messages the output layers post to a window's owner.
inline constexpr uint32_t kWmPaint = 0x000F;  // repaint the client area
inline constexpr uint32_t kWmUser = 0x0400;

struct WindowMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;

  // False once the window has been destroyed (the object itself may live on).
  virtual bool IsAlive() const = 0;
  // Shown on the screen (the output layers draw nothing into hidden windows).
  virtual bool IsVisible() const { return IsAlive(); }
  // Client width and height in pixels; false when the window is gone.
  virtual bool GetClientSize(int* width, int* height) const = 0;
  // The X11 window id of the client area; 0 when the window has none.
  virtual unsigned long NativeWindowId() const = 0;
  // Queues a message for the owner thread; false when the window is gone.
  virtual bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // Makes the window visible (ShowWindow SW_SHOW).
  virtual void Show() {}
  // Asks the owner to repaint the whole client area (InvalidateRect).
  virtual void Invalidate() { PostMessage(kWmPaint, 0, 0); }
};

// IsWindow: a non-null handle of a window that still exists.
inline bool IsWindow(const WindowHandle* window) { return window && window->IsAlive(); }

// The client rectangle (0, 0, width, height); all zero when the window is gone.
inline RECT ClientRect(const WindowHandle* window) {
  RECT rc{0, 0, 0, 0};
  int w = 0, h = 0;
  if (IsWindow(window) && window->GetClientSize(&w, &h)) {
    rc.right = w;
    rc.bottom = h;
  }
  return rc;
}

}  // namespace lunoq

// The system's window handle type.
using HWND = lunoq::WindowHandle*;
