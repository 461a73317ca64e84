// CMyCefClient: the one client of all views. It keeps the registry of live
// browser objects, turns the engine's events into the host's browser events,
// answers proxy authentication, applies each browser's proxy and hands the
// page's bridge calls to their browser when the frame may make them.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "BrowserEngine.h"

class CMyBrowser;

class CMyCefClient : public IEngineViewEvents {
 public:
  // The Baidu map service's "not authorised" alert, reloaded instead of shown.
  static constexpr const wchar_t* kMapServiceErrorText = L"百度未授权使用地图API";
  static constexpr int kExaminedDialogs = 10;

  void Register(CMyBrowser* browser);
  void Unregister(CMyBrowser* browser);
  // The live browser that owns `view`, or null (also when its window is gone).
  CMyBrowser* FindBrowser(IEngineView* view);
  // Sets the browser's proxy on the engine; false when there is none to set.
  bool ApplyProxyServer(CMyBrowser* browser);
  // "http=SCHEME://h:p;https=SCHEME://h:p" for proxy type 0..2; empty otherwise.
  static std::wstring ProxyServerText(int type, const std::wstring& host, int port);

  void OnViewCreated(IEngineView* view, void* owner) override;
  void OnBeforeBrowse(IEngineView* view, const std::wstring& url, bool userGesture, bool redirect) override;
  void OnLoadStart(IEngineView* view, const std::wstring& url) override;
  void OnLoadEnd(IEngineView* view, const std::wstring& url, int httpStatus, bool mainFrame) override;
  void OnLoadError(IEngineView* view, const std::wstring& url, int errorCode, const std::wstring& errorText) override;
  void OnLoadingStateChange(IEngineView* view, bool loading, bool canGoBack, bool canGoForward) override;
  void OnScriptMessage(IEngineView* view, const std::wstring& name, const std::vector<ScriptValue>& args,
                       bool mainFrame, const std::wstring& frameUrl) override;
  bool OnProxyAuth(IEngineView* view, const std::wstring& host, int port, std::wstring* user,
                   std::wstring* password) override;
  void OnServerAuth(IEngineView* view, const std::wstring& host, int port) override;
  void OnCertificateError(IEngineView* view, const std::wstring& url, int certificateFlags) override;
  bool OnScriptDialog(IEngineView* view, const std::wstring& message, const std::wstring& originUrl) override;
  void OnViewClosed(IEngineView* view) override;

 private:
  std::mutex m_registryLock;
  std::set<CMyBrowser*> m_registry;
  int m_dialogCount = 0;  // engine thread only
};
