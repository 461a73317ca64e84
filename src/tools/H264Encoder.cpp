// H.264 test frames from libavcodec's libx264 encoder.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <functional>
#include <memory>

#include "tools/DatWriter.h"

namespace lunoq::datgen {

namespace {

// FFmpeg's free functions take the address of the pointer and null it. The by-value parameter
// supplies that address, here and in the two deleters below.
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// A moving colour gradient, different in every frame.
void Paint(AVFrame* f, int n) {
  // Rows are addressed through linesize, which can be larger than the width because of padding.
  // Sums wrap at 256: x 10, y 20 in frame 80 gives 270, stored as 14.
  for (int y = 0; y < f->height; ++y) {
    for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x + y + n * 3);
  }
  for (int y = 0; y < f->height / 2; ++y) {
    for (int x = 0; x < f->width / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(128 + y + n * 2);
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(64 + x + n * 5);
    }
  }
}

bool Drain(AVCodecContext* ctx, AVPacket* pkt, std::vector<EncodedFrame>* frames, std::string* error) {
  for (;;) {
    const int r = avcodec_receive_packet(ctx, pkt);
    // Both are normal ends: EAGAIN means the encoder wants another frame, EOF that a flush is
    // complete. This lets the same loop serve after each frame and at the end.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      if (error) *error = "avcodec_receive_packet failed";
      return false;
    }
    EncodedFrame f;
    // The bytes are copied because the packet's buffer is released below before the packet is
    // reused.
    f.data.assign(pkt->data, pkt->data + pkt->size);
    f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    frames->push_back(std::move(f));
    av_packet_unref(pkt);
  }
}

// One flat colour with a black bar that moves down two rows a frame, so that
// every frame differs while the picture's colour stays the same.
void PaintColour(AVFrame* f, int n, uint8_t y, uint8_t u, uint8_t v) {
  // The bar wraps to the top: at height 240, frame 119 starts it at row 238, where only two of its
  // four rows fit, and frame 120 at row 0.
  const int bar = f->height > 0 ? (n * 2) % f->height : 0;
  for (int r = 0; r < f->height; ++r) {
    const uint8_t luma = (r >= bar && r < bar + 4) ? 16 : y;
    for (int x = 0; x < f->width; ++x) f->data[0][r * f->linesize[0] + x] = luma;
  }
  for (int r = 0; r < f->height / 2; ++r) {
    // One chroma row covers two luma rows. A bar at luma rows 10 to 13 takes chroma rows 5 and 6,
    // where 128 is neutral, so the bar stays black without a tint.
    const bool inBar = r * 2 >= bar && r * 2 < bar + 4;
    for (int x = 0; x < f->width / 2; ++x) {
      f->data[1][r * f->linesize[1] + x] = inBar ? 128 : u;
      f->data[2][r * f->linesize[2] + x] = inBar ? 128 : v;
    }
  }
}

// Shared by both public encoders, which differ only in the paint callback. The list is cleared
// first, and after a failure it may hold the frames encoded so far.
bool EncodeWith(int width, int height, int fps, int gop, int count, const std::function<void(AVFrame*, int)>& paint,
                std::vector<EncodedFrame>* frames, std::string* error) {
  frames->clear();
  // This level applies to the whole process, not just this encoder.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    if (error) *error = "libx264 encoder not available";
    return false;
  }
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
  if (!ctx || !frame || !pkt) {
    if (error) *error = "out of memory";
    return false;
  }
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per frame, which is why the frame number can serve as pts below.
  ctx->time_base = AVRational{1, fps};
  ctx->framerate = AVRational{fps, 1};
  ctx->gop_size = gop;
  // Equal minimum and maximum distances, with scene-cut detection off below, put key frames at a
  // fixed spacing: a gop of 25 gives frames 0, 25, 50.
  ctx->keyint_min = gop;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  // repeat-headers puts SPS and PPS at every key frame, so decoding can start at any of them.
  // These options must be set before the encoder is opened.
  av_opt_set(ctx->priv_data, "x264-params", "repeat-headers=1:scenecut=0", 0);
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
    if (error) *error = "libx264 cannot be opened";
    return false;
  }
  frame->format = ctx->pix_fmt;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    if (error) *error = "frame buffer";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    // The encoder may still hold a reference to the previous picture; this gives the frame its own
    // buffer before it is painted over.
    if (av_frame_make_writable(frame.get()) < 0) return false;
    paint(frame.get(), i);
    frame->pts = i;
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0) {
      if (error) *error = "avcodec_send_frame failed";
      return false;
    }
    // Taking the packets after every frame keeps the encoder ready to accept the next one.
    if (!Drain(ctx.get(), pkt.get(), frames, error)) return false;
  }
  // A null frame starts the flush; the last Drain then collects what the encoder still holds.
  avcodec_send_frame(ctx.get(), nullptr);
  return Drain(ctx.get(), pkt.get(), frames, error);
}

}  // namespace

bool EncodeH264Frames(int width, int height, int fps, int gop, int count, std::vector<EncodedFrame>* frames,
                      std::string* error) {
  return EncodeWith(
      width, height, fps, gop, count, [](AVFrame* f, int n) { Paint(f, n); }, frames, error);
}

bool EncodeH264ColourFrames(int width, int height, int fps, int gop, int count, uint8_t y, uint8_t u, uint8_t v,
                            std::vector<EncodedFrame>* frames, std::string* error) {
  return EncodeWith(
      width, height, fps, gop, count, [=](AVFrame* f, int n) { PaintColour(f, n, y, u, v); }, frames, error);
}

}  // namespace lunoq::datgen
