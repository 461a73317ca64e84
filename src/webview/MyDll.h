// The process-wide parts of webview.so: CMyDLL (the client and the engine's
// settings), CMainThread (the engine's own thread) and BrowserDeleter.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "BrowserEngine.h"
#include "MyCefClient.h"
#include "PluginBrowser.h"

// The engine's settings made at start: the render extension's folder beside
// this library and the engine's sandbox.
class CMyCefApp {
 public:
  // Folder of this library file, ending in "/".
  static std::string LibraryFolder();
  // Folder the engine loads the render-side extension from.
  static std::string RenderExtensionFolder();
  // Runs Initialize on the engine (on its thread); false on failure.
  static bool Init(IBrowserEngine* engine);
};

class CMyDLL {
 public:
  static CMyDLL& Instance();
  void StartWork();
  void StopWork();
  CMyCefClient* Client() { return m_client.get(); }

 private:
  CMyDLL();
  ~CMyDLL();
  bool m_bStarted = false;
  std::unique_ptr<CMyCefClient> m_client;
};

class CMainThread {
 public:
  static constexpr int kReadyWaitMs = 3000;
  // How long the library's initialization waits for the engine's start.
  static constexpr int kStartWaitMs = 30000;
  static CMainThread& Instance();
  void start();
  bool stop();
  // True once the engine started within the wait; false when it failed or is late.
  bool WaitReady(int timeoutMs);
  bool Running() const { return m_thread.joinable(); }

 private:
  CMainThread();
  ~CMainThread();
  void run();
  std::mutex m_lock;
  std::thread m_thread;
  std::promise<int> m_readyPromise;
  std::shared_future<int> m_ready;
  // Given when the engine's loop has returned; the thread itself never ends.
  std::promise<void> m_loopEndedPromise;
  std::shared_future<void> m_loopEnded;
  bool m_bStartedOnce = false;
};

class BrowserDeleter {
 public:
  static constexpr int kCheckMs = 1000;
  static BrowserDeleter& Instance();
  void Add(IPluginBrowser* browser, HWND window);
  // Browsers still waiting for their window to go (for tests).
  size_t Pending();
  ~BrowserDeleter();

 private:
  BrowserDeleter();
  void checkDelete();
  std::recursive_mutex m_lock;
  std::promise<int> m_stopPromise;
  std::map<IPluginBrowser*, HWND> m_pending;
  std::thread m_thread;
};
