// The re-encode operations of FilterVideoScale: a finished file read again
// and written through FFmpeg, with a filter graph (logo, text) or as MP4.
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "helper/LogFile.h"
#include "playcore/capture/FilterVideoScale.h"
#include "playcore/convert/ConvertTasks.h"

namespace {

// Bits per second for the whole AAC stream, whatever its channel count.
constexpr int kAacBitRate = 48000;
constexpr int kProgressEveryPackets = 20;

void Log(const char* who, const char* what) { GetLogFile()->WriteLog(kLogError, "FilterVideoScale::%s %s", who, what); }

}  // namespace

// Frees what one pass allocated for output and sound and puts the counters back to their start
// values, so the next pass on the same object begins from zero.
void FilterVideoScale::ReleaseReencode() {
  if (m_output) {
    // The file handle goes before the context, because freeing the context does not close pb.
    // Formats flagged AVFMT_NOFILE never had one opened by Reencode.
    if (!(m_output->oformat->flags & AVFMT_NOFILE)) avio_closep(&m_output->pb);
    avformat_free_context(m_output);
    m_output = nullptr;
  }
  avcodec_free_context(&m_audioEncoder);
  avcodec_free_context(&m_audioDecoder);
  av_frame_free(&m_audioFrame);
  if (m_audioQueue) av_audio_fifo_free(m_audioQueue);
  m_audioQueue = nullptr;
  swr_free(&m_resampler);
  // Stream numbers start at 0, so -1 is the mark for no such stream; the packet loop in Reencode
  // tests for it.
  m_audioStream = -1;
  m_outVideoStream = -1;
  m_outAudioStream = -1;
  m_nextVideoTime = 0;
  m_nextAudioTime = 0;
  m_writeFailed = false;
}

// Hands a time to the callback as two 32-bit halves, low half first: 4294967297 ms arrives as low
// 1, high 1. Without a callback, or for a negative time, nothing is reported.
void FilterVideoScale::ReportProgress(int64_t ms) {
  if (!m_progress || ms < 0) return;
  const auto value = static_cast<uint64_t>(ms);
  m_progress(static_cast<uint32_t>(value & 0xffffffffu), static_cast<uint32_t>(value >> 32), m_progressUser);
}

// Adds the video stream to m_output and opens its encoder with the size and pixel format of the
// open decoder, so input and decoder must be ready first. On false Reencode calls Release, so
// nothing is freed here.
bool FilterVideoScale::OpenVideoEncoder(int codecId, const char* who) {
  const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
  AVStream* stream = avformat_new_stream(m_output, nullptr);
  if (codec) m_encoder = avcodec_alloc_context3(codec);
  if (!codec || !stream || !m_encoder) {
    Log(who, "encodec avcodec_alloc_context() fail");
    return false;
  }
  const AVStream* in = m_input->streams[m_videoStream];
  // The average rate is preferred, then the container's base rate, then 25 pictures a second. Both
  // parts must be positive because the rate is inverted for the time base below.
  AVRational rate = in->avg_frame_rate.num > 0 && in->avg_frame_rate.den > 0 ? in->avg_frame_rate : in->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  m_encoder->width = m_width;
  m_encoder->height = m_height;
  // One tick is one picture: 25/1 gives a time base of 1/25. EncodeWrite depends on this when it
  // numbers pictures 0, 1, 2 as their timestamps.
  m_encoder->time_base = av_inv_q(rate);
  m_encoder->framerate = rate;
  m_encoder->sample_aspect_ratio = m_decoder->sample_aspect_ratio;
  // YUVJ420P has the same plane layout as YUV420P, so decoded pictures can go in without
  // conversion. Other formats are handed on as they are, and the open below fails if the encoder
  // does not take them.
  m_encoder->pix_fmt = m_decoder->pix_fmt == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : m_decoder->pix_fmt;
  // The rate the caller set; else the input's when it tells one, else the
  // encoder's own quality.
  if (m_videoBitRate > 0) m_encoder->bit_rate = m_videoBitRate;
  else m_encoder->bit_rate = m_decoder->bit_rate > 0 ? m_decoder->bit_rate : in->codecpar->bit_rate;
  // Containers such as MP4 keep the codec headers once in the file header instead of in the
  // stream. The flag has to be set before the encoder is opened.
  if (m_output->oformat->flags & AVFMT_GLOBALHEADER) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  m_encoder->thread_count = ConvertEncoderThreads();
  // The parameters are copied after the open, since opening is what fills in the codec's extra
  // data that the muxer writes to the header.
  if (avcodec_open2(m_encoder, codec, nullptr) < 0 ||
      avcodec_parameters_from_context(stream->codecpar, m_encoder) < 0) {
    Log(who, "en_ctx fail()");
    return false;
  }
  // A wish only: writing the file header may put another time base here. That is why packets are
  // rescaled to stream->time_base when they are written.
  stream->time_base = m_encoder->time_base;
  stream->avg_frame_rate = rate;
  m_outVideoStream = stream->index;
  return true;
}

