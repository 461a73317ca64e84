// The browser object and the client over the fake engine: navigation state,
// script calls and their answers, the bridge's trust rule, the proxy.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/FakeWindow.h"
#include "BrowserTestUtil.h"
#include "helper/LogFile.h"

namespace {

// The bridge test measures other addresses against this one, port included: 9999 on the same host
// is refused.
constexpr const wchar_t* kPage = L"http://127.0.0.1:4711/page.html";

// Gives each test a browser whose view exists but whose page has not finished loading. Tests that
// need script calls must call Loaded() first, which plays the engine's load end for the main frame
// with status 200.
class BrowserTest : public ::testing::Test {
 protected:
  // The order matters: Create only takes the parent, LoadURL makes the view, and the engine's last
  // view is this one only until another is made.
  void SetUp() override {
    ASSERT_EQ(browser.Create(&parent), 0);
    ASSERT_EQ(browser.LoadURL(kPage), 0);
    view = TheFakeEngine().lastView;
    ASSERT_NE(view, nullptr);
  }
  // Page answers may still be running on threads that use the view and the fixture, so they are
  // joined before the members go.
  void TearDown() override { PageThreads::JoinAll(); }
  void Loaded() { Client()->OnLoadEnd(view, kPage, 200, true); }

  // Declared before the browser, so it is destroyed after it. The view must report 0x4242 as its
  // parent.
  lunoq::FakeWindow parent{320, 240, 0x4242};
  CMyBrowser browser;
  FakeView* view = nullptr;
};

// Calls return 0 for success and 1 for failure. Without a view the navigation calls fail, but
// asking for the window succeeds and hands back null.
TEST(BrowserBeforeView, SlotsNeedTheView) {
  lunoq::FakeWindow parent(100, 100, 7);
  CMyBrowser browser;
  EXPECT_EQ(browser.Create(nullptr), 0);  // any window value; the failure shows at the first load
  EXPECT_EQ(browser.LoadURL(L"http://127.0.0.1/"), 1);
  EXPECT_EQ(browser.Create(&parent), 0);
  // Starts as a real window, so the null below proves that the call wrote it.
  HWND window = &parent;
  EXPECT_EQ(browser.GetBrowserHwnd(&window), 0);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(browser.Reload(), 1);
  EXPECT_EQ(browser.GoBack(), 1);
  EXPECT_EQ(browser.GoForward(), 1);
  EXPECT_EQ(browser.MoveWnd(), 1);
  EXPECT_EQ(browser.Destroy(), 1);
  // Create had accepted this parent, so the failure that follows shows that the window is checked
  // again when a load needs a view.
  parent.Destroy();
  EXPECT_EQ(browser.LoadURL(L"http://127.0.0.1/"), 1);
}

// IsLoadComplete answers 0 once the page is loaded and 1 until then. The end of a sub-frame or a
// main frame ending with 404 leaves it at 1, and Reload sets it back to 1.
TEST_F(BrowserTest, LoadStateFollowsTheMainFrame) {
  EXPECT_EQ(view->parent, 0x4242u);
  EXPECT_EQ(browser.IsLoadComplete(), 1);
  Client()->OnLoadEnd(view, kPage, 200, false);  // a sub-frame
  EXPECT_EQ(browser.IsLoadComplete(), 1);
  Client()->OnLoadEnd(view, kPage, 404, true);
  EXPECT_EQ(browser.IsLoadComplete(), 1);
  // Resized after the view was made, so the 400 by 300 found below can only come from the fitting
  // at load end, not from the first size of 320 by 240.
  parent.SetSize(400, 300);
  Loaded();
  EXPECT_EQ(browser.IsLoadComplete(), 0);
  int w = 0, h = 0;
  view->window.GetClientSize(&w, &h);
  EXPECT_EQ(w, 400);  // fitted to the parent at load end
  EXPECT_EQ(h, 300);
  EXPECT_EQ(browser.Reload(), 0);
  EXPECT_EQ(browser.IsLoadComplete(), 1);
  EXPECT_EQ(view->reloads, 1);
  EXPECT_EQ(browser.GoBack(), 1);  // empty history
  view->canGoBack = true;
  EXPECT_EQ(browser.GoBack(), 0);
  EXPECT_EQ(browser.LoadURL(L"http://127.0.0.1:4711/b"), 0);
  EXPECT_EQ(view->loads.back(), L"http://127.0.0.1:4711/b");  // same view
  EXPECT_EQ(TheFakeEngine().lastView, view);
}

TEST_F(BrowserTest, SynchronousCallsGetEachValueKind) {
  Loaded();
  struct Case {
    ScriptValue value;
    uint16_t vt;
  } cases[] = {{Text16(L"text"), VT_BSTR},
               {ScriptValue::OfInt(42), VT_INT},
               {ScriptValue::OfDouble(0.25), VT_R8},
               {ScriptValue::OfBool(true), VT_BOOL},
               {ScriptValue::OfNull(), VT_NULL}};
  for (auto& c : cases) {
    AnswerWith(view, c.value);
    // The string variant owns its text and is cleared at the end of each round; the integer owns
    // nothing.
    VARIANT args[2] = {MakeIntVariant(5, VT_I4), MakeStringVariant(std::wstring_view(L"x"))};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(browser.CallJScriptFunc(L"func", 2, args, &result), 0);
    EXPECT_EQ(result.vt, c.vt);
    if (c.vt == VT_BSTR) {
      EXPECT_EQ(VariantText(result), L"text");
    }
    if (c.vt == VT_INT) {
      EXPECT_EQ(result.intVal, 42);
    }
    if (c.vt == VT_BOOL) {
      // True arrives as 1, not as the usual VARIANT_TRUE of -1, so code that compares with
      // VARIANT_TRUE would miss it.
      EXPECT_EQ(result.boolVal, 1);
    }
    VariantClear(&result);
    VariantClear(&args[1]);
  }
  // The page ran the call with the numbers quoted, wrapped with a call counter.
  auto scripts = view->Scripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_TRUE(scripts[0].starts_with(L"jsFuncCallback(func('5','x'), '")) << lunoq::WideToUtf8(scripts[0]);
}

TEST_F(BrowserTest, ScriptCallFailures) {
  VARIANT result;
  VariantInit(&result);
  // A double is no accepted argument. The page is not loaded here either, yet the argument's own
  // error comes back, so arguments are checked before the load state.
  VARIANT real = MakeDoubleVariant(1.5);
  EXPECT_EQ(browser.CallJScriptFunc(L"f", 1, &real, &result), kBadScriptArgument);
  EXPECT_EQ(browser.AsyncCallJScriptFunc(L"f", 1, &real, nullptr, nullptr), kBadScriptArgument);
  EXPECT_EQ(browser.CallJScriptFunc(L"f", 0, nullptr, &result), 1);  // not loaded yet
  EXPECT_TRUE(view->Scripts().empty());
}

TEST_F(BrowserTest, TimedOutCallFailsAndItsLateAnswerIsDropped) {
  Loaded();
  std::wstring lateId;
  // The page notes the call's tag and never answers, so the call waits out its full time.
  view->onScript = [&](const std::wstring& script) { lateId = CallTags(script).at(0); };
  // The -1 is a marker: a call that times out must leave the caller's result as it was.
  VARIANT result = MakeIntVariant(-1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(browser.CallJScriptFunc(L"slow", 0, nullptr, &result), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CMyBrowser::kScriptAnswerMs));
  EXPECT_EQ(result.vt, VT_INT);  // untouched
  EXPECT_EQ(result.intVal, -1);

  // The next call's page answers late for the old call first, then for its own.
  view->onScript = [&](const std::wstring& script) {
    std::wstring id = CallTags(script).at(0);
    // The answers come from another thread because this one is waiting inside CallJScriptFunc. The
    // tag is captured by value, since the handler can return before they are sent.
    PageThreads::Start([=, this] {
      // Four answers arrive and one counts: the first carries the expired tag, the second a tag no
      // call has, the third the right one, and the fourth repeats a tag already used up.
      PageSends(view, L"jsFuncCallback", {Text16(L"late"), Text16(lateId)});
      PageSends(view, L"jsFuncCallback", {Text16(L"guess"), Text16(L"999")});
      PageSends(view, L"jsFuncCallback", {Text16(L"own"), Text16(id)});
      PageSends(view, L"jsFuncCallback", {Text16(L"second"), Text16(id)});
    });
  };
  EXPECT_EQ(browser.CallJScriptFunc(L"next", 0, nullptr, &result), 0);
  EXPECT_EQ(VariantText(result), L"own");
  VariantClear(&result);
}

// Collects the answers of asynchronous calls. The callback is a plain function, so the object's
// address travels as the user pointer and is cast back here; the object must outlive every pending
// call.
struct AsyncAnswers {
  std::mutex lock;
  std::vector<std::wstring> texts;
  static void Done(const VARIANT* first, void* user) {
    auto* self = static_cast<AsyncAnswers*>(user);
    // Keeps appends whole if answers arrive on more than one thread.
    std::lock_guard<std::mutex> guard(self->lock);
    self->texts.push_back(VariantText(*first));
  }
};

// An asynchronous call has two tags, and an answer must bring both, as text, to reach the
// callback. Each call is answered once, and the results are kept in order of arrival, not of
// calling.
TEST_F(BrowserTest, AsynchronousCallsAnswerOnlyTheirOwnTags) {
  Loaded();
  AsyncAnswers answers;
  EXPECT_EQ(browser.AsyncCallJScriptFunc(L"a", 0, nullptr, &answers, &AsyncAnswers::Done), 0);
  EXPECT_EQ(browser.AsyncCallJScriptFunc(L"b", 0, nullptr, &answers, &AsyncAnswers::Done), 0);
  EXPECT_EQ(browser.AsyncCallJScriptFunc(L"c", 0, nullptr, &answers, nullptr), 0);
  auto scripts = view->Scripts();
  ASSERT_EQ(scripts.size(), 3u);
  auto tagsA = CallTags(scripts[0]), tagsB = CallTags(scripts[1]);
  ASSERT_EQ(tagsA.size(), 2u);
  ASSERT_EQ(tagsB.size(), 2u);
  EXPECT_EQ(scripts[2], L"c()");  // no callback: the call runs unwrapped
  // The page sees counters, never the host's pointers.
  std::wostringstream pointer;
  pointer << std::hex << std::uppercase << reinterpret_cast<uintptr_t>(&answers);
  EXPECT_EQ(scripts[0].find(pointer.str()), std::wstring::npos);

  // The first tag is right and the second wrong. The message is dropped without using up the call,
  // since the true answer for A still gets through later.
  PageSends(view, L"jsFuncCallback", {Text16(L"forged"), Text16(tagsA[0]), Text16(L"12345")});
  PageSends(view, L"jsFuncCallback", {Text16(L"B"), Text16(tagsB[0]), Text16(tagsB[1])});
  PageSends(view, L"jsFuncCallback", {Text16(L"A"), Text16(tagsA[0]), Text16(tagsA[1])});
  PageSends(view, L"jsFuncCallback", {Text16(L"again"), Text16(tagsA[0]), Text16(tagsA[1])});
  // Numbers in place of text tags match no call, so this is dropped as well.
  PageSends(view, L"jsFuncCallback", {Text16(L"not text"), ScriptValue::OfInt(1), ScriptValue::OfInt(2)});
  EXPECT_EQ(answers.texts, (std::vector<std::wstring>{L"B", L"A"}));
}

TEST_F(BrowserTest, BridgeOnlyForTheMainFrameOfAnAllowedPage) {
  Loaded();
  CallRecorder native;
  browser.SetJSNativeFuncInvokeCB(&native, &CallRecorder::Record);
  // The last argument says that the message does not come from the main frame, which is enough to
  // refuse it.
  PageSends(view, L"fromSubFrame", {ScriptValue::OfInt(1)}, false);
  PageSends(view, L"otherOrigin", {ScriptValue::OfInt(1)}, true, L"http://127.0.0.1:9999/evil.html");
  PageSends(view, L"x",
            {ScriptValue::OfInt(1), Text16(L"a"), ScriptValue::OfBool(true), ScriptValue::OfDouble(2.5),
             ScriptValue::OfList({ScriptValue::OfInt(3)})});
  ASSERT_EQ(native.Count(), 1u);
  auto& call = native.At(0);
  EXPECT_EQ(call.name, L"x");
  ASSERT_EQ(call.args.size(), 5u);
  EXPECT_EQ(call.args[0].vt, VT_INT);
  EXPECT_EQ(call.args[1].vt, VT_BSTR);
  EXPECT_EQ(call.args[2].vt, VT_BOOL);
  EXPECT_EQ(call.args[3].vt, VT_R8);
  // A list has no variant form here. It arrives as an empty value and keeps its place, so the
  // count stays at five.
  EXPECT_EQ(call.args[4].vt, VT_EMPTY);
  EXPECT_TRUE(call.resultGiven);

  // Files: only from the folder of a file the host loaded, or a trusted folder.
  EXPECT_TRUE(browser.IsBridgeAllowed(L"http://127.0.0.1:4711/other.html", true));
  EXPECT_FALSE(browser.IsBridgeAllowed(L"file:///tmp/x.html", true));
  // Called on the class, so the trust is not tied to this one browser.
  CMyBrowser::AddTrustedFolder("/opt/lunoq/Map");
  EXPECT_TRUE(browser.IsBridgeAllowed(L"file:///opt/lunoq/Map/google/gmap.html", true));
  // The text begins with the trusted folder, but ".." leads out of it to /opt/lunoq/secret.html,
  // so comparing beginnings alone would let it in.
  EXPECT_FALSE(browser.IsBridgeAllowed(L"file:///opt/lunoq/Map/../secret.html", true));
  // "Mapx" also begins with "Map"; a match has to end at a folder boundary.
  EXPECT_FALSE(browser.IsBridgeAllowed(L"file:///opt/lunoq/Mapx/a.html", true));
  EXPECT_FALSE(browser.IsBridgeAllowed(L"file:///opt/lunoq/Map/google/gmap.html", false));
}

TEST_F(BrowserTest, ProxyIsCheckedAndItsPasswordNeverLogged) {
  auto& proxies = TheFakeEngine().proxies;
  // The engine is shared between tests and may hold earlier proxies, so counts are taken relative
  // to this one.
  size_t before = proxies.size();
  // Ports run from 1 to 65535, and the two calls try the values just outside.
  EXPECT_EQ(browser.SetProxyServer(0, 0, L"127.0.0.1", L"u", L"pw"), 1);
  EXPECT_EQ(browser.SetProxyServer(0, 65536, L"127.0.0.1", L"u", L"pw"), 1);
  // A semicolon separates entries in the proxy text, so a host containing one could smuggle in a
  // second entry.
  EXPECT_EQ(browser.SetProxyServer(0, 8080, L"h;x", L"u", L"pw"), 1);
  EXPECT_EQ(proxies.size(), before);
  EXPECT_EQ(browser.SetProxyServer(1, 8080, L"Proxy.Local", L"user", L"Sekrit-Pass"), 0);
  ASSERT_EQ(proxies.size(), before + 1);
  EXPECT_EQ(proxies.back().scheme, "https");
  EXPECT_EQ(proxies.back().host, "Proxy.Local");
  EXPECT_EQ(proxies.back().port, 8080);

  std::wstring user, password;
  // The host was set as "Proxy.Local" and is asked for in lower case: the comparison ignores case.
  // Another host or port gets no credentials.
  EXPECT_TRUE(Client()->OnProxyAuth(view, L"proxy.local", 8080, &user, &password));
  EXPECT_EQ(user, L"user");
  EXPECT_EQ(password, L"Sekrit-Pass");
  EXPECT_FALSE(Client()->OnProxyAuth(view, L"other", 8080, &user, &password));
  EXPECT_FALSE(Client()->OnProxyAuth(view, L"proxy.local", 8081, &user, &password));

  EXPECT_EQ(browser.SetProxyServer(3, 8080, L"h", L"", L""), 0);  // another type sets no proxy
  EXPECT_EQ(proxies.size(), before + 1);

  std::ifstream log(GetLogFile()->CurrentFileName());
  std::stringstream text;
  text << log.rdbuf();
  // Finding the call's name proves that the log was written and read, without which the missing
  // password would prove nothing.
  EXPECT_NE(text.str().find("SetProxyServer"), std::string::npos);
  EXPECT_EQ(text.str().find("Sekrit-Pass"), std::string::npos);
}

// The left side of each entry is the kind of address being fetched, the right side the proxy for
// it. The type picks only the proxy's own scheme, so http and https pages share one proxy. An
// unknown type gives an empty text.
TEST(ProxyServerText, PerType) {
  EXPECT_EQ(CMyCefClient::ProxyServerText(0, L"h", 1), L"http=http://h:1;https=http://h:1");
  EXPECT_EQ(CMyCefClient::ProxyServerText(1, L"h", 8080), L"http=https://h:8080;https=https://h:8080");
  EXPECT_EQ(CMyCefClient::ProxyServerText(2, L"h", 1080), L"http=socks://h:1080;https=socks://h:1080");
  EXPECT_EQ(CMyCefClient::ProxyServerText(3, L"h", 1), L"");
}

TEST_F(BrowserTest, EventsReachTheHostWithTheirArguments) {
  CallRecorder events;
  browser.SetBrowserEventCB(&events, &CallRecorder::Record);
  Client()->OnBeforeBrowse(view, kPage, true, false);
  Client()->OnLoadStart(view, kPage);
  Client()->OnLoadError(view, L"http://127.0.0.1:1/", -102, L"refused");
  Client()->OnLoadingStateChange(view, false, true, false);
  ASSERT_EQ(events.Names(),
            (std::vector<std::wstring>{L"OnBeforeBrowse", L"OnLoadStart", L"OnLoadError", L"OnLoadingStateChange"}));
  EXPECT_FALSE(events.At(0).resultGiven);  // a plain browser passes no result
  EXPECT_EQ(events.At(0).args[1].boolVal, 1);
  EXPECT_EQ(events.At(0).args[2].boolVal, 0);
  EXPECT_EQ(events.At(2).args[1].intVal, -102);
  EXPECT_EQ(events.At(3).args.size(), 4u);

  // A view whose window has gone is not found: its events are dropped.
  view->window.Destroy();
  Client()->OnLoadStart(view, kPage);
  EXPECT_EQ(events.Count(), 4u);
}

TEST_F(BrowserTest, MapServiceAlertIsReloadedOnlyAmongTheFirstTen) {
  size_t loads = view->loads.size();
  EXPECT_FALSE(Client()->OnScriptDialog(view, L"hello", kPage));
  EXPECT_TRUE(Client()->OnScriptDialog(view, L"x 百度未授权使用地图API y", kPage));
  EXPECT_EQ(view->loads.size(), loads + 1);
  // Every dialog counts, whatever its text. Two came before and these ten make twelve, so the
  // alert below is the thirteenth and is no longer handled.
  for (int i = 0; i < 10; ++i) Client()->OnScriptDialog(view, L"other", kPage);
  EXPECT_FALSE(Client()->OnScriptDialog(view, L"百度未授权使用地图API", kPage));
}

TEST_F(BrowserTest, DestroyClosesOnce) {
  HWND window = nullptr;
  ASSERT_EQ(browser.GetBrowserHwnd(&window), 0);
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(browser.Destroy(), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(browser.Destroy(), 1);
  EXPECT_EQ(browser.LoadURL(kPage), 0);  // a new view in the same parent
  // The parent still stands, so the browser can be used again after Destroy, but pointers to the
  // old view no longer name its current one.
  EXPECT_NE(TheFakeEngine().lastView, view);
}

}  // namespace
