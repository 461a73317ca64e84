#include "MyDll.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "MyBrowser.h"
#include "ThreadBrowser.h"
#include "helper/LogFile.h"

// ---- CMyCefApp -------------------------------------------------------------

std::string CMyCefApp::LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&CMyCefApp::LibraryFolder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string CMyCefApp::RenderExtensionFolder() { return LibraryFolder() + "webview_render/"; }

bool CMyCefApp::Init(IBrowserEngine* engine) {
  if (!engine->Initialize()) {
    GetLogFile()->WriteLogW(kLogError, L"CMyCefApp::Init: engine start failed");
    return false;
  }
  GetLogFile()->WriteLogW(kLogError, L"CMyCefApp::Init: OK");
  return true;
}

// ---- CMyDLL ----------------------------------------------------------------

CMyDLL& CMyDLL::Instance() {
  static CMyDLL instance;
  return instance;
}

CMyDLL::CMyDLL() : m_client(std::make_unique<CMyCefClient>()) { GetLogFile()->SetModuleName("webview"); }

CMyDLL::~CMyDLL() { ReleaseLogFile(); }

void CMyDLL::StartWork() {
  if (m_bStarted) return;
  m_bStarted = true;
  GetLogFile()->WriteLogW(kLogError, L"CMyDLL::StartWork");
  // The engine object is made first, so that it outlives the thread's stop at unload.
  GetBrowserEngine();
  // Pages of the program's own map folder may use the bridge.
  CMyBrowser::AddTrustedFolder(CMyCefApp::LibraryFolder() + "Map/");
  CMainThread::Instance().start();
  GetLogFile()->WriteLogW(kLogError, L"nCurrentProcessId=%u", unsigned(getpid()));
}

void CMyDLL::StopWork() {
  if (!m_bStarted) return;
  // Runs at unload, when the text conversions the logger needs may be gone already: no log line.
  CMainThread::Instance().stop();
  m_bStarted = false;
}

// ---- CMainThread -----------------------------------------------------------

CMainThread& CMainThread::Instance() {
  static CMainThread instance;
  return instance;
}

CMainThread::CMainThread()
    : m_ready(m_readyPromise.get_future().share()), m_loopEnded(m_loopEndedPromise.get_future().share()) {}

CMainThread::~CMainThread() { stop(); }

void CMainThread::start() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_thread.joinable()) return;
  if (m_bStartedOnce) {
    // The engine starts once per process and its readiness is given once.
    GetLogFile()->WriteLogW(kLogError, L"CMainThread::start: the engine does not start a second time");
    return;
  }
  m_bStartedOnce = true;
  m_thread = std::thread(&CMainThread::run, this);
}

void CMainThread::run() {
  IBrowserEngine* engine = GetBrowserEngine();
  bool ok = CMyCefApp::Init(engine);
  m_readyPromise.set_value(ok ? 1 : 0);
  if (ok) engine->Run();
  m_loopEndedPromise.set_value();
  // The engine's thread is never let end: the toolkit tears down its
  // per-thread state when its thread ends and then waits for its IPC
  // threads, which may be waiting to hand work to this very thread, so
  // that the stop never returns. The thread waits here, with no signal
  // taken, until the process ends.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) pause();
}

bool CMainThread::stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_thread.joinable()) return false;
  if (m_thread.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  // Before readiness the engine's loop is not running yet: wait for it first.
  if (m_ready.get() == 1) GetBrowserEngine()->Quit();
  m_loopEnded.wait();
  m_thread.detach();
  return true;
}

bool CMainThread::WaitReady(int timeoutMs) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) return false;
  }
  if (m_ready.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return false;
  return m_ready.get() == 1;
}

// ---- BrowserDeleter --------------------------------------------------------

BrowserDeleter& BrowserDeleter::Instance() {
  static BrowserDeleter instance;
  return instance;
}

BrowserDeleter::BrowserDeleter() { m_thread = std::thread(&BrowserDeleter::checkDelete, this); }

BrowserDeleter::~BrowserDeleter() {
  m_stopPromise.set_value(1);
  if (m_thread.joinable()) m_thread.join();
  // Destroyed browsers still waiting are deleted: their views are closed already.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (auto& entry : m_pending) delete entry.first;
  m_pending.clear();
}

void BrowserDeleter::Add(IPluginBrowser* browser, HWND window) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_pending.emplace(browser, window);
}

size_t BrowserDeleter::Pending() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_pending.size();
}

void BrowserDeleter::checkDelete() {
  std::future<int> stop = m_stopPromise.get_future();
  while (stop.wait_for(std::chrono::milliseconds(kCheckMs)) == std::future_status::timeout) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      if (it->second) {
        if (!IsWindow(it->second)) it->second = nullptr;
        ++it;
        continue;
      }
      GetLogFile()->WriteLogW(kLogError, L"BrowserDeleter::checkDelete: pBrowser=%p", it->first);
      delete it->first;
      it = m_pending.erase(it);
    }
  }
}

// ---- load and unload -------------------------------------------------------

