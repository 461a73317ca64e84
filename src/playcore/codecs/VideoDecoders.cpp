#include "playcore/codecs/VideoDecoders.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "helper/HostCallScope.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "playcore/output/Bridges.h"
#include "playcore/api/EngineSettings.h"

// ---- CVDEC --------------------------------------------------------------------------------

CVDEC::CVDEC() = default;

CVDEC::~CVDEC() {
  av_frame_free(&m_kept);
  av_frame_free(&m_shownFrame);
}

bool CVDEC::PictureFits(int, int) { return true; }

bool CVDEC::HasPicture() const { return !m_y.empty() || (m_kept && m_kept->data[0]); }

void CVDEC::PackPicture() {
  if (!m_packedStale || !m_kept || !m_kept->data[0]) return;
  m_packedStale = false;
  const size_t luma = static_cast<size_t>(m_width) * m_height;
  try {
    m_y.resize(luma);
    m_u.resize(luma / 4);
    m_v.resize(luma / 4);
  } catch (const std::bad_alloc&) {
    m_y.clear();
    m_u.clear();
    m_v.clear();
    GetLogFile()->WriteLog(kLogError, "CVDEC::PackPicture: %dx%d planes not allocated", m_width, m_height);
    return;
  }
  const AVFrame* f = m_kept;
  const int w = m_width;
  const int h = m_height;
  for (int row = 0; row < h; ++row)
    memcpy(m_y.data() + static_cast<size_t>(row) * w, f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0], w);
  const int cw = w / 2;
  if (cw == 0) return;
  for (int row = 0; row < h / 2; ++row) {
    memcpy(m_u.data() + static_cast<size_t>(row) * cw, f->data[1] + static_cast<ptrdiff_t>(row) * f->linesize[1], cw);
    memcpy(m_v.data() + static_cast<size_t>(row) * cw, f->data[2] + static_cast<ptrdiff_t>(row) * f->linesize[1], cw);
  }
}

void CVDEC::SetDisplay(CDraw* draw) {
  m_draw = draw;
  if (m_draw) m_draw->SetDrawYUV420CB(reinterpret_cast<intptr_t>(this), &CVDEC::DrawCallback);
}

void CVDEC::SetMirrorMode(int mode) {
  m_mirrorMode = mode;
  if (m_draw) m_draw->SetMirrorMode(mode);
}

void CVDEC::SetPause(int paused) {
  if (m_draw) m_draw->SetPause(paused);
}

int CVDEC::AllocPicture(int width, int height) {
  CAutoLock guard(&m_pictureLock);
  if (m_kept) av_frame_unref(m_kept);
  m_packedStale = false;
  m_y.clear();
  m_u.clear();
  m_v.clear();
  m_width = width;
  m_height = height;
  try {
    const size_t luma = static_cast<size_t>(width) * height;
    m_y.assign(luma, 0);
    m_u.assign(luma / 4, 0);
    m_v.assign(luma / 4, 0);
  } catch (const std::bad_alloc&) {
    m_y.clear();
    m_u.clear();
    m_v.clear();
    GetLogFile()->WriteLog(kLogError, "CVDEC::AllocPicture: %dx%d planes not allocated", width, height);
    return 0;
  }
  return 1;
}

void CVDEC::StorePicture(int kind, uint32_t ptsLow, uint32_t ptsHigh, const uint8_t* y, int yStride, const uint8_t* u,
                         const uint8_t* v, int uvStride) {
  CAutoLock guard(&m_pictureLock);
  m_pictureKind = kind;
  m_picturePts = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
  if (m_y.empty()) return;
  const int w = m_width;
  const int h = m_height;
  for (int row = 0; row < h; ++row)
    memcpy(m_y.data() + static_cast<size_t>(row) * w, y + static_cast<ptrdiff_t>(row) * yStride, w);
  // A picture one pixel wide or high has no chroma rows or columns to keep.
  const int cw = w / 2;
  if (cw == 0 || m_u.empty() || m_v.empty()) return;
  for (int row = 0; row < h / 2; ++row) {
    memcpy(m_u.data() + static_cast<size_t>(row) * cw, u + static_cast<ptrdiff_t>(row) * uvStride, cw);
    memcpy(m_v.data() + static_cast<size_t>(row) * cw, v + static_cast<ptrdiff_t>(row) * uvStride, cw);
  }
}

