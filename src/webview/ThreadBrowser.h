// CThreadBrowser: a CMyBrowser whose calls run one at a time on a worker
// thread of its own, and whose host callbacks run on a second worker, off
// the engine's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CallQueue.h"
#include "MyBrowser.h"

// Owns the inner browser and both workers, and stands between the inner browser's callbacks and
// the host's handlers. Tasks on the callback worker point back to this object, so it must outlive
// them.
class CThreadBrowser : public IPluginBrowser {
 public:
  // A null caller gives the browser a started worker of its own; a given one can serve several
  // owners.
  explicit CThreadBrowser(std::shared_ptr<CMyFuncCaller> caller = nullptr);
  ~CThreadBrowser() override;

  int Create(HWND parent) override;
  int Destroy() override;
  int GetBrowserHwnd(HWND* out) override;
  int LoadURL(const wchar_t* url) override;
  int Reload() override;
  int IsLoadComplete() override;
  int MoveWnd() override;
  int GoBack() override;
  int GoForward() override;
  int CallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, VARIANT* result) override;
  int AsyncCallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, void* user, AsyncJScriptCB fn) override;
  int SetJSNativeFuncInvokeCB(void* user, JSNativeFuncInvokeCB fn) override;
  int SetBrowserEventCB(void* user, BrowserEventCB fn) override;
  int SetProxyServer(int type, int port, const wchar_t* host, const wchar_t* user, const wchar_t* password) override;

  // Direct access skips the call worker, so such calls are not put in line with the others.
  CMyBrowser& Inner() { return m_browser; }

 private:
  static int OnBrowserEvent(const wchar_t* name, int argc, VARIANT* argv, VARIANT* result, void* user);
  static int OnJSNativeFunc(const wchar_t* name, int argc, VARIANT* argv, VARIANT* result, void* user);
  // Forward runs on the thread that raises the event, Fire on the callback worker; `event` picks
  // the page event handler or the native call handler.
  void Forward(bool event, const wchar_t* name, int argc, VARIANT* argv);
  void Fire(bool event, const std::wstring& name, std::vector<VARIANT>& args);

  // Declared first and so destroyed last, after both workers.
  CMyBrowser m_browser;
  CMyFuncCaller m_callbackCaller;
  std::shared_ptr<CMyFuncCaller> m_callCaller;
  // Guards the four handler fields below, which the host's thread writes and the callback worker
  // reads.
  std::mutex m_lock;
  void* m_jsNativeUser = nullptr;
  JSNativeFuncInvokeCB m_jsNativeFn = nullptr;
  void* m_eventUser = nullptr;
  BrowserEventCB m_eventFn = nullptr;
};
