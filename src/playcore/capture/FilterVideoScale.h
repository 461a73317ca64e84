// FFmpeg passes over finished files. The picture operations read one BMP or
// JPEG picture, run it through a filter graph (a logo, a text) and write the
// result as a BMP or a JPEG. The re-encode operations read a finished video
// file and write it again: through a filter graph into the same codec
// (doVideoScale), or as H.264 + AAC (doVideoFliterFoMp4). Every operation
// opens what it needs and frees it all at its end; the object can be used
// again, by one thread at a time (RequestAbort may come from another).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Event.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;
struct SwsContext;

// Progress of a re-encode: the time of an encoded packet in ms (two halves).
typedef void (*FilterProgressCallback)(uint32_t timeLow, uint32_t timeHigh, void* user);

class FilterVideoScale {
 public:
  FilterVideoScale();
  ~FilterVideoScale();
  FilterVideoScale(const FilterVideoScale&) = delete;
  FilterVideoScale& operator=(const FilterVideoScale&) = delete;

  // The first picture of input through the filter into a 24-bit BMP: 1 when
  // the pass ran, 0 on a failure (logged).
  int doPictureFliter(const char* input, const char* outputBmp, const char* filter);
  // The same into a JPEG (full-range 4:2:0).
  int doPictureFliterJpeg(const char* input, const char* outputJpeg, const char* filter);
  // The picture as a 24-bit BMP without a filter: 1 / 0.
  int ConvertPictureToBmp(const char* input, const char* outputBmp);
  // Frees every FFmpeg object (also done at the end of every operation).
  void Release();

  // input re-encoded into output (its format from the extension) through
  // the filter, in the input's video codec; audio is carried unchanged.
  // 1 done, 0 failed or aborted.
  int doVideoScale(const char* input, const char* output, const char* filter);
  // input as H.264 + AAC (48 kbit/s), through the filter when one is given.
  int doVideoFliterFoMp4(const char* input, const char* output, const char* filter = nullptr);
  void SetProgressCallback(FilterProgressCallback fn, void* user) {
    m_progress = fn;
    m_progressUser = user;
  }
  void SetMp4Mode(int mode) { m_mp4Mode = mode; }
  // The video bit rate of the re-encode passes (bits per second); 0 takes
  // the input's. Stays set between operations.
  void SetVideoBitRate(int64_t bitRate) { m_videoBitRate = bitRate > 0 ? bitRate : 0; }
  // Every running and later re-encode stops at its next packet and answers 0.
  void RequestAbort() {
    m_abort = true;
    m_inputGrew.Set();
  }
  bool Aborted() const { return m_abort; }
  // The next re-encode reads a file another thread is still writing, front
  // to back: a read past its end waits for more until EndGrowingInput (the
  // writer closed it) or CancelGrowingInput (the re-encode then answers 0).
  // Set before the re-encode starts; it ends with that re-encode.
  void SetGrowingInput(bool on) {
    m_growing = on;
    m_growingEnded = false;
    m_growingCancelled = false;
    m_inputGrew.Reset();
  }
  void EndGrowingInput() {
    m_growingEnded = true;
    m_inputGrew.Set();
  }
  void CancelGrowingInput() {
    m_growingCancelled = true;
    m_inputGrew.Set();
  }

 private:
  bool OpenInput(const char* input, const char* who);
  static int ReadGrowingInput(void* opaque, uint8_t* buffer, int size);
  bool OpenPicture(const char* input, const char* who);
  // The re-encode passes: setup, the packet loop and the end.
  int Reencode(const char* input, const char* output, const char* filter, bool mp4, const char* who);
  bool OpenVideoEncoder(int codecId, const char* who);
  bool OpenAudio(bool reencode, const char* who);
  bool EncodeWrite(AVFrame* frame, int64_t n);
  bool FilterAndEncode(AVFrame* frame, int64_t n);
  bool DecodeAudio(AVPacket* packet);
  bool EncodeAudio(AVFrame* frame);
  void ReportProgress(int64_t ms);
  void ReleaseReencode();
  bool InitFilterGraph(const char* description);
  // Decodes until one picture came out (and through the graph when there is
  // one); the picture is left in m_filtered. False at the end without one.
  bool NextPicture(bool filtered);
  bool WriteBgrBmp(const AVFrame* frame, const char* path);
  bool WriteJpeg(const AVFrame* frame, const char* path);

