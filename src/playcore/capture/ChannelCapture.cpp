/*
 * Saves key pictures of a channel as BMP or JPEG and searches its file for the first valid GPS
 * section. Work that reads the file runs inside RunHeld, where KeyPicture fills the channel's read
 * list, pops each frame into the shared frame buffer and offers key pictures to the output.
 * Captures that jump first drop the frames already read and reset the output. The last-picture
 * calls and HasGPS ask the output or the source directly, without RunHeld.
 */
#include "playcore/capture/ChannelCapture.h"

#include <cstring>

#include "helper/LogFile.h"
#include "platform/Path.h"

namespace {

constexpr size_t kCaptureGrowStep = 4096;
constexpr int kCaptureTries = 100;
constexpr uint16_t kGpsFlag = 0x08;

}  // namespace

// The caller must already be inside RunHeld, because the read list and frame buffer belong to the
// channel. Frames popped here are consumed, including those that are not key pictures. With tries
// at 0 or below nothing is read and the failure is logged.
int CChannelCapture::KeyPicture(const char* path, int tries, bool jpeg) {
  IChannelSource* source = m_channel.Source();
  IChannelOutput* output = m_channel.Output();
  if (!path || !source || !output) return 1;
  CFrameList& list = m_channel.ReadList();
  std::vector<uint8_t>& buffer = m_channel.FrameBuffer();
  for (int attempt = 0; attempt < tries; ++attempt) {
    m_channel.ReadFrames(1, true, false);
    FrameHeader header;
    bool popped = false;
    while (list.PopFrontInto(&header, buffer, kCaptureGrowStep)) {
      popped = true;
      if (header.kind != AVFILE_FRAME_VIDEO_KEY && header.kind != AVFILE_FRAME_PICTURE_KEY) continue;
      // A key picture the output does not write is no final failure: the loop goes on with the
      // next frame in the list, then with the next read.
      if (output->CaptureFrame(header.kind, buffer.data(), header.length, header.pts, path, jpeg) == 1) return 0;
    }
    // Nothing left to read: the remaining tries would find nothing either.
    if (!popped && m_channel.EndReached()) break;
  }
  const int ended = m_channel.EndReached() ? 1 : 0;
  if (jpeg)
    GetLogFile()->WriteLog(kLogError, "[%p] CPlayer::CaptureJpeg: Failed!!!, szJpegFile=%s, nTryCount=%d, IsFileEnd=%d",
                           static_cast<void*>(&m_channel), path, tries, ended);
  else
    GetLogFile()->WriteLog(kLogError, "[%p] CPlayer::CaptureBmp: Failed!!!, szBmpFile=%s, nTryCount=%d, IsFileEnd=%d",
                           static_cast<void*>(&m_channel), path, tries, ended);
  return 1;
}

int CChannelCapture::Bmp(const char* path, int tries) {
  return m_channel.RunHeld([&] { return KeyPicture(path, tries, false); });
}

int CChannelCapture::Jpeg(const char* path, int tries) {
  return m_channel.RunHeld([&] { return KeyPicture(path, tries, true); });
}

IChannelSource* CChannelCapture::ForgetReadFrames() {
  IChannelSource* source = m_channel.Source();
  IChannelOutput* output = m_channel.Output();
  if (!source || !output) return nullptr;
  m_channel.ReadList().Clear();
  output->Reset();
  return source;
}

int CChannelCapture::First(const char* path, bool jpeg) {
  return m_channel.RunHeld([&] {
    IChannelSource* source = ForgetReadFrames();
    if (!source || source->SeekBegin() != 0) return 1;
    const int rc = KeyPicture(path, kCaptureTries, jpeg);
    // Success rewinds the file so that reading starts again at its beginning. A failed capture
    // leaves the position where the search stopped.
    if (rc == 0) source->SeekBegin();
    return rc;
  });
}

int CChannelCapture::BmpAt(int64_t pts, const char* path) {
  // The flush is posted before the channel is held, so it is already requested when RunHeld
  // starts.
  m_channel.PostFlush();
  return m_channel.RunHeld([&] {
    IChannelSource* source = ForgetReadFrames();
    if (!source) return 1;
    // The seek's result is not tested; KeyPicture takes the first key picture it can write from
    // wherever the source then stands.
    source->SeekIFrameAndGetPts(m_channel.TranslatePts(pts));
    return KeyPicture(path, kCaptureTries, false);
  });
}

int CChannelCapture::Last(const char* path, bool jpeg) {
  IChannelOutput* output = m_channel.Output();
  if (!output || !path) return 1;
  return output->CaptureLast(path, jpeg) == 1 ? 0 : 1;
}

int CChannelCapture::LastFiltered(const char* path, bool jpeg, int logoOn, const char* logoPath, int textOn,
                                  const char* text) {
  IChannelOutput* output = m_channel.Output();
  if (!output || !path) return -1;
  return output->CaptureLastFiltered(path, jpeg, logoOn, logoPath, textOn, text);
}

int CChannelCapture::ReadFirstGPSInfo(int maxFrames, void* outGps, int64_t* outPts) {
  return m_channel.RunHeld([&] {
    IChannelSource* source = m_channel.Source();
    if (!source || !outGps) return 1;
    source->SeekBegin();
    bool found = false;
    // A .wav file is not searched at all: the answer is 1, and the file is still rewound twice.
    if (lunoq::LowerExtension(m_channel.Path()) != ".wav") {
      for (int i = 0; i < maxFrames && !found; ++i) {
        AVFILEFrame_S first{};
        AVFILEFrame_S second{};
        if (source->ReadFrame(&first, &second) != 0) break;
        const AVFILEFrame_S* side = nullptr;
        if (first.nLength > 0 && first.pData && first.nFrameType == AVFILE_FRAME_SIDEDATA) side = &first;
        else if (second.nLength > 0 && second.pData && second.nFrameType == AVFILE_FRAME_SIDEDATA) side = &second;
        if (!side) continue;
        // The GPS section sits after the sections of the lower flags.
        ST_BFrameGps gps{};
        // Side data without a GPS section, or with one not marked valid, uses up one of the
        // maxFrames reads and the search goes on. outGps is written only for a valid section.
        if (!GetSideDataSection(side->pData, static_cast<size_t>(side->nLength), kGpsFlag, &gps, sizeof(gps))) continue;
        if (gps.bGpsValid == 0) continue;
        memcpy(outGps, &gps, sizeof(gps));
        if (outPts) *outPts = first.llTime;
        found = true;
      }
    }
    source->SeekBegin();
    return found ? 0 : 1;
  });
}

int CChannelCapture::HasGPS() {
  IChannelSource* source = m_channel.Source();
  return source ? source->HasGPS() : 0;
}
