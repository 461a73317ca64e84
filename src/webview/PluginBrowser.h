// The browser plug-in's interface: the browser handle (IPluginBrowser), the
// host's callback types and the sixteen PLUGIN_BROWSER_ exports of webview.so.
#pragma once

#include "Variant.h"
#include "platform/Export.h"
#include "platform/WindowHandle.h"

// A page event ("OnBeforeBrowse", "OnLoadStart", "OnLoadEnd", "OnLoadError",
// "OnLoadingStateChange") or a native call of page script. The arguments and
// the result belong to the plug-in and are valid during the call only.
using BrowserEventCB = int (*)(const wchar_t* name, int argc, VARIANT* argv, VARIANT* result, void* user);
using JSNativeFuncInvokeCB = BrowserEventCB;
// The answer of an asynchronous script call.
using AsyncJScriptCB = void (*)(const VARIANT* firstResult, void* user);

// One page view in a host window. Every slot returns 0 for success and 1
// for failure; the script calls also return 87 for an argument that a
// script call cannot carry. The host calls a browser from one thread at a
// time; where its callbacks run depends on how it was made (see
// PLUGIN_BROWSER_CreateBrowser).
class IPluginBrowser {
 public:
  virtual ~IPluginBrowser() = default;
  // Makes the page view as a child filling the host window parent.
  virtual int Create(HWND parent) = 0;
  // Closes the page view; no callback comes after it returns.
  virtual int Destroy() = 0;
  // *out: the page view's own window (null before Create or after Destroy).
  virtual int GetBrowserHwnd(HWND* out) = 0;
  // Starts loading url (null: an empty page); IsLoadComplete tells the end.
  virtual int LoadURL(const wchar_t* url) = 0;
  // Loads the current page again.
  virtual int Reload() = 0;
  // 0 once the last load has ended, 1 while it runs.
  virtual int IsLoadComplete() = 0;
  // Fits the page view to its host window again (after the host moved or
  // changed size).
  virtual int MoveWnd() = 0;
  // The previous or next page of the history; 1 when there is none.
  virtual int GoBack() = 0;
  virtual int GoForward() = 0;
  // Calls the page's script function func with argc arguments argv and
  // waits for its answer, written to result when given (the caller clears
  // it); 1 when the call fails or the page does not answer in time, or
  // while another such call of this browser runs.
  virtual int CallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, VARIANT* result) = 0;
  // Calls func without waiting: fn(first result, user) gets the answer
  // later, at most once, unless the browser is destroyed first.
  virtual int AsyncCallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, void* user, AsyncJScriptCB fn) = 0;
  // The host's handler of the page script's native calls (null: none).
  virtual int SetJSNativeFuncInvokeCB(void* user, JSNativeFuncInvokeCB fn) = 0;
  // The host's handler of page events (null: none).
  virtual int SetBrowserEventCB(void* user, BrowserEventCB fn) = 0;
  // The proxy of the page's requests: type, port 1..65535 and host (an
  // empty host: no proxy); a malformed host or port is refused (1). The
  // password is never written to the log.
  virtual int SetProxyServer(int type, int port, const wchar_t* host, const wchar_t* user, const wchar_t* password) = 0;
};

inline constexpr int kBadScriptArgument = 87;

