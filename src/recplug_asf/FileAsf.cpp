/*
 * Plays and writes ".264" recordings through asfcore handles. Opening creates a reader, takes the
 * first frame's time, copies and parses the private header and tries the caller's passwords on the
 * check data found there. Reading and stepping fetch one asfcore frame, convert it into a buffer
 * the object owns and free the original, so a delivered frame lasts only until the next
 * conversion. Conversion and seeking depend on the stream numbers, password and first time stored
 * at opening. The writer keeps one handle and a number per stream, and the search class supplies a
 * start time when the header has none.
 */
#include "recplug_asf/FileAsf.h"

#include <algorithm>
#include <cstring>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "recplug_asf/AsfBinding.h"

namespace {

// A text of up to `most` characters from a block field, NUL-terminated in `out`.
void CopyText(char* out, size_t outSize, const uint8_t* field, size_t most) {
  // One byte is kept back for the terminator, and the zero fill below clears the rest of the
  // field, so no earlier text stays behind a shorter one.
  const size_t n = std::min(outSize - 1, most);
  size_t len = 0;
  while (len < n && field[len]) ++len;
  std::memcpy(out, field, len);
  std::memset(out + len, 0, outSize - len);
}

// The bound covers a field filled to its last byte without a terminator.
size_t PasswordLength(const char* password) { return strnlen(password, sizeof(AVFILEPassword_S::szPassword) - 1); }

// Hour, minute and second have no lower test because ReadPrivateHeader passes values taken from
// unsigned bytes.
bool ValidStart(int month, int day, int hour, int minute, int second) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

}  // namespace

bool AsfPasswordMatches(const AsfPasswordCheck& check, const char* password) {
  const int n = check.nCompared;
  if (n <= 0 || n > 32 || !password) return false;
  const size_t length = PasswordLength(password);
  // An empty password would make i % length below a division by zero.
  if (length == 0) return false;
  const uint8_t* scrambled = check.byScrambled;  // runs on into nLast for n above 28
  bool anySet = false;
  for (int i = 0; i < n; ++i) anySet |= check.byCheck[i] != 0;
  if (!anySet) return false;
  for (int i = 0; i < n; ++i) {
    // The password repeats over the block and the subtraction wraps in 8 bits: with the password
    // "12", byte 2 is paired with '1' again, and a scrambled 0x10 less 0x31 gives 0xDF.
    const uint8_t trial = static_cast<uint8_t>(scrambled[i] - static_cast<uint8_t>(password[i % length]));
    if (trial != check.byCheck[i]) return false;
  }
  return true;
}

CFileAsf::CFileAsf(CRecSearch* search) : m_search(search), m_buffer(kFrameBufferBytes) {}

CFileAsf::~CFileAsf() { CloseFile(); }

int64_t CFileAsf::FrameMicros(int64_t asfMs) {
  // Also keeps the multiplication from overflowing. A frame at 12500 ms becomes 12,500,000 and,
  // less the offset, 2,500,000; one at 9000 ms lies before the offset and gives 0.
  if (asfMs <= 0 || asfMs > INT64_MAX / 1000) return 0;
  const int64_t t = asfMs * 1000;
  return t > kOffsetMicros ? t - kOffsetMicros : 0;
}

int CFileAsf::MatchPassword(const AVFILEPassword_S* passwords, int count) const {
  if (!passwords) return -1;
  for (int i = 0; i < count; ++i) {
    if (AsfPasswordMatches(m_check, passwords[i].szPassword)) return i;
  }
  return -1;
}

