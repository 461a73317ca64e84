// The channel player's production bindings: frames from a recording opened
// through its plug-in, pictures decoded by the engine's video decoders into
// the channel's displayer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "helper/HostCallScope.h"
#include "helper/Lock.h"
#include "playcore/api/AVFileMgr.h"
#include "playcore/output/Bridges.h"
#include "playcore/players/ChannelIo.h"
#include "playcore/codecs/VideoDecoders.h"

// The size of the decoded pictures (kinds 4 and 5) a channel's source
// delivered last, as their frame records carry it; the channel's output
// draws such pictures with it.
class CPictureSize {
 public:
  // Takes the size of a picture frame whose data hold the whole I420 picture.
  void Note(const AVFILEFrame_S& frame);
  // False until a picture frame was noted.
  bool Get(int* width, int* height) const;

 private:
  std::atomic<uint64_t> m_size{0};
};

class CAVFileSource : public IChannelSource {
 public:
  explicit CAVFileSource(CAVFile* file) : m_file(file) {}
  ~CAVFileSource() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    return Noted(m_file->ReadFrame(frame, second), frame);
  }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    return Noted(m_file->ForwardIFrame(frame, second), frame);
  }
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    return Noted(m_file->BackwardIFrame(frame, second), frame);
  }
  void SharePictureSize(std::shared_ptr<CPictureSize> size) { m_pictureSize = std::move(size); }
  int SeekBegin() override { return m_file->SeekBegin(); }
  int64_t SeekIFrameAndGetPts(int64_t pts) override { return m_file->SeekIFrameAndGetPts(pts); }
  int GetFileInfo(AVFILEFileInfo_S* info) override { return m_file->GetFileInfo(info); }
  int GetVideoParam(AVFILEVideoParam_S* param) override { return m_file->GetVideoParam(param); }
  CAVFile* File() const { return m_file; }

  // GPS presence.
  int HasGPS() override { return m_file->HasGPS(); }
  // Sound, watermark and information.
  int GetWaveFormat(AVFILEWaveFormat_S* format, int* frameBytes, int* audioType, int* audioSubType) override {
    return m_file->GetWaveFormat(format, frameBytes, audioType, audioSubType);
  }
  int GetAudioParam(AVFILEAudioParam_S* param) override { return m_file->GetAudioParam(param); }
  int GetTerminalInfo(AVFILETerminalInfo_S* info) override { return m_file->GetTerminalInfo(info); }
  int GetIOName(AVFILEIOName_S* name) override { return m_file->GetIOName(name); }
  int GetWaterMarkFlag() override { return m_file->GetWaterMarkFlag(); }
  int CheckWaterMark(const uint8_t* data, int length) override { return m_file->CheckWaterMark(data, length); }

 private:
  int Noted(int result, const AVFILEFrame_S* frame) {
    if (result == 0 && frame && m_pictureSize) m_pictureSize->Note(*frame);
    return result;
  }

  CAVFile* m_file;
  std::shared_ptr<CPictureSize> m_pictureSize;
};

