// Side-data frames as the engine hands them from a recording, and the
// record names and texts the main window reads out of recordings: queued,
// split and dispatched (with no map and views that draw nothing).
#include <cstddef>
#include <cstdint>
#include <string>

#include "LunoqPlayer/services/GMap.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/SideDataQueue.h"
#include "LunoqPlayer/services/UtilityEx.h"
#include "platform/Codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CNoSideDataViews views;
  CBFrameQueue queue(4);
  CSideDataDispatcher dispatch(&views, nullptr, [] { return uint64_t{0}; });
  queue.Push(0, data, static_cast<int>(size), 1, 0);
  // The same bytes as a frame cut at every length a short callback might give.
  for (size_t cut = 0; cut < size && cut < 64; cut += 7) queue.Push(0, data, static_cast<int>(cut), 2, 0);
  uint64_t now = 0;
  DrainBFrameQueue(
      queue, 25,
      [&](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return dispatch.DispatchSection(message, wParam, lParam);
      },
      [&] { return now++; });

  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = text.substr(0, text.find('\0'));
  RecordFileNameParts parts;
  ParseRecordFileName(path.c_str(), &parts);
  GetFileTitleNumber(path.c_str());
  const std::wstring wide = lunoq::Utf8ToWide(path);
  IsNumberText(wide, 12);
  ParseLeadingNumber(path);
  MapTypeFromMarkerEvent(8, wide.c_str());
  GetDeviceEventText(size >= 2 ? static_cast<uint32_t>(data[0] | data[1] << 8) : 0);
  return 0;
}
