// A stand-in for the whole engine, made from its export list: while one
// lives, the program's engine table (PlayEngine()) is this one's. Every
// call is recorded as "Name(args)": the export's name without "AVPLAY_",
// numbers in decimal and strings quoted ("(null)" for none); handles,
// windows, callbacks, out-parameters and other pointers are left out. A
// call answers the value set for its name (default 0, null for a pointer),
// or, made with Unhooked::kRealEngine, the real engine's answer, unless a
// hook was set for it, whose answer it returns; a hook may add text to its
// call's record with Note. Calls may come from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "playcore/EngineApi.h"

class CRecordingEngine {
 public:
  // What a call without a hook does besides being recorded.
  enum class Unhooked { kSetValue, kRealEngine };
  explicit CRecordingEngine(Unhooked unhooked = Unhooked::kSetValue)
      : m_unhooked(unhooked), m_previousRecorder(Current().exchange(this)), m_previous(SetPlayEngine(&Table())) {}
  virtual ~CRecordingEngine() {
    SetPlayEngine(m_previous);
    Current().store(m_previousRecorder);
  }
  CRecordingEngine(const CRecordingEngine&) = delete;
  CRecordingEngine& operator=(const CRecordingEngine&) = delete;

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  // The calls of the given names (without "AVPLAY_"), in order.
  std::vector<std::string> Calls(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      for (const char* n : names)
        if (c.compare(0, std::strlen(n) + 1, std::string(n) + "(") == 0) out.push_back(c);
    return out;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }

  // The answer of the call of that name (without "AVPLAY_") when it has no hook.
  void SetResult(const std::string& name, int64_t value) {
    std::lock_guard<std::mutex> g(m_lock);
    m_results[name] = value;
  }
  int64_t Result(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_results.find(name);
    return it == m_results.end() ? 0 : it->second;
  }

  // The behaviour of one call: hook takes the export's parameters and gives its result.
  template <EngineCall C, class F>
  void On(F hook) {
    using Fn = typename Signature<C>::Type;
    auto stored = std::make_shared<typename Hook<Fn>::Type>(std::move(hook));
    std::lock_guard<std::mutex> g(m_lock);
    m_hooks[static_cast<size_t>(C)] = std::move(stored);
  }

  // From inside a hook: text added to the end of its call's arguments.
  static void Note(const std::string& text) {
    std::string& note = CurrentNote();
    note += note.empty() ? text : "," + text;
  }

  // The name a call is recorded under.
  static std::string ShortName(EngineCall call) {
    std::string name = kEngineCallNames[static_cast<size_t>(call)];
    return name.rfind("AVPLAY_", 0) == 0 ? name.substr(7) : name;
  }

 private:
  template <EngineCall C>
  struct Signature;
  template <class Fn>
  struct Hook;
  template <class R, class... A>
  struct Hook<R (*)(A...)> {
    using Type = std::function<R(A...)>;
  };
  template <EngineCall C, class Fn>
  struct Stub;
  template <EngineCall C, class R, class... A>
  struct Stub<C, R (*)(A...)> {
    static R Call(A... args) {
      CRecordingEngine* engine = Current().load();
      if (!engine) return R{};
      return engine->template Handle<C, R, A...>(args...);
    }
  };

  template <EngineCall C, class R, class... A>
  R Handle(A... args) {
    const std::string name = ShortName(C);
    std::string text;
    (Arg(text, args), ...);
    std::shared_ptr<std::function<R(A...)>> hook;
    {
      std::lock_guard<std::mutex> g(m_lock);
      hook = std::static_pointer_cast<std::function<R(A...)>>(m_hooks[static_cast<size_t>(C)]);
    }
    std::string& note = CurrentNote();
    const std::string outerNote = std::move(note);  // a hook may call the engine again
    note.clear();
    R result = hook                                  ? (*hook)(args...)
               : m_unhooked == Unhooked::kRealEngine ? Signature<C>::kReal(args...)
                                                     : FromValue<R>(Result(name));
    if (!note.empty()) text += text.empty() ? note : "," + note;
    note = outerNote;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back(name + "(" + text + ")");
    }
    return result;
  }

  template <class R>
  static R FromValue(int64_t value) {
    if constexpr (std::is_pointer_v<R>) return reinterpret_cast<R>(static_cast<intptr_t>(value));
    else return static_cast<R>(value);
  }

  static void Add(std::string& text, const std::string& piece) {
    if (!text.empty()) text += ",";
    text += piece;
  }
  static void Arg(std::string& text, const char* value) {
    Add(text, std::string("\"") + (value ? value : "(null)") + "\"");
  }
  template <class T>
  static void Arg(std::string& text, T value) {
    if constexpr (std::is_floating_point_v<T>) {
      std::ostringstream s;
      s << value;
      Add(text, s.str());
    } else if constexpr (std::is_integral_v<T>) {
      Add(text, std::to_string(value));
    } else if constexpr (std::is_enum_v<T>) {
      Add(text, std::to_string(static_cast<std::underlying_type_t<T>>(value)));
    }
  }

  static std::string& CurrentNote() {
    thread_local std::string note;
    return note;
  }
  static std::atomic<CRecordingEngine*>& Current() {
    static std::atomic<CRecordingEngine*> current{nullptr};
    return current;
  }
  static const EngineApi& Table();

  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::map<std::string, int64_t> m_results;
  std::array<std::shared_ptr<void>, kEngineCallCount> m_hooks;
  const Unhooked m_unhooked;
  CRecordingEngine* m_previousRecorder;
  const EngineApi* m_previous;
};

#define LUNOQ_RECORDING_SIGNATURE(name, result, args)    \
  template <>                                            \
  struct CRecordingEngine::Signature<EngineCall::name> { \
    using Type = result(*) args;                         \
    static constexpr Type kReal = &::name;               \
  };
LUNOQ_ENGINE_EXPORTS(LUNOQ_RECORDING_SIGNATURE)
#undef LUNOQ_RECORDING_SIGNATURE

inline const EngineApi& CRecordingEngine::Table() {
  static const EngineApi table = {
#define LUNOQ_RECORDING_STUB(name, result, args) \
  &CRecordingEngine::Stub<EngineCall::name, CRecordingEngine::Signature<EngineCall::name>::Type>::Call,
      LUNOQ_ENGINE_EXPORTS(LUNOQ_RECORDING_STUB)
#undef LUNOQ_RECORDING_STUB
  };
  return table;
}
