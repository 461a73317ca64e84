/*
 * Opens one recording through a CRecReader and hands its chunks out as frames. OpenFile sets up
 * what the other calls rely on: the encryption state, the matched password, the audio type and the
 * facts about the file; until it succeeds, reading and seeking do nothing. ReadFrame loads a
 * payload into m_pFrameBuffer through ReadChunk, moves the reader on to the next header and lets
 * Deliver describe the loaded chunk. The frame points into that buffer, so its data lasts only
 * until the next read or the end of this object.
 */
#include "datcore/FileDat.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "helper/LogFile.h"
#include "platform/ProfileFile.h"
#include "recplug_common/PasswordBlock.h"
#include "recplug_dat/FileSearchDat.h"
#include "datcore/RecFolderLog.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr size_t kTerminalTextChars = sizeof(AVFILETerminalInfo_S::szText[0]) - 1;

// Limits the value instead of letting the cast wrap: a span of 30 days is 2592000000 ms and comes
// out as 2147483647.
int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Copies a recorder text of a fixed field (not always terminated) into a
// terminal text, cut to 19 characters.
void CopyTerminalText(char (&out)[20], const char* field, size_t fieldSize) {
  // strnlen stops at fieldSize, so a field without a terminator is not read past its end.
  const size_t n = std::min(strnlen(field, fieldSize), kTerminalTextChars);
  std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace

CFileDat::CFileDat(CFileSearchDat* search) : CFileDat(search, "CFileDat") {}

// Both buffers have the same size, so side data converted into the second one can be copied back
// over the payload in the first.
CFileDat::CFileDat(CRecSearch* search, const char* className)
    : m_pSearch(search),
      m_pszClassName(className),
      m_pFrameBuffer(new uint8_t[kFrameBufferBytes]),
      m_pSideBuffer(new uint8_t[kFrameBufferBytes]),
      m_nSideCapacity(kFrameBufferBytes) {}

CFileDat::~CFileDat() { m_reader.Close(); }

bool CFileDat::OpenReader(CRecReader* reader, const char* path) { return reader->Open(path); }

// The outputs are written only when a record is found; on false the caller keeps its own values.
bool CFileDat::LookUpRecord(const char* path, uint32_t* channel, bool* alarm) {
  RecLogRecord record{};
  if (!m_pSearch || !GetRecFolderLog()->LookUp(path, &record)) return false;
  *channel = record.channel;
  *alarm = IsAlarmRecordType(record.typeMask);
  return true;
}

int CFileDat::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) {
  // The state of the former file is dropped first, so every failing return below leaves the object
  // closed and without a matched password.
  m_reader.Close();
  m_bOpened = 0;
  m_bPasswordMatched = 0;
  std::memset(m_szPassword, 0, sizeof m_szPassword);
  m_chunk = DatChunk{};
  if (!path) return AVFILE_FAIL;
  CopyBounded(m_szPath, sizeof m_szPath, path);
  if (!OpenReader(&m_reader, path)) return AVFILE_FAIL;

  const std::string settings = m_pSearch ? m_pSearch->SettingsPath() : std::string();
  const int encryptFlag = lunoq::profile::GetInt("CONFIG", "FILE_ENCRYPT_FLAG_VALUES", 0, settings);
  // The setting overrides what the reader found in the file; any value but these two, such as the
  // default 0, leaves it alone. This must come before the password check, which asks
  // IsEncrypted(): with kEncryptFlagNever no password is demanded.
  if (encryptFlag == kEncryptFlagNever) m_reader.SetEncrypted(false);
  if (encryptFlag == kEncryptFlagAlways) m_reader.SetEncrypted(true);

  if (checkPassword && m_reader.IsEncrypted()) {
    const int match = CheckStoredPassword(m_reader.ExtInfo().byPasswordBlock, passwords, count);
    if (match == kNoPasswordMatch) {
      m_reader.Close();
      // A code of its own lets the caller tell a missing or wrong password from a file that cannot
      // be opened.
      return AVFILE_NEED_PASSWORD;
    }
    const char* text = passwords[match].szPassword;
    // m_szPassword was zeroed above and is one byte longer than kPasswordChars, so the text stays
    // terminated even when it fills the whole field.
    std::memcpy(m_szPassword, text, strnlen(text, kPasswordChars));
    m_bPasswordMatched = 1;
  }
  m_bOpened = 1;

  // These defaults already fit G711U, which is why its case below changes nothing. The sub type
  // differs from 1 only for G726.
  m_nAudioType = AVFILE_AUDIO_TYPE_G711U;
  m_nAudioSubType = 1;
  switch (m_reader.AudioBlock().dwCodec) {
    case dat::kAudioG711A:
      m_nAudioType = AVFILE_AUDIO_TYPE_G711A;
      break;
    case dat::kAudioG726:
      m_nAudioType = AVFILE_AUDIO_TYPE_G726;
      m_nAudioSubType = 4;
      break;
    case dat::kAudioG711U:
      break;
    default:
      m_nAudioType = AVFILE_AUDIO_TYPE_GENERAL;
      break;
  }
  m_fileInfo.dFrameRate = static_cast<double>(m_reader.VideoBlock().dwFrameRate);

  const dat::DatFileHeader& header = m_reader.Header();
  // Both times are cut to whole seconds before they are subtracted: a recording from 1.9 s to 3.1
  // s gives 1 and 3, so its duration is 2000 ms and not 1200.
  const int64_t startSecond = header.llStartTime / kMicrosPerSecond;
  const int64_t endSecond = header.llEndTime / kMicrosPerSecond;
  m_fileInfo.stStart = lunoq::MicrosToUtc(startSecond * kMicrosPerSecond);
  // Whole seconds of 64-bit times: the difference in milliseconds cannot overflow.
  m_fileInfo.nDuration = ClampToInt32((endSecond - startSecond) * 1000);
  std::vector<int> channels;
  // The channel comes from several sources, and a later one wins: the caller's argument, the first
  // channel the search object knows for the file, the record in the folder log, and last the
  // channel byte in the file's extended info.
  m_fileInfo.nChannel =
      m_pSearch && m_pSearch->GetFileChannels(path, &channels) && !channels.empty() ? channels.front() : channel;
  m_fileInfo.nAlarm = 0;
  m_fileInfo.llFirstTime = startSecond * kMicrosPerSecond;
  m_fileInfo.llLastTime = endSecond * kMicrosPerSecond;

  uint32_t recordChannel = 0;
  bool alarm = false;
  if (LookUpRecord(path, &recordChannel, &alarm)) {
    // The cap keeps a large unsigned channel from turning negative in the cast.
    m_fileInfo.nChannel = static_cast<int32_t>(std::min<uint32_t>(recordChannel, INT32_MAX));
    if (alarm) m_fileInfo.nAlarm = 1;
  }

  if (m_reader.HasExtInfo()) {
    const dat::DatExtInfo& ext = m_reader.ExtInfo();
    // A channel byte out of range discredits the whole block: its encryption data and texts are
    // not taken either, but the file still opens with the channel found so far.
    if (ext.byChannel <= CRecSearch::kMaxChannel) {
      m_fileInfo.nChannel = ext.byChannel;
      m_encryptInfo = AVFILEEncryptInfo_S{};
      m_encryptInfo.byFlags = ext.byFlags;
      std::memcpy(m_encryptInfo.byPasswordBlock, ext.byPasswordBlock, sizeof m_encryptInfo.byPasswordBlock);
      CopyTerminalText(m_terminalInfo.szText[0], ext.szText1, sizeof ext.szText1);
      CopyTerminalText(m_terminalInfo.szText[1], ext.szText2, sizeof ext.szText2);
      CopyTerminalText(m_terminalInfo.szText[2], ext.szText3, sizeof ext.szText3);
      CopyTerminalText(m_terminalInfo.szText[3], ext.szText4, sizeof ext.szText4);
      CopyTerminalText(m_terminalInfo.szText[4], ext.szText5, sizeof ext.szText5);
      m_bHasTerminalInfo = 1;
    } else {
      GetLogFile()->WriteLog(kLogError, "%s::OpenFile: channel byte %u over %d ignored, file:%s", m_pszClassName,
                             ext.byChannel, CRecSearch::kMaxChannel, m_szPath);
    }
  }
  return AVFILE_OK;
}

