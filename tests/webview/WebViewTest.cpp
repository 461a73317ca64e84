// webview.so under X: a Qt host window, pages from loopback servers, events,
// script calls both ways, the proxy and certificate errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <glib.h>

#include "BrowserApi.h"
#include "CallRecorder.h"
#include "QtHost.h"
#include "TestServers.h"
#include "platform/Codepage.h"
#include "support/FakeWindow.h"

// GTK, GLib's type system and the engine keep allocations for the life of
// the process; the leak check at exit would only list those.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::string BuildDir() {
  const char* dir = std::getenv("LUNOQ_BUILD_DIR");
  return dir ? std::string(dir) + "/" : std::string("./");
}

BrowserApi& Api() {
  static BrowserApi api;
  if (!api.module) api.Load(std::string(LUNOQ_PROGRAM_FOLDER) + "/webview.so");
  return api;
}

const time_t g_programStart = time(nullptr);

// Everything the plug-in logged since this program started (the logger
// writes below the executable's folder).
std::string WebviewLog() {
  std::string folder = std::string(LUNOQ_BUILD_DIR_TESTS) + "/Log/";
  std::string all;
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + name;
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        walk(path + "/");
      } else if (name.starts_with("webview") && st.st_mtime >= g_programStart) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
      }
    }
    closedir(d);
  };
  walk(folder);
  return all;
}

// A loopback port nothing listens on: bound by the system's choice, then closed.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::wstring W(const std::string& s) { return lunoq::Utf8ToWide(s); }

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (DISPLAY is unset)";
    TestApplication();
    ASSERT_TRUE(Api().module) << Api().missing;
    ASSERT_TRUE(servers.Start()) << "the loopback test servers did not start";
    host = std::make_unique<QtHostWindow>(320, 240);
    ASSERT_EQ(Api().PLUGIN_BROWSER_CreateBrowser(host.get(), &browser), 0);
    Api().PLUGIN_BROWSER_SetBrowserEventCB(browser, &events, &CallRecorder::Record);
    Api().PLUGIN_BROWSER_SetJSNativeFuncInvokeCB(browser, &native, &CallRecorder::Record);
  }
  void TearDown() override {
    if (browser) Api().PLUGIN_BROWSER_DestroyBrowser(browser);
    PumpFor(100);
  }
  // Index of the first event `name` at or after `from` whose first argument is `url`, or -1.
  int FindEvent(const std::wstring& name, const std::wstring& url, size_t from = 0) {
    for (size_t i = from; i < events.Count(); ++i) {
      auto& e = events.At(i);
      if (e.name == name && (url.empty() || (!e.args.empty() && VariantText(e.args[0]) == url))) return int(i);
    }
    return -1;
  }
  bool WaitEvent(const std::wstring& name, const std::wstring& url, size_t from = 0, int ms = 20000) {
    return WaitUntil([&] { return FindEvent(name, url, from) >= 0; }, ms);
  }
  bool LoadAndWait(const std::wstring& url) {
    size_t from = events.Count();
    return Api().PLUGIN_BROWSER_LoadURL(browser, url.c_str()) == 0 && WaitEvent(L"OnLoadEnd", url, from) &&
           WaitUntil([&] { return Api().PLUGIN_BROWSER_IsLoadComplete(browser) == 0; }, 5000);
  }
  // The host window once its middle shows `colour` (the engine paints a little after load end).
  QImage GrabShowing(unsigned colour) {
    QImage shot;
    WaitUntil(
        [&] {
          shot = host->Grab();
          return PixelAt(shot, shot.width() / 2, shot.height() / 2) == colour;
        },
        10000);
    return shot;
  }
  // A synchronous call run off the Qt thread, with Qt's events kept going.
  int Call(const wchar_t* func, std::vector<VARIANT> args, VARIANT* result) {
    std::atomic<int> rc{-1};
    std::thread t(
        [&] { rc = Api().PLUGIN_BROWSER_CallJScriptFunc(browser, func, int(args.size()), args.data(), result); });
    WaitUntil([&] { return rc >= 0; }, 5000);
    t.join();
    for (auto& v : args) VariantClear(&v);
    return rc;
  }

  TestServers servers;
  std::unique_ptr<QtHostWindow> host;
  IPluginBrowser* browser = nullptr;
  CallRecorder events;
  CallRecorder native;
};

