// Multi-convert through LunoqConvert workers against the same jobs
// converted one after another in this process, side by side in one run.
//
//   bench_lunoqconvert_workers [--groups N] [--seconds S] [--slots K] [--program DIR]
//
// Writes N (default 8) groups of two 640x480 recordings of S (default 10)
// seconds with our .dat writer. Then converts every group to AVI twice
// through LunoqConvert workers with the run's one-second poll: one job after
// another through one worker, and through K workers at once (default
// min(cores, N)). Every job gets the threads a worker takes in a run of K
// slots (cores / K) in both runs. Prints both wall times, the speed-up and
// the goal of 3.
#include <sys/resource.h>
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

double ChildrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The jobs through a run of the given slots, polled once a second as the
// main program does: the wall time, the failures in *failed and the
// workers' CPU seconds in *cpu.
double RunThroughWorkers(const std::vector<ConvertRange>& jobs, int slots, const std::string& program,
                         const std::string& dir, const std::string& tag, int* failed, double* cpu) {
  const double cpuBefore = ChildrenCpu();
  CConvertWorkerRun run(slots, program + "/LunoqConvert", dir + "console-" + tag + ".txt");
  const auto start = Clock::now();
  run.Start(
      jobs, {}, [&](const ConvertRange&, size_t i) { return dir + tag + std::to_string(i) + ".avi"; }, nullptr);
  while (run.IsConverting()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    run.Poll();
  }
  *failed = run.Failed();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  *cpu = ChildrenCpu() - cpuBefore;
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  int groups = 8, seconds = 10, slots = 0;
  std::string program = LUNOQ_PROGRAM_FOLDER;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--groups") groups = std::atoi(argv[++i]);
    else if (a == "--seconds") seconds = std::atoi(argv[++i]);
    else if (a == "--slots") slots = std::atoi(argv[++i]);
    else if (a == "--program") program = argv[++i];
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (slots <= 0) slots = std::min(cores, groups);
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

  // Each job gets the share of the processors a worker takes when the run has
  // this many slots, in both runs: the one-worker baseline then measures the
  // same jobs one after another, not a job spread over the whole machine.
  const int share = std::max(1, cores / slots);
  setenv("LUNOQ_CONVERT_THREADS", std::to_string(share).c_str(), 1);
  int serialFailed = -1, failed = -1;
  double serialCpu = 0, workersCpu = 0;
  const double serial = RunThroughWorkers(jobs, 1, program, dir, "serial", &serialFailed, &serialCpu);
  const double workers = RunThroughWorkers(jobs, slots, program, dir, "worker", &failed, &workersCpu);
  std::printf("%d groups, %d cores, %d worker slots, %d threads a job\n", groups, cores, slots, share);
  std::printf("one worker, one job after another: %8.2f s, CPU %.1f s (%d failed)\n", serial, serialCpu, serialFailed);
  std::printf("%d workers at once:                 %8.2f s, CPU %.1f s (%d failed)\n", slots, workers, workersCpu,
              failed);
  std::printf("speed-up %.2f x, goal %.2f x\n", serial / workers, 3.0);
  fs::remove_all(dir);
  return serialFailed == 0 && failed == 0 ? 0 : 1;
}
