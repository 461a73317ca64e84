// Feeds arbitrary bytes to CRecReader as a .dat file: open (with repair),
// read the whole chain, step and seek between key frames, convert side data.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSetup.h"
#include "recplug_common/AVFileDefine.h"
#include "datcore/recRead.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = lunoq::fuzz::QuietProgramDir() + "input.dat";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  close(fd);

  static std::vector<uint8_t> buffer(dat::kMaxPayload);
  uint8_t side[SIDEDATA_MAX_FRAME];
  CRecReader reader;
  if (!reader.Open(g_path.c_str())) return 0;
  DatChunk chunk;
  chunk.pData = buffer.data();
  chunk.nCapacity = static_cast<uint32_t>(buffer.size());
  // The chain only moves forward, so it ends; the bound is a second guard.
  for (int i = 0; i < 100000; ++i) {
    if (reader.ReadPayload(&chunk) == kDatOk && chunk.nKind == kDatChunkSideData) {
      size_t n = 0;
      BuildSideDataFrame(chunk.pData, chunk.nLength, side, sizeof side, &n);
    }
    if (reader.ReadNextHeader() != kDatOk) break;
  }
  reader.Position(kDatPositionBegin);
  for (int i = 0; i < 8 && reader.Position(kDatPositionNextKey) == kDatOk; ++i) {
  }
  for (int i = 0; i < 8 && reader.Position(kDatPositionPrevKey) == kDatOk; ++i) {
  }
  const int64_t start = reader.Header().llStartTime;
  const int64_t end = reader.Header().llEndTime;
  const int64_t times[] = {start, end, start / 2 + end / 2, INT64_MIN, INT64_MAX, 0};
  for (int64_t t : times) reader.SeekKeyFrameToTime(t);
  // Just after each of the first index entries (the stored time may be the largest there is).
  for (int i = 0; i < reader.IndexCount() && i < 4; ++i) {
    const int64_t at = reader.IndexEntry(i).llTime;
    reader.SeekKeyFrameToTime(at == INT64_MAX ? at : at + 1);
  }
  reader.Close();
  int64_t endTime = 0;
  CRecReader::Repair(g_path.c_str(), &endTime);
  return 0;
}
