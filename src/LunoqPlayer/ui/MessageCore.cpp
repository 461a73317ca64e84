/*
 * Carries messages from any thread to the one thread that owns the loop, through a queue of posted
 * messages and a queue of sent ones whose senders wait. One mutex guards both queues and the state
 * of each sent message, and it is released before any handler, payload deleter or wake hook runs,
 * so these may call back into the loop. Sent messages are served ahead of posted ones. A window's
 * alive flag is tested again just before delivery, because it can change while a message waits.
 */
#include "LunoqPlayer/ui/MessageCore.h"

#include <algorithm>
#include <chrono>

namespace lunoq::ui {

namespace {

// A pumping wait tests its condition at least this often, so that a
// condition nobody notifies (a thread's end flag) is still seen.
constexpr auto kWaitSlice = std::chrono::milliseconds(2);

void FreePayload(const Message& m) {
  if (m.freePayload) m.freePayload(m.lParam);
}

}  // namespace

// Shared by the waiting sender and the owner. It goes from kPending to kRunning to kDone, or from
// kPending to kTakenBack. The state changes under the loop's mutex, which decides whether the
// owner or an expired time-out gets the message.
struct MessageLoop::Sent {
  enum State { kPending, kRunning, kDone, kTakenBack };
  MessageWindow* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  State state = kPending;
  bool delivered = false;
  intptr_t result = 0;
};

bool MessageWindow::GetClientSize(int* width, int* height) const {
  if (!m_bAlive.load()) return false;
  // One load of the packed value, so width and height belong to the same update. On failure the
  // outputs are left untouched.
  const uint64_t size = m_size.load();
  if (width) *width = static_cast<int>(size >> 32);
  if (height) *height = static_cast<int>(size & 0xFFFFFFFFu);
  return true;
}

void MessageWindow::SetShadowSize(int width, int height) {
  // 800 x 600 is stored as 0x0000032000000258. The casts through uint32_t keep a negative height
  // from spreading its sign bits into the width.
  m_size = (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
}

void MessageWindow::SetShadow(int width, int height, bool visible, unsigned long nativeId) {
  SetShadowSize(width, height);
  m_bVisible = visible;
  m_nativeId = nativeId;
}

bool MessageWindow::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // No deleter goes along, so a block behind lParam is not freed if the message is dropped.
  // Messages with a heap payload go to MessageLoop::Post with freePayload set.
  return m_pLoop->Post(this, Message{message, wParam, lParam, nullptr});
}

void MessageWindow::Destroy() {
  // The flag must fall before the queue is cleared: a Post that still saw the window alive has
  // queued its message by the time DropPostedFor gets the lock, and a later one is refused. A
  // second Destroy does nothing.
  if (!m_bAlive.exchange(false)) return;
  m_pReceiver = nullptr;
  m_pLoop->DropPostedFor(this);
}

MessageLoop::MessageLoop(std::function<void()> wake) : m_owner(std::this_thread::get_id()), m_wake(std::move(wake)) {}

MessageLoop::~MessageLoop() {
  std::deque<Posted> posted;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    posted.swap(m_posted);
    for (auto& sent : m_sent) sent->state = Sent::kTakenBack;
    m_sent.clear();
  }
  m_senderCv.notify_all();
  for (const Posted& p : posted) FreePayload(p.message);
}

MessageWindow* MessageLoop::CreateWindowHandle() { return Adopt<MessageWindow>(); }

void MessageLoop::Keep(std::unique_ptr<MessageWindow> window) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_windows.push_back(std::move(window));
}

void MessageLoop::Wake() {
  if (m_wake) m_wake();
}

bool MessageLoop::Post(MessageWindow* window, const Message& message) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Tested under the lock that DropPostedFor also takes, so no message slips into the queue
    // after a destroyed window's messages were removed.
    if (window && window->IsAlive()) {
      m_posted.push_back({window, message});
      queued = true;
    }
  }
  if (!queued) {
    FreePayload(message);
    return false;
  }
  m_ownerCv.notify_all();
  Wake();
  return true;
}

void MessageLoop::DropPostedFor(MessageWindow* window) {
  std::vector<Message> dropped;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Stable, so messages for other windows keep their posting order.
    auto keep = std::stable_partition(m_posted.begin(), m_posted.end(),
                                      [window](const Posted& p) { return p.window != window; });
    for (auto it = keep; it != m_posted.end(); ++it) dropped.push_back(it->message);
    m_posted.erase(keep, m_posted.end());
  }
  for (const Message& m : dropped) FreePayload(m);
}

intptr_t MessageLoop::Dispatch(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  MessageReceiver* receiver = window->Receiver();
  return receiver ? receiver->DispatchMessage(message, wParam, lParam) : 0;
}

