/*
 * Reads one recording through FFmpeg and hands it out frame by frame: video as filtered packets or
 * decoded I420 pictures, sound as 16-bit mono PCM, other streams as raw side data. OpenFile picks
 * the streams, builds decoders, filter and resampler and fixes the begin time; ReadFrame then
 * takes packets from a queue that ReadAhead fills. Sound in that queue is decoded on a worker
 * thread that shares the audio decoder, resampler and sound frame with the reader, so DropAhead
 * must empty the queue and wait for the worker before these are flushed or freed. Delivered data
 * stays owned by the reader and is replaced by later reads.
 */
#include "recplug_mp4/ffreader/FileFFmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "helper/LogFile.h"
#include "platform/SystemTime.h"
#include "recplug_common/RecSearch.h"
#include "recplug_mp4/ffreader/RecordName.h"

namespace {

// The demuxers of a reader's containers: MP4 (the mov family) and the
// still pictures of the MP4 plug-in, FLV for the FLV plug-in.
bool IsOwnContainer(CFileFFmpeg::Kind kind, const char* demuxer) {
  // A null name matches no container. libavformat may list several names in one string, as in
  // "mov,mp4,m4a,...", hence the substring search for the MP4 kind.
  const std::string name = demuxer ? demuxer : "";
  if (kind == CFileFFmpeg::Kind::kFlv) return name == "flv" || name == "live_flv";
  return name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos ||
         name.find("image2") != std::string::npos || name.find("jpeg") != std::string::npos || name == "mjpeg";
}

// Stamps rescaled to this time base are in microseconds, the unit of all times kept here.
constexpr AVRational kMicros{1, 1000000};
constexpr int kMaxPictureBytes = static_cast<int>(CFileFFmpeg::kFrameBufferBytes);

// Microseconds since 1970 of a calendar time read as UTC.
int64_t UtcMicros(const lunoq::SystemTime& t) { return lunoq::UtcToMicros(t); }

// Both ends count as valid, and NaN fails. GetVideoParam uses this to move on from an implausible
// rate to its next source.
bool ValidRate(double rate) { return rate >= 5.0 && rate <= 50.0; }

// Frees the packet on every way out of MeasureFlvDuration. The allocation may fail, so the packet
// has to be tested before use.
struct PacketGuard {
  AVPacket* packet = av_packet_alloc();
  ~PacketGuard() { av_packet_free(&packet); }
};

}  // namespace

// The allocation of m_delivered may fail here without notice; ReadFrame tests it and refuses to
// read.
CFileFFmpeg::CFileFFmpeg(Kind kind, CRecSearch* search)
    : m_kind(kind), m_search(search), m_buffer(kFrameBufferBytes), m_delivered(av_packet_alloc()) {}

// CloseFile comes first: it stops the sound thread and returns the queued packets to
// m_freePackets, which is freed after it.
CFileFFmpeg::~CFileFFmpeg() {
  CloseFile();
  av_frame_free(&m_frame);
  for (AVPacket*& packet : m_freePackets) av_packet_free(&packet);
  av_packet_free(&m_delivered);
}

// Writes *context only on success, so a failed open leaves the member null and the rest of the
// class takes that as "no decoder". A negative index means that the file has no such stream.
bool CFileFFmpeg::OpenDecoder(int index, AVCodecContext** context) {
  if (index < 0) return false;
  // An opened file reports PCM: the audio it delivers is always 16-bit PCM.
  m_nAudioType = AVFILE_AUDIO_TYPE_PCM;
  m_nAudioSubType = 1;
  const AVCodecParameters* par = m_format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  // With frame threading a decoder holds pictures back by several packets, while ReadVideo asks
  // for the picture right after sending its packet.
  c->thread_count = 1;
  if (avcodec_parameters_to_context(c, par) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return false;
  }
  *context = c;
  return true;
}

// Builds the resampler from the decoder's present format, at open and again from DecodeSound when
// that format changes. On failure m_swr is null and sound packets then give no data.
bool CFileFFmpeg::SetUpResampler() {
  swr_free(&m_swr);
  if (!m_audioDecoder) return false;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  AVChannelLayout in{};
  // A decoder that does not know its channels yet is taken as mono.
  if (m_audioDecoder->ch_layout.nb_channels > 0) {
    av_channel_layout_copy(&in, &m_audioDecoder->ch_layout);
  } else {
    av_channel_layout_default(&in, 1);
  }
  if (m_audioDecoder->sample_rate <= 0 || m_audioDecoder->sample_fmt == AV_SAMPLE_FMT_NONE ||
      swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_S16, kAudioRate, &in, m_audioDecoder->sample_fmt,
                          m_audioDecoder->sample_rate, 0, nullptr) < 0) {
    av_channel_layout_uninit(&in);
    swr_free(&m_swr);
    return false;
  }
  // The channels are mixed down to mono before the rate changes, and the
  // decoder's planes go in as they are: the filter runs once, on one channel.
  av_opt_set_int(m_swr, "filter_size", kResampleFilterSize, 0);
  av_opt_set_double(m_swr, "cutoff", kResampleCutoff, 0);
  if (swr_init(m_swr) < 0) swr_free(&m_swr);
  // DecodeSound compares these four values with the decoder's to notice a format change. They are
  // taken from the decoder and not from the assumed mono layout, so learning the real layout
  // counts as a change.
  m_nSwrChannels = m_audioDecoder->ch_layout.nb_channels;
  m_uSwrMask = m_audioDecoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? m_audioDecoder->ch_layout.u.mask : 0;
  m_nSwrRate = m_audioDecoder->sample_rate;
  m_nSwrFormat = m_audioDecoder->sample_fmt;
  av_channel_layout_uninit(&in);
  return m_swr != nullptr;
}

