/*
 * Carries Win32-style messages to Qt widgets. The message loop is given a wake function that posts
 * a Qt event to the layer; the layer's event() then pumps the loop on the UI thread, and a
 * window's handle looks the message up in its own table before it falls back to a default. An
 * event filter on each adopted widget keeps the handle's copy of size, visibility and X11 id
 * current. The free functions at the end sort layer windows from foreign ones by a cast.
 */
#include "LunoqPlayer/ui/WindowLayer.h"

#include <QCoreApplication>
#include <QEvent>

#include "LunoqPlayer/ui/AccessibleNames.h"

namespace lunoq::ui {

namespace {

// Registered at run time so that the number cannot clash with another registered event type.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
CWindowLayer* g_layer = nullptr;

}  // namespace

CQtWindowHandle::CQtWindowHandle(MessageLoop* loop, QWidget* widget) : MessageWindow(loop), m_widget(widget) {
  SetReceiver(this);
  RefreshShadow();
}

void CQtWindowHandle::SetHandler(uint32_t message, MessageHandler handler) { m_table[message] = std::move(handler); }

void CQtWindowHandle::RemoveHandler(uint32_t message) { m_table.erase(message); }

// A table entry replaces the default meaning: with a handler for kWmClose the widget stays open
// unless that handler closes it.
intptr_t CQtWindowHandle::DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto it = m_table.find(message);
  if (it != m_table.end()) {
    // The handler may replace its own entry: call a copy.
    MessageHandler handler = it->second;
    return handler(wParam, lParam);
  }
  QWidget* widget = m_widget.data();
  if (!widget) return 0;
  switch (message) {
    case kWmClose:
      widget->close();
      return 0;
    case kWmShowWindow:
      widget->setVisible(wParam != 0);
      return 0;
    case kWmPaint:
      widget->update();
      return 0;
    default:
      return 0;
  }
}

// On the UI thread the widget is shown before the call returns; from another thread it is merely
// requested, so the caller cannot count on a visible window yet.
void CQtWindowHandle::Show() {
  if (Loop()->IsOwnerThread()) {
    if (QWidget* widget = m_widget.data()) widget->show();
    RefreshShadow();
    return;
  }
  PostMessage(kWmShowWindow, 1, 0);
}

void CQtWindowHandle::Invalidate() {
  if (Loop()->IsOwnerThread()) {
    if (QWidget* widget = m_widget.data()) widget->update();
    return;
  }
  PostMessage(kWmPaint, 0, 0);
}

void CQtWindowHandle::RefreshShadow() {
  QWidget* widget = m_widget.data();
  if (!widget) return;
  // internalWinId() reads the id without forcing a native window into being, as winId() would; it
  // is 0 until one exists.
  SetShadow(widget->width(), widget->height(), widget->isVisible(),
            static_cast<unsigned long>(widget->internalWinId()));
}

CWindowLayer::CWindowLayer() {
  m_loop = std::make_unique<MessageLoop>([this] { WakeFromAnyThread(); });
  g_layer = this;
  // Every control of the program's windows gets an accessible name.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    m_names = std::make_unique<CAccessibleNames>();
    app->installEventFilter(m_names.get());
  }
}

CWindowLayer::~CWindowLayer() {
  // Cleared first, so that HandleOf returns null from here on. The handles are destroyed before
  // the loop is reset, because they were adopted by it and point back to it.
  if (g_layer == this) g_layer = nullptr;
  for (auto& [object, handle] : m_handles) {
    const_cast<QObject*>(object)->removeEventFilter(this);
    handle->Destroy();
  }
  m_handles.clear();
  m_loop.reset();
}

CWindowLayer* CWindowLayer::Instance() { return g_layer; }

