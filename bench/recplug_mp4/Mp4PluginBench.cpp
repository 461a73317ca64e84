// Every packet of a large H.264 and AAC recording through the plug-in's
// exports (Annex-B video, audio decoded and resampled to 8 kHz mono PCM)
// against ffmpeg's own demuxing of the same file:
//   ffmpeg -i FILE -map 0 -c copy -f null -
// and against `cat FILE` (the page cache's speed), in alternated rounds
// (cat, ffmpeg, the plug-in; --pairs N, at least 3, default 5), each round
// giving the plug-in's speed against both; printed: every round, then the
// minimum and median of the times and of both ratios.
// One source serves the MP4 and the FLV plug-in (LUNOQ_BENCH_CONTAINER).
//
//   bench_recplug_mp4 [--megabytes N] [--file FILE] [--pairs N]
//   bench_recplug_mp4 --file FILE --dump OUT
// --dump writes one line per frame of FILE to OUT (kind, time, length, the
// two flag words and a hash of the payload) and times nothing: two builds'
// dumps of one file show whether a change kept every frame as it was.
// Without --file it makes FILE in the temporary folder: a 20-second clip of
// ffmpeg's moving test pattern (testsrc2, 1280x720, libx264) with AAC sound
// from a sine and a noise source, repeated by stream copy up to N megabytes
// (default 512), removed afterwards.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "recplug_common/AVFileExport.h"
#include "support/PairedRuns.h"

#ifndef LUNOQ_BENCH_CONTAINER
#define LUNOQ_BENCH_CONTAINER "mp4"
#endif

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

using lunoq::bench::MedianOf;
using lunoq::bench::MinOf;

struct Counts {
  long video = 0;
  long audio = 0;
  double payload = 0;
};

// Every frame of the file through the exports; false when it does not open.
bool ReadAll(const std::string& file, Counts* counts) {
  AVFILEHANDLE h = nullptr;
  if (AVFILE_FEOpenFile(file.c_str(), 0, nullptr, 0, 0, &h) != 0) return false;
  *counts = Counts{};
  AVFILEFrame_S frame{};
  AVFILEFrame_S side{};
  for (;;) {
    frame.llTime = 0;
    if (AVFILE_FEReadFrame(h, &frame, &side) != 0) break;
    if (frame.nFrameType <= AVFILE_FRAME_VIDEO) ++counts->video;
    if (frame.nFrameType == AVFILE_FRAME_AUDIO) ++counts->audio;
    counts->payload += frame.nLength;
  }
  AVFILE_FECloseFile(h);
  return true;
}