  AVCodecContext* m_encoder = nullptr;
  AVCodecContext* m_decoder = nullptr;
  AVFormatContext* m_input = nullptr;
  AVIOContext* m_inputIo = nullptr;
  void* m_inputFile = nullptr;  // FILE* behind m_inputIo
  AVFilterContext* m_bufferSource = nullptr;
  AVFilterContext* m_bufferSink = nullptr;
  AVFilterGraph* m_graph = nullptr;
  AVFrame* m_decoded = nullptr;
  AVFrame* m_filtered = nullptr;
  int m_videoStream = -1;
  int m_width = 0;
  int m_height = 0;
  SwsContext* m_scaler = nullptr;
  bool m_decoderDrained = false;
  bool m_graphFlushed = false;

  // Re-encode state.
  AVFormatContext* m_output = nullptr;
  AVCodecContext* m_audioEncoder = nullptr;
  AVCodecContext* m_audioDecoder = nullptr;
  AVFrame* m_audioFrame = nullptr;
  AVAudioFifo* m_audioQueue = nullptr;
  SwrContext* m_resampler = nullptr;
  int m_audioStream = -1;
  int m_outVideoStream = -1;
  int m_outAudioStream = -1;
  int64_t m_nextVideoTime = 0;
  int64_t m_nextAudioTime = 0;
  int m_mp4Mode = 0;
  int64_t m_videoBitRate = 0;
  std::atomic<bool> m_abort{false};
  std::atomic<bool> m_growing{false};
  std::atomic<bool> m_growingEnded{false};
  std::atomic<bool> m_growingCancelled{false};
  lunoq::Event m_inputGrew{true, false};
  bool m_writeFailed = false;
  FilterProgressCallback m_progress = nullptr;
  void* m_progressUser = nullptr;
};

// Escapes a text for the value of drawtext's text='...' in a filter-graph
// description, so that the text is drawn as given and cannot end the option,
// the filter or the graph: through the graph's quoting, the option parser's
// escapes and drawtext's own expansion of "\" and "%".
std::string EscapeFilterText(std::string_view text);
// Escapes a file path for the value of movie= (unquoted); the path is
// named through the file protocol so that no other protocol is chosen.
std::string EscapeFilterPath(std::string_view path);

// Where the overlays go: text is appended to drawtext's options
// (":x=...:y=..."), logo is the overlay filter that puts the logo on the
// picture ("overlay=...").
struct OverlayPlacement {
  std::string text;
  std::string logo;
};
// Both overlays at fixed pixel places.
OverlayPlacement FixedOverlayPlacement(int logoX, int logoY, int textX, int textY);

// The overlay description, the one form for snapshots and conversions: logo
// only, text only, or both; empty with neither.
std::string BuildOverlayFilter(bool logoOn, std::string_view logoPath, bool textOn, std::string_view text,
                               const OverlayPlacement& place);
// The same at fixed places.
std::string BuildOverlayFilter(bool logoOn, std::string_view logoPath, int logoX, int logoY, bool textOn,
                               std::string_view text, int textX, int textY);

// The overlay pass over a snapshot file of width x height: checks the
// switches, places the overlays at random places (rand()), filters path
// into "Fliter_<name>" beside it and replaces path by the result. True when
// the overlays were drawn; a failed pass leaves path as it was.
bool RunPictureOverlay(const char* path, bool jpeg, int width, int height, int logoOn, const char* logoPath, int logoX,
                       int logoY, int textOn, const char* text, int textX, int textY);