void CVDEC::Redraw() {
  {
    CAutoLock guard(&m_pictureLock);
    if (!HasPicture()) return;
    if (m_pendingDraw == kNothingPending) m_pendingDraw = kRedrawPending;
  }
  if (!CHostCallScope::Active()) DrawPending();
}

void CVDEC::DrawPending() {
  while (!m_drawing.exchange(true, std::memory_order_acquire)) {
    bool draw = false;
    bool redraw = false;
    {
      CAutoLock guard(&m_pictureLock);
      if (m_pendingDraw != kNothingPending && HasPicture()) {
        draw = true;
        redraw = m_pendingDraw == kRedrawPending;
        // Without a display only the size is announced. A kept frame is
        // drawn from a second reference to it; the codec's later pictures
        // go to other buffers while it is held.
        if (m_draw) TakeShownPicture();
        m_shownWidth = m_width;
        m_shownHeight = m_height;
        m_shownKind = m_pictureKind;
        m_shownPts = m_picturePts;
      }
      m_pendingDraw = kNothingPending;
    }
    if (draw) DrawShown(redraw);
    m_drawing.store(false, std::memory_order_release);
    CAutoLock guard(&m_pictureLock);
    if (m_pendingDraw == kNothingPending) return;
  }
}

void CVDEC::DrawShown(bool redraw) {
  const int w = m_shownWidth;
  const int h = m_shownHeight;
  if (!redraw && (!m_displayReady || w != m_displayWidth || h != m_displayHeight)) {
    if (m_displayReady && m_draw) m_draw->FreeDraw();
    if (m_owner) m_owner->OnInitDraw(w, h);
    if (m_draw) m_draw->InitDraw(w, h);
    m_displayReady = true;
    m_displayWidth = w;
    m_displayHeight = h;
  }
  // A redraw of a picture the display was not set up for waits for the next picture.
  if (!m_draw || !m_displayReady || w != m_displayWidth || h != m_displayHeight) return;
  m_shownRedraw = redraw;
  const auto pts = static_cast<uint64_t>(m_shownPts);
  m_draw->DrawYUV420(m_shownPlanes[0], m_shownYStride, m_shownPlanes[1], m_shownPlanes[2], m_shownUvStride, m_drawWord,
                     static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32));
}

void CVDEC::TakeShownPicture() {
  if (!m_shownFrame) m_shownFrame = av_frame_alloc();
  if (m_shownFrame) av_frame_unref(m_shownFrame);
  if (m_kept && m_kept->data[0] && m_shownFrame && av_frame_ref(m_shownFrame, m_kept) == 0) {
    for (int i = 0; i < 3; ++i) m_shownPlanes[i] = m_shownFrame->data[i];
    m_shownYStride = m_shownFrame->linesize[0];
    m_shownUvStride = m_shownFrame->linesize[1];
    return;
  }
  PackPicture();
  m_shownY.assign(m_y.begin(), m_y.end());
  m_shownU.assign(m_u.begin(), m_u.end());
  m_shownV.assign(m_v.begin(), m_v.end());
  m_shownPlanes[0] = m_shownY.data();
  m_shownPlanes[1] = m_shownU.data();
  m_shownPlanes[2] = m_shownV.data();
  m_shownYStride = m_width;
  m_shownUvStride = m_width / 2;
}

void CVDEC::SetAlgInfo(const ST_BFrameAiBoxes* boxes) {
  if (!boxes || boxes->count <= 0) return;
  CAutoLock guard(&m_boxLock);
  m_boxes.push_back(*boxes);
}

int CVDEC::PendingAlgInfo() {
  CAutoLock guard(&m_boxLock);
  return static_cast<int>(m_boxes.size());
}