// One line per frame: kind, time, length, sub-flag, the word the picture
// size travels in, and a 64-bit FNV-1a hash of the payload.
bool Dump(const std::string& file, const std::string& out) {
  AVFILEHANDLE h = nullptr;
  if (AVFILE_FEOpenFile(file.c_str(), 0, nullptr, 0, 0, &h) != 0) return false;
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) {
    AVFILE_FECloseFile(h);
    return false;
  }
  AVFILEFrame_S frame{};
  AVFILEFrame_S side{};
  for (;;) {
    frame.llTime = 0;
    if (AVFILE_FEReadFrame(h, &frame, &side) != 0) break;
    uint64_t hash = 14695981039346656037ULL;
    for (int32_t i = 0; frame.pData && i < frame.nLength; ++i) hash = (hash ^ frame.pData[i]) * 1099511628211ULL;
    std::fprintf(f, "%d %lld %d %d %u %016llx\n", frame.nFrameType, static_cast<long long>(frame.llTime), frame.nLength,
                 frame.nAudioSubFlag, frame.uReserved, static_cast<unsigned long long>(hash));
  }
  AVFILE_FECloseFile(h);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  long megabytes = 512;
  int pairs = 5;
  std::string file;
  std::string dump;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--file") == 0) file = argv[i + 1];
    if (std::strcmp(argv[i], "--dump") == 0) dump = argv[i + 1];
    if (std::strcmp(argv[i], "--pairs") == 0)
      pairs = std::max(3, static_cast<int>(std::strtol(argv[i + 1], nullptr, 10)));
  }
  if (!dump.empty()) return !file.empty() && Dump(file, dump) ? 0 : 1;
  const std::string ext = LUNOQ_BENCH_CONTAINER;
  const bool made = file.empty();
  const std::string dir = std::filesystem::temp_directory_path().string() + "/";
  if (made) {
    const std::string clip = dir + "lunoq-bench-clip-" + std::to_string(::getpid()) + "." + ext;
    file = dir + "lunoq-bench-big-" + std::to_string(::getpid()) + "." + ext;
    std::printf("making %ld MB of H.264 and AAC in %s ...\n", megabytes, ext.c_str());
    if (!Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 -f lavfi -i "
             "sine=frequency=440:sample_rate=44100:duration=20 -f lavfi -i "
             "anoisesrc=color=pink:sample_rate=44100:amplitude=0.2:duration=20 "
             "-filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' "
             "-c:v libx264 -preset veryfast -b:v 4M -g 50 -c:a aac -b:a 128k '" +
             clip + "'")) {
      return 1;
    }
    const auto clipBytes = static_cast<double>(std::filesystem::file_size(clip));
    const long loops = std::max(0L, static_cast<long>(megabytes * 1048576.0 / clipBytes) - 1);
    if (!Run("ffmpeg -v error -y -stream_loop " + std::to_string(loops) + " -i '" + clip + "' -map 0 -c copy '" + file +
             "'")) {
      return 1;
    }
    std::filesystem::remove(clip);
  }
  const double megs = static_cast<double>(std::filesystem::file_size(file)) / 1048576.0;

  // Read once beforehand, so that every run finds the file in the page cache.
  Run("cat '" + file + "' > /dev/null");

  std::vector<double> catTimes, ffmpegTimes, pluginTimes, vsCat, vsFfmpeg;
  Counts counts;
  for (int pair = 0; pair < pairs; ++pair) {
    auto start = std::chrono::steady_clock::now();
    if (!lunoq::bench::Cat(file)) return 1;
    catTimes.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    if (!Run("ffmpeg -nostdin -v error -i '" + file + "' -map 0 -c copy -f null - ")) return 1;
    ffmpegTimes.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    if (!ReadAll(file, &counts)) return 1;
    pluginTimes.push_back(Seconds(start));
    vsCat.push_back(catTimes.back() / pluginTimes.back());
    vsFfmpeg.push_back(ffmpegTimes.back() / pluginTimes.back());
    std::printf("round %d: cat %.3f s, ffmpeg %.3f s, plug-in %.3f s\n", pair + 1, catTimes.back(), ffmpegTimes.back(),
                pluginTimes.back());
  }

  std::printf("file: %.0f MB %s, %ld video and %ld audio frames, %.0f MB delivered\n", megs, ext.c_str(), counts.video,
              counts.audio, counts.payload / 1048576.0);
  std::printf("cat:                           min %.3f s, median %.3f s\n", MinOf(catTimes), MedianOf(catTimes));
  std::printf("ffmpeg -map 0 -c copy -f null: min %.3f s, median %.3f s\n", MinOf(ffmpegTimes), MedianOf(ffmpegTimes));
  std::printf("plug-in, every frame:          min %.3f s, median %.3f s\n", MinOf(pluginTimes), MedianOf(pluginTimes));
  std::printf("speed plug-in/ffmpeg (ffmpeg's time / ours), %d rounds: min %.2f, median %.2f (goal >= 1.0)\n", pairs,
              MinOf(vsFfmpeg), MedianOf(vsFfmpeg));
  std::printf("speed plug-in/cat (cat's time / ours), %d rounds: min %.2f, median %.2f (goal >= 0.9)\n", pairs,
              MinOf(vsCat), MedianOf(vsCat));
  if (made) std::filesystem::remove(file);
  return 0;
}
