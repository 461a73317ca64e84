// The recording engine with the behaviour the player wrappers need: the
// file checks answer by path, the queries answer from fields the test sets,
// and the callbacks are kept to be fired. With channel threads on, Play
// starts one thread per opened file that fires the play-message and display
// callbacks until Stop, which waits for them as the real engine does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/RecordingEngine.h"

class CFakeEngine : public CRecordingEngine {
 public:
  CFakeEngine() { InstallHooks(); }
  ~CFakeEngine() override { JoinChannels(); }

  // ---- What the test reads and sets (and the record: CRecordingEngine) ----
  CMulPlay* Handle() const { return reinterpret_cast<CMulPlay*>(const_cast<int*>(&m_handleTag)); }

  std::atomic<int> playTimeMs{0};
  std::atomic<int64_t> playPts{0};
  AVFILEFileInfo_S fileInfo{};
  std::vector<AVFILEFileInfo_S> channelInfo;  // by channel, for GetFileInfoEx
  AVFILETerminalInfo_S terminal{};
  std::map<std::string, int> checkResults;  // file check answers by path (default 0)
  bool runChannels = false;                 // Play starts channel threads
  // A stopped channel reports its thread's end and then the end of its file,
  // as the real engine's channels do when stopped (Stop, CloseFile, StopFile).
  bool reportStops = false;
  int openedCount = 0;
  std::vector<HWND> openedWindows;

  AVPLAY_PlayMsgCallBack playMsg = nullptr;
  void* playMsgUser = nullptr;
  AVPLAY_EndCallBack endFn = nullptr;
  void* endUser = nullptr;
  AVSHOW_DisplayCB displayFn = nullptr;
  void* displayUser = nullptr;
  std::atomic<long> callbacksFired{0};

 private:
  // ---- The calls that do more than answer ----
  void InstallHooks() {
    On<EngineCall::AVPLAY_CheckFile>(
        [this](const char* path, AVFILEPassword_S*, int, int, char*, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
          std::lock_guard<std::mutex> g(m_checkLock);
          auto it = checkResults.find(path ? path : "");
          return it == checkResults.end() ? 0 : it->second;
        });
    On<EngineCall::AVPLAY_OpenFile>([this](const char*, const char(*files)[260], int* channels, HWND* windows,
                                           int count, AVFILEPassword_S*, int, int, CMulPlay** out) {
      for (int i = 0; i < count; ++i) Note(std::string(files[i]) + ":" + std::to_string(channels[i]));
      const int r = static_cast<int>(Result("OpenFile"));
      if (r == 0 && out) *out = Handle();
      openedCount = count;
      openedWindows.assign(windows, windows + count);
      return r;
    });
    On<EngineCall::AVPLAY_OpenNewFile>(
        [this](const char*, const char*, int, HWND, int, int* outChannel, AVFILEPassword_S*, int, int, CMulPlay*) {
          const int r = static_cast<int>(Result("OpenNewFile"));
          if (r == 0 && outChannel) *outChannel = openedCount++;
          return r;
        });
    On<EngineCall::AVPLAY_Play>([this](CMulPlay*) {
      const int r = static_cast<int>(Result("Play"));
      if (r == 0 && runChannels) StartChannels();
      return r;
    });
    On<EngineCall::AVPLAY_Stop>([this](CMulPlay*) {
      StopChannels();
      for (int ch = 0; ch < openedCount; ++ch) ReportStopped(ch);
      return static_cast<int>(Result("Stop"));
    });
    On<EngineCall::AVPLAY_CloseFile>([this](CMulPlay*) {
      StopChannels();
      return static_cast<int>(Result("CloseFile"));
    });
    On<EngineCall::AVPLAY_StopFile>([this](CMulPlay*, int channel) {
      ReportStopped(channel);
      return static_cast<int>(Result("StopFile"));
    });
    On<EngineCall::AVPLAY_GetPlayTime>([this](CMulPlay*, int* ms) {
      if (ms) *ms = playTimeMs.load();
      return static_cast<int>(Result("GetPlayTime"));
    });
    On<EngineCall::AVPLAY_GetCurPlayPts>([this](CMulPlay*, int64_t* pts) {
      if (pts) *pts = playPts.load();
      return static_cast<int>(Result("GetCurPlayPts"));
    });
    On<EngineCall::AVPLAY_GetFileInfo>([this](CMulPlay*, AVFILEFileInfo_S* out) {
      if (out) *out = fileInfo;
      return static_cast<int>(Result("GetFileInfo"));
    });
    On<EngineCall::AVPLAY_GetFileInfoEx>([this](CMulPlay*, int channel, AVFILEFileInfo_S* out) {
      if (out && channel >= 0 && channel < static_cast<int>(channelInfo.size())) *out = channelInfo[channel];
      return static_cast<int>(Result("GetFileInfoEx"));
    });
    On<EngineCall::AVPLAY_GetTerminalInfo>([this](CMulPlay*, AVFILETerminalInfo_S* out) {
      if (out) *out = terminal;
      return static_cast<int>(Result("GetTerminalInfo"));
    });
    On<EngineCall::AVPLAY_GetVideoSize>([this](CMulPlay*, int, int* w, int* h) {
      if (w) *w = 640;
      if (h) *h = 480;
      return static_cast<int>(Result("GetVideoSize"));
    });
    On<EngineCall::AVPLAY_SetPlayMsgCallback>([this](CMulPlay*, void* user, AVPLAY_PlayMsgCallBack fn) {
      std::lock_guard<std::mutex> g(m_cbLock);
      playMsg = fn;
      playMsgUser = user;
      return static_cast<int>(Result("SetPlayMsgCallback"));
    });
    On<EngineCall::AVPLAY_SetEndCallBack>([this](CMulPlay*, void* user, AVPLAY_EndCallBack fn) {
      std::lock_guard<std::mutex> g(m_cbLock);
      endFn = fn;
      endUser = user;
      return static_cast<int>(Result("SetEndCallBack"));
    });
    On<EngineCall::AVPLAY_SetDisplayCallBack>([this](CMulPlay*, void* user, AVSHOW_DisplayCB fn) {
      std::lock_guard<std::mutex> g(m_cbLock);
      displayFn = fn;
      displayUser = user;
      return static_cast<int>(Result("SetDisplayCallBack"));
    });
  }