void CVDEC::ShowNextAlgInfo() {
  ST_BFrameAiBoxes boxes;
  {
    CAutoLock guard(&m_boxLock);
    if (m_boxes.empty()) return;
    boxes = m_boxes.front();
    m_boxes.pop_front();
  }
  if (!m_draw || !TheEngineSettings().isDrawAlgInfo) return;
  const uint16_t* arrays[8] = {
      reinterpret_cast<const uint16_t*>(boxes.left),   reinterpret_cast<const uint16_t*>(boxes.top),
      reinterpret_cast<const uint16_t*>(boxes.right),  reinterpret_cast<const uint16_t*>(boxes.bottom),
      reinterpret_cast<const uint16_t*>(boxes.nType),  reinterpret_cast<const uint16_t*>(boxes.Dist),
      reinterpret_cast<const uint16_t*>(boxes.NFVelo), reinterpret_cast<const uint16_t*>(boxes.NDangerLevel)};
  m_draw->SetAlgInfo(SideDataBoxCount(boxes), arrays,
                     static_cast<uint16_t>(TheEngineSettings().drawAlgLineWidth & 0xFF));
}

int CVDEC::CopyScaledPlanes(uint8_t* y, int* yStride, uint8_t* u, uint8_t* v, int* uvStride, int targetWidth) {
  CAutoLock guard(&m_pictureLock);
  if (!HasPicture() || !y || !u || !v) return 0;
  // A kept frame is copied from directly, with its strides; packed planes
  // are made only when the frame is not there.
  const bool fromFrame = m_packedStale && m_kept && m_kept->data[0];
  if (!fromFrame) PackPicture();
  if (!fromFrame && m_y.empty()) return 0;
  const int w = m_width;
  const int h = m_height;
  const uint8_t* planes[3] = {m_y.data(), m_u.data(), m_v.data()};
  int strides[2] = {w, w / 2};
  if (fromFrame) {
    for (int i = 0; i < 3; ++i) planes[i] = m_kept->data[i];
    strides[0] = m_kept->linesize[0];
    strides[1] = m_kept->linesize[1];
  }
  const int f = (targetWidth > 0 && targetWidth < w) ? w / targetWidth : 1;
  const int outW = w / f;
  auto copyPlane = [f](uint8_t* dst, const uint8_t* src, int stride, int width, int height, int outWidth) {
    for (int row = 0; row < height; ++row) {
      const uint8_t* s = src + static_cast<ptrdiff_t>(row) * stride;
      uint8_t* d = dst + static_cast<size_t>(row) * outWidth;
      if (f == 1) {
        memcpy(d, s, width);
      } else {
        for (int col = 0; col < outWidth; ++col) d[col] = s[col * f];
      }
    }
  };
  copyPlane(y, planes[0], strides[0], w, h, outW);
  copyPlane(u, planes[1], strides[1], w / 2, h / 2, outW / 2);
  copyPlane(v, planes[2], strides[1], w / 2, h / 2, outW / 2);
  if (yStride) *yStride = outW;
  if (uvStride) *uvStride = outW / 2;
  return 1;
}

std::vector<uint8_t> CVDEC::PictureBytes(int64_t* pts, int* kind) {
  CAutoLock guard(&m_pictureLock);
  std::vector<uint8_t> out;
  PackPicture();
  if (m_y.empty()) return out;
  out.reserve(m_y.size() * 3 / 2);
  out.insert(out.end(), m_y.begin(), m_y.end());
  out.insert(out.end(), m_u.begin(), m_u.end());
  out.insert(out.end(), m_v.begin(), m_v.end());
  if (pts) *pts = m_picturePts;
  if (kind) *kind = m_pictureKind;
  return out;
}

int CVDEC::DrawCallback(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint32_t,
                        uint32_t ptsLow, uint32_t ptsHigh, intptr_t user) {
  auto* self = reinterpret_cast<CVDEC*>(user);
  if (!self || self->m_shownRedraw || !self->m_pictureCallback) return 0;
  self->m_pictureCallback(y, yStride, u, v, uvStride, self->m_shownWidth, self->m_shownHeight, ptsLow, ptsHigh,
                          self->m_shownKind, self->m_pictureUser);
  return 0;
}

