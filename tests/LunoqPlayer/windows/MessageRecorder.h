// A window that records the messages sent or posted to it (number, wParam,
// lParam), for the custom windows' notification tests.
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

#include "LunoqPlayer/ui/WindowLayer.h"

namespace lunoq::test {

struct RecordedMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const RecordedMessage&) const = default;
};

class MessageRecorder : public QWidget {
 public:
  // Records these numbers; onMessage (when set) sees each one as it comes.
  explicit MessageRecorder(std::vector<uint32_t> numbers) {
    for (uint32_t n : numbers)
      lunoq::ui::HandleOf(this)->SetHandler(n, [this, n](uintptr_t w, intptr_t l) {
        got.push_back({n, w, l});
        if (onMessage) onMessage(got.back());
        return intptr_t{0};
      });
  }
  HWND Handle() { return lunoq::ui::HandleOf(this); }
  std::vector<RecordedMessage> got;
  std::function<void(const RecordedMessage&)> onMessage;
};

}  // namespace lunoq::test
