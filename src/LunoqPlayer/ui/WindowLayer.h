// The main program's window layer on Qt: one platform window object (HWND)
// per window, the per-window message tables, and the Win32 message calls.
//
// Start it once, on the UI thread, after the QApplication exists:
//   lunoq::ui::CWindowLayer layer;   // lives until the application ends
// Every QWidget that takes messages or is handed to the engine gets its
// handle from HandleOf(widget). The handle tells size, visibility, liveness
// and the X11 id from any thread (a shadow the UI thread keeps current) and
// outlives its widget, reporting from then on that it is gone.
//
// Messages (see MessageCore.h for the exact rules):
// - PostMessage from any thread: handled in order on the UI thread by the
//   window's table; to a destroyed window it is dropped. PostMessageOwned
//   hands over a heap payload that is freed when the message is dropped.
// - SendMessage: a direct call on the UI thread; from another thread the
//   caller waits until the UI thread has handled it. The UI thread serves
//   such messages while Qt's event loop runs (modal dialogs included) and
//   while it waits in PumpingWait, never while it blocks anywhere else: the
//   UI thread stops a worker that may send to it with PumpingWait.
// - SendMessageTimeout takes an undelivered message back on time-out.
// Worker threads never touch a widget: they post or send.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "LunoqPlayer/ui/MessageCore.h"

namespace lunoq::ui {

// Standard message numbers the layer gives a default meaning.
inline constexpr uint32_t kWmShowWindow = 0x0018;  // wParam 1 show, 0 hide
inline constexpr uint32_t kWmClose = 0x0010;       // closes the window (QWidget::close)
inline constexpr uint32_t kWmCommand = 0x0111;     // wParam: control id (low word), notification (high word)
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmNcLButtonDown = 0x00A1;

using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

// The platform window object of a QWidget.
class CQtWindowHandle : public MessageWindow, public MessageReceiver {
 public:
  QWidget* Widget() const { return m_widget.data(); }  // UI thread only

  // UI thread: the table entry for a number (replacing an earlier one).
  void SetHandler(uint32_t message, MessageHandler handler);
  void RemoveHandler(uint32_t message);
  intptr_t DispatchMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  // From any thread: shown through a message to the UI thread.
  void Show() override;
  void Invalidate() override;

  // UI thread: reads the widget's size, visibility and X11 id again.
  void RefreshShadow();

 private:
  friend class MessageLoop;
  friend class CWindowLayer;
  CQtWindowHandle(MessageLoop* loop, QWidget* widget);

  QPointer<QWidget> m_widget;
  std::unordered_map<uint32_t, MessageHandler> m_table;
};

class CAccessibleNames;

class CWindowLayer : public QObject {
 public:
  CWindowLayer();
  ~CWindowLayer() override;

  // The layer of the process (null before it is made and after it ends).
  static CWindowLayer* Instance();

  MessageLoop& Loop() { return *m_loop; }
  // UI thread: the widget's handle, made on first use.
  CQtWindowHandle* HandleOf(QWidget* widget);
  // UI thread: the widget's handle when it has one already, else null.
  CQtWindowHandle* FindHandle(const QWidget* widget) const;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void WakeFromAnyThread();

  std::atomic<bool> m_bWakePosted{false};
  std::unique_ptr<MessageLoop> m_loop;
  std::unordered_map<const QObject*, CQtWindowHandle*> m_handles;
  std::unique_ptr<CAccessibleNames> m_names;
};

// The handle of a widget (made on first use); null without a layer.
CQtWindowHandle* HandleOf(QWidget* widget);

// A member of W as the table entry of a number:
//   AddMessage(this, WM_PLAY_END, &CDlgVideo::OnMsgPlayEnd);
template <class W>
void AddMessage(W* window, uint32_t message, intptr_t (W::*member)(uintptr_t, intptr_t)) {
  if (CQtWindowHandle* handle = HandleOf(window))
    handle->SetHandler(message, [window, member](uintptr_t w, intptr_t l) { return (window->*member)(w, l); });
}

// UI thread: waits until done() or the time-out (negative: no end), serving
// messages other threads send to the UI thread; true when done() came true.
bool PumpingWait(const std::function<bool()>& done, int timeoutMs);
// Any thread: wakes a PumpingWait so that it tests its condition again.
void NotifyPumpingWait();

}  // namespace lunoq::ui

// The Win32 calls over the layer's handles. A handle of another kind (a test
// fake, an SDL window) takes posted messages in its own queue and answers
// sends with 0.
bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts lParam = a heap block that the handler takes over; deleter frees it
// when the message is dropped (the window is gone).
bool PostMessageOwned(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                      lunoq::ui::PayloadDeleter deleter);
intptr_t SendMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

inline constexpr unsigned SMTO_NORMAL = 0x0000;
inline constexpr unsigned SMTO_BLOCK = 0x0001;
inline constexpr unsigned SMTO_ABORTIFHUNG = 0x0002;
inline constexpr unsigned SMTO_ERRORONEXIT = 0x0020;
// Non-zero when the message was handled (its result in *result); 0 when the
// window is gone or the time-out passed before the UI thread began handling
// it, in which case it is taken back and never delivered. The flags are
// accepted for the callers' sake; every send behaves as SMTO_ABORTIFHUNG.
intptr_t SendMessageTimeout(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam, unsigned flags,
                            unsigned timeoutMs, intptr_t* result);
// Sends with abort-if-hung and error-on-exit; true when the message was delivered.
bool SendMessageTimeoutSafe(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam, unsigned timeoutMs);

// The application's main window, to which windows deep in the tree post
// their requests (AfxGetMainWnd): the main window sets itself when it is
// made and clears it when it goes; null before. Any thread.
namespace lunoq::ui {
void SetAppMainWnd(HWND window);
HWND GetAppMainWnd();
}  // namespace lunoq::ui
