// Draw calls per second of each back-end for 1280x720 and 1920x1080
// pictures, with and without colour adjustment, into a 960x540 X11 window,
// next to a plain SDL2 renderer loop drawing the same frames; the CPU share
// (process CPU time over wall time) is reported for every case. Needs an X
// display (for example Xvfb). Not run by CI.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "avrender/AvRenderLib.h"
#include "avrender/avrender.h"
#include "support/FakeWindow.h"

namespace {

constexpr int kWinW = 960, kWinH = 540;

// Counts all threads of the process, so the share derived from it can exceed 1.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}
double WallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// One planar 4:2:0 picture, drawn again on every iteration. w and h must stay declared before the
// planes, whose sizes are computed from them during initialisation: 1280x720 gives 921600 luma
// bytes and 230400 for each chroma plane.
struct Frames {
  int w, h;
  std::vector<uint8_t> y, u, v;
  Frames(int width, int height) : w(width), h(height), y(w * h), u(w * h / 4), v(w * h / 4) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[r * w + c] = static_cast<uint8_t>(16 + (r + c) % 220);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(64 + i % 128);
      v[i] = static_cast<uint8_t>(192 - i % 128);
    }
  }
};

struct XWin {
  Display* dpy = nullptr;
  Window win = 0;
  XWin() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, kWinW, kWinH, 0, 0, 0);
    // Selected before mapping; otherwise the MapNotify that the loop below waits for might not be
    // delivered and the constructor would block.
    XSelectInput(dpy, win, StructureNotifyMask);
    XMapWindow(dpy, win);
    XEvent e;
    do XNextEvent(dpy, &e);
    while (e.type != MapNotify);
  }
  ~XWin() {
    if (dpy) {
      XDestroyWindow(dpy, win);
      XCloseDisplay(dpy);
    }
  }
};

// Callers take both starting values just before their loop and call this before tearing down, so
// neither set-up nor closing counts. 0.5 s of CPU over 2 s of wall time gives 0.25.
void ReportShare(benchmark::State& state, double cpu0, double wall0) {
  const double wall = WallSeconds() - wall0;
  state.counters["cpu_share"] = wall > 0 ? (CpuSeconds() - cpu0) / wall : 0;
  state.SetItemsProcessed(state.iterations());
}

// args: back-end type, width, height, colour adjustment on, OSD line on
void BM_Displayer(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  // The benchmark library may call this function several times for one case while it settles the
  // iteration count; the library set-up runs once per process.
  static bool started = false;
  if (!started) {
    AVSHOW_InitializeEx(1);
    started = true;
  }
  XWin xw;
  lunoq::FakeWindow wnd(kWinW, kWinH, xw.win);
  Frames f(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  void* h = nullptr;
  AVSHOW_DWOpenDrawEx(&h, static_cast<int>(state.range(0)));
  // The label keeps figures from another back-end from being read as those of the requested one.
  if (avrender::DisplayerKind(h) != state.range(0)) state.SetLabel("fell back to SDL");
  AVSHOW_DWSetHwnd(h, &wnd);
  AVSHOW_DWAdjustedWnd(h);
  AVSHOW_DWInitDraw(h, f.w, f.h, 0);
  if (state.range(3)) AVSHOW_SetColorParams(h, 20, 30, 10, 15, 0);
  if (state.range(4)) AVSHOW_DWSetOSDText(h, 5, "2026-12-16 17:00:00", 20, 10, 0, 0xFFFFFF);
  int failed = 0;
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  // Each draw that returns non-zero adds 1, so failing draws show up in the counter instead of
  // passing as fast ones. Chroma rows are half as wide as luma rows, hence the stride f.w / 2.
  for (auto _ : state) failed += AVSHOW_DWDrawYUV420(h, f.y.data(), f.w, f.u.data(), f.v.data(), f.w / 2, 0, 0, 0) != 0;
  ReportShare(state, cpu0, wall0);
  state.counters["failed"] = failed;
  AVSHOW_DWFreeDraw(h);
  AVSHOW_DWCloseDraw(h);
}

// The same frames through a plain SDL2 renderer: update, copy, present.
void BM_PlainSdl(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  Frames f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  SDL_Window* w = SDL_CreateWindow("plain", 0, 0, kWinW, kWinH, SDL_WINDOW_SHOWN);
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, f.w, f.h);
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  for (auto _ : state) {
    // The planes are passed separately as Y, U, V, so the V-before-U storage order of YV12 does
    // not matter here.
    SDL_UpdateYUVTexture(t, nullptr, f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_RenderPresent(r);
  }
  ReportShare(state, cpu0, wall0);
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
}

void DisplayerArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "w", "h", "adjust", "osd"});
  for (int type : {AVSHOW_TYPE_SDL, AVSHOW_TYPE_GL, AVSHOW_TYPE_SOFTWARE})
    for (auto size : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
      // Adjustment and OSD are timed apart, each against the plain case: three cases per size, 18
      // in all.
      for (int adjust : {0, 1}) b->Args({type, size.first, size.second, adjust, 0});
      b->Args({type, size.first, size.second, 0, 1});
    }
}

// Rates come from wall time, since waiting on the display and work in other threads are missing
// from the calling thread's CPU time.
BENCHMARK(BM_Displayer)->Apply(DisplayerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSdl)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