int CVDEC::OnPicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                     int uvStride, int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  if (width <= 0 || height <= 0 || yStride <= 0 || uvStride <= 0 || !y || !u || !v) return 0;
  if (!PictureFits(width, height)) return 0;
  if (m_discardPictures) return 1;
  if (width != yStride) width = std::min(width, yStride);
  {
    CAutoLock guard(&m_pictureLock);
    if (m_kept && m_kept->data[0]) m_y.clear();
    if (m_y.empty() || width != m_width || height != m_height) {
      if (!AllocPicture(width, height)) return 0;
    }
    StorePicture(kind, ptsLow, ptsHigh, y, yStride, u, v, uvStride);
    m_pendingDraw = kPicturePending;
  }
  if (!CHostCallScope::Active()) DrawPending();
  return 1;
}

int CVDEC::OnFrame(const AVFrame* f, int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  int width = f->width;
  const int height = f->height;
  const int yStride = f->linesize[0];
  if (width <= 0 || height <= 0 || yStride <= 0 || f->linesize[1] <= 0 || !f->data[0] || !f->data[1] || !f->data[2])
    return 0;
  if (!PictureFits(width, height)) return 0;
  if (m_discardPictures) return 1;
  if (width != yStride) width = std::min(width, yStride);
  {
    CAutoLock guard(&m_pictureLock);
    if (!m_kept) m_kept = av_frame_alloc();
    if (!m_kept) return 0;
    av_frame_unref(m_kept);
    if (av_frame_ref(m_kept, f) < 0) {
      m_y.clear();
      return 0;
    }
    m_width = width;
    m_height = height;
    m_pictureKind = kind;
    m_picturePts = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
    m_packedStale = true;
    m_pendingDraw = kPicturePending;
  }
  if (!CHostCallScope::Active()) DrawPending();
  return 1;
}

// ---- FFmpeg decoders ----------------------------------------------------------------------

CVDECH264::CVDECH264() : m_codecId(AV_CODEC_ID_H264) { m_kind = kVideoKindH264; }

CVDECH264::~CVDECH264() { Close(); }

CVDECH265::CVDECH265() {
  m_codecId = AV_CODEC_ID_HEVC;
  m_kind = kVideoKindH265;
}

CVDECMPEG4::CVDECMPEG4() {
  m_codecId = AV_CODEC_ID_MPEG4;
  m_kind = kVideoKindMpeg4;
}

int CVDECH264::Open(int) {
  Close();
  const AVCodec* decoder = nullptr;
  for (int attempt = 0; attempt < 3 && !decoder; ++attempt) {
    decoder = avcodec_find_decoder(static_cast<AVCodecID>(m_codecId));
    if (!decoder) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!decoder) return 0;
  m_context = avcodec_alloc_context3(decoder);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) {
    Close();
    return 0;
  }
  // One picture out per frame in: the channel draws as it decodes.
  m_context->thread_count = 1;
  if (avcodec_open2(m_context, decoder, nullptr) < 0) {
    Close();
    return 0;
  }
  m_parser = av_parser_init(m_codecId);
  m_failures = 0;
  return 1;
}

int CVDECH264::Close() {
  if (m_parser) av_parser_close(m_parser);
  m_parser = nullptr;
  av_packet_free(&m_packet);
  av_buffer_unref(&m_packetBuffer);
  av_frame_free(&m_frame);
  av_frame_free(&m_converted);
  sws_freeContext(m_scaler);
  m_scaler = nullptr;
  m_convertedFormat = -1;
  m_unsupportedLogged = false;
  avcodec_free_context(&m_context);
  return 1;
}

int CVDECH264::SendCopy(const uint8_t* data, int length, bool startCode) {
  // The codec reads past the end of its input, so it decodes from a padded
  // copy and never from the caller's buffer. The copy's buffer serves the
  // next frame too once the codec holds no reference to it.
  const size_t need = static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!m_packetBuffer || m_packetBuffer->size < need || !av_buffer_is_writable(m_packetBuffer)) {
    av_buffer_unref(&m_packetBuffer);
    // Some room above this frame, so that slightly larger ones fit too.
    m_packetBuffer = av_buffer_alloc(need + need / 4);
    if (!m_packetBuffer) return AVERROR(ENOMEM);
  }
  memcpy(m_packetBuffer->data, data, static_cast<size_t>(length));
  memset(m_packetBuffer->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  if (startCode && length >= 4) {
    m_packetBuffer->data[0] = 0;
    m_packetBuffer->data[1] = 0;
    m_packetBuffer->data[2] = 0;
    m_packetBuffer->data[3] = 1;
  }
  av_packet_unref(m_packet);
  m_packet->buf = av_buffer_ref(m_packetBuffer);
  if (!m_packet->buf) return AVERROR(ENOMEM);
  m_packet->data = m_packetBuffer->data;
  m_packet->size = length;
  const int sent = avcodec_send_packet(m_context, m_packet);
  av_packet_unref(m_packet);
  return sent;
}

