/*
 * Opens a recording through its plug-in and turns the frames read from it into pictures on the
 * channel's displayer, snapshots on disk and sound. OpenEngineChannel builds the source, the
 * picture output and the wave output as a set; the source and the picture output share one
 * CPictureSize, written on reading and consulted on drawing. The video decoder is made lazily, by
 * the first frame that needs one, and may be replaced once the stream shows its real codec.
 * m_decoderLock covers that replacement, while drawing runs after the lock is released.
 */
#include "playcore/players/EngineChannel.h"

#include <strings.h>

#include <cstring>

#include "helper/LogFile.h"
#include "playcore/players/MulPlay.h"

// The source owns the CAVFile it was given: the file is closed and then deleted here, so no other
// code may delete it.
CAVFileSource::~CAVFileSource() {
  if (m_file) {
    m_file->Close();
    delete m_file;
  }
}

// Other frame kinds, sizes that are not positive and data too short for the I420 picture leave the
// last noted size in place. A 352x288 picture needs 352 * 288 * 3 / 2 = 152064 bytes.
void CPictureSize::Note(const AVFILEFrame_S& frame) {
  if (frame.nFrameType != AVFILE_FRAME_PICTURE_KEY && frame.nFrameType != AVFILE_FRAME_PICTURE) return;
  const int64_t width = AVFILE_PictureWidth(frame);
  const int64_t height = AVFILE_PictureHeight(frame);
  if (width <= 0 || height <= 0 || frame.nLength < width * height * 3 / 2) return;
  // Both numbers go into one atomic word, width in the upper half, so a reader never pairs the
  // width of one picture with the height of another.
  m_size.store(static_cast<uint64_t>(width) << 32 | static_cast<uint64_t>(height));
}

bool CPictureSize::Get(int* width, int* height) const {
  const uint64_t size = m_size.load();
  // Zero can only mean that nothing was noted, since Note stores positive sizes; the caller's
  // values are then left untouched.
  if (size == 0) return false;
  *width = static_cast<int>(size >> 32);
  *height = static_cast<int>(size & 0xffffffffu);
  return true;
}

void CDecoderOutput::PictureSize(int* width, int* height) const {
  *width = m_width;
  *height = m_height;
  // Get writes nothing until a size was noted, so the recording's own size set just above stays as
  // the fallback.
  if (m_pictureSize) m_pictureSize->Get(width, height);
}

CDecoderOutput::CDecoderOutput(HWND window, int channel, int width, int height, int codecKind)
    : m_width(width), m_height(height), m_textKind(codecKind), m_codecKind(codecKind) {
  m_window = window;
  if (m_draw.OpenDraw()) {
    m_draw.SetHwnd(window);
    m_draw.SetIndex(channel);
  }
}

CDecoderOutput::~CDecoderOutput() {
  // The decoder draws through a pointer to m_draw, so it is let go before the displayer closes.
  m_decoder.reset();
  m_draw.CloseDraw();
}

bool CDecoderOutput::CreateDecoder(int kind) {
  // Callers already hold m_decoderLock when they come here, so the lock has to be re-entrant.
  CAutoLock guard(&m_decoderLock);
  // The old decoder goes first: if the new one does not open, the channel has none, m_codecKind
  // keeps its value and a later frame tries again.
  m_decoder.reset();
  std::unique_ptr<CVDEC> decoder(CreateVideoDecoder(kind));
  int sizeClass = 0;
  // Examples: 1280x720 gives class 1, 960x576 gives 2, 960x480 gives 3 and 704x576 stays at 0.
  if (m_width > 1279) sizeClass = 1;
  else if (m_width > 903 && m_height == 576) sizeClass = 2;
  else if (m_width > 903 && m_height == 480) sizeClass = 3;
  if (!(m_hasKey ? decoder->OpenWithKey(sizeClass, m_key, m_user) : decoder->Open(sizeClass))) {
    GetLogFile()->WriteLog(kLogError, "CDecoderOutput::CreateDecoder: decoder %d did not open", kind);
    return false;
  }
  // Displayer, callback and owner are attached before the decoder becomes m_decoder, so a
  // replacement carries on with the same bindings as the one before it.
  decoder->SetDisplay(&m_draw);
  decoder->SetPictureCallback(m_pictureUser, m_pictureFn);
  decoder->SetOwner(&m_initDraw);
  m_decoder = std::move(decoder);
  m_codecKind = kind;
  return true;
}

