// The web engine of webview.so: WebKitGTK on the plug-in's own thread. GTK
// runs there with GLib's default main context, so a host must not run its
// own loop on that context from another thread (a Qt host sets QT_NO_GLIB=1
// before it creates its application object); the engine then refuses to
// start and browser creation fails. Each view is a borderless GTK window
// reparented into the host's X11 window.
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "BrowserEngine.h"
#include "MyDll.h"
#include "UrlText.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>

namespace {

class GtkEngine;
// Declared ahead because GtkView's inline methods reach the engine through it.
GtkEngine& Engine();

// The window of one view, as the browser objects see it.
class ViewWindow : public lunoq::WindowHandle {
 public:
  bool IsAlive() const override { return m_bAlive; }
  bool GetClientSize(int* width, int* height) const override {
    if (!m_bAlive) return false;
    if (width) *width = m_width;
    if (height) *height = m_height;
    return true;
  }
  // The id keeps its old value after the window closes, so m_bAlive decides whether it may be
  // given out.
  unsigned long NativeWindowId() const override { return m_bAlive ? m_xid.load() : 0; }
  // Nothing is posted: the message is ignored, and the result only tells whether the window is
  // alive.
  bool PostMessage(uint32_t, uintptr_t, intptr_t) override { return m_bAlive; }

