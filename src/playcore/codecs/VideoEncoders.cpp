/*
 * Two encoders that turn planar 4:2:0 pictures into compressed packets in the caller's buffer, one
 * through FFmpeg and one through an Xvid library loaded at run time. Both are opened with a size
 * and rate, fed a picture per call and closed, and closing twice does no harm. The FFmpeg one may
 * keep pictures back, so its packets pass through a queue and the end of a stream has to be
 * flushed out. The Xvid one has the library write to a buffer of its own and copies from there
 * only what fits the caller's.
 */
#include "playcore/codecs/VideoEncoders.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "helper/LogFile.h"
#include "platform/SystemTime.h"

namespace {

// Encode errors are logged at most once a second in the whole process.
std::atomic<uint64_t> g_lastEncodeErrorLogMs{0};

}  // namespace

// ---- FFmpeg -------------------------------------------------------------------------------

CFfmpegEncore::~CFfmpegEncore() { Close(); }

// Answers 0 when already open, so a change of size or rate needs Close first. Every failure after
// the first allocation goes through Close, which leaves the object ready for another Open.
int CFfmpegEncore::Open(int width, int height, int, int frameRate, int codecId, int bitRate) {
  if (m_context) return 0;
  if (width <= 0 || height <= 0) return 0;
  const AVCodec* encoder = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
  if (!encoder) return 0;
  m_context = avcodec_alloc_context3(encoder);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) {
    Close();
    return 0;
  }
  // 4:2:0 chroma has half the width and height, so odd sizes are rounded up: 1919 x 1079 becomes
  // 1920 x 1080. EncFrame reads pictures at this rounded size, and the caller's buffer must cover
  // it.
  width = (width + 1) & ~1;
  height = (height + 1) & ~1;
  // A rate of 0 (or less) is unknown: the default rate stands in.
  const int fps = frameRate > 0 ? frameRate : kDefaultFrameRate;
  m_context->bit_rate = bitRate;
  // One tick is one picture, which is why EncFrame can use a plain counter as the time stamp: at
  // 25 frames per second, stamp 50 means 2 seconds.
  m_context->time_base = AVRational{1, fps};
  m_context->framerate = AVRational{fps, 1};
  m_context->width = width;
  m_context->height = height;
  m_context->gop_size = kGopSize;
  // With a B-frame allowed, the encoder may wait for a later picture before it emits a packet, so
  // a successful send can still yield nothing from Deliver.
  m_context->max_b_frames = 1;
  m_context->pix_fmt = AV_PIX_FMT_YUV420P;
  m_context->thread_count = m_threads;
  if (avcodec_open2(m_context, encoder, nullptr) < 0) {
    Close();
    return 0;
  }
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = width;
  m_frame->height = height;
  if (av_frame_get_buffer(m_frame, 16) < 0) {
    Close();
    return 0;
  }
  m_width = width;
  m_height = height;
  m_lumaSize = width * height;
  m_frames = 0;
  m_inputs = 0;
  m_failures = 0;
  m_flushing = false;
  return 1;
}

// Each failure is counted, but only some are logged. The exchange succeeds only if the stored time
// is still the one read above, so when several threads fail at once, one of them writes the line.
// A stored 0 means nothing has been logged yet.
void CFfmpegEncore::Fail(int error) {
  ++m_failures;
  const uint64_t now = lunoq::UpTimeMs();
  uint64_t last = g_lastEncodeErrorLogMs.load();
  if ((last == 0 || now - last >= 1000) && g_lastEncodeErrorLogMs.compare_exchange_strong(last, now)) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    GetLogFile()->WriteLog(kLogError, "CFfmpegEncore::EncFrame: encode fail(%s)", text);
  }
}

