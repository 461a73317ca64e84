// Helpers of the browser objects' tests: the page's side of the script-call
// protocol and a recorder of host callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CallRecorder.h"
#include "FakeEngine.h"
#include "MyBrowser.h"
#include "MyCefClient.h"
#include "MyDll.h"
#include "platform/Codepage.h"

inline CMyCefClient* Client() { return CMyDLL::Instance().Client(); }

// The texts a wrapped script call carries after the call itself.
inline std::vector<std::wstring> CallTags(const std::wstring& script) {
  std::vector<std::wstring> tags;
  static const std::wregex tag(L", '([^']*)'");
  for (auto it = std::wsregex_iterator(script.begin(), script.end(), tag); it != std::wsregex_iterator(); ++it)
    tags.push_back((*it)[1].str());
  return tags;
}

// Sends a bridge message from the view's page (main frame, the view's URL).
inline void PageSends(FakeView* view, const std::wstring& name, std::vector<ScriptValue> args, bool mainFrame = true,
                      std::wstring frameUrl = L"") {
  if (frameUrl.empty()) frameUrl = view->URL();
  Client()->OnScriptMessage(view, name, args, mainFrame, frameUrl);
}

inline ScriptValue Text16(const std::wstring& text) { return ScriptValue::OfText(lunoq::WideToUtf16(text)); }

// The page's own threads. A page thread may still be inside the client after
// the call it answered has returned, so each test joins them all before its
// browser and view go (the fixtures' TearDown).
class PageThreads {
 public:
  static void Start(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(Lock());
    Threads().emplace_back(std::move(work));
  }
  static void JoinAll() {
    std::vector<std::thread> running;
    {
      std::lock_guard<std::mutex> guard(Lock());
      running.swap(Threads());
    }
    for (auto& thread : running) thread.join();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::thread>& Threads() {
    static std::vector<std::thread> threads;
    return threads;
  }
};

// Answers every synchronous call with `value`, from another thread, as a page would.
inline void AnswerWith(FakeView* view, ScriptValue value) {
  view->onScript = [view, value](const std::wstring& script) {
    auto tags = CallTags(script);
    if (tags.size() != 1) return;
    PageThreads::Start([view, value, id = tags[0]] { PageSends(view, L"jsFuncCallback", {value, Text16(id)}); });
  };
}
