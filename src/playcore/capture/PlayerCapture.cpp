// The channel's snapshots and its search for the first GPS position, the
// group's GPS search, and the snapshot operations of the decoder binding.
#include <cstring>

#include "helper/LogFile.h"
#include "platform/Path.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/players/Player.h"

namespace {

constexpr size_t kCaptureGrowStep = 4096;
// Used by the captures that move the file first; CaptureBmp and CaptureJpeg get their number of
// tries from the caller.
constexpr int kCaptureTries = 100;
constexpr uint16_t kGpsFlag = 0x08;

}  // namespace

// ---- CPlayer ------------------------------------------------------------------------------

int CPlayer::CaptureKeyPicture(const char* path, int tries, bool jpeg) {
  // Gives 0 for a written picture and 1 for a failure. The callers hold the HoldGuard and
  // StepLock, as none is taken here although the source, m_rawList and m_frameBuffer are used.
  if (!path || !m_source || !m_output) return 1;
  for (int attempt = 0; attempt < tries; ++attempt) {
    ReadFrames(1, true, false);
    FrameHeader header;
    bool popped = false;
    // One read may queue several frames, so the list is emptied before the next try. Frames taken
    // out are used up; those behind a successful key picture stay queued.
    while (m_rawList.PopFrontInto(&header, m_frameBuffer, kCaptureGrowStep)) {
      popped = true;
      // Other kinds are skipped: a picture that depends on earlier ones cannot be decoded alone.
      if (header.kind != AVFILE_FRAME_VIDEO_KEY && header.kind != AVFILE_FRAME_PICTURE_KEY) continue;
      // CaptureFrame answers 1 for success, unlike this method. A key picture that cannot be
      // captured does not end the search; the next one is tried.
      if (m_output->CaptureFrame(header.kind, m_frameBuffer.data(), header.length, header.pts, path, jpeg) == 1)
        return 0;
    }
    // Nothing left to read: the remaining tries would find nothing either.
    if (!popped && m_endReached.load()) break;
  }
  // Reached when the tries ran out or the file ended, and at once when tries is 0 or less.
  if (jpeg)
    GetLogFile()->WriteLog(kLogError, "[%p] CPlayer::CaptureJpeg: Failed!!!, szJpegFile=%s, nTryCount=%d, IsFileEnd=%d",
                           static_cast<void*>(this), path, tries, m_endReached.load());
  else
    GetLogFile()->WriteLog(kLogError, "[%p] CPlayer::CaptureBmp: Failed!!!, szBmpFile=%s, nTryCount=%d, IsFileEnd=%d",
                           static_cast<void*>(this), path, tries, m_endReached.load());
  return 1;
}

// Searches from the current reading position, beginning with frames that are already queued, and
// does not go back afterwards.
int CPlayer::CaptureBmp(const char* path, int tries) {
  HoldGuard hold(this);
  StepLock step(this);
  return CaptureKeyPicture(path, tries, false);
}

int CPlayer::CaptureJpeg(const char* path, int tries) {
  HoldGuard hold(this);
  StepLock step(this);
  return CaptureKeyPicture(path, tries, true);
}

int CPlayer::CaptureFirst(const char* path, bool jpeg) {
  HoldGuard hold(this);
  StepLock step(this);
  if (!m_source || !m_output) return 1;
  // Frames read before the rewind belong to another place of the file.
  m_rawList.Clear();
  // The output is reset together with the list, before the seek, so that neither carries anything
  // over from the old position.
  m_output->Reset();
  if (m_source->SeekBegin() != 0) return 1;
  const int rc = CaptureKeyPicture(path, kCaptureTries, jpeg);
  // Success leaves the file at its beginning again; after a failed search it stays where reading
  // stopped.
  if (rc == 0) m_source->SeekBegin();
  return rc;
}

int CPlayer::CaptureFirstBmp(const char* path) { return CaptureFirst(path, false); }

int CPlayer::CaptureFirstJpeg(const char* path) { return CaptureFirst(path, true); }

int CPlayer::CaptureBmpAt(int64_t pts, const char* path) {
  PostFlush();
  HoldGuard hold(this);
  StepLock step(this);
  if (!m_source || !m_output) return 1;
  m_rawList.Clear();
  m_output->Reset();
  // The snapshot shows the first key picture read after this seek, which need not be the frame at
  // pts itself.
  m_source->SeekIFrameAndGetPts(TranslatePts(pts));
  return CaptureKeyPicture(path, kCaptureTries, false);
}

int CPlayer::CaptureLast(const char* path, bool jpeg) {
  // Neither guard is taken, because nothing is read from the file. The output's 1 becomes 0 here,
  // and every other answer, such as -1 for no decoder, becomes 1.
  if (!m_output || !path) return 1;
  return m_output->CaptureLast(path, jpeg) == 1 ? 0 : 1;
}

int CPlayer::CaptureLastFiltered(const char* path, bool jpeg, int logoOn, const char* logoPath, int textOn,
                                 const char* text) {
  // Here the output's answer is passed on unchanged, so 1 is not turned into 0 as in CaptureLast.
  if (!m_output || !path) return -1;
  return m_output->CaptureLastFiltered(path, jpeg, logoOn, logoPath, textOn, text);
}

