// A stand-in for the playback engine with a call log: every call the
// wrappers make is written as "Name(args)" (handles left out), results come
// from a table (default 0), and the queries answer from fields the test
// sets. With channel threads on, Play starts one thread per opened file that
// fires the play-message and display callbacks until Stop, which waits for
// them as the real engine does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/PlayEngine.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class CFakeEngine : public IPlayEngine {
 public:
  CFakeEngine() : m_previous(SetPlayEngine(this)) {}
  ~CFakeEngine() override {
    JoinChannels();
    SetPlayEngine(m_previous == this ? nullptr : m_previous);
  }

  // ---- What the test reads and sets ----
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  // Calls whose name is one of the given ones, in order.
  std::vector<std::string> Calls(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      for (const char* n : names)
        if (c.compare(0, std::strlen(n) + 1, std::string(n) + "(") == 0) out.push_back(c);
    return out;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }
  void SetResult(const std::string& name, int result) {
    std::lock_guard<std::mutex> g(m_lock);
    m_results[name] = result;
  }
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

  // ---- The engine ----
  int CheckFile(const char* path, AVFILEPassword_S*, int count, int flag, char*) override {
    int r = 0;
    {
      std::lock_guard<std::mutex> g(m_lock);
      auto it = checkResults.find(path ? path : "");
      if (it != checkResults.end()) r = it->second;
    }
    Log("CheckFile", S(path));
    return r;
  }
  int OpenFile(const char* plugin, const char (*files)[260], int* channels, HWND* windows, int count,
               AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out) override {
    std::string args = S(plugin) + "," + A(count) + "," + A(checkFlag);
    for (int i = 0; i < count; ++i) args += std::string(",") + files[i] + ":" + std::to_string(channels[i]);
    const int r = Log("OpenFile", args);
    if (r == 0 && out) *out = Handle();
    openedCount = count;
    openedWindows.assign(windows, windows + count);
    return r;
  }
  int OpenNewFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int* outChannel,
                  AVFILEPassword_S*, int passwordCount, int checkFlag, CMulPlay* player) override {
    const int r = Log("OpenNewFile", S(path) + "," + A(fileChannel) + "," + A(fifth) + "," + A(checkFlag));
    if (r == 0 && outChannel) *outChannel = openedCount++;
    return r;
  }
  int Play(CMulPlay*) override {
    const int r = Log("Play", "");
    if (r == 0 && runChannels) StartChannels();
    return r;
  }
  int Stop(CMulPlay*) override {
    StopChannels();
    for (int ch = 0; ch < openedCount; ++ch) ReportStopped(ch);
    return Log("Stop", "");
  }
  int CloseFile(CMulPlay*) override {
    StopChannels();
    return Log("CloseFile", "");
  }
  int GetPlayTime(CMulPlay*, int* ms) override {
    if (ms) *ms = playTimeMs.load();
    return Log("GetPlayTime", "");
  }
  int GetCurPlayPts(CMulPlay*, int64_t* pts) override {
    if (pts) *pts = playPts.load();
    return Log("GetCurPlayPts", "");
  }
  int GetFileInfo(CMulPlay*, AVFILEFileInfo_S* out) override {
    if (out) *out = fileInfo;
    return Log("GetFileInfo", "");
  }
  int GetFileInfoEx(CMulPlay*, int channel, AVFILEFileInfo_S* out) override {
    if (out && channel >= 0 && channel < static_cast<int>(channelInfo.size())) *out = channelInfo[channel];
    return Log("GetFileInfoEx", A(channel));
  }
  int GetTerminalInfo(CMulPlay*, AVFILETerminalInfo_S* out) override {
    if (out) *out = terminal;
    return Log("GetTerminalInfo", "");
  }
  int GetIOName(CMulPlay*, AVFILEIOName_S* out) override { return Log("GetIOName", ""); }
  int GetVideoSize(CMulPlay*, int channel, int* w, int* h) override {
    if (w) *w = 640;
    if (h) *h = 480;
    return Log("GetVideoSize", A(channel));
  }
  int ShowOSDText(CMulPlay*, int channel, int line, const char* text, int x, int y, int anchor,
                  COLORREF colour) override {
    return Log("ShowOSDText", A(channel) + "," + A(line) + "," + S(text) + "," + A(x) + "," + A(y) + "," + A(anchor) +
                                  "," + A(static_cast<int>(colour)));
  }
  int SetPlayMsgCallback(CMulPlay*, void* user, AVPLAY_PlayMsgCallBack fn) override {
    {
      std::lock_guard<std::mutex> g(m_cbLock);
      playMsg = fn;
      playMsgUser = user;
    }
    return Log("SetPlayMsgCallback", "");
  }
  int SetEndCallBack(CMulPlay*, void* user, AVPLAY_EndCallBack fn) override {
    {
      std::lock_guard<std::mutex> g(m_cbLock);
      endFn = fn;
      endUser = user;
    }
    return Log("SetEndCallBack", "");
  }
  int SetDisplayCallBack(CMulPlay*, void* user, AVSHOW_DisplayCB fn) override {
    {
      std::lock_guard<std::mutex> g(m_cbLock);
      displayFn = fn;
      displayUser = user;
    }
    return Log("SetDisplayCallBack", "");
  }
  int SetBFrameCallBack(CMulPlay*, void* user, AVPLAY_BFrameCallBack fn) override {
    return Log("SetBFrameCallBack", "");
  }
  int InitializeEx(int useSDL) override { return Log("InitializeEx", A(useSDL)); }
  int UnInitialize() override { return Log("UnInitialize", ""); }
  int OpenNextFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int channel,
                   AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) override {
    return Log("OpenNextFile", S(plugin) + "," + S(path) + "," + A(fileChannel) + "," + A(fifth) + "," + A(channel) +
                                   "," + A(passwordCount) + "," + A(checkFlag));
  }
  int StopFile(CMulPlay* player, int channel) override {
    ReportStopped(channel);
    return Log("StopFile", A(channel));
  }
  int Pause(CMulPlay* player, int pause) override { return Log("Pause", A(pause)); }
  int PlayBack(CMulPlay* player, int backward) override { return Log("PlayBack", A(backward)); }
  int PausePlayFrames(CMulPlay* player, int kind, int count) override {
    return Log("PausePlayFrames", A(kind) + "," + A(count));
  }
  int SetPlayRate(CMulPlay* player, int rate) override { return Log("SetPlayRate", A(rate)); }
  int SetPlayRateEx(CMulPlay* player, int rate, int mode) override {
    return Log("SetPlayRateEx", A(rate) + "," + A(mode));
  }
  int SetPlayTime(CMulPlay* player, int ms) override { return Log("SetPlayTime", A(ms)); }
  int SetPlayTimeEx(CMulPlay* player, int ms, int64_t utcSeconds) override {
    return Log("SetPlayTimeEx", A(ms) + "," + A(utcSeconds));
  }
  int PlaySound(CMulPlay* player, int channel) override { return Log("PlaySound", A(channel)); }
  int StopSound(CMulPlay* player) override { return Log("StopSound", ""); }
  int SetVolume(CMulPlay* player, int volume) override { return Log("SetVolume", A(volume)); }
  int SetMirrorMode(CMulPlay* player, int channel, int mode) override {
    return Log("SetMirrorMode", A(channel) + "," + A(mode));
  }
  int AdjustedWnd(CMulPlay* player) override { return Log("AdjustedWnd", ""); }
  int SetVideoSHParam(const int* flags, CMulPlay* player, int saturation, int hue, int brightness,
                      int contrast) override {
    return Log("SetVideoSHParam", A(saturation) + "," + A(hue) + "," + A(brightness) + "," + A(contrast));
  }
  int GetVideoParam(CMulPlay* player, int channel, AVFILEVideoParam_S* out) override {
    return Log("GetVideoParam", A(channel));
  }
  int GetAudioParam(CMulPlay* player, int channel, int* out) override { return Log("GetAudioParam", A(channel)); }
  int GetGpsInfo(CMulPlay* player, int channel) override { return Log("GetGpsInfo", A(channel)); }
  int ReadFirstGPSInfo(CMulPlay* player, int channel, int maxFrames, void* out) override {
    return Log("ReadFirstGPSInfo", A(channel) + "," + A(maxFrames));
  }
  int CaptureBMP(CMulPlay* player, int channel, const char* path) override {
    return Log("CaptureBMP", A(channel) + "," + S(path));
  }
  int CaptureJPEG(CMulPlay* player, int channel, const char* path) override {
    return Log("CaptureJPEG", A(channel) + "," + S(path));
  }
  int CaptureBMPAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath, int textOn,
                          const char* text) override {
    return Log("CaptureBMPAndFliter",
               A(channel) + "," + S(path) + "," + A(logo) + "," + S(logoPath) + "," + A(textOn) + "," + S(text));
  }
  int CaptureJPEGAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath, int textOn,
                           const char* text) override {
    return Log("CaptureJPEGAndFliter",
               A(channel) + "," + S(path) + "," + A(logo) + "," + S(logoPath) + "," + A(textOn) + "," + S(text));
  }
  int GetFirstFrameBmp(CMulPlay* player, const char* path) override { return Log("GetFirstFrameBmp", S(path)); }
  int GetFirstFrameJpeg(CMulPlay* player, const char* path) override { return Log("GetFirstFrameJpeg", S(path)); }
  int GetFrameBmp(CMulPlay* player, int offsetMs, const char* path) override {
    return Log("GetFrameBmp", A(offsetMs) + "," + S(path));
  }
  int SetMsgInitDraw(CMulPlay* player, HWND window, uint32_t message) override {
    return Log("SetMsgInitDraw", A(message));
  }
  int SetAudioPlayMode(CMulPlay* player, int mode) override { return Log("SetAudioPlayMode", A(mode)); }
  int SetAudioMaxDelayTime(CMulPlay* player, int ms) override { return Log("SetAudioMaxDelayTime", A(ms)); }
  int SetVideoGroupPlayMode(CMulPlay* player, int mode) override { return Log("SetVideoGroupPlayMode", A(mode)); }
  int SetMosaicEnable(CMulPlay* player, int enable) override { return Log("SetMosaicEnable", A(enable)); }
  int SetMosaicMsgCallback(CMulPlay* player, void* user, AVPLAY_MosaicMsgCallBack fn) override {
    return Log("SetMosaicMsgCallback", "");
  }
  int SetMosaicVideoOutputPath(CMulPlay* player, const char* folder) override {
    return Log("SetMosaicVideoOutputPath", S(folder));
  }
  int SetMosaicVideoOutputQuality(CMulPlay* player, int quality) override {
    return Log("SetMosaicVideoOutputQuality", A(quality));
  }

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

  int Log(const std::string& name, const std::string& args) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(name + "(" + args + ")");
    auto it = m_results.find(name);
    return it == m_results.end() ? 0 : it->second;
  }
  static std::string A(int64_t v) { return std::to_string(v); }
  static std::string S(const char* v) { return std::string("\"") + (v ? v : "(null)") + "\""; }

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

  IPlayEngine* m_previous;
  int m_handleTag = 0;
  std::mutex m_lock;
  std::mutex m_cbLock;
  std::vector<std::string> m_calls;
  std::map<std::string, int> m_results;
  std::atomic<bool> m_bQuit{false};
  std::atomic<int> m_nActive{0};
  std::atomic<int> m_nInFlight{0};
  std::vector<std::thread> m_threads;
};

#pragma GCC diagnostic pop