// Hands out at most one packet per call, in the order the encoder produced them; the rest wait in
// m_held for later calls. On 0 nothing is written to output, key or size: either no packet is
// ready or the oldest one was dropped.
int CFfmpegEncore::Deliver(uint8_t* output, int outputCapacity, int* key, int* size) {
  // Collect what the encoder has, then hand out the oldest packet.
  while (avcodec_receive_packet(m_context, m_packet) == 0) {
    // The bytes are copied because the unref below releases the packet's own data.
    m_held.push_back({std::vector<uint8_t>(m_packet->data, m_packet->data + m_packet->size),
                      (m_packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(m_packet);
  }
  if (m_held.empty()) return 0;
  HeldPacket packet = std::move(m_held.front());
  // The packet leaves the queue before its size is checked, so one that does not fit is lost and
  // cannot block those behind it.
  m_held.pop_front();
  if (!output || static_cast<int64_t>(packet.data.size()) > outputCapacity) {
    GetLogFile()->WriteLog(kLogError, "CFfmpegEncore::EncFrame: packet of %zu bytes exceeds the output of %d, dropped",
                           packet.data.size(), outputCapacity);
    ++m_failures;
    return 0;
  }
  memcpy(output, packet.data.data(), packet.data.size());
  if (key) *key = packet.key ? 1 : 0;
  if (size) *size = static_cast<int>(packet.data.size());
  ++m_frames;
  return 1;
}

// Sends one picture and returns the oldest packet available, which may belong to an earlier
// picture. A 0 therefore does not by itself mean failure; FailureCount-like checks rest on
// m_failures. After Flush has begun, pictures are refused until Close and a new Open.
int CFfmpegEncore::EncFrame(const uint8_t* picture, int width, uint8_t* output, int outputCapacity, int* key, int* size,
                            int) {
  if (!m_context || !picture || m_flushing) return 0;
  // The encoder may still hold a reference to the previous picture's buffer. This call gives the
  // frame a fresh buffer in that case, so the copies below cannot change a picture still waiting
  // to be encoded.
  if (av_frame_make_writable(m_frame) < 0) return 0;
  // The picture is packed at the opened size: width is its luma stride.
  const int stride = width > 0 ? width : m_width;
  if (stride < m_width) return 0;
  const uint8_t* y = picture;
  // U follows the luma rows and V follows U, each with half the stride. For stride 640 and height
  // 480, U starts at 307200 and V at 307200 + 320 * 240 = 384000.
  const uint8_t* u = picture + static_cast<size_t>(stride) * m_height;
  const uint8_t* v = u + static_cast<size_t>(stride / 2) * (m_height / 2);
  av_image_copy_plane(m_frame->data[0], m_frame->linesize[0], y, stride, m_width, m_height);
  av_image_copy_plane(m_frame->data[1], m_frame->linesize[1], u, stride / 2, m_width / 2, m_height / 2);
  av_image_copy_plane(m_frame->data[2], m_frame->linesize[2], v, stride / 2, m_width / 2, m_height / 2);
  // Time stamps count the pictures sent, so a picture held back for a
  // B-frame never gives the next one the same stamp.
  m_frame->pts = m_inputs++;
  const int sent = avcodec_send_frame(m_context, m_frame);
  if (sent < 0) {
    Fail(sent);
    return 0;
  }
  return Deliver(output, outputCapacity, key, size);
}

// Call repeatedly to collect the remaining packets one by one. The null frame that marks the end
// of the stream is sent only on the first call; later calls just deliver.
int CFfmpegEncore::Flush(uint8_t* output, int outputCapacity, int* key, int* size) {
  if (!m_context) return 0;
  if (!m_flushing) {
    avcodec_send_frame(m_context, nullptr);
    m_flushing = true;
  }
  return Deliver(output, outputCapacity, key, size);
}

// Also cleans up a half-finished Open: the FFmpeg free functions accept null pointers and reset
// them to null. Packets not yet collected are discarded, while m_failures keeps its value until
// the next successful Open.
int CFfmpegEncore::Close() {
  const bool wasOpen = m_context != nullptr;
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_held.clear();
  m_width = m_height = m_lumaSize = 0;
  m_frames = 0;
  m_inputs = 0;
  m_flushing = false;
  return wasOpen ? 1 : 0;
}

// ---- Xvid ---------------------------------------------------------------------------------
//
// The few parts of the Xvid 1.x interface this encoder uses.

namespace {

// Goes into the version field that begins each record passed by address to the library, which uses
// it to check the layout the caller was built with.
constexpr int kXvidVersion = 0x010202;
constexpr int kXvidGlobalInit = 0;
constexpr int kXvidEncCreate = 0;
constexpr int kXvidEncDestroy = 1;
constexpr int kXvidEncEncode = 2;
constexpr int kXvidCspI420 = 1 << 1;
constexpr int kXvidCspNull = 1 << 14;
constexpr int kXvidKeyFrameFlag = 1 << 1;
constexpr int kXvidTypeIntra = 1;
constexpr int kXvidProfile = 0xF0;
constexpr int kXvidMotionFlags = 12371;
constexpr int kXvidVopFlags = 6;

typedef int (*XvidFunction)(void* handle, int operation, void* param1, void* param2);

// This and the following records are read and written by the library through void pointers. Field
// order and types must match its binary interface, since the compiler cannot notice a mismatch.
struct XvidGlobalInitRecord {
  int version;
  unsigned int cpuFlags;
  int debug;
};

struct XvidImage {
  int csp;
  void* plane[4];
  int stride[4];
};

struct XvidPlugin {
  XvidFunction func;
  void* param;
};

struct XvidSingleRateControl {
  int version;
  int bitrate;
  int reactionDelayFactor;
  int averagingPeriod;
  int buffer;
};

struct XvidEncCreate {
  int version;
  int profile;
  int width;
  int height;
  int numZones;
  void* zones;
  int numPlugins;
  XvidPlugin* plugins;
  int numThreads;
  int maxBFrames;
  int global;
  int fincr;
  int fbase;
  int maxKeyInterval;
  int frameDropRatio;
  int bquantRatio;
  int bquantOffset;
  int minQuant[3];
  int maxQuant[3];
  // Set by the library during creation; the encode and destroy calls need it.
  void* handle;
  int startFrameNum;
  int numSlices;
};

struct XvidEncFrame {
  int version;
  int volFlags;
  unsigned char* quantIntraMatrix;
  unsigned char* quantInterMatrix;
  int par;
  int parWidth;
  int parHeight;
  int fincr;
  int vopFlags;
  int motion;
  XvidImage input;
  int type;
  int quant;
  int bframeThreshold;
  void* bitstream;
  int length;
  int outFlags;
};

struct XvidEncStats {
  int version;
  int type;
  int quant;
  int volFlags;
  int vopFlags;
  int length;
  int hlength;
  int kblks;
  int mblks;
  int ublks;
  int sseY;
  int sseU;
  int sseV;
};

// The library, loaded on first use and kept to the process end.
class XvidLibrary {
 public:
  // The static local is constructed once, even with several threads calling. A failed load is
  // therefore logged once and not tried again.
  static XvidLibrary& Instance() {
    static XvidLibrary library;
    return library;
  }
  // The library reports success as 0, so the 1 returned without a loaded function reads as a
  // failure to callers.
  int Global(int operation, void* param1) { return m_global ? m_global(nullptr, operation, param1, nullptr) : 1; }
  int Encore(void* handle, int operation, void* param1, void* param2) {
    return m_encore ? m_encore(handle, operation, param1, param2) : 1;
  }
  XvidFunction SingleRateControl() const { return m_single; }
  bool Loaded() const { return m_global && m_encore && m_single; }

 private:
  XvidLibrary() {
    m_module = dlopen("libxvidcore.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
      GetLogFile()->WriteLog(kLogError, "XvidLibrary: libxvidcore.so.4 not loaded: %s", dlerror());
      return;
    }
    m_global = reinterpret_cast<XvidFunction>(dlsym(m_module, "xvid_global"));
    m_encore = reinterpret_cast<XvidFunction>(dlsym(m_module, "xvid_encore"));
    m_decore = reinterpret_cast<XvidFunction>(dlsym(m_module, "xvid_decore"));
    m_single = reinterpret_cast<XvidFunction>(dlsym(m_module, "xvid_plugin_single"));
  }
  ~XvidLibrary() {
    if (m_module) dlclose(m_module);
  }

  void* m_module = nullptr;
  XvidFunction m_global = nullptr;
  XvidFunction m_encore = nullptr;
  XvidFunction m_decore = nullptr;
  XvidFunction m_single = nullptr;
};

}  // namespace

bool XvidAvailable() { return XvidLibrary::Instance().Loaded(); }

// False when the library is missing or refuses. Create does not run this itself, and Xvid expects
// it before an encoder is created.
bool XvidGlobalInit() {
  XvidGlobalInitRecord init{kXvidVersion, 0, 0};
  return XvidLibrary::Instance().Global(kXvidGlobalInit, &init) == 0;
}

// A known rate wins and keyInterval is then ignored: 29.97 gives fbase 29 and a key frame at least
// every 299 pictures. Without a rate, 25 is assumed and keyInterval counts only from 10 up, else
// 250. A rate of 0.5 truncates to 0, which the last check lifts to 1.
XvidRateSettings XvidRateFor(double fps, int keyInterval) {
  XvidRateSettings settings;
  if (fps > 0) {
    settings.fincr = 1;
    settings.fbase = static_cast<int>(fps);
    settings.maxKeyInterval = static_cast<int>(fps * 10);
  } else {
    settings.fincr = 1;
    settings.fbase = 25;
    settings.maxKeyInterval = keyInterval >= 10 ? keyInterval : 250;
  }
  if (settings.fbase <= 0) settings.fbase = 1;  // a rate below 1 frame per second
  return settings;
}

CXvidEncore::~CXvidEncore() { Close(); }

// m_handle is set only after the library has accepted the settings, so a failed Create can be
// repeated. Fields not assigned stay zero, which leaves B-frames off.
int CXvidEncore::Create(int width, int height, int maxKeyInterval, double fps, int bitRate) {
  if (m_handle || width <= 0 || height <= 0) return 0;
  XvidLibrary& library = XvidLibrary::Instance();
  if (!library.Loaded()) return 0;
  XvidSingleRateControl single{kXvidVersion, bitRate, 16, 100, 100};
  XvidPlugin plugin{library.SingleRateControl(), &single};
  const XvidRateSettings rate = XvidRateFor(fps, maxKeyInterval);
  XvidEncCreate create{};
  create.version = kXvidVersion;
  create.profile = kXvidProfile;
  create.width = width;
  create.height = height;
  create.numPlugins = 1;
  create.plugins = &plugin;
  create.fincr = rate.fincr;
  create.fbase = rate.fbase;
  create.maxKeyInterval = rate.maxKeyInterval;
  create.numThreads = m_threads > 1 ? m_threads : 0;
  if (library.Encore(nullptr, kXvidEncCreate, &create, nullptr) != 0 || !create.handle) return 0;
  m_handle = create.handle;
  m_width = width;
  m_height = height;
  // Room for any frame the library may write: far above a raw picture.
  m_bitstreamSize = width * height * 4 + 65536;
  m_bitstream = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(m_bitstreamSize));
  return 1;
}

// Returns 1 whenever the encoder is open, so the outcome is in size: a positive byte count, 0 for
// no output or a dropped frame, or the library's negative error code.
int CXvidEncore::Encode(const uint8_t* picture, int stride, uint8_t* output, int outputCapacity, int* key, int* size,
                        int forceKey) {
  if (!m_handle) return 0;
  XvidEncFrame frame{};
  frame.version = kXvidVersion;
  frame.par = m_aspectWord;
  frame.vopFlags = kXvidVopFlags;
  frame.motion = kXvidMotionFlags;
  if (picture && forceKey) frame.type = kXvidTypeIntra;
  if (picture) {
    frame.input.csp = kXvidCspI420;
    // Only the first plane and stride are given: in this packed layout the library finds U and V
    // directly behind the luma rows.
    frame.input.plane[0] = const_cast<uint8_t*>(picture);
    frame.input.stride[0] = stride;
  } else {
    frame.input.csp = kXvidCspNull;
  }
  frame.bitstream = m_bitstream.get();
  frame.length = m_bitstreamSize;
  XvidEncStats stats{};
  stats.version = kXvidVersion;
  int result = XvidLibrary::Instance().Encore(m_handle, kXvidEncEncode, &frame, &stats);
  // The bare flag bit is stored, so key becomes 0 or 2 and should be tested for nonzero. It is set
  // even if the frame is dropped below.
  if (key) *key = frame.outFlags & kXvidKeyFrameFlag;
  if (result > 0) {
    if (!output || result > outputCapacity || result > m_bitstreamSize) {
      GetLogFile()->WriteLog(kLogError, "CXvidEncore::Encode: frame of %d bytes exceeds the output of %d, dropped",
                             result, outputCapacity);
      result = 0;
    } else {
      memcpy(output, m_bitstream.get(), static_cast<size_t>(result));
    }
  }
  if (size) *size = result;
  return 1;
}

// The handle is cleared whatever the library answers, so the destructor cannot destroy it a second
// time. The bitstream buffer stays allocated until the next Create or the destructor.
int CXvidEncore::Close() {
  if (!m_handle) return 0;
  const int result = XvidLibrary::Instance().Encore(m_handle, kXvidEncDestroy, nullptr, nullptr);
  m_handle = nullptr;
  return result == 0 ? 1 : 0;
}
