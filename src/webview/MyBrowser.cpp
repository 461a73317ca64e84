/*
 * Implements one embedded browser: it owns the engine view, remembers the host's callbacks and
 * carries calls between host and page. Create stores the parent window, and the first LoadURL
 * builds the view; later ones navigate it. Script calls that want an answer are wrapped in
 * jsFuncCallback with an id, and OnJSFunction matches the page's reply to the waiting call. m_lock
 * guards the view pointer, callbacks, proxy and pending calls, and is released before engine
 * operations and host callbacks run. Most int methods return 0 for success.
 */
#include "MyBrowser.h"

#include <atomic>
#include <chrono>

#include "MyCefClient.h"
#include "MyDll.h"
#include "UrlText.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"

namespace {

std::atomic<uint64_t> g_nextSerial{1};
std::mutex g_trustedLock;
// Shared by all browsers of the process, hence a lock separate from their m_lock. Entries end in
// "/", which IsUnder relies on.
std::set<std::string> g_trustedFolders;

std::wstring FunctionName(const wchar_t* func) { return func ? func : L""; }

// Keeps the final slash: "/ui/a.html" gives "/ui/".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Because the folder ends in "/", "/ui/" covers "/ui/sub/a.html" but not "/ui2/a.html". A path
// containing "/../" is refused, since its prefix does not tell where it leads.
bool IsUnder(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path.find("/../") == std::string::npos;
}

}  // namespace

void CMyBrowser::AddTrustedFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::lock_guard<std::mutex> guard(g_trustedLock);
  g_trustedFolders.insert(folder.back() == '/' ? folder : folder + "/");
}

// The serial is unique within the process and later serves as the first of the two counters an
// asynchronous call gives the page.
CMyBrowser::CMyBrowser() : m_serial(std::to_wstring(g_nextSerial.fetch_add(1))), m_client(CMyDLL::Instance().Client()) {
  m_client->Register(this);
}

CMyBrowser::~CMyBrowser() {
  // The view is closed before its object is deleted below.
  Detach();
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_view.reset();
  m_closedViews.clear();
}

void CMyBrowser::Detach() {
  m_client->Unregister(this);
  // Closing waits for the engine's thread, so an event handler that found
  // this object before it left the registry has finished by now.
  IEngineView* view = View();
  if (view) view->Close();
}

int CMyBrowser::Create(HWND parent) {
  m_parent = parent;
  return 0;
}

IEngineView* CMyBrowser::View() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_view.get();
}

std::shared_ptr<const CMyBrowser::ProxyInfo> CMyBrowser::Proxy() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_proxy;
}

// Takes ownership of the view. A replaced one moves to m_closedViews rather than being deleted,
// because another thread may still use the raw pointer it got from View().
void CMyBrowser::SetCefBrowser(IEngineView* view) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Going on with the current view would leave the same pointer in both m_closedViews and m_view,
  // and it would be deleted twice.
  if (m_view.get() == view) return;
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::SetCefBrowser(%p)", this, view);
  if (m_view) m_closedViews.push_back(std::move(m_view));
  m_view.reset(view);
}

// A file page admits its folder, any other page its origin if that starts with "http". Earlier
// entries stay when a new one is added.
void CMyBrowser::AllowUrl(const std::wstring& url) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::string path = webview::FilePathOfUrl(url);
  if (!path.empty()) {
    m_allowedFolders.insert(FolderOf(path));
    return;
  }
  std::wstring origin = webview::UrlOrigin(url);
  if (!origin.empty() && origin.starts_with(L"http")) m_allowedOrigins.insert(origin);
}

// Calls from subframes are refused. After "/ui/a.html" was loaded, "/ui/b.html" matches the same
// folder, but "/ui/sub/c.html" does not; it needs a trusted folder above it, as those also cover
// subfolders.
bool CMyBrowser::IsBridgeAllowed(const std::wstring& frameUrl, bool mainFrame) {
  if (!mainFrame) return false;
  std::string path = webview::FilePathOfUrl(frameUrl);
  if (!path.empty()) {
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      if (m_allowedFolders.count(FolderOf(path))) return true;
    }
    // m_lock has been released by now, so the two locks are not nested here.
    std::lock_guard<std::mutex> guard(g_trustedLock);
    for (const auto& folder : g_trustedFolders)
      if (IsUnder(path, folder)) return true;
    return false;
  }
  std::wstring origin = webview::UrlOrigin(frameUrl);
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return !origin.empty() && m_allowedOrigins.count(origin) > 0;
}