// Chooses how ReadVideo works: with a filter the compressed packets are delivered, without one
// each packet is decoded to a picture. It reads the codec from m_videoDecoder, so that decoder
// must be opened first. H.264 and HEVC are turned from length-prefixed units into start-code form.
// A failure at any step leaves m_bsf null.
void CFileFFmpeg::InitBsf() {
  m_filter = nullptr;
  if (!m_videoDecoder) return;
  const char* name = nullptr;
  switch (m_videoDecoder->codec_id) {
    case AV_CODEC_ID_H264:
      name = "h264_mp4toannexb";
      break;
    case AV_CODEC_ID_HEVC:
      name = "hevc_mp4toannexb";
      break;
    case AV_CODEC_ID_MPEG4:
      name = "mpeg4_unpack_bframes";
      break;
    // Other codecs, Motion JPEG for example, get no filter and are delivered as decoded pictures.
    default:
      if (m_kind == Kind::kMp4) {
        GetLogFile()->WriteLog(kLogError, "CFileMP4::InitBsf: codec_id=%d", static_cast<int>(m_videoDecoder->codec_id));
      }
      return;
  }
  m_filter = av_bsf_get_by_name(name);
  if (!m_filter || av_bsf_alloc(m_filter, &m_bsf) < 0) {
    m_bsf = nullptr;
    return;
  }
  // The filter reads its input parameters and time base during av_bsf_init, so both must be filled
  // in before that call.
  if (avcodec_parameters_copy(m_bsf->par_in, m_format->streams[m_nVideoIndex]->codecpar) < 0 ||
      avcodec_parameters_copy(m_bsf->par_out, m_format->streams[m_nVideoIndex]->codecpar) < 0) {
    av_bsf_free(&m_bsf);
    return;
  }
  m_bsf->time_base_in = m_format->streams[m_nVideoIndex]->time_base;
  if (av_bsf_init(m_bsf) < 0) av_bsf_free(&m_bsf);
}

// Gives milliseconds. FFmpeg's container duration is in microseconds: 90,500,000 becomes 90,500,
// capped to fit 32 bits. Without it the first video stream's frame count and average rate are
// used, and 0 means unknown.
int32_t CFileFFmpeg::MeasureDuration() {
  if (m_kind == Kind::kFlv) return MeasureFlvDuration();
  if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
    return static_cast<int32_t>(std::min<int64_t>(m_format->duration / 1000, INT32_MAX));
  }
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    const AVStream* st = m_format->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    return DurationOfFrames(st->nb_frames, st->avg_frame_rate.num, st->avg_frame_rate.den);
  }
  return 0;
}

// Adds and saturates instead of wrapping. An overflow can happen only when both values have the
// same sign, so the sign of b tells the direction: INT64_MAX - 5 plus 10 gives INT64_MAX.
int64_t CFileFFmpeg::AddStamps(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// Subtracts as doubles, so stamps at opposite ends of the 64-bit range cannot overflow; the clamp
// keeps the result inside int32_t. From 2,000,000 to 12,500,000 is 10,500 ms. The result is
// negative when last lies before first.
int32_t CFileFFmpeg::SpanMillis(int64_t first, int64_t last) {
  const double ms = (static_cast<double>(last) - static_cast<double>(first)) / 1000.0;
  return static_cast<int32_t>(std::clamp(ms, -2.0e9, 2.0e9));
}

// 250 frames at 25/1 give 10,000 ms. A rate of 0/0 becomes NaN and 25/0 infinity; both, like a
// zero or negative rate, give 0 before anything is divided by them.
int32_t CFileFFmpeg::DurationOfFrames(int64_t frames, int rateNum, int rateDen) {
  const double perSecond = av_q2d(AVRational{rateNum, rateDen});
  if (!std::isfinite(perSecond) || !(perSecond > 0)) return 0;
  return static_cast<int32_t>(std::clamp(static_cast<double>(frames) / perSecond * 1000.0, 0.0, 2.0e9));
}

// Takes the duration FFmpeg reports when it is long enough, else the distance between the first
// stamp and the last video stamp near the file's end, else a count over the whole file. The
// searches move the demuxer, so they go back to byte 0 before they return a length.
int32_t CFileFFmpeg::MeasureFlvDuration() {
  if (m_format->duration != AV_NOPTS_VALUE && m_format->duration >= kFlvHeaderDurationMicros) {
    return static_cast<int32_t>(std::min<int64_t>(m_format->duration / 1000, INT32_MAX));
  }
  int index = -1;
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) return 0;
  AVStream* st = m_format->streams[index];
  if (st->avg_frame_rate.den <= 0 || st->nb_frames > 0) return 0;
  PacketGuard p;
  if (!p.packet) return 0;
  // Uses the presentation stamp, else the decoding stamp, else 0, scaled by the time base of the
  // packet's own stream.
  auto stamp = [&](const AVPacket* pkt) {
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    return ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, m_format->streams[pkt->stream_index]->time_base, kMicros);
  };
  int64_t first = 0;
  bool haveFirst = false;
  // The first packet of whichever stream marks the beginning, so sound that starts before the
  // picture counts too.
  if (av_seek_frame(m_format, index, 0, AVSEEK_FLAG_BYTE) >= 0 && av_read_frame(m_format, p.packet) >= 0) {
    first = stamp(p.packet);
    haveFirst = true;
    av_packet_unref(p.packet);
  }
  if (haveFirst && m_format->pb) {
    const int64_t size = avio_size(m_format->pb);
    // Steps back from the end by 4096 bytes and from each position reads forward to the end,
    // keeping the last video stamp. A file of 10,000 bytes is tried at 10,000, 5,904 and 1,808. If
    // the size is unknown (negative) the loop does not run and the packets are counted below.
    for (int64_t pos = size; pos > 0; pos -= 4096) {
      if (av_seek_frame(m_format, index, pos, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0) continue;
      if (av_read_frame(m_format, p.packet) < 0) continue;
      bool seen = p.packet->stream_index == index;
      int64_t last = seen ? stamp(p.packet) : first;
      av_packet_unref(p.packet);
      while (av_read_frame(m_format, p.packet) >= 0) {
        if (p.packet->stream_index == index) {
          last = stamp(p.packet);
          seen = true;
        }
        av_packet_unref(p.packet);
      }
      // A position inside a tag may read as one damaged packet up to the
      // end: such a position gives no stamp and the next one back is tried.
      if (!seen) continue;
      av_seek_frame(m_format, index, 0, AVSEEK_FLAG_BYTE);
      return SpanMillis(first, last);
    }
  }
  // Count the stream's packets from the start.
  st->nb_frames = 0;
  // The attempts above have left the demuxer somewhere near the end, so it must be rewound or the
  // count would miss packets.
  av_seek_frame(m_format, index, 0, AVSEEK_FLAG_BYTE);
  bool any = false;
  int64_t last = 0;
  first = 0;
  while (av_read_frame(m_format, p.packet) >= 0) {
    if (p.packet->stream_index == index) {
      ++st->nb_frames;
      last = stamp(p.packet);
      if (!any) first = last;
      any = true;
    }
    av_packet_unref(p.packet);
  }
  av_seek_frame(m_format, index, 0, AVSEEK_FLAG_BYTE);
  const int32_t duration = SpanMillis(first, last);
  // Stamps that span less than a second may not be telling the length, so the frame count decides
  // where a rate is known: 50 packets that share one stamp at 25/1 span 0 ms but give 2,000 ms.
  if (duration < 1000 && st->avg_frame_rate.num > 0) {
    return DurationOfFrames(st->nb_frames, st->avg_frame_rate.num, st->avg_frame_rate.den);
  }
  return duration;
}

