// A channel's snapshots and its search for the first GPS position. The
// channel owns one and lends it a narrow view of itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playcore/players/ChannelIo.h"
#include "playcore/players/FrameList.h"

// What the snapshots use of their channel.
class IChannelCaptureView {
 public:
  virtual ~IChannelCaptureView() = default;
  // Runs work with the channel held and its step lock taken; its answer.
  virtual int RunHeld(const std::function<int()>& work) = 0;
  virtual IChannelSource* Source() const = 0;
  virtual IChannelOutput* Output() const = 0;
  // The frames read and not yet taken, and the buffer a frame is taken into.
  virtual CFrameList& ReadList() = 0;
  virtual std::vector<uint8_t>& FrameBuffer() = 0;
  virtual int ReadFrames(int count, bool keyOnly, bool stopAfterPicture) = 0;
  virtual bool EndReached() const = 0;
  virtual void PostFlush() = 0;
  // The group's time as a time of the channel's file.
  virtual int64_t TranslatePts(int64_t pts) = 0;
  virtual const std::string& Path() const = 0;
};

class CChannelCapture {
 public:
  explicit CChannelCapture(IChannelCaptureView& channel) : m_channel(channel) {}
  CChannelCapture(const CChannelCapture&) = delete;
  CChannelCapture& operator=(const CChannelCapture&) = delete;

  // 0 success, 1 failure. The ones that read the file hold the channel and
  // take its step lock.
  // The next key picture of the file, up to tries attempts.
  int Bmp(const char* path, int tries);
  int Jpeg(const char* path, int tries);
  // The first picture of the file (rewinds before, and after a success).
  int FirstBmp(const char* path) { return First(path, false); }
  int FirstJpeg(const char* path) { return First(path, true); }
  // The key picture at or before pts (the group's time).
  int BmpAt(int64_t pts, const char* path);
  // The last decoded picture; 1 also when there is no decoder yet.
  int Last(const char* path, bool jpeg);
  // The last decoded picture with overlays: the decoder's answer (1 written, 0 not), -1 without a decoder.
  int LastFiltered(const char* path, bool jpeg, int logoOn, const char* logoPath, int textOn, const char* text);
  // The first valid GPS section within maxFrames reads: 44 bytes into outGps
  // and its frame's time stamp; the file is rewound before and after.
  int ReadFirstGPSInfo(int maxFrames, void* outGps, int64_t* outPts);
  int HasGPS();

 private:
  // The snapshot loop behind Bmp and Jpeg, with the channel held.
  int KeyPicture(const char* path, int tries, bool jpeg);
  int First(const char* path, bool jpeg);
  // Before a jump: the frames read so far belong to another place of the
  // file. The source, or null when the channel has no file.
  IChannelSource* ForgetReadFrames();

  IChannelCaptureView& m_channel;
};