  // The fields are atomic because the engine's thread writes them while browser objects may read
  // them from other threads.
  std::atomic<bool> m_bAlive{false};
  std::atomic<unsigned long> m_xid{0};
  std::atomic<int> m_width{0};
  std::atomic<int> m_height{0};
};

// Owns the GTK loop and the web context that all views share. Initialize and then Run must be
// called on the same thread, which becomes the engine's thread; other threads reach GTK and WebKit
// through Invoke.
class GtkEngine : public IBrowserEngine {
 public:
  bool Initialize() override;
  void Run() override {
    gtk_main();
    // Once the loop has ended nothing would serve a queued job, so Invoke turns away other threads
    // from here on.
    m_bRunning = false;
  }
  void Quit() override {
    // gtk_main_quit has to run inside the loop it ends, so a call from another thread is queued
    // for the engine's thread.
    g_main_context_invoke(
        nullptr,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  // Before Initialize, m_thread is the default id, which matches no running thread.
  bool OnEngineThread() override { return m_thread == std::this_thread::get_id(); }
  IEngineView* CreateView(IEngineViewEvents* events, void* owner, unsigned long parentWindow, int width, int height,
                          const std::wstring& url) override;
  bool SetProxy(const EngineProxy& proxy) override;

  // Runs fn on the engine's thread and waits for it; false when the engine is not running.
  bool Invoke(const std::function<void()>& fn);
  WebKitWebContext* Context() const { return m_context; }
  // The manager belongs to the context and is not released by callers.
  WebKitWebsiteDataManager* DataManager() const { return webkit_web_context_get_website_data_manager(m_context); }

 private:
  std::thread::id m_thread;
  std::atomic<bool> m_bRunning{false};
  WebKitWebContext* m_context = nullptr;
  // The proxy applied last, which SetProxy compares with; read and written on the engine's thread.
  EngineProxy m_proxy;
};

// One web view inside its own toplevel window. The widgets are touched on the engine's thread
// alone, and m_view and m_toplevel are null before Build, after a failed Build and once the window
// is gone, which turns later calls into no-ops.
class GtkView : public IEngineView {
 public:
  GtkView(IEngineViewEvents* events) : m_events(events) {}
  // Close does nothing for a view that is already closed or was never built.
  ~GtkView() override { Close(); }

  bool Build(void* owner, unsigned long parentWindow, int width, int height, const std::wstring& url);

  HWND Window() override { return &m_window; }
  std::wstring URL() override {
    std::wstring url;
    Engine().Invoke([&] {
      if (m_view) url = lunoq::Utf8ToWide(webkit_web_view_get_uri(m_view));
    });
    return url;
  }
  // True means that the load was handed to WebKit, not that the page arrived; a failure comes
  // later through OnLoadFailed or OnTlsError.
  bool LoadURL(const std::wstring& url) override {
    bool ok = false;
    Engine().Invoke([&] {
      if (!m_view) return;
      webkit_web_view_load_uri(m_view, lunoq::WideToUtf8(url).c_str());
      ok = true;
    });
    return ok;
  }
  void Reload() override {
    Run([this] { webkit_web_view_reload(m_view); });
  }
  void StopLoad() override {
    Run([this] { webkit_web_view_stop_loading(m_view); });
  }
  bool CanGoBack() override {
    bool can = false;
    // Stays false when the view is closed or the engine is not running.
    Run([&] { can = webkit_web_view_can_go_back(m_view); });
    return can;
  }
  bool CanGoForward() override {
    bool can = false;
    Run([&] { can = webkit_web_view_can_go_forward(m_view); });
    return can;
  }
  void GoBack() override {
    Run([this] { webkit_web_view_go_back(m_view); });
  }
  void GoForward() override {
    Run([this] { webkit_web_view_go_forward(m_view); });
  }
  void ExecuteScript(const std::wstring& text) override {
    std::string script = lunoq::WideToUtf8(text);
    Run([&] {
      // The length -1 tells WebKit that the text ends at its NUL. No callback is given, so the
      // script's value and its errors are not reported here.
      webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  void Resize(int width, int height) override {
    Run([&] {
      // After reparenting, positions count from the host window's corner, so 0,0 keeps the view
      // aligned with it.
      gtk_window_move(GTK_WINDOW(m_toplevel), 0, 0);
      gtk_window_resize(GTK_WINDOW(m_toplevel), width, height);
      m_window.m_width = width;
      m_window.m_height = height;
    });
  }
  // Closes the view on the engine's thread and waits for that. A second call finds m_toplevel null
  // and returns without another OnViewClosed.
  void Close() override {
    Engine().Invoke([this] {
      if (!m_toplevel) return;
      // The handlers go first, so destroying the window raises no further events on this view and
      // does not enter OnToplevelDestroyed.
      g_signal_handlers_disconnect_by_data(m_view, this);
      g_signal_handlers_disconnect_by_data(m_toplevel, this);
      m_window.m_bAlive = false;
      gtk_widget_destroy(m_toplevel);
      m_toplevel = nullptr;
      m_view = nullptr;
      // Reported last, when the fields already show a closed view.
      m_events->OnViewClosed(this);
    });
  }

 private:
  // m_view is tested on the engine's thread, the one that changes it, so it cannot become null
  // between the test and fn. When the engine is not running, fn is skipped without a sign to the
  // caller.
  void Run(const std::function<void()>& fn) {
    Engine().Invoke([&] {
      if (m_view) fn();
    });
  }
  void Connect();

  // The signal handlers run on the engine's thread, with the view passed as `self` by Connect.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean OnTlsError(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer self);
  static void OnLoadingNotify(GObject*, GParamSpec*, gpointer self);
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void OnToplevelDestroyed(GtkWidget*, gpointer self);

  // Not owned; it must live until the view is closed, because Close and the signal handlers call
  // it.
  IEngineViewEvents* m_events;
  GtkWidget* m_toplevel = nullptr;
  WebKitWebView* m_view = nullptr;
  ViewWindow m_window;
  // Set by the first error of a load and reset when the next one starts, so that one load does not
  // report both an error and an end.
  bool m_bLoadFailed = false;
};

GtkEngine& Engine() {
  // Built at the first call; C++ makes this initialisation happen once even when several threads
  // arrive together.
  static GtkEngine engine;
  return engine;
}

bool GtkEngine::Initialize() {
  // Set before anything else, so OnEngineThread already holds for this thread during the setup.
  m_thread = std::this_thread::get_id();
  // GTK and the engine dispatch on GLib's default context: it must be ours.
  if (!g_main_context_acquire(g_main_context_default())) {
    GetLogFile()->WriteLogW(kLogError, L"GtkEngine: GLib's default main loop belongs to another thread of the host");
    return false;
  }
  // Unlike gtk_init, this form returns FALSE without a display instead of ending the host's
  // process.
  if (!gtk_init_check(nullptr, nullptr)) {
    GetLogFile()->WriteLogW(kLogError, L"GtkEngine: no display for GTK");
    return false;
  }
  // Build needs X11 window ids to reparent a view, so a Wayland display is refused here.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    GetLogFile()->WriteLogW(kLogError, L"GtkEngine: the display is not an X11 display");
    return false;
  }
  // The views live in windows of the host, which the host may destroy
  // before it frees the view (a dialog closed): GTK's later calls on those
  // windows then fail with BadWindow, and GTK would end the whole program
  // for it. Its X errors are trapped for the life of the engine instead.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  std::string extensions = CMyCefApp::RenderExtensionFolder();
  // Nothing of the pages is kept on disk: the session lives in memory.
  m_context = webkit_web_context_new_ephemeral();
  // WebKit reads the folder when it starts a web process, so it has to be set before the first
  // view loads a page.
  webkit_web_context_set_web_extensions_directory(m_context, extensions.c_str());
  // With this policy a bad certificate stops the load and raises the signal that OnTlsError
  // handles.
  webkit_website_data_manager_set_tls_errors_policy(DataManager(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  GetLogFile()->WriteLogW(kLogError, L"GtkEngine: WebKitGTK %u.%u.%u, extensions from %s", webkit_get_major_version(),
                          webkit_get_minor_version(), webkit_get_micro_version(),
                          lunoq::Utf8ToWide(extensions.c_str()).c_str());
  // The loop runs next on this thread, and the engine is given as ready
  // before it does: calls from other threads are queued for it from now on
  // (a call refused here left a map blank when its thread came first).
  m_bRunning = true;
  return true;
}

bool GtkEngine::Invoke(const std::function<void()>& fn) {
  // Runs fn directly, since waiting here for the loop would block the very thread that has to run
  // it. Signal handlers can therefore call view methods.
  if (OnEngineThread()) {
    fn();
    return true;
  }
  if (!m_bRunning) return false;
  // The job lives on the caller's stack, which holds because the caller waits below until fn has
  // run.
  struct Job {
    const std::function<void()>* fn;
    std::promise<void> done;
  } job{&fn, {}};
  // Taken before the job is queued, so both threads do not touch the promise at once.
  std::future<void> done = job.done.get_future();
  // The engine's thread has owned the default context since Initialize, so GLib queues the job for
  // the loop instead of running it on the calling thread.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        (*j->fn)();
        j->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job, nullptr);
  // fn must not wait for the calling thread or for a lock it holds, or both threads would stop for
  // good.
  done.wait();
  return true;
}

// The caller owns the returned view. Null means that the engine is not running or that the host
// window did not take the view.
IEngineView* GtkEngine::CreateView(IEngineViewEvents* events, void* owner, unsigned long parentWindow, int width,
                                   int height, const std::wstring& url) {
  auto* view = new GtkView(events);
  bool ok = false;
  if (!Invoke([&] { ok = view->Build(owner, parentWindow, width, height, url); }) || !ok) {
    // A failed Build leaves m_toplevel null, so the destructor's Close reports nothing.
    delete view;
    return nullptr;
  }
  return view;
}

// Sets the proxy for the whole engine, not for one view; false when the engine is not running.
bool GtkEngine::SetProxy(const EngineProxy& proxy) {
  bool ok = false;
  Invoke([&] {
    // The same scheme, host and port count as done. Credentials play no part here: OnAuthenticate
    // asks for them when the proxy wants them.
    if (proxy.scheme == m_proxy.scheme && proxy.host == m_proxy.host && proxy.port == m_proxy.port) {
      ok = true;
      return;
    }
    std::string host =
        proxy.host.find(':') != std::string::npos && proxy.host.front() != '[' ? "[" + proxy.host + "]" : proxy.host;
    std::string uri = proxy.scheme + "://" + host + ":" + std::to_string(proxy.port);
    // The first null means no default proxy, so only the http and https schemes added below use
    // one.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", uri.c_str());
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", uri.c_str());
    webkit_website_data_manager_set_network_proxy_settings(DataManager(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    m_proxy = proxy;
    ok = true;
  });
  return ok;
}

// Makes the window, moves it into the host's window and starts the first load; runs on the
// engine's thread through CreateView. False leaves the view empty, ready to be deleted.
bool GtkView::Build(void* owner, unsigned long parentWindow, int width, int height, const std::wstring& url) {
  // The context can only be given at construction; it brings the shared in-memory session, the
  // proxy and the extension folder.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", Engine().Context(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  m_toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(m_toplevel), FALSE);
  // A window needs at least one pixel each way, so a host window of 0 x 0 starts as 1 x 1.
  gtk_window_set_default_size(GTK_WINDOW(m_toplevel), width > 0 ? width : 1, height > 0 ? height : 1);
  gtk_container_add(GTK_CONTAINER(m_toplevel), GTK_WIDGET(m_view));
  // Creates the X window without showing it, so its id exists and it can be reparented before it
  // would appear on the desktop.
  gtk_widget_realize(m_toplevel);
  GdkWindow* gdkWindow = gtk_widget_get_window(m_toplevel);
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdkWindow));
  ::Window xid = gdk_x11_window_get_xid(gdkWindow);
  // This inner trap, inside the one held since Initialize, catches the errors of the reparenting
  // alone, so a failure can be told from others.
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdkWindow));
  XReparentWindow(display, xid, parentWindow, 0, 0);
  // X errors arrive late; waiting for the server makes a BadWindow show up before the trap is
  // popped.
  XSync(display, False);
  if (gdk_x11_display_error_trap_pop(gdk_window_get_display(gdkWindow))) {
    GetLogFile()->WriteLogW(kLogError, L"GtkView: the host window %lu cannot take the view", parentWindow);
    // No signal is connected yet, so this destroy reaches none of the handlers.
    gtk_widget_destroy(m_toplevel);
    m_toplevel = nullptr;
    m_view = nullptr;
    return false;
  }
  m_window.m_xid = xid;
  m_window.m_width = width;
  m_window.m_height = height;
  // Set after the id and the size, so a thread that sees the window alive also finds those filled
  // in.
  m_window.m_bAlive = true;
  // Connected before the first load, so none of its events are missed.
  Connect();
  gtk_widget_show_all(m_toplevel);
  gtk_window_move(GTK_WINDOW(m_toplevel), 0, 0);
  // Reported before the load starts, so the receiver knows the view when the first page events
  // come.
  m_events->OnViewCreated(this, owner);
  if (!url.empty()) webkit_web_view_load_uri(m_view, lunoq::WideToUtf8(url).c_str());
  return true;
}

void GtkView::Connect() {
  // `this` is the data of each connection, and Close disconnects by that same pointer.
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), this);
  g_signal_connect(m_view, "notify::is-loading", G_CALLBACK(OnLoadingNotify), this);
  g_signal_connect(m_view, "authenticate", G_CALLBACK(OnAuthenticate), this);
  g_signal_connect(m_view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(m_view, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(m_toplevel, "destroy", G_CALLBACK(OnToplevelDestroyed), this);
}

gboolean GtkView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // A report only: no answer is read, and the navigation goes on.
    view->m_events->OnBeforeBrowse(view, lunoq::Utf8ToWide(webkit_uri_request_get_uri(request)),
                                   webkit_navigation_action_is_user_gesture(action),
                                   webkit_navigation_action_is_redirect(action));
    webkit_policy_decision_use(decision);
    // TRUE tells WebKit that the decision is made; the FALSE at the end leaves other kinds, such
    // as responses, to its default.
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The host has no window for a new page.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkView::OnLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // A new load clears the mark of the one before, or its end would be swallowed.
    view->m_bLoadFailed = false;
    view->m_events->OnLoadStart(view, lunoq::Utf8ToWide(webkit_web_view_get_uri(webView)));
  } else if (event == WEBKIT_LOAD_FINISHED && !view->m_bLoadFailed) {
    // Stays 0 when the main resource or its response is not there.
    int status = 0;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(webView))
      if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
        status = int(webkit_uri_response_get_status_code(response));
    view->m_events->OnLoadEnd(view, lunoq::Utf8ToWide(webkit_web_view_get_uri(webView)), status, true);
  }
}

gboolean GtkView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  // A load that has already reported an error, from here or from OnTlsError, reports no second
  // one.
  if (view->m_bLoadFailed) return TRUE;
  view->m_bLoadFailed = true;
  // Without a GError the code is -1 and the message empty.
  view->m_events->OnLoadError(view, lunoq::Utf8ToWide(uri), error ? error->code : -1,
                              lunoq::Utf8ToWide(error ? error->message : ""));
  // No error page of the engine's own: the host shows what it wants.
  return TRUE;
}