intptr_t MessageLoop::Send(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  if (!window || !window->IsAlive()) return 0;
  // Queueing here would block the owner on a message only it can serve.
  if (IsOwnerThread()) return Dispatch(window, message, wParam, lParam);
  SendQueued(window, message, wParam, lParam, -1, &result);
  return result;
}

bool MessageLoop::SendTimeout(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam, int timeoutMs,
                              intptr_t* result) {
  if (result) *result = 0;
  if (!window || !window->IsAlive()) return false;
  if (IsOwnerThread()) {
    const intptr_t r = Dispatch(window, message, wParam, lParam);
    if (result) *result = r;
    return true;
  }
  return SendQueued(window, message, wParam, lParam, std::max(timeoutMs, 0), result);
}

bool MessageLoop::SendQueued(MessageWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam, int timeoutMs,
                             intptr_t* result) {
  auto sent = std::make_shared<Sent>();
  sent->window = window;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // Already past when timeoutMs is -1, but then it is never consulted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sent.push_back(sent);
  }
  m_ownerCv.notify_all();
  Wake();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (sent->state == Sent::kDone || sent->state == Sent::kTakenBack) break;
    // Once the handler runs, the deadline no longer counts, as the handler may be using memory
    // that belongs to the sender.
    if (timeoutMs < 0 || sent->state == Sent::kRunning) {
      m_senderCv.wait(lock);
      continue;
    }
    // The state is checked as well as the time-out, since the owner may have begun or finished the
    // message just as time ran out.
    if (m_senderCv.wait_until(lock, deadline) == std::cv_status::timeout && sent->state == Sent::kPending) {
      // Not begun: take it back, so that it is never delivered later.
      m_sent.erase(std::remove(m_sent.begin(), m_sent.end(), sent), m_sent.end());
      sent->state = Sent::kTakenBack;
    }
  }
  if (result) *result = sent->result;
  return sent->state == Sent::kDone && sent->delivered;
}

size_t MessageLoop::ServeSent() {
  size_t served = 0;
  for (;;) {
    std::shared_ptr<Sent> sent;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      if (m_sent.empty()) break;
      sent = m_sent.front();
      // Taken off the queue before dispatch, so a handler that itself pumps serves the next
      // message and not this one again.
      m_sent.pop_front();
      sent->state = Sent::kRunning;
    }
    intptr_t result = 0;
    const bool alive = sent->window->IsAlive();
    // For a window destroyed meanwhile the sender is still released, with result 0 and delivered
    // false.
    if (alive) result = Dispatch(sent->window, sent->message, sent->wParam, sent->lParam);
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      sent->result = result;
      sent->delivered = alive;
      sent->state = Sent::kDone;
    }
    // Senders share one condition variable, so all are woken and each checks its own state.
    m_senderCv.notify_all();
    ++served;
  }
  return served;
}

size_t MessageLoop::DeliverPosted(size_t count) {
  size_t delivered = 0;
  // The count is fixed by the caller, so handlers that post again cannot keep the loop here: with
  // 3 queued and each posting one more, 3 run and 3 wait for the next pump.
  for (size_t i = 0; i < count; ++i) {
    delivered += ServeSent();
    Posted p{};
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      if (m_posted.empty()) break;
      p = m_posted.front();
      m_posted.pop_front();
    }
    if (p.window->IsAlive()) {
      Dispatch(p.window, p.message.message, p.message.wParam, p.message.lParam);
      ++delivered;
    } else {
      FreePayload(p.message);
    }
  }
  return delivered;
}

size_t MessageLoop::Pump() {
  size_t ran = ServeSent();
  ran += DeliverPosted(PendingPosted());
  // Serves what arrived during the last posted message; DeliverPosted looks for sent messages only
  // before each posted one.
  return ran + ServeSent();
}

size_t MessageLoop::PendingPosted() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_posted.size();
}

void MessageLoop::Notify() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_notifySerial;
  }
  m_ownerCv.notify_all();
}

bool MessageLoop::WaitPumping(const std::function<bool()>& done, int timeoutMs, bool deliverPosted) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    ServeSent();
    if (deliverPosted) DeliverPosted(PendingPosted());
    // Tested before the deadline, so a time-out of 0 still serves once and can succeed.
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (timeoutMs >= 0 && now >= deadline) return false;
    auto until = now + kWaitSlice;
    if (timeoutMs >= 0) until = std::min(until, deadline);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A Notify between the test of done() and this read goes unnoticed by the predicate;
    // kWaitSlice limits the delay to about 2 ms.
    const uint64_t serial = m_notifySerial;
    m_ownerCv.wait_until(lock, until, [&] {
      // Posted messages count only when they will be delivered; otherwise one left in the queue
      // would end every wait at once and make the loop spin.
      return !m_sent.empty() || m_notifySerial != serial || (deliverPosted && !m_posted.empty());
    });
  }
}

}  // namespace lunoq::ui
