/*
 * Hands the program's player calls to the playback library, with one switch point where another
 * IPlayEngine can take over. Callers fetch the current engine through GetPlayEngine and use it
 * through the interface; the built-in one passes its arguments to the matching AVPLAY_ function
 * and returns the result unchanged. That class keeps no state: what belongs to an open file sits
 * behind the CMulPlay pointer that OpenFile hands out and later calls take back. The only state
 * kept here is the atomic engine pointer, where null stands for the built-in engine.
 */
#include "playback/PlayEngine.h"

#include <atomic>

namespace {

// Every call goes straight to its export.
class CRealPlayEngine final : public IPlayEngine {
 public:
  int InitializeEx(int useSDL) override { return AVPLAY_InitializeEx(useSDL); }
  int UnInitialize() override { return AVPLAY_UnInitialize(); }
  // The export has two more parameters than the interface, and both get null here. A caller that
  // needs them has to widen IPlayEngine, this override and any other engine together.
  int CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName) override {
    return AVPLAY_CheckFile(path, passwords, count, flag, outPluginName, nullptr, nullptr);
  }
  int OpenFile(const char* plugin, const char (*files)[260], int* channels, HWND* windows, int count,
               AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out) override {
    return AVPLAY_OpenFile(plugin, files, channels, windows, count, passwords, passwordCount, checkFlag, out);
  }
  // fifth and channel are both int and stand side by side, so a swapped pair would still compile;
  // keep them in the order of the export.
  int OpenNextFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int channel,
                   AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) override {
    return AVPLAY_OpenNextFile(plugin, path, fileChannel, window, fifth, channel, passwords, passwordCount, checkFlag,
                               player);
  }
  int OpenNewFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int* outChannel,
                  AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) override {
    return AVPLAY_OpenNewFile(plugin, path, fileChannel, window, fifth, outChannel, passwords, passwordCount, checkFlag,
                              player);
  }
  int CloseFile(CMulPlay* player) override { return AVPLAY_CloseFile(player); }
  int StopFile(CMulPlay* player, int channel) override { return AVPLAY_StopFile(player, channel); }
  int Play(CMulPlay* player) override { return AVPLAY_Play(player); }
  int Stop(CMulPlay* player) override { return AVPLAY_Stop(player); }
  int Pause(CMulPlay* player, int pause) override { return AVPLAY_Pause(player, pause); }
  int PlayBack(CMulPlay* player, int backward) override { return AVPLAY_PlayBack(player, backward); }
  int PausePlayFrames(CMulPlay* player, int kind, int count) override {
    return AVPLAY_PausePlayFrames(player, kind, count);
  }
  int SetPlayRate(CMulPlay* player, int rate) override { return AVPLAY_SetPlayRate(player, rate); }
  int SetPlayRateEx(CMulPlay* player, int rate, int mode) override { return AVPLAY_SetPlayRateEx(player, rate, mode); }
  int SetPlayTime(CMulPlay* player, int ms) override { return AVPLAY_SetPlayTime(player, ms); }
  // Two positions in different units: ms is a 32-bit offset, utcSeconds a 64-bit count of seconds,
  // which also holds dates after January 2038.
  int SetPlayTimeEx(CMulPlay* player, int ms, int64_t utcSeconds) override {
    return AVPLAY_SetPlayTimeEx(player, ms, utcSeconds);
  }
  int GetPlayTime(CMulPlay* player, int* ms) override { return AVPLAY_GetPlayTime(player, ms); }
  int GetCurPlayPts(CMulPlay* player, int64_t* pts) override { return AVPLAY_GetCurPlayPts(player, pts); }
  int PlaySound(CMulPlay* player, int channel) override { return AVPLAY_PlaySound(player, channel); }
  int StopSound(CMulPlay* player) override { return AVPLAY_StopSound(player); }
  int SetVolume(CMulPlay* player, int volume) override { return AVPLAY_SetVolume(player, volume); }
  int SetMirrorMode(CMulPlay* player, int channel, int mode) override {
    return AVPLAY_SetMirrorMode(player, channel, mode);
  }
  int AdjustedWnd(CMulPlay* player) override { return AVPLAY_AdjustedWnd(player); }
  // flags stands ahead of player, as in the export. The pointer types differ, so mixing them up
  // fails to compile, but the four ints behind them have no such protection.
  int SetVideoSHParam(const int* flags, CMulPlay* player, int saturation, int hue, int brightness,
                      int contrast) override {
    return AVPLAY_SetVideoSHParam(flags, player, saturation, hue, brightness, contrast);
  }
  int ShowOSDText(CMulPlay* player, int channel, int line, const char* text, int x, int y, int anchor,
                  COLORREF colour) override {
    return AVPLAY_ShowOSDText(player, channel, line, text, x, y, anchor, colour);
  }
  int GetFileInfo(CMulPlay* player, AVFILEFileInfo_S* out) override { return AVPLAY_GetFileInfo(player, out); }
  int GetFileInfoEx(CMulPlay* player, int channel, AVFILEFileInfo_S* out) override {
    return AVPLAY_GetFileInfoEx(player, channel, out);
  }
  int GetTerminalInfo(CMulPlay* player, AVFILETerminalInfo_S* out) override {
    return AVPLAY_GetTerminalInfo(player, out);
  }
  int GetIOName(CMulPlay* player, AVFILEIOName_S* out) override { return AVPLAY_GetIOName(player, out); }
  int GetVideoSize(CMulPlay* player, int channel, int* width, int* height) override {
    return AVPLAY_GetVideoSize(player, channel, width, height);
  }
  int GetVideoParam(CMulPlay* player, int channel, AVFILEVideoParam_S* out) override {
    return AVPLAY_GetVideoParam(player, channel, out);
  }
  int GetAudioParam(CMulPlay* player, int channel, int* out) override {
    return AVPLAY_GetAudioParam(player, channel, out);
  }
  int GetGpsInfo(CMulPlay* player, int channel) override { return AVPLAY_GetGpsInfo(player, channel); }
  int ReadFirstGPSInfo(CMulPlay* player, int channel, int maxFrames, void* out) override {
    return AVPLAY_ReadFirstGPSInfo(player, channel, maxFrames, out);
  }
  int CaptureBMP(CMulPlay* player, int channel, const char* path) override {
    return AVPLAY_CaptureBMP(player, channel, path);
  }
  int CaptureJPEG(CMulPlay* player, int channel, const char* path) override {
    return AVPLAY_CaptureJPEG(player, channel, path);
  }
  // Keeps the export's spelling, Fliter, so one search finds interface, override and export.
  int CaptureBMPAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath, int textOn,
                          const char* text) override {
    return AVPLAY_CaptureBMPAndFliter(player, channel, path, logo, logoPath, textOn, text);
  }
  int CaptureJPEGAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath, int textOn,
                           const char* text) override {
    return AVPLAY_CaptureJPEGAndFliter(player, channel, path, logo, logoPath, textOn, text);
  }
  // Takes no channel, so unlike with CaptureBMP the caller cannot say which one the picture comes
  // from.
  int GetFirstFrameBmp(CMulPlay* player, const char* path) override { return AVPLAY_GetFirstFrameBmp(player, path); }
  int GetFirstFrameJpeg(CMulPlay* player, const char* path) override { return AVPLAY_GetFirstFrameJpeg(player, path); }
  int GetFrameBmp(CMulPlay* player, int offsetMs, const char* path) override {
    return AVPLAY_GetFrameBmp(player, offsetMs, path);
  }
  // fn and user are passed on as they are. Nothing here keeps or frees user, so the caller has to
  // keep it alive for as long as the callback may run; the same goes for the other callback
  // setters.
  int SetPlayMsgCallback(CMulPlay* player, void* user, AVPLAY_PlayMsgCallBack fn) override {
    return AVPLAY_SetPlayMsgCallback(player, user, fn);
  }
  int SetEndCallBack(CMulPlay* player, void* user, AVPLAY_EndCallBack fn) override {
    return AVPLAY_SetEndCallBack(player, user, fn);
  }
  int SetBFrameCallBack(CMulPlay* player, void* user, AVPLAY_BFrameCallBack fn) override {
    return AVPLAY_SetBFrameCallBack(player, user, fn);
  }
  int SetDisplayCallBack(CMulPlay* player, void* user, AVSHOW_DisplayCB fn) override {
    return AVPLAY_SetDisplayCallBack(player, user, fn);
  }
  int SetMsgInitDraw(CMulPlay* player, HWND window, uint32_t message) override {
    return AVPLAY_SetMsgInitDraw(player, window, message);
  }
  int SetAudioPlayMode(CMulPlay* player, int mode) override { return AVPLAY_SetAudioPlayMode(player, mode); }
  int SetAudioMaxDelayTime(CMulPlay* player, int ms) override { return AVPLAY_SetAudioMaxDelayTime(player, ms); }
  int SetVideoGroupPlayMode(CMulPlay* player, int mode) override { return AVPLAY_SetVideoGroupPlayMode(player, mode); }
  int SetMosaicEnable(CMulPlay* player, int enable) override { return AVPLAY_SetMosaicEnable(player, enable); }
  int SetMosaicMsgCallback(CMulPlay* player, void* user, AVPLAY_MosaicMsgCallBack fn) override {
    return AVPLAY_SetMosaicMsgCallback(player, user, fn);
  }
  int SetMosaicVideoOutputPath(CMulPlay* player, const char* folder) override {
    return AVPLAY_SetMosaicVideoOutputPath(player, folder);
  }
  int SetMosaicVideoOutputQuality(CMulPlay* player, int quality) override {
    return AVPLAY_SetMosaicVideoOutputQuality(player, quality);
  }
};

