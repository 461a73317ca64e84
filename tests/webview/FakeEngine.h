// An engine for the browser objects' tests: views that record what they are
// asked, a window per view, and a test hook that plays the page's side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeWindow.h"
#include "BrowserEngine.h"

class FakeView : public IEngineView {
 public:
  FakeView(unsigned long parent, int width, int height, const std::wstring& url)
      : parent(parent), window(width, height, 0x5000 + parent) {
    loads.push_back(url);
  }
  HWND Window() override { return &window; }
  std::wstring URL() override {
    std::lock_guard<std::mutex> guard(lock);
    return loads.empty() ? L"" : loads.back();
  }
  bool LoadURL(const std::wstring& url) override {
    std::lock_guard<std::mutex> guard(lock);
    loads.push_back(url);
    return true;
  }
  void Reload() override { ++reloads; }
  void StopLoad() override {}
  bool CanGoBack() override { return canGoBack; }
  bool CanGoForward() override { return false; }
  void GoBack() override { ++backs; }
  void GoForward() override {}
  void ExecuteScript(const std::wstring& text) override {
    std::function<void(const std::wstring&)> page;
    {
      std::lock_guard<std::mutex> guard(lock);
      scripts.push_back(text);
      page = onScript;
    }
    if (page) page(text);
  }
  void Resize(int width, int height) override { window.SetSize(width, height); }
  void Close() override { window.Destroy(); }

  std::vector<std::wstring> Scripts() {
    std::lock_guard<std::mutex> guard(lock);
    return scripts;
  }

  unsigned long parent;
  lunoq::FakeWindow window;
  std::mutex lock;
  std::vector<std::wstring> loads;
  std::vector<std::wstring> scripts;
  // Plays the page: called with every script text on the caller's thread.
  std::function<void(const std::wstring&)> onScript;
  int reloads = 0;
  int backs = 0;
  bool canGoBack = false;
};

class FakeEngine : public IBrowserEngine {
 public:
  // The engine's start takes a while, as a real one's does, so that a caller
  // going on before the engine is up is seen.
  bool Initialize() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
  }
  void Run() override {
    std::unique_lock<std::mutex> guard(m_lock);
    m_wake.wait(guard, [this] { return m_bQuit; });
  }
  void Quit() override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bQuit = true;
    m_wake.notify_all();
  }
  bool OnEngineThread() override { return false; }
  IEngineView* CreateView(IEngineViewEvents* events, void* owner, unsigned long parent, int width, int height,
                          const std::wstring& url) override {
    if (failCreate) return nullptr;
    auto* view = new FakeView(parent, width, height, url);
    lastView = view;
    events->OnViewCreated(view, owner);
    return view;
  }
  bool SetProxy(const EngineProxy& proxy) override {
    std::lock_guard<std::mutex> guard(m_lock);
    proxies.push_back(proxy);
    return true;
  }

  bool failCreate = false;
  FakeView* lastView = nullptr;
  std::vector<EngineProxy> proxies;

 private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_bQuit = false;
};

FakeEngine& TheFakeEngine();
