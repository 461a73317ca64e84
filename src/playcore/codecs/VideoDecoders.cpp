/*
 * Decodes H.264, H.265 and MPEG-4 video with FFmpeg, hands the pictures to a display as planar
 * 4:2:0 and chooses the decoder for a stream. A frame is sent to the codec, and the pictures that
 * come out pass through OnPicture, which makes them m_picture, by reference to the codec's frame
 * or else by copying, and marks a draw as pending. DrawPending then draws from the m_shown fields
 * without holding the picture lock, with m_drawing admitting one thread at a time. While a host
 * call scope is active the mark is just left for a later DrawPending call.
 */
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
CVDEC::~CVDEC() = default;

// The display gets this object's address as the user value, which DrawCallback casts back, so the
// decoder has to outlive any drawing that calls back.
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

// For a picture kept by reference this gives the codec's buffer back once the last holder lets go;
// a copied picture has a null frame, which av_frame_free accepts.
CVDEC::Picture::~Picture() { av_frame_free(&frame); }

int CVDEC::StorePicture(int width, int height, int kind, int64_t pts, const uint8_t* y, int yStride, const uint8_t* u,
                        const uint8_t* v, int uvStride) {
  // OnPicture already holds this lock when it calls here, so the lock must allow the same thread
  // to take it twice. KeepFrame depends on that too.
  CAutoLock guard(&m_pictureLock);
  const size_t luma = static_cast<size_t>(width) * height;
  // A picture one pixel wide or high has no chroma rows or columns to keep.
  const int cw = width / 2;
  // Odd sizes round down: a height of 1081 keeps 540 chroma rows.
  const int ch = height / 2;
  const size_t chroma = static_cast<size_t>(cw) * ch;
  // The copy made last is written again when nothing else reads it any more.
  std::shared_ptr<Picture> picture = m_picture;
  // m_picture and the local pointer make a count of 2; a third holder is m_shown, a draw still
  // reading the planes. A picture kept by reference has no copy to write into, and another size
  // needs another buffer.
  if (!picture || picture.use_count() > 2 || picture->frame || width != m_width || height != m_height) {
    try {
      picture = std::make_shared<Picture>();
      picture->copy.resize(luma + 2 * chroma);
    } catch (const std::bad_alloc&) {
      // The previous picture goes as well, so Redraw and the copying methods find nothing until a
      // later picture is stored.
      m_picture.reset();
      GetLogFile()->WriteLog(kLogError, "CVDEC::StorePicture: %dx%d planes not allocated", width, height);
      return 0;
    }
  }
  uint8_t* py = picture->copy.data();
  uint8_t* pu = py + luma;
  uint8_t* pv = pu + chroma;
  // Rows are packed without the source's stride padding, which is why the strides set below equal
  // the plane widths.
  for (int row = 0; row < height; ++row)
    memcpy(py + static_cast<size_t>(row) * width, y + static_cast<ptrdiff_t>(row) * yStride, width);
  for (int row = 0; cw > 0 && row < ch; ++row) {
    memcpy(pu + static_cast<size_t>(row) * cw, u + static_cast<ptrdiff_t>(row) * uvStride, cw);
    memcpy(pv + static_cast<size_t>(row) * cw, v + static_cast<ptrdiff_t>(row) * uvStride, cw);
  }
  picture->y = py;
  picture->u = pu;
  picture->v = pv;
  picture->yStride = width;
  picture->uvStride = cw;
  m_picture = std::move(picture);
  m_width = width;
  m_height = height;
  m_pictureKind = kind;
  m_picturePts = pts;
  return 1;
}

void CVDEC::Redraw() {
  {
    CAutoLock guard(&m_pictureLock);
    if (!m_picture) return;
    // A new picture that is still waiting keeps its mark, because a redraw would neither set up
    // the display nor reach the picture callback.
    if (m_pendingDraw == kNothingPending) m_pendingDraw = kRedrawPending;
  }
  if (!CHostCallScope::Active()) DrawPending();
}

