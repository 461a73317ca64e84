/*
 * Turns the checked recording groups into conversion jobs and writes a job into a fixed-size slot.
 * BuildConvertRanges orders the records by time, extends each selection into a chain of
 * neighbouring records, clips every segment to the selection's limits and, depending on the mode,
 * passes the jobs on to a split by channel or by time. The functions share no state, and record
 * numbers refer to the caller's list, not to the sorted order. FillJobSlot is the last step: it
 * checks a finished job and turns its absolute seconds into offsets within each file.
 */
#include "LunoqPlayer/convert/ConvertJobList.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace lunoq::convert {

std::vector<int> TimeOrder(const std::vector<ConvertRecord>& records) {
  // Positions are sorted instead of the records, so the record numbers held by the selections stay
  // valid.
  std::vector<int> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (records[a].begin != records[b].begin) return records[a].begin < records[b].begin;
    return records[a].folder < records[b].folder;
  });
  return order;
}

namespace {

int PlaceOf(const std::vector<int>& order, int record) {
  const auto it = std::find(order.begin(), order.end(), record);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Spans are half-open, so touching ones do not overlap: 0..10 and 10..20 give false because 10 <
// 10 fails.
bool Overlaps(int64_t b0, int64_t e0, int64_t b1, int64_t e1) { return b0 < e1 && b1 < e0; }

}  // namespace

// Tries only the direct successor in time order. A record ending at second 100 is continued by a
// successor beginning at 101, 102 or 103; with one beginning at 100 or 104 the answer is -1, and
// no later record is tried.
int FindNextGroup(const std::vector<ConvertRecord>& records, const std::vector<int>& order, int record) {
  const int at = PlaceOf(order, record);
  if (at < 0 || at + 1 >= static_cast<int>(order.size())) return -1;
  const int next = order[at + 1];
  const int64_t gap = records[next].begin - records[record].end;
  return gap >= 1 && gap <= 3 ? next : -1;
}

int FindPrevGroup(const std::vector<ConvertRecord>& records, const std::vector<int>& order, int record) {
  const int at = PlaceOf(order, record);
  // Covers both a record that is not in the order (-1) and the earliest one (0), which has no
  // predecessor.
  if (at <= 0) return -1;
  const int prev = order[at - 1];
  const int64_t gap = records[record].begin - records[prev].end;
  return gap >= 1 && gap <= 3 ? prev : -1;
}

// The stretch is cut to the file's own span. For a file of 1000..1600, a group stretch of
// 1200..1500 gives 200000 and 500000 ms; a stretch of 900..1700 gives 0 and 600000.
void ComputeFileOffsets(int64_t fileBegin, int64_t fileEnd, int64_t groupBegin, int64_t groupEnd, int* beginMs,
                        int* endMs) {
  *beginMs = groupBegin > fileBegin ? static_cast<int>((groupBegin - fileBegin) * 1000) : 0;
  *endMs = static_cast<int>((std::min(fileEnd, groupEnd) - fileBegin) * 1000);
}

std::vector<ConvertRange> BuildConvertRanges(const std::vector<ConvertRecord>& records,
                                             const std::vector<ConvertSelection>& selections, ConvertMode mode) {
  const std::vector<int> order = TimeOrder(records);
  std::vector<ConvertRange> ranges;
  for (const ConvertSelection& sel : selections) {
    // A selection pointing outside the list is dropped, so there can be fewer jobs than
    // selections.
    if (sel.record < 0 || sel.record >= static_cast<int>(records.size())) continue;
    const ConvertRecord& g = records[sel.record];
    ConvertRange job;
    job.begin = sel.begin;
    job.end = sel.end;
    job.nAudioChannel = sel.audioChannel;
    // The audio channel must be one of the checked ones; otherwise the first checked channel takes
    // over, or -1 when none is checked.
    if (job.nAudioChannel < 0 ||
        std::find(sel.channels.begin(), sel.channels.end(), job.nAudioChannel) == sel.channels.end())
      job.nAudioChannel = sel.channels.empty() ? -1 : sel.channels.front();
    std::vector<int> chain;
    // Walks back while the selection begins before the current record. Each step moves to an
    // earlier place in the order, so the loop ends even when the selection's begin is never
    // reached.
    for (int cur = sel.record; sel.begin < records[cur].begin;) {
      const int prev = FindPrevGroup(records, order, cur);
      if (prev < 0) break;
      // Inserting at the front keeps the chain in time order, which is the order of the job's
      // segments.
      chain.insert(chain.begin(), prev);
      cur = prev;
    }
    chain.push_back(sel.record);
    for (int cur = sel.record; sel.end > records[cur].end;) {
      const int next = FindNextGroup(records, order, cur);
      if (next < 0) break;
      chain.push_back(next);
      cur = next;
    }
    for (int r : chain) {
      const ConvertRecord& rec = records[r];
      // The selected record names the output; its place shifts by the predecessors taken in, so
      // two of them make it 2.
      if (r == sel.record) job.nGroupPos = static_cast<int>(job.groups.size());
      ConvertGroup group;
      group.nIndex = r;
      // A selection of 90..180 over the records 50..99 and 100..200 gives the segments 90..99 and
      // 100..180.
      group.begin = std::max(sel.begin, rec.begin);
      group.end = std::min(sel.end, rec.end);
      // A record of the chain without a file of a chosen channel leaves
      // that channel out of its segment.
      for (int channel : sel.channels)
        for (const ConvertRecord::File& f : rec.files)
          if (f.channel == channel) {
            group.files.push_back({channel, rec.nFileType, rec.begin, rec.end, f.path});
            // One file a channel: the first match wins, and the files follow the order of the
            // checked channels, not that of the record.
            break;
          }
      job.groups.push_back(std::move(group));
    }
    (void)g;
    ranges.push_back(std::move(job));
  }
  switch (mode) {
    case ConvertMode::kConvertFormat:
      return SplitRangesByChannel(ranges);
    case ConvertMode::kMergeAllByTime:
      return SplitRangesByTime(ranges);
    // Merging a group's files and merging by order both use the jobs as built, one for each valid
    // selection.
    default:
      return ranges;
  }
}

// The naming group's files decide which jobs arise: with channels 0 and 2 there, one job becomes
// two, and a channel found only in another group gets none.
std::vector<ConvertRange> SplitRangesByChannel(const std::vector<ConvertRange>& ranges) {
  std::vector<ConvertRange> out;
  for (const ConvertRange& job : ranges) {
    if (job.groups.empty()) continue;
    // nGroupPos is used unchecked here, so it must be a valid position in the job's groups.
    for (const ConvertFile& naming : job.groups[job.nGroupPos].files) {
      ConvertRange one;
      one.begin = job.begin;
      one.end = job.end;
      one.nAudioChannel = naming.nChannel;
      for (size_t k = 0; k < job.groups.size(); ++k) {
        ConvertGroup g = job.groups[k];
        g.files.clear();
        for (const ConvertFile& f : job.groups[k].files)
          if (f.nChannel == naming.nChannel) g.files.push_back(f);
        // A group without this channel is left out of the channel's job.
        if (g.files.empty()) continue;
        // Groups left out shift the positions: a naming group at 2 moves to 1 when one before it
        // was dropped.
        if (static_cast<int>(k) == job.nGroupPos) one.nGroupPos = static_cast<int>(one.groups.size());
        one.groups.push_back(std::move(g));
      }
      out.push_back(std::move(one));
    }
  }
  return out;
}

std::vector<ConvertRange> SplitRangesByTime(const std::vector<ConvertRange>& ranges) {
  std::map<int64_t, int> firstJob;  // second -> first job that contributed it
  // emplace keeps an existing entry, so a second shared by several jobs stays with the earliest of
  // them.
  auto add = [&](int64_t t, int job) { firstJob.emplace(t, job); };
  for (size_t k = 0; k < ranges.size(); ++k) {
    add(ranges[k].begin, static_cast<int>(k));
    add(ranges[k].end, static_cast<int>(k));
    for (const ConvertGroup& g : ranges[k].groups) {
      add(g.begin, static_cast<int>(k));
      add(g.end, static_cast<int>(k));
    }
  }
  std::vector<ConvertRange> out;
  for (auto it = firstJob.begin(); it != firstJob.end() && std::next(it) != firstJob.end(); ++it) {
    const auto nextIt = std::next(it);
    const int64_t t0 = it->first, t1 = nextIt->first;
    ConvertRange slice;
    slice.begin = t0;
    slice.end = t1;
    ConvertGroup group;
    group.begin = t0;
    group.end = t1;
    for (size_t k = 0; k < ranges.size(); ++k) {
      const ConvertRange& job = ranges[k];
      if (!Overlaps(job.begin, job.end, t0, t1)) continue;
      // Audio comes from the first overlapping job that contributed one of the slice's two limits.
      if (slice.nAudioChannel < 0 && (it->second == static_cast<int>(k) || nextIt->second == static_cast<int>(k)))
        slice.nAudioChannel = job.nAudioChannel;
      for (const ConvertGroup& g : job.groups) {
        if (!Overlaps(g.begin, g.end, t0, t1)) continue;
        for (const ConvertFile& f : g.files) {
          // Keeps the segment within what FillJobSlot accepts; files beyond the limit are left
          // out.
          if (group.files.size() >= kMaxSegmentFiles) break;
          // Overlapping selections can bring the same file twice; paths are compared without
          // regard to case.
          const bool known = std::any_of(group.files.begin(), group.files.end(), [&](const ConvertFile& have) {
            return strcasecmp(have.path.c_str(), f.path.c_str()) == 0;
          });
          if (!known) group.files.push_back(f);
        }
      }
    }
    // A stretch without files, such as the gap between two records, produces no output.
    if (group.files.empty()) continue;
    // Still unset when the limits come from jobs outside the slice: with jobs 0..100, 5..20 and
    // 50..60, the slice 20..50 belongs to the first job alone, which set neither limit.
    if (slice.nAudioChannel < 0) slice.nAudioChannel = 0;
    slice.groups.push_back(std::move(group));
    out.push_back(std::move(slice));
  }
  return out;
}

int AudioFileIndex(const ConvertRange& job) {
  if (job.groups.empty() || job.nGroupPos < 0 || job.nGroupPos >= static_cast<int>(job.groups.size())) return 0;
  const std::vector<ConvertFile>& files = job.groups[job.nGroupPos].files;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].nChannel == job.nAudioChannel) return static_cast<int>(i);
  return 0;
}

