// Running a browser's calls on worker threads of its own: tasks (ICallable,
// TCallable), a stoppable queue of them (CCallQueue) and one worker thread
// that drains one queue (CMyFuncCaller).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class ICallable {
 public:
  virtual ~ICallable() = default;
  virtual void Call() = 0;
};

// A task that runs one function and hands back its int result. A task that
// never runs gives its waiter `kNotRun`.
class TCallable : public ICallable {
 public:
  static constexpr int kNotRun = 1;
  explicit TCallable(std::function<int()> fn) : m_fn(std::move(fn)) {}
  ~TCallable() override {
    if (!m_bDone) m_promise.set_value(kNotRun);
  }
  void Call() override {
    int result = m_fn();
    m_bDone = true;
    m_promise.set_value(result);
  }
  std::future<int> Future() { return m_promise.get_future(); }

 private:
  std::function<int()> m_fn;
  std::promise<int> m_promise;
  bool m_bDone = false;
};

class CCallQueue {
 public:
  ~CCallQueue();
  bool Push(std::shared_ptr<ICallable> task);
  bool Pop(std::shared_ptr<ICallable>& out);
  void Stop();
  void Restart();
  bool Stopped() const { return m_bStopped; }

 private:
  std::recursive_mutex m_lock;
  std::condition_variable_any m_wake;
  std::deque<std::shared_ptr<ICallable>> m_tasks;
  std::atomic<bool> m_bStopped{true};
};

class CMyFuncCaller {
 public:
  virtual ~CMyFuncCaller();
  void Start();
  void Stop();
  // Stop and wait for the worker; from the worker itself the wait is left to the destructor.
  void StopAndJoin();
  bool Running() const { return !m_queue.Stopped(); }
  bool OnWorker() const { return m_thread.get_id() == std::this_thread::get_id(); }
  // Runs fn on the worker and returns its result; TCallable::kNotRun when the
  // queue refused it or dropped it unrun. Called on the worker, fn runs at once.
  int Call(std::function<int()> fn);
  // Queues fn and returns at once; false when the queue refused it.
  bool Post(std::function<void()> fn);

 private:
  void Run();
  CCallQueue m_queue;
  std::thread m_thread;
};
