/*
 * Each engine event arrives with a view, which is looked up in a locked registry of live browser
 * objects; with no match the event goes no further than the log. For page loads the arguments are
 * packed into VARIANTs, fired at the browser as a named event and released once the call returns.
 * Messages from page script pass a permission check before they reach the browser, and proxy
 * credentials are given only for the proxy that browser was set up with. A browser has to be
 * registered before its view is created, since the view is attached through the same registry.
 */
#include "MyCefClient.h"

#include <cwctype>
#include <vector>

#include "MyBrowser.h"
#include "UrlText.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"

namespace {

bool SameHost(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

VARIANT Text(const std::wstring& text) { return MakeStringVariant(std::wstring_view(text)); }

// Runs after the browser has handled the values, so a receiver that wants to keep a string must
// copy it before it returns.
void ClearAll(VARIANT* values, size_t count) {
  for (size_t i = 0; i < count; ++i) VariantClear(&values[i]);
}

}  // namespace

void CMyCefClient::Register(CMyBrowser* browser) {
  std::lock_guard<std::mutex> guard(m_registryLock);
  m_registry.insert(browser);
}

void CMyCefClient::Unregister(CMyBrowser* browser) {
  std::lock_guard<std::mutex> guard(m_registryLock);
  m_registry.erase(browser);
}

// An event for a view whose window is already gone finds no browser, even while that browser is
// still registered. View() is called with the registry locked, so it must not call back into the
// registry: the mutex is not recursive.
CMyBrowser* CMyCefClient::FindBrowser(IEngineView* view) {
  if (!view || !IsWindow(view->Window())) return nullptr;
  std::lock_guard<std::mutex> guard(m_registryLock);
  for (CMyBrowser* browser : m_registry)
    if (browser->View() == view) return browser;
  return nullptr;
}

std::wstring CMyCefClient::ProxyServerText(int type, const std::wstring& host, int port) {
  static const wchar_t* const kSchemes[] = {L"http", L"https", L"socks"};
  if (type < 0 || type > 2 || host.empty()) return {};
  std::wstring server = std::wstring(kSchemes[type]) + L"://" + host + L":" + std::to_wstring(port);
  return L"http=" + server + L";https=" + server;
}

bool CMyCefClient::ApplyProxyServer(CMyBrowser* browser) {
  auto proxy = browser->Proxy();
  // The range check must stay ahead of the kSchemes lookup below, which type indexes directly. A
  // false return here leaves the engine's proxy setting untouched.
  if (!proxy || proxy->host.empty() || proxy->type < 0 || proxy->type > 2) return false;
  static const char* const kSchemes[] = {"http", "https", "socks"};
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::ApplyProxyServer: browser=%p, strProxy=%s", browser,
                          ProxyServerText(proxy->type, proxy->host, proxy->port).c_str());
  EngineProxy engineProxy{kSchemes[proxy->type], lunoq::WideToUtf8(proxy->host), proxy->port};
  if (!GetBrowserEngine()->SetProxy(engineProxy)) {
    GetLogFile()->WriteLog(kLogError, "CMyCefClient::ApplyProxyServer: SetPreference failed!  browser=%p",
                           static_cast<void*>(browser));
    return false;
  }
  return true;
}

void CMyCefClient::OnViewCreated(IEngineView* view, void* owner) {
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnAfterCreated: view=%p", view);
  std::lock_guard<std::mutex> guard(m_registryLock);
  // The owner is only compared as an address until it is found in the registry, so a browser that
  // unregistered in the meantime is never touched. The lock stays held during SetCefBrowser, which
  // makes Unregister wait until the view is attached.
  for (CMyBrowser* browser : m_registry)
    if (browser == owner) {
      browser->SetCefBrowser(view);
      return;
    }
}

void CMyCefClient::OnBeforeBrowse(IEngineView* view, const std::wstring& url, bool userGesture, bool redirect) {
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return;
  // Applied at every navigation, before the host hears of it, because SetProxy takes no view and
  // another browser may have set its own proxy since. The result is ignored: having no proxy does
  // not stop the event.
  ApplyProxyServer(browser);
  VARIANT args[3] = {Text(url), MakeBoolVariant(userGesture), MakeBoolVariant(redirect)};
  browser->FireEvent(L"OnBeforeBrowse", 3, args);
  ClearAll(args, 3);
}

void CMyCefClient::OnLoadStart(IEngineView* view, const std::wstring& url) {
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return;
  // A new main-frame document is on its way: script calls wait for its end.
  browser->SetLoaded(false);
  VARIANT args[1] = {Text(url)};
  browser->FireEvent(L"OnLoadStart", 1, args);
  ClearAll(args, 1);
}