// Sets up the sound in one of two ways: copied packet by packet, or decoded, resampled and encoded
// as AAC. True also covers an output without sound (no audio stream, or one that cannot be
// decoded); false ends the whole pass.
bool FilterVideoScale::OpenAudio(bool reencode, const char* who) {
  const AVCodec* decoderCodec = nullptr;
  m_audioStream = av_find_best_stream(m_input, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
  if (m_audioStream < 0) {
    m_audioStream = -1;
    return true;  // a video-only output
  }
  const AVStream* in = m_input->streams[m_audioStream];
  if (!reencode) {
    AVStream* stream = avformat_new_stream(m_output, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->codecpar) < 0) return false;
    // The tag belongs to the input's container; 0 lets the output format choose the one it uses
    // for this codec.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->time_base;
    m_outAudioStream = stream->index;
    return true;
  }
  m_audioDecoder = decoderCodec ? avcodec_alloc_context3(decoderCodec) : nullptr;
  // Sound that cannot be decoded does not stop the conversion. The stream number goes back to -1,
  // so its packets are skipped, and no output stream has been added yet.
  if (!m_audioDecoder || avcodec_parameters_to_context(m_audioDecoder, in->codecpar) < 0 ||
      avcodec_open2(m_audioDecoder, decoderCodec, nullptr) < 0) {
    Log("InitAudioDec", "open de_ctx fail");
    avcodec_free_context(&m_audioDecoder);
    m_audioStream = -1;
    return true;
  }
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  AVStream* stream = avformat_new_stream(m_output, nullptr);
  if (aac) m_audioEncoder = avcodec_alloc_context3(aac);
  if (!aac || !stream || !m_audioEncoder) {
    Log("InitAudioEnc", "avcodec_open2 audio fail()");
    return false;
  }
  const int channels = m_audioDecoder->ch_layout.nb_channels > 0 ? m_audioDecoder->ch_layout.nb_channels : 1;
  // The encoder runs at the input's sample rate, 8000 Hz when the decoder tells none.
  m_audioEncoder->sample_rate = m_audioDecoder->sample_rate > 0 ? m_audioDecoder->sample_rate : 8000;
  av_channel_layout_default(&m_audioEncoder->ch_layout, channels);
  // The encoder's first supported sample format is taken; the resampler converts to it.
  m_audioEncoder->sample_fmt = aac->sample_fmts ? aac->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  m_audioEncoder->bit_rate = kAacBitRate;
  m_audioEncoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // One tick is one sample, so EncodeAudio can use a running sample count as the timestamp.
  m_audioEncoder->time_base = AVRational{1, m_audioEncoder->sample_rate};
  if (m_output->oformat->flags & AVFMT_GLOBALHEADER) m_audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(m_audioEncoder, aac, nullptr) < 0 ||
      avcodec_parameters_from_context(stream->codecpar, m_audioEncoder) < 0) {
    Log("InitAudioEnc", "avcodec_open2 audio fail()");
    return false;
  }
  stream->time_base = m_audioEncoder->time_base;
  m_outAudioStream = stream->index;
  // Both sides get the default layout for the same channel count, so the resampler changes the
  // sample format but mixes no channels.
  AVChannelLayout inLayout{};
  av_channel_layout_default(&inLayout, channels);
  if (swr_alloc_set_opts2(&m_resampler, &m_audioEncoder->ch_layout, m_audioEncoder->sample_fmt,
                          m_audioEncoder->sample_rate, &inLayout, m_audioDecoder->sample_fmt,
                          m_audioDecoder->sample_rate, 0, nullptr) < 0 ||
      swr_init(m_resampler) < 0) {
    Log("InitSwr", "swr_init fail()");
    return false;
  }
  // Samples wait here, in the encoder's format, until a whole frame is there.
  m_audioQueue = av_audio_fifo_alloc(m_audioEncoder->sample_fmt, channels, 1024);
  m_audioFrame = av_frame_alloc();
  if (!m_audioQueue || !m_audioFrame) {
    Log("InitAudioEnc", "av_audio_fifo_alloc audio fail()");
    return false;
  }
  (void)who;
  return true;
}