// Parses the copy in m_header, so OpenFile must fill that first; an empty copy fails both length
// tests and changes nothing.
void CFileAsf::ReadPrivateHeader(const char* path) {
  const int length = static_cast<int>(m_header.size());
  const uint8_t* h = m_header.data();
  if (length >= kPrivateTextBytes) {
    m_bHasTerminalInfo = 1;
    // Two layouts of the texts; the recorders whose file names begin with
    // "H" write the first one.
    const bool layoutA = !lunoq::FileNamePart(path).empty() && lunoq::FileNamePart(path)[0] == 'H';
    static constexpr size_t kA[4] = {8, 44, 64, 84};
    static constexpr size_t kB[4] = {8, 28, 48, 68};
    for (int i = 0; i < 4; ++i) CopyText(m_terminalInfo.szText[i], 20, h + (layoutA ? kA[i] : kB[i]), 19);
    // The fifth text may reach the end of the header, so its limit shrinks with it: in the first
    // layout a 108-byte header leaves 108 - 104 = 4 characters, one of 113 bytes or more the full
    // 9.
    CopyText(m_terminalInfo.szText[4], 20, h + (layoutA ? 104 : 88),
             std::min<size_t>(9, length - (layoutA ? 104 : 88)));
    // Must follow the copy above, whose zero fill would wipe it. Index 9 stays zero, so this byte
    // lies behind the terminator and does not show when the text is read as a string.
    if (!layoutA) m_terminalInfo.szText[4][10] = static_cast<char>(h[98]);
    // Read as signed, so bytes from 128 up turn negative and are refused below; 24 gives 2024.
    const int year = static_cast<int8_t>(h[1]);
    const int month = h[2], day = h[3], hour = h[4], minute = h[5], second = h[6];
    std::memset(&m_fileInfo.stStart, 0, sizeof m_fileInfo.stStart);
    // A date of all zeros, a negative year or a field out of range counts as no start time, and
    // the search object is asked for one instead.
    if ((year != 0 || month != 0 || day != 0) && year >= 0 && ValidStart(month, day, hour, minute, second)) {
      m_fileInfo.stStart.wYear = static_cast<uint16_t>(year + 2000);
      m_fileInfo.stStart.wMonth = static_cast<uint16_t>(month);
      m_fileInfo.stStart.wDay = static_cast<uint16_t>(day);
      m_fileInfo.stStart.wHour = static_cast<uint16_t>(hour);
      m_fileInfo.stStart.wMinute = static_cast<uint16_t>(minute);
      m_fileInfo.stStart.wSecond = static_cast<uint16_t>(second);
    } else if (m_search) {
      m_search->GetFileTime(path, &m_fileInfo.stStart);
    }
  }
  if (length < kPrivateSectionBytes) return;
  uint32_t sections = 0;
  std::memcpy(&sections, h + 108, sizeof sections);
  // The sections follow each other in the order of their flag bits: with both present the names
  // start at 116 and the check data at 296, with only the second flag the check data starts at
  // 116.
  size_t at = 116;
  if (sections & 1) {
    if (at + 180 <= static_cast<size_t>(length)) {
      m_bHasIOName = 1;
      for (int i = 0; i < 8; ++i) CopyText(m_ioName.szName[i], 20, h + at + 20 * i, 19);
    }
    // Advances even when the names did not fit, so the check data is never taken from the names'
    // space; the next length test then fails too.
    at += 180;
  }
  if ((sections & 2) && at + sizeof m_check <= static_cast<size_t>(length)) {
    std::memcpy(&m_check, h + at, sizeof m_check);
    m_bHasCheck = 1;
  }
}

// The reader stays open on AVFILE_NEED_PASSWORD as well as on AVFILE_OK; after AVFILE_FAIL it is
// closed.
int CFileAsf::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) {
  (void)channel;
  CloseFile();
  if (!path) return AVFILE_FAIL;
  CopyBounded(m_szPath, sizeof m_szPath, path);
  if (asfcore::CreateReader(&m_reader, path) != 0) {
    m_reader = 0;
    return AVFILE_FAIL;
  }
  // The begin time is the time of the file's first frame, read through a reader of its own.
  int32_t first = 0;
  if (asfcore::CreateReader(&first, path) != 0) {
    CloseFile();
    return AVFILE_FAIL;
  }
  ASF_Frame frame{};
  // Reading from the extra reader leaves m_reader unmoved, so playback still starts with the first
  // frame.
  if (asfcore::ReadFrame(first, &frame) != 0) {
    asfcore::DestroyReader(first);
    CloseFile();
    return AVFILE_FAIL;
  }
  m_fileInfo.llFirstTime = FrameMicros(frame.llTime);
  asfcore::FreeFrame(&frame);
  asfcore::DestroyReader(first);

  asfcore::ReadFileInfo(m_reader, &m_info);
  int64_t seconds =
      static_cast<int64_t>(m_info.nHours) * 3600 + static_cast<int64_t>(m_info.nMinutes) * 60 + m_info.nSeconds;
  // From ten seconds up, nine are taken off: 1 minute 5 seconds is 65, becomes 56 and is stored as
  // 56000 ms.
  if (seconds >= 10) seconds -= 9;
  m_fileInfo.nDuration = static_cast<int32_t>(std::clamp<int64_t>(seconds * 1000, 0, INT32_MAX));

  const int headerLength = std::clamp(m_info.nPrivateHeaderLength, 0, static_cast<int32_t>(ASF_MAX_HEADER_BYTES));
  if (m_info.pPrivateHeader && headerLength > 0) {
    m_header.assign(m_info.pPrivateHeader, m_info.pPrivateHeader + headerLength);
  }
  m_info.pPrivateHeader = nullptr;  // asfcore's copy is not used past here
  ReadPrivateHeader(path);
  if (!m_bHasTerminalInfo && m_search) m_search->GetFileTime(path, &m_fileInfo.stStart);

  m_bMatched = 1;
  // Without check data, or with a compared count of 0, nothing needs unlocking and m_bMatched
  // stays 1. Otherwise the matching candidate is copied, since Convert needs its characters for
  // key frames. When checkPassword is 0 a failed match still opens the file, and Matched() tells
  // the difference.
  if (m_bHasCheck && m_check.nCompared != 0) {
    const int match = MatchPassword(passwords, count);
    m_bMatched = match >= 0;
    if (match >= 0) m_password = passwords[match];
    if (!m_bMatched && checkPassword) return AVFILE_NEED_PASSWORD;
  }
  return AVFILE_OK;
}

