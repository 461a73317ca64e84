// lunoq-play: plays one recording group through the playback engine for a
// while and tells what each channel did.
//
//   lunoq-play [--seconds N] [--windows] [--plugin NAME] FOLDER
//   lunoq-play [--seconds N] [--windows] [--plugin NAME] FILE...
//
// A folder is searched for its recording groups (a folder of days first
// gives its first day) and its first group is played; files are played as
// one group, one channel each. Without --windows (or without a display) it
// runs headless: no windows, no sound device. It prints, per channel, the
// pictures shown, those dropped for being late (a machine that does not keep
// up), the side-data frames delivered and whether the channel
// reached its end, then the group's state. Exit status 0 when every opened
// channel showed at least one picture.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SdlWindow.h"
#include "tools/GroupInput.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"

namespace {

constexpr int kMaxChannels = 16;

struct Tally {
  std::atomic<int> side[kMaxChannels] = {};
  std::atomic<int> ended[kMaxChannels] = {};
  std::atomic<int> ends{0};
};

void OnMessage(int channel, int message, int, void* user) {
  auto* t = static_cast<Tally*>(user);
  if (channel < 0 || channel >= kMaxChannels) return;
  if (message == AVPLAY_MSG_END) t->ended[channel] = 1;
  if (message == AVPLAY_MSG_PLAYING || message == AVPLAY_MSG_SEEK) t->ended[channel] = 0;
}

int OnEnd(int, void* user) {
  ++static_cast<Tally*>(user)->ends;
  return 0;
}

void OnSideData(int channel, const void*, int, unsigned, unsigned, void* user) {
  if (channel >= 0 && channel < kMaxChannels) ++static_cast<Tally*>(user)->side[channel];
}

int Usage() {
  std::fprintf(stderr,
               "usage: lunoq-play [--seconds N] [--windows] [--plugin NAME] FOLDER\n"
               "       lunoq-play [--seconds N] [--windows] [--plugin NAME] FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  bool wantWindows = false;
  std::string plugin;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (a == "--windows") {
      wantWindows = true;
    } else if (a == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty() || seconds < 1) return Usage();

  const char* display = std::getenv("DISPLAY");
  const bool windows = wantWindows && display && *display;
  if (wantWindows && !windows) std::fprintf(stderr, "lunoq-play: no display, playing without windows\n");
  if (!windows) {
    // Headless: the output library's SDL parts get no screen and no sound device.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  AVPLAY_InitializeEx(1);

  // The group: a folder's first group, or the files given.
  lunoq::tools::GroupInput group;
  if (!lunoq::tools::FindGroupInput("lunoq-play", inputs, &plugin, &group)) {
    AVPLAY_UnInitialize();
    return 1;
  }
  const int count = group.count;
  auto& files = group.files;
  int* fileChannels = group.channels;
  // Files given one by one play as channels 0, 0, ...: the engine numbers the windows.
  if (!(inputs.size() == 1 && lunoq::tools::IsFolder(inputs[0].c_str())))
    for (int i = 0; i < count; ++i) fileChannels[i] = 0;

  std::vector<std::unique_ptr<lunoq::SdlWindow>> sdlWindows;
  HWND handles[kMaxChannels] = {};
  if (windows) {
    for (int i = 0; i < count; ++i) {
      auto w = std::make_unique<lunoq::SdlWindow>();
      std::string error;
      const std::string title = "lunoq-play channel " + std::to_string(i + 1);
      if (!w->Create(title.c_str(), 480, 270, true, &error)) {
        std::fprintf(stderr, "lunoq-play: no window: %s\n", error.c_str());
        break;
      }
      SDL_SetWindowPosition(w->Window(), 40 + (i % 4) * 500, 40 + (i / 4) * 310);
      handles[i] = w.get();
      sdlWindows.push_back(std::move(w));
    }
  }

  CMulPlay* player = nullptr;
  const int opened = AVPLAY_OpenFile(plugin.empty() ? nullptr : plugin.c_str(), files, fileChannels, handles, count,
                                     nullptr, 0, 0, &player);
  if (opened != 0 || !player) {
    std::fprintf(stderr, "lunoq-play: the group did not open (%d)\n", opened);
    AVPLAY_UnInitialize();
    return 1;
  }
  Tally tally;
  AVPLAY_SetPlayMsgCallback(player, &tally, &OnMessage);
  AVPLAY_SetEndCallBack(player, &tally, &OnEnd);
  AVPLAY_SetBFrameCallBack(player, &tally, &OnSideData);
  AVFILEFileInfo_S info{};
  AVPLAY_GetFileInfo(player, &info);
  const int durationMs = info.nDuration;
  std::printf("group: %d of %d channels opened, %d ms, plug-in %s\n", AVPLAY_GetCount(player), count, durationMs,
              plugin.empty() ? "(any)" : plugin.c_str());

  const auto start = std::chrono::steady_clock::now();
  AVPLAY_Play(player);
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds) && tally.ends.load() == 0) {
    if (windows) {
      // The output library drives SDL from the channels' threads; the
      // windows' own event queue is left to it. Posted messages are dropped.
      lunoq::WindowMessage m;
      for (auto& w : sdlWindows)
        while (w->TakeMessage(&m)) {
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int playMs = 0;
  AVPLAY_GetPlayTime(player, &playMs);
  AVPLAY_Stop(player);

  bool allShowed = true;
  for (int i = 0; i < player->Count(); ++i) {
    CPlayer* channel = player->Channel(i);
    if (!channel) {
      std::printf("channel %d: not opened (%s)\n", i, files[i]);
      continue;
    }
    const int shown = channel->DisplayedCount();
    allShowed = allShowed && shown > 0;
    std::printf("channel %d: %d pictures shown, %d late ones dropped, %d side-data frames, %s  %s\n", i, shown,
                channel->DroppedCount(), tally.side[i].load(), tally.ended[i].load() ? "at its end" : "playing",
                channel->Path().c_str());
  }
  std::printf("end: %s after %.1f s, play time %d ms of %d ms\n",
              tally.ends.load() ? "group ended (end callback)" : "stopped while playing", played, playMs, durationMs);
  std::fflush(stdout);
  AVPLAY_CloseFile(player);
  sdlWindows.clear();
  AVPLAY_UnInitialize();
  return allShowed ? 0 : 1;
}