void CMyCefClient::OnLoadEnd(IEngineView* view, const std::wstring& url, int httpStatus, bool mainFrame) {
  GetLogFile()->WriteLogW(kLogError, L"OnLoadEnd: view=%p, URL=%s, httpStatusCode=%d", view,
                          webview::UrlForLog(url).c_str(), httpStatus);
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return;
  // Status 0 counts as success along with 200 to 399. A main frame ending in 404, or any subframe,
  // skips OnBrowserLoaded, yet the host still receives OnLoadEnd with the status.
  if (mainFrame && (httpStatus == 0 || (httpStatus >= 200 && httpStatus <= 399))) browser->OnBrowserLoaded();
  VARIANT args[2] = {Text(url), MakeIntVariant(httpStatus)};
  browser->FireEvent(L"OnLoadEnd", 2, args);
  ClearAll(args, 2);
}

void CMyCefClient::OnLoadError(IEngineView* view, const std::wstring& url, int errorCode,
                               const std::wstring& errorText) {
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnLoadError: view=%p, errorCode=%d, errorText=%s, failedUrl=%s",
                          view, errorCode, errorText.c_str(), webview::UrlForLog(url).c_str());
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return;
  VARIANT args[3] = {Text(url), MakeIntVariant(errorCode), Text(errorText)};
  browser->FireEvent(L"OnLoadError", 3, args);
  ClearAll(args, 3);
}

void CMyCefClient::OnLoadingStateChange(IEngineView* view, bool loading, bool canGoBack, bool canGoForward) {
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return;
  VARIANT args[4] = {Text(view->URL()), MakeBoolVariant(loading), MakeBoolVariant(canGoBack),
                     MakeBoolVariant(canGoForward)};
  browser->FireEvent(L"OnLoadingStateChange", 4, args);
  ClearAll(args, 4);
}

void CMyCefClient::OnScriptMessage(IEngineView* view, const std::wstring& name, const std::vector<ScriptValue>& args,
                                   bool mainFrame, const std::wstring& frameUrl) {
  GetLogFile()->WriteLogW(0, L"CMyCefClient::OnJScriptFunction: view=%p, func=%s, argc=%d", view, name.c_str(),
                          int(args.size()));
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return;
  // Only the main frame of a page the host chose may reach the host.
  if (!browser->IsBridgeAllowed(frameUrl, mainFrame) || !browser->IsBridgeAllowed(view->URL(), true)) {
    GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnJScriptFunction: refused %s from %s frame %s", name.c_str(),
                            mainFrame ? L"main" : L"sub", webview::UrlOrigin(frameUrl).c_str());
    return;
  }
  std::vector<VARIANT> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) ParseVariant(args[i], &values[i]);
  browser->OnJSFunction(name, values);
  ClearAll(values.data(), values.size());
}

bool CMyCefClient::OnProxyAuth(IEngineView* view, const std::wstring& host, int port, std::wstring* user,
                               std::wstring* password) {
  CMyBrowser* browser = FindBrowser(view);
  if (!browser) return false;
  auto proxy = browser->Proxy();
  // Host and port must both match the browser's own proxy, otherwise its password could go to a
  // different proxy that asks. The output strings are written only when true is returned.
  if (!proxy || proxy->host.empty() || !SameHost(proxy->host, host) || proxy->port != port) {
    GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::GetAuthCredentials: refused proxy %s:%d", host.c_str(), port);
    return false;
  }
  *user = proxy->user;
  *password = proxy->password;
  return true;
}

void CMyCefClient::OnServerAuth(IEngineView*, const std::wstring& host, int port) {
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::GetAuthCredentials: refused server %s:%d", host.c_str(), port);
}

void CMyCefClient::OnCertificateError(IEngineView* view, const std::wstring& url, int certificateFlags) {
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnCertificateError: view=%p, request_url=%s, CertStatus=%d", view,
                          webview::UrlForLog(url).c_str(), certificateFlags);
}

bool CMyCefClient::OnScriptDialog(IEngineView* view, const std::wstring& message, const std::wstring& originUrl) {
  // The count covers the dialogs of all views, matching or not: the first ten (seen 0 to 9) are
  // examined and later ones return false at once. This also ends the cycle if the alert comes back
  // after each reload.
  int seen = m_dialogCount++;
  if (seen >= kExaminedDialogs || message.find(kMapServiceErrorText) == std::wstring::npos) return false;
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnJSDialog: view=%p, message_text=%s", view, message.c_str());
  view->LoadURL(originUrl);
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnJSDialog: view=%p, LoadURL(%s)", view,
                          webview::UrlForLog(originUrl).c_str());
  return true;
}

// Leaves the registry alone; a browser's entry goes only through Unregister.
void CMyCefClient::OnViewClosed(IEngineView* view) {
  GetLogFile()->WriteLogW(kLogError, L"CMyCefClient::OnBeforeClose: view=%p", view);
}