TEST(WebViewExports, TableAndNullHandles) {
  ASSERT_TRUE(Api().module) << Api().missing;
  EXPECT_EQ(Api().PLUGIN_BROWSER_GoBack(nullptr), 1);
  EXPECT_EQ(Api().PLUGIN_BROWSER_LoadURL(nullptr, L"about:blank"), 1);
  EXPECT_EQ(Api().PLUGIN_BROWSER_DestroyBrowser(nullptr), 1);
  IPluginBrowser* out = nullptr;
  EXPECT_EQ(Api().PLUGIN_BROWSER_CreateBrowser(nullptr, &out), 1);
  EXPECT_EQ(Api().PLUGIN_BROWSER_UnInitialize(), 0);
}

TEST_F(WebViewTest, PagesLoadWithTheirEventsAndHistory) {
  std::wstring red = servers.Url("http", "/page?bg=ff0000&title=red");
  ASSERT_TRUE(LoadAndWait(red));
  int before = FindEvent(L"OnBeforeBrowse", red);
  ASSERT_GE(before, 0);
  EXPECT_EQ(events.At(before).args.at(1).vt, VT_BOOL);
  EXPECT_EQ(events.At(before).args.at(1).boolVal, 0);  // the host's load, no user gesture
  EXPECT_EQ(events.At(before).args.at(2).boolVal, 0);
  int start = FindEvent(L"OnLoadStart", red);
  int end = FindEvent(L"OnLoadEnd", red);
  ASSERT_GE(start, 0);
  EXPECT_LT(before, start);
  EXPECT_LT(start, end);
  EXPECT_EQ(events.At(end).args.at(1).intVal, 200);
  EXPECT_GE(FindEvent(L"OnLoadingStateChange", L""), 0);

  // The page is drawn inside the host window, fitted to its client area.
  QImage shot = GrabShowing(0xff0000u);
  shot.save(QString::fromStdString(BuildDir() + "webview_host.png"));
  EXPECT_EQ(PixelAt(shot, 160, 120), 0xff0000u);
  EXPECT_EQ(PixelAt(shot, 315, 235), 0xff0000u);

  std::wstring missing = servers.Url("http", "/nothing-here");
  size_t from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_LoadURL(browser, missing.c_str()), 0);
  ASSERT_TRUE(WaitEvent(L"OnLoadEnd", missing, from));
  EXPECT_EQ(events.At(FindEvent(L"OnLoadEnd", missing, from)).args.at(1).intVal, 404);
  EXPECT_EQ(Api().PLUGIN_BROWSER_IsLoadComplete(browser), 1);

  // A redirect is announced with its flag.
  from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_LoadURL(browser, servers.Url("http", "/redirect").c_str()), 0);
  std::wstring blue = servers.Url("http", "/page?bg=0000ff&title=redirected");
  ASSERT_TRUE(WaitEvent(L"OnLoadEnd", blue, from));
  int redirect = FindEvent(L"OnBeforeBrowse", blue, from);
  ASSERT_GE(redirect, 0);
  EXPECT_EQ(events.At(redirect).args.at(2).boolVal, 1);

  from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_GoBack(browser), 0);
  ASSERT_TRUE(WaitEvent(L"OnLoadEnd", missing, from));
  from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_GoForward(browser), 0);
  ASSERT_TRUE(WaitEvent(L"OnLoadEnd", blue, from));
  from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_Reload(browser), 0);
  ASSERT_TRUE(WaitEvent(L"OnLoadEnd", blue, from));
  EXPECT_EQ(Api().PLUGIN_BROWSER_GoForward(browser), 1);  // nothing ahead

  // A refused port gives the load error with its code and URL.
  std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/";
  from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_LoadURL(browser, refused.c_str()), 0);
  ASSERT_TRUE(WaitEvent(L"OnLoadError", refused, from)) << [&] {
    std::string seen;
    for (size_t i = from; i < events.Count(); ++i)
      seen += lunoq::WideToUtf8(events.At(i).name + L" " +
                                (events.At(i).args.empty() ? L"" : VariantText(events.At(i).args[0]))) +
              "\n";
    return seen;
  }();
  auto& error = events.At(FindEvent(L"OnLoadError", refused, from));
  EXPECT_EQ(error.args.at(1).vt, VT_INT);
  EXPECT_NE(error.args.at(1).intVal, 0);
  EXPECT_FALSE(VariantText(error.args.at(2)).empty());

  // The host window grows: MoveWnd fits the view to it.
  host->Resize(400, 300);
  PumpFor(100);
  EXPECT_EQ(Api().PLUGIN_BROWSER_MoveWnd(browser), 0);
  HWND own = nullptr;
  ASSERT_EQ(Api().PLUGIN_BROWSER_GetBrowserHwnd(browser, &own), 0);
  ASSERT_TRUE(IsWindow(own));
  int w = 0, h = 0;
  own->GetClientSize(&w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);

  // Destroyed, its window goes at once; the object itself later, on the deleter.
  EXPECT_EQ(Api().PLUGIN_BROWSER_DestroyBrowser(browser), 0);
  EXPECT_FALSE(IsWindow(own));
  browser = nullptr;
}