bool CDecoderOutput::ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) {
  // The time stamp travels as two unsigned halves: 0x100000005 becomes low 5 and high 1.
  const auto value = static_cast<uint64_t>(pts);
  const auto low = static_cast<uint32_t>(value & 0xffffffffu);
  const auto high = static_cast<uint32_t>(value >> 32);
  // The picture decoded here is drawn once the decoder lock is released.
  CHostCallScope hostCalls;
  // hostCalls is declared before guard and so destroyed after it: the lock is already free when
  // the queued call runs. Swapping the two declarations would draw under the lock.
  CHostCallScope::Call([this] { PresentPending(); });
  CAutoLock guard(&m_decoderLock);
  if (kind == AVFILE_FRAME_PICTURE_KEY || kind == AVFILE_FRAME_PICTURE) {
    if (!m_decoder && !CreateDecoder(m_codecKind)) return false;
    int width = 0;
    int height = 0;
    PictureSize(&width, &height);
    // The planes lie one after another. For 352x288, Y takes 101376 bytes, U starts at 101376, V
    // at 126720, and the picture ends at 152064.
    const int64_t ySize = static_cast<int64_t>(width) * height;
    if (width <= 0 || height <= 0 || length < ySize * 3 / 2) return false;
    return m_decoder->OnPicture(width, height, data, width, data + ySize, data + ySize + ySize / 4, width / 2, kind,
                                low, high) != 0;
  }
  return Decode(kind, data, length, low, high);
}

bool CDecoderOutput::Decode(int kind, const uint8_t* data, int length, uint32_t low, uint32_t high) {
  // Detection repeats on each compressed frame until one reveals its codec, then stops for good.
  // The decoder is replaced only when its kind differs from the chosen one.
  if (m_detect && DetectVideoCodec(data, length) >= 0) {
    m_detect = false;
    const int wanted = ChooseVideoKind(m_textKind, data, length);
    if (!m_decoder || m_decoder->GetKind() != wanted) CreateDecoder(wanted);
  }
  if (!m_decoder && !CreateDecoder(m_codecKind)) return false;
  int tampered = 0;
  const bool shown = m_decoder->DecodeFrame(kind, data, length, low, high, &tampered) != 0;
  // The mark stays set over later intact frames until TakeAltered collects it.
  if (tampered) m_altered = 1;
  return shown;
}

void CDecoderOutput::SkipFrame(int kind, const uint8_t* data, int length, int64_t pts) {
  // An uncompressed picture needs no decoding.
  if (kind == AVFILE_FRAME_PICTURE_KEY || kind == AVFILE_FRAME_PICTURE) return;
  const auto value = static_cast<uint64_t>(pts);
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder && !CreateDecoder(m_codecKind)) return;
  // This second reference keeps the first decoder alive if Decode replaces it, so the call after
  // decoding still has a valid object.
  std::shared_ptr<CVDEC> decoder = m_decoder;
  decoder->SetPicturesShown(false);
  Decode(kind, data, length, static_cast<uint32_t>(value & 0xffffffffu), static_cast<uint32_t>(value >> 32));
  // Decoding may have replaced the decoder (another codec detected).
  decoder->SetPicturesShown(true);
  if (m_decoder) m_decoder->SetPicturesShown(true);
}

int CDecoderOutput::DrainPictures() {
  CHostCallScope hostCalls;
  CHostCallScope::Call([this] { PresentPending(); });
  CAutoLock guard(&m_decoderLock);
  // Only a CVDECH264 can hand out held pictures; for another decoder, or none, the cast gives null
  // and the answer is 0.
  auto* ffmpeg = dynamic_cast<CVDECH264*>(m_decoder.get());
  return ffmpeg ? ffmpeg->Drain() : 0;
}

bool CDecoderOutput::DrainPicture(int64_t pts) {
  CHostCallScope hostCalls;
  CHostCallScope::Call([this] { PresentPending(); });
  CAutoLock guard(&m_decoderLock);
  auto* ffmpeg = dynamic_cast<CVDECH264*>(m_decoder.get());
  const auto value = static_cast<uint64_t>(pts);
  return ffmpeg && ffmpeg->DrainOne(AVFILE_FRAME_VIDEO, static_cast<uint32_t>(value & 0xffffffffu),
                                    static_cast<uint32_t>(value >> 32)) != 0;
}

