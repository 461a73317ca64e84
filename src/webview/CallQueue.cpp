/*
 * Runs functions on one worker thread in the order they were queued. Call and Post push tasks, and
 * Run pops and executes them until the queue is stopped. Stopping discards waiting tasks, and
 * destroying a discarded TCallable is what releases the caller blocked in Call.
 */
#include "CallQueue.h"

namespace {

class PostedTask : public ICallable {
 public:
  explicit PostedTask(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void Call() override { m_fn(); }

 private:
  std::function<void()> m_fn;
};

}  // namespace

CCallQueue::~CCallQueue() {
  Stop();
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_tasks.clear();
}

bool CCallQueue::Push(std::shared_ptr<ICallable> task) {
  if (m_bStopped) return false;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Checked again because Stop may have run between the first check and taking the lock.
  if (m_bStopped) return false;
  m_tasks.push_back(std::move(task));
  m_wake.notify_one();
  return true;
}

bool CCallQueue::Pop(std::shared_ptr<ICallable>& out) {
  std::unique_lock<std::recursive_mutex> guard(m_lock);
  m_wake.wait(guard, [this] { return m_bStopped || !m_tasks.empty(); });
  // Stopping wins over waiting tasks.
  if (m_bStopped) return false;
  out = std::move(m_tasks.front());
  m_tasks.pop_front();
  if (!m_tasks.empty()) m_wake.notify_one();
  return true;
}

void CCallQueue::Stop() {
  // Declared outside the locked block so that the tasks, and whatever they captured, are destroyed
  // after the lock is released.
  std::deque<std::shared_ptr<ICallable>> dropped;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bStopped = true;
    dropped.swap(m_tasks);
    m_wake.notify_all();
  }
  // Discarded unrun: their waiters are released with them.
}

void CCallQueue::Restart() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Tasks left from the last run were discarded with it.
  m_tasks.clear();
  m_bStopped = false;
}

CMyFuncCaller::~CMyFuncCaller() {
  m_queue.Stop();
  if (m_thread.joinable()) {
    if (OnWorker()) m_thread.detach();
    else m_thread.join();
  }
}

void CMyFuncCaller::Start() {
  if (!m_queue.Stopped()) return;
  // The old worker must end before Restart clears the flag, or it would go on draining the queue
  // beside the new one.
  if (m_thread.joinable()) m_thread.join();
  m_queue.Restart();
  m_thread = std::thread(&CMyFuncCaller::Run, this);
}

void CMyFuncCaller::Stop() { m_queue.Stop(); }

void CMyFuncCaller::StopAndJoin() {
  m_queue.Stop();
  if (m_thread.joinable() && !OnWorker()) m_thread.join();
}

void CMyFuncCaller::Run() {
  std::shared_ptr<ICallable> task;
  while (!m_queue.Stopped() && m_queue.Pop(task)) {
    task->Call();
    // Released before Pop blocks again, so captured objects do not live on until the next task.
    task.reset();
  }
}

int CMyFuncCaller::Call(std::function<int()> fn) {
  // Waiting here for a task that only this same thread could run would never end.
  if (OnWorker()) return fn();
  auto task = std::make_shared<TCallable>(std::move(fn));
  std::future<int> future = task->Future();
  if (!m_queue.Push(task)) return TCallable::kNotRun;
  // With this reference kept, a discarded task would not be destroyed and the wait below would
  // never finish.
  task.reset();
  // The queue gives the task up (run or discarded), which fills the future.
  return future.get();
}

bool CMyFuncCaller::Post(std::function<void()> fn) { return m_queue.Push(std::make_shared<PostedTask>(std::move(fn))); }
