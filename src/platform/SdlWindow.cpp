/*
 * Wraps one SDL window as a WindowHandle, with a message queue beside it. Create makes the window
 * and sets the alive flag last; Destroy clears that flag first, and while it is clear the queries
 * report no window and PostMessage refuses. PostMessage and TakeMessage share a queue under one
 * mutex, oldest message first.
 */
#include "platform/SdlWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace lunoq {

SdlWindow::~SdlWindow() { Destroy(); }

bool SdlWindow::Create(const char* title, int width, int height, bool visible, std::string* error) {
  // A repeated Create replaces the earlier window instead of leaking it.
  Destroy();
  Uint32 flags = visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  m_pWindow =
      SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  if (!m_pWindow) {
    if (error) *error = SDL_GetError();
    return false;
  }
  SDL_SysWMinfo info;
  // SDL reads the version from the structure before filling it, so it must be set before the
  // query.
  SDL_VERSION(&info.version);
  // Stays 0 when the window is not an X11 one, for example under Wayland.
  m_nativeId = 0;
  if (SDL_GetWindowWMInfo(m_pWindow, &info) && info.subsystem == SDL_SYSWM_X11)
    m_nativeId = static_cast<unsigned long>(info.info.x11.window);
  m_bAlive = true;
  return true;
}

void SdlWindow::Destroy() {
  m_bAlive = false;
  if (m_pWindow) {
    SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
  }
  m_nativeId = 0;
}

bool SdlWindow::IsAlive() const { return m_bAlive.load(); }

bool SdlWindow::IsVisible() const { return m_bAlive.load() && (SDL_GetWindowFlags(m_pWindow) & SDL_WINDOW_SHOWN) != 0; }

bool SdlWindow::GetClientSize(int* width, int* height) const {
  if (!m_bAlive.load()) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(m_pWindow, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

unsigned long SdlWindow::NativeWindowId() const { return m_bAlive.load() ? m_nativeId : 0; }

bool SdlWindow::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!m_bAlive.load()) return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  m_messages.push_back({message, wParam, lParam});
  return true;
}

void SdlWindow::Show() {
  if (m_bAlive.load()) SDL_ShowWindow(m_pWindow);
}

bool SdlWindow::TakeMessage(WindowMessage* out) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_messages.empty()) return false;
  if (out) *out = m_messages.front();
  m_messages.pop_front();
  return true;
}

}  // namespace lunoq