// Draws what is marked until no mark is left. A thread that finds m_drawing set leaves at once,
// and the thread already drawing picks up its mark. Several pictures stored meanwhile share one
// mark, so the newest is drawn and the others are passed over.
void CVDEC::DrawPending() {
  while (!m_drawing.exchange(true, std::memory_order_acquire)) {
    bool draw = false;
    bool redraw = false;
    {
      // Picture, size, kind and time are taken together under the lock, so the drawing below works
      // on one consistent set while the decoder stores the next picture.
      CAutoLock guard(&m_pictureLock);
      if (m_pendingDraw != kNothingPending && m_picture) {
        draw = true;
        redraw = m_pendingDraw == kRedrawPending;
        // Without a display only the size is announced.
        if (m_draw) m_shown = m_picture;
        m_shownWidth = m_width;
        m_shownHeight = m_height;
        m_shownKind = m_pictureKind;
        m_shownPts = m_picturePts;
      }
      m_pendingDraw = kNothingPending;
    }
    if (draw) DrawShown(redraw);
    {
      // Let go under the lock: the decoder writes a copy again only when,
      // under the lock, it sees that no draw reads it any more.
      CAutoLock guard(&m_pictureLock);
      m_shown.reset();
    }
    // The flag has to be cleared before the mark is read again. A thread turned away by the flag
    // had set its mark before that, so this check sees it; in the reverse order a mark set in
    // between could stay undrawn.
    m_drawing.store(false, std::memory_order_release);
    CAutoLock guard(&m_pictureLock);
    if (m_pendingDraw == kNothingPending) return;
  }
}

// Runs with m_drawing set but without the picture lock, so a slow display does not keep the
// decoder from storing pictures. m_shown keeps the planes alive meanwhile.
void CVDEC::DrawShown(bool redraw) {
  const int w = m_shownWidth;
  const int h = m_shownHeight;
  // The first picture and each change of size set up the display again: the old setup is freed,
  // the owner hears the new size, then InitDraw runs. The owner is told even when there is no
  // display.
  if (!redraw && (!m_displayReady || w != m_displayWidth || h != m_displayHeight)) {
    if (m_displayReady && m_draw) m_draw->FreeDraw();
    if (m_owner) m_owner->OnInitDraw(w, h);
    if (m_draw) m_draw->InitDraw(w, h);
    m_displayReady = true;
    m_displayWidth = w;
    m_displayHeight = h;
  }
  // A redraw of a picture the display was not set up for waits for the next picture.
  if (!m_draw || !m_shown || !m_displayReady || w != m_displayWidth || h != m_displayHeight) return;
  // Set before the draw because DrawCallback reads it to keep a repeated picture from the picture
  // callback.
  m_shownRedraw = redraw;
  const auto pts = static_cast<uint64_t>(m_shownPts);
  m_draw->DrawYUV420(m_shown->y, m_shown->yStride, m_shown->u, m_shown->v, m_shown->uvStride, m_drawWord,
                     static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32));
}

// Queues a copy of the boxes; an empty set is not queued. ShowReceived takes one set off for a
// picture it is about to show, so sets and pictures are paired by order and not by time.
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
  // Checked after the set has been taken off the queue, so sets are used up in step with the
  // pictures even while drawing them is switched off.
  if (!m_draw || !TheEngineSettings().isDrawAlgInfo) return;
  // The pointers lead into the local copy of the boxes and become invalid when this method
  // returns.
  const uint16_t* arrays[8] = {
      reinterpret_cast<const uint16_t*>(boxes.left),   reinterpret_cast<const uint16_t*>(boxes.top),
      reinterpret_cast<const uint16_t*>(boxes.right),  reinterpret_cast<const uint16_t*>(boxes.bottom),
      reinterpret_cast<const uint16_t*>(boxes.nType),  reinterpret_cast<const uint16_t*>(boxes.Dist),
      reinterpret_cast<const uint16_t*>(boxes.NFVelo), reinterpret_cast<const uint16_t*>(boxes.NDangerLevel)};
  m_draw->SetAlgInfo(SideDataBoxCount(boxes), arrays,
                     static_cast<uint16_t>(TheEngineSettings().drawAlgLineWidth & 0xFF));
}