gboolean GtkView::OnTlsError(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  // Sent even if the load already counts as failed; only the OnLoadError below is limited to one a
  // load.
  view->m_events->OnCertificateError(view, lunoq::Utf8ToWide(uri), int(flags));
  if (!view->m_bLoadFailed) {
    view->m_bLoadFailed = true;
    view->m_events->OnLoadError(view, lunoq::Utf8ToWide(uri), int(flags), L"certificate error");
  }
  // The certificate is never accepted.
  return TRUE;
}

void GtkView::OnLoadingNotify(GObject*, GParamSpec*, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  // The signal comes when loading starts and when it stops, and the history state is read afresh
  // each time.
  view->m_events->OnLoadingStateChange(view, webkit_web_view_is_loading(view->m_view),
                                       webkit_web_view_can_go_back(view->m_view),
                                       webkit_web_view_can_go_forward(view->m_view));
}

// Only a proxy's request can be answered with credentials. A server's request is reported and
// cancelled, as is a proxy's when OnProxyAuth returns false. TRUE on both ways keeps WebKit from
// showing its own login dialog.
gboolean GtkView::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  std::wstring host = lunoq::Utf8ToWide(webkit_authentication_request_get_host(request));
  int port = int(webkit_authentication_request_get_port(request));
  std::wstring user, password;
  if (webkit_authentication_request_is_for_proxy(request) &&
      view->m_events->OnProxyAuth(view, host, port, &user, &password)) {
    WebKitCredential* credential =
        webkit_credential_new(lunoq::WideToUtf8(user).c_str(), lunoq::WideToUtf8(password).c_str(),
                              WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
  }
  if (!webkit_authentication_request_is_for_proxy(request)) view->m_events->OnServerAuth(view, host, port);
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean GtkView::OnScriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  // The receiver's answer goes back to WebKit: true means the dialog is dealt with, false lets
  // WebKit show its own.
  return view->m_events->OnScriptDialog(view, lunoq::Utf8ToWide(webkit_script_dialog_get_message(dialog)),
                                        lunoq::Utf8ToWide(webkit_web_view_get_uri(webView)));
}