bool CMyBrowser::CreateBrowser(const std::wstring& url) {
  if (!IsWindow(m_parent) || !m_parent->NativeWindowId()) return false;
  RECT rc = ClientRect(m_parent);
  IEngineView* view = GetBrowserEngine()->CreateView(m_client, this, m_parent->NativeWindowId(), rc.right - rc.left,
                                                     rc.bottom - rc.top, url);
  if (!view) {
    GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::CreateBrowser(%s) failed!!!", this,
                            webview::UrlForLog(url).c_str());
    return false;
  }
  // From here on this object owns the view.
  SetCefBrowser(view);
  m_bCreated = true;
  return true;
}

int CMyBrowser::LoadURL(const wchar_t* url) {
  std::wstring text = url ? url : L"";
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_url = text;
  }
  // Cleared before navigating, so script calls are refused until OnBrowserLoaded sets it again.
  m_bLoaded = false;
  // The host chose this page: its origin (or its folder) may use the bridge.
  AllowUrl(text);
  if (m_bCreated) {
    IEngineView* view = View();
    if (!view) return 1;
    m_client->ApplyProxyServer(this);
    return view->LoadURL(text) ? 0 : 1;
  }
  // The proxy is applied before the view exists because CreateBrowser starts loading the page at
  // once.
  m_client->ApplyProxyServer(this);
  return CreateBrowser(text) ? 0 : 1;
}

int CMyBrowser::Reload() {
  IEngineView* view = View();
  if (!view) return 1;
  m_bLoaded = false;
  view->Reload();
  return 0;
}

int CMyBrowser::GoBack() {
  IEngineView* view = View();
  if (!view || !view->CanGoBack()) return 1;
  view->GoBack();
  return 0;
}

int CMyBrowser::GoForward() {
  IEngineView* view = View();
  if (!view || !view->CanGoForward()) return 1;
  view->GoForward();
  return 0;
}

// 0 means the page is loaded, 1 that it is not.
int CMyBrowser::IsLoadComplete() { return m_bLoaded ? 0 : 1; }

// Having no view is not an error: the result is 0 and *out is null.
int CMyBrowser::GetBrowserHwnd(HWND* out) {
  if (!out) return 1;
  IEngineView* view = View();
  *out = view ? view->Window() : nullptr;
  return 0;
}

bool CMyBrowser::FitToParent() {
  if (!IsWindow(m_parent)) return false;
  RECT rc = ClientRect(m_parent);
  // An empty parent area leaves the view at its previous size.
  if (rc.right <= rc.left || rc.bottom <= rc.top) return false;
  IEngineView* view = View();
  if (!view || !IsWindow(view->Window())) return false;
  view->Resize(rc.right - rc.left, rc.bottom - rc.top);
  return true;
}

int CMyBrowser::MoveWnd() { return FitToParent() ? 0 : 1; }

void CMyBrowser::OnBrowserLoaded() {
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::OnBrowserLoaded", this);
  m_bLoaded = true;
  // The parent may have changed size since the view was created.
  FitToParent();
}

void CMyBrowser::OnBrowserClosed() { GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::OnBrowserClosed", this); }

int CMyBrowser::Destroy() {
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::DestroyBrowser: ...", this);
  std::unique_ptr<IEngineView> view;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Taking the pointer out under the lock lets one caller close the view; a second Destroy finds
    // null and returns 1.
    view = std::move(m_view);
  }
  if (!view) {
    GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::DestroyBrowser: Failed", this);
    return 1;
  }
  // Makes the next LoadURL create a new view.
  m_bCreated = false;
  m_bLoaded = false;
  // Page calls that arrive during closing no longer reach the host.
  SetJSNativeFuncInvokeCB(nullptr, nullptr);
  // Done without m_lock, since both calls wait for the engine's thread and an event handler there
  // may need that lock.
  view->StopLoad();
  view->Close();
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Kept until the destructor for threads that still hold the raw pointer.
    m_closedViews.push_back(std::move(view));
  }
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::DestroyBrowser: OK", this);
  return 0;
}

