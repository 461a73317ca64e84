// Records the host callbacks a browser makes, with deep copies of their
// arguments, and waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Variant.h"

struct RecordedCall {
  std::wstring name;
  std::vector<VARIANT> args;  // deep copies
  bool resultGiven;
  std::thread::id thread;
};

class CallRecorder {
 public:
  // The recorder owns the copied arguments, so their strings are freed here. No lock is taken:
  // callbacks into this recorder must have ended before it goes.
  ~CallRecorder() {
    for (auto& call : m_calls)
      for (auto& v : call.args) VariantClear(&v);
  }
  // Installed as a browser's host callback with the recorder as `user`, it runs on whichever
  // thread makes the call. The arguments are copied before the lock is taken, so the caller may
  // release its own once this returns. Nothing is written to `result`; only whether a pointer was
  // given is noted.
  static int Record(const wchar_t* name, int argc, VARIANT* argv, VARIANT* result, void* user) {
    auto* self = static_cast<CallRecorder*>(user);
    RecordedCall call{name, {}, result != nullptr, std::this_thread::get_id()};
    for (int i = 0; i < argc; ++i) {
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, &argv[i]);
      call.args.push_back(copy);
    }
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_calls.push_back(std::move(call));
    self->m_wake.notify_all();
    return 0;
  }
  // Waits until `count` calls have come; false after the time-out.
  bool WaitFor(size_t count, int timeoutMs = 3000) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_wake.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= count; });
  }
  std::vector<std::wstring> Names() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::wstring> names;
    for (auto& c : m_calls) names.push_back(c.name);
    return names;
  }
  // The lock covers the lookup alone. The reference holds until a later Record makes the vector
  // grow, and an index not yet recorded throws std::out_of_range.
  RecordedCall& At(size_t i) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls.at(i);
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls.size();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<RecordedCall> m_calls;
};
