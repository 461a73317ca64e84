// The cross-thread core of the main program's window messages, free of any
// toolkit so that it can be driven and tested without an event loop.
//
// A MessageLoop belongs to one owner thread (the UI thread). Windows of that
// thread are MessageWindow objects: window handles (HWND) whose size,
// visibility and X11 id are a shadow the owner thread keeps current, readable
// from any thread, and whose messages are dispatched on the owner thread to a
// MessageReceiver (the window's message table).
//
// - Post queues a message from any thread; the owner delivers posted messages
//   in the order they were posted. A message whose window is gone by then is
//   dropped, and the heap payload it carries (Message::freePayload) is freed.
// - Send on the owner thread is a direct call. From another thread the
//   message is queued and the sender waits until the owner has handled it;
//   the owner serves sent messages when its toolkit wakes it (the wake hook)
//   and inside WaitPumping, so a worker that sends while the owner waits for
//   it never deadlocks.
// - SendTimeout takes a message back when the owner has not begun handling it
//   within the time-out: it is then never delivered, so a payload that is
//   valid only during the call is never used later. A message the owner has
//   already begun handling is waited for to its end (its payload is in use).
//
// Window handles are never freed while the loop lives: a handle held by a
// worker stays a valid pointer and reports, once its window is destroyed,
// that it is gone (as IsWindow does with a stale handle).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WindowHandle.h"

namespace lunoq::ui {

using PayloadDeleter = void (*)(intptr_t lParam);

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // Frees the heap block lParam points to when the message is dropped
  // undelivered; a delivered message's block belongs to its handler.
  PayloadDeleter freePayload = nullptr;
};

// A window's message table, called on the owner thread only.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  // The handler's result (0 for a message the table does not handle).
  virtual intptr_t DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

class MessageLoop;

// The platform window object of one window of a MessageLoop.
class MessageWindow : public WindowHandle {
 public:
  bool IsAlive() const override { return m_bAlive.load(); }
  bool IsVisible() const override { return m_bAlive.load() && m_bVisible.load(); }
  bool GetClientSize(int* width, int* height) const override;
  unsigned long NativeWindowId() const override { return m_bAlive.load() ? m_nativeId.load() : 0; }
  bool PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  MessageLoop* Loop() const { return m_pLoop; }

  // The shadow, set by the owner thread as the window changes.
  void SetShadow(int width, int height, bool visible, unsigned long nativeId);
  void SetShadowSize(int width, int height);
  void SetShadowVisible(bool visible) { m_bVisible = visible; }
  void SetShadowNativeId(unsigned long id) { m_nativeId = id; }
  // Owner thread: the table that handles the window's messages (null: none).
  void SetReceiver(MessageReceiver* receiver) { m_pReceiver = receiver; }
  MessageReceiver* Receiver() const { return m_pReceiver; }
  // Owner thread: the window is gone; queued posted messages for it are
  // dropped (payloads freed) and later posts and sends fail.
  void Destroy();

 protected:
  friend class MessageLoop;
  explicit MessageWindow(MessageLoop* loop) : m_pLoop(loop) {}

 private:
  MessageLoop* const m_pLoop;
  std::atomic<bool> m_bAlive{true};
  std::atomic<bool> m_bVisible{false};
  std::atomic<uint64_t> m_size{0};  // width in the high, height in the low half
  std::atomic<unsigned long> m_nativeId{0};
  MessageReceiver* m_pReceiver = nullptr;  // owner thread only
};

class MessageLoop {
 public:
  // wake is called (from any thread, without the loop's lock) when messages
  // wait for the owner; the toolkit then calls Pump on the owner thread. The
  // thread that constructs the loop is its owner.
  explicit MessageLoop(std::function<void()> wake = {});
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }

  // Makes a window handle of this loop; the loop owns it. MessageWindow
  // subclasses are made with Adopt.
  MessageWindow* CreateWindowHandle();
  template <class T, class... Args>
  T* Adopt(Args&&... args) {
    auto window = std::unique_ptr<T>(new T(this, std::forward<Args>(args)...));
    T* raw = window.get();
    Keep(std::move(window));
    return raw;
  }

  // False (payload freed) when the window is gone.
  bool Post(MessageWindow* window, const Message& message);
  // 0 when the window is gone.
  intptr_t Send(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // True with the handler's result when the message was handled; false when
  // the window is gone or the time-out passed before the owner began it.
  bool SendTimeout(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam, int timeoutMs,
                   intptr_t* result);

  // Owner thread: serves every waiting sent message, then delivers the
  // posted messages that were queued when it began. Returns how many ran.
  size_t Pump();
  // Owner thread: serves waiting sent messages only.
  size_t ServeSent();
  // Owner thread: waits until done() is true or the time-out passes (a
  // negative time-out waits without end), serving sent messages meanwhile;
  // with deliverPosted also delivering posted messages. Notify wakes it to
  // test done() again. True when done() became true.
  bool WaitPumping(const std::function<bool()>& done, int timeoutMs, bool deliverPosted = false);
  // Wakes WaitPumping so that it tests its condition again.
  void Notify();

  size_t PendingPosted() const;

 private:
  struct Sent;
  void Keep(std::unique_ptr<MessageWindow> window);
  void Wake();
  void DropPostedFor(MessageWindow* window);
  intptr_t Dispatch(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool SendQueued(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam, int timeoutMs,
                  intptr_t* result);
  size_t DeliverPosted(size_t count);
  friend class MessageWindow;

  const std::thread::id m_owner;
  std::function<void()> m_wake;
  mutable std::mutex m_mutex;
  std::condition_variable m_ownerCv;   // sent messages or Notify, for WaitPumping
  std::condition_variable m_senderCv;  // a sent message finished
  struct Posted {
    MessageWindow* window;
    Message message;
  };
  std::deque<Posted> m_posted;
  std::deque<std::shared_ptr<Sent>> m_sent;
  uint64_t m_notifySerial = 0;
  std::vector<std::unique_ptr<MessageWindow>> m_windows;
};

}  // namespace lunoq::ui