// Tests a list against the check data already loaded and changes neither m_password nor
// m_bMatched.
int CFileAsf::CheckSharedOpen(const AVFILEPassword_S* passwords, int count, int checkPassword) {
  if (!checkPassword || !m_bHasCheck || m_check.nCompared == 0) return AVFILE_OK;
  return MatchPassword(passwords, count) >= 0 ? AVFILE_OK : AVFILE_NEED_PASSWORD;
}

int CFileAsf::CloseFile() {
  // Keeps the reader from being destroyed while ReadFrame or a key-frame step is using it.
  CAutoLock lock(&m_lock);
  if (m_reader) asfcore::DestroyReader(m_reader);
  m_reader = 0;
  return AVFILE_OK;
}

// The caller must hold m_lock, since the shared buffer is filled here. The result is false only
// for a video or audio frame larger than that buffer.
bool CFileAsf::Convert(const ASF_Frame& in, AVFILEFrame_S* out) {
  out->llTime = FrameMicros(in.llTime);
  const size_t length = in.pData && in.nLength > 0 ? static_cast<size_t>(in.nLength) : 0;
  if (in.nStream == m_info.nBinaryStream && in.nStream != 0) {
    size_t converted = 0;
    // A block that cannot be converted is still delivered, with length 0, so ReadFrame returns it
    // and does not go on to the next frame.
    if (!BuildSideDataFrame(in.pData, length, m_buffer.data(), m_buffer.size(), &converted)) converted = 0;
    out->pData = m_buffer.data();
    out->nLength = static_cast<int32_t>(converted);
    out->nFrameType = AVFILE_FRAME_SIDEDATA;
    return true;
  }
  const bool video = in.nStream == m_info.nVideoStream && in.nStream != 0;
  const bool audio = in.nStream == m_info.nAudioStream && in.nStream != 0;
  if (!video && !audio) return true;  // a stream of no kind: the time only
  if (length > m_buffer.size()) return false;
  if (length) std::memcpy(m_buffer.data(), in.pData, length);
  out->pData = m_buffer.data();
  out->nLength = static_cast<int32_t>(length);
  if (audio) {
    out->nAudioCodec = AVFILE_DAT_AUDIO_CODEC;
    out->nFrameType = AVFILE_FRAME_AUDIO;
    return true;
  }
  if (length >= 4) {
    static constexpr uint8_t kStart[4] = {0, 0, 0, 1};
    std::memcpy(m_buffer.data(), kStart, 4);
  }
  out->nFrameType = in.nKeyFrame ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
  const size_t passwordLength = PasswordLength(m_password.szPassword);
  if (in.nKeyFrame && m_bHasCheck && passwordLength > 0) {
    // Reads in.pData because the buffer's first four bytes already hold the start code, which the
    // restored bytes now replace. With the password "12", stored bytes 31 32 31 33 (hex) become 00
    // 00 00 01. The count comes from the file, so it is held to 32 and to the frame's length.
    const size_t n = std::min<size_t>(std::clamp(m_check.nCompared, 0, 32), length);
    for (size_t i = 0; i < n; ++i) {
      m_buffer[i] = static_cast<uint8_t>(in.pData[i] - static_cast<uint8_t>(m_password.szPassword[i % passwordLength]));
    }
  }
  return true;
}