bool CDecoderOutput::MayHoldPictures() {
  CAutoLock guard(&m_decoderLock);
  auto* ffmpeg = dynamic_cast<CVDECH264*>(m_decoder.get());
  return ffmpeg && ffmpeg->ReordersPictures();
}

void CDecoderOutput::Redraw() {
  CHostCallScope hostCalls;
  CHostCallScope::Call([this] { PresentPending(); });
  CAutoLock guard(&m_decoderLock);
  if (m_decoder) m_decoder->Redraw();
}

// The copied pointer keeps the decoder alive while it draws, even if another thread replaces
// m_decoder meanwhile.
void CDecoderOutput::PresentPending() {
  std::shared_ptr<CVDEC> decoder;
  {
    CAutoLock guard(&m_decoderLock);
    decoder = m_decoder;
  }
  if (decoder) decoder->DrawPending();
}

void CDecoderOutput::Reset() {
  CAutoLock guard(&m_decoderLock);
  if (m_decoder) m_decoder->RequestReset(1);
}

void CDecoderOutput::SetPause(int paused) {
  if (m_decoder) m_draw.SetPause(paused);
}

void CDecoderOutput::FreeDraw() { m_draw.FreeDraw(); }

// The pair is kept for decoders made later, and passed on at once to one that already exists.
void CDecoderOutput::SetPictureCallback(intptr_t user, ChannelPictureFn fn) {
  m_pictureUser = user;
  m_pictureFn = fn;
  if (m_decoder) m_decoder->SetPictureCallback(user, fn);
}

std::unique_ptr<CAVFileSource> OpenChannelSource(const char* pluginName, const char* path, int fileChannel,
                                                 AVFILEPassword_S* passwords, int count, int flag, int* result) {
  *result = 1;
  CAVFile* file = CAVFileMgr::GetInstance()->OpenFile(pluginName, path, fileChannel, passwords, count, flag, result);
  if (!file) {
    // A failed open must not report 0, so a plug-in that left 0 behind is turned into 1.
    if (*result == 0) *result = 1;
    return nullptr;
  }
  *result = 0;
  return std::make_unique<CAVFileSource>(file);
}

// Reading clears the mark, so one altered frame is reported once.
int CDecoderOutput::TakeAltered() {
  const int altered = m_altered;
  m_altered = 0;
  return altered;
}

int CDecoderOutput::SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour) {
  return m_draw.SetOSDText(line, text, x, y, anchor, colour);
}

int CDecoderOutput::SetWaterMarkText(const char* text, int valid) {
  // Asked per frame: the displayer hears only of a change.
  const std::string value = text ? text : "";
  // m_waterMarkValid starts at -1, so the first call with 0 or 1 gets through even when the text
  // is empty. A null text counts as empty.
  if (value == m_waterMarkText && valid == m_waterMarkValid) return 0;
  m_waterMarkText = value;
  m_waterMarkValid = valid;
  return m_draw.SetWaterMarkText(value.c_str(), valid);
}

void CDecoderOutput::SetAlgInfo(const ST_BFrameAiBoxes& boxes) {
  if (m_decoder) m_decoder->SetAlgInfo(&boxes);
}

int CDecoderOutput::SetMirrorMode(int mode) {
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder) return 1;
  m_decoder->SetMirrorMode(mode);
  return 0;
}

bool CDecoderOutput::GetPictureSize(int* width, int* height) {
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder) return false;
  if (width) *width = m_decoder->GetWidth();
  if (height) *height = m_decoder->GetHeight();
  return true;
}

int CDecoderOutput::DecoderKind() {
  CAutoLock guard(&m_decoderLock);
  return m_decoder ? m_decoder->GetKind() : -1;
}

// Copies 16 and 32 bytes whatever the text length, so both buffers must be that large. Call it
// before the first decoder is made, because CreateDecoder reads the key only when opening.
void CDecoderOutput::SetWaterMarkKey(const char* key, const char* user) {
  memcpy(m_key, key, sizeof(m_key));
  memcpy(m_user, user, sizeof(m_user));
  m_hasKey = false;
  for (char c : m_key) m_hasKey = m_hasKey || c != 0;
}

int CWaveSound::SetWaveFormat(const AVFILEWaveFormat_S& format, int frameBytes) {
  return m_wave.SetWaveFormat(&format, frameBytes);
}