// Sends one picture to the encoder and writes every packet that is ready; a null frame drains the
// encoder. False means that a packet could not be allocated or written, which ends the pass.
bool FilterVideoScale::EncodeWrite(AVFrame* frame, int64_t n) {
  // The incoming timestamp is replaced by a running count, so the output has a constant rate: at
  // 25 pictures a second the picture numbered 50 is shown at 2 s. The number is used up even when
  // the encoder refuses the picture.
  if (frame) frame->pts = m_nextVideoTime++;
  if (avcodec_send_frame(m_encoder, frame) < 0 && frame) return true;  // a picture the encoder refuses is left out
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  AVStream* stream = m_output->streams[m_outVideoStream];
  bool ok = true;
  while (avcodec_receive_packet(m_encoder, packet) == 0) {
    packet->stream_index = m_outVideoStream;
    av_packet_rescale_ts(packet, m_encoder->time_base, stream->time_base);
    // Taken before the write, because av_interleaved_write_frame takes over the packet's contents
    // and leaves it blank.
    const int64_t ms = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000});
    if (av_interleaved_write_frame(m_output, packet) < 0) ok = false;
    // n counts input packets of every stream, not pictures, so reports come while packet 0, 20, 40
    // and so on is handled. While draining, each packet is reported.
    if (n % kProgressEveryPackets == 0 || !frame) ReportProgress(ms);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (!ok) m_writeFailed = true;
  return ok;
}

// Passes a picture through the filter graph when there is one, else straight to the encoder. With
// a graph a null frame only empties the graph; without one it would drain the encoder itself.
bool FilterVideoScale::FilterAndEncode(AVFrame* frame, int64_t n) {
  if (!m_graph) return EncodeWrite(frame, n);
  // KEEP_REF leaves the caller's reference alone, since Reencode unrefs the decoded picture
  // itself. A null frame tells the graph that the input has ended.
  if (av_buffersrc_add_frame_flags(m_bufferSource, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) < 0) return false;
  // One picture in may give none, one or several out; a negative result means that the graph wants
  // more input or is empty.
  while (av_buffersink_get_frame(m_bufferSink, m_filtered) >= 0) {
    const bool ok = EncodeWrite(m_filtered, n);
    av_frame_unref(m_filtered);
    if (!ok) return false;
  }
  return true;
}

