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

// Every slot returns 0 for success and 1 for failure; the script calls also
// return 87 for an argument that a script call cannot carry.
class IPluginBrowser {
 public:
  virtual ~IPluginBrowser() = default;
  virtual int Create(HWND parent) = 0;
  virtual int Destroy() = 0;
  virtual int GetBrowserHwnd(HWND* out) = 0;
  virtual int LoadURL(const wchar_t* url) = 0;
  virtual int Reload() = 0;
  virtual int IsLoadComplete() = 0;
  virtual int MoveWnd() = 0;
  virtual int GoBack() = 0;
  virtual int GoForward() = 0;
  virtual int CallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, VARIANT* result) = 0;
  virtual int AsyncCallJScriptFunc(const wchar_t* func, int argc, VARIANT* argv, void* user, AsyncJScriptCB fn) = 0;
  virtual int SetJSNativeFuncInvokeCB(void* user, JSNativeFuncInvokeCB fn) = 0;
  virtual int SetBrowserEventCB(void* user, BrowserEventCB fn) = 0;
  virtual int SetProxyServer(int type, int port, const wchar_t* host, const wchar_t* user, const wchar_t* password) = 0;
};

inline constexpr int kBadScriptArgument = 87;

// The exports, in the order of their ordinals; the names are what hosts bind.
#define LUNOQ_PLUGIN_BROWSER_EXPORTS(X)                                                               \
  X(PLUGIN_BROWSER_AsyncCallJScriptFunc, int, (IPluginBrowser*, const wchar_t*, int, VARIANT*, void*, AsyncJScriptCB)) \
  X(PLUGIN_BROWSER_CallJScriptFunc, int, (IPluginBrowser*, const wchar_t*, int, VARIANT*, VARIANT*))   \
  X(PLUGIN_BROWSER_CreateBrowser, int, (HWND, IPluginBrowser**))                                       \
  X(PLUGIN_BROWSER_DestroyBrowser, int, (IPluginBrowser*))                                             \
  X(PLUGIN_BROWSER_GetBrowserHwnd, int, (IPluginBrowser*, HWND*))                                      \
  X(PLUGIN_BROWSER_GoBack, int, (IPluginBrowser*))                                                     \
  X(PLUGIN_BROWSER_GoForward, int, (IPluginBrowser*))                                                  \
  X(PLUGIN_BROWSER_Initialize, int, ())                                                                \
  X(PLUGIN_BROWSER_IsLoadComplete, int, (IPluginBrowser*))                                             \
  X(PLUGIN_BROWSER_LoadURL, int, (IPluginBrowser*, const wchar_t*))                                    \
  X(PLUGIN_BROWSER_MoveWnd, int, (IPluginBrowser*))                                                    \
  X(PLUGIN_BROWSER_Reload, int, (IPluginBrowser*))                                                     \
  X(PLUGIN_BROWSER_SetBrowserEventCB, int, (IPluginBrowser*, void*, BrowserEventCB))                   \
  X(PLUGIN_BROWSER_SetJSNativeFuncInvokeCB, int, (IPluginBrowser*, void*, JSNativeFuncInvokeCB))       \
  X(PLUGIN_BROWSER_SetProxyServer, int, (IPluginBrowser*, int, int, const wchar_t*, const wchar_t*, const wchar_t*)) \
  X(PLUGIN_BROWSER_UnInitialize, int, ())

#define LUNOQ_DECLARE_BROWSER_EXPORT(name, result, params) LUNOQ_EXPORT result name params;
LUNOQ_PLUGIN_BROWSER_EXPORTS(LUNOQ_DECLARE_BROWSER_EXPORT)
#undef LUNOQ_DECLARE_BROWSER_EXPORT