// Chooses the decoder from the stream's first start code (ChooseVideoKind:
// MPEG-4 part 2 only for a stream that starts like it, else the detected
// H.264 or H.265, else the codec text's kind) and shows every picture
// through the channel's displayer.
class CDecoderOutput : public IChannelOutput {
 public:
  CDecoderOutput(HWND window, int channel, int width, int height, int codecKind);
  ~CDecoderOutput() override;
  bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) override;
  void SkipFrame(int kind, const uint8_t* data, int length, int64_t pts) override;
  int DrainPictures() override;
  bool DrainPicture(int64_t pts) override;
  bool MayHoldPictures() override;
  void Redraw() override;
  void Reset() override;
  void SetPause(int paused) override;
  void FreeDraw() override;

  // Snapshots through the video decoder (under the decoder lock, since they
  // come from the host's threads).
  int CaptureLast(const char* path, bool jpeg) override;
  int CaptureLastFiltered(const char* path, bool jpeg, int logoOn, const char* logoPath, int textOn,
                          const char* text) override;
  int CaptureFrame(int kind, const uint8_t* data, int length, int64_t pts, const char* path, bool jpeg) override;
  // Picture extras and the displayer's settings.
  int TakeAltered() override;
  int SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour) override;
  int SetWaterMarkText(const char* text, int valid) override;
  void SetAlgInfo(const ST_BFrameAiBoxes& boxes) override;
  int AdjustedWnd() override { return m_draw.AdjustedWnd(); }
  int SetPlayRect(const RECT* rect) override { return m_draw.SetPlayRect(rect); }
  int SetMirrorMode(int mode) override;
  int SetColorParams(int saturation, int hue, int brightness, int contrast) override {
    return m_draw.SetColorParams(saturation, hue, brightness, contrast);
  }
  int SetDisplayCB(intptr_t user, AVSHOW_DisplayCB fn) override { return m_draw.SetDisplayCB(user, fn); }
  bool GetPictureSize(int* width, int* height) override;
  int DecoderKind() override;
  void SetInitDrawSink(std::function<void()> sink) override { m_initDraw.sink = std::move(sink); }
  // The recording's watermark key and user: the decoder opens with them.
  void SetWaterMarkKey(const char* key, const char* user);
  // Picture frames are drawn with the size their source noted (else with
  // the recording's video size).
  void SharePictureSize(std::shared_ptr<CPictureSize> size) { m_pictureSize = std::move(size); }

 private:
  struct InitDrawRelay : CVDECOwner {
    void OnInitDraw(int, int) override {
      if (sink) sink();
    }
    std::function<void()> sink;
  };
  InitDrawRelay m_initDraw;
  int m_altered = 0;
  std::string m_waterMarkText;
  int m_waterMarkValid = -1;
  bool m_hasKey = false;
  char m_key[16] = {};
  char m_user[32] = {};

 private:
  bool CreateDecoder(int kind);
  // Detects the codec and decodes a compressed frame, under the decoder lock.
  bool Decode(int kind, const uint8_t* data, int length, uint32_t low, uint32_t high);
  void PictureSize(int* width, int* height) const;
  // Draws the decoder's picture waiting to be shown; called with no lock
  // held, since the displayer calls the host's display callbacks.
  void PresentPending();

  CDraw m_draw;
  // Shared with a draw in progress, which holds no lock.
  std::shared_ptr<CVDEC> m_decoder;
  int m_width;
  int m_height;
  // The kind of the recording's codec text, and of the decoder made last.
  const int m_textKind;
  int m_codecKind;
  bool m_detect = true;
  std::shared_ptr<CPictureSize> m_pictureSize;

  // Decoded pictures and the play window.
 public:
  void SetPictureCallback(intptr_t user, ChannelPictureFn fn) override;
  HWND Window() const override { return m_window; }

 private:
  HWND m_window = nullptr;
  intptr_t m_pictureUser = 0;
  ChannelPictureFn m_pictureFn = nullptr;
  // Guards replacing the decoder against the host's snapshots and queries.
  CMutexLock m_decoderLock;
};

// The channel's wave output over the output library.
class CWaveSound : public IChannelSound {
 public:
  int SetWaveFormat(const AVFILEWaveFormat_S& format, int frameBytes) override;
  void SetAudioList(CFrameList* list) override { m_wave.SetAudioList(list); }
  void SetDecoder(CADEC* decoder) override { m_wave.SetDecoder(decoder); }
  void SetDecoderChooser(DecoderChooser chooser) override { m_wave.SetDecoderChooser(std::move(chooser)); }
  void SetPlayMode(int mode, int maxDelayMs) override {
    m_wave.SetPlayMode(mode);
    m_wave.SetMaxDelayMs(maxDelayMs);
  }
  void SetVideoPts(int64_t pts) override { m_wave.SetVideoPts(pts); }
  int Play() override;
  int Stop() override { return m_wave.StopWave(); }
  int Pause(int pause) override { return m_wave.PauseWave(pause); }
  int SetVolume(int volume) override;

 private:
  CWave m_wave;
  // The output library takes a volume only while its device is open: the
  // last one set is given again each time the sound starts.
  std::atomic<int> m_volume{-1};
};

// One channel of a group opened through the plug-ins (the named one, else
// the one that takes the name), with its decoder output and wave output.
struct ChannelOpen;
ChannelOpen OpenEngineChannel(const char* pluginName, const char* path, int fileChannel, HWND window, int channel,
                              AVFILEPassword_S* passwords, int passwordCount, int checkFlag);

// Opens one channel's recording through the plug-in manager (result preset 1).
std::unique_ptr<CAVFileSource> OpenChannelSource(const char* pluginName, const char* path, int fileChannel,
                                                 AVFILEPassword_S* passwords, int count, int flag, int* result);
