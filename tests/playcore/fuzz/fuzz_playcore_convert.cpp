// Side-data frames as a plug-in may deliver them, through the record a
// conversion writes into its AVI file, and the record read back by the
// plug-ins' parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playcore/output/AviSideRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the frame, nothing after it.
  const std::vector<uint8_t> frame(data, data + size);
  uint8_t record[128];
  const int n = BuildAviSideRecord(frame.data(), static_cast<int>(frame.size()), record, sizeof(record));
  if (n < 0 || n > static_cast<int>(sizeof(record))) __builtin_trap();
  if (n > 0) {
    uint8_t back[SIDEDATA_MAX_FRAME];
    size_t length = 0;
    // Every record holds at least one section the parser finds again.
    if (!BuildSideDataFrame(record, static_cast<size_t>(n), back, sizeof(back), &length)) __builtin_trap();
  }
  return 0;
}