void CWindowLayer::WakeFromAnyThread() {
  // One wake event at a time: the pump drains everything that waits.
  if (!m_bWakePosted.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

bool CWindowLayer::event(QEvent* e) {
  if (e->type() == kWakeEvent) {
    // Cleared before pumping: a message that arrives during Pump() then posts a fresh event.
    // Cleared afterwards, the flag could swallow that wake-up and leave the message waiting.
    m_bWakePosted = false;
    m_loop->Pump();
    return true;
  }
  return QObject::event(e);
}

CQtWindowHandle* CWindowLayer::HandleOf(QWidget* widget) {
  if (!widget) return nullptr;
  auto it = m_handles.find(widget);
  if (it != m_handles.end()) return it->second;
  CQtWindowHandle* handle = m_loop->Adopt<CQtWindowHandle>(widget);
  m_handles.emplace(widget, handle);
  widget->installEventFilter(this);
  // When destroyed is emitted the QWidget part is already gone, so the pointer serves only as a
  // key. The entry must go, since a new widget may get the same address and would otherwise be
  // given the dead handle.
  QObject::connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
    auto found = m_handles.find(gone);
    if (found == m_handles.end()) return;
    found->second->Destroy();
    m_handles.erase(found);
  });
  return handle;
}

CQtWindowHandle* CWindowLayer::FindHandle(const QWidget* widget) const {
  auto it = m_handles.find(widget);
  return it == m_handles.end() ? nullptr : it->second;
}

bool CWindowLayer::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WinIdChange: {
      auto it = m_handles.find(watched);
      if (it != m_handles.end()) it->second->RefreshShadow();
      break;
    }
    default:
      break;
  }
  // The base class returns false, so the watched widget still receives the event.
  return QObject::eventFilter(watched, e);
}

CQtWindowHandle* HandleOf(QWidget* widget) {
  CWindowLayer* layer = CWindowLayer::Instance();
  return layer ? layer->HandleOf(widget) : nullptr;
}

bool PumpingWait(const std::function<bool()>& done, int timeoutMs) {
  CWindowLayer* layer = CWindowLayer::Instance();
  // Without a layer there is nothing to pump: the condition is tested once and the time-out is not
  // used.
  if (!layer) return done();
  return layer->Loop().WaitPumping(done, timeoutMs);
}

void NotifyPumpingWait() {
  if (CWindowLayer* layer = CWindowLayer::Instance()) layer->Loop().Notify();
}

}  // namespace lunoq::ui

namespace {

// Null for a null window and for one that is not a MessageWindow.
lunoq::ui::MessageWindow* LayerWindow(HWND window) { return dynamic_cast<lunoq::ui::MessageWindow*>(window); }

}  // namespace

bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return window && window->PostMessage(message, wParam, lParam);
}

// The caller gives up lParam even when the result is false. A layer window takes the deleter along
// with the message; the plain PostMessage of another window cannot carry it, so a failed post
// frees the payload here.
bool PostMessageOwned(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                      lunoq::ui::PayloadDeleter deleter) {
  if (lunoq::ui::MessageWindow* own = LayerWindow(window))
    return own->Loop()->Post(own, lunoq::ui::Message{message, wParam, lParam, deleter});
  if (window && window->PostMessage(message, wParam, lParam)) return true;
  if (deleter) deleter(lParam);
  return false;
}

// A 0 may be the handler's own answer as well as the sign of a window that is not the layer's.
intptr_t SendMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  lunoq::ui::MessageWindow* own = LayerWindow(window);
  return own ? own->Loop()->Send(own, message, wParam, lParam) : 0;
}

intptr_t SendMessageTimeout(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam, unsigned,
                            unsigned timeoutMs, intptr_t* result) {
  // Set before the first return, so that the caller never reads an old value after a failure.
  if (result) *result = 0;
  lunoq::ui::MessageWindow* own = LayerWindow(window);
  if (!own) return 0;
  // A plain cast could turn a large unsigned value into a negative time-out: 0xFFFFFFFF would
  // become -1. It is capped at 0x7FFFFFFF ms instead, about 24.8 days.
  const int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  return own->Loop()->SendTimeout(own, message, wParam, lParam, timeout, result) ? 1 : 0;
}

bool SendMessageTimeoutSafe(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam, unsigned timeoutMs) {
  intptr_t result = 0;
  return SendMessageTimeout(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, timeoutMs, &result) !=
         0;
}

namespace lunoq::ui {

namespace {
// Atomic so that threads can read it while another sets it; this protects the pointer and does not
// keep the window alive.
std::atomic<HWND> g_appMainWnd{nullptr};
}  // namespace

void SetAppMainWnd(HWND window) { g_appMainWnd.store(window); }

HWND GetAppMainWnd() { return g_appMainWnd.load(); }

}  // namespace lunoq::ui
