// A window object for tests: the size, the native id, liveness and
// visibility are set by its owner; posted messages wait in a queue until the
// owner takes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/WindowHandle.h"

namespace lunoq {

class FakeWindow : public WindowHandle {
 public:
  FakeWindow(int width, int height, unsigned long nativeId = 0)
      : m_width(width), m_height(height), m_nativeId(nativeId) {}

  bool IsAlive() const override { return m_bAlive.load(); }
  bool IsVisible() const override { return m_bAlive.load() && m_bVisible.load(); }
  bool GetClientSize(int* width, int* height) const override {
    if (!m_bAlive.load()) return false;
    if (width) *width = m_width.load();
    if (height) *height = m_height.load();
    return true;
  }
  unsigned long NativeWindowId() const override { return m_bAlive.load() ? m_nativeId.load() : 0; }
  bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (!m_bAlive.load()) return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.push_back({message, wParam, lParam});
    return true;
  }
  void Show() override { m_bVisible = true; }

  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  void SetNativeId(unsigned long id) { m_nativeId = id; }
  void SetVisible(bool visible) { m_bVisible = visible; }
  void Destroy() { m_bAlive = false; }
  // Takes the oldest posted message; false when none waits.
  bool TakeMessage(WindowMessage* out) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_messages.empty()) return false;
    if (out) *out = m_messages.front();
    m_messages.pop_front();
    return true;
  }
  size_t PendingMessages() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages.size();
  }

 private:
  std::atomic<int> m_width;
  std::atomic<int> m_height;
  std::atomic<unsigned long> m_nativeId;
  std::atomic<bool> m_bAlive{true};
  std::atomic<bool> m_bVisible{true};
  mutable std::mutex m_mutex;
  std::deque<WindowMessage> m_messages;
};

}  // namespace lunoq
