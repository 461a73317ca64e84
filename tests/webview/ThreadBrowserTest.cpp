// The threaded browser, the call workers and the exports over the fake engine.
#include <gtest/gtest.h>

#include <atomic>

#include "support/FakeWindow.h"
#include "BrowserTestUtil.h"
#include "CallQueue.h"
#include "ThreadBrowser.h"

namespace {

// Nothing has to listen on this port: the fake view only records the URLs it is given.
constexpr const wchar_t* kPage = L"http://127.0.0.1:4712/";

// Call returns its task's value, or kNotRun when the task was refused or discarded, so that no
// caller is left waiting on a stopped worker.
TEST(CallQueue, RefusedOrDroppedTasksReleaseTheirCaller) {
  CMyFuncCaller caller;
  EXPECT_EQ(caller.Call([] { return 0; }), TCallable::kNotRun);  // stopped: refused
  caller.Start();
  EXPECT_EQ(caller.Call([] { return 7; }), 7);
  // A call made on the worker must not wait behind the task that makes it, or neither would ever
  // finish.
  EXPECT_EQ(caller.Call([&] { return caller.Call([] { return 3; }); }), 3);  // from the worker itself
  std::atomic<bool> release{false};
  // Keeps the worker busy until `release` is set, so the waiter's call has to stay in the queue.
  ASSERT_TRUE(caller.Post([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  std::thread waiter([&] { EXPECT_EQ(caller.Call([] { return 0; }), TCallable::kNotRun); });
  // Time for the waiter to queue its call. Stopped sooner, the worker would refuse it, which also
  // gives kNotRun but tests the first case again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  caller.Stop();  // the queued call is discarded unrun and its waiter released
  // Stop has returned while the first task still spins, so it does not wait for a running task.
  // StopAndJoin does, which is why `release` must be set before it.
  release = true;
  waiter.join();
  caller.StopAndJoin();
  caller.Start();  // a new worker after a stop
  EXPECT_EQ(caller.Call([] { return 9; }), 9);
}

// Each test begins with a browser that has a view and one finished load. LoadURL makes the view,
// the engine's load-end report is played by hand, and SetUp waits for it, so that event is call 0
// in `events`. Members go in reverse order: the browser before the recorder it calls and before
// its parent window.
class ThreadBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(browser.Create(&parent), 0);
    browser.SetBrowserEventCB(&events, &CallRecorder::Record);
    ASSERT_EQ(browser.LoadURL(kPage), 0);
    // The engine is shared and remembers just the newest view, so this must be read before another
    // browser loads.
    view = TheFakeEngine().lastView;
    Client()->OnLoadEnd(view, kPage, 200, true);
    ASSERT_TRUE(events.WaitFor(1));
  }
  void TearDown() override { PageThreads::JoinAll(); }
  lunoq::FakeWindow parent{200, 100, 0x77};
  CallRecorder events;
  CThreadBrowser browser;
  FakeView* view = nullptr;
};

TEST_F(ThreadBrowserTest, CallbacksRunOnTheirOwnWorkerWithCopiedArguments) {
  auto& first = events.At(0);
  EXPECT_EQ(first.name, L"OnLoadEnd");
  EXPECT_NE(first.thread, std::this_thread::get_id());
  EXPECT_TRUE(first.resultGiven);                // an empty result VARIANT, unlike the plain browser
  EXPECT_EQ(VariantText(first.args[0]), kPage);  // still intact after the client released its own
  EXPECT_EQ(first.args[1].intVal, 200);

  // An event with no arguments: count 0 and no argument pointer.
  static std::atomic<int> argcSeen{-1};
  static std::atomic<bool> nullArgs{false};
  // The host callback is a plain function pointer, so this lambda can capture nothing and reports
  // through statics.
  browser.SetBrowserEventCB(nullptr, [](const wchar_t*, int argc, VARIANT* argv, VARIANT*, void*) {
    argcSeen = argc;
    nullArgs = argv == nullptr;
    return 0;
  });
  browser.Inner().FireEvent(L"Bare", 0, nullptr);
  // -1 means not called yet, as 0 is the count expected. The wait ends after 6000 steps of 5 ms,
  // about 30 seconds.
  for (int i = 0; i < 6000 && argcSeen < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(argcSeen, 0);
  EXPECT_TRUE(nullArgs);
  // A null host function installs the trampoline and calls nothing.
  EXPECT_EQ(browser.SetBrowserEventCB(nullptr, nullptr), 0);
  browser.Inner().FireEvent(L"Nobody", 0, nullptr);
}

// Two threads make 20 calls each, and the page answers with the name of the function called. An
// answer that reaches the wrong caller is therefore noticed, as well as two scripts handed over at
// once.
TEST_F(ThreadBrowserTest, CallsFromTwoThreadsNeverOverlap) {
  std::atomic<int> inside{0}, overlaps{0};
  view->onScript = [&](const std::wstring& script) {
    // The fake view runs this on the thread that executes the script, so a count above 1 means
    // both callers are in here together. The sleep widens the window for that.
    if (++inside > 1) ++overlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inside;
    auto tags = CallTags(script);
    std::wstring id = tags.at(0);
    // The name runs from index 15 to the next bracket: for alpha the bracket is at 20, which
    // leaves 5 characters. The wrapper's text before the name must therefore stay 15 characters
    // long.
    std::wstring value = script.substr(15, script.find(L'(', 15) - 15);  // the function's name
    PageThreads::Start([=, this] { PageSends(view, L"jsFuncCallback", {Text16(value), Text16(id)}); });
  };
  // Each thread has its own `wrong` counter, read after the joins, so a plain int is enough.
  auto run = [&](const wchar_t* name, int* wrong) {
    for (int i = 0; i < 20; ++i) {
      VARIANT result;
      VariantInit(&result);
      if (browser.CallJScriptFunc(name, 0, nullptr, &result) != 0 || VariantText(result) != name) ++*wrong;
      VariantClear(&result);
    }
  };
  int wrongA = 0, wrongB = 0;
  std::thread a(run, L"alpha", &wrongA), b(run, L"beta", &wrongB);
  a.join();
  b.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}

// A host that calls back into the browser from inside an event and passes the call's return code
// to the test. Other events are ignored, and Poke may be fired just once, because a promise takes
// a single value.
struct Reentrant {
  CThreadBrowser* browser;
  std::promise<int> done;
  static int OnEvent(const wchar_t* name, int, VARIANT*, VARIANT*, void* user) {
    auto* self = static_cast<Reentrant*>(user);
    if (std::wstring(name) != L"Poke") return 0;
    VARIANT result;
    VariantInit(&result);
    self->done.set_value(self->browser->CallJScriptFunc(L"answer", 0, nullptr, &result));
    VariantClear(&result);
    return 0;
  }
};

// The script call waits for the page's answer while the event is still being handled, so it must
// not need the worker that runs the callback. The wait is limited so that a callback that never
// finishes is reported.
TEST_F(ThreadBrowserTest, HostCallbackMayCallTheSameBrowser) {
  AnswerWith(view, ScriptValue::OfInt(1));
  Reentrant host{&browser, {}};
  auto done = host.done.get_future();
  browser.SetBrowserEventCB(&host, &Reentrant::OnEvent);
  browser.Inner().FireEvent(L"Poke", 0, nullptr);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
}

// The pause gives an event that was wrongly let through time to reach the recorder before the
// counts are compared.
TEST_F(ThreadBrowserTest, NoEventsAfterDestroy) {
  size_t before = events.Count();
  EXPECT_EQ(browser.Destroy(), 0);
  browser.Inner().FireEvent(L"Late", 0, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(events.Count(), before);
}

// The exports return 0 for success and 1 for failure, and a null handle is a failure for each one
// called here.
TEST(Exports, NullHandlesAndWindows) {
  EXPECT_EQ(PLUGIN_BROWSER_AsyncCallJScriptFunc(nullptr, L"f", 0, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_CallJScriptFunc(nullptr, L"f", 0, nullptr, nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_DestroyBrowser(nullptr), 1);
  HWND out = nullptr;
  EXPECT_EQ(PLUGIN_BROWSER_GetBrowserHwnd(nullptr, &out), 1);
  EXPECT_EQ(PLUGIN_BROWSER_GoBack(nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_GoForward(nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_IsLoadComplete(nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_LoadURL(nullptr, L"x"), 1);
  EXPECT_EQ(PLUGIN_BROWSER_MoveWnd(nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_Reload(nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_SetBrowserEventCB(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_SetJSNativeFuncInvokeCB(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(PLUGIN_BROWSER_SetProxyServer(nullptr, 0, 80, L"h", L"", L""), 1);
  // The engine's thread runs already: nothing new, but the engine is up when it returns.
  EXPECT_EQ(PLUGIN_BROWSER_Initialize(), 0);
  EXPECT_TRUE(CMainThread::Instance().WaitReady(0));

  // A window that is already destroyed is refused, and the out pointer stays null.
  lunoq::FakeWindow gone(10, 10, 5);
  gone.Destroy();
  IPluginBrowser* browser = nullptr;
  EXPECT_EQ(PLUGIN_BROWSER_CreateBrowser(&gone, &browser), 1);
  EXPECT_EQ(browser, nullptr);
  lunoq::FakeWindow window(10, 10, 6);
  EXPECT_EQ(PLUGIN_BROWSER_CreateBrowser(&window, nullptr), 1);

  ASSERT_EQ(PLUGIN_BROWSER_CreateBrowser(&window, &browser), 0);
  EXPECT_NE(dynamic_cast<CThreadBrowser*>(browser), nullptr);  // null on entry: the threaded kind
  EXPECT_EQ(PLUGIN_BROWSER_GetBrowserHwnd(browser, nullptr), 1);
  IPluginBrowser* plain = browser;
  // The out pointer's value on entry chooses the kind. `plain` starts as a copy of `browser`, so
  // it is not null and is replaced by a plain browser, while `browser` itself stays usable.
  ASSERT_EQ(PLUGIN_BROWSER_CreateBrowser(&window, &plain), 0);
  EXPECT_NE(dynamic_cast<CMyBrowser*>(plain), nullptr);
  EXPECT_EQ(dynamic_cast<CThreadBrowser*>(plain), nullptr);

  // Destroyed browsers are deleted once their window has gone for a check.
  size_t pending = BrowserDeleter::Instance().Pending();
  // Only this browser gets a view. Destroying the other returns 1, yet both are handed to the
  // deleter, hence pending + 2.
  EXPECT_EQ(PLUGIN_BROWSER_LoadURL(browser, kPage), 0);
  EXPECT_EQ(PLUGIN_BROWSER_DestroyBrowser(browser), 0);
  EXPECT_EQ(PLUGIN_BROWSER_DestroyBrowser(plain), 1);  // it never had a view
  EXPECT_EQ(BrowserDeleter::Instance().Pending(), pending + 2);
  // Deletion happens in the background, so this polls for up to 40 steps of 100 ms, 4 seconds.
  for (int i = 0; i < 40 && BrowserDeleter::Instance().Pending() > pending; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(BrowserDeleter::Instance().Pending(), pending);
}

// The view is made by the first load, so creating the browser succeeds and LoadURL is what fails.
// With no view made, the destroy returns 1 as well.
TEST(Exports, FailedViewCreationFailsTheLoad) {
  lunoq::FakeWindow window(10, 10, 8);
  IPluginBrowser* browser = nullptr;
  ASSERT_EQ(PLUGIN_BROWSER_CreateBrowser(&window, &browser), 0);
  TheFakeEngine().failCreate = true;
  EXPECT_EQ(PLUGIN_BROWSER_LoadURL(browser, kPage), 1);
  // The engine is shared with the other tests, so the switch must be reset. The check above is an
  // EXPECT, which lets the test get here even when it fails.
  TheFakeEngine().failCreate = false;
  EXPECT_EQ(PLUGIN_BROWSER_DestroyBrowser(browser), 1);
}

}  // namespace
