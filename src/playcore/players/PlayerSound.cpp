// The channel player's sound: the wave format and audio decoder chosen at
// open, audio frames cut into decoder frames for the wave output, and the
// sound switched on, off and paused; also the channel's information reads.
#include <strings.h>

#include <cstring>

#include "helper/LogFile.h"
#include "platform/Path.h"
#include "playcore/players/MulPlay.h"
#include "playcore/players/Player.h"
#include "playcore/codecs/VideoDecoders.h"

namespace {

// Hands every cut piece to the channel's audio list as an audio frame.
class CChannelAudioWriter : public CAudioFrameWriter {
 public:
  // The list is borrowed, not owned, so it must outlive the writer.
  CChannelAudioWriter(CFrameList* list, CADEC* decoder, int audioType, bool voiceKitFlag)
      : CAudioFrameWriter(decoder, audioType, voiceKitFlag), m_list(list) {}

 protected:
  void WriteFrame(const uint8_t* frame, int length, uint32_t ptsLow, uint32_t ptsHigh) override {
    FrameHeader header;
    header.kind = AVFILE_FRAME_AUDIO;
    header.length = length;
    // The halves are joined as unsigned values, so that a set top bit in the low half is not
    // sign-extended into the high one. High 1 and low 2 give 4294967298.
    header.pts = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
    m_list->PushBack(header, frame);
  }

 private:
  CFrameList* m_list;
};

}  // namespace

void CPlayer::ReadAudioParams() {
  AVFILEAudioParam_S audio{};
  // When the source gives no audio parameters, m_audioParam keeps the values it had.
  if (m_source && m_source->GetAudioParam(&audio) == 0) {
    m_audioParam[0] = audio.nChannels;
    m_audioParam[1] = audio.nSampleRate;
    m_audioParam[2] = audio.nBitsPerSample;
    m_audioParam[3] = audio.nFormat;
    m_audioParam[4] = audio.nExtra;
  }
}

void CPlayer::OpenSound() {
  // The flag is set before any decoder is made because both the audio writer and the choice of a
  // decoder by frame use it later.
  m_isWav = lunoq::LowerExtension(m_path) == ".wav";
  AVFILEWaveFormat_S format{};
  int frameBytes = 0;
  m_audioType = 0;
  m_audioSubType = 0;
  GetLogFile()->WriteLog(kLogInfo, "CPlayer::OpenFile before call GetWaveFormat , default m_nAudioType=%d",
                         m_audioType);
  // Plug-ins fill the whole 20-byte field the 18-byte record is carried in.
  uint8_t field[AVFILE_WAVE_FORMAT_FIELD] = {};
  // The type fields are passed by address and may have been written even when the call fails, so a
  // failure sets both back to 0.
  if (m_source->GetWaveFormat(reinterpret_cast<AVFILEWaveFormat_S*>(field), &frameBytes, &m_audioType,
                              &m_audioSubType) != 0) {
    m_audioType = 0;
    m_audioSubType = 0;
  }
  // Only the size of the record is copied out of the larger field, which leaves the padding bytes
  // behind.
  memcpy(&format, field, sizeof(format));
  GetLogFile()->WriteLog(kLogInfo, "CPlayer::OpenFile GetWaveFormat return m_nAudioType=%d", m_audioType);
  // The ADPCM and AVI codes are decoded as the default kind.
  if (m_audioType == AVFILE_AUDIO_TYPE_ADPCM || m_audioType == AVFILE_AUDIO_TYPE_AVI) m_audioType = 0;
  GetLogFile()->WriteLog(kLogInfo, "CPlayer::CreateAVDEC m_nAudioType= %d", m_audioType);
  // The decoder is created and initialised in a local, outside the lock. Other threads therefore
  // see either the former pointer or one whose Init succeeded, and do not wait for Init.
  std::unique_ptr<CADEC> decoder(CreateAudioDecoderByType(m_audioType, m_audioSubType));
  if (decoder && !decoder->Init()) {
    // The first audio frame chooses one instead.
    GetLogFile()->WriteLog(kLogError, "CPlayer::OpenFile: audio decoder of type %d did not open, chn=%d", m_audioType,
                           m_channel);
    decoder.reset();
  }
  {
    CAutoLock guard(&m_audioDecoderLock);
    m_audioDecoder = std::move(decoder);
  }
  if (!m_sound) return;
  m_sound->SetWaveFormat(format, frameBytes);
  m_sound->SetAudioList(&m_audioList);
  // This may be null, when no decoder could be made or its Init failed; the chooser set next then
  // supplies one from the first audio frame.
  m_sound->SetDecoder(AudioDecoder());
  m_sound->SetDecoderChooser(
      [this](const uint8_t* frame, int length) { return ChooseAudioDecoderByFrame(frame, length); });
}

void CPlayer::CloseSound() {
  // The order matters: the wave output is stopped and loses its decoder pointer first, then the
  // writer built on that decoder goes, and the decoder itself is destroyed last.
  if (m_sound) {
    m_sound->Stop();
    m_sound->SetDecoder(nullptr);
  }
  m_soundOn = 0;
  m_wavePlaying = false;
  m_audioWriter.reset();
  m_writerDecoder = nullptr;
  m_audioList.Clear();
  CAutoLock guard(&m_audioDecoderLock);
  m_audioDecoder.reset();
}

CADEC* CPlayer::AudioDecoder() {
  // The lock covers only the reading of the pointer. The channel keeps ownership, so the result is
  // valid until OpenSound replaces the decoder or CloseSound destroys it.
  CAutoLock guard(&m_audioDecoderLock);
  return m_audioDecoder.get();
}

