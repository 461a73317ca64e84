/*
 * Draws a logo or text onto a saved picture and converts pictures to BMP, using FFmpeg for
 * decoding, filtering and encoding. RunPictureOverlay builds a filter description, runs a pass
 * into a second file and renames that over the original. A pass opens the input through its own
 * I/O, sets up the decoder and, for overlays, the filter graph; NextPicture then pulls a picture
 * through them and a writer stores it. The FFmpeg objects are members shared by these steps, and
 * Release frees them at the end of a pass and before the next input is opened.
 */
#include "playcore/capture/FilterVideoScale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "helper/LogFile.h"
#include "playcore/output/BmpHeader.h"
#include "platform/Path.h"

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// How long a read of a growing input waits before it looks at the file again.
constexpr uint32_t kGrowingPollMs = 10;
// Largest picture the passes take, more than any recorder writes: a damaged
// header cannot make the decoder allocate gigabytes.
constexpr int kMaxPictureSide = 8192;
// Both limits apply: 8192x2048 is exactly 16,777,216 pixels and fits, while 8192x4096 passes the
// side test but has too many pixels.
constexpr int64_t kMaxPicturePixels = 4096LL * 4096;

void Log(const char* text) { GetLogFile()->WriteLog(kLogError, "%s", text); }

// FFmpeg expects an error code at the end, not a count of 0. A read error that yields no bytes is
// reported as the end too.
int ReadInput(void* opaque, uint8_t* buffer, int size) {
  const size_t got = fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(opaque));
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  FILE* file = static_cast<FILE*>(opaque);
  // With AVSEEK_SIZE the demuxer asks for the file's length and expects no move, so the old
  // position is restored after measuring.
  if (whence & AVSEEK_SIZE) {
    const long at = ftell(file);
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = ftell(file);
    fseek(file, at, SEEK_SET);
    return size;
  }
  // AVSEEK_FORCE is FFmpeg's own flag and has to be masked out before whence reaches the C
  // library.
  if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return -1;
  return ftello(file);
}