// Function and user pointer change under one lock, so OnJSFunction cannot pair a new function with
// an old pointer.
int CMyBrowser::SetJSNativeFuncInvokeCB(void* user, JSNativeFuncInvokeCB fn) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_jsNativeUser = user;
  m_jsNativeFn = fn;
  return 0;
}

int CMyBrowser::SetBrowserEventCB(void* user, BrowserEventCB fn) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_eventUser = user;
  m_eventFn = fn;
  return 0;
}

int CMyBrowser::SetProxyServer(int type, int port, const wchar_t* host, const wchar_t* user, const wchar_t* password) {
  std::wstring hostText = host ? host : L"";
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::SetProxyServer: type=%d, port=%d, host=%s, user=%s", this, type,
                          port, hostText.c_str(), user ? user : L"");
  // Only a well-formed host and port reach the engine; an empty host means no proxy.
  if (!hostText.empty() && (!webview::IsValidHostName(hostText) || port < 1 || port > 65535)) {
    GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::SetProxyServer: refused host or port", this);
    return 1;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_proxy) m_proxy = std::make_shared<ProxyInfo>();
    // A new object replaces the old one instead of being edited, so a reader holding the result of
    // Proxy() keeps a consistent set of values.
    auto next = std::make_shared<ProxyInfo>();
    next->type = type;
    next->port = port;
    next->host = hostText;
    next->user = user ? user : L"";
    next->password = password ? password : L"";
    m_proxy = next;
  }
  // A browser that shows a page switches at once; the next navigation applies it anyway.
  if (View()) m_client->ApplyProxyServer(this);
  return 0;
}

void CMyBrowser::FireEvent(const wchar_t* name, int argc, VARIANT* argv) {
  BrowserEventCB fn;
  void* user;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    fn = m_eventFn;
    user = m_eventUser;
  }
  // Called without m_lock, so a slow host callback does not block other threads that need this
  // browser's state.
  if (fn) fn(name, argc, argc ? argv : nullptr, nullptr, user);
}

int CMyBrowser::CallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, VARIANT* result) {
  std::wstring text;
  // Arguments are checked before the flag is taken, so this return has nothing to release.
  if (argc < 0 || (argc > 0 && !argv) || !BuildScriptCall(func, argc, argv, text)) return kBadScriptArgument;
  // One script call at a time, synchronous or not: a second one returns 1 at once instead of
  // waiting. This also keeps two calls from competing for the single m_pendingAnswer slot.
  if (m_callInProgress.test_and_set()) return 1;
  bool ok = ExecJavaScript(FunctionName(func), text, result);
  m_callInProgress.clear();
  return ok ? 0 : 1;
}

bool CMyBrowser::ExecJavaScript(const std::wstring& func, const std::wstring& text, VARIANT* result) {
  // The log names the function only: arguments may carry what the host keeps to itself.
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::ExecJavaScript(%s)", this, func.c_str());
  IEngineView* view = View();
  if (!view || !m_bLoaded) return false;
  // With no place for a result, the script is started and nobody waits for it.
  if (!result) {
    view->ExecuteScript(text);
    return true;
  }
  auto pending = std::make_shared<PendingAnswer>();
  std::future<VARIANT> future = pending->promise.get_future();
  {
    // Registered before the script starts, because the answer may arrive before ExecuteScript
    // returns.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    pending->id = std::to_wstring(m_nextCallId++);
    m_pendingAnswer = pending;
  }
  // For the call text f(2) and id 7 the page runs jsFuncCallback(f(2), '7'), which comes back to
  // OnJSFunction with two arguments.
  view->ExecuteScript(L"jsFuncCallback(" + text + L", '" + pending->id + L"')");
  // Waits without m_lock, which OnJSFunction needs to deliver the answer.
  future.wait_for(std::chrono::milliseconds(kScriptAnswerMs));
  bool answered;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A late answer finds no pending call with its id and is dropped.
    if (m_pendingAnswer == pending) m_pendingAnswer.reset();
    pending->filled = true;
    // Asked again under the lock: an answer that came just after the timeout but before the lock
    // was taken still counts.
    answered = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  if (!answered) {
    GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::ExecJavaScript(%s): no answer in %d ms", this, func.c_str(),
                            kScriptAnswerMs);
    return false;
  }
  VARIANT value = future.get();
  // Frees what the caller's variant held before the answer overwrites it, so result must be
  // initialised. The caller then owns the answer's contents.
  VariantClear(result);
  *result = value;
  return true;
}