int CVDECH264::ReceivePictures(int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  int pictures = 0;
  while (avcodec_receive_frame(m_context, m_frame) == 0) {
    const AVFrame* f = m_frame;
    const AVFrame* shown = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P ? f : To420(f);
    if (shown) {
      ShowNextAlgInfo();
      if (OnFrame(shown, kind, ptsLow, ptsHigh)) ++pictures;
    }
    av_frame_unref(m_frame);
  }
  return pictures;
}

const AVFrame* CVDECH264::To420(const AVFrame* f) {
  // Other chroma layouts and depths (4:2:2, 4:4:4, 10 bits) are shown
  // converted; the displays and snapshots take planar 4:2:0 only.
  const auto format = static_cast<AVPixelFormat>(f->format);
  const char* name = av_get_pix_fmt_name(format);
  if (format != m_convertedFormat) {
    m_convertedFormat = format;
    GetLogFile()->WriteLog(kLogError, "CVDECH264: pictures of pixel format %s are shown converted to 4:2:0",
                           name ? name : "unknown");
  }
  if (!m_converted) m_converted = av_frame_alloc();
  if (!m_converted) return nullptr;
  if (m_converted->width != f->width || m_converted->height != f->height) {
    av_frame_unref(m_converted);
    m_converted->format = AV_PIX_FMT_YUV420P;
    m_converted->width = f->width;
    m_converted->height = f->height;
    if (av_frame_get_buffer(m_converted, 0) < 0) {
      av_frame_unref(m_converted);
      return nullptr;
    }
  }
  m_scaler = sws_getCachedContext(m_scaler, f->width, f->height, format, f->width, f->height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_scaler || av_frame_make_writable(m_converted) < 0) {
    if (!m_unsupportedLogged) {
      m_unsupportedLogged = true;
      GetLogFile()->WriteLog(kLogError, "CVDECH264: pixel format %s is not supported, its pictures are not shown",
                             name ? name : "unknown");
    }
    return nullptr;
  }
  sws_scale(m_scaler, f->data, f->linesize, 0, f->height, m_converted->data, m_converted->linesize);
  return m_converted;
}

int CVDECH264::DecodeFrame(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                           int* tampered) {
  if (tampered) *tampered = 0;
  if (!m_context || !data || length <= 0) return 0;
  if (m_resetPending) {
    if (kind != AVFILE_FRAME_VIDEO_KEY) return 0;
    av_frame_unref(m_frame);
    m_resetPending = 0;
  }
  int pictures = 0;
  if (SendCopy(data, length) >= 0) pictures = ReceivePictures(kind, ptsLow, ptsHigh);
  if (pictures == 0) {
    if (++m_failures > kFailuresBeforeReset) m_resetPending = 1;
    return 0;
  }
  m_failures = 0;
  return 1;
}

int CVDECH264::Drain() {
  if (!m_context) return 0;
  avcodec_send_packet(m_context, nullptr);
  const uint64_t pts = static_cast<uint64_t>(m_picturePts);
  const int pictures = ReceivePictures(m_pictureKind, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32));
  avcodec_flush_buffers(m_context);
  return pictures;
}

// ---- Fallback H.264 decoder ---------------------------------------------------------------

int CVDECHis::Open(int sizeClass) {
  m_codecId = AV_CODEC_ID_H264;
  m_kind = kVideoKindH264;
  return CVDECH264::Open(sizeClass);
}

int CVDECHis::OpenWithKey(int, const char* key, const char* user) {
  memset(m_key, 0, sizeof(m_key));
  memset(m_user, 0, sizeof(m_user));
  if (key) memcpy(m_key, key, strnlen(key, sizeof(m_key)));
  if (user) memcpy(m_user, user, strnlen(user, sizeof(m_user)));
  return m_context ? 1 : 0;
}