// Escapes every character of `special` (and the escape character itself) with a backslash.
std::string Backslash(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\\' || special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string EscapeFilterText(std::string_view text) {
  // drawtext expands "\x" and "%{...}" in its text; then the option parser
  // unescapes "\x" and stops at ":"; the value sits in the graph's quotes,
  // inside which only a quote is special and has to leave them.
  const std::string expanded = Backslash(text, "%");
  // The second pass also doubles the backslashes of the first, one layer for each parser: "50%"
  // becomes "50\%" and then "50\\%".
  const std::string option = Backslash(expanded, "':");
  std::string out;
  for (char c : option) {
    // Closes the quotes, adds an escaped quote and opens them again. "it's" is "it\'s" after the
    // option pass and leaves here as "it\'\''s".
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out;
}

std::string EscapeFilterPath(std::string_view path) {
  std::string named = "file:";
  named.append(path);
  // The option value first, then the graph level (unquoted).
  return Backslash(Backslash(named, "': \t"), "'[],; \t");
}

OverlayPlacement FixedOverlayPlacement(int logoX, int logoY, int textX, int textY) {
  // Two ints of 11 characters each need at most 31 characters with the text around them, so
  // neither string is cut.
  char text[48];
  char logo[48];
  snprintf(text, sizeof(text), ":x=%d:y=%d", textX, textY);
  snprintf(logo, sizeof(logo), "overlay=%d:%d", logoX, logoY);
  return {text, logo};
}

std::string BuildOverlayFilter(bool logoOn, std::string_view logoPath, bool textOn, std::string_view text,
                               const OverlayPlacement& place) {
  const std::string drawtext =
      "drawtext=fontcolor=white:fontsize=20:text='" + EscapeFilterText(text) + "'" + place.text;
  // The text is drawn first and the logo laid over the result, so the logo covers the text where
  // they meet.
  if (logoOn && textOn)
    return "[in]" + drawtext + "[text];movie=" + EscapeFilterPath(logoPath) + "[wm];[text][wm]" + place.logo + "[out]";
  if (logoOn) return "movie=" + EscapeFilterPath(logoPath) + "[logo];[in][logo]" + place.logo + "[out]";
  // No labels are needed here: the graph parser links a lone filter's open ends to "in" and "out".
  if (textOn) return drawtext;
  return std::string();
}

std::string BuildOverlayFilter(bool logoOn, std::string_view logoPath, int logoX, int logoY, bool textOn,
                               std::string_view text, int textX, int textY) {
  return BuildOverlayFilter(logoOn, logoPath, textOn, text, FixedOverlayPlacement(logoX, logoY, textX, textY));
}

namespace {

// rand() mod room, or 0 when there is no room left.
int RandomIn(int room) { return room > 0 ? rand() % room : 0; }

}  // namespace

// Replaces the picture at path by a copy with the overlays, and answers false with the original
// left in place if a step fails. The given coordinates only switch an overlay off when negative;
// the real positions are drawn at random.
bool RunPictureOverlay(const char* path, bool jpeg, int width, int height, int logoOn, const char* logoPath, int logoX,
                       int logoY, int textOn, const char* text, int textX, int textY) {
  if (!path || !*path) return false;
  std::string logo = logoPath ? lunoq::NormalizePath(logoPath) : std::string();
  // A logo path without a folder part is not used.
  const bool useLogo = logoOn && !logo.empty() && logo.find('/') != std::string::npos && logoX >= 0 && logoY >= 0;
  const bool useText = textOn && text && textX >= 0 && textY >= 0;
  int lx = 0, ly = 0, tx = 0, ty = 0;
  if (useLogo) {
    // A tenth of each side is held back, whatever the logo's real size: a width of 1000 gives x
    // from 0 to 899.
    lx = RandomIn(width - width / 10);
    ly = RandomIn(height - height / 10);
  }
  if (useText) {
    // Counts 20 pixels for each byte of text: ten bytes on a width of 704 leave x from 0 to 503.
    // Characters of several bytes count several times.
    tx = RandomIn(width - 20 * static_cast<int>(strlen(text)));
    ty = RandomIn(height - 40);
  }
  const std::string filter = BuildOverlayFilter(useLogo, logo, lx, ly, useText, useText ? text : "", tx, ty);
  if (filter.empty()) return false;
  const std::string source = lunoq::NormalizePath(path);
  const size_t slash = source.rfind('/');
  if (slash == std::string::npos) return false;
  // The result is written next to the source, "/a/shot.bmp" to "/a/Fliter_shot.bmp", so that the
  // rename stays within one folder and replaces the original in one step.
  const std::string output = source.substr(0, slash + 1) + "Fliter_" + source.substr(slash + 1);
  FilterVideoScale pass;
  const int ran = jpeg ? pass.doPictureFliterJpeg(source.c_str(), output.c_str(), filter.c_str())
                       : pass.doPictureFliter(source.c_str(), output.c_str(), filter.c_str());
  if (!ran) {
    remove(output.c_str());
    return false;
  }
  if (rename(output.c_str(), source.c_str()) != 0) {
    GetLogFile()->WriteLog(kLogError, "RunPictureOverlay: rename %s to %s failed", output.c_str(), source.c_str());
    remove(output.c_str());
    return false;
  }
  return true;
}

// ---- FilterVideoScale ---------------------------------------------------------------------

FilterVideoScale::FilterVideoScale() = default;

FilterVideoScale::~FilterVideoScale() { Release(); }

// Can be called in any state, also twice: the FFmpeg calls accept null pointers, and the members
// are reset for the next pass.
void FilterVideoScale::Release() {
  avcodec_free_context(&m_encoder);
  avcodec_free_context(&m_decoder);
  avformat_close_input(&m_input);
  if (m_inputIo) {
    // With custom I/O, closing the input leaves the I/O context to its owner. The buffer is freed
    // through the context because FFmpeg may have replaced the one first handed over.
    av_freep(&m_inputIo->buffer);
    avio_context_free(&m_inputIo);
  }
  if (m_inputFile) fclose(static_cast<FILE*>(m_inputFile));
  m_inputFile = nullptr;
  avfilter_graph_free(&m_graph);
  m_bufferSource = nullptr;
  m_bufferSink = nullptr;
  av_frame_free(&m_decoded);
  av_frame_free(&m_filtered);
  ReleaseReencode();
  sws_freeContext(m_scaler);
  m_scaler = nullptr;
  m_videoStream = -1;
  m_width = 0;
  m_height = 0;
  m_decoderDrained = false;
  m_graphFlushed = false;
}

int FilterVideoScale::ReadGrowingInput(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<FilterVideoScale*>(opaque);
  auto* file = static_cast<FILE*>(self->m_inputFile);
  for (;;) {
    // The end is looked at before the read: what the writer wrote before it
    // closed the file is all read before the end is answered.
    const bool ended = self->m_growingEnded;
    const size_t got = fread(buffer, 1, static_cast<size_t>(size), file);
    if (got > 0) return static_cast<int>(got);
    if (ferror(file)) return AVERROR(EIO);
    // The end-of-file mark sticks to the stream; without clearing it, later reads might not see
    // bytes the writer has added since.
    clearerr(file);
    // Looked at only when no data is waiting, so bytes already in the file are still delivered
    // after a cancel.
    if (self->m_abort || self->m_growingCancelled) return AVERROR_EXIT;
    if (ended) return AVERROR_EOF;
    self->m_inputGrew.Wait(kGrowingPollMs);
  }
}

bool FilterVideoScale::OpenInput(const char* input, const char* who) {
  // Drops what an earlier pass left, so one object can be used for several inputs. On failure the
  // members are released again and the caller has nothing to free.
  Release();
  char text[160];
  // The picture is read through our own I/O so that its content, never its
  // name, picks the demuxer (a name could ask for an image sequence).
  FILE* file = input ? fopen(input, "rb") : nullptr;
  if (!file) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s avformat_open_input fail", who);
    Log(text);
    return false;
  }
  m_inputFile = file;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  // A growing file is read once, front to back: the demuxer gets no seek
  // (and so never looks for an index the writer has not written yet).
  if (buffer && m_growing)
    m_inputIo = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &ReadGrowingInput, nullptr, nullptr);
  else if (buffer) m_inputIo = avio_alloc_context(buffer, kIoBufferBytes, 0, file, &ReadInput, nullptr, &SeekInput);
  // The buffer belongs to the I/O context only once that exists; until then it has to be freed
  // here.
  if (!m_inputIo) av_free(buffer);
  m_input = m_inputIo ? avformat_alloc_context() : nullptr;
  if (!m_input) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s avformat_open_input fail", who);
    Log(text);
    Release();
    return false;
  }
  m_input->pb = m_inputIo;
  // Tells FFmpeg that pb is the caller's, so closing the input does not close it.
  m_input->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&m_input, "", nullptr, nullptr) < 0) {
    // avformat_open_input frees the context on failure.
    m_input = nullptr;
    snprintf(text, sizeof(text), "FilterVideoScale::%s avformat_open_input fail", who);
    Log(text);
    Release();
    return false;
  }
  if (avformat_find_stream_info(m_input, nullptr) < 0) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s avformat_find_stream_info fail", who);
    Log(text);
    Release();
    return false;
  }
  return true;
}

