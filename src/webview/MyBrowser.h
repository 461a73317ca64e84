// CMyBrowser: one page view in a host window over the engine interface.
// The host's calls run on the caller's thread; the engine's events arrive
// on the engine's thread through the client (CMyCefClient).
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BrowserEngine.h"
#include "PluginBrowser.h"

class CMyCefClient;

class CMyBrowser : public IPluginBrowser {
 public:
  struct ProxyInfo {
    int type = 0;  // 0 http, 1 https, 2 socks; others set no proxy
    int port = 0;
    std::wstring host;
    std::wstring user;
    std::wstring password;  // never logged
  };

  // How long a synchronous script call waits for the page's answer.
  static constexpr int kScriptAnswerMs = 1000;

  CMyBrowser();
  ~CMyBrowser() override;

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

  // A native call of the page or the answer of a script call.
  virtual void OnJSFunction(const std::wstring& name, const std::vector<VARIANT>& args);

  // For the client, on the engine's thread.
  void SetCefBrowser(IEngineView* view);
  void OnBrowserLoaded();
  void OnBrowserClosed();
  void SetLoaded(bool loaded) { m_bLoaded = loaded; }
  void FireEvent(const wchar_t* name, int argc, VARIANT* argv);
  HWND ParentWindow() const { return m_parent; }
  IEngineView* View();
  std::shared_ptr<const ProxyInfo> Proxy();
  // True when page script of this frame may use the bridge: the main frame of
  // a page whose origin the host loaded, or of a file in a trusted folder.
  bool IsBridgeAllowed(const std::wstring& frameUrl, bool mainFrame);
  // Leaves the registry and closes the view: no event reaches this object afterwards.
  void Detach();
  // Folders whose files may use the bridge (besides those the host loaded).
  static void AddTrustedFolder(const std::string& folder);

 private:
  bool CreateBrowser(const std::wstring& url);
  bool ExecJavaScript(const std::wstring& func, const std::wstring& text, VARIANT* result);
  bool AsyncExecJavaScript(const std::wstring& func, const std::wstring& text, void* user, AsyncJScriptCB fn);
  bool FitToParent();
  void AllowUrl(const std::wstring& url);

  struct PendingAnswer {
    std::wstring id;
    std::promise<VARIANT> promise;
    bool filled = false;
  };
  struct PendingCall {
    void* user;
    AsyncJScriptCB fn;
    std::wstring first;
    std::wstring second;
  };

  HWND m_parent = nullptr;
  std::wstring m_url;
  std::atomic<bool> m_bCreated{false};
  std::atomic<bool> m_bLoaded{false};
  std::atomic_flag m_callInProgress = ATOMIC_FLAG_INIT;
  std::unique_ptr<IEngineView> m_view;
  std::vector<std::unique_ptr<IEngineView>> m_closedViews;
  std::shared_ptr<ProxyInfo> m_proxy;
  void* m_jsNativeUser = nullptr;
  JSNativeFuncInvokeCB m_jsNativeFn = nullptr;
  void* m_eventUser = nullptr;
  BrowserEventCB m_eventFn = nullptr;
  std::shared_ptr<PendingAnswer> m_pendingAnswer;
  std::list<PendingCall> m_pendingCalls;
  std::set<std::wstring> m_allowedOrigins;
  std::set<std::string> m_allowedFolders;
  uint64_t m_nextCallId = 1;
  const std::wstring m_serial;
  std::recursive_mutex m_lock;
  CMyCefClient* m_client;
};