bool CVDECHis::TakeFrame(int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  if (m_seenFrame && kind == m_lastKind && ptsLow == m_lastPtsLow && ptsHigh == m_lastPtsHigh) return false;
  m_seenFrame = true;
  m_lastKind = kind;
  m_lastPtsLow = ptsLow;
  m_lastPtsHigh = ptsHigh;
  if (m_resetPending) {
    if (kind != AVFILE_FRAME_VIDEO_KEY) return false;
    m_resetPending = 0;
  }
  return true;
}

int CVDECHis::DecodeFrame(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh, int* tampered) {
  if (tampered) *tampered = 0;
  if (!m_context || !data || length < 4) return 0;
  if (!TakeFrame(kind, ptsLow, ptsHigh)) return 0;
  // The frame's first four bytes become a start code in the decoder's own copy.
  if (SendCopy(data, length, true) < 0) return 0;
  return ReceivePictures(kind, ptsLow, ptsHigh) > 0 ? 1 : 0;
}

bool CVDECHis::PictureFits(int width, int height) {
  if (width <= kMaxWidth && height <= kMaxHeight) return true;
  GetLogFile()->WriteLog(kLogError, "CVDECHis::OnPicture: picture %dx%d above %dx%d", width, height, kMaxWidth,
                         kMaxHeight);
  return false;
}

// ---- Choice -------------------------------------------------------------------------------

int DetectVideoCodec(const uint8_t* data, int length) {
  if (!data || length < 4) return -1;
  int examined;
  if (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    if (length < 5) return -1;
    examined = data[4];
  } else if (data[0] == 0 && data[1] == 0 && data[2] == 1) {
    examined = data[3];
  } else {
    return -1;
  }
  switch (examined) {
    case 0x02:
    case 0x26:
    case 0x40:
    case 0x42:
    case 0x44:
    case 0x4E:
      return kVideoKindH265;
    case 0x65:
    case 0x67:
    case 0x68:
      return kVideoKindH264;
    default:
      return kVideoKindMpeg4;
  }
}

bool IsMpeg4Part2Start(const uint8_t* data, int length) {
  if (!data || length < 4) return false;
  if (data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
  return data[3] == 0xB0 || data[3] == 0xB5 || data[3] == 0xB6;
}

int VideoKindFromCodecText(const char* codec) {
  if (!codec) return kVideoKindH264;
  if (lunoq::EqualsNoCase(codec, "h264")) return kVideoKindH264;
  if (lunoq::EqualsNoCase(codec, "h265")) return kVideoKindH265;
  if (lunoq::EqualsNoCase(codec, "mpeg4")) return kVideoKindMpeg4;
  return kVideoKindH264;
}

int ChooseVideoKind(int textKind, const uint8_t* firstFrame, int length) {
  if (IsMpeg4Part2Start(firstFrame, length)) return kVideoKindMpeg4;
  const int detected = DetectVideoCodec(firstFrame, length);
  if (detected == kVideoKindH264 || detected == kVideoKindH265) return detected;
  // Result 2 also covers H.264 streams that begin with a delimiter or SEI:
  // those stay with the codec text's decoder (H.264 for "h264").
  return textKind;
}

CVDEC* CreateVideoDecoder(int kind) {
  switch (kind) {
    case kVideoKindH265:
      return new CVDECH265();
    case kVideoKindMpeg4:
      return new CVDECMPEG4();
    default:
      return new CVDECH264();
  }
}

CVDEC* CreateConversionVideoDecoder(const char* codec) {
  const char* text = codec ? codec : "";
  if (lunoq::EqualsNoCase(text, "H264")) return new CVDECH264();
  if (lunoq::EqualsNoCase(text, "H265") || lunoq::EqualsNoCase(text, "hev1")) return new CVDECH265();
  if (lunoq::EqualsNoCase(text, "MPEG4")) return new CVDECMPEG4();
  return new CVDECHis();
}

int FrameIntervalMs(double framesPerSecond) {
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) return 0;
  const double ms = 1000.0 / framesPerSecond;
  return ms >= 1.0 ? static_cast<int>(ms) : 1;
}