// Closing a file that is not open, or closing twice, returns AVFILE_FAIL.
int CFileDat::CloseFile() {
  if (!m_bOpened) return AVFILE_FAIL;
  m_reader.Close();
  m_bOpened = 0;
  m_chunk = DatChunk{};
  return AVFILE_OK;
}

// Answers for the chunk read last, not for the whole file, so the result can change with each
// read.
int CFileDat::HasGPS() { return m_chunk.nKind == kDatChunkSideData ? 1 : 0; }

void CFileDat::GetVideoParam(AVFILEVideoParam_S* param) {
  if (!param || !m_bOpened) return;
  const dat::DatVideoBlock& video = m_reader.VideoBlock();
  param->nWidth = static_cast<int32_t>(std::min<uint32_t>(video.dwWidth, INT32_MAX));
  param->nHeight = static_cast<int32_t>(std::min<uint32_t>(video.dwHeight, INT32_MAX));
  param->dFrameRate = static_cast<double>(video.dwFrameRate);
  const char* codec = dat::IsH265Codec(video.dwCodec) ? "H265" : "H264";
  std::memcpy(param->szCodec, codec, std::strlen(codec) + 1);
}

void CFileDat::GetAudioParam(AVFILEAudioParam_S* param) {
  if (!param || !m_bOpened) return;
  param->nFormat = static_cast<int32_t>(m_reader.AudioBlock().dwCodec);
  param->nSampleRate = static_cast<int32_t>(m_reader.AudioBlock().dwRate);
}

