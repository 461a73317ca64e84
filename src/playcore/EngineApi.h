// The engine as one table of function pointers, made from the export lists
// of playcore.h and ConvertApi.h. The main program calls the engine only
// through PlayEngine(), so a test can put a table of its own in the real
// one's place (tests/support/RecordingEngine.h records every call). A new
// engine call is one entry in its header's list; the declaration, the
// table's pointer, the real binding and the recording stand-in follow.
#pragma once

#include <atomic>
#include <cstddef>

#include "playcore/ConvertApi.h"
#include "playcore/playcore.h"

// Every export of the engine, player calls first, then conversion calls.
#define LUNOQ_ENGINE_EXPORTS(X) LUNOQ_PLAYCORE_EXPORTS(X) LUNOQ_CONVERT_EXPORTS(X)

// One pointer per export, named as the export: PlayEngine().AVPLAY_Play(h).
struct EngineApi {
#define LUNOQ_ENGINE_FIELD(name, result, args) result(*name) args;
  LUNOQ_ENGINE_EXPORTS(LUNOQ_ENGINE_FIELD)
#undef LUNOQ_ENGINE_FIELD
};

// The exports by their place in the list.
enum class EngineCall : int {
#define LUNOQ_ENGINE_ENUM(name, result, args) name,
  LUNOQ_ENGINE_EXPORTS(LUNOQ_ENGINE_ENUM)
#undef LUNOQ_ENGINE_ENUM
      kCount
};
inline constexpr size_t kEngineCallCount = static_cast<size_t>(EngineCall::kCount);

// Their names, in the same order.
inline constexpr const char* kEngineCallNames[kEngineCallCount] = {
#define LUNOQ_ENGINE_NAME(name, result, args) #name,
    LUNOQ_ENGINE_EXPORTS(LUNOQ_ENGINE_NAME)
#undef LUNOQ_ENGINE_NAME
};

// The real binding: each pointer is its export.
inline constexpr EngineApi kRealEngine = {
#define LUNOQ_ENGINE_BIND(name, result, args) &::name,
    LUNOQ_ENGINE_EXPORTS(LUNOQ_ENGINE_BIND)
#undef LUNOQ_ENGINE_BIND
};

namespace engine_api_detail {
inline std::atomic<const EngineApi*> g_engine{&kRealEngine};
}  // namespace engine_api_detail

// The table the program calls the engine through: the real binding unless
// a test set another. Any thread.
inline const EngineApi& PlayEngine() { return *engine_api_detail::g_engine.load(std::memory_order_acquire); }

// Sets the table (null: the real binding again); returns the previous one.
inline const EngineApi* SetPlayEngine(const EngineApi* api) {
  return engine_api_detail::g_engine.exchange(api ? api : &kRealEngine, std::memory_order_acq_rel);
}
