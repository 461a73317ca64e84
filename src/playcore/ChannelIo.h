// What a channel player reads from and draws into. The engine binds these to
// an open recording of a plug-in and to a video decoder over the channel's
// displayer; tests bind them to generated frames and a recording spy.
#pragma once

#include <cstdint>

#include "recplug_common/AVFileDefine.h"

#include <functional>

#include "avrender/avrender.h"
#include "platform/WindowHandle.h"

class CADEC;
class CFrameList;

class IChannelSource {
 public:
  virtual ~IChannelSource() = default;
  // 0 on success; the frame's data stay valid until the next call.
  virtual int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) = 0;
  virtual int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) = 0;
  virtual int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) = 0;
  virtual int SeekBegin() = 0;
  // Positions at the key frame for pts and answers its time stamp (0 on failure).
  virtual int64_t SeekIFrameAndGetPts(int64_t pts) = 0;
  virtual int GetFileInfo(AVFILEFileInfo_S* info) = 0;
  virtual int GetVideoParam(AVFILEVideoParam_S* param) = 0;

  // Sound, watermark and information; 1 (or 0 for the flags) when the source has none.
  // format points at the 20-byte field a plug-in fills (AVFILE_WAVE_FORMAT_FIELD).
  virtual int GetWaveFormat(AVFILEWaveFormat_S* /*format*/, int* /*frameBytes*/, int* /*audioType*/,
                            int* /*audioSubType*/) {
    return 1;
  }
  virtual int GetAudioParam(AVFILEAudioParam_S* /*param*/) { return 1; }
  virtual int GetTerminalInfo(AVFILETerminalInfo_S* /*info*/) { return 1; }
  virtual int GetIOName(AVFILEIOName_S* /*name*/) { return 1; }
  // Non-zero when the frames carry a watermark to check.
  virtual int GetWaterMarkFlag() { return 0; }
  // 1 when the frame's watermark is valid.
  virtual int CheckWaterMark(const uint8_t* /*data*/, int /*length*/) { return 0; }
};

class IChannelOutput {
 public:
  virtual ~IChannelOutput() = default;
  // Decodes (kinds 0 and 1) or shows (kinds 4 and 5) one picture frame; true when a picture was shown.
  virtual bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) = 0;
  // Draws the last picture again.
  virtual void Redraw() = 0;
  // The next picture starts from a key frame.
  virtual void Reset() = 0;
  virtual void SetPause(int /*paused*/) {}
  virtual void FreeDraw() {}

  // Picture extras and the displayer's settings.
  // Non-zero once when the key frame shown last was found altered.
  virtual int TakeAltered() { return 0; }
  virtual int SetOSDText(int /*line*/, const char* /*text*/, int /*x*/, int /*y*/, int /*anchor*/,
                         COLORREF /*colour*/) {
    return 0;
  }
  // OSD line 5: white when valid, red otherwise.
  virtual int SetWaterMarkText(const char* /*text*/, int /*valid*/) { return 0; }
  // Detection boxes the decoder draws over the next pictures.
  virtual void SetAlgInfo(const ST_BFrameAiBoxes& /*boxes*/) {}
  virtual int AdjustedWnd() { return 0; }
  virtual int SetPlayRect(const RECT* /*rect*/) { return 0; }
  // 1 while there is no decoder.
  virtual int SetMirrorMode(int /*mode*/) { return 1; }
  virtual int SetColorParams(int /*saturation*/, int /*hue*/, int /*brightness*/, int /*contrast*/) { return 0; }
  virtual int SetDisplayCB(intptr_t /*user*/, AVSHOW_DisplayCB /*fn*/) { return 0; }
  // The decoder's picture size and kind; false / -1 while there is no decoder.
  virtual bool GetPictureSize(int* /*width*/, int* /*height*/) { return false; }
  virtual int DecoderKind() { return -1; }
  // Called when the decoder learns a new picture size.
  virtual void SetInitDrawSink(std::function<void()> /*sink*/) {}
};

// The channel's wave output: the output library's wave thread pulls the
// channel's encoded audio frames through it and decodes them there.
class IChannelSound {
 public:
  // Picks a decoder from the first audio frame when the channel has none.
  using DecoderChooser = std::function<CADEC*(const uint8_t* frame, int length)>;

  virtual ~IChannelSound() = default;
  virtual int SetWaveFormat(const AVFILEWaveFormat_S& format, int frameBytes) = 0;
  virtual void SetAudioList(CFrameList* list) = 0;
  virtual void SetDecoder(CADEC* decoder) = 0;
  virtual void SetDecoderChooser(DecoderChooser chooser) = 0;
  virtual void SetPlayMode(int mode, int maxDelayMs) = 0;
  // Time stamp of the video frame the channel handled last.
  virtual void SetVideoPts(int64_t pts) = 0;
  virtual int Play() = 0;
  virtual int Stop() = 0;
  virtual int Pause(int pause) = 0;
  virtual int SetVolume(int volume) = 0;
};
