// The channel player's production bindings: frames from a recording opened
// through its plug-in, pictures decoded by the engine's video decoders into
// the channel's displayer.
#pragma once

#include <memory>

#include "helper/Lock.h"
#include "playcore/AVFileMgr.h"
#include "playcore/Bridges.h"
#include "playcore/ChannelIo.h"
#include "playcore/VideoDecoders.h"

class CAVFileSource : public IChannelSource {
 public:
  explicit CAVFileSource(CAVFile* file) : m_file(file) {}
  ~CAVFileSource() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override { return m_file->ReadFrame(frame, second); }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    return m_file->ForwardIFrame(frame, second);
  }
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    return m_file->BackwardIFrame(frame, second);
  }
  int SeekBegin() override { return m_file->SeekBegin(); }
  int64_t SeekIFrameAndGetPts(int64_t pts) override { return m_file->SeekIFrameAndGetPts(pts); }
  int GetFileInfo(AVFILEFileInfo_S* info) override { return m_file->GetFileInfo(info); }
  int GetVideoParam(AVFILEVideoParam_S* param) override { return m_file->GetVideoParam(param); }
  CAVFile* File() const { return m_file; }

  // GPS presence.
  int HasGPS() override { return m_file->HasGPS(); }

 private:
  CAVFile* m_file;
};

// Chooses the decoder from the stream's first start code and shows every
// picture through the channel's displayer.
class CDecoderOutput : public IChannelOutput {
 public:
  CDecoderOutput(HWND window, int channel, int width, int height, int codecKind);
  ~CDecoderOutput() override;
  bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) override;
  void Redraw() override;
  void Reset() override;
  void SetPause(int paused) override;
  void FreeDraw() override;

  // 0 H.264, 1 H.265, 2 other (decoded as H.264); -1 without a start code.
  static int DetectCodec(const uint8_t* data, int length);

  // Snapshots through the video decoder (under the decoder lock, since they
  // come from the host's threads).
  int CaptureLast(const char* path, bool jpeg) override;
  int CaptureLastFiltered(const char* path, bool jpeg, int logoOn, const char* logoPath, int textOn,
                          const char* text) override;
  int CaptureFrame(int kind, const uint8_t* data, int length, int64_t pts, const char* path, bool jpeg) override;

 private:
  bool CreateDecoder(int kind);

  CDraw m_draw;
  std::unique_ptr<CVDEC> m_decoder;
  int m_width;
  int m_height;
  int m_codecKind;
  bool m_detect = true;

  // Decoded pictures and the play window.
 public:
  void SetPictureCallback(intptr_t user, ChannelPictureFn fn) override;
  HWND Window() const override { return m_window; }

 private:
  HWND m_window = nullptr;
  intptr_t m_pictureUser = 0;
  ChannelPictureFn m_pictureFn = nullptr;
  // Guards replacing the decoder against the host's snapshots.
  CMutexLock m_decoderLock;
};

// Opens one channel's recording through the plug-in manager (result preset 1).
std::unique_ptr<CAVFileSource> OpenChannelSource(const char* pluginName, const char* path, int fileChannel,
                                                 AVFILEPassword_S* passwords, int count, int flag, int* result);