int CPlayer::ReadFirstGPSInfo(int maxFrames, void* outGps, int64_t* outPts) {
  HoldGuard hold(this);
  StepLock step(this);
  if (!m_source || !outGps) return 1;
  // The search covers the start of the file and rewinds again at the end, found or not, so the
  // earlier reading position is lost.
  m_source->SeekBegin();
  bool found = false;
  if (lunoq::LowerExtension(m_path) != ".wav") {
    // maxFrames limits the reads, not the side data frames: with 50, a position that first comes
    // with the 51st read is not found.
    for (int i = 0; i < maxFrames && !found; ++i) {
      AVFILEFrame_S first{};
      AVFILEFrame_S second{};
      if (m_source->ReadFrame(&first, &second) != 0) break;
      const AVFILEFrame_S* side = nullptr;
      // A read can fill two frames, and the side data may be in either; the first is preferred.
      if (first.nLength > 0 && first.pData && first.nFrameType == AVFILE_FRAME_SIDEDATA) side = &first;
      else if (second.nLength > 0 && second.pData && second.nFrameType == AVFILE_FRAME_SIDEDATA) side = &second;
      if (!side) continue;
      // The GPS section sits after the sections of the lower flags.
      ST_BFrameGps gps{};
      if (!GetSideDataSection(side->pData, static_cast<size_t>(side->nLength), kGpsFlag, &gps, sizeof(gps))) continue;
      // A section can be present without a valid position; the search then goes on to later
      // frames.
      if (gps.bGpsValid == 0) continue;
      // outGps must have room for a whole ST_BFrameGps.
      memcpy(outGps, &gps, sizeof(gps));
      // The time is taken from the first frame of the read, also when the side data came in the
      // second.
      if (outPts) *outPts = first.llTime;
      found = true;
    }
  }
  m_source->SeekBegin();
  return found ? 0 : 1;
}

int CPlayer::HasGPS() { return m_source ? m_source->HasGPS() : 0; }

// ---- CMulPlay -----------------------------------------------------------------------------

int CMulPlay::ReadFirstGPSInfo(int channel, int maxFrames, void* outGps) {
  CPlayer* player = Channel(channel);
  if (!player || !player->IsOpen()) return 1;
  int64_t pts = 0;
  const int rc = player->ReadFirstGPSInfo(maxFrames, outGps, &pts);
  // A position that was found also moves the group's clock to its time; after a failed search the
  // clock stays, and only the log line is written.
  if (rc == 0) SetClock(pts);
  GetLogFile()->WriteLog(kLogInfo, "CMulPlay::ReadFirstGPSInfo BegPts=%lld, PlayPts=%lld\n",
                         static_cast<long long>(m_beginPts), static_cast<long long>(GetPlayPts()));
  return rc;
}

// ---- CDecoderOutput -----------------------------------------------------------------------

int CDecoderOutput::CaptureLast(const char* path, bool jpeg) {
  // The lock is held through the whole capture so that the decoder cannot be exchanged meanwhile.
  // None is created here, as a new decoder would have no last picture to write.
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder) return -1;
  return jpeg ? m_decoder->CaptureJPEG(path) : m_decoder->CaptureBMP(path);
}

int CDecoderOutput::CaptureLastFiltered(const char* path, bool jpeg, int logoOn, const char* logoPath, int textOn,
                                        const char* text) {
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder) return -1;
  // The engine places the overlays itself: both positions given are 0.
  return jpeg ? m_decoder->CaptureJPEGAndFliter(path, logoOn, logoPath, 0, 0, textOn, text, 0, 0)
              : m_decoder->CaptureBMPAndFliter(path, logoOn, logoPath, 0, 0, textOn, text, 0, 0);
}

int CDecoderOutput::CaptureFrame(int kind, const uint8_t* data, int length, int64_t pts, const char* path, bool jpeg) {
  // Gives 1 for a written picture; unusable arguments give 0 before a decoder is created.
  if (!data || length <= 0 || !path) return 0;
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder && !CreateDecoder(m_codecKind)) return 0;
  // These kinds hold plain 4:2:0 planes instead of a coded stream, so they are written without
  // decoding, at the size known to the output.
  if (kind == AVFILE_FRAME_PICTURE_KEY || kind == AVFILE_FRAME_PICTURE) {
    const int64_t ySize = static_cast<int64_t>(m_width) * m_height;
    // The data must hold all three planes: 640x480 needs 460800 bytes, with U at 307200 and V at
    // 384000. The product is formed in 64 bits so that large sizes do not overflow.
    if (m_width <= 0 || m_height <= 0 || length < ySize * 3 / 2) return 0;
    const uint8_t* u = data + ySize;
    const uint8_t* v = u + ySize / 4;
    return jpeg ? m_decoder->CapturePictureJPEG(m_width, m_height, data, m_width, u, v, m_width / 2, path)
                : m_decoder->CapturePictureBMP(m_width, m_height, data, m_width, u, v, m_width / 2, path);
  }
  // The decoder takes the time in two halves: 4294967301 becomes high 1 and low 5.
  const auto value = static_cast<uint64_t>(pts);
  const auto low = static_cast<uint32_t>(value);
  const auto high = static_cast<uint32_t>(value >> 32);
  // Looks up m_decoder at each call, so the second attempt below runs on the decoder created in
  // between.
  auto capture = [&]() {
    return jpeg ? m_decoder->DecodeCaptureJPEG(kind, data, length, low, high, path)
                : m_decoder->DecodeCaptureBMP(kind, data, length, low, high, path);
  };
  int rc = capture();
  if (rc == 1) return 1;
  // The stream may be of another codec than the decoder: once more with the right one.
  if (DetectVideoCodec(data, length) < 0) return rc;
  const int wanted = ChooseVideoKind(m_textKind, data, length);
  // With the same kind a second attempt would only repeat the first, so its answer stands. A
  // decoder created here stays in use for later frames.
  if (m_decoder->GetKind() == wanted || !CreateDecoder(wanted)) return rc;
  return capture();
}