// The sound's counterpart of EncodeWrite; null drains the encoder.
bool FilterVideoScale::EncodeAudio(AVFrame* frame) {
  if (frame) {
    // Timestamps count samples: with frames of 1024 samples at 8000 Hz the second frame has 1024,
    // which is 128 ms.
    frame->pts = m_nextAudioTime;
    m_nextAudioTime += frame->nb_samples;
  }
  if (avcodec_send_frame(m_audioEncoder, frame) < 0 && frame) return true;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  AVStream* stream = m_output->streams[m_outAudioStream];
  bool ok = true;
  while (avcodec_receive_packet(m_audioEncoder, packet) == 0) {
    packet->stream_index = m_outAudioStream;
    av_packet_rescale_ts(packet, m_audioEncoder->time_base, stream->time_base);
    if (av_interleaved_write_frame(m_output, packet) < 0) ok = false;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (!ok) m_writeFailed = true;
  return ok;
}

// Decodes a packet, converts the samples to the encoder's format and queues them, then encodes as
// many full frames as the queue holds. A null packet drains the decoder; fewer samples than one
// frame stay queued for Reencode to finish.
bool FilterVideoScale::DecodeAudio(AVPacket* packet) {
  if (!m_audioDecoder) return true;
  avcodec_send_packet(m_audioDecoder, packet);
  AVFrame* decoded = av_frame_alloc();
  if (!decoded) return false;
  bool ok = true;
  // Encoders that take frames of any length report 0; 1024 samples are used then.
  const int frameSize = m_audioEncoder->frame_size > 0 ? m_audioEncoder->frame_size : 1024;
  while (ok && avcodec_receive_frame(m_audioDecoder, decoded) == 0) {
    // An upper bound that includes samples the resampler still holds, so the buffer fits whatever
    // swr_convert returns.
    const int room = swr_get_out_samples(m_resampler, decoded->nb_samples);
    uint8_t** converted = nullptr;
    if (room > 0 && av_samples_alloc_array_and_samples(&converted, nullptr, m_audioEncoder->ch_layout.nb_channels, room,
                                                       m_audioEncoder->sample_fmt, 0) >= 0) {
      const int got = swr_convert(m_resampler, converted, room, const_cast<const uint8_t**>(decoded->extended_data),
                                  decoded->nb_samples);
      if (got > 0) av_audio_fifo_write(m_audioQueue, reinterpret_cast<void**>(converted), got);
      // The sample planes are one block that starts at converted[0]; the pointer array is a second
      // allocation, so it is freed after it.
      av_freep(&converted[0]);
      av_freep(&converted);
    }
    av_frame_unref(decoded);
    // Decoded and encoded frames differ in length: with 320 samples decoded at a time and frames
    // of 1024, the fourth one brings the queue to 1280, one frame is encoded and 256 samples wait.
    while (ok && av_audio_fifo_size(m_audioQueue) >= frameSize) {
      // The encoder may still hold a reference to the last buffer, so a new one is fetched for
      // each frame. The unref also clears the fields, hence they are all set again.
      av_frame_unref(m_audioFrame);
      m_audioFrame->nb_samples = frameSize;
      av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audioEncoder->ch_layout);
      m_audioFrame->format = m_audioEncoder->sample_fmt;
      m_audioFrame->sample_rate = m_audioEncoder->sample_rate;
      if (av_frame_get_buffer(m_audioFrame, 0) < 0) break;
      av_audio_fifo_read(m_audioQueue, reinterpret_cast<void**>(m_audioFrame->data), frameSize);
      ok = EncodeAudio(m_audioFrame);
    }
  }
  av_frame_free(&decoded);
  return ok;
}