bool FilterVideoScale::OpenPicture(const char* input, const char* who) {
  if (!OpenInput(input, who)) return false;
  char text[160];
  for (unsigned i = 0; i < m_input->nb_streams; ++i) {
    if (m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // The first video stream is taken; packets of other streams are dropped in NextPicture.
      m_videoStream = static_cast<int>(i);
      break;
    }
  }
  const AVCodec* codec = nullptr;
  if (m_videoStream >= 0) codec = avcodec_find_decoder(m_input->streams[m_videoStream]->codecpar->codec_id);
  if (codec) m_decoder = avcodec_alloc_context3(codec);
  if (!m_decoder) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s video avcodec_alloc_context3 fail", who);
    Log(text);
    Release();
    return false;
  }
  if (avcodec_parameters_to_context(m_decoder, m_input->streams[m_videoStream]->codecpar) < 0) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s video avcodec_parameters_to_context", who);
    Log(text);
    Release();
    return false;
  }
  m_decoder->thread_count = 1;
  // Has to be set before the decoder is opened, so that it holds from the first header parsed.
  m_decoder->max_pixels = kMaxPicturePixels;
  if (avcodec_open2(m_decoder, codec, nullptr) < 0) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s video avcodec_open2() fail", who);
    Log(text);
    Release();
    return false;
  }
  m_width = m_decoder->width;
  m_height = m_decoder->height;
  m_decoded = av_frame_alloc();
  m_filtered = av_frame_alloc();
  // The graph's source is described by this size and pixel format, so a picture that lacks either
  // here cannot go on.
  if (m_width <= 0 || m_height <= 0 || m_width > kMaxPictureSide || m_height > kMaxPictureSide ||
      m_decoder->pix_fmt == AV_PIX_FMT_NONE || !m_decoded || !m_filtered) {
    snprintf(text, sizeof(text), "FilterVideoScale::%s picture %dx%d not usable", who, m_width, m_height);
    Log(text);
    Release();
    return false;
  }
  return true;
}

