// Video decoders: one compressed frame at a time becomes a YUV 4:2:0
// picture; the decoder keeps a copy of the newest picture (for redraws,
// snapshots and the mosaic), announces size changes to its owner, draws
// through the channel's CDraw and reports each drawn picture through the
// picture callback. Decoders answer 1 for success, 0 for failure.
//
//   CVDECH264   FFmpeg H.264           kind 0
//   CVDECH265   FFmpeg H.265           kind 1
//   CVDECMPEG4  FFmpeg MPEG-4 part 2   kind 2
//   CVDECHis    the conversion engine's fallback H.264 decoder (FFmpeg here)
#pragma once

#include <cstdint>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "helper/Lock.h"
#include "recplug_common/AVFileDefine.h"

class CDraw;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

inline constexpr int kVideoKindH264 = 0;
inline constexpr int kVideoKindH265 = 1;
inline constexpr int kVideoKindMpeg4 = 2;

// The one who learns of picture-size changes (the channel player posts its
// init-draw message to its window).
class CVDECOwner {
 public:
  virtual ~CVDECOwner() = default;
  virtual void OnInitDraw(int width, int height) = 0;
};

// (Y, Y stride, U, V, chroma stride, width, height, pts low, pts high, frame kind, user).
typedef void (*VideoPictureCallback)(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                     int width, int height, uint32_t ptsLow, uint32_t ptsHigh, int kind, intptr_t user);

class CVDEC {
 public:
  CVDEC();
  virtual ~CVDEC();
  CVDEC(const CVDEC&) = delete;
  CVDEC& operator=(const CVDEC&) = delete;