// Fixes the begin and end time from the first source that serves: the recording's file name, then
// the file time from m_search, unless the stream's own stamps are already calendar times. It
// relies on Open having set llFirstTime to 0, which stays when no source gives a time.
void CFileFFmpeg::SetStartTime(const char* path, int32_t durationMs) {
  const AVStream* video = m_format->streams[m_nVideoIndex];
  int64_t start = 0;
  if (video->start_time != AV_NOPTS_VALUE) start = av_rescale_q(video->start_time, video->time_base, kMicros);
  RecordName name;
  lunoq::SystemTime t{};
  // Widened to 64 bits before the multiplication: in 32 bits the product would overflow for
  // recordings longer than about 35 minutes.
  const int64_t span = static_cast<int64_t>(durationMs) * 1000;
  if (ParseRecordFileName(path, &name, &t)) {
    m_fileInfo.nChannel = name.nChannel;
    m_fileInfo.nAlarm = 1;
    // A name that parses but leaves the year at 0 has no full time in it, so the file time is
    // asked for instead.
    if (t.wYear == 0 && m_search) m_search->GetFileTime(path, &t);
    m_fileInfo.stStart = t;
    m_fileInfo.llFirstTime = UtcMicros(t);
    m_llCurrentTime = m_fileInfo.llFirstTime;
    m_fileInfo.llLastTime = m_fileInfo.llFirstTime + span;
  } else if (start <= kAbsoluteTimeMicros) {
    if (m_search && m_search->GetFileTime(path, &t)) {
      m_fileInfo.stStart = t;
      m_fileInfo.llFirstTime = UtcMicros(t);
      m_fileInfo.llLastTime = m_fileInfo.llFirstTime + span;
    }
  } else {
    // Stamps that are calendar times are delivered unchanged.
    m_fileInfo.llFirstTime = start;
    m_fileInfo.llLastTime = AddStamps(start, span);
    m_fileInfo.stStart = lunoq::MicrosToUtc(start);
    return;
  }
  // Stamps from 0 are delivered after the begin time, and seeks taken back
  // by it, from the first step on (a seek before the first read included).
  if (static_cast<uint64_t>(start) < static_cast<uint64_t>(m_fileInfo.llFirstTime)) m_bRelativeTime = 1;
}

// Open returns from many places with members half set up; clearing up here spares each of those
// returns its own cleanup.
int CFileFFmpeg::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword) {
  const int result = Open(path, channel, passwords, count, checkPassword);
  // A file that did not open keeps nothing open.
  if (result != AVFILE_OK) CloseFile();
  return result;
}