// Needs an open decoder, since the graph's input takes its size, pixel format and time base from
// it. On failure the graph is freed and both end pointers are cleared, as they point into it.
bool FilterVideoScale::InitFilterGraph(const char* description) {
  if (!description) return false;
  const AVFilter* source = avfilter_get_by_name("buffer");
  const AVFilter* sink = avfilter_get_by_name("buffersink");
  m_graph = avfilter_graph_alloc();
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  bool ok = source && sink && m_graph && outputs && inputs;
  if (ok) {
    const AVRational timeBase = m_input->streams[m_videoStream]->time_base;
    char args[200];
    snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d", m_width, m_height,
             static_cast<int>(m_decoder->pix_fmt), timeBase.num, timeBase.den > 0 ? timeBase.den : 1);
    ok = avfilter_graph_create_filter(&m_bufferSource, source, "in", args, nullptr, m_graph) >= 0 &&
         avfilter_graph_create_filter(&m_bufferSink, sink, "out", nullptr, nullptr, m_graph) >= 0;
  }
  if (ok) {
    // The names are seen from the description: the source's output feeds its "in", and the sink's
    // input takes its "out".
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_bufferSource;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_bufferSink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    ok = outputs->name && inputs->name &&
         avfilter_graph_parse_ptr(m_graph, description, &inputs, &outputs, nullptr) >= 0 &&
         avfilter_graph_config(m_graph, nullptr) >= 0;
  }
  // The parser updates both lists and may leave entries in them, so they are freed on success as
  // well.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (!ok) {
    avfilter_graph_free(&m_graph);
    m_bufferSource = nullptr;
    m_bufferSink = nullptr;
  }
  return ok;
}