namespace {
struct LibraryEntry {
  LibraryEntry() { CMyDLL::Instance().StartWork(); }
  ~LibraryEntry() { CMyDLL::Instance().StopWork(); }
};
const LibraryEntry g_libraryEntry;
}  // namespace

// ---- exports ---------------------------------------------------------------

LUNOQ_EXPORT int PLUGIN_BROWSER_Initialize() {
  CMainThread::Instance().start();
  // The engine sets up its toolkit's X display on its own thread. A second
  // thread opening an X connection meanwhile can leave both waiting for each
  // other for ever (libX11 holds its global lock while a connection is set up,
  // and the toolkit's set-up waits for that lock): the caller, who opens the
  // program's displays next, goes on once the engine is up.
  if (!CMainThread::Instance().WaitReady(CMainThread::kStartWaitMs))
    GetLogFile()->WriteLogW(kLogError, L"PLUGIN_BROWSER_Initialize: the engine did not start");
  return 0;
}

LUNOQ_EXPORT int PLUGIN_BROWSER_UnInitialize() {
  CMainThread::Instance().stop();
  return 0;
}

LUNOQ_EXPORT int PLUGIN_BROWSER_CreateBrowser(HWND parent, IPluginBrowser** inout) {
  if (!IsWindow(parent) || !inout) return 1;
  if (!CMainThread::Instance().WaitReady(CMainThread::kReadyWaitMs)) {
    GetLogFile()->WriteLogW(kLogError, L"PLUGIN_BROWSER_CreateBrowser: the engine is not running");
    return 1;
  }
  IPluginBrowser* browser =
      *inout ? static_cast<IPluginBrowser*>(new CMyBrowser()) : static_cast<IPluginBrowser*>(new CThreadBrowser());
  if (browser->Create(parent) != 0) {
    delete browser;
    return 1;
  }
  *inout = browser;
  GetLogFile()->WriteLogW(kLogError, L"PLUGIN_BROWSER_CreateBrowser: pBrowser=%p", browser);
  return 0;
}

LUNOQ_EXPORT int PLUGIN_BROWSER_DestroyBrowser(IPluginBrowser* h) {
  if (!h) return 1;
  GetLogFile()->WriteLogW(kLogError, L"PLUGIN_BROWSER_DestroyBrowser: pBrowser=%p", h);
  BrowserDeleter& deleter = BrowserDeleter::Instance();
  HWND window = nullptr;
  int found = h->GetBrowserHwnd(&window);
  int result = h->Destroy();
  if (found == 0) deleter.Add(h, window);
  return result;
}

LUNOQ_EXPORT int PLUGIN_BROWSER_GetBrowserHwnd(IPluginBrowser* h, HWND* out) {
  if (!h || !out) return 1;
  return h->GetBrowserHwnd(out);
}

LUNOQ_EXPORT int PLUGIN_BROWSER_AsyncCallJScriptFunc(IPluginBrowser* h, const wchar_t* func, int argc, VARIANT* argv,
                                                     void* user, AsyncJScriptCB fn) {
  return h ? h->AsyncCallJScriptFunc(func, argc, argv, user, fn) : 1;
}
LUNOQ_EXPORT int PLUGIN_BROWSER_CallJScriptFunc(IPluginBrowser* h, const wchar_t* func, int argc, VARIANT* argv,
                                                VARIANT* result) {
  return h ? h->CallJScriptFunc(func, argc, argv, result) : 1;
}
LUNOQ_EXPORT int PLUGIN_BROWSER_GoBack(IPluginBrowser* h) { return h ? h->GoBack() : 1; }
LUNOQ_EXPORT int PLUGIN_BROWSER_GoForward(IPluginBrowser* h) { return h ? h->GoForward() : 1; }
LUNOQ_EXPORT int PLUGIN_BROWSER_IsLoadComplete(IPluginBrowser* h) { return h ? h->IsLoadComplete() : 1; }
LUNOQ_EXPORT int PLUGIN_BROWSER_LoadURL(IPluginBrowser* h, const wchar_t* url) { return h ? h->LoadURL(url) : 1; }
LUNOQ_EXPORT int PLUGIN_BROWSER_MoveWnd(IPluginBrowser* h) { return h ? h->MoveWnd() : 1; }
LUNOQ_EXPORT int PLUGIN_BROWSER_Reload(IPluginBrowser* h) { return h ? h->Reload() : 1; }
LUNOQ_EXPORT int PLUGIN_BROWSER_SetBrowserEventCB(IPluginBrowser* h, void* user, BrowserEventCB fn) {
  return h ? h->SetBrowserEventCB(user, fn) : 1;
}
LUNOQ_EXPORT int PLUGIN_BROWSER_SetJSNativeFuncInvokeCB(IPluginBrowser* h, void* user, JSNativeFuncInvokeCB fn) {
  return h ? h->SetJSNativeFuncInvokeCB(user, fn) : 1;
}
LUNOQ_EXPORT int PLUGIN_BROWSER_SetProxyServer(IPluginBrowser* h, int type, int port, const wchar_t* host,
                                               const wchar_t* user, const wchar_t* password) {
  return h ? h->SetProxyServer(type, port, host, user, password) : 1;
}