// Thins out columns by a whole factor and keeps all rows. The caller's buffers must hold outW x h
// bytes for luma and (outW / 2) x (h / 2) for each chroma plane; the two stride pointers may be
// null.
int CVDEC::CopyScaledPlanes(uint8_t* y, int* yStride, uint8_t* u, uint8_t* v, int* uvStride, int targetWidth) {
  CAutoLock guard(&m_pictureLock);
  if (!m_picture || !y || !u || !v) return 0;
  const Picture& p = *m_picture;
  const int w = m_width;
  const int h = m_height;
  // Rounding down keeps the result at least as wide as asked: 1920 with a target of 700 gives
  // factor 2 and 960 columns. A target of 0 or less, or one not below the width, gives a plain
  // copy.
  const int f = (targetWidth > 0 && targetWidth < w) ? w / targetWidth : 1;
  const int outW = w / f;
  auto copyPlane = [f](uint8_t* dst, const uint8_t* src, int stride, int width, int height, int outWidth) {
    for (int row = 0; row < height; ++row) {
      const uint8_t* s = src + static_cast<size_t>(row) * stride;
      uint8_t* d = dst + static_cast<size_t>(row) * outWidth;
      if (f == 1) {
        memcpy(d, s, width);
      } else {
        for (int col = 0; col < outWidth; ++col) d[col] = s[col * f];
      }
    }
  };
  copyPlane(y, p.y, p.yStride, w, h, outW);
  copyPlane(u, p.u, p.uvStride, w / 2, h / 2, outW / 2);
  copyPlane(v, p.v, p.uvStride, w / 2, h / 2, outW / 2);
  if (yStride) *yStride = outW;
  if (uvStride) *uvStride = outW / 2;
  return 1;
}

// The function runs under the picture lock, so the plane pointers hold just until it returns, and
// a decoder thread with a new picture waits that long.
int CVDEC::UsePicture(const PictureUse& use) {
  CAutoLock guard(&m_pictureLock);
  if (!m_picture || !use) return 0;
  use(m_picture->y, m_picture->yStride, m_picture->u, m_picture->v, m_picture->uvStride, m_width, m_height);
  return 1;
}

// Returns the three planes back to back without stride padding: 1920x1080 gives 2073600 + 2 x
// 518400 = 3110400 bytes. Without a picture the result is empty and pts and kind are left
// unwritten.
std::vector<uint8_t> CVDEC::PictureBytes(int64_t* pts, int* kind) {
  CAutoLock guard(&m_pictureLock);
  std::vector<uint8_t> out;
  if (!m_picture) return out;
  const Picture& p = *m_picture;
  const int w = m_width;
  const int h = m_height;
  out.reserve(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2));
  auto append = [&out](const uint8_t* plane, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) {
      const uint8_t* r = plane + static_cast<size_t>(row) * stride;
      out.insert(out.end(), r, r + width);
    }
  };
  append(p.y, p.yStride, w, h);
  if (w / 2 > 0) {
    append(p.u, p.uvStride, w / 2, h / 2);
    append(p.v, p.uvStride, w / 2, h / 2);
  }
  if (pts) *pts = m_picturePts;
  if (kind) *kind = m_pictureKind;
  return out;
}

int CVDEC::DrawCallback(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint32_t,
                        uint32_t ptsLow, uint32_t ptsHigh, intptr_t user) {
  auto* self = reinterpret_cast<CVDEC*>(user);
  // Redraws stop here, so the picture callback does not get the same picture again when the
  // display is just refreshed.
  if (!self || self->m_shownRedraw || !self->m_pictureCallback) return 0;
  // Size and kind come from the m_shown fields, since the display's arguments do not carry them.
  self->m_pictureCallback(y, yStride, u, v, uvStride, self->m_shownWidth, self->m_shownHeight, ptsLow, ptsHigh,
                          self->m_shownKind, self->m_pictureUser);
  return 0;
}

// Makes the codec's own frame the current picture by taking a reference, which saves copying the
// planes. False leaves m_picture as it was, and OnPicture falls back to StorePicture.
bool CVDEC::KeepFrame(int width, int height, int kind, int64_t pts, const uint8_t* y, int yStride, const uint8_t* u,
                      const uint8_t* v, int uvStride) {
  const AVFrame* f = m_frameBehind;
  // The reference is of use only if the arguments describe this very frame. A single uvStride must
  // fit both chroma planes, and the size may be smaller than the frame's but not larger.
  if (!f || f->data[0] != y || f->data[1] != u || f->data[2] != v || f->linesize[0] != yStride ||
      f->linesize[1] != uvStride || f->linesize[2] != uvStride || width > f->width || height > f->height)
    return false;
  auto picture = std::make_shared<Picture>();
  picture->frame = av_frame_alloc();
  // If this fails, the new Picture frees its frame on the way out.
  if (!picture->frame || av_frame_ref(picture->frame, f) < 0) return false;
  picture->y = y;
  picture->u = u;
  picture->v = v;
  picture->yStride = yStride;
  picture->uvStride = uvStride;
  CAutoLock guard(&m_pictureLock);
  m_picture = std::move(picture);
  m_width = width;
  m_height = height;
  m_pictureKind = kind;
  m_picturePts = pts;
  return true;
}

