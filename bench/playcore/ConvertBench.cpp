// Conversions through lunoq-convert against ffmpeg doing the same work, in
// alternated pairs.
//
//   bench_playcore_convert [--seconds N] [--pairs P] [--program DIR] [--only avi|mp4|copy] [--keep DIR]
//
// Writes a group of four 1280x720 recordings with our .dat writer: H.264 of
// ffmpeg's moving test pattern (testsrc2, 25 fps, a key frame a second; 250
// frames, each channel starting 50 frames further on, repeated), G.711 audio
// and side data. The same pictures go into raw H.264 files and channel 0's
// audio into a raw A-law file for ffmpeg. Then, in P pairs (default 3) whose
// order alternates:
//   - the group to AVI through lunoq-convert (2x2, scaled to 1920x1080,
//     H.264 at 2 Mbit/s, PCM audio) against ffmpeg: xstack, scale, libx264
//     at the AVI's settings (medium, key frame every 10, one B-frame),
//     PCM audio, into AVI;
//   - the group to MP4 (the Xvid pass, then H.264 + AAC) against ffmpeg:
//     xstack, scale, libx264 medium at 2 Mbit/s, AAC at 48 kbit/s, into MP4;
//   - one recording to AVI (copied without decoding) against cat.
// Both sides convert the whole recordings: lunoq-convert's end at the
// last second keeps that second, so ffmpeg converts all of its input too.
// Prints the minimum and median of each side's wall and CPU times and of
// the ratios, and the pictures each side wrote (they must be the same).
// Only the ratios mean something on a shared machine.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/PairedRuns.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using namespace lunoq::datgen;
using lunoq::bench::MedianOf;
using lunoq::bench::MinOf;
using lunoq::bench::PairedFigures;

namespace {

constexpr int kFps = 25;
constexpr int kPoolFrames = 250;
constexpr int kBitRate = 2000000;

// The CPU seconds of the last command run.
double g_lastCpu = 0;

// A shell command with its output thrown away; false when it failed.
bool Run(const std::string& command) {
  const std::string line = command + " >/dev/null 2>&1";
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  g_lastCpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return ok;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The video packets of a written file by ffprobe; -1 when it cannot tell.
long CountPictures(const std::string& path) {
  const std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                              "stream=nb_read_packets -of csv=p=0 " +
                              Quote(path) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  long count = -1;
  if (std::fscanf(pipe, "%ld", &count) != 1) count = -1;
  pclose(pipe);
  return count;
}

// The access units of a raw H.264 stream written with access-unit delimiters.
std::vector<EncodedFrame> SplitAccessUnits(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1f) == 9) starts.push_back(i);
  std::vector<EncodedFrame> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    EncodedFrame f;
    f.data.assign(s.begin() + static_cast<std::ptrdiff_t>(starts[k]), s.begin() + static_cast<std::ptrdiff_t>(end));
    for (size_t i = 0; i + 3 < f.data.size() && !f.key; ++i)
      f.key = f.data[i] == 0 && f.data[i + 1] == 0 && f.data[i + 2] == 1 && (f.data[i + 3] & 0x1f) == 5;
    frames.push_back(std::move(f));
  }
  return frames;
}

struct Side {
  PairedFigures wall;
  std::vector<double> oursCpu, peerCpu;
};

void Print(const char* what, const char* peer, const Side& s, const std::string& oursFile,
           const std::string& peerFile) {
  lunoq::bench::PrintPairsAgainst(stdout, what, peer, s.wall);
  const long ours = CountPictures(oursFile);
  const long theirs = CountPictures(peerFile);
  std::printf("  pictures: ours %ld, %s %ld%s\n", ours, peer, theirs,
              ours == theirs ? "" : " (not the same work: the ratios do not compare)");
  std::vector<double> ratio;
  for (size_t i = 0; i < s.oursCpu.size(); ++i) ratio.push_back(s.oursCpu[i] / s.peerCpu[i]);
  std::printf("  CPU: ours min %.1f s median %.1f s; %s min %.1f s median %.1f s; CPU ours/%s median %.2f\n",
              MinOf(s.oursCpu), MedianOf(s.oursCpu), peer, MinOf(s.peerCpu), MedianOf(s.peerCpu), peer,
              MedianOf(ratio));
}

