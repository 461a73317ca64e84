// Multi-convert through LunoqConvert workers against the same jobs
// converted one after another in this process, side by side in one run.
//
//   bench_lunoqconvert_workers [--groups N] [--seconds S] [--slots K]
//
// Writes N (default 8) groups of two 640x480 recordings of S (default 10)
// seconds with our .dat writer. Then converts every group to AVI once
// serially through the engine's multi-convert entries in this process, and
// once through K worker processes (default min(cores, N)) with the run's
// one-second poll. Prints both wall times, the speed-up and the goal of
// 0.7 x min(cores, 8).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LunoqPlayer/convert/ConvertWorkerRun.h"
#include "playcore/ConvertApi.h"
#include "playcore/playcore.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using namespace lunoq::convert;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kStart = 1694773230;

std::vector<std::string> WriteGroup(const std::string& folder, int seconds) {
  std::vector<std::string> paths;
  for (int ch = 0; ch < 2; ++ch) {
    std::vector<lunoq::datgen::EncodedFrame> frames;
    std::string error;
    if (!lunoq::datgen::EncodeH264ColourFrames(640, 480, 25, 25, seconds * 25, static_cast<uint8_t>(60 + 80 * ch), 90,
                                               200, &frames, &error)) {
      std::fprintf(stderr, "encode: %s\n", error.c_str());
      std::exit(1);
    }
    lunoq::datgen::SampleRecording sample;
    sample.startTime = kStart * 1000000;
    sample.seconds = seconds;
    sample.gop = 25;
    sample.frames = &frames;
    sample.options.width = 640;
    sample.options.height = 480;
    sample.options.frameRate = 25;
    sample.options.channel = static_cast<uint8_t>(ch);
    const std::string path = folder + "0000000" + std::to_string(ch) + ".dat";
    if (!lunoq::datgen::WriteSampleRecording(path, sample, &error)) {
      std::fprintf(stderr, "write: %s\n", error.c_str());
      std::exit(1);
    }
    paths.push_back(path);
  }
  return paths;
}

std::atomic<int> g_end{-1};
void OnEnd(int type, int value, void*) {
  if (type == 1) g_end = value;
}

// One job converted in this process: true when it finished.
bool ConvertHere(const ConvertRange& job, const std::string& output) {
  CAVConvertMulti* c = AVPLAY_NewMultiConvert();
  const ConvertGroup& g = job.groups[0];
  char files[16][260] = {};
  int channels[16] = {}, begins[16] = {}, ends[16] = {}, widths[16] = {}, heights[16] = {};
  for (size_t i = 0; i < g.files.size(); ++i) {
    std::snprintf(files[i], sizeof files[i], "%s", g.files[i].path.c_str());
    channels[i] = g.files[i].nChannel;
    ComputeFileOffsets(g.files[i].begin, g.files[i].end, g.begin, g.end, &begins[i], &ends[i]);
  }
  int segment = -1;
  const int opened = AVPLAY_OpenMultiConvert(c, "", files, channels, static_cast<int>(g.files.size()), 0, 0, nullptr, 0,
                                             widths, heights, 250, &segment);
  bool ok = opened == 0;
  if (!ok) std::fprintf(stderr, "open %s: %d\n", files[0], opened);
  if (ok) {
    AVPLAY_MultiConvertSetRanges(c, segment, begins, ends);
    g_end = -1;
    AVPLAY_SetConvertMultiCallBack(c, nullptr, &OnEnd);
    const int started = AVPLAY_StartMultiConvert(c, output.c_str());
    if (started != 0) std::fprintf(stderr, "start %d (segment %d, %dx%d)\n", started, segment, widths[0], heights[0]);
    ok = started == 0;
    while (ok && g_end.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ok && g_end.load() != 0) std::fprintf(stderr, "end %d: %s\n", g_end.load(), output.c_str());
    ok = ok && g_end.load() == 0;
  }
  AVPLAY_StopMultiConvert(c);
  AVPLAY_CloseMultiConvert(c);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int groups = 8, seconds = 10, slots = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--groups") groups = std::atoi(argv[++i]);
    else if (a == "--seconds") seconds = std::atoi(argv[++i]);
    else if (a == "--slots") slots = std::atoi(argv[++i]);
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (slots <= 0) slots = std::min(cores, groups);
  const std::string program = LUNOQ_PROGRAM_FOLDER;
  // The engine binds its libraries from the program folder while it loads,
  // so the folder is set before this program starts again.
  if (!getenv("LUNOQ_PROGRAM_DIR")) {
    setenv("LUNOQ_PROGRAM_DIR", (program + "/").c_str(), 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string dir =
      (fs::temp_directory_path() / ("lunoq-worker-bench-" + std::to_string(getpid()))).string() + "/";
  fs::create_directories(dir);

  std::printf("writing %d groups of 2 x %d s of 640x480 ...\n", groups, seconds);
  std::fflush(stdout);
  std::vector<ConvertRange> jobs;
  for (int k = 0; k < groups; ++k) {
    const std::string folder = dir + "g" + std::to_string(k) + "/";
    fs::create_directories(folder);
    const std::vector<std::string> paths = WriteGroup(folder, seconds);
    ConvertRange job;
    job.begin = kStart;
    job.end = kStart + seconds;
    job.nAudioChannel = 0;
    ConvertGroup g{k, kStart, kStart + seconds, {}};
    for (int c = 0; c < 2; ++c) g.files.push_back({c, 0, kStart, kStart + seconds, paths[c]});
    job.groups.push_back(g);
    jobs.push_back(job);
  }

  AVPLAY_Initialize();
  auto start = Clock::now();
  int serialOk = 0;
  for (int k = 0; k < groups; ++k) serialOk += ConvertHere(jobs[k], dir + "serial" + std::to_string(k) + ".avi");
  const double serial = std::chrono::duration<double>(Clock::now() - start).count();
  AVPLAY_UnInitialize();

  int failed = -1;
  double workers = 0;
  {
    CConvertWorkerRun run(slots, program + "/LunoqConvert", dir + "console.txt");
    start = Clock::now();
    run.Start(
        jobs, {}, [&](const ConvertRange&, size_t i) { return dir + "worker" + std::to_string(i) + ".avi"; }, nullptr);
    while (run.IsConverting()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      run.Poll();
    }
    workers = std::chrono::duration<double>(Clock::now() - start).count();
    failed = run.Failed();
  }
  std::printf("%d groups, %d cores, %d worker slots\n", groups, cores, slots);
  std::printf("serial in one process: %8.2f s (%d finished)\n", serial, serialOk);
  std::printf("through workers:       %8.2f s (%d failed)\n", workers, failed);
  std::printf("speed-up %.2f x, goal %.2f x\n", serial / workers, 0.7 * std::min(cores, 8));
  fs::remove_all(dir);
  return serialOk == groups && failed == 0 ? 0 : 1;
}