// Turns a GVariant into a ScriptValue by copying, so the result does not depend on the message.
// The items of an "av" array are boxed and unwrapped by recursion: 1 and 'a' become a list of an
// Integer and a Text. A type not tested here, such as a 64-bit integer, becomes Null.
ScriptValue ValueOf(GVariant* item) {
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(item);
    ScriptValue value = ValueOf(inner);
    // g_variant_get_variant returned a new reference; the list's children below are released for
    // the same reason.
    g_variant_unref(inner);
    return value;
  }
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_BOOLEAN)) return ScriptValue::OfBool(g_variant_get_boolean(item));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_INT32)) return ScriptValue::OfInt(g_variant_get_int32(item));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_DOUBLE)) return ScriptValue::OfDouble(g_variant_get_double(item));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE_STRING))
    return ScriptValue::OfText(lunoq::Utf8ToUtf16(g_variant_get_string(item, nullptr)));
  if (g_variant_is_of_type(item, G_VARIANT_TYPE("av"))) {
    std::vector<ScriptValue> list;
    for (gsize i = 0; i < g_variant_n_children(item); ++i) {
      GVariant* child = g_variant_get_child_value(item, i);
      list.push_back(ValueOf(child));
      g_variant_unref(child);
    }
    return ScriptValue::OfList(std::move(list));
  }
  return ScriptValue::OfNull();
}