// Puts the next picture into m_filtered, from the graph or straight from the decoder, and answers
// false at the end or on an error. Each round asks the last stage first and feeds the one before
// it only when that runs dry. The two flags outlive the call, so repeated calls carry on where the
// last one stopped.
bool FilterVideoScale::NextPicture(bool filtered) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  bool got = false;
  while (!got) {
    if (filtered) {
      const int rc = av_buffersink_get_frame(m_bufferSink, m_filtered);
      if (rc >= 0) {
        got = true;
        break;
      }
      // EAGAIN means that the graph wants more input. Once it has been flushed no more can come,
      // so that ends the search too.
      if (rc != AVERROR(EAGAIN) || m_graphFlushed) break;
    }
    // One decoded picture, from the packets left or from the flushed decoder.
    int rc = avcodec_receive_frame(m_decoder, m_decoded);
    if (rc == AVERROR(EAGAIN)) {
      if (av_read_frame(m_input, packet) >= 0) {
        // The result is not tested: a packet the decoder refuses is skipped and reading goes on.
        if (packet->stream_index == m_videoStream) avcodec_send_packet(m_decoder, packet);
        av_packet_unref(packet);
      } else if (!m_decoderDrained) {
        // A null packet makes the decoder hand out the pictures it still holds. It is sent once,
        // and the flag keeps a later round from looping here.
        avcodec_send_packet(m_decoder, nullptr);
        m_decoderDrained = true;
      } else {
        break;
      }
      continue;
    }
    if (rc < 0) {
      // The decoder is done: let the graph give what it still holds.
      if (!filtered || m_graphFlushed) break;
      // A null frame tells the graph that its input has ended.
      if (av_buffersrc_add_frame_flags(m_bufferSource, nullptr, 0) < 0) break;
      m_graphFlushed = true;
      continue;
    }
    m_decoded->pts = m_decoded->best_effort_timestamp;
    if (!filtered) {
      // The move overwrites its target without freeing it, so the previous picture is dropped
      // first. The pixels are not copied.
      av_frame_unref(m_filtered);
      av_frame_move_ref(m_filtered, m_decoded);
      got = true;
    } else {
      // The graph takes its own reference, which is why the decoded frame is dropped by hand on
      // the next line, also when adding it failed.
      rc = av_buffersrc_add_frame_flags(m_bufferSource, m_decoded, AV_BUFFERSRC_FLAG_KEEP_REF);
      av_frame_unref(m_decoded);
      if (rc < 0) break;
    }
  }
  av_packet_free(&packet);
  return got;
}

bool FilterVideoScale::WriteBgrBmp(const AVFrame* frame, const char* path) {
  const int w = frame->width;
  const int h = frame->height;
  if (w <= 0 || h <= 0) return false;
  // Rebuilt for each picture, as size or format can differ from the one before.
  sws_freeContext(m_scaler);
  m_scaler = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                            nullptr, nullptr, nullptr);
  if (!m_scaler) {
    Log("FilterVideoScale::doPictureFliter sws_getContext fail");
    return false;
  }
  // Rows padded to 4 bytes, so the pixels match the header's image size.
  const int rowBytes = BmpRowBytes(w);
  std::vector<uint8_t> image;
  try {
    // The 64 bytes beyond the last row are spare and do not reach the file.
    image.assign(static_cast<size_t>(rowBytes) * h + 64, 0);
  } catch (const std::bad_alloc&) {
    printf("av malloc failed!\n");
    return false;
  }
  uint8_t* planes[4] = {image.data(), nullptr, nullptr, nullptr};
  int strides[4] = {rowBytes, 0, 0, 0};
  if (sws_scale(m_scaler, frame->data, frame->linesize, 0, h, planes, strides) != h) return false;
  FILE* out = fopen(path, "wb");
  if (!out) {
    printf("open file failed!\n");
    return false;
  }
  const uint32_t imageSize = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(h);
  uint8_t header[kBmpHeaderBytes];
  FillBmpHeader(header, w, h, imageSize);
  bool ok = fwrite(header, 1, sizeof(header), out) == sizeof(header);
  // Bottom row first.
  for (int row = h - 1; ok && row >= 0; --row)
    ok = fwrite(image.data() + static_cast<size_t>(row) * rowBytes, 1, static_cast<size_t>(rowBytes), out) ==
         static_cast<size_t>(rowBytes);
  // fclose stands first so that the file is closed even after a failed write; it also reports
  // errors that show only when buffered data is written out.
  ok = fclose(out) == 0 && ok;
  return ok;
}