// The order matters: the filter needs the video decoder, the duration needs the stream
// information, and the start time needs the duration to work out the end. The password arguments
// are ignored. Closing first lets one object open several files in turn.
int CFileFFmpeg::Open(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) {
  (void)passwords, (void)count, (void)checkPassword;
  CloseFile();
  m_nAudioPackets = 0;
  m_bRelativeTime = 0;
  m_llCurrentTime = 0;
  if (!path) return AVFILE_FAIL;
  CopyBounded(m_szPath, sizeof m_szPath, path);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path, nullptr, nullptr) < 0 || !format) return AVFILE_FAIL;
  // Stored at once, so that CloseFile releases the context if a later step fails.
  m_format = format;
  // FFmpeg reads many formats: the file is this plug-in's only when it is
  // one of the reader's own containers (an MP4 under an FLV name is not).
  if (!IsOwnContainer(m_kind, format->iformat ? format->iformat->name : nullptr)) {
    GetLogFile()->WriteLog(kLogInfo, "CFileFFmpeg::OpenFile: %s is %s, not this plug-in's", path,
                           format->iformat && format->iformat->name ? format->iformat->name : "of no format");
    return AVFILE_FAIL;
  }
  if (avformat_find_stream_info(m_format, nullptr) < 0) return AVFILE_FAIL;
  // Where a file has several streams of one type, the last one is used.
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    const AVMediaType type = m_format->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO) m_nVideoIndex = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_AUDIO) m_nAudioIndex = static_cast<int>(i);
  }
  if (m_nVideoIndex < 0) return AVFILE_FAIL;
  // Sound is optional: if its decoder or resampler cannot be set up, the file still opens. The
  // result for the video decoder is not tested either; without it InitBsf sets no filter and video
  // packets give no data.
  if (OpenDecoder(m_nAudioIndex, &m_audioDecoder)) SetUpResampler();
  OpenDecoder(m_nVideoIndex, &m_videoDecoder);
  InitBsf();
  if (!m_frame) m_frame = av_frame_alloc();
  if (!m_frame) return AVFILE_FAIL;
  if (m_audioDecoder && !m_soundFrame) m_soundFrame = av_frame_alloc();
  if (m_audioDecoder && !m_soundFrame) return AVFILE_FAIL;

  const int32_t duration = MeasureDuration();
  AVFILEVideoParam_S video{};
  GetVideoParam(&video);
  m_fileInfo.nChannel = channel;
  m_fileInfo.nDuration = duration;
  m_fileInfo.dFrameRate = video.dFrameRate > 0 && video.dFrameRate < 50 ? video.dFrameRate : kDefaultFrameRate;
  m_fileInfo.nAlarm = 0;
  m_fileInfo.llFirstTime = 0;
  m_fileInfo.llLastTime = static_cast<int64_t>(duration) * 1000;
  SetStartTime(path, duration);
  return AVFILE_OK;
}

// Moves the packet's data to m_delivered without copying, so the returned pointer lasts until the
// next Deliver. The packet is left empty, so callers must read its size before this call.
uint8_t* CFileFFmpeg::Deliver(AVPacket* packet) {
  av_packet_unref(m_delivered);
  av_packet_move_ref(m_delivered, packet);
  return m_delivered->data;
}

// Stops the sound thread first, because it works with the audio decoder, the sound frame and the
// resampler freed below. It may be called repeatedly; AVFILE_FAIL just says that no file was open.
int CFileFFmpeg::CloseFile() {
  StopSoundThread();
  m_deliveredSound.reset();
  av_frame_free(&m_soundFrame);
  av_bsf_free(&m_bsf);
  swr_free(&m_swr);
  sws_freeContext(m_sws);
  m_sws = nullptr;
  av_frame_free(&m_converted);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_audioDecoder);
  avcodec_free_context(&m_videoDecoder);
  m_filter = nullptr;
  m_nVideoIndex = -1;
  m_nAudioIndex = -1;
  if (!m_format) return AVFILE_FAIL;
  avformat_close_input(&m_format);
  return AVFILE_OK;
}

// To be called after a successful seek. DropAhead comes first: it discards packets read from the
// old position and waits until the worker has left the audio decoder, which must not be flushed
// while in use.
void CFileFFmpeg::FlushDecoders() {
  DropAhead();
  if (m_audioDecoder) avcodec_flush_buffers(m_audioDecoder);
  if (m_videoDecoder) avcodec_flush_buffers(m_videoDecoder);
  if (m_bsf) av_bsf_flush(m_bsf);
}

// Seeks both streams and counts the successes, so a file without sound can still rewind through
// its video stream. If neither seek works, the queue and the current time stay as they are.
int CFileFFmpeg::SeekBegin() {
  if (!m_format) return AVFILE_FAIL;
  int ok = 0;
  if (m_kind == Kind::kMp4) {
    ok += av_seek_frame(m_format, m_nVideoIndex, 0, AVSEEK_FLAG_FRAME) >= 0;
    ok += av_seek_frame(m_format, m_nAudioIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
  } else {
    ok += av_seek_frame(m_format, m_nVideoIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
    ok += av_seek_frame(m_format, m_nAudioIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
  }
  if (ok == 0) return AVFILE_FAIL;
  FlushDecoders();
  m_llCurrentTime = m_fileInfo.llFirstTime;
  m_nAudioPackets = 0;
  return AVFILE_OK;
}

// Packs a decoded picture into m_buffer as I420 without row padding: the luma plane, then the two
// chroma planes at half width and half height. The frame points into m_buffer, so the next picture
// overwrites it.
bool CFileFFmpeg::WritePicture(const AVFrame* picture, AVFILEFrame_S* frame, bool key) {
  const int width = picture->width;
  const int height = picture->height;
  if (width <= 0 || height <= 0) return false;
  // 1920x1080 gives 2,073,600 luma bytes and 3,110,400 in all. The 64-bit product keeps a huge
  // size from overflowing before it is compared with the limit.
  const int64_t luma = static_cast<int64_t>(width) * height;
  const int64_t length = luma + luma / 2;
  if (length > kMaxPictureBytes) {
    GetLogFile()->WriteLog(kLogError, "CFileFFmpeg::ReadFrame: picture %dx%d too large, file:%s", width, height,
                           m_szPath);
    return false;
  }
  const AVFrame* source = picture;
  const AVPixelFormat format = static_cast<AVPixelFormat>(picture->format);
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
    // Any other layout (4:2:2 or 4:4:4 JPEG pictures, ...) is converted to
    // I420 first, keeping the picture's value range.
    const bool fullRange = format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
                           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P ||
                           picture->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat target = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    m_sws = sws_getCachedContext(m_sws, width, height, format, width, height, target, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
    if (!m_sws) return false;
    // The converted picture is kept between calls and allocated again only when the size changes.
    if (!m_converted || m_converted->width != width || m_converted->height != height) {
      av_frame_free(&m_converted);
      m_converted = av_frame_alloc();
      if (!m_converted) return false;
      m_converted->width = width;
      m_converted->height = height;
      m_converted->format = AV_PIX_FMT_YUV420P;  // the same planes as YUVJ420P
      if (av_frame_get_buffer(m_converted, 0) < 0) {
        av_frame_free(&m_converted);
        return false;
      }
    }
    if (sws_scale(m_sws, picture->data, picture->linesize, 0, height, m_converted->data, m_converted->linesize) <= 0) {
      return false;
    }
    source = m_converted;
  }
  uint8_t* out = m_buffer.data();
  // Copied row by row, because a row in the source may be longer in memory than the picture is
  // wide.
  for (int y = 0; y < height; ++y, out += width) std::memcpy(out, source->data[0] + y * source->linesize[0], width);
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < height / 2; ++y, out += width / 2) {
      std::memcpy(out, source->data[plane] + y * source->linesize[plane], width / 2);
    }
  }
  frame->pData = m_buffer.data();
  frame->nLength = static_cast<int32_t>(length);
  frame->nFrameType = key ? AVFILE_FRAME_PICTURE_KEY : AVFILE_FRAME_PICTURE;
  frame->nAudioSubFlag = 3;
  AVFILE_SetPictureSize(frame, width, height);
  return true;
}

// Returns how many bytes of stream header ReadVideo must put before this key frame, or 0 for none.
size_t CFileFFmpeg::StreamHeaderBytes(const AVPacket* packet) const {
  // MPEG-4 part 2 keeps its stream headers (visual object sequence, object
  // layer) beside the stream in MP4: a key frame gets them in front, so that
  // it decodes on its own, unless it already begins with them.
  const AVCodecParameters* par = m_format->streams[m_nVideoIndex]->codecpar;
  if (par->codec_id != AV_CODEC_ID_MPEG4 || par->extradata_size < 4 || !par->extradata) return 0;
  const uint8_t* d = packet->data;
  // A start code followed by B0 or by 00 to 2F means the headers are already there. A frame that
  // begins 00 00 01 B6 starts directly with a picture and gets them added.
  if (packet->size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] == 0xB0 || d[3] <= 0x2F)) return 0;
  return static_cast<size_t>(par->extradata_size);
}

