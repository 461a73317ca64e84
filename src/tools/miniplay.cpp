// lunoq-miniplay: a small host of the simple player library. It opens a
// plain X11 window, hands it to libminiplayer.so with the file given on the
// command line, plays it and reports the play state, time and size.
//
//   lunoq-miniplay [--seconds N] [--password P] [--bmp FILE] [--jpeg FILE] RECORDING
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "miniplayer/miniplayer.h"
#include "platform/Codepage.h"
#include "platform/X11Window.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: lunoq-miniplay [--seconds N] [--password P] [--bmp FILE] [--jpeg FILE] RECORDING\n");
  return 2;
}

}  // namespace

// Nests the lifetimes: display, X window, wrapper, library, player, and takes them down in
// reverse. A recording that does not open still passes through the shared teardown and gives exit
// status 1.
int main(int argc, char** argv) {
  double seconds = 5;
  std::string password, bmp, jpeg, file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches no branch below and, because it starts with a dash,
    // ends in Usage. A second file name does too, since file is already set.
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue) seconds = std::atof(argv[++i]);
    else if (arg == "--password" && hasValue) password = argv[++i];
    else if (arg == "--bmp" && hasValue) bmp = argv[++i];
    else if (arg == "--jpeg" && hasValue) jpeg = argv[++i];
    else if (!arg.empty() && arg[0] != '-' && file.empty()) file = arg;
    else return Usage();
  }
  if (file.empty()) return Usage();

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "lunoq-miniplay: no X display (set DISPLAY)\n");
    return 1;
  }
  const Window xid = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 640, 480, 0, 0, 0);
  XStoreName(dpy, xid, "lunoq-miniplay");
  XMapWindow(dpy, xid);
  // Waits until the server has handled the create and map requests, so the window exists before
  // its id is printed and used.
  XSync(dpy, False);
  std::printf("window %lu\n", static_cast<unsigned long>(xid));
  std::fflush(stdout);

  int exitCode = 0;
  {
    // The inner scope destroys this wrapper before the window and display it refers to are gone.
    lunoq::X11Window window(xid);
    AV_PLAYER_Init();
    miniplayer::CAVPlayer* player = nullptr;
    const int opened =
        AV_PLAYER_Open(&player, lunoq::Utf8ToWide(file).c_str(), lunoq::Utf8ToWide(password).c_str(), &window);
    if (opened != 0) {
      std::printf("open failed: %d\n", opened);
      exitCode = 1;
    } else {
      int state = -1, w = 0, h = 0, ms = 0;
      AV_PLAYER_Play(player);
      AV_PLAYER_GetPlayState(player, &state);
      std::printf("state %d\n", state);
      std::fflush(stdout);
      // The deadline uses the steady clock, so a change of system time cannot stretch or cut the
      // run. With the default of 5 seconds and 50 ms sleeps, that is at most about 100 polls.
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        AV_PLAYER_GetPlayState(player, &state);
        if (state == AV_PLAYER_STATE_ENDED) break;
      }
      // Read again so the state belongs with the time and size printed beside it, even when the
      // loop above never ran.
      AV_PLAYER_GetPlayState(player, &state);
      AV_PLAYER_GetPlayTime(player, &ms);
      AV_PLAYER_GetVideoSize(player, &w, &h);
      std::printf("state %d time %d ms size %dx%d\n", state, ms, w, h);
      // Pictures are captured before Stop and Close, while the player is still open.
      if (!bmp.empty())
        std::printf("bmp %d\n", AV_PLAYER_CaptureImage(player, AV_PLAYER_CAPTURE_BMP, lunoq::Utf8ToWide(bmp).c_str()));
      if (!jpeg.empty())
        std::printf("jpeg %d\n",
                    AV_PLAYER_CaptureImage(player, AV_PLAYER_CAPTURE_JPEG, lunoq::Utf8ToWide(jpeg).c_str()));
      AV_PLAYER_Stop(player);
      AV_PLAYER_Close(player);
    }
    AV_PLAYER_Uninit();
    window.Forget();
  }
  // The window is destroyed here by its creator, while the display connection is still open.
  XDestroyWindow(dpy, xid);
  XCloseDisplay(dpy);
  return exitCode;
}