bool Pairs(int pairs, const std::string& peer, const std::string& ours, Side* side) {
  return lunoq::bench::RunPairsAgainst(
      pairs,
      [&] {
        const bool ok = Run(peer);
        side->peerCpu.push_back(g_lastCpu);
        return ok;
      },
      [&] {
        const bool ok = Run(ours);
        side->oursCpu.push_back(g_lastCpu);
        return ok;
      },
      &side->wall);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, pairs = 3;
  std::string keep, only, program = LUNOQ_PROGRAM_FOLDER;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atoi(argv[++i]);
    else if (a == "--pairs") pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = argv[++i];
    else if (a == "--only") only = argv[++i];
    else if (a == "--program") program = argv[++i];
  }
  const std::string dir = keep.empty() ? (fs::temp_directory_path() / "lunoq-convert-bench").string() : keep;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string convert = program + "/lunoq-convert";

  std::printf("writing 4 x %d s of 1280x720 testsrc2 in %s ...\n", seconds, dir.c_str());
  std::fflush(stdout);
  const std::string poolPath = dir + "/pool.h264";
  if (!Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + std::to_string(kPoolFrames) +
           " -pix_fmt yuv420p -c:v libx264 -preset veryfast -b:v 3000000 -g 25 -keyint_min 25 -sc_threshold 0 -bf 0"
           " -x264-params repeat-headers=1:aud=1 -f h264 " +
           Quote(poolPath)))
    return 1;
  std::ifstream poolIn(poolPath, std::ios::binary);
  const std::vector<EncodedFrame> pool =
      SplitAccessUnits(std::vector<uint8_t>(std::istreambuf_iterator<char>(poolIn), {}));
  if (pool.size() != kPoolFrames || !pool[0].key) {
    std::fprintf(stderr, "test pattern: %zu access units\n", pool.size());
    return 1;
  }
  std::vector<std::string> dats, raws;
  uintmax_t groupBytes = 0;
  for (int ch = 0; ch < 4; ++ch) {
    std::vector<EncodedFrame> frames;
    for (int i = 0; i < kPoolFrames; ++i) frames.push_back(pool[static_cast<size_t>(i + ch * 50) % pool.size()]);
    SampleRecording sample;
    sample.seconds = seconds;
    sample.frames = &frames;
    sample.options.width = 1280;
    sample.options.height = 720;
    sample.options.channel = static_cast<uint8_t>(ch);
    const std::string dat = dir + "/0000000" + std::to_string(ch) + ".dat";
    std::string error;
    if (!WriteSampleRecording(dat, sample, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // The same pictures as raw H.264, and the audio converted (channel 0's), for ffmpeg.
    const std::string raw = dir + "/ch" + std::to_string(ch) + ".h264";
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < seconds * kFps; ++i) {
      const EncodedFrame& f = frames[static_cast<size_t>(i) % frames.size()];
      out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    }
    if (ch == 0) {
      std::ofstream audio(dir + "/ch0.alaw", std::ios::binary);
      for (int i = 0; i < seconds * kFps; ++i) {
        const std::vector<uint8_t> a = MakeG711Frame(sample.options.audioCodec, 320, i, false);
        audio.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
      }
    }
    dats.push_back(dat);
    raws.push_back(raw);
    groupBytes += fs::file_size(dat);
  }
  const int endMs = (seconds - 1) * 1000;
  std::string group;
  for (const std::string& d : dats) group += " " + Quote(d);
  std::string ffIn;
  for (const std::string& r : raws) ffIn += " -f h264 -framerate 25 -i " + Quote(r);
  ffIn += " -f alaw -ar 8000 -ac 1 -i " + Quote(dir + "/ch0.alaw");
  const std::string ffGraph =
      " -filter_complex \"[0:v][1:v][2:v][3:v]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,scale=1920:1080[v]\""
      " -map [v] -map 4:a -t " +
      std::to_string(seconds) + " -c:v libx264 -preset medium -b:v " + std::to_string(kBitRate);
  const std::string ours =
      convert + " --quiet --bitrate " + std::to_string(kBitRate) + " --end " + std::to_string(endMs) + " --output ";

  std::printf("\n%d s, 4 x 1280x720 -> 1920x1080 (%.1f MB of recordings), %s\n", seconds, groupBytes / 1e6,
              convert.c_str());
  if (only.empty() || only == "avi") {
    Side avi;
    if (!Pairs(pairs, "ffmpeg -v error -y" + ffIn + ffGraph + " -g 10 -bf 1 -c:a pcm_s16le " + Quote(dir + "/ff.avi"),
               ours + Quote(dir + "/group.avi") + group, &avi))
      return 1;
    Print("group to AVI", "ffmpeg", avi, dir + "/group.avi", dir + "/ff.avi");
  }
  if (only.empty() || only == "mp4") {
    Side mp4;
    if (!Pairs(pairs, "ffmpeg -v error -y" + ffIn + ffGraph + " -c:a aac -b:a 48000 " + Quote(dir + "/ff.mp4"),
               ours + Quote(dir + "/group.mp4") + group, &mp4))
      return 1;
    Print("group to MP4", "ffmpeg", mp4, dir + "/group.mp4", dir + "/ff.mp4");
  }
  if (only.empty() || only == "copy") {
    // The copy path: one recording whose pictures are copied without decoding.
    PairedFigures copy;
    if (!lunoq::bench::RunPairs(
            dats[0], pairs, [&] { return Run(ours + Quote(dir + "/single.avi") + " " + Quote(dats[0])); }, &copy))
      return 1;
    lunoq::bench::PrintPairs(stdout, "one file to AVI (copy)", copy);
  }
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
