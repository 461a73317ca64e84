// A channel's decoded pictures: the host's picture callback and the mosaic
// output, a masked copy of the channel's file written while it plays
// forwards. The channel owns one and lends it a narrow view of itself and
// its group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "helper/CallbackSlot.h"
#include "playcore/capture/MosaicBuilder.h"
#include "playcore/output/AviWriters.h"
#include "playcore/players/ChannelIo.h"
#include "playcore/playcore.h"
#include "recplug_common/AVFileDefine.h"

// What the mosaic output uses of its channel and the channel's group.
class IChannelMosaicView {
 public:
  virtual ~IChannelMosaicView() = default;
  virtual bool MosaicEnabled() const = 0;
  // Empty when no folder is set.
  virtual std::string MosaicFolder() = 0;
  // The binding the output file is written through.
  virtual CLibAvi* MosaicAviBinding() const = 0;
  virtual int MosaicBitRate() const = 0;
  // Hands a message of the mosaic builder to the group's host.
  virtual void PostMosaicMessage(int message, void* param) = 0;
  virtual int ChannelNumber() const = 0;
  // The channel's address, which names the output file while it is written.
  virtual const void* ChannelId() const = 0;
  virtual const AVFILEVideoParam_S& VideoParam() const = 0;
  virtual const std::string& Path() const = 0;
};

class CChannelMosaic {
 public:
  explicit CChannelMosaic(IChannelMosaicView& channel) : m_channel(channel) {}
  CChannelMosaic(const CChannelMosaic&) = delete;
  CChannelMosaic& operator=(const CChannelMosaic&) = delete;

  void SetDecCallBack(void* user, AVPLAY_DecCallBack fn) { m_decSlot.Set(fn, user); }
  // The host's picture callback is not called again.
  void CloseCallbacks() { m_decSlot.Close(); }
  // Every picture is wanted: the mosaic output is open or the host takes them.
  bool WantsEveryPicture() { return IsOpen() || m_decSlot.IsSet(); }
  // Routes the output's decoded pictures here.
  void Connect(IChannelOutput* output);

  // At a forward start, while the channel thread is stopped: opens the
  // mosaic output when the group's mosaic is enabled.
  void Start();
  // At the end of the channel thread: keeps the output file under its final
  // name when the builder produced pictures, else deletes it.
  void Finish();
  // The final name in the mosaic folder; empty when no folder is set.
  std::string OutputFilePath();
  void OnDecodedPicture(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width,
                        int height, uint32_t ptsLow, uint32_t ptsHigh, int kind);
  bool IsOpen() const { return m_writer && m_writer->IsOpen(); }

 private:
  static void PictureEntry(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width,
                           int height, uint32_t ptsLow, uint32_t ptsHigh, int kind, intptr_t user);
  static void MessageEntry(int message, void* param, void* user);

  IChannelMosaicView& m_channel;
  CCallbackSlot<AVPLAY_DecCallBack> m_decSlot;
  std::unique_ptr<CAviFileWriter> m_writer;
  CMosaicBuilder m_builder;
};