// One instance serves the whole process. It has no data members, so sharing it between threads
// needs no lock at this level.
CRealPlayEngine g_realEngine;
// The constant initialiser takes effect before any dynamic initialisation, so a GetPlayEngine call
// from another file's static object already reads a proper null.
std::atomic<IPlayEngine*> g_engine{nullptr};

}  // namespace

// The result is not null, so callers can use it without a test.
IPlayEngine* GetPlayEngine() {
  // Loaded once into a local: testing g_engine and then reading it again could yield null if
  // SetPlayEngine(nullptr) ran in between.
  IPlayEngine* engine = g_engine.load();
  return engine ? engine : &g_realEngine;
}

// Ownership does not move: the engine passed in must outlive its use, also by callers that fetched
// it earlier. Open players are not touched either, so a CMulPlay made by the old engine would go
// to the new one; switch while no file is open.
IPlayEngine* SetPlayEngine(IPlayEngine* engine) {
  // Exchange reads and replaces in one step, so of two threads setting an engine, each gets the
  // one it really displaced.
  IPlayEngine* previous = g_engine.exchange(engine);
  // A stored null is reported as the real engine's address. Passing that back to SetPlayEngine
  // stores the address instead of null, and GetPlayEngine returns the same engine either way.
  return previous ? previous : &g_realEngine;
}
