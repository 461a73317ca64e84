// The multi-convert job list: each job one output file made of segments,
// each segment one stretch of one recording group with the files of the
// chosen channels side by side. A group whose limits reach past its own
// record is continued by the neighbouring records 1 to 3 seconds away. The
// list is reshaped by mode (one job per channel, or time slices over
// everything), and a job is written into a worker's job slot only when it
// fits. Times are whole seconds since 1970.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LunoqConvert/ConvertShare.h"

namespace lunoq::convert {

struct ConvertFile {
  int nChannel = -1;
  int nFileType = -1;
  int64_t begin = 0, end = 0;  // the span of the record the file belongs to
  std::string path;
};

struct ConvertGroup {
  int nIndex = -1;             // the record's position in the list of records
  int64_t begin = 0, end = 0;  // the stretch to convert
  std::vector<ConvertFile> files;
};

struct ConvertRange {
  int64_t begin = 0, end = 0;
  int nGroupPos = 0;  // the group that names the output
  int nAudioChannel = -1;
  std::vector<ConvertGroup> groups;
};

// One recording group of the list the user chose from.
struct ConvertRecord {
  int64_t begin = 0, end = 0;
  int nFileType = 0;
  std::string folder;
  struct File {
    int channel;
    std::string path;
  };
  std::vector<File> files;
};

// A checked group row: its record, the edited limits and the checked channels.
struct ConvertSelection {
  int record = 0;
  int64_t begin = 0, end = 0;
  std::vector<int> channels;
  int audioChannel = -1;  // -1: the first checked channel
};

enum class ConvertMode { kMergeGroupFiles, kConvertFormat, kMergeAllByTime, kMergeAllByOrder };

// The records in time order: by begin second, then folder, then position,
// so that two records of the same second both stay.
std::vector<int> TimeOrder(const std::vector<ConvertRecord>& records);
// The record continuing `record` (begins 1 to 3 s after its end), or -1; and
// the one it continues (ends 1 to 3 s before its begin).
int FindNextGroup(const std::vector<ConvertRecord>& records, const std::vector<int>& order, int record);
int FindPrevGroup(const std::vector<ConvertRecord>& records, const std::vector<int>& order, int record);

std::vector<ConvertRange> BuildConvertRanges(const std::vector<ConvertRecord>& records,
                                             const std::vector<ConvertSelection>& selections, ConvertMode mode);
std::vector<ConvertRange> SplitRangesByChannel(const std::vector<ConvertRange>& ranges);
std::vector<ConvertRange> SplitRangesByTime(const std::vector<ConvertRange>& ranges);

// Milliseconds from the file's begin where the group's stretch starts and ends.
void ComputeFileOffsets(int64_t fileBegin, int64_t fileEnd, int64_t groupBegin, int64_t groupEnd, int* beginMs,
                        int* endMs);

// The index, in the naming group's files, of the first file of the audio
// channel (0 when none).
int AudioFileIndex(const ConvertRange& job);

// Writes a job into a slot (its state left as it is): false with a reason,
// and nothing written, for a job of more than 16 groups or 16 files a
// group, a channel outside 0..15, or a path or output path of 260 bytes or
// more.
bool FillJobSlot(const ConvertRange& job, int audioFile, const std::string& output, ST_ConvertJobSlot* slot,
                 std::string* error);

}  // namespace lunoq::convert
