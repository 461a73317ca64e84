// Conversions through lunoq-convert against ffmpeg doing the same work.
//
//   bench_playcore_convert [--seconds N] [--keep DIR]
//
// Writes a group of four 1280x720 H.264 recordings (25 fps, a key frame a
// second, G.711 audio and side data; 250 encoded frames repeated) with our
// .dat writer, the same video as raw H.264 files, and one more single
// recording. Then, side by side:
//   - the group to AVI and to MP4 through lunoq-convert (tiled 2x2, scaled
//     to 1920x1080, H.264 at the engine's bit rate);
//   - ffmpeg over the raw streams: xstack 2x2, scaled to 1920x1080, libx264
//     at the same bit rate and preset, into AVI and MP4;
//   - the single recording to AVI (copied without decoding) against cat.
// Prints wall times and the ratios.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using namespace lunoq::datgen;

namespace {

double Run(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
  return s;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
  }
  const std::string dir = keep.empty() ? (fs::temp_directory_path() / "lunoq-convert-bench").string() : keep;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string program = LUNOQ_PROGRAM_FOLDER;
  const std::string convert = program + "/lunoq-convert";

  std::printf("writing 4 x %d s of 1280x720 in %s ...\n", seconds, dir.c_str());
  std::fflush(stdout);
  std::vector<std::string> dats, raws;
  uintmax_t groupBytes = 0;
  for (int ch = 0; ch < 4; ++ch) {
    std::vector<EncodedFrame> frames;
    std::string error;
    const uint8_t y[4] = {81, 145, 41, 210}, u[4] = {90, 54, 240, 16}, v[4] = {240, 34, 110, 146};
    if (!EncodeH264ColourFrames(1280, 720, 25, 25, 250, y[ch], u[ch], v[ch], &frames, &error)) {
      std::fprintf(stderr, "no encoder: %s\n", error.c_str());
      return 1;
    }
    SampleRecording sample;
    sample.seconds = seconds;
    sample.frames = &frames;
    sample.options.width = 1280;
    sample.options.height = 720;
    sample.options.channel = static_cast<uint8_t>(ch);
    const std::string dat = dir + "/0000000" + std::to_string(ch) + ".dat";
    if (!WriteSampleRecording(dat, sample, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // The same pictures as raw H.264 for ffmpeg.
    const std::string raw = dir + "/ch" + std::to_string(ch) + ".h264";
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < seconds * 25; ++i) {
      const EncodedFrame& f = frames[static_cast<size_t>(i) % frames.size()];
      out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    }
    dats.push_back(dat);
    raws.push_back(raw);
    groupBytes += fs::file_size(dat);
  }
  const int endMs = (seconds - 1) * 1000;
  std::string group;
  for (const std::string& d : dats) group += " " + Quote(d);
  // The engine's bit rate for this group: the default of the layout (at most 2 Mbit/s).
  const int bitRate = 2000000;
  const std::string ffIn = "-f h264 -r 25 -i " + Quote(raws[0]) + " -f h264 -r 25 -i " + Quote(raws[1]) +
                           " -f h264 -r 25 -i " + Quote(raws[2]) + " -f h264 -r 25 -i " + Quote(raws[3]);
  const std::string ffGraph =
      " -filter_complex \"xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,scale=1920:1080\" -frames:v " +
      std::to_string(endMs / 40) + " -c:v libx264 -preset medium -b:v " + std::to_string(bitRate) + " -y ";

  const double ourAvi = Run(convert + " --quiet --bitrate " + std::to_string(bitRate) + " --end " +
                            std::to_string(endMs) + " --output " + Quote(dir + "/group.avi") + group);
  const double ffAvi = Run("ffmpeg -v error " + ffIn + ffGraph + Quote(dir + "/ff.avi"));
  const double ourMp4 = Run(convert + " --quiet --bitrate " + std::to_string(bitRate) + " --end " +
                            std::to_string(endMs) + " --output " + Quote(dir + "/group.mp4") + group);
  const double ffMp4 = Run("ffmpeg -v error " + ffIn + ffGraph + Quote(dir + "/ff.mp4"));
  // The copy path: one recording whose pictures are copied without decoding.
  const double ourCopy = Run(convert + " --quiet --bitrate " + std::to_string(bitRate) + " --end " +
                             std::to_string(endMs) + " --output " + Quote(dir + "/single.avi") + " " + Quote(dats[0]));
  const double cat = Run("cat " + Quote(dats[0]) + " > " + Quote(dir + "/single.copy"));

  std::printf("\n%d s, 4 x 1280x720 -> 1920x1080 (%.1f MB of recordings)\n", seconds, groupBytes / 1e6);
  std::printf("| run | lunoq-convert | ffmpeg | ffmpeg / ours |\n|---|---|---|---|\n");
  std::printf("| group to AVI | %.2f s | %.2f s | %.2f |\n", ourAvi, ffAvi, ffAvi / ourAvi);
  std::printf("| group to MP4 | %.2f s | %.2f s | %.2f |\n", ourMp4, ffMp4, ffMp4 / ourMp4);
  std::printf("| one file to AVI (copy) vs cat | %.3f s | cat %.3f s | %.2f |\n", ourCopy, cat, cat / ourCopy);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
