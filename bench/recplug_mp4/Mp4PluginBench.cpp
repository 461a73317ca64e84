// Every packet of a large H.264 MP4 through the MP4 plug-in's exports
// (Annex-B video, audio resampled to 8 kHz) against ffmpeg doing the same
// demuxing and filtering:
//   ffmpeg -i FILE -c copy -bsf:v h264_mp4toannexb -f null -
// both timed in one run, side by side.
//
//   bench_recplug_mp4 [--megabytes N] [--file FILE]
// Without --file it makes FILE in the temporary folder: a 20-second clip
// from ffmpeg's test pattern (1280x720, H.264 and AAC) repeated by stream
// copy up to N megabytes (default 1024), removed afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "recplug_common/AVFileExport.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
  long megabytes = 1024;
  std::string file;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--file") == 0) file = argv[i + 1];
  }
  const bool made = file.empty();
  const std::string dir = std::filesystem::temp_directory_path().string() + "/";
  if (made) {
    const std::string clip = dir + "lunoq-bench-clip.mp4";
    file = dir + "lunoq-bench-big.mp4";
    std::printf("making %ld MB of H.264 and AAC ...\n", megabytes);
    if (!Run("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=20 -f lavfi -i "
             "sine=duration=20 -c:v libx264 -preset ultrafast -b:v 8M -g 50 -c:a aac '" + clip + "'")) {
      return 1;
    }
    const auto clipBytes = static_cast<double>(std::filesystem::file_size(clip));
    const long loops = static_cast<long>(megabytes * 1048576.0 / clipBytes);
    if (!Run("ffmpeg -v error -y -stream_loop " + std::to_string(loops) + " -i '" + clip + "' -c copy '" + file + "'")) {
      return 1;
    }
    std::filesystem::remove(clip);
  }
  const double bytes = static_cast<double>(std::filesystem::file_size(file));

  // Read once beforehand, so that both runs find the file in the page cache.
  Run("cat '" + file + "' > /dev/null");

  auto start = std::chrono::steady_clock::now();
  if (!Run("ffmpeg -v error -i '" + file + "' -c copy -bsf:v h264_mp4toannexb -f null - ")) return 1;
  const double ffmpegSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  AVFILEHANDLE h = nullptr;
  if (AVFILE_FEOpenFile(file.c_str(), 0, nullptr, 0, 0, &h) != 0) return 1;
  long video = 0;
  long audio = 0;
  double payload = 0;
  AVFILEFrame_S frame{};
  AVFILEFrame_S side{};
  for (;;) {
    frame.llTime = 0;
    if (AVFILE_FEReadFrame(h, &frame, &side) != 0) break;
    if (frame.nFrameType <= AVFILE_FRAME_VIDEO) ++video;
    if (frame.nFrameType == AVFILE_FRAME_AUDIO) ++audio;
    payload += frame.nLength;
  }
  AVFILE_FECloseFile(h);
  const double pluginSeconds = Seconds(start);

  std::printf("file: %.0f MB, %ld video and %ld audio frames, %.0f MB delivered\n", bytes / 1048576.0, video, audio,
              payload / 1048576.0);
  std::printf("ffmpeg -c copy -bsf:v h264_mp4toannexb: %.2f s (%.0f MB/s)\n", ffmpegSeconds,
              bytes / 1048576.0 / ffmpegSeconds);
  std::printf("plug-in, every packet:                %.2f s (%.0f MB/s)\n", pluginSeconds,
              bytes / 1048576.0 / pluginSeconds);
  std::printf("plug-in speed / ffmpeg speed: %.2f\n", ffmpegSeconds / pluginSeconds);
  if (made) std::filesystem::remove(file);
  return 0;
}