// A host that destroys its window before it frees the view (a dialog
// closed): the X window under the view goes with it, and the engine's later
// calls on it fail; the program goes on.
TEST_F(WebViewTest, AHostWindowGoneBeforeItsViewEndsNothing) {
  ASSERT_TRUE(LoadAndWait(servers.Url("http", "/page?bg=00ff00&title=green")));
  // The native window only (the handle object stays), and the view freed
  // before the engine has heard of it.
  host->Widget().windowHandle()->destroy();
  EXPECT_EQ(Api().PLUGIN_BROWSER_DestroyBrowser(browser), 0);
  browser = nullptr;
  PumpFor(300);
  // Still here, and the engine still makes views.
  host = std::make_unique<QtHostWindow>(320, 240);
  ASSERT_EQ(Api().PLUGIN_BROWSER_CreateBrowser(host.get(), &browser), 0);
  Api().PLUGIN_BROWSER_SetBrowserEventCB(browser, &events, &CallRecorder::Record);
  EXPECT_TRUE(LoadAndWait(servers.Url("http", "/page?bg=0000ff&title=blue")));
}

TEST_F(WebViewTest, ScriptCallsBothWays) {
  ASSERT_TRUE(LoadAndWait(servers.Url("http", "/script")));
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(L"getText", {MakeIntVariant(5, VT_I4), MakeStringVariant(std::wstring_view(L"it's \\ x"))}, &result),
            0);
  EXPECT_EQ(VariantText(result), L"got 5|it's \\ x");
  VariantClear(&result);
  EXPECT_EQ(Call(L"getInt", {}, &result), 0);
  EXPECT_EQ(result.vt, VT_INT);
  EXPECT_EQ(result.intVal, 42);
  EXPECT_EQ(Call(L"getDouble", {}, &result), 0);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 2.5);
  EXPECT_EQ(Call(L"getBool", {}, &result), 0);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(Call(L"getNull", {}, &result), 0);
  EXPECT_EQ(result.vt, VT_NULL);
  result = MakeIntVariant(-1);
  EXPECT_EQ(Call(L"nothing", {}, &result), 0);
  EXPECT_EQ(result.vt, VT_NULL);

  // Past the time-out: a failure with the result untouched; the late answer
  // does not become the next call's.
  result = MakeIntVariant(-1);
  EXPECT_EQ(Call(L"slow", {}, &result), 1);
  EXPECT_EQ(result.vt, VT_INT);
  EXPECT_EQ(result.intVal, -1);
  EXPECT_EQ(Call(L"getInt", {}, &result), 0);
  EXPECT_EQ(result.vt, VT_INT);
  EXPECT_EQ(result.intVal, 42);

  struct Async {
    std::atomic<int> calls{0};
    std::wstring text;
    static void Done(const VARIANT* first, void* user) {
      auto* self = static_cast<Async*>(user);
      self->text = VariantText(*first);
      ++self->calls;
    }
  } async;
  VARIANT args[2] = {MakeStringVariant(std::wstring_view(L"a")), MakeStringVariant(std::wstring_view(L"b"))};
  EXPECT_EQ(Api().PLUGIN_BROWSER_AsyncCallJScriptFunc(browser, L"getText", 2, args, &async, &Async::Done), 0);
  VariantClear(&args[0]);
  VariantClear(&args[1]);
  ASSERT_TRUE(WaitUntil([&] { return async.calls == 1; }, 30000));
  EXPECT_EQ(async.text, L"got a|b");

  // The page's calls reach the host with their typed arguments.
  EXPECT_EQ(Call(L"sendTyped", {}, &result), 0);
  VariantClear(&result);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (auto& n : native.Names())
          if (n == L"typed") return true;
        return false;
      },
      30000));
  EXPECT_EQ(Call(L"probe", {}, &result), 0);
  EXPECT_EQ(VariantText(result), L"undefined");  // the bridge functions return nothing
  VariantClear(&result);
  EXPECT_EQ(Call(L"sendWrongShapes", {}, &result), 0);
  VariantClear(&result);
  ASSERT_TRUE(WaitUntil([&] { return native.Count() >= 3; }, 30000));
  PumpFor(400);  // the iframe had its chances as well

  std::vector<std::wstring> names = native.Names();
  EXPECT_EQ(names, (std::vector<std::wstring>{L"typed", L"callbackObj_getStatus", L"probe", L"callbackObj_getStatus"}));
  auto& typed = native.At(0);
  ASSERT_EQ(typed.args.size(), 5u);
  EXPECT_EQ(typed.args[0].vt, VT_INT);
  EXPECT_EQ(typed.args[0].intVal, 1);
  EXPECT_EQ(VariantText(typed.args[1]), L"a");
  EXPECT_EQ(typed.args[2].vt, VT_BOOL);
  EXPECT_EQ(typed.args[3].vt, VT_R8);
  EXPECT_EQ(typed.args[4].vt, VT_EMPTY);  // a nested list has no VARIANT form
  auto& status = native.At(1);
  ASSERT_EQ(status.args.size(), 1u);
  EXPECT_EQ(status.args[0].intVal, 7);
  auto& probe = native.At(2);
  ASSERT_EQ(probe.args.size(), 4u);
  EXPECT_EQ(VariantText(probe.args[0]), L"boolean");
  EXPECT_EQ(probe.args[1].boolVal, 1);
  EXPECT_EQ(VariantText(probe.args[2]), L"function");
  EXPECT_EQ(VariantText(probe.args[3]), L"undefined");  // the native sender is not global

  // The iframe of the other origin was refused, and the refusal logged.
  std::string log = WebviewLog();
  EXPECT_NE(log.find("refused fromFrame from sub frame"), std::string::npos);
  // Script texts are not logged, only the function names.
  EXPECT_EQ(log.find("it's"), std::string::npos);
}