// Sets the time first, then the data. ReadFrame has cleared the frame before, so a packet that the
// filter or decoder gives nothing for leaves pData null and carries just a time.
void CFileFFmpeg::ReadVideo(AVPacket* packet, AVFILEFrame_S* frame) {
  // Read now, because the filter replaces the packet's contents below.
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  if (packet->pts != AV_NOPTS_VALUE) {
    int64_t t = av_rescale_q(packet->pts, m_format->streams[packet->stream_index]->time_base, kMicros);
    // A stamp before the begin time counts from the file's start: with a begin of
    // 1,700,000,000,000,000, a stamp of 3,000,000 is delivered as 1,700,000,003,000,000. The flag
    // makes SeekIFrame subtract the begin time again.
    if (static_cast<uint64_t>(t) < static_cast<uint64_t>(m_fileInfo.llFirstTime)) {
      m_bRelativeTime = 1;
      t = AddStamps(t, m_fileInfo.llFirstTime);
    }
    frame->llTime = t;
  } else {
    // Without a stamp the frame follows the last one by one frame length, 40,000 microseconds at
    // 25 frames a second.
    const double rate = m_fileInfo.dFrameRate > 0 ? m_fileInfo.dFrameRate : kDefaultFrameRate;
    frame->llTime = AddStamps(m_llCurrentTime, static_cast<int64_t>(1000000.0 / rate));
  }
  if (m_bsf) {
    // On success the filter takes over the packet's data and leaves the packet empty, so the same
    // packet can receive the output.
    if (av_bsf_send_packet(m_bsf, packet) == 0 && av_bsf_receive_packet(m_bsf, packet) == 0) {
      const size_t header = key ? StreamHeaderBytes(packet) : 0;
      if (packet->size >= 0 && header + static_cast<size_t>(packet->size) <= m_buffer.size()) {
        frame->nLength = static_cast<int32_t>(header + packet->size);
        if (header) {
          std::memcpy(m_buffer.data(), m_format->streams[m_nVideoIndex]->codecpar->extradata, header);
          std::memcpy(m_buffer.data() + header, packet->data, packet->size);
          frame->pData = m_buffer.data();
        } else {
          frame->pData = Deliver(packet);
        }
        frame->nFrameType = key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      }
    }
    // One output is taken per packet. The flush drops whatever the filter still holds, which could
    // otherwise make it refuse the next packet.
    av_bsf_flush(m_bsf);
    return;
  }
  if (!m_videoDecoder || !m_frame) return;
  av_frame_unref(m_frame);
  if (avcodec_send_packet(m_videoDecoder, packet) == 0 && avcodec_receive_frame(m_videoDecoder, m_frame) == 0) {
    WritePicture(m_frame, frame, key);
  }
}

// Reuses a packet from the pool if there is one. Returns null when a new one cannot be allocated,
// which ReadAhead treats as the end.
AVPacket* CFileFFmpeg::TakePacket() {
  if (m_freePackets.empty()) return av_packet_alloc();
  AVPacket* packet = m_freePackets.back();
  m_freePackets.pop_back();
  return packet;
}

// Releases the packet's data and keeps the empty packet for TakePacket; if the pool cannot grow,
// the packet is freed.
void CFileFFmpeg::GiveBack(AVPacket* packet) {
  if (!packet) return;
  av_packet_unref(packet);
  try {
    m_freePackets.push_back(packet);
  } catch (const std::bad_alloc&) {
    av_packet_free(&packet);
  }
}

