/*
 * Asks the X server afresh for a foreign window's size and visibility, and queues posted messages
 * first in, first out. The constructor's probe sets the alive flag, which queries and posting test
 * first. One mutex then guards both connection and queue.
 */
#include "platform/X11Window.h"

#include <X11/Xlib.h>

namespace lunoq {

namespace {
// A BadWindow for a window that went away is an answer, not a reason to end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

X11Window::X11Window(unsigned long windowId) : m_windowId(windowId) {
  m_display = XOpenDisplay(nullptr);
  // Leaves m_bAlive false, so later queries return before using a null m_display.
  if (!m_display || windowId == 0) return;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(m_display, windowId, &attributes) != 0;
  // The handler is process-wide; the query waited for the server's reply, so any BadWindow has
  // already reached it.
  XSetErrorHandler(previous);
  m_bAlive = exists;
}

X11Window::~X11Window() {
  if (m_display) XCloseDisplay(m_display);
}

bool X11Window::IsVisible() const {
  if (!m_bAlive.load()) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  XWindowAttributes attributes;
  // IsViewable also requires mapped ancestors: a mapped child of an unmapped parent gives false.
  return XGetWindowAttributes(m_display, m_windowId, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool X11Window::GetClientSize(int* width, int* height) const {
  if (!m_bAlive.load()) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(m_display, m_windowId, &attributes) == 0) return false;
  if (width) *width = attributes.width;
  if (height) *height = attributes.height;
  return true;
}

bool X11Window::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!m_bAlive.load()) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  m_messages.push_back({message, wParam, lParam});
  return true;
}

// Skips the alive test, so messages queued before Forget can still be drained.
bool X11Window::TakeMessage(WindowMessage* out) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_messages.empty()) return false;
  if (out) *out = m_messages.front();
  m_messages.pop_front();
  return true;
}

}  // namespace lunoq