// Called on the wave thread for the first audio frame when the channel has no
// decoder; the wave output opens what it is given.
CADEC* CPlayer::ChooseAudioDecoderByFrame(const uint8_t* frame, int length) {
  CAutoLock guard(&m_audioDecoderLock);
  // A decoder that already exists is returned as it is, so a repeated call neither replaces nor
  // frees one in use.
  if (m_audioDecoder) return m_audioDecoder.get();
  m_audioDecoder.reset(CreateAudioDecoderByFrame(m_audioType, frame, length, m_isWav));
  return m_audioDecoder.get();
}

void CPlayer::QueueAudio(const AVFILEFrame_S& frame) {
  if (!m_sound) return;
  CADEC* decoder = AudioDecoder();
  // The writer is tied to the decoder it was built with. When the channel opened without a decoder
  // and the wave thread chose one later, the pointer differs from m_writerDecoder and the writer
  // is rebuilt for the new decoder.
  if (!m_audioWriter || decoder != m_writerDecoder) {
    m_audioWriter = std::make_unique<CChannelAudioWriter>(&m_audioList, decoder, m_audioType, m_isWav);
    m_writerDecoder = decoder;
  }
  // A frame time of 0 counts as no time, and the channel's m_lastPts is used instead.
  const int64_t pts = frame.llTime != 0 ? frame.llTime : m_lastPts;
  m_audioWriter->WriteFrames(frame.nAudioSubFlag, frame.pData, frame.nLength, pts);
}

void CPlayer::TrimIdleAudio() {
  // While the wave output plays, the list is left alone here. Otherwise audio is dropped up to the
  // current picture's time, so the list does not grow during silent playing.
  if (!m_wavePlaying.load()) m_audioList.DropThrough(static_cast<uint64_t>(m_currentPts.load()));
}

int CPlayer::PlaySound() {
  if (m_soundOn.load()) return 1;
  // m_soundOn records that sound is wanted, m_wavePlaying that the output runs. At any rate other
  // than 0 only the first is set, and SetSoundRunning can start the output later.
  if (m_group->GetPlayRate() == 0) {
    // Audio older than the clock's target is dropped before Play, so the sound joins at the
    // present time and not with a backlog.
    m_audioList.DropThrough(static_cast<uint64_t>(GetTargetPts()));
    if (m_sound) m_sound->Play();
    m_wavePlaying = true;
  }
  m_soundOn = 1;
  return 0;
}

int CPlayer::StopSound() {
  if (!m_soundOn.load()) return 1;
  if (m_sound) m_sound->Stop();
  m_wavePlaying = false;
  m_soundOn = 0;
  return 0;
}

void CPlayer::PauseSound(int pause) {
  HoldGuard hold(this);
  // The clearing is queued for the channel thread instead of done here, and it is queued whether
  // or not the sound is on.
  m_commands.Push(Cmd{CMD_CLEAR_AUDIO, 0, 0, 0});
  if (m_soundOn.load() && m_sound) m_sound->Pause(pause);
}

void CPlayer::SetSoundRunning(bool run) {
  // A rate change must not start a channel whose sound is off, so m_wavePlaying also stays as it
  // is in that case.
  if (!m_soundOn.load() || !m_sound) return;
  if (run) {
    m_audioList.DropThrough(static_cast<uint64_t>(GetTargetPts()));
    m_sound->Play();
  } else {
    m_sound->Stop();
  }
  m_wavePlaying = run;
}

// Only the low 16 bits reach the output: 0x12345 becomes 0x2345. Without a sound object the call
// answers 1.
int CPlayer::SetVolume(int volume) { return m_sound ? m_sound->SetVolume(volume & 0xffff) : 1; }

int CPlayer::GetVideoParam(AVFILEVideoParam_S* out) {
  if (!out) return 1;
  *out = m_videoParam;
  // Before a decoder is known, the caller gets the file's own values unchanged, and the call still
  // succeeds.
  if (!m_output || m_output->DecoderKind() < 0) return 0;
  int width = 0;
  int height = 0;
  m_output->GetPictureSize(&width, &height);
  // One missing dimension replaces both, so the pair comes from one source: a file saying 1920 x 0
  // gets the decoder's width as well as its height.
  if (out->nWidth == 0 || out->nHeight == 0) {
    out->nWidth = width;
    out->nHeight = height;
  }
  const int kind = m_output->DecoderKind();
  const bool textH265 = strcasecmp(out->szCodec, "h265") == 0;
  // The decoder's kind wins over the file's text. Text "h265" with an H264 decoder becomes "H264",
  // while any other text is kept as long as the decoder is H264.
  if ((textH265 && kind != kVideoKindH265) || (!textH265 && kind != kVideoKindH264)) {
    static const char* const kNames[] = {"H264", "H265", "MPEG4"};
    // The whole field is zeroed first, so nothing of a longer former name remains behind the new
    // one.
    memset(out->szCodec, 0, sizeof(out->szCodec));
    strcpy(out->szCodec, kNames[kind >= 0 && kind <= 2 ? kind : 0]);
  }
  return 0;
}

void CPlayer::GetVideoSize(int* width, int* height) {
  // The default pair is replaced only as a whole, when both decoded dimensions are positive;
  // either out pointer may be null.
  int w = 352;
  int h = 288;
  int decodedWidth = 0;
  int decodedHeight = 0;
  // Until the decoder has a picture, the size is the one the displayers start with.
  if (m_output && m_output->GetPictureSize(&decodedWidth, &decodedHeight) && decodedWidth > 0 && decodedHeight > 0) {
    w = decodedWidth;
    h = decodedHeight;
  }
  if (width) *width = w;
  if (height) *height = h;
}

int CPlayer::GetAudioParam(int* out) {
  if (!out) return 1;
  // The caller's array must have room for five ints, as the whole of m_audioParam is copied.
  memcpy(out, m_audioParam, sizeof(m_audioParam));
  return 0;
}