std::shared_ptr<CFileFFmpeg::SoundJob> CFileFFmpeg::TakeJob() {
  // A job is taken again once no delivered frame points at its sound.
  for (auto it = m_freeJobs.begin(); it != m_freeJobs.end(); ++it) {
    // A count above 1 means that m_deliveredSound or the worker's local pointer still holds the
    // job. Its buffer must not be written then, so the next job is looked at.
    if (it->use_count() != 1) continue;
    std::shared_ptr<SoundJob> job = std::move(*it);
    m_freeJobs.erase(it);
    job->packet = nullptr;
    job->sound = false;
    job->done.store(false);
    return job;
  }
  try {
    return std::make_shared<SoundJob>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CFileFFmpeg::GiveBack(std::shared_ptr<SoundJob> job) {
  if (!job) return;
  try {
    m_freeJobs.push_back(std::move(job));
  } catch (const std::bad_alloc&) {
  }
}

// Fills the queue to kAheadPackets on the reader's thread, the one that uses the demuxer, and
// passes sound packets to the worker. The end is remembered while queued packets are handed out,
// so the demuxer is not asked again on each read.
void CFileFFmpeg::ReadAhead() {
  // A reader at the end asks the demuxer again: a file still being written grows.
  if (m_ahead.empty()) m_aheadEnd = false;
  while (!m_aheadEnd && m_ahead.size() < kAheadPackets) {
    AVPacket* packet = TakePacket();
    if (!packet || av_read_frame(m_format, packet) < 0) {
      GiveBack(packet);
      m_aheadEnd = true;
      break;
    }
    AheadPacket entry;
    entry.packet = packet;
    entry.stream = packet->stream_index;
    if (packet->stream_index == m_nAudioIndex && m_audioDecoder && m_soundFrame) {
      entry.job = TakeJob();
      if (!entry.job) {
        GiveBack(packet);
        m_aheadEnd = true;
        break;
      }
      // The queue entry and the job share this packet. It may go back to the pool only once the
      // job is done, because the worker reads from it.
      entry.job->packet = packet;
      entry.job->seq = ++m_soundSubmitted;
      // The thread starts with the first sound packet, so a file without sound has none. CloseFile
      // ends it, and the next file starts it anew.
      if (!m_soundThread.joinable()) {
        m_soundStop = false;
        try {
          m_soundThread = std::thread(&CFileFFmpeg::SoundThread, this);
        } catch (const std::system_error&) {
          GetLogFile()->WriteLog(kLogError, "CFileFFmpeg: no sound thread, the sound is decoded in turn, file:%s",
                                 m_szPath);
        }
      }
      if (m_soundThread.joinable()) {
        std::lock_guard<std::mutex> lock(m_soundMutex);
        m_soundJobs.push_back(entry.job);
        if (m_soundIdle) m_soundWake.notify_one();
      } else {
        // With no thread the packet is decoded here, and marking it done keeps DeliverSound from
        // waiting for a worker that does not exist.
        DecodeSound(entry.job.get());
        entry.job->done.store(true);
      }
    }
    m_ahead.push_back(std::move(entry));
  }
}

// Empties the read-ahead and returns only when the worker is idle. Waiting jobs are taken away
// under the lock, then the job in hand is waited for; only after that may the packets be released,
// since the worker could still be reading one.
void CFileFFmpeg::DropAhead() {
  {
    std::unique_lock<std::mutex> lock(m_soundMutex);
    for (const auto& job : m_soundJobs) job->done.store(true);
    m_soundJobs.clear();
    // With 0 wanted, the worker's wake test holds after whichever job it finishes.
    m_soundWant = 0;
    m_readerWaiting = true;
    m_soundDone.wait(lock, [this] { return !m_soundBusy; });
    m_readerWaiting = false;
  }
  for (AheadPacket& entry : m_ahead) {
    GiveBack(entry.packet);
    GiveBack(std::move(entry.job));
  }
  m_ahead.clear();
  m_aheadEnd = false;
}

// The queue is dropped first because the worker finishes waiting jobs before it obeys the stop
// flag. The flag is set under the lock so that the worker cannot miss it between testing its
// condition and going to sleep.
void CFileFFmpeg::StopSoundThread() {
  DropAhead();
  if (!m_soundThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_soundMutex);
    m_soundStop = true;
  }
  m_soundWake.notify_all();
  m_soundThread.join();
}

// Decodes jobs one at a time in the order of reading, as the decoder and resampler carry state
// from packet to packet. The lock is released while decoding, so the reader can go on queueing;
// m_soundBusy tells DropAhead that a job is in hand.
void CFileFFmpeg::SoundThread() {
  for (;;) {
    std::shared_ptr<SoundJob> job;
    {
      std::unique_lock<std::mutex> lock(m_soundMutex);
      m_soundIdle = true;
      m_soundWake.wait(lock, [this] { return m_soundStop || !m_soundJobs.empty(); });
      m_soundIdle = false;
      // The wait ends with an empty queue only when a stop was asked for.
      if (m_soundJobs.empty()) return;
      job = std::move(m_soundJobs.front());
      m_soundJobs.pop_front();
      m_soundBusy = true;
    }
    DecodeSound(job.get());
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(m_soundMutex);
      // The release pairs with the acquire in DeliverSound: a reader that sees done set also sees
      // the finished PCM without taking the lock.
      job->done.store(true, std::memory_order_release);
      m_soundBusy = false;
      m_soundFinished = job->seq;
      // The reader is woken once its whole batch is ready or nothing is left to decode, not after
      // each job.
      wake = m_readerWaiting && (m_soundFinished >= m_soundWant || m_soundJobs.empty());
    }
    if (wake) m_soundDone.notify_one();
  }
}