// Loads the payload of the chunk the reader stands on. m_chunk is rebuilt each time, so nothing of
// the former chunk remains after a failed read, and nCapacity gives the reader the size of the
// buffer.
bool CFileDat::ReadChunk() {
  m_chunk = DatChunk{};
  m_chunk.pData = m_pFrameBuffer.get();
  m_chunk.nCapacity = kFrameBufferBytes;
  return m_reader.ReadPayload(&m_chunk) == kDatOk;
}

int CFileDat::Deliver(AVFILEFrame_S* frame) {
  uint8_t* data = m_pFrameBuffer.get();
  frame->llTime = m_chunk.llTime;
  frame->pData = data;
  frame->nLength = static_cast<int32_t>(m_chunk.nLength);
  frame->nAudioCodec = 0;
  frame->nAudioSubFlag = 0;
  switch (m_chunk.nKind) {
    case kDatChunkVideo:
      frame->nFrameType = m_chunk.bKey ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      break;
    case kDatChunkAudio:
      frame->nFrameType = AVFILE_FRAME_AUDIO;
      frame->nAudioCodec = AVFILE_DAT_AUDIO_CODEC;
      // Audio that begins with the bytes 00 01 gets flag 0, all other audio gets 1. The length
      // test keeps leftovers of an earlier payload from being compared when the chunk is shorter
      // than two bytes.
      frame->nAudioSubFlag = m_chunk.nLength >= 2 && data[0] == 0x00 && data[1] == 0x01 ? 0 : 1;
      break;
    case kDatChunkSideData: {
      frame->nFrameType = AVFILE_FRAME_SIDEDATA;
      const int64_t blockTime = RecorderSideDataTime(data, m_chunk.nLength);
      // A block time of 0 counts as no time, and the chunk's own time stays.
      if (blockTime != 0) frame->llTime = blockTime;
      size_t converted = 0;
      // If the conversion fails, the payload goes out unconverted with its original length.
      if (BuildSideDataFrame(data, m_chunk.nLength, m_pSideBuffer.get(), m_nSideCapacity, &converted) &&
          converted <= kFrameBufferBytes) {
        std::memcpy(data, m_pSideBuffer.get(), converted);
        frame->nLength = static_cast<int32_t>(converted);
      }
      break;
    }
    default:
      return AVFILE_FAIL;
  }
  // Decryption works in place in the frame buffer and covers key frames only. m_bPasswordMatched
  // is set only when OpenFile checked the password, so an encrypted file opened with checkPassword
  // 0 is delivered as stored.
  if (frame->nFrameType == AVFILE_FRAME_VIDEO_KEY && m_bPasswordMatched && m_reader.IsEncrypted()) {
    DecryptWithPassword(data, frame->nLength, m_szPassword);
  }
  return AVFILE_OK;
}

int CFileDat::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  if (!frame || !m_bOpened) return AVFILE_FAIL;
  // The payload has to be loaded before the step to the next header, since the reader then leaves
  // this chunk; Deliver works from m_chunk and the buffer alone.
  if (!ReadChunk()) return AVFILE_FAIL;
  // The chunk is delivered when the chain goes on from it with a valid
  // header, or ends at the end of the file; a link into space that holds no
  // valid chunk (a recording cut off while it was written) ends it unread.
  if (m_reader.ReadNextHeader() == kDatReadFailed) return AVFILE_FAIL;
  return Deliver(frame);
}

int CFileDat::ReadCurrentFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  if (!frame || !m_bOpened) return AVFILE_FAIL;
  // The cursor must stand on an entry of the index; before the first or past the last there is no
  // chunk to read.
  if (m_reader.Cursor() < 0 || m_reader.Cursor() >= m_reader.IndexCount()) return AVFILE_FAIL;
  if (!ReadChunk()) return AVFILE_FAIL;
  return Deliver(frame);
}

int CFileDat::SeekBegin() {
  if (!m_bOpened) return AVFILE_FAIL;
  return m_reader.Position(kDatPositionBegin) == kDatOk ? AVFILE_OK : AVFILE_FAIL;
}

int CFileDat::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  if (!m_bOpened) return AVFILE_FAIL;
  return m_reader.SeekKeyFrameToTime(time) == kDatOk ? AVFILE_OK : AVFILE_FAIL;
}

// The result is the time passed in, not that of the key frame reached, and it is the same when no
// file is open or the seek fails.
int64_t CFileDat::SeekIFrameAndGetPts(int64_t time) {
  if (m_bOpened) m_reader.SeekKeyFrameToTime(time);
  return time;
}

int CFileDat::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (!frame || !m_bOpened) return AVFILE_FAIL;
  // ReadFrame moves on after delivering, so the next forward step searches from the chunk behind
  // this key frame.
  if (m_reader.Position(kDatPositionNextKey) != kDatOk) return AVFILE_FAIL;
  return ReadFrame(frame, second);
}

int CFileDat::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (!frame || !m_bOpened) return AVFILE_FAIL;
  if (m_reader.Position(kDatPositionPrevKey) != kDatOk) return AVFILE_FAIL;
  // The reader stays on the key frame delivered, so the next backward step
  // goes on from it to the key frame before.
  return ReadCurrentFrame(frame, second);
}
