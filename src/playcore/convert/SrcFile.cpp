/*
 * Reads one recording through a plug-in's file object and hands out its frames one step at a time.
 * Opening probes for audio, builds and tests the decoders and leaves the file rewound. The
 * stepping and syncing calls all end in Read, which stops at one video or side-data frame and
 * delivers the audio it passes on the way. They share m_currentTime as the position, and m_ended
 * blocks further reads until a rewind or a successful seek clears it. OpenFile resets the range,
 * so the begin and end have to be set after it.
 */
#include "playcore/convert/SrcFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "playcore/api/AVFileMgr.h"
#include "platform/Path.h"
#include "playcore/convert/GpsTrackWriters.h"

namespace {

// Coded frames and ready-made planar pictures both count as video here; Decode separates them
// later.
bool IsVideoKind(int kind) {
  return kind == AVFILE_FRAME_VIDEO_KEY || kind == AVFILE_FRAME_VIDEO || kind == AVFILE_FRAME_PICTURE_KEY ||
         kind == AVFILE_FRAME_PICTURE;
}

// The detour through an unsigned value makes the shift well defined for negative times too.
// 4294967301, for example, gives low 5 and high 1.
void SplitTime(int64_t t, uint32_t* low, uint32_t* high) {
  const auto value = static_cast<uint64_t>(t);
  *low = static_cast<uint32_t>(value & 0xffffffffu);
  *high = static_cast<uint32_t>(value >> 32);
}

template <size_t N>
void CopyText(char (&to)[N], const char* from, size_t fromSize) {
  // The source may fill its whole array without a terminator, so the search stops at fromSize. A
  // text that is too long is cut to N - 1 characters to leave room for the zero.
  const size_t n = std::min(strnlen(from, fromSize), N - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

CSrcFile::CSrcFile() = default;

CSrcFile::~CSrcFile() { Close(); }

void CSrcFile::Close() {
  // The audio writer was built with a pointer to the audio decoder, so it goes before m_audio. The
  // plug-in's file is closed last.
  m_audioWriter.reset();
  if (m_video) m_video->Close();
  m_video.reset();
  m_audio.reset();
  if (m_file) m_file->Close();
  m_file.reset();
}

// Returns 0 on success and a nonzero value on failure, in which case m_file stays empty. The steps
// build on each other: the bit rate needs the audio probe, and the choice between copying and
// re-encoding needs the tested video decoder.
int CSrcFile::OpenFile(const char* pluginName, const char* path, int channel, int reencode, AVFILEPassword_S* passwords,
                       int count) {
  Close();
  m_path = path ? path : "";
  struct stat st {};
  // A size of 0 (no path, or stat failed) makes ComputeBitRate leave the bit rate as it is.
  m_fileSize = path && stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  m_ended = 0;
  m_reencode = reencode;
  m_currentTime = 0;
  m_lastKind = -1;
  m_codecChecked = false;
  int result = 1;
  m_file.reset(CAVFileMgr::GetInstance()->OpenFile(pluginName, path, channel, passwords, count, 1, &result));
  // Without a file object the call must not report 0, even if the manager left the result at 0.
  if (!m_file) return result != 0 ? result : 1;

  m_fileInfo = AVFILEFileInfo_S{};
  m_file->GetFileInfo(&m_fileInfo);
  const double rate = m_fileInfo.dFrameRate;
  m_frameRate = rate > 0 ? rate : kDefaultFrameRate;
  m_rangeBegin = m_fileInfo.llFirstTime;
  // The duration is in milliseconds, the times in microseconds: 10000 ms puts the end 10000000 us
  // after the first time, plus kLastSecondUs so that frames just past the stated duration still
  // belong to the range.
  m_rangeEnd = m_fileInfo.llFirstTime + static_cast<int64_t>(m_fileInfo.nDuration) * 1000 + kLastSecondUs;
  BuildExtendHeader(channel);

  m_videoParam = AVFILEVideoParam_S{};
  m_file->GetVideoParam(&m_videoParam);
  m_videoParam.szCodec[sizeof(m_videoParam.szCodec) - 1] = '\0';
  m_waveFormat = AVFILEWaveFormat_S{};
  int frameBytes = 0;
  m_audioType = m_audioSubType = 0;
  m_file->GetWaveFormat(&m_waveFormat, &frameBytes, &m_audioType, &m_audioSubType);

  m_raw.assign(kRawFrameBytes, 0);
  // The probe moves the read position and, in a file without audio, reads to the end and sets
  // m_ended. The rewind after it undoes both.
  m_hasAudio = ProbeAudio() ? 1 : 0;
  Rewind();
  PrepareDecoders();
  // Copying without decoding is left to H.264 and H.265. The test has to follow PrepareDecoders,
  // because the warm-up can swap the decoder and with it m_codecKind.
  if (m_codecKind != kVideoKindH264 && m_codecKind != kVideoKindH265) m_reencode = 1;
  ComputeBitRate();
  return 0;
}

// Each query stands alone: one that fails leaves its fields at zero and the rest is still filled
// in.
void CSrcFile::BuildExtendHeader(int channel) {
  m_header = AviExtendHeader{};
  m_header.channel = static_cast<uint8_t>(channel);
  const lunoq::SystemTime& s = m_fileInfo.stStart;
  const uint16_t parts[6] = {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
  // Each part is stored as one byte, so the year keeps just its low byte: 2024 (0x7E8) becomes 232
  // (0xE8).
  for (int i = 0; i < 6; ++i) m_header.start[i] = static_cast<uint8_t>(parts[i] & 0xff);
  AVFILEEncryptInfo_S encrypt{};
  if (m_file->GetEncryptInfo(&encrypt) == 0) {
    m_header.flags = encrypt.byFlags;
    memcpy(m_header.passwordBlock, encrypt.byPasswordBlock, sizeof(m_header.passwordBlock));
  }
  AVFILETerminalInfo_S terminal{};
  if (m_file->GetTerminalInfo(&terminal) == 0) {
    CopyText(m_header.text1, terminal.szText[0], sizeof(terminal.szText[0]));
    CopyText(m_header.text2, terminal.szText[1], sizeof(terminal.szText[1]));
    CopyText(m_header.text3, terminal.szText[2], sizeof(terminal.szText[2]));
    CopyText(m_header.text4, terminal.szText[3], sizeof(terminal.szText[3]));
    CopyText(m_header.text5, terminal.szText[4], sizeof(terminal.szText[4]));
  }
  AVFILEIOName_S io{};
  if (m_file->GetIOName(&io) == 0) {
    // The plug-in's count is limited to the eight names copied here: 12 becomes 8, and a negative
    // count becomes 0.
    const int n = std::min(8, std::max(0, static_cast<int>(io.nCount)));
    for (int i = 0; i < n; ++i) CopyText(m_header.ioNames[i], io.szName[i], sizeof(io.szName[i]));
  }
}

// Stops at the first audio frame that has data. A file without one is read through to its end,
// which can take a while for a long recording.
bool CSrcFile::ProbeAudio() {
  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  while (m_file->ReadFrame(&frame, &second) == 0) {
    if (frame.nFrameType == AVFILE_FRAME_AUDIO && frame.nLength > 0) return true;
  }
  m_ended = 1;
  return false;
}

// Goes back to the file's first frame, not to the begin of the range; SeekTo does the latter. The
// decoder is asked to reset because the next frame no longer follows the last one it got.
void CSrcFile::Rewind() {
  if (m_file) m_file->SeekBegin();
  m_ended = 0;
  m_draining = false;
  m_lastReadTime = 0;
  m_currentTime = m_fileInfo.llFirstTime;
  if (m_video) m_video->RequestReset(1);
}

// Runs once while the file opens, and again from Decode when the stream turns out to be of another
// codec.
void CSrcFile::CreateVideoDecoder(const char* codec) {
  if (m_video) m_video->Close();
  m_video.reset(CreateConversionVideoDecoder(codec));
  if (lunoq::EqualsNoCase(codec ? codec : "", "MPEG4")) m_reencode = 1;
  // Taken from the decoder and not from the label, so it stays right after a swap.
  m_codecKind = m_video->GetKind();
  char key[16] = {};
  char user[32] = {};
  bool keyed = false;
  if (m_file && m_file->HasWaterMark()) {
    m_file->GetWaterMarkKeyUser(key, user);
    for (char c : key) keyed = keyed || c != 0;
  }
  // A failed open is logged and nothing more: the decoder object stays in m_video and OpenFile
  // carries on.
  if (!(keyed ? m_video->OpenWithKey(0, key, user) : m_video->Open(0)))
    GetLogFile()->WriteLog(kLogError, "CSrcFile::CreateVideoDecoder: %s decoder not opened, file:%s", codec,
                           m_path.c_str());
}

// A type without a case leaves m_audio empty; AudioDecoderForFrame then chooses a decoder from the
// audio data itself.
void CSrcFile::CreateAudioDecoder() {
  m_audioWriter.reset();
  m_audio.reset();
  switch (m_audioType) {
    case AVFILE_AUDIO_TYPE_AVI:
      m_audio = std::make_unique<CADECG726>(m_audioSubType != 0 ? m_audioSubType : 1, 0);
      break;
    case AVFILE_AUDIO_TYPE_ADPCM:
      m_audio = std::make_unique<CADECAdpcm>(0);
      break;
    case 4:
    case AVFILE_AUDIO_TYPE_G711A:
    case AVFILE_AUDIO_TYPE_G711U:
      m_audio = std::make_unique<CADECG711>(m_audioSubType, 0, m_audioType);
      break;
    case AVFILE_AUDIO_TYPE_GENERAL:
      m_audio = std::make_unique<CADecff>(m_audioType);
      break;
    default:
      break;
  }
  // Dropping a decoder that did not start gives AudioDecoderForFrame the chance to try another.
  if (m_audio && !m_audio->Init()) {
    GetLogFile()->WriteLog(kLogError, "CSrcFile::CreateAudioDecoder: type %d not opened, file:%s", m_audioType,
                           m_path.c_str());
    m_audio.reset();
  }
}

// Returns the decoder already made, or tries to make one from this frame. May return null, and
// then the next audio frame tries again.
CADEC* CSrcFile::AudioDecoderForFrame(const uint8_t* data, int length) {
  if (m_audio) return m_audio.get();
  // The old writer was made while there was no decoder, so Read has to build a new one with the
  // decoder found here.
  m_audioWriter.reset();
  m_audio.reset(CreateAudioDecoderByFrame(m_audioType, data, length, false));
  if (m_audio && !m_audio->Init()) m_audio.reset();
  return m_audio.get();
}

// The first rewind starts the warm-up at the first frame with a fresh decoder. The second gives
// back the frames the warm-up consumed, so that the conversion does not miss them.
void CSrcFile::PrepareDecoders() {
  CreateVideoDecoder(m_videoParam.szCodec);
  CreateAudioDecoder();
  Rewind();
  WarmUp();
  Rewind();
}

// True when a picture came out. False is no error by itself, since a decoder may hold a picture
// back; Read simply goes on to the next frame.
bool CSrcFile::Decode(const AVFILEFrame_S& frame) {
  if (!m_video || !frame.pData || frame.nLength <= 0) return false;
  uint32_t low, high;
  SplitTime(frame.llTime, &low, &high);
  if (frame.nFrameType == AVFILE_FRAME_PICTURE_KEY || frame.nFrameType == AVFILE_FRAME_PICTURE) {
    const int w = m_videoParam.nWidth;
    const int h = m_videoParam.nHeight;
    // The picture is Y, then U and V at a quarter of the size each. At 352 x 288, Y takes 101376
    // bytes, U starts there, V at 126720, and the frame needs 152064 bytes. The 64-bit product
    // keeps large sizes from overflowing.
    const int64_t luma = static_cast<int64_t>(w) * h;
    if (w <= 0 || h <= 0 || frame.nLength < luma * 3 / 2) return false;
    return m_video->OnPicture(w, h, frame.pData, w, frame.pData + luma, frame.pData + luma + luma / 4, w / 2,
                              frame.nFrameType, low, high) != 0;
  }
  int tampered = 0;
  if (m_video->DecodeFrame(frame.nFrameType, frame.pData, frame.nLength, low, high, &tampered) != 0) {
    if (frame.nFrameType == AVFILE_FRAME_VIDEO_KEY) m_codecChecked = true;
    return true;
  }
  // The codec is questioned once per file, at a key frame; after that a missing picture is just a
  // missing picture.
  if (m_codecChecked || frame.nFrameType != AVFILE_FRAME_VIDEO_KEY) return false;
  // The first key frame gave no picture: the stream, not the label, names
  // the decoder. A unit that names no codec (an access-unit delimiter, SEI)
  // leaves the label's decoder, which may only be holding the picture back.
  m_codecChecked = true;
  const int wanted = ChooseVideoKind(m_video->GetKind(), frame.pData, frame.nLength);
  // The range test also guards the index into kTexts, so the order of the texts has to match the
  // values of the kinds.
  if (wanted == m_video->GetKind() || wanted < kVideoKindH264 || wanted > kVideoKindMpeg4) return false;
  static const char* const kTexts[] = {"H264", "H265", "MPEG4"};
  GetLogFile()->WriteLog(kLogInfo, "CSrcFile::Decode: the stream is %s, not %s, file:%s", kTexts[wanted],
                         m_videoParam.szCodec, m_path.c_str());
  // The same key frame is decoded again by the new decoder, as the frames after it depend on it.
  CreateVideoDecoder(kTexts[wanted]);
  return m_video->DecodeFrame(frame.nFrameType, frame.pData, frame.nLength, low, high, &tampered) != 0;
}

// Feeds the decoder until the first picture, so that a wrong codec label shows up while the file
// is still being opened. kWarmUpFrames limits all frames read, audio and side data included.
void CSrcFile::WarmUp() {
  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  for (int i = 0; i < kWarmUpFrames && m_file->ReadFrame(&frame, &second) == 0; ++i) {
    if (!IsVideoKind(frame.nFrameType)) continue;
    if (Decode(frame)) break;
  }
}

void CSrcFile::ComputeBitRate() {
  if (m_fileSize <= 0 || m_fileInfo.nDuration <= 0) return;
  // Whole seconds, so that a duration under one second cannot divide by zero.
  const int64_t seconds = std::max<int64_t>(1, m_fileInfo.nDuration / 1000);
  // 90000000 bytes over 60500 ms count as 60 seconds and give 12000000 bits per second. The cap
  // keeps the result within an int.
  m_bitRate = static_cast<int>(std::min<int64_t>(m_fileSize * 8 / seconds, INT32_MAX));
  AVFILEAudioParam_S audio{};
  if (m_hasAudio && GetAudioParam(&audio) == 0 && audio.nExtra > 0) {
    m_audioBitRate = audio.nExtra * 1024;
    // The audio's share is taken off, leaving the video's rate: with nExtra at 128 that is 131072,
    // so 12000000 becomes 11868928. A share as large as the whole is not subtracted, which keeps
    // the rate above zero.
    if (m_audioBitRate < m_bitRate) m_bitRate -= m_audioBitRate;
  }
}

// Missing values are filled in even when the plug-in's query fails, so a caller can use the output
// but must check the result to know whether it is real. With no file or no output pointer it
// returns 1 and writes nothing.
int CSrcFile::GetAudioParam(AVFILEAudioParam_S* out) {
  if (!out || !m_file) return 1;
  AVFILEAudioParam_S param{};
  const int result = m_file->GetAudioParam(&param);
  if (param.nChannels <= 0) param.nChannels = 1;
  if (param.nSampleRate <= 0) param.nSampleRate = 8000;
  if (param.nBitsPerSample <= 0) param.nBitsPerSample = 16;
  if (param.nFormat <= 0) param.nFormat = 1;
  if (param.nExtra <= 0) param.nExtra = 128;
  *out = param;
  return result;
}

void CSrcFile::SetOutputAudioFormat(int format) {
  m_outputAudioFormat = format;
  m_decodeAudio = 1;
  AVFILEAudioParam_S param{};
  // Asks the plug-in directly, because GetAudioParam would fill in format 1 for an unknown one and
  // could make it look like a match. Without a sure match the audio is decoded.
  if (m_file && m_file->GetAudioParam(&param) == 0 && param.nFormat == format) m_decodeAudio = 0;
}

// Sets where progress counts from and does not move the read position. Zero, a negative value or
// one past the duration leaves the begin unchanged.
void CSrcFile::SetBegin(int ms) {
  if (ms > 0 && ms <= m_fileInfo.nDuration) m_rangeBegin = m_fileInfo.llFirstTime + static_cast<int64_t>(ms) * 1000;
}

void CSrcFile::SetEnd(int ms) {
  if (ms > 0 && ms < m_fileInfo.nDuration) {
    m_rangeEnd = m_fileInfo.llFirstTime + static_cast<int64_t>(ms) * 1000;
    // With a duration of 60000 ms, an end at 50000 gets the extra kEndSlackUs, while one at 58000
    // is kept exactly, being within three seconds of the file's end.
    if (static_cast<int64_t>(ms) + 3000 < m_fileInfo.nDuration) m_rangeEnd += kEndSlackUs;
  } else if (ms > 0) {
    // An end at the duration is the file's last second, which the range keeps.
    m_rangeEnd = m_fileInfo.llFirstTime + static_cast<int64_t>(m_fileInfo.nDuration) * 1000 + kLastSecondUs;
  }
}

// The offset counts from the file's first time. The return value is the time actually reached,
// which can differ from the one asked for because the seek lands on an I-frame.
int64_t CSrcFile::SeekTo(int offsetMs) {
  if (offsetMs <= 0) {
    Rewind();
    return m_currentTime;
  }
  m_ended = 0;
  m_draining = false;
  const int64_t reached = m_file->SeekIFrameAndGetPts(m_fileInfo.llFirstTime + static_cast<int64_t>(offsetMs) * 1000);
  if (m_video) m_video->RequestReset(1);
  // A plug-in that cannot seek answers 1 or less: start from the begin.
  if (reached <= 1) {
    Rewind();
    return m_currentTime;
  }
  m_currentTime = reached;
  return reached;
}

void CSrcFile::CopyRaw(const AVFILEFrame_S& frame) {
  // m_raw has a fixed size from OpenFile on, so a longer frame is cut to kRawFrameBytes.
  const int n = std::clamp(frame.nLength, 0, kRawFrameBytes);
  if (n > 0 && frame.pData) memcpy(m_raw.data(), frame.pData, static_cast<size_t>(n));
  m_rawLength = n;
}

// Calls back at once, or keeps a copy until FlushAudio when audio is held. The copy is needed
// because the data may lie in m_pcm, which the next frame overwrites.
void CSrcFile::HandAudio(const uint8_t* data, int length, uint32_t timeLow, uint32_t timeHigh) {
  if (!m_holdAudio) {
    m_audioCallback(data, length, timeLow, timeHigh, m_audioUser);
    return;
  }
  // Stores an offset and not a pointer, since the byte buffer may move as it grows. It must be
  // taken before the insert below.
  m_heldAudio.push_back({m_heldBytes.size(), length, timeLow, timeHigh});
  m_heldBytes.insert(m_heldBytes.end(), data, data + length);
}

// Delivers the held pieces in the order they came, then empties the store. Without a callback they
// are dropped.
void CSrcFile::FlushAudio() {
  if (m_audioCallback)
    for (const HeldAudio& a : m_heldAudio)
      m_audioCallback(m_heldBytes.data() + a.at, a.length, a.low, a.high, m_audioUser);
  m_heldAudio.clear();
  m_heldBytes.clear();
}

void CSrcFile::DeliverAudio(const uint8_t* frame, int length, uint32_t timeLow, uint32_t timeHigh) {
  if (!m_audioCallback || !frame || length <= 0) return;
  // Without a decoder, or when the output takes the source's own format, the frame is passed on as
  // it is.
  if (!m_decodeAudio || !m_audio) {
    HandAudio(frame, length, timeLow, timeHigh);
    return;
  }
  // Room for the largest voice frame the kit decodes.
  const size_t bytes = std::max<size_t>(static_cast<size_t>(length) * 4, HI_VOICE_MAX_SAMPLES * 2);
  if (m_pcm.size() < bytes) m_pcm.resize(bytes);
  if (m_audio->GetDecodeMode() == kAudioDecodeBuffer) {
    int size = static_cast<int>(m_pcm.size());
    if (m_audio->DecodeBuffer(frame, length, m_pcm.data(), &size) && size > 0)
      HandAudio(m_pcm.data(), size, timeLow, timeHigh);
    return;
  }
  // This mode counts in 16-bit units: a 164-byte frame goes in as 82, and 160 samples coming back
  // are handed on as 320 bytes.
  int samples = length / 2;
  if (m_audio->DecodeVoiceFrame(frame, reinterpret_cast<int16_t*>(m_pcm.data()), &samples) && samples > 0)
    HandAudio(m_pcm.data(), samples * 2, timeLow, timeHigh);
}

void CSrcFile::SideToWriter(const AVFILEFrame_S& frame, CFileWriter* writer) {
  if (!writer || !frame.pData || frame.nLength <= 4) return;
  const uint8_t* data = frame.pData;
  const size_t length = static_cast<size_t>(frame.nLength);
  uint16_t flags = 0;
  memcpy(&flags, data, sizeof(flags));
  // The wall clock is the recording's start plus whole seconds, so a frame 2500000 us after the
  // first time is shown 2 seconds after the start.
  const int64_t seconds = (frame.llTime - m_fileInfo.llFirstTime) / 1000000;
  const lunoq::SystemTime wall = AddSecondsToTime(m_fileInfo.stStart, static_cast<int32_t>(seconds));
  // The GPS section first, so that a line shows the speed of the status
  // sections before it; then the sensors and the status.
  static const uint16_t kOrder[] = {SIDEDATA_GPS, SIDEDATA_GSENSOR, SIDEDATA_STATUS};
  for (uint16_t flag : kOrder) {
    uint8_t section[64];
    const size_t size = SideDataSectionSize(flag);
    if (!GetSideDataSection(data, length, flag, section, sizeof(section))) continue;
    // The speed is noted even if the writer does not take status sections, because Write gets this
    // object and FormatSpeed reads the value from it.
    if (flag == SIDEDATA_STATUS) {
      ST_BFrameStatus status;
      memcpy(&status, section, sizeof(status));
      m_speed = status.speed / 10;
      // One unit for the whole file: the recorder's setting at its begin.
      if (!m_speedUnitKnown) {
        m_speedInMiles = status.SpeedUnit;
        m_speedUnitKnown = true;
      }
    }
    // Each point once and in time: a section no later than the track's last is left out.
    if ((writer->SectionMask() & flag) && (flag != SIDEDATA_GPS || writer->TakeTime(frame.llTime)))
      writer->Write(flag, section, static_cast<int>(size), frame.llTime, &wall, this);
  }
}

// Tells whether the file has a GPS section and learns the speed unit before any track is written.
// It reads until both are found or the file ends, and loses the read position: the file is rewound
// afterwards.
bool CSrcFile::ProbeTrack() {
  if (!m_file) return false;
  bool gps = false;
  m_file->SeekBegin();
  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  while ((!gps || !m_speedUnitKnown) && m_file->ReadFrame(&frame, &second) == 0) {
    if (frame.nFrameType != AVFILE_FRAME_SIDEDATA || !frame.pData || frame.nLength <= 4) continue;
    uint8_t section[64];
    if (GetSideDataSection(frame.pData, static_cast<size_t>(frame.nLength), SIDEDATA_GPS, section, sizeof(section)))
      gps = true;
    if (!m_speedUnitKnown && GetSideDataSection(frame.pData, static_cast<size_t>(frame.nLength), SIDEDATA_STATUS,
                                                section, sizeof(section))) {
      ST_BFrameStatus status;
      memcpy(&status, section, sizeof(status));
      m_speedInMiles = status.SpeedUnit;
      m_speedUnitKnown = true;
    }
  }
  Rewind();
  return gps;
}

bool CSrcFile::DrainVideo() {
  auto* ffmpeg = dynamic_cast<CVDECH264*>(m_video.get());
  // Other decoders have nothing to drain here, so for them the file ends at once.
  if (!ffmpeg) return false;
  // Each held picture takes one frame interval after the picture before.
  const int64_t interval = m_frameRate > 0 ? std::llround(1000000.0 / m_frameRate) : 40000;
  // At 25 fps the interval is 40000 us, so a picture held after 1000000 gets 1040000. Comparing
  // before adding avoids a signed overflow. The new time is stored only once a picture has come
  // out.
  const int64_t t = m_currentTime > INT64_MAX - interval ? INT64_MAX : m_currentTime + interval;
  uint32_t low, high;
  SplitTime(t, &low, &high);
  if (!ffmpeg->DrainOne(AVFILE_FRAME_VIDEO, low, high)) return false;
  m_currentTime = t;
  m_lastKind = AVFILE_FRAME_VIDEO;
  return true;
}

// True means one new frame: a picture in the decoder, or raw bytes in m_raw when nothing was
// decoded. False means there is no file or its end has been reached. A negative kindFilter lets
// every kind through; any other value drops all the rest, audio included.
bool CSrcFile::Read(bool audioOn, bool decode, int kindFilter, CFileWriter* writer) {
  if (!m_file || m_ended) return false;
  // At the end of the frames to convert, the pictures the decoder still
  // holds (reordered B-frames) come one a call before the end.
  if (m_draining) {
    if (DrainVideo()) return true;
    m_draining = false;
    m_ended = 1;
    return false;
  }
  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  int pastEnd = 0;
  while (m_file->ReadFrame(&frame, &second) == 0) {
    // Kept as the stand-by time for audio frames that carry none.
    if (frame.llTime != 0) m_lastReadTime = frame.llTime;
    const int kind = frame.nFrameType;
    if (kindFilter >= 0 && kind != kindFilter) continue;
    if (kind == AVFILE_FRAME_AUDIO) {
      if (!audioOn || !m_audioCallback || frame.nLength <= 0) continue;
      // Audio past the range end is not part of the conversion.
      if (m_rangeEnd != 0 && frame.llTime != 0 && frame.llTime >= m_rangeEnd) continue;
      // The decoder has to be fetched before the writer is checked, since making a new decoder
      // discards the old writer.
      CADEC* decoder = AudioDecoderForFrame(frame.pData, frame.nLength);
      if (!m_audioWriter) m_audioWriter = std::make_unique<MyAudioFrameWriter>(this, decoder, m_audioType);
      m_audioWriter->WriteFrames(frame.nAudioSubFlag, frame.pData, frame.nLength,
                                 frame.llTime != 0 ? frame.llTime : m_lastReadTime);
      continue;
    }
    if (!IsVideoKind(kind) && kind != AVFILE_FRAME_SIDEDATA) continue;
    if (m_rangeEnd != 0 && frame.llTime >= m_rangeEnd) {
      // One frame past the end does not stop the reading, so frames stored slightly out of order
      // are still found. The count covers the whole call, not just frames in a row.
      if (++pastEnd >= kPastEndFrames) break;
      continue;
    }
    if (kind == AVFILE_FRAME_SIDEDATA && writer) {
      // An export takes only whole side-data frames with a track section.
      uint16_t flags = 0;
      if (frame.nLength > 4) memcpy(&flags, frame.pData, sizeof(flags));
      if (!(flags & (SIDEDATA_GPS | SIDEDATA_GSENSOR | SIDEDATA_STATUS))) continue;
      SideToWriter(frame, writer);
    }
    if (decode && m_reencode && IsVideoKind(kind)) {
      // No picture yet, so the loop feeds the decoder the next frame instead of returning.
      if (!Decode(frame)) continue;
    } else {
      CopyRaw(frame);
    }
    m_currentTime = frame.llTime;
    m_lastKind = kind;
    return true;
  }
  // Reached at the end of the file as well as at the end of the range. This call returns the first
  // held picture, and m_draining sends later calls straight to the rest.
  if (decode && m_reencode && DrainVideo()) {
    m_draining = true;
    return true;
  }
  m_ended = 1;
  return false;
}

bool CSrcFile::ReadNext(bool audioOn, int kindFilter) { return Read(audioOn, true, kindFilter, nullptr); }

// For exports: frames are copied without decoding and no audio is delivered.
bool CSrcFile::ReadNextSide(CFileWriter* writer, int kindFilter) { return Read(false, false, kindFilter, writer); }

// Jumps ahead when the file lags by more than kCatchUpSeekUs, and never backwards. If the seek
// fails the position stays, and the gap is closed by reading frame by frame.
void CSrcFile::CatchUp(int64_t t) {
  if (t - m_currentTime > kCatchUpSeekUs) {
    const int64_t reached = m_file->SeekIFrameAndGetPts(t);
    if (reached > 1) {
      m_currentTime = reached;
      m_ended = 0;
      m_draining = false;
      if (m_video) m_video->RequestReset(1);
    }
  }
}

// Reads at most one frame per call, so the file may still be behind t afterwards. The result says
// whether the file has more, not whether it caught up. A t of 0 reads a frame regardless of the
// position.
bool CSrcFile::SyncTo(int64_t t, bool audioOn, int kindFilter) {
  if (!m_file) return false;
  if (t != 0) {
    if (m_currentTime >= t) return !m_ended;
    CatchUp(t);
  }
  ReadNext(audioOn, kindFilter);
  return !m_ended;
}

// Follows the same rules as SyncTo, but steps with ReadNextSide.
bool CSrcFile::SyncToSide(int64_t t, CFileWriter* writer, int kindFilter) {
  if (!m_file) return false;
  if (t != 0) {
    if (m_currentTime >= t) return !m_ended;
    CatchUp(t);
  }
  ReadNextSide(writer, kindFilter);
  return !m_ended;
}

int CSrcFile::CopyPicture(uint8_t* y, int* yStride, uint8_t* u, uint8_t* v, int* uvStride) {
  if (!m_video) return 0;
  return m_video->CopyScaledPlanes(y, yStride, u, v, uvStride, 0);
}

// A range from 10 s to 20 s with the position at 15 s gives 0.5. The value is not clamped: it is
// negative while the position lies before the begin. An empty range gives 0.
double CSrcFile::GetProgress() const {
  const int64_t span = m_rangeEnd - m_rangeBegin;
  if (span <= 0) return 0;
  return static_cast<double>(m_currentTime - m_rangeBegin) / static_cast<double>(span);
}

std::string CSrcFile::FormatSpeed(int divisor) const {
  if (divisor <= 0) return "0 km/h";
  char text[48];
  // m_speed is in kilometres for both units and is converted here: 80 with a divisor of 1 prints
  // 50.00 for miles and 80.00 otherwise.
  if (m_speedInMiles) snprintf(text, sizeof(text), "%.2f mp/h", m_speed / 1.6 / divisor);
  else snprintf(text, sizeof(text), "%.2f km/h", static_cast<double>(m_speed) / divisor);
  return text;
}