// Runs one whole pass: open input, decoder, output and encoders, write the header, convert packet
// by packet, drain, write the trailer. Returns 1 only for a complete output; a failure, a stop or
// a cancelled growing input gives 0.
int FilterVideoScale::Reencode(const char* input, const char* output, const char* filter, bool mp4, const char* who) {
  GetLogFile()->WriteLog(kLogError, "FilterVideoScale::%s start ", who);
  if (m_abort || !output || !OpenInput(input, who)) return 0;
  const AVCodec* codec = nullptr;
  m_videoStream = av_find_best_stream(m_input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (m_videoStream < 0 || !codec) {
    Log(who, "av_find_best_stream fail");
    Release();
    return 0;
  }
  m_decoder = avcodec_alloc_context3(codec);
  if (!m_decoder || avcodec_parameters_to_context(m_decoder, m_input->streams[m_videoStream]->codecpar) < 0 ||
      avcodec_open2(m_decoder, codec, nullptr) < 0) {
    Log(who, "open de_ctx fail");
    Release();
    return 0;
  }
  m_width = m_decoder->width;
  m_height = m_decoder->height;
  m_decoded = av_frame_alloc();
  m_filtered = av_frame_alloc();
  if (m_width <= 0 || m_height <= 0 || !m_decoded || !m_filtered) {
    Log(who, "  width or height is null");
    Release();
    return 0;
  }
  if (avformat_alloc_output_context2(&m_output, nullptr, nullptr, output) < 0 || !m_output) {
    Log(who, "avformat_alloc_output_context2() fail");
    m_output = nullptr;
    Release();
    return 0;
  }
  // With a filter alone the video keeps the codec of the input; for MP4 it becomes H.264.
  const int codecId = mp4 ? AV_CODEC_ID_H264 : m_input->streams[m_videoStream]->codecpar->codec_id;
  if (!OpenVideoEncoder(codecId, who) || !OpenAudio(mp4, who)) {
    Release();
    return 0;
  }
  if (!(m_output->oformat->flags & AVFMT_NOFILE) &&
      avio_open2(&m_output->pb, output, AVIO_FLAG_WRITE, nullptr, nullptr) < 0) {
    Log(who, "avio_open2() fail");
    Release();
    return 0;
  }
  // The streams must all exist by now, since the header describes them.
  if (avformat_write_header(m_output, nullptr) < 0) {
    Log(who, "avformat_write_header fail");
    Release();
    return 0;
  }
  if (filter && *filter && !InitFilterGraph(filter)) {
    Log(who, "fliter_graph failed");
    Release();
    return 0;
  }
  AVPacket* packet = av_packet_alloc();
  int64_t n = 0;
  bool ok = packet != nullptr;
  while (ok && av_read_frame(m_input, packet) >= 0) {
    // A stop ends the pass at once.
    if (m_abort) {
      av_packet_unref(packet);
      break;
    }
    if (packet->stream_index == m_videoStream) {
      if (avcodec_send_packet(m_decoder, packet) >= 0) {
        while (ok && avcodec_receive_frame(m_decoder, m_decoded) == 0) {
          // Filters see the input's own time; EncodeWrite puts its picture count in its place
          // afterwards.
          m_decoded->pts = m_decoded->best_effort_timestamp;
          ok = FilterAndEncode(m_decoded, n);
          av_frame_unref(m_decoded);
        }
      }
    } else if (packet->stream_index == m_audioStream && m_outAudioStream >= 0) {
      if (mp4) {
        ok = DecodeAudio(packet);
      } else {
        packet->stream_index = m_outAudioStream;
        // Copied packets keep their times, expressed in the time base the muxer chose for the
        // output stream.
        av_packet_rescale_ts(packet, m_input->streams[m_audioStream]->time_base,
                             m_output->streams[m_outAudioStream]->time_base);
        // The byte position refers to the input file; -1 marks it as unknown for the output.
        packet->pos = -1;
        if (av_interleaved_write_frame(m_output, packet) < 0) {
          m_writeFailed = true;
          ok = false;
        }
      }
    }
    av_packet_unref(packet);
    ++n;
  }
  // Draining goes from front to back: decoder, filter graph, encoder. Another order would lose the
  // pictures a later stage receives after it was closed. A stopped or failed pass skips this.
  if (ok && !m_abort) {
    avcodec_send_packet(m_decoder, nullptr);
    while (ok && avcodec_receive_frame(m_decoder, m_decoded) == 0) {
      m_decoded->pts = m_decoded->best_effort_timestamp;
      ok = FilterAndEncode(m_decoded, n);
      av_frame_unref(m_decoded);
    }
    if (ok && m_graph) ok = FilterAndEncode(nullptr, n);
    // Called directly and not through FilterAndEncode, because a graph does not pass the null on.
    // The check for m_graph above keeps the encoder from being drained twice.
    if (ok) ok = EncodeWrite(nullptr, 0);
    if (ok && m_audioEncoder) {
      ok = DecodeAudio(nullptr);
      // The last samples make a shorter frame.
      const int rest = av_audio_fifo_size(m_audioQueue);
      if (ok && rest > 0) {
        av_frame_unref(m_audioFrame);
        m_audioFrame->nb_samples = rest;
        av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audioEncoder->ch_layout);
        m_audioFrame->format = m_audioEncoder->sample_fmt;
        m_audioFrame->sample_rate = m_audioEncoder->sample_rate;
        if (av_frame_get_buffer(m_audioFrame, 0) >= 0) {
          av_audio_fifo_read(m_audioQueue, reinterpret_cast<void**>(m_audioFrame->data), rest);
          ok = EncodeAudio(m_audioFrame);
        }
      }
      if (ok) ok = EncodeAudio(nullptr);
    }
  }
  av_packet_free(&packet);
  // The header has been written, so the trailer follows even after a stop or an error; the result
  // is still 0 then.
  if (av_write_trailer(m_output) < 0) ok = false;
  const bool done = ok && !m_abort && !m_writeFailed && !(m_growing && m_growingCancelled);
  GetLogFile()->WriteLog(kLogError, "FilterVideoScale::%s end", who);
  Release();
  return done ? 1 : 0;
}

int FilterVideoScale::doVideoScale(const char* input, const char* output, const char* filter) {
  const int done = Reencode(input, output, filter, false, "doVideoScale");
  // The mark counts for a single call. It is cleared after Reencode, whose final check still reads
  // it.
  m_growing = false;
  return done;
}

int FilterVideoScale::doVideoFliterFoMp4(const char* input, const char* output, const char* filter) {
  const int done = Reencode(input, output, filter, true, "doVideoFliterFoMp4");
  m_growing = false;
  return done;
}
