// A window handle over an X11 window that someone else created (a host
// program's window, handed to the libraries by its id): the size is asked
// of the X server on a connection of this object's own, so it may be read
// from any thread; posted messages wait in a queue for the owner to drain.
#pragma once

#include <mutex>

#include "platform/WindowHandle.h"

struct _XDisplay;

namespace lunoq {

class X11Window : public WindowHandle {
 public:
  // The window must exist on the default display ($DISPLAY).
  explicit X11Window(unsigned long windowId);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // False when the display could not be opened or the window is not there.
  bool Valid() const { return m_display != nullptr && m_bAlive.load(); }
  // The owner says the window is gone; the handle then reports so.
  void Forget() { m_bAlive = false; }

  bool IsAlive() const override { return m_bAlive.load(); }
  bool IsVisible() const override;
  bool GetClientSize(int* width, int* height) const override;
  unsigned long NativeWindowId() const override { return m_bAlive.load() ? m_windowId : 0; }
  bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // Takes the oldest posted message; false when none waits.
  bool TakeMessage(WindowMessage* out);

 private:
  const unsigned long m_windowId;
  _XDisplay* m_display = nullptr;
  std::atomic<bool> m_bAlive{false};
  mutable std::mutex m_mutex;  // the connection and the queue
  std::deque<WindowMessage> m_messages;
};

}  // namespace lunoq
