/*
 * Wraps an inner browser so that the host's calls and the host's callbacks each run on a worker
 * instead of the caller's or the engine's thread. Most slots go through m_callCaller and hand back
 * the inner result; Create, Destroy and the two handler setters run on the calling thread. Events
 * take the other way: a static handler passes them to Forward, which copies the arguments and
 * posts a task, and Fire later calls the host's handler on m_callbackCaller.
 */
#include "ThreadBrowser.h"

namespace {

// The copies a posted callback owns; cleared when the task goes, run or not.
struct OwnedArgs {
  std::vector<VARIANT> values;
  ~OwnedArgs() {
    // VARIANT has no destructor, so the copied strings must be released by hand.
    for (auto& v : values) VariantClear(&v);
  }
};

}  // namespace

CThreadBrowser::CThreadBrowser(std::shared_ptr<CMyFuncCaller> caller) : m_callCaller(std::move(caller)) {
  // A caller passed in may be shared and is used as it is; only one made here is started here.
  if (!m_callCaller) {
    m_callCaller = std::make_shared<CMyFuncCaller>();
    m_callCaller->Start();
  }
}

CThreadBrowser::~CThreadBrowser() {
  // The inner browser is detached before the workers go, and the callback worker is joined before
  // the members it uses are destroyed.
  m_browser.Detach();
  m_callCaller.reset();
  m_callbackCaller.StopAndJoin();
}

int CThreadBrowser::Create(HWND parent) {
  // The worker starts first, so an event raised while the view is being made finds it running.
  m_callbackCaller.Start();
  return m_browser.Create(parent);
}

int CThreadBrowser::Destroy() {
  // From inside one of this browser's callbacks the worker cannot be joined:
  // it is stopped here and joined by the destructor.
  m_callbackCaller.StopAndJoin();
  return m_browser.Destroy();
}

int CThreadBrowser::GetBrowserHwnd(HWND* out) {
  // The lambda holds `out` by reference, which works because Call returns the lambda's own result
  // and so waits for it; the slots below rely on the same.
  return m_callCaller->Call([&] { return m_browser.GetBrowserHwnd(out); });
}
int CThreadBrowser::LoadURL(const wchar_t* url) {
  return m_callCaller->Call([&] { return m_browser.LoadURL(url); });
}
int CThreadBrowser::Reload() {
  return m_callCaller->Call([&] { return m_browser.Reload(); });
}
int CThreadBrowser::IsLoadComplete() {
  return m_callCaller->Call([&] { return m_browser.IsLoadComplete(); });
}
int CThreadBrowser::MoveWnd() {
  return m_callCaller->Call([&] { return m_browser.MoveWnd(); });
}
int CThreadBrowser::GoBack() {
  return m_callCaller->Call([&] { return m_browser.GoBack(); });
}
int CThreadBrowser::GoForward() {
  return m_callCaller->Call([&] { return m_browser.GoForward(); });
}
int CThreadBrowser::CallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, VARIANT* result) {
  return m_callCaller->Call([&] { return m_browser.CallJScriptFunc(func, argc, argv, result); });
}
int CThreadBrowser::AsyncCallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, void* user, AsyncJScriptCB fn) {
  // fn goes to the inner browser unchanged, so its answer does not pass through Forward and
  // m_callbackCaller.
  return m_callCaller->Call([&] { return m_browser.AsyncCallJScriptFunc(func, argc, argv, user, fn); });
}
int CThreadBrowser::SetProxyServer(int type, int port, const wchar_t* host, const wchar_t* user,
                                   const wchar_t* password) {
  return m_callCaller->Call([&] { return m_browser.SetProxyServer(type, port, host, user, password); });
}

// Stores the host's pair and gives the inner browser the static handler with `this` instead. A
// null fn is stored as well, and Fire then drops the calls.
int CThreadBrowser::SetJSNativeFuncInvokeCB(void* user, JSNativeFuncInvokeCB fn) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_jsNativeUser = user;
    m_jsNativeFn = fn;
  }
  return m_browser.SetJSNativeFuncInvokeCB(this, &CThreadBrowser::OnJSNativeFunc);
}

int CThreadBrowser::SetBrowserEventCB(void* user, BrowserEventCB fn) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_eventUser = user;
    m_eventFn = fn;
  }
  return m_browser.SetBrowserEventCB(this, &CThreadBrowser::OnBrowserEvent);
}

// Returns 0 before the host's handler has run, so neither the handler's return value nor its
// result reaches the page.
int CThreadBrowser::OnBrowserEvent(const wchar_t* name, int argc, VARIANT* argv, VARIANT*, void* user) {
  if (user) static_cast<CThreadBrowser*>(user)->Forward(true, name, argc, argv);
  return 0;
}

int CThreadBrowser::OnJSNativeFunc(const wchar_t* name, int argc, VARIANT* argv, VARIANT*, void* user) {
  if (user) static_cast<CThreadBrowser*>(user)->Forward(false, name, argc, argv);
  return 0;
}

void CThreadBrowser::Forward(bool event, const wchar_t* name, int argc, VARIANT* argv) {
  // The arguments live only during this call: the task keeps its own copies.
  auto args = std::make_shared<OwnedArgs>();
  // A negative argc gives an empty vector, and the loop below does not run.
  args->values.resize(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    VariantInit(&args->values[i]);
    VariantCopy(&args->values[i], &argv[i]);
  }
  std::wstring text = name ? name : L"";
  // The task holds a bare `this`, so the worker has to be stopped before this object goes. The
  // shared pointer lets copies of the task use one set of arguments, released once.
  m_callbackCaller.Post([this, event, text, args] { Fire(event, text, args->values); });
}

void CThreadBrowser::Fire(bool event, const std::wstring& name, std::vector<VARIANT>& args) {
  BrowserEventCB fn;
  void* user;
  {
    // Handler and user are read as one pair, and the lock is released before the call, so a
    // handler may set a new handler without a deadlock. The pair is read when the task runs: an
    // event already queued goes to the handler set by then.
    std::lock_guard<std::mutex> guard(m_lock);
    fn = event ? m_eventFn : m_jsNativeFn;
    user = event ? m_eventUser : m_jsNativeUser;
  }
  if (!fn) return;
  VARIANT result;
  VariantInit(&result);
  fn(name.c_str(), int(args.size()), args.empty() ? nullptr : args.data(), &result, user);
  VariantClear(&result);
}