int CFileAsf::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  if (!frame) return AVFILE_FAIL;
  CAutoLock lock(&m_lock);
  if (!m_reader) return AVFILE_FAIL;
  // The count bounds how long a run of oversized frames can hold the lock.
  for (int skipped = 0; skipped < kMaxSkippedFrames; ++skipped) {
    ASF_Frame in{};
    if (asfcore::ReadFrame(m_reader, &in) != 0) return AVFILE_FAIL;
    const bool delivered = Convert(in, frame);
    asfcore::FreeFrame(&in);
    if (delivered) return AVFILE_OK;
  }
  return AVFILE_FAIL;
}

// Unlike ReadFrame, an oversized key frame is not passed over but reported as AVFILE_FAIL.
int CFileAsf::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  if (!frame) return AVFILE_FAIL;
  CAutoLock lock(&m_lock);
  ASF_Frame in{};
  if (!m_reader || asfcore::BackwardIFrame(m_reader, &in) != 0) return AVFILE_FAIL;
  const bool delivered = Convert(in, frame);
  asfcore::FreeFrame(&in);
  return delivered ? AVFILE_OK : AVFILE_FAIL;
}

int CFileAsf::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  (void)second;
  if (!frame) return AVFILE_FAIL;
  CAutoLock lock(&m_lock);
  ASF_Frame in{};
  if (!m_reader || asfcore::ForwardIFrame(m_reader, &in) != 0) return AVFILE_FAIL;
  const bool delivered = Convert(in, frame);
  asfcore::FreeFrame(&in);
  return delivered ? AVFILE_OK : AVFILE_FAIL;
}

int CFileAsf::SeekBegin() {
  if (!m_reader) return AVFILE_FAIL;
  asfcore::SeekFrame(m_reader, m_info.nVideoStream, 0);
  return AVFILE_OK;
}

// Gives asfcore milliseconds with the offset put back. With a first time of 2,000,000, a request
// for 5,000,000 gives 3000 + 10000 = 13000; one before the first time gives 10000.
int64_t CFileAsf::SeekTarget(int64_t time) const {
  const int64_t begin = m_fileInfo.llFirstTime;
  const int64_t ms = time >= begin ? (time - begin) / 1000 : 0;
  return ms + kOffsetMicros / 1000;
}

int CFileAsf::SeekIFrame(int64_t time, int flag) {
  (void)flag;
  const int64_t target = SeekTarget(time);
  TraceOut("CFileAsf[%08X]::SeekIFrame nMinSecond:%d, pts:%lld",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), static_cast<int>(target - kOffsetMicros / 1000),
           static_cast<long long>(target));
  CAutoLock lock(&m_lock);
  if (m_reader) asfcore::SeekFrame(m_reader, 0, target);
  return AVFILE_OK;
}

// Reads one frame to learn where the seek landed, then repeats the seek so that the next ReadFrame
// starts from the same place. Without a reader, or when the read fails, the requested time comes
// back.
int64_t CFileAsf::SeekIFrameAndGetPts(int64_t time) {
  const int64_t target = SeekTarget(time);
  CAutoLock lock(&m_lock);
  if (!m_reader) return time;
  asfcore::SeekFrame(m_reader, 0, target);
  ASF_Frame in{};
  int64_t pts = time;
  if (asfcore::ReadFrame(m_reader, &in) == 0) {
    pts = FrameMicros(in.llTime);
    asfcore::FreeFrame(&in);
  }
  asfcore::SeekFrame(m_reader, 0, target);
  return pts;
}

void CFileAsf::GetVideoParam(AVFILEVideoParam_S* param) {
  if (!param) return;
  param->nWidth = m_info.nWidth;
  param->nHeight = m_info.nHeight;
  param->dFrameRate = static_cast<double>(m_info.uFrameRate);
  CopyBounded(param->szCodec, sizeof param->szCodec, "h264");
}

void CFileAsf::GetAudioParam(AVFILEAudioParam_S* param) {
  if (!param) return;
  param->nBitsPerSample = m_info.usAudioBits;
  param->nFormat = 69;
  param->nChannels = m_info.nAudioChannels;
  param->nSampleRate = m_info.nAudioSampleRate;
  param->nExtra = 40000;
}

