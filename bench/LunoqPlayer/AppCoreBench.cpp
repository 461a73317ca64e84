// The main window's search against the engine's alone, and the side-data
// drain.
//
// Search: a recorder folder of LUNOQ_BENCH_FILES recordings (default 1000,
// four channels, 1 s each) is written by our writer into a temporary folder
// under LUNOQ_BENCH_DIR (default: the system's temporary folder); the
// program folder's plug-ins search it. "engine" is AVPLAY_SearchFile with a
// callback that only counts; "window" is CSourceSearch::SearchFolders, which
// also builds, checks and keeps every group. The program prints
// "ratio window/engine" from alternating runs (goal: at most 1.2).
// Drain: 10,000 four-section frames queued and dispatched to views that draw nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "LunoqPlayer/services/SideDataQueue.h"
#include "LunoqPlayer/app/SourceSearch.h"
#include "LunoqPlayer/app/QuietSearchHost.h"
#include "platform/Codepage.h"
#include "playcore/playcore.h"
#include "tools/DatWriter.h"

namespace {

std::string g_folder;

SearchSettings NoSettings() { return {}; }

int32_t CountGroup(const AVFILEGroupItem_S*, intptr_t user) {
  ++*reinterpret_cast<int*>(user);
  return 0;
}

int EngineSearch() {
  int groups = 0;
  AVPLAY_SearchFile(g_folder.c_str(), "recplug_dat.so", reinterpret_cast<intptr_t>(&groups), &CountGroup);
  return groups;
}

int WindowSearch() {
  CGroupLists lists;
  CEngineSearch engine;
  CQuietSearchHost host;  // the search alone: no windows
  CSourceSearch search(&lists, &engine, &host);
  search.SetSettingsSource(&NoSettings);
  search.SearchFolders({g_folder});
  return lists.GetGroupCount();
}

void BM_EngineSearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EngineSearch());
}
void BM_WindowSearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WindowSearch());
}

void BM_SideDataDrain(benchmark::State& state) {
  SideDataSections sections;
  sections.flags = SIDEDATA_GSENSOR | SIDEDATA_STATUS | SIDEDATA_GPS | SIDEDATA_GYRO;
  sections.gps.bGpsValid = 1;
  sections.gps.lng = 114.1;
  sections.gps.lat = 22.5;
  uint8_t frame[SIDEDATA_MAX_FRAME];
  const size_t length = BuildSideDataFrame(sections, frame, sizeof frame);
  CNoSideDataViews views;
  CSideDataDispatcher dispatch(&views, nullptr);
  for (auto _ : state) {
    CBFrameQueue queue(10000);
    for (uint32_t i = 0; i < 10000; ++i) queue.Push(0, frame, static_cast<int>(length), i, 0);
    while (queue.Size())
      DrainBFrameQueue(
          queue, 25, [&](uint32_t m, uintptr_t w, intptr_t l) { return dispatch.DispatchSection(m, w, l); },
          DefaultMillisClock());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

BENCHMARK(BM_EngineSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideDataDrain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("LUNOQ_BENCH_DIR");
  const char* files = std::getenv("LUNOQ_BENCH_FILES");
  std::string base = (dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
                     ("lunoq-app-bench-" + std::to_string(getpid()));
  g_folder = base + "/2023-09-15/";
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = files ? std::atoi(files) : 1000;
  spec.channels = 4;
  spec.seconds = 1;
  std::string error;
  if (!lunoq::datgen::WriteRecorderFolder(g_folder, spec, &error)) {
    std::cerr << "bench_app_core: " << error << "\n";
    return 1;
  }
  setenv("LUNOQ_PROGRAM_DIR", LUNOQ_PROGRAM_FOLDER, 0);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AVPLAY_InitializeEx(1);
  char name[48] = {};
  if (AVPLAY_CheckFolder(g_folder.c_str(), nullptr, 0, 0, name, nullptr, nullptr) != 0) {
    std::cerr << "bench_app_core: no plug-in takes " << g_folder << "\n";
    return 1;
  }

  // Alternating runs for the ratio.
  double engine = 0, window = 0;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    EngineSearch();
    auto t1 = std::chrono::steady_clock::now();
    WindowSearch();
    auto t2 = std::chrono::steady_clock::now();
    engine += std::chrono::duration<double>(t1 - t0).count();
    window += std::chrono::duration<double>(t2 - t1).count();
  }
  std::cout << "groups " << EngineSearch() << ", ratio window/engine " << window / engine << "\n";

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AVPLAY_UnInitialize();
  std::filesystem::remove_all(base);
  return 0;
}
