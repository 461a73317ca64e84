// A window handle over a top-level SDL window: the window is created and
// destroyed by this object; its client size and X11 id come from SDL, and
// posted messages wait in a queue that the owner thread drains.
#pragma once

#include <string>

#include "platform/WindowHandle.h"

struct SDL_Window;

namespace lunoq {

class SdlWindow : public WindowHandle {
 public:
  SdlWindow() = default;
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Creates the window (SDL's video subsystem must be started); false with
  // SDL's error text in *error when it cannot be made.
  bool Create(const char* title, int width, int height, bool visible, std::string* error = nullptr);
  // Destroys the window; the handle then reports that it is gone.
  void Destroy();
  SDL_Window* Window() const { return m_pWindow; }

  bool IsAlive() const override;
  bool IsVisible() const override;
  bool GetClientSize(int* width, int* height) const override;
  unsigned long NativeWindowId() const override;
  bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void Show() override;

  // Takes the oldest posted message; false when none waits.
  bool TakeMessage(WindowMessage* out);

 private:
  SDL_Window* m_pWindow = nullptr;
  unsigned long m_nativeId = 0;
  std::atomic<bool> m_bAlive{false};
  mutable std::mutex m_mutex;
  std::deque<WindowMessage> m_messages;
};

}  // namespace lunoq