bool FilterVideoScale::WriteJpeg(const AVFrame* frame, const char* path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (codec) m_encoder = avcodec_alloc_context3(codec);
  if (!m_encoder) {
    Log("FilterVideoScale::doPictureFliter avcodec_alloc_context3 fail");
    return false;
  }
  m_encoder->width = frame->width;
  m_encoder->height = frame->height;
  m_encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
  // The encoder does not open without a time base; for a single picture its value has no effect on
  // the image.
  m_encoder->time_base = AVRational{1, 25};
  if (avcodec_open2(m_encoder, codec, nullptr) < 0) {
    Log("FilterVideoScale::doPictureFliter avcodec_open2() fail");
    return false;
  }
  sws_freeContext(m_scaler);
  m_scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                            frame->height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  AVFrame* picture = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = m_scaler && picture && packet;
  if (!m_scaler) Log("FilterVideoScale::doPictureFliter sws_getContext fail");
  if (ok) {
    picture->format = AV_PIX_FMT_YUVJ420P;
    picture->width = frame->width;
    picture->height = frame->height;
    ok = av_frame_get_buffer(picture, 0) >= 0;
    if (!ok) Log("FilterVideoScale::doPictureFliter av_frame_get_buffer fail");
  }
  if (ok) {
    ok = sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, picture->data, picture->linesize) ==
         frame->height;
    picture->pts = 0;
  }
  // The null frame ends the input, so the encoder gives out its packet without waiting for more
  // pictures.
  if (ok) ok = avcodec_send_frame(m_encoder, picture) >= 0 && avcodec_send_frame(m_encoder, nullptr) >= 0;
  if (ok) ok = avcodec_receive_packet(m_encoder, packet) >= 0;
  if (ok) {
    FILE* out = fopen(path, "wb");
    if (!out) {
      Log("FilterVideoScale::doPictureFliter avio_open2 fail");
      ok = false;
    } else {
      ok = fwrite(packet->data, 1, static_cast<size_t>(packet->size), out) == static_cast<size_t>(packet->size);
      ok = fclose(out) == 0 && ok;
    }
  }
  av_packet_free(&packet);
  av_frame_free(&picture);
  return ok;
}

int FilterVideoScale::doPictureFliter(const char* input, const char* outputBmp, const char* filter) {
  // A failed OpenPicture has already released everything, so returning here leaves nothing open.
  if (!outputBmp || !OpenPicture(input, "doPictureFliter")) return 0;
  if (!InitFilterGraph(filter)) {
    Log("FilterVideoScale::doVideoScale fliter_graph failed");
    Release();
    return 0;
  }
  // One picture is taken even if the input holds several.
  const bool ok = NextPicture(true) && WriteBgrBmp(m_filtered, outputBmp);
  if (!ok) Log("FilterVideoScale::doPictureFliter no picture written");
  Release();
  return ok ? 1 : 0;
}

int FilterVideoScale::doPictureFliterJpeg(const char* input, const char* outputJpeg, const char* filter) {
  if (!outputJpeg || !OpenPicture(input, "doPictureFliter")) return 0;
  if (!InitFilterGraph(filter)) {
    Log("FilterVideoScale::doVideoScale fliter_graph failed");
    Release();
    return 0;
  }
  // WriteJpeg leaves its encoder in m_encoder, also on failure; the Release below frees it.
  const bool ok = NextPicture(true) && WriteJpeg(m_filtered, outputJpeg);
  if (!ok) Log("FilterVideoScale::doPictureFliterJpeg no picture written");
  Release();
  return ok ? 1 : 0;
}

// Needs no graph, as the pictures come straight from the decoder. The answer is that of the last
// write: an input without a decodable picture gives 0, and an earlier failed write is outweighed
// by a later good one.
int FilterVideoScale::ConvertPictureToBmp(const char* input, const char* outputBmp) {
  if (!outputBmp || !OpenPicture(input, "ConvertPictureToBmp")) return 0;
  bool ok = false;
  // Every picture is written; the last one remains.
  while (NextPicture(false)) ok = WriteBgrBmp(m_filtered, outputBmp);
  Release();
  return ok ? 1 : 0;
}
