// The small interface between the browser objects and the web engine that
// draws the pages. The browser objects, the call marshalling and the value
// conversions know only this interface; webview.so puts WebKitGTK behind it
// (WebKitEngine.cpp) and the tests put a fake behind it.
#pragma once

#include <string>
#include <vector>

#include "ScriptValue.h"
#include "platform/WindowHandle.h"

class IEngineView;

// The proxy of every view of the engine: one scheme for http and https.
struct EngineProxy {
  std::string scheme;  // "http", "https" or "socks"
  std::string host;
  int port = 0;
};

// What a view reports; called on the engine's thread.
class IEngineViewEvents {
 public:
  virtual ~IEngineViewEvents() = default;
  // The view made for `owner` exists; called before any other event of it.
  virtual void OnViewCreated(IEngineView* view, void* owner) = 0;
  virtual void OnBeforeBrowse(IEngineView* view, const std::wstring& url, bool userGesture, bool redirect) = 0;
  virtual void OnLoadStart(IEngineView* view, const std::wstring& url) = 0;
  virtual void OnLoadEnd(IEngineView* view, const std::wstring& url, int httpStatus, bool mainFrame) = 0;
  virtual void OnLoadError(IEngineView* view, const std::wstring& url, int errorCode,
                           const std::wstring& errorText) = 0;
  virtual void OnLoadingStateChange(IEngineView* view, bool loading, bool canGoBack, bool canGoForward) = 0;
  // A call of the page's bridge functions: its name, its arguments, whether it
  // came from the main frame and the URL of the frame that made it.
  virtual void OnScriptMessage(IEngineView* view, const std::wstring& name, const std::vector<ScriptValue>& args,
                               bool mainFrame, const std::wstring& frameUrl) = 0;
  // A proxy asks for credentials; false cancels the authentication.
  virtual bool OnProxyAuth(IEngineView* view, const std::wstring& host, int port, std::wstring* user,
                           std::wstring* password) = 0;
  // A web server asks for credentials; always cancelled, reported for the log.
  virtual void OnServerAuth(IEngineView* view, const std::wstring& host, int port) = 0;
  virtual void OnCertificateError(IEngineView* view, const std::wstring& url, int certificateFlags) = 0;
  // A script dialog is about to show; true suppresses it.
  virtual bool OnScriptDialog(IEngineView* view, const std::wstring& message, const std::wstring& originUrl) = 0;
  virtual void OnViewClosed(IEngineView* view) = 0;
};

// One page view inside a host window. Every operation may be called from any
// thread; the engine runs it on its own thread and waits for it.
class IEngineView {
 public:
  virtual ~IEngineView() = default;
  // The view's own window, a child of the host window; alive until Close.
  virtual HWND Window() = 0;
  virtual std::wstring URL() = 0;
  virtual bool LoadURL(const std::wstring& url) = 0;
  virtual void Reload() = 0;
  virtual void StopLoad() = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  // Runs script text in the main frame without waiting for its value.
  virtual void ExecuteScript(const std::wstring& text) = 0;
  virtual void Resize(int width, int height) = 0;
  // Destroys the view and its window; no event follows once it returns.
  virtual void Close() = 0;
};

class IBrowserEngine {
 public:
  virtual ~IBrowserEngine() = default;
  // Both run on the engine's own thread: Initialize once, then Run until Quit.
  virtual bool Initialize() = 0;
  virtual void Run() = 0;
  // From any thread; Run returns soon after.
  virtual void Quit() = 0;
  virtual bool OnEngineThread() = 0;
  // A view inside the X11 window `parentWindow`, loading `url`; null on failure.
  virtual IEngineView* CreateView(IEngineViewEvents* events, void* owner, unsigned long parentWindow, int width,
                                  int height, const std::wstring& url) = 0;
  // The proxy of all views; an empty host goes back to the system's settings.
  virtual bool SetProxy(const EngineProxy& proxy) = 0;
};

// The engine of this build: defined by webview.so's engine file, or by a test.
IBrowserEngine* GetBrowserEngine();