  // Snapshot slots; the base writes none (answers 0).
  virtual int CapturePictureBMP(int, int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, const char*) {
    return 0;
  }
  virtual int DecodeCaptureBMP(int, const uint8_t*, int, uint32_t, uint32_t, const char*) { return 0; }
  virtual int CapturePictureJPEG(int, int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, const char*) {
    return 0;
  }
  virtual int DecodeCaptureJPEG(int, const uint8_t*, int, uint32_t, uint32_t, const char*) { return 0; }
  virtual int Open(int sizeClass) = 0;
  // 1 when at least one picture was produced.
  virtual int DecodeFrame(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                          int* tampered) = 0;
  virtual int OnPicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                        int uvStride, int kind, uint32_t ptsLow, uint32_t ptsHigh);
  virtual int Close() { return 1; }
  virtual int OpenWithKey(int sizeClass, const char* key, const char* user) = 0;

  void SetDisplay(CDraw* draw);
  void SetOwner(CVDECOwner* owner) { m_owner = owner; }
  void SetPictureCallback(intptr_t user, VideoPictureCallback fn) {
    m_pictureUser = user;
    m_pictureCallback = fn;
  }
  void SetMirrorMode(int mode);
  void SetPause(int paused);
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetKind() const { return m_kind; }
  void RequestReset(int value) { m_resetPending = value; }
  bool ResetPending() const { return m_resetPending != 0; }
  // Stores a copy of the caller's planes (width x height, chroma planes of
  // width / 2 x height / 2) as the picture; 0 when it cannot be allocated.
  int StorePicture(int width, int height, int kind, int64_t pts, const uint8_t* y, int yStride, const uint8_t* u,
                   const uint8_t* v, int uvStride);
  // Draws the stored picture again (without the picture callback).
  void Redraw();
  // Draws the picture waiting to be shown, if any, from a copy taken under
  // the picture lock: the display and the picture callback run with no lock
  // of the decoder held. A picture decoded or redrawn inside a host-call
  // scope waits for this call; outside one it is drawn at once. One thread
  // draws at a time; a call while another draws leaves the picture to it.
  void DrawPending();
  // While off, decoded pictures are neither stored nor drawn (late pictures
  // decoded only so that the pictures after them decode whole).
  void SetPicturesShown(bool shown) { m_discardPictures = !shown; }
  void SetAlgInfo(const ST_BFrameAiBoxes* boxes);
  int PendingAlgInfo();
  // Copies the picture (every f-th column when targetWidth is smaller); 0 when there is none.
  int CopyScaledPlanes(uint8_t* y, int* yStride, uint8_t* u, uint8_t* v, int* uvStride, int targetWidth);
  // Hands the stored picture's planes (packed: strides width and width / 2)
  // to use under the picture lock, without a copy; 0 when there is none.
  using PictureUse = std::function<void(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                                        int uvStride, int width, int height)>;
  int UsePicture(const PictureUse& use);
  // The stored picture as three packed planes (Y, U, V); empty when there is none.
  std::vector<uint8_t> PictureBytes(int64_t* pts = nullptr, int* kind = nullptr);

  static int DrawCallback(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                          uint32_t drawWord, uint32_t ptsLow, uint32_t ptsHigh, intptr_t user);

  // Snapshots of the stored picture: 1 written, 0 not. Each holds the picture
  // lock for its whole run. BMP: 24 bits, rows bottom-up, mirrored left to
  // right in mirror mode 1. JPEG: libjpeg's defaults, never mirrored. The
  // filtered forms draw a logo and/or a text over the picture at random
  // places (both positions given must be 0 or more).
  int CaptureBMP(const char* path);
  int CaptureJPEG(const char* path);
  int CaptureBMPAndFliter(const char* path, int logoOn, const char* logoPath, int logoX, int logoY, int textOn,
                          const char* text, int textX, int textY);
  int CaptureJPEGAndFliter(const char* path, int logoOn, const char* logoPath, int logoX, int logoY, int textOn,
                           const char* text, int textX, int textY);
  // Stores a picture of the caller's planes; width is first cut to the luma stride.
  int StoreCapturePicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                          int uvStride, int kind, int64_t pts);

 protected:
  // The BMP writer behind CaptureBMP; filtered names the log texts of the filtered form.
  int WriteBmpSnapshot(const char* path, bool filtered);
  int WriteJpegSnapshot(const char* path, bool filtered);

  // Stores the picture as a reference to m_frameBehind when the planes are
  // that frame's own; false when they are not (a copy is stored then).
  bool KeepFrame(int width, int height, int kind, int64_t pts, const uint8_t* y, int yStride, const uint8_t* u,
                 const uint8_t* v, int uvStride);
  // Hands the oldest queued detection boxes to the display.
  void ShowNextAlgInfo();
  // The drawing thread's part of DrawPending: the display learns a new
  // picture size before a new picture is drawn.
  void DrawShown(bool redraw);

  CDraw* m_draw = nullptr;
  bool m_discardPictures = false;
  uint32_t m_drawWord = 1;
  int m_resetPending = 1;
  // What the next DrawPending draws (under the picture lock).
  enum PendingDraw { kNothingPending, kPicturePending, kRedrawPending };
  PendingDraw m_pendingDraw = kNothingPending;
  // A stored picture, never changed once stored, so that a draw in progress
  // and the snapshots read it while the decoder stores the next one. Its
  // planes are the codec's frame, held by reference, or a packed copy.
  struct Picture {
    Picture() = default;
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int yStride = 0;
    int uvStride = 0;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> copy;
  };
  // The codec's frame behind the planes handed to OnPicture, while it is
  // called from the decoding: the picture keeps a reference to it instead
  // of a copy.
  const AVFrame* m_frameBehind = nullptr;

  // Owned by the thread that holds m_drawing: the picture being drawn and
  // the size the display was set up for.
  std::atomic<bool> m_drawing{false};
  std::shared_ptr<const Picture> m_shown;
  int m_shownWidth = 0;
  int m_shownHeight = 0;
  int m_shownKind = 0;
  int64_t m_shownPts = 0;
  bool m_shownRedraw = false;
  bool m_displayReady = false;
  int m_displayWidth = 0;
  int m_displayHeight = 0;
  int m_width = 0;
  int m_height = 0;
  CMutexLock m_pictureLock;
  // The stored picture (width m_width, height m_height); null before the first.
  std::shared_ptr<Picture> m_picture;
  int m_pictureKind = 0;
  int64_t m_picturePts = 0;
  CVDECOwner* m_owner = nullptr;
  int m_mirrorMode = 0;
  int m_kind = kVideoKindH264;
  VideoPictureCallback m_pictureCallback = nullptr;
  intptr_t m_pictureUser = 0;
  CMutexLock m_boxLock;
  std::deque<ST_BFrameAiBoxes> m_boxes;
};

// The FFmpeg decoders.
class CVDECH264 : public CVDEC {
 public:
  static constexpr int kFailuresBeforeReset = 10;

  CVDECH264();
  ~CVDECH264() override;
  int Open(int sizeClass) override;
  int OpenWithKey(int sizeClass, const char*, const char*) override { return Open(sizeClass); }
  int DecodeFrame(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh, int* tampered) override;
  int Close() override;
  // Sends the end of the stream and shows the pictures the codec still holds;
  // the decoder then accepts a new stream. The number of pictures shown.
  int Drain();
  // At the end of a stream, one picture at a time: the first call sends the
  // end, each call shows the next picture the codec still holds (reordered
  // pictures of B-frames), labelled with the kind and time given. 1 when one
  // was shown; 0 when none is left, and the decoder then accepts a new
  // stream (as it does when a frame is decoded meanwhile).
  int DrainOne(int kind, uint32_t ptsLow, uint32_t ptsHigh);
  // The stream has reordered pictures (B-frames): the codec holds some back.
  bool ReordersPictures() const;
  int FailureCount() const { return m_failures; }