int CVDEC::OnPicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                     int uvStride, int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  if (width <= 0 || height <= 0 || yStride <= 0 || uvStride <= 0 || !y || !u || !v) return 0;
  // Reported as success, so DecodeFrame does not count a discarded picture as a decoding failure.
  if (m_discardPictures) return 1;
  // A row cannot hold more pixels than its stride: width 1920 with stride 1900 is shown 1900 wide.
  if (width != yStride) width = std::min(width, yStride);
  const int64_t pts = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
  {
    // One lock covers storing and marking, so a draw cannot see the new mark with the old picture.
    CAutoLock guard(&m_pictureLock);
    if (!KeepFrame(width, height, kind, pts, y, yStride, u, v, uvStride) &&
        !StorePicture(width, height, kind, pts, y, yStride, u, v, uvStride))
      return 0;
    m_pendingDraw = kPicturePending;
  }
  // Comes after the lock is released, because drawing calls out to the display and the owner.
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

// Starts with Close, so an open decoder can be opened again without leaking its context. The
// decoder is looked up at most three times, 10 ms apart; a failure in a later step closes whatever
// was made.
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

// Can run on a half-opened or already closed decoder, since the free calls accept null and the
// pointers are cleared. The current picture is not touched: it holds its own copy or frame
// reference and can still be redrawn.
int CVDECH264::Close() {
  if (m_parser) av_parser_close(m_parser);
  m_parser = nullptr;
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  av_frame_free(&m_converted);
  sws_freeContext(m_scaler);
  m_scaler = nullptr;
  m_convertedFormat = -1;
  m_unsupportedLogged = false;
  m_draining = false;
  avcodec_free_context(&m_context);
  return 1;
}

int CVDECH264::SendCopy(const uint8_t* data, int length) {
  // The codec reads past the end of its input, so it decodes from a padded
  // copy and never from the caller's buffer.
  if (av_new_packet(m_packet, length) < 0) return AVERROR(ENOMEM);
  memcpy(m_packet->data, data, static_cast<size_t>(length));
  const int sent = avcodec_send_packet(m_context, m_packet);
  // The codec holds its own reference to the data by now, so m_packet is free for the next frame.
  av_packet_unref(m_packet);
  return sent;
}

bool CVDECH264::ShowReceived(int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  const AVFrame* f = m_frame;
  // YUVJ420P has the same plane layout as YUV420P and differs in value range, so both pass without
  // conversion.
  const AVFrame* shown = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P ? f : To420(f);
  bool drawn = false;
  if (shown) {
    ShowNextAlgInfo();
    // Set just for the OnPicture call, so that KeepFrame can find the frame that owns the planes.
    m_frameBehind = shown;
    drawn = OnPicture(shown->width, shown->height, shown->data[0], shown->linesize[0], shown->data[1], shown->data[2],
                      shown->linesize[1], kind, ptsLow, ptsHigh) != 0;
    m_frameBehind = nullptr;
  }
  // Drops the decoder's reference; if KeepFrame took one of its own, the planes live on in
  // m_picture.
  av_frame_unref(m_frame);
  return drawn;
}

// Empties the codec until it asks for more input, reaches its end or fails. One input can release
// several pictures, and they all get the kind and time passed in. Pictures that could not be shown
// are not counted.
int CVDECH264::ReceivePictures(int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  int pictures = 0;
  while (avcodec_receive_frame(m_context, m_frame) == 0)
    if (ShowReceived(kind, ptsLow, ptsHigh)) ++pictures;
  return pictures;
}