gboolean GtkView::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  GVariant* params = webkit_user_message_get_parameters(message);
  // The type is checked before unpacking, because g_variant_get needs a format that fits: function
  // name, main-frame flag, frame address and arguments. Other messages are consumed without
  // effect.
  if (g_strcmp0(webkit_user_message_get_name(message), "lunoq.bridge") != 0 || !params ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE("(sbsav)")))
    return TRUE;
  const char* name = nullptr;
  gboolean mainFrame = FALSE;
  const char* frameUri = nullptr;
  GVariant* list = nullptr;
  // The & strings point into the message and are not freed, while @av hands out a reference of its
  // own, released below.
  g_variant_get(params, "(&sb&s@av)", &name, &mainFrame, &frameUri, &list);
  ScriptValue args = ValueOf(list);
  g_variant_unref(list);
  view->m_events->OnScriptMessage(view, lunoq::Utf8ToWide(name), args.list, mainFrame, lunoq::Utf8ToWide(frameUri));
  return TRUE;
}

// Null refuses the new page, so window.open in the page gives null.
GtkWidget* GtkView::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Runs when the window is destroyed by something other than Close, which disconnects this handler
// first. The web view goes with its window, so both pointers are cleared and later calls skip it.
void GtkView::OnToplevelDestroyed(GtkWidget*, gpointer self) {
  auto* view = static_cast<GtkView*>(self);
  view->m_window.m_bAlive = false;
  view->m_toplevel = nullptr;
  view->m_view = nullptr;
}

}  // namespace

// Gives the one engine of the process, which stays owned here and must not be deleted.
IBrowserEngine* GetBrowserEngine() { return &Engine(); }