// Turns one sound packet into PCM in the job's own buffer. It runs on the worker, or on the reader
// when no thread could be started. job->sound is set last, so on every earlier return the job
// counts as giving no sound.
void CFileFFmpeg::DecodeSound(SoundJob* job) {
  av_frame_unref(m_soundFrame);
  if (avcodec_send_packet(m_audioDecoder, job->packet) != 0 || avcodec_receive_frame(m_audioDecoder, m_soundFrame) != 0)
    return;
  const AVChannelLayout& layout = m_audioDecoder->ch_layout;
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  // The stream's real format may show only after decoding, or change midway; the resampler is then
  // rebuilt before it sees the new samples.
  if (layout.nb_channels != m_nSwrChannels || mask != m_uSwrMask || m_audioDecoder->sample_rate != m_nSwrRate ||
      m_audioDecoder->sample_fmt != m_nSwrFormat) {
    SetUpResampler();
  }
  if (!m_swr) return;
  // Room for what this packet can give, not the whole frame buffer: the
  // resampler sizes its own buffers by the room it is offered.
  const int bound = swr_get_out_samples(m_swr, m_soundFrame->nb_samples);
  const int room = static_cast<int>(m_buffer.size() / 2);
  // Counted in samples: the output is mono with two bytes each, which is why the room is half the
  // buffer size. A negative bound is an error from the resampler, and the full room is used.
  const int capacity = bound >= 0 ? std::min(bound, room) : room;
  try {
    job->pcm.resize(static_cast<size_t>(capacity) * 2);
  } catch (const std::bad_alloc&) {
    return;
  }
  uint8_t* out = job->pcm.data();
  const int count = swr_convert(m_swr, &out, capacity, const_cast<const uint8_t**>(m_soundFrame->extended_data),
                                m_soundFrame->nb_samples);
  if (count < 0) return;
  // Cut to what was really produced: 160 samples leave 320 bytes.
  job->pcm.resize(static_cast<size_t>(count) * 2);
  job->sound = true;
}

// Waits for the job if needed, then points the frame at its PCM without copying. A finished job
// takes no lock at all.
void CFileFFmpeg::DeliverSound(const std::shared_ptr<SoundJob>& job, AVFILEFrame_S* frame) {
  if (!job->done.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(m_soundMutex);
    // When a wait is needed, it covers some following jobs too, so the next sound reads find
    // theirs done. The minimum keeps it from waiting for jobs never queued: for job 10 with 12
    // submitted it waits for 12 at most.
    m_soundWant = std::min(job->seq + kSoundBatch, m_soundSubmitted);
    m_readerWaiting = true;
    m_soundDone.wait(
        lock, [this, &job] { return job->done.load() && (m_soundFinished >= m_soundWant || m_soundJobs.empty()); });
    m_readerWaiting = false;
  }
  if (!job->sound) return;
  // The sound stays where it is until the next sound is delivered.
  m_deliveredSound = job;
  frame->pData = job->pcm.data();
  frame->nLength = static_cast<int32_t>(job->pcm.size());
}

// Hands out one packet per call, in file order. AVFILE_OK does not promise data: pData may be null
// with a length of 0. AVFILE_FAIL comes when nothing is left to read, and a later call tries the
// demuxer again.
int CFileFFmpeg::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  if (!m_format || !frame || !m_delivered) return AVFILE_FAIL;
  ReadAhead();
  if (m_ahead.empty()) return AVFILE_FAIL;
  AheadPacket next = std::move(m_ahead.front());
  m_ahead.pop_front();
  AVPacket* packet = next.packet;
  const AVStream* stream = m_format->streams[next.stream];
  // A packet that gives nothing (the sound decoder's first, a picture the
  // filter refused) leaves no data of the caller's last frame in this one.
  frame->pData = nullptr;
  frame->nLength = 0;
  frame->llTime = 0;
  switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      if (next.stream == m_nVideoIndex) {
        ReadVideo(packet, frame);
      }
      break;
    case AVMEDIA_TYPE_AUDIO:
      frame->nFrameType = AVFILE_FRAME_AUDIO;
      frame->nAudioSubFlag = 2;
      if (next.stream == m_nAudioIndex) {
        ++m_nAudioPackets;
        if (next.job) DeliverSound(next.job, frame);
      }
      break;
    default:
      if (packet->size >= 0 && static_cast<size_t>(packet->size) <= m_buffer.size()) {
        frame->nLength = packet->size;
        frame->pData = Deliver(packet);
        frame->nFrameType = AVFILE_FRAME_SIDEDATA;
      }
      break;
  }
  // Deliver may already have emptied the packet. Where there was a job, DeliverSound has waited
  // for it, so the worker no longer reads this packet.
  GiveBack(packet);
  GiveBack(std::move(next.job));
  // Video moves the current time on; sound and side data carry no time of their own here and take
  // that of the last video frame or seek.
  if (frame->llTime != 0) {
    m_llCurrentTime = frame->llTime;
  } else {
    frame->llTime = m_llCurrentTime;
  }
  return AVFILE_OK;
}

// Takes a time on the same scale as the delivered ones. The queue and decoders are flushed only
// after the seek has worked.
int CFileFFmpeg::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  if (!m_format || m_nVideoIndex < 0) return AVFILE_FAIL;
  int64_t target = time;
  // Undoes the shift made in ReadVideo: with a begin of 1,700,000,000,000,000, the time
  // 1,700,000,005,000,000 becomes 5,000,000. A difference too small for 64 bits becomes the lowest
  // value.
  if (m_bRelativeTime && __builtin_sub_overflow(time, m_fileInfo.llFirstTime, &target)) target = INT64_MIN;
  const AVStream* st = m_format->streams[m_nVideoIndex];
  // The key frame at or before the time: past the last key frame a seek still lands on it.
  if (av_seek_frame(m_format, m_nVideoIndex, av_rescale_q(target, kMicros, st->time_base), AVSEEK_FLAG_BACKWARD) < 0) {
    return AVFILE_FAIL;
  }
  FlushDecoders();
  // This is the time asked for, not the key frame's own; the next video frame read puts it right.
  m_llCurrentTime = time;
  return AVFILE_OK;
}