// All checks come before the first write, so a refused job leaves the slot untouched.
bool FillJobSlot(const ConvertRange& job, int audioFile, const std::string& output, ST_ConvertJobSlot* slot,
                 std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (job.groups.size() > kMaxSegments) return refuse("more than 16 groups");
  // The size must stay below kPathBytes to leave room for the closing zero, and a zero inside
  // would end the path early for a reader of C strings.
  if (output.size() >= kPathBytes || output.find('\0') != std::string::npos)
    return refuse("output path of 260 bytes or more");
  for (const ConvertGroup& g : job.groups) {
    if (g.files.size() > kMaxSegmentFiles) return refuse("more than 16 files in a group");
    for (const ConvertFile& f : g.files) {
      if (f.path.size() >= kPathBytes || f.path.find('\0') != std::string::npos)
        return refuse("path of 260 bytes or more: " + f.path.substr(0, 64) + "...");
      if (f.nChannel < 0 || f.nChannel > kMaxChannel) return refuse("channel outside 0..15");
    }
  }
  if (audioFile < -1 || audioFile >= kMaxSegmentFiles) return refuse("audio file outside the files");
  slot->nAudioFile = audioFile;
  slot->nSegmentNum = static_cast<int32_t>(job.groups.size());
  // Clears what an earlier job left and supplies the closing zeros that the memcpy calls do not
  // write.
  std::memset(slot->stSegment, 0, sizeof slot->stSegment);
  std::memset(slot->szOutputFile, 0, sizeof slot->szOutputFile);
  std::memcpy(slot->szOutputFile, output.data(), output.size());
  for (size_t k = 0; k < job.groups.size(); ++k) {
    const ConvertGroup& g = job.groups[k];
    ST_ConvertJobSegment& seg = slot->stSegment[k];
    seg.nFileNum = static_cast<int32_t>(g.files.size());
    for (size_t l = 0; l < g.files.size(); ++l) {
      const ConvertFile& f = g.files[l];
      seg.nChannel[l] = f.nChannel;
      std::memcpy(seg.szFile[l], f.path.data(), f.path.size());
      int b = 0, e = 0;
      ComputeFileOffsets(f.begin, f.end, g.begin, g.end, &b, &e);
      seg.nBeginMs[l] = b;
      seg.nEndMs[l] = e;
    }
  }
  return true;
}

}  // namespace lunoq::convert