const AVFrame* CVDECH264::To420(const AVFrame* f) {
  // Other chroma layouts and depths (4:2:2, 4:4:4, 10 bits) are shown
  // converted; the displays and snapshots take planar 4:2:0 only.
  const auto format = static_cast<AVPixelFormat>(f->format);
  const char* name = av_get_pix_fmt_name(format);
  // Logs once per change of format and not once per picture.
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
      // Clearing the frame also resets its size, so the next picture tries the allocation again.
      av_frame_unref(m_converted);
      return nullptr;
    }
  }
  // Keeps the scaler while size and format stay the same and replaces it otherwise; a format that
  // cannot be converted gives null.
  m_scaler = sws_getCachedContext(m_scaler, f->width, f->height, format, f->width, f->height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
  // If m_picture or a draw still refers to the last converted frame, making it writable gives it a
  // new buffer, so the picture on show is not overwritten.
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

// Sends one frame and shows what comes out. The result is 1 if at least one picture came through;
// 0 also covers a frame that the codec accepted without having a picture ready, and such calls
// count towards the reset.
int CVDECH264::DecodeFrame(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                           int* tampered) {
  if (tampered) *tampered = 0;
  if (!m_context || !data || length <= 0) return 0;
  if (m_resetPending) {
    // Frames between the reset request and the next key frame are refused, since they build on
    // pictures from before it.
    if (kind != AVFILE_FRAME_VIDEO_KEY) return 0;
    av_frame_unref(m_frame);
    // Pictures the codec holds from before the reset (a seek, a rewind)
    // are not shown after it.
    EndDrain();
    m_resetPending = 0;
  }
  // A stream after a drain that was not run to its end.
  if (m_draining) EndDrain();
  int pictures = 0;
  if (SendCopy(data, length) >= 0) pictures = ReceivePictures(kind, ptsLow, ptsHigh);
  if (pictures == 0) {
    // The reset is requested once the failures in a row exceed kFailuresBeforeReset; a single
    // picture sets the count back to 0.
    if (++m_failures > kFailuresBeforeReset) m_resetPending = 1;
    return 0;
  }
  m_failures = 0;
  return 1;
}

// Brings out the pictures the codec still holds at the end of a stream. They get the kind and time
// of the last stored picture, as no input frame comes with them.
int CVDECH264::Drain() {
  if (!m_context) return 0;
  // An empty packet tells the codec that the input has ended. If DrainOne has already sent it, it
  // is not sent again.
  if (!m_draining) avcodec_send_packet(m_context, nullptr);
  const uint64_t pts = static_cast<uint64_t>(m_picturePts);
  const int pictures = ReceivePictures(m_pictureKind, static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32));
  EndDrain();
  return pictures;
}

// Shows one held picture per call, with a time from the caller, so the end of a stream can be
// paced. 0 means nothing is left, and the codec then takes new frames again.
int CVDECH264::DrainOne(int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  if (!m_context) return 0;
  if (!m_draining) {
    m_draining = true;
    avcodec_send_packet(m_context, nullptr);
  }
  // Pictures that could not be shown are skipped, so a result of 1 stands for a picture that went
  // through OnPicture.
  while (avcodec_receive_frame(m_context, m_frame) == 0)
    if (ShowReceived(kind, ptsLow, ptsHigh)) return 1;
  EndDrain();
  return 0;
}

// FFmpeg keeps its reorder depth in has_b_frames; above 0 the codec holds pictures back, and they
// have to be drained at the end.
bool CVDECH264::ReordersPictures() const { return m_context && m_context->has_b_frames > 0; }

// After the end-of-input packet the codec refuses further input until it is flushed. The flush
// also drops held pictures and references, so decoding resumes properly at a key frame.
void CVDECH264::EndDrain() {
  avcodec_flush_buffers(m_context);
  m_draining = false;
}

// ---- Fallback H.264 decoder ---------------------------------------------------------------

int CVDECHis::Open(int sizeClass) {
  m_codecId = AV_CODEC_ID_H264;
  m_kind = kVideoKindH264;
  return CVDECH264::Open(sizeClass);
}

// Opens nothing itself: the result tells whether an earlier Open left a context. A text that fills
// its array is stored without a closing zero, so it has to be read by the array size.
int CVDECHis::OpenWithKey(int, const char* key, const char* user) {
  memset(m_key, 0, sizeof(m_key));
  memset(m_user, 0, sizeof(m_user));
  if (key) memcpy(m_key, key, strnlen(key, sizeof(m_key)));
  if (user) memcpy(m_user, user, strnlen(user, sizeof(m_user)));
  return m_context ? 1 : 0;
}

bool CVDECHis::TakeFrame(int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  // A frame with the same kind and time as the one before counts as a repeat and is refused. The
  // values are recorded before the key-frame check, so a frame refused there is remembered too.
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
  // Four bytes are needed because the first four are overwritten below; whatever they held does
  // not reach the codec.
  if (!m_context || !data || length < 4) return 0;
  if (!TakeFrame(kind, ptsLow, ptsHigh)) return 0;
  // The frame's first four bytes become a start code in the decoder's own copy.
  if (av_new_packet(m_packet, length) < 0) return 0;
  memcpy(m_packet->data, data, static_cast<size_t>(length));
  m_packet->data[0] = 0;
  m_packet->data[1] = 0;
  m_packet->data[2] = 0;
  m_packet->data[3] = 1;
  const int sent = avcodec_send_packet(m_context, m_packet);
  av_packet_unref(m_packet);
  if (sent < 0) return 0;
  return ReceivePictures(kind, ptsLow, ptsHigh) > 0 ? 1 : 0;
}

