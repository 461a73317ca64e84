// What a channel player reads from and draws into. The engine binds these to
// an open recording of a plug-in and to a video decoder over the channel's
// displayer; tests bind them to generated frames and a recording spy.
#pragma once

#include <cstdint>

#include "platform/WindowHandle.h"
#include "recplug_common/AVFileDefine.h"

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
  virtual int CaptureFrame(int /*kind*/, const uint8_t* /*data*/, int /*length*/, int64_t /*pts*/,
                           const char* /*path*/, bool /*jpeg*/) {
    return 0;
  }
};