int CMyBrowser::AsyncCallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, void* user, AsyncJScriptCB fn) {
  std::wstring text;
  if (argc < 0 || (argc > 0 && !argv) || !BuildScriptCall(func, argc, argv, text)) return kBadScriptArgument;
  if (m_callInProgress.test_and_set()) return 1;
  bool ok = AsyncExecJavaScript(FunctionName(func), text, user, fn);
  m_callInProgress.clear();
  return ok ? 0 : 1;
}

// Returns as soon as the script is handed over; true does not mean that an answer has come. With
// serial 3 and id 8 the page runs jsFuncCallback(f(2), '3', '8'), and the third argument tells
// OnJSFunction to look in m_pendingCalls.
bool CMyBrowser::AsyncExecJavaScript(const std::wstring& func, const std::wstring& text, void* user,
                                     AsyncJScriptCB fn) {
  GetLogFile()->WriteLogW(kLogError, L"[%p] CMyBrowser::AsyncExecJavaScript(%s)", this, func.c_str());
  IEngineView* view = View();
  if (!view || !m_bLoaded) return false;
  if (!fn) {
    view->ExecuteScript(text);
    return true;
  }
  // The page sees two counters, never the host's pointers.
  PendingCall call{user, fn, m_serial, L""};
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    call.second = std::to_wstring(m_nextCallId++);
    m_pendingCalls.push_back(call);
  }
  view->ExecuteScript(L"jsFuncCallback(" + text + L", '" + call.first + L"', '" + call.second + L"')");
  return true;
}

// Names other than jsFuncCallback go to the host's handler. For jsFuncCallback the argument count
// decides: two answer a waiting ExecJavaScript, three an asynchronous call, and other counts are
// ignored.
void CMyBrowser::OnJSFunction(const std::wstring& name, const std::vector<VARIANT>& args) {
  if (name != L"jsFuncCallback") {
    JSNativeFuncInvokeCB fn;
    void* user;
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      fn = m_jsNativeFn;
      user = m_jsNativeUser;
    }
    if (!fn) return;
    std::vector<VARIANT> copy = args;
    VARIANT result;
    VariantInit(&result);
    fn(name.c_str(), int(copy.size()), copy.empty() ? nullptr : copy.data(), &result, user);
    // Whatever the handler stored in result is freed here and not sent to the page.
    VariantClear(&result);
    return;
  }
  if (args.size() == 2) {
    if (args[1].vt != VT_BSTR) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto pending = m_pendingAnswer;
    // An answer that is late, repeated or carries another id is dropped. A promise accepts one
    // value, and setting a second would throw.
    if (!pending || pending->filled || pending->id != VariantText(args[1])) return;
    VARIANT copy;
    VariantInit(&copy);
    // The waiting thread gets its own copy, because args belongs to the caller of this method.
    VariantCopy(&copy, &args[0]);
    pending->filled = true;
    pending->promise.set_value(copy);
    return;
  }
  if (args.size() == 3) {
    if (args[1].vt != VT_BSTR || args[2].vt != VT_BSTR) return;
    std::wstring first = VariantText(args[1]), second = VariantText(args[2]);
    PendingCall call{};
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      auto it = m_pendingCalls.begin();
      while (it != m_pendingCalls.end() && (it->first != first || it->second != second)) ++it;
      if (it == m_pendingCalls.end()) return;
      call = *it;
      // Removed before the callback runs, so a repeated answer finds no entry and the host is
      // called once per request.
      m_pendingCalls.erase(it);
    }
    // Runs after the lock is released. The value is lent for the duration of the call, so a host
    // that needs it longer must copy it.
    call.fn(&args[0], call.user);
  }
}
