// Opens a file with the reader, reads it to the end and calls every query:
// driven by the tests over tables of damaged files and by the fuzzer.
#pragma once

#include <cstdint>
#include <vector>

#include "avicore/avicore.h"

namespace avitest {

// ExerciseReader opens a file, reads it to the end or to a limit, and then calls the seek,
// key-frame and time queries on the same handle in an order that starts each from wherever the
// last one ended. It judges nothing itself: the result only tells whether the file opened, how
// many frames came and how long it plays.
struct HarnessResult {
  bool opened = false;
  int frames = 0;
  int totalTime = 0;
};

inline HarnessResult ExerciseReader(const char* path, int maxReads = 20000) {
  HarnessResult result;
  AVIHandle_S* h = AR_OpenFile(path);
  if (!h) return result;
  result.opened = true;
  static std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  AVIReadInfo_S info{};
  AR_ReadHeader(h, &info, buffer.data());
  int type = 0, key = 0;
  int64_t time = 0, second = 0;
  for (int i = 0; i < maxReads; ++i) {
    int r = AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second);
    if (r < 0) break;
    // A result of 0 is neither a frame nor the end, so reading goes on without counting it.
    if (r > 0) ++result.frames;
    AR_GetLastPos(h);
  }
  AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second);  // past the end
  AR_Seek_Begin(h);
  AR_ReadFirstIFrame(h, buffer.data(), &time, &second);
  for (int i = 0; i < 3; ++i) AR_ForwardIFrame(h, buffer.data(), &type, &key, &time, &second);
  // One step more than the three forward ones also tries going back beyond the starting key frame.
  for (int i = 0; i < 4; ++i) AR_BackwardIFrame(h, buffer.data(), &type, &key, &time, &second);
  int64_t reached = 0;
  // A damaged file can hold a time near the largest value, so the sum is made unsigned, where
  // overflow is defined.
  const auto later = static_cast<int64_t>(static_cast<uint64_t>(time) + 7000000u);
  // The list copies time before the loop starts, so the reads inside don't change the targets.
  for (int64_t target : {int64_t{0}, time, later, int64_t{-1}, INT64_MAX}) {
    AR_Seek_IFrame(h, target, &reached);
    AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second);
  }
  if (AR_Seek_End(h) == 0) {
    for (int i = 0; i < 5; ++i) AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second);
  }
  AR_Seek_FirstIFrame(h);
  AR_GetTotalTime(h, 0);
  result.totalTime = AR_Get_Total_Time(h);
  AR_ReadFrame(h, buffer.data(), &type, &key, &time, &second);
  AR_WKZhead(h, nullptr, 0);
  AR_CloseFile(h);
  return result;
}

}  // namespace avitest