int CVDECHis::OnPicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                        int uvStride, int kind, uint32_t ptsLow, uint32_t ptsHigh) {
  // Each side is checked against its own limit before anything is stored or marked, so the former
  // picture stays current.
  if (width > kMaxWidth || height > kMaxHeight) {
    GetLogFile()->WriteLog(kLogError, "CVDECHis::OnPicture: picture %dx%d above %dx%d", width, height, kMaxWidth,
                           kMaxHeight);
    return 0;
  }
  return CVDECH264::OnPicture(width, height, y, yStride, u, v, uvStride, kind, ptsLow, ptsHigh);
}

// ---- Choice -------------------------------------------------------------------------------

int DetectVideoCodec(const uint8_t* data, int length) {
  if (!data || length < 4) return -1;
  int examined;
  if (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    // After a four-byte start code the deciding byte is the fifth, so four bytes are not enough
    // here.
    if (length < 5) return -1;
    examined = data[4];
  } else if (data[0] == 0 && data[1] == 0 && data[2] == 1) {
    examined = data[3];
  } else {
    return -1;
  }
  // Whole header bytes are compared, not just the unit type: 0x65 counts as H.264, but 0x45, the
  // same type with another priority, lands in the default. The MPEG-4 result therefore means
  // "neither pattern matched", and ChooseVideoKind does not take it as proof.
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
  // Needs the three-byte start code: 00 00 00 01 fails because its third byte is 0.
  if (data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
  return data[3] == 0xB0 || data[3] == 0xB5 || data[3] == 0xB6;
}

// Null and unknown texts give H.264; case does not matter.
int VideoKindFromCodecText(const char* codec) {
  if (!codec) return kVideoKindH264;
  if (lunoq::EqualsNoCase(codec, "h264")) return kVideoKindH264;
  if (lunoq::EqualsNoCase(codec, "h265")) return kVideoKindH265;
  if (lunoq::EqualsNoCase(codec, "mpeg4")) return kVideoKindMpeg4;
  return kVideoKindH264;
}

int ChooseVideoKind(int textKind, const uint8_t* firstFrame, int length) {
  // Tested first because DetectVideoCodec gives the same result for real MPEG-4 and for unknown
  // bytes. The stream's bytes outrank the text: 00 00 00 01 40 gives H.265 even with the text
  // "h264". A null or too short frame leaves the text's kind.
  if (IsMpeg4Part2Start(firstFrame, length)) return kVideoKindMpeg4;
  const int detected = DetectVideoCodec(firstFrame, length);
  if (detected == kVideoKindH264 || detected == kVideoKindH265) return detected;
  // Result 2 also covers H.264 streams that begin with a delimiter or SEI:
  // those stay with the codec text's decoder (H.264 for "h264").
  return textKind;
}

// The caller owns the new decoder and has to call Open before decoding; an unknown kind gives
// H.264.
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

// Unlike CreateVideoDecoder, this gives the fallback decoder CVDECHis for a null or unknown text.
// The caller owns the result.
CVDEC* CreateConversionVideoDecoder(const char* codec) {
  const char* text = codec ? codec : "";
  if (lunoq::EqualsNoCase(text, "H264")) return new CVDECH264();
  if (lunoq::EqualsNoCase(text, "H265") || lunoq::EqualsNoCase(text, "hev1")) return new CVDECH265();
  if (lunoq::EqualsNoCase(text, "MPEG4")) return new CVDECMPEG4();
  return new CVDECHis();
}

int FrameIntervalMs(double framesPerSecond) {
  // Written as a negated comparison so that NaN is caught along with zero and negative rates;
  // infinity needs its own test.
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) return 0;
  const double ms = 1000.0 / framesPerSecond;
  // Fractions are cut off, so 29.97 gives 33. Rates above 1000 would give 0, the value for an
  // unusable rate, and are raised to 1.
  return ms >= 1.0 ? static_cast<int>(ms) : 1;
}