 public:
  // Fires a play message as a channel thread would.
  void FireMsg(int channel, int message, int param = 0) {
    AVPLAY_PlayMsgCallBack fn;
    void* user;
    {
      std::lock_guard<std::mutex> g(m_cbLock);
      fn = playMsg;
      user = playMsgUser;
    }
    if (fn) fn(channel, message, param, user);
  }
  void ReportStopped(int channel) {
    if (!reportStops) return;
    FireMsg(channel, AVPLAY_MSG_STOPPED);
    FireMsg(channel, AVPLAY_MSG_END);
  }

  // Fires the end callback as the player thread would.
  int FireEnd() {
    AVPLAY_EndCallBack fn;
    void* user;
    {
      std::lock_guard<std::mutex> g(m_cbLock);
      fn = endFn;
      user = endUser;
    }
    return fn ? fn(0, user) : 0;
  }

 private:
  // The channel threads live as long as the engine; Play lets the first
  // openedCount of them fire, Stop waits until none is inside a callback
  // (as the real engine waits for its channel threads).
  void StartChannels() {
    StopChannels();
    while (static_cast<int>(m_threads.size()) < openedCount) {
      const int ch = static_cast<int>(m_threads.size());
      m_threads.emplace_back([this, ch] { ChannelLoop(ch); });
    }
    m_nActive = openedCount;
  }
  void StopChannels() {
    m_nActive = 0;
    while (m_nInFlight.load() > 0) std::this_thread::yield();
  }
  void ChannelLoop(int ch) {
    int round = 0;
    while (!m_bQuit.load()) {
      ++m_nInFlight;
      if (ch < m_nActive.load()) {
        AVPLAY_PlayMsgCallBack msg;
        void* msgUser;
        AVSHOW_DisplayCB display;
        void* displayUser_;
        {
          std::lock_guard<std::mutex> g(m_cbLock);
          msg = playMsg;
          msgUser = playMsgUser;
          display = displayFn;
          displayUser_ = displayUser;
        }
        static const int kMessages[] = {AVPLAY_MSG_PLAYING, AVPLAY_MSG_SEEK, AVPLAY_MSG_PAUSED, AVPLAY_MSG_END,
                                        AVPLAY_MSG_STEPPED};
        if (msg) msg(ch, kMessages[round % 5], 0, msgUser);
        if (display) display(ch, nullptr, 320, 240, 0, 0, 320, 240, 0, reinterpret_cast<intptr_t>(displayUser_));
        ++callbacksFired;
        ++round;
      }
      --m_nInFlight;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  void JoinChannels() {
    StopChannels();
    m_bQuit = true;
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }

  int m_handleTag = 0;
  std::mutex m_checkLock;  // checkResults
  std::mutex m_cbLock;
  std::atomic<bool> m_bQuit{false};
  std::atomic<int> m_nActive{0};
  std::atomic<int> m_nInFlight{0};
  std::vector<std::thread> m_threads;
};