// The exports, in the order of their ordinals; the names are what hosts bind.
// Each browser call takes the handle made by PLUGIN_BROWSER_CreateBrowser
// and returns 1 for a null handle, else the slot's result above:
//   PLUGIN_BROWSER_AsyncCallJScriptFunc(h, func, argc, argv, user, fn):
//     IPluginBrowser::AsyncCallJScriptFunc.
//   PLUGIN_BROWSER_CallJScriptFunc(h, func, argc, argv, result):
//     IPluginBrowser::CallJScriptFunc.
//   PLUGIN_BROWSER_CreateBrowser(parent, inout): makes a browser in the
//     host window parent and writes its handle to *inout; 0, or 1 for a
//     window that does not exist, a null inout, an engine not running
//     within 3 s of PLUGIN_BROWSER_Initialize or a page view that cannot be
//     made. *inout null on entry: the browser's calls run one at a time on
//     a worker thread of its own and its callbacks on a second worker;
//     non-null: the calls run on the caller's thread and the callbacks on
//     the engine's thread.
//   PLUGIN_BROWSER_DestroyBrowser(h): closes the browser; the handle is
//     freed once its window is gone and must not be used again.
//   PLUGIN_BROWSER_GetBrowserHwnd(h, out): IPluginBrowser::GetBrowserHwnd
//     (1 also for a null out).
//   PLUGIN_BROWSER_GoBack(h), PLUGIN_BROWSER_GoForward(h): the history.
//   PLUGIN_BROWSER_Initialize(): starts the engine's thread; 0. The engine
//     starts once a process: a call while it runs, or after
//     PLUGIN_BROWSER_UnInitialize, starts nothing.
//   PLUGIN_BROWSER_IsLoadComplete(h): 0 once the last load has ended.
//   PLUGIN_BROWSER_LoadURL(h, url), PLUGIN_BROWSER_Reload(h): loading.
//   PLUGIN_BROWSER_MoveWnd(h): fits the page view to its host window.
//   PLUGIN_BROWSER_SetBrowserEventCB(h, user, fn),
//   PLUGIN_BROWSER_SetJSNativeFuncInvokeCB(h, user, fn): the host's
//     handlers.
//   PLUGIN_BROWSER_SetProxyServer(h, type, port, host, user, password):
//     IPluginBrowser::SetProxyServer.
//   PLUGIN_BROWSER_UnInitialize(): stops the engine's thread after the
//     browsers are destroyed; 0.
// The calls that take no handle come from the host's main thread.
#define LUNOQ_PLUGIN_BROWSER_EXPORTS(X)                                                                                \
  X(PLUGIN_BROWSER_AsyncCallJScriptFunc, int, (IPluginBrowser*, const wchar_t*, int, VARIANT*, void*, AsyncJScriptCB)) \
  X(PLUGIN_BROWSER_CallJScriptFunc, int, (IPluginBrowser*, const wchar_t*, int, VARIANT*, VARIANT*))                   \
  X(PLUGIN_BROWSER_CreateBrowser, int, (HWND, IPluginBrowser**))                                                       \
  X(PLUGIN_BROWSER_DestroyBrowser, int, (IPluginBrowser*))                                                             \
  X(PLUGIN_BROWSER_GetBrowserHwnd, int, (IPluginBrowser*, HWND*))                                                      \
  X(PLUGIN_BROWSER_GoBack, int, (IPluginBrowser*))                                                                     \
  X(PLUGIN_BROWSER_GoForward, int, (IPluginBrowser*))                                                                  \
  X(PLUGIN_BROWSER_Initialize, int, ())                                                                                \
  X(PLUGIN_BROWSER_IsLoadComplete, int, (IPluginBrowser*))                                                             \
  X(PLUGIN_BROWSER_LoadURL, int, (IPluginBrowser*, const wchar_t*))                                                    \
  X(PLUGIN_BROWSER_MoveWnd, int, (IPluginBrowser*))                                                                    \
  X(PLUGIN_BROWSER_Reload, int, (IPluginBrowser*))                                                                     \
  X(PLUGIN_BROWSER_SetBrowserEventCB, int, (IPluginBrowser*, void*, BrowserEventCB))                                   \
  X(PLUGIN_BROWSER_SetJSNativeFuncInvokeCB, int, (IPluginBrowser*, void*, JSNativeFuncInvokeCB))                       \
  X(PLUGIN_BROWSER_SetProxyServer, int, (IPluginBrowser*, int, int, const wchar_t*, const wchar_t*, const wchar_t*))   \
  X(PLUGIN_BROWSER_UnInitialize, int, ())

#define LUNOQ_DECLARE_BROWSER_EXPORT(name, result, params) LUNOQ_EXPORT result name params;
LUNOQ_PLUGIN_BROWSER_EXPORTS(LUNOQ_DECLARE_BROWSER_EXPORT)
#undef LUNOQ_DECLARE_BROWSER_EXPORT