int CWaveSound::Play() {
  const int result = m_wave.PlayWave();
  // A negative value means no volume was set yet, and the device keeps its own. The volume follows
  // PlayWave because it takes effect only on an open device.
  const int volume = m_volume.load();
  if (volume >= 0) m_wave.SetVolume(volume);
  return result;
}

int CWaveSound::SetVolume(int volume) {
  m_volume = volume;
  return m_wave.SetVolume(volume);
}

ChannelOpen OpenEngineChannel(const char* pluginName, const char* path, int fileChannel, HWND window, int channel,
                              AVFILEPassword_S* passwords, int passwordCount, int checkFlag) {
  ChannelOpen open;
  open.path = path ? path : "";
  int result = 1;
  auto source = OpenChannelSource(pluginName, path, fileChannel, passwords, passwordCount, checkFlag, &result);
  if (!source) {
    // Ask the plug-ins which one takes the name, and try that one.
    char name[kPluginNameBytes] = {};
    // The second attempt runs only when a plug-in accepts the name, and its result then replaces
    // the first one; otherwise the first failure is reported.
    if (path && CAVFileMgr::GetInstance()->CheckFileName(path, name) == 0)
      source = OpenChannelSource(name, path, fileChannel, passwords, passwordCount, checkFlag, &result);
  }
  if (!source) {
    open.openResult = result;
    return open;
  }
  AVFILEVideoParam_S video{};
  source->GetVideoParam(&video);
  // Four characters are compared without regard to case, so "H265" with any suffix counts as
  // H.265; other texts go to the general lookup.
  const int kind = strncasecmp(video.szCodec, "h265", 4) == 0 ? kVideoKindH265 : VideoKindFromCodecText(video.szCodec);
  auto output = std::make_unique<CDecoderOutput>(window, channel, video.nWidth, video.nHeight, kind);
  auto pictureSize = std::make_shared<CPictureSize>();
  source->SharePictureSize(pictureSize);
  output->SharePictureSize(pictureSize);
  if (source->File()->HasWaterMark()) {
    char key[16] = {};
    char user[32] = {};
    source->File()->GetWaterMarkKeyUser(key, user);
    output->SetWaterMarkKey(key, user);
  }
  open.output = std::move(output);
  open.sound = std::make_unique<CWaveSound>();
  open.source = std::move(source);
  return open;
}

int CDecoderOutput::CaptureLast(const char* path, bool jpeg) {
  CAutoLock guard(&m_decoderLock);
  // No decoder is created here, unlike in CaptureFrame: without one there is no last picture to
  // write.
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
  if (!data || length <= 0 || !path) return 0;
  CAutoLock guard(&m_decoderLock);
  if (!m_decoder && !CreateDecoder(m_codecKind)) return 0;
  if (kind == AVFILE_FRAME_PICTURE_KEY || kind == AVFILE_FRAME_PICTURE) {
    const int64_t ySize = static_cast<int64_t>(m_width) * m_height;
    if (m_width <= 0 || m_height <= 0 || length < ySize * 3 / 2) return 0;
    const uint8_t* u = data + ySize;
    const uint8_t* v = u + ySize / 4;
    return jpeg ? m_decoder->CapturePictureJPEG(m_width, m_height, data, m_width, u, v, m_width / 2, path)
                : m_decoder->CapturePictureBMP(m_width, m_height, data, m_width, u, v, m_width / 2, path);
  }
  const auto value = static_cast<uint64_t>(pts);
  const auto low = static_cast<uint32_t>(value);
  const auto high = static_cast<uint32_t>(value >> 32);
  // The lambda looks up m_decoder at each call, so the second attempt below uses the replacement.
  auto capture = [&]() {
    return jpeg ? m_decoder->DecodeCaptureJPEG(kind, data, length, low, high, path)
                : m_decoder->DecodeCaptureBMP(kind, data, length, low, high, path);
  };
  int rc = capture();
  if (rc == 1) return 1;
  // The stream may be of another codec than the decoder: once more with the right one.
  if (DetectVideoCodec(data, length) < 0) return rc;
  const int wanted = ChooseVideoKind(m_textKind, data, length);
  // Another attempt makes sense only with a different kind. The new decoder stays as the channel's
  // decoder, so frames shown afterwards go through it too.
  if (m_decoder->GetKind() == wanted || !CreateDecoder(wanted)) return rc;
  return capture();
}
