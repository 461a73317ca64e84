// What a channel player reads from and draws into. The engine binds these to
// an open recording of a plug-in and to a video decoder over the channel's
// displayer; tests bind them to generated frames and a recording spy.
#pragma once

#include <cstdint>
#include <functional>

#include "avrender/avrender.h"
#include "platform/WindowHandle.h"
#include "recplug_common/AVFileDefine.h"

class CADEC;
class CFrameList;

// A shown picture: (Y, Y stride, U, V, chroma stride, width, height, pts low,
// pts high, frame kind, user); the planes are valid during the call.
using ChannelPictureFn = void (*)(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                  int width, int height, uint32_t ptsLow, uint32_t ptsHigh, int kind, intptr_t user);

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

  // Whether the recording carries GPS data (the plug-in's answer).
  virtual int HasGPS() { return 0; }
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
  // Decodes a picture frame that is too late to be shown, so that the
  // pictures after it decode whole; its picture is never shown.
  virtual void SkipFrame(int /*kind*/, const uint8_t* /*data*/, int /*length*/, int64_t /*pts*/) {}
  // Shows the pictures the decoder still holds back (a stream with
  // reordered pictures holds them until later frames come, or the end); how many.
  virtual int DrainPictures() { return 0; }
  // At the end of the stream, one at a time: shows the next picture the
  // decoder still holds, with the time given; false when none is left.
  virtual bool DrainPicture(int64_t /*pts*/) { return false; }
  // Whether the stream reorders its pictures, so that the decoder may hold
  // some back at the end.
  virtual bool MayHoldPictures() { return false; }
  // Draws the last picture again.
  virtual void Redraw() = 0;
  // The next picture starts from a key frame.
  virtual void Reset() = 0;
  virtual void SetPause(int /*paused*/) {}
  virtual void FreeDraw() {}

  // Decoded pictures: every picture the output shows goes to fn (set while
  // the channel thread is not running).
  virtual void SetPictureCallback(intptr_t /*user*/, ChannelPictureFn /*fn*/) {}
  // The channel's play window (null when it has none).
  virtual HWND Window() const { return nullptr; }
  // Snapshots: 1 written, 0 not, -1 when there is no video decoder yet.
  // The last decoded picture as a BMP or a JPEG, optionally with a logo
  // and a text drawn over it.
  virtual int CaptureLast(const char* /*path*/, bool /*jpeg*/) { return -1; }
  virtual int CaptureLastFiltered(const char* /*path*/, bool /*jpeg*/, int /*logoOn*/, const char* /*logoPath*/,
                                  int /*textOn*/, const char* /*text*/) {
    return -1;
  }
  // One key picture of the file written without drawing: a compressed key
  // frame (kind 0) is decoded, an uncompressed one (kind 4) taken as it is.
  virtual int CaptureFrame(int /*kind*/, const uint8_t* /*data*/, int /*length*/, int64_t /*pts*/, const char* /*path*/,
                           bool /*jpeg*/) {
    return 0;
  }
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