TEST_F(WebViewTest, ProxyWithCredentialsSetAtRunTime) {
  ASSERT_TRUE(LoadAndWait(servers.Url("http", "/page?bg=ffffff")));
  std::wstring user = W(servers.Text("proxyUser")), password = W(servers.Text("proxyPassword"));
  EXPECT_EQ(Api().PLUGIN_BROWSER_SetProxyServer(browser, 0, 70000, L"127.0.0.1", user.c_str(), password.c_str()), 1);
  EXPECT_EQ(Api().PLUGIN_BROWSER_SetProxyServer(browser, 0, servers.Port("proxy"), L"127.0.0.1", user.c_str(),
                                                password.c_str()),
            0);
  // Only the proxy knows this host.
  ASSERT_TRUE(LoadAndWait(L"http://proxied.lunoq.test/page"));
  QImage shot = GrabShowing(0x00c000u);
  shot.save(QString::fromStdString(BuildDir() + "webview_proxy.png"));
  EXPECT_EQ(PixelAt(shot, 160, 120), 0x00c000u);
  EXPECT_EQ(WebviewLog().find(servers.Text("proxyPassword")), std::string::npos);
}

TEST_F(WebViewTest, SelfSignedCertificateFailsTheLoad) {
  std::wstring url = servers.Url("https", "/page?bg=ff00ff");
  size_t from = events.Count();
  ASSERT_EQ(Api().PLUGIN_BROWSER_LoadURL(browser, url.c_str()), 0);
  ASSERT_TRUE(WaitEvent(L"OnLoadError", url, from));
  EXPECT_EQ(FindEvent(L"OnLoadEnd", url, from), -1);
  EXPECT_EQ(Api().PLUGIN_BROWSER_IsLoadComplete(browser), 1);
  EXPECT_NE(WebviewLog().find("OnCertificateError"), std::string::npos);
}

// An engine that cannot start fails creation instead of handing out a
// browser that never shows anything: without a display, and when the host
// keeps GLib's default main loop to itself (as Qt's GLib dispatcher does).
// Run in child processes, because the engine starts once per process.
TEST(WebViewStart, FailedEngineStartFailsCreation) {
  if (const char* mode = std::getenv("LUNOQ_WEBVIEW_START_CHILD")) {
    if (std::string(mode) == "glib") {
      ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    }
    lunoq::FakeWindow window(100, 100, 1);
    IPluginBrowser* browser = nullptr;
    ASSERT_TRUE(Api().module) << Api().missing;
    EXPECT_EQ(Api().PLUGIN_BROWSER_CreateBrowser(&window, &browser), 1);
    EXPECT_EQ(browser, nullptr);
    return;
  }
  std::string self = std::string(LUNOQ_BUILD_DIR_TESTS) + "/webview_tests";
  std::string run = "' --gtest_filter=WebViewStart.FailedEngineStartFailsCreation >/dev/null 2>&1";
  std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY LUNOQ_WEBVIEW_START_CHILD=display '" + self + run;
  int status = std::system(noDisplay.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << noDisplay;
  if (std::getenv("DISPLAY")) {
    std::string hostLoop = "env LUNOQ_WEBVIEW_START_CHILD=glib '" + self + run;
    status = std::system(hostLoop.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hostLoop;
  }
}

}  // namespace