// Returns the time asked for, not the stamp of the key frame reached, and 0 on failure.
int64_t CFileFFmpeg::SeekIFrameAndGetPts(int64_t time) { return SeekIFrame(time, 0) == AVFILE_OK ? time : 0; }

// Cuts the fraction off: 29.97 becomes 29.
double CFileFFmpeg::UsableFrameRate() {
  AVFILEVideoParam_S video{};
  GetVideoParam(&video);
  return video.dFrameRate > 0 && video.dFrameRate < 50 ? static_cast<int>(video.dFrameRate) : kDefaultFrameRate;
}

// Finds the next key frame in either direction by seeking in growing steps and reading the first
// video frame at each position. On success that frame is in *frame and reading goes on after it;
// on failure the position may have moved.
int CFileFFmpeg::StepIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second, bool forward) {
  if (!m_format || m_nVideoIndex < 0 || !frame) return AVFILE_FAIL;
  // Kept aside because each SeekIFrame and ReadFrame below changes m_llCurrentTime.
  const int64_t start = m_llCurrentTime;
  int64_t position = start;
  const double rate = std::max(1.0, UsableFrameRate());
  // Five frames at a time: 200,000 microseconds at 25 frames a second. The rate is at least 1, so
  // the step stays finite.
  auto step = static_cast<int64_t>(5000000.0 / rate);
  // Nothing lies before the file's own beginning.
  const int64_t floor = m_bRelativeTime && !forward ? m_fileInfo.llFirstTime : 0;
  // A step walks at most the file's length.
  const int64_t steps =
      std::clamp<int64_t>(static_cast<int64_t>(std::max(0, m_fileInfo.nDuration)) * 1000 / step + 4, 4, kMaxFrameSteps);
  // A minute of video with a step of 200,000 allows 60,000,000 / 200,000 + 4 = 304 steps, or
  // kMaxFrameSteps if that is less. Going back in a relative file, the walk ends at the begin
  // time.
  for (int64_t walk = 0; position > floor && walk < steps; ++walk) {
    // A seek costs a read through the file where it has no index: after the
    // first steps the distance doubles, so that a stamp far from the file's
    // key frames (a damaged file) is left in a few dozen seeks, not millions.
    if (walk >= kLinearKeySteps && step < INT64_MAX / 2) step *= 2;
    if (__builtin_add_overflow(position, forward ? step : -step, &position)) return AVFILE_FAIL;
    int rc = SeekIFrame(position, 0);
    if (rc != AVFILE_OK) return rc;
    // The first video frame after the seek: audio and side data in between are passed over.
    for (int skipped = 0; skipped < kMaxFrameSteps; ++skipped) {
      // ReadFrame leaves nFrameType alone when a video packet gives no data; without clearing, the
      // type of an earlier frame would be taken for this one.
      std::memset(frame, 0, sizeof *frame);
      rc = ReadFrame(frame, second);
      if (rc != AVFILE_OK) return rc;
      if (frame->nFrameType != AVFILE_FRAME_AUDIO && frame->nFrameType != AVFILE_FRAME_SIDEDATA) break;
    }
    const bool key = frame->nFrameType == AVFILE_FRAME_VIDEO_KEY || frame->nFrameType == AVFILE_FRAME_PICTURE_KEY;
    // The comparison is strict because a short step forward lands on the same key frame again.
    // With keys at 8, 10 and 12 seconds and a start at 10, seeking to 10.2 gives 10 and the walk
    // goes on, while seeking back to 9.8 gives 8 and ends it.
    if (key && (forward ? frame->llTime > start : frame->llTime < start)) return AVFILE_OK;
  }
  return AVFILE_FAIL;
}

int CFileFFmpeg::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  return StepIFrame(frame, second, false);
}

int CFileFFmpeg::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) { return StepIFrame(frame, second, true); }

// Tries the average rate, then the stream's base rate, then the default, taking the first between
// 5 and 50: an average of 1000 with a base rate of 25 gives 25. For codecs other than the three
// named, szCodec stays as the caller left it.
void CFileFFmpeg::GetVideoParam(AVFILEVideoParam_S* param) {
  if (!param || !m_format || m_nVideoIndex < 0) return;
  const AVStream* st = m_format->streams[m_nVideoIndex];
  param->nWidth = st->codecpar->width;
  param->nHeight = st->codecpar->height;
  double rate = st->avg_frame_rate.den > 0 ? av_q2d(st->avg_frame_rate) : param->dFrameRate;
  if (!ValidRate(rate) && st->r_frame_rate.den > 0) rate = av_q2d(st->r_frame_rate);
  if (!ValidRate(rate)) rate = kDefaultFrameRate;
  param->dFrameRate = rate;
  const char* codec = nullptr;
  switch (st->codecpar->codec_id) {
    case AV_CODEC_ID_H264:
      codec = "h264";
      break;
    case AV_CODEC_ID_HEVC:
      codec = "h265";
      break;
    case AV_CODEC_ID_MPEG4:
      codec = "mpeg4";
      break;
    default:
      break;
  }
  if (codec) CopyBounded(param->szCodec, sizeof param->szCodec, codec);
}

// Leaves the caller's values untouched when no file is open or the file has no sound stream.
void CFileFFmpeg::GetAudioParam(AVFILEAudioParam_S* param) {
  if (!param || !m_format || m_nAudioIndex < 0) return;
  const AVCodecParameters* par = m_format->streams[m_nAudioIndex]->codecpar;
  param->nBitsPerSample = 16;
  param->nFormat = par->format;
  param->nChannels = par->ch_layout.nb_channels;
  param->nSampleRate = par->sample_rate;
  param->nExtra = 4000;
}