  // Snapshot slots: an uncompressed picture, or a decoded key frame (the
  // path's extension, ".bmp" or ".jpg" without case, picks the file type).
  int CapturePictureBMP(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                        int uvStride, const char* path) override;
  int DecodeCaptureBMP(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                       const char* path) override;
  int CapturePictureJPEG(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                         int uvStride, const char* path) override;
  int DecodeCaptureJPEG(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                        const char* path) override;

 protected:
  // Decodes one key frame into the stored picture without drawing it: 1 when a picture came out.
  int DecodeIntoPicture(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh);

  int ReceivePictures(int kind, uint32_t ptsLow, uint32_t ptsHigh);
  // Shows the received frame: true when a picture was shown.
  bool ShowReceived(int kind, uint32_t ptsLow, uint32_t ptsHigh);
  // Ends a drain begun by DrainOne: the codec takes a new stream.
  void EndDrain();
  // A picture of another pixel format as planar 4:2:0; null when it cannot be converted.
  const AVFrame* To420(const AVFrame* f);
  int SendCopy(const uint8_t* data, int length);

  int m_codecId;
  int m_failures = 0;
  AVFrame* m_frame = nullptr;
  AVCodecContext* m_context = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_converted = nullptr;
  SwsContext* m_scaler = nullptr;
  int m_convertedFormat = -1;  // the pixel format converted last, logged once
  bool m_unsupportedLogged = false;
  bool m_draining = false;  // the end of the stream was sent by DrainOne
};

class CVDECH265 : public CVDECH264 {
 public:
  CVDECH265();
};

class CVDECMPEG4 : public CVDECH264 {
 public:
  CVDECMPEG4();
};

// The conversion engine's fallback H.264 decoder. Frames are decoded from a
// private copy whose first four bytes become the start code 00 00 00 01;
// the same kind and pts twice in a row decode once.
class CVDECHis : public CVDECH264 {
 public:
  static constexpr int kMaxWidth = 1920;
  static constexpr int kMaxHeight = 1088;

  int Open(int sizeClass) override;
  int OpenWithKey(int sizeClass, const char* key, const char* user) override;
  int DecodeFrame(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh, int* tampered) override;
  int OnPicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                int kind, uint32_t ptsLow, uint32_t ptsHigh) override;

  // Snapshots: this decoder writes BMP files from decoded key frames only.
  int CapturePictureBMP(int, int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, const char*) override {
    return 0;
  }
  int DecodeCaptureBMP(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                       const char* path) override;
  int CapturePictureJPEG(int, int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, const char*) override {
    return 0;
  }
  int DecodeCaptureJPEG(int, const uint8_t*, int, uint32_t, uint32_t, const char*) override { return 0; }

 private:
  // False for a frame to pass over: the same kind and time stamp as the
  // previous one, or anything but a key frame while a reset is pending.
  bool TakeFrame(int kind, uint32_t ptsLow, uint32_t ptsHigh);
  int m_lastKind = -1;
  uint32_t m_lastPtsLow = 0;
  uint32_t m_lastPtsHigh = 0;
  bool m_seenFrame = false;
  char m_key[16] = {};
  char m_user[32] = {};
};

// Looks at the first bytes of a frame: 0 H.264, 1 H.265, 2 anything else
// after a start code, -1 without a start code (or fewer than 5 bytes).
int DetectVideoCodec(const uint8_t* data, int length);
// True when the frame begins with an MPEG-4 part 2 start code (00 00 01 then
// B0, B5 or B6), which no H.264 or H.265 unit can begin with.
bool IsMpeg4Part2Start(const uint8_t* data, int length);
// Codec text of the video parameters: "h264" 0, "h265" 1, "mpeg4" 2, else 0.
int VideoKindFromCodecText(const char* codec);
// The kind a channel decodes with after its first frame: the detector's
// answer when it names H.264 or H.265; MPEG-4 only when the frame really
// starts like MPEG-4 part 2; else the kind of the codec text.
int ChooseVideoKind(int textKind, const uint8_t* firstFrame, int length);
// A decoder of the kind (not opened): 1 H.265, 2 MPEG-4, every other kind H.264.
CVDEC* CreateVideoDecoder(int kind);
// The conversion source's rule: "H264", "H265"/"hev1", "MPEG4", else CVDECHis.
CVDEC* CreateConversionVideoDecoder(const char* codec);

// Frame interval of a frame rate in milliseconds; 0 (unknown) for a rate of
// 0 or less or one that is not a number.
int FrameIntervalMs(double framesPerSecond);