// ---- Writer -----------------------------------------------------------------------------------

CFileAsfWrite::~CFileAsfWrite() { Close(); }

bool CFileAsfWrite::Open(const char* path) {
  m_writer = asfcore::CreateWriter(&m_writer, path);
  return m_writer != 0;
}

int CFileAsfWrite::BeginWriting() { return m_writer ? asfcore::BeginWriting(m_writer) : AVFILE_FAIL; }

int CFileAsfWrite::SetVideoParam(const void* param, int size) {
  if (!param || size < 28) return AVFILE_OK;
  uint8_t record[32] = {};
  std::memcpy(record + 4, param, 28);
  asfcore::SetVideoStreamParams(m_writer, &m_video, record);
  return AVFILE_OK;
}

// The record is the value 1 followed by the caller's 16 bytes. The first four of those also become
// m_audioBits, which sets the block size in WriteFrame; until then 16 applies.
int CFileAsfWrite::SetAudioParam(const void* param, int size) {
  if (!param || size < 16) return AVFILE_OK;
  uint8_t record[20] = {};
  const int32_t kind = 1;
  std::memcpy(record, &kind, 4);
  std::memcpy(record + 4, param, 16);
  std::memcpy(&m_audioBits, record + 4, 4);
  asfcore::SetAudioStreamParams(m_writer, &m_audio, record);
  return AVFILE_OK;
}

int CFileAsfWrite::WriteHead(int a, int b) {
  asfcore::SetBinaryStreamParams(m_writer, &m_binary, a, b);
  return AVFILE_OK;
}

int CFileAsfWrite::WriteFrame(const uint8_t* data, int length, int frameType, int64_t time) {
  // The length test also keeps the audio loop from running with a block size of 0.
  if (!m_writer || !data || length <= 0) return AVFILE_OK;
  if (frameType == AVFILE_FRAME_AUDIO) {
    const int block = m_audioBits == 16 ? kAudioBlock16 : m_audioBits == 32 ? kAudioBlock32 : length;
    // Each block carries the same time. At 16 bits, 200 bytes give blocks at 0 and 84, and the
    // last 32 bytes are not written; for widths other than 16 and 32 the whole buffer is one
    // block.
    for (int k = 0; k + block <= length; k += block) asfcore::WriteFrame(m_writer, m_audio, time, data + k, block);
    return AVFILE_OK;
  }
  const int32_t stream = frameType == AVFILE_FRAME_VIDEO_KEY || frameType == AVFILE_FRAME_VIDEO ? m_video : m_binary;
  asfcore::WriteFrame(m_writer, stream, time, data, length);
  return AVFILE_OK;
}

// The handle is destroyed last because the calls before it use it, and zeroed so that the
// destructor's call after an explicit one does nothing.
int CFileAsfWrite::Close() {
  if (!m_writer) return AVFILE_OK;
  asfcore::EndWriting(m_writer);
  asfcore::Fd(m_writer);
  asfcore::DestroyWriter(m_writer);
  m_writer = 0;
  return AVFILE_OK;
}

// ---- Search ---------------------------------------------------------------------------------

bool CFileSearchAsf::CheckFileName(const char* path) { return path && lunoq::LowerExtension(path) == ".264"; }

bool CFileSearchAsf::GetFileChannels(const char* path, std::vector<int>* channels) {
  (void)path;
  if (channels) channels->push_back(0);
  return true;
}

bool CFileSearchAsf::IsAlarmFile(const char* path) {
  (void)path;
  return false;
}

// The name is tried first because the last write time changes when a file is modified; that time
// is the last resort, and zero or less means none can be given.
bool CFileSearchAsf::GetFileTime(const char* path, lunoq::SystemTime* time) {
  if (!path || !time) return false;
  if (ParseFileNameTime(path, time)) return true;
  if (ParseDateTimeFromName(lunoq::FileNamePart(path), time)) return true;
  const int64_t seconds = FileLastWriteSeconds(path);
  if (seconds <= 0) return false;
  *time = lunoq::MicrosToUtc(seconds * 1000000);
  return true;
}

// The caller owns the writer returned; a wrong extension or a failed Open gives null.
CRecFileWriter* CFileSearchAsf::CreateWriter(const char* path) {
  if (!CheckFileName(path)) return nullptr;
  auto* writer = new CFileAsfWrite();
  if (!writer->Open(path)) {
    delete writer;
    return nullptr;
  }
  return writer;
}
