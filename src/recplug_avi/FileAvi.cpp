/*
 * Plays back AVI recordings through a plug-in library, and WAV files directly, behind the same set
 * of calls. For an AVI, OpenFile binds the library, reads the headers, checks passwords, works out
 * start, duration and frame rate, and rewinds; the read calls then fill one shared buffer, which
 * BuildFrame turns into a typed frame. Returned frames point into buffers of the object, so their
 * data lasts only until the next read or probe. Public calls take m_lock and call each other while
 * holding it, so the lock has to be recursive. An AVI handle belongs to the library that opened it
 * and must be closed before that library is released.
 */
#include "recplug_avi/FileAvi.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"
#include "recplug_avi/AviRecFile.h"
#include "recplug_avi/FileSearchAvi.h"
#include "recplug_common/PasswordIndex.h"
#include "recplug_common/PasswordBlock.h"

namespace {

// Begin times above this are microseconds since 1970 (2000-01-01 00:00 UTC).
constexpr int64_t kEpochFloorUs = 946656000000LL;
// Only this many bytes at the start of a key frame are deciphered.
constexpr int kCipherBytes = 32;
// Upper limit of key frames collected for the check of an indexed password.
constexpr int kFrameCheckKeyFrames = 5;
constexpr int kFrameCheckBufferBytes = 2 * 1024 * 1024;

// Accepts both kinds of separator, so "a\b/c.avi" gives "c.avi"; a path without one is returned
// whole.
std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies a fixed-width field that may lack a terminator. The result is terminated and cut to
// outSize - 1 characters, so outSize must be at least 1; bytes behind the terminator keep their
// old content.
void CopyText(char* out, size_t outSize, const uint8_t* in, size_t inSize) {
  const size_t n = strnlen(reinterpret_cast<const char*>(in), std::min(inSize, outSize - 1));
  std::memcpy(out, in, n);
  out[n] = '\0';
}

}  // namespace

const char* AviLibraryFileName(int type) { return type == kAviLibraryNormal ? "avicore.so" : "avicore_special.so"; }

// ---- CFileAvi ----------------------------------------------------------------------------------

CFileAvi::CFileAvi(CFileSearchAvi* search, int libraryType)
    : m_search(search), m_frame(new uint8_t[kFrameBufferBytes]), m_side(new uint8_t[kSideBufferBytes]) {
  // Throwing here skips the destructor, so what was acquired before must be held by members that
  // release themselves, as the two buffers are.
  if (BindLibrary(libraryType) != 0) throw std::runtime_error("load dll failed");
}

CFileAvi::~CFileAvi() {
  // The handle has to be closed while its library is still loaded. Afterwards the matched password
  // and the remembered candidates are wiped from memory.
  CloseFile();
  ReleaseLibrary();
  OPENSSL_cleanse(m_matched, sizeof m_matched);
  if (!m_candidates.empty()) OPENSSL_cleanse(m_candidates.data(), m_candidates.size() * sizeof(AVFILEPassword_S));
}

// Returns 0 on success and 1 on failure. Asking for the type already bound keeps the loaded
// library; any other type drops the old one first, so no handle of it may still be open.
int CFileAvi::BindLibrary(int type) {
  if (m_library && m_libraryType == type) return 0;
  ReleaseLibrary();
  auto library = std::make_unique<CLibAviPlugin>(CLibAviPlugin::OwnFolder(), AviLibraryFileName(type));
  // Every entry point the reader uses must be there (AR_Seek_Begin is not checked).
  if (!library->Loaded() || library->BoundCount() < 15) {
    GetLogFile()->WriteLog(kLogError, "Load dll failed. ddl type is : %d ", type);
    return 1;
  }
  m_library = std::move(library);
  m_libraryType = type;
  return 0;
}

void CFileAvi::ReleaseLibrary() {
  m_library.reset();
  m_libraryType = 0;
}

// Opens the file and fills all descriptive fields. A missing password does not undo the open: the
// handle stays usable and AVFILE_NEED_PASSWORD is returned at the end, after the remaining steps
// have run.
int CFileAvi::OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) {
  if (!path) return AVFILE_FAIL;
  GetLogFile()->WriteLog(kLogInfo, "CFileAvi::OpenFile: file=%s, channel=%d, start ", path, channel);
  CAutoLock lock(&m_lock);
  CloseFile();
  CopyBounded(m_szPath, sizeof m_szPath, path);
  m_channel = channel;
  m_handle = m_library->OpenRead(path);
  // A file the special library refuses gets a second try with the normal one. That changes
  // m_libraryType, which decides below whether an extended header is parsed at all.
  if (!m_handle && m_libraryType != kAviLibraryNormal && BindLibrary(kAviLibraryNormal) == 0)
    m_handle = m_library->OpenRead(path);
  if (!m_handle) return AVFILE_FAIL;

  std::memset(m_shortHeader, 0, sizeof m_shortHeader);
  std::memset(m_extendHeader, 0, sizeof m_extendHeader);
  std::memset(&m_header, 0, sizeof m_header);
  // Zero-filled, so fields the library does not deliver read as empty.
  std::vector<uint8_t> extended(kExtendedBufferBytes, 0);
  m_library->ReadHeader(m_handle, &m_header.info, extended.data());
  if (m_search && m_search->IsAlarmFile(path)) m_fileInfo.nAlarm = 1;

  int result = AVFILE_OK;
  // Forgets the previous file's match; otherwise BuildFrame could decipher this file with the
  // wrong password.
  m_encrypted = false;
  m_matchedFromIndex = false;
  std::memset(m_matched, 0, sizeof m_matched);
  if (m_libraryType != kAviLibraryNormal) {
    const int length = m_header.extendedLength;
    // A length from 1 up to just below the full size means that only the short header is stored.
    // Other lengths, 0 included, are taken as the full block.
    if (length >= 1 && length < kExtendHeaderBytes) {
      std::memcpy(m_shortHeader, extended.data(), kShortHeaderBytes);
    } else {
      std::memcpy(m_extendHeader, extended.data(), kExtendHeaderBytes);
      const uint8_t flags = m_extendHeader[kAviRecFlagsOffset];
      m_encrypted = (flags & kAviRecFlagEncrypted) != 0;
      m_encryptInfo.byFlags = flags;
      std::memcpy(m_encryptInfo.byPasswordBlock, m_extendHeader + kAviRecPasswordBlockOffset, 16);
      // The short form: bytes 0 to 7, five texts of 19 characters, the IO entries.
      std::memcpy(m_shortHeader, m_extendHeader, 8);
      // Source offsets and widths of the five texts. The fields adjoin, from 8 up to 144 where the
      // IO entries begin. Text 1, for example, goes from offset 44 to offset 28 of the short form,
      // and a text longer than 19 characters is cut.
      static const int kTextAt[5] = {8, 44, 64, 84, 104};
      static const int kTextBytes[5] = {36, 20, 20, 20, 40};
      for (int i = 0; i < 5; ++i)
        CopyText(reinterpret_cast<char*>(m_shortHeader + 8 + 20 * i), 20, m_extendHeader + kTextAt[i], kTextBytes[i]);
      for (int i = 0; i < 8; ++i) {
        // Entries of 24 bytes shrink to slots of 20: entry 2 moves from offset 192 to offset 148.
        const uint8_t* io = m_extendHeader + 144 + 24 * i;
        uint8_t* slot = m_shortHeader + 108 + 20 * i;
        CopyText(reinterpret_cast<char*>(slot), 17, io, 17);
        // Set after the copy, because the terminator of a 16-character name falls on this very
        // byte. Readers of the slot must therefore stop after 16 characters.
        slot[16] = io[17];
      }
      if (m_encrypted) {
        // Added by OR so that the alarm mark set above survives.
        m_fileInfo.nAlarm |= AVFILE_GROUP_FLAG_ENCRYPTED;
        GetLogFile()->WriteLog(kLogError, "CFileAvi::OpenFile: file=%s, channel=%d, [ AVFILE_TYPE_ENCRYPT ]", path,
                               channel);
        // Without the check no password is matched, and key frames are handed out as stored.
        if (checkPassword) {
          uint32_t index = 0;
          // The first four bytes of the password block double as the password index. They are
          // copied because the offset need not be aligned.
          std::memcpy(&index, m_extendHeader + kAviRecPasswordBlockOffset, 4);
          result = CheckPassword(path, passwords, count, flags, index);
        }
      }
    }
  }
  m_checkPassword = checkPassword != 0;
  // Without candidates both ends are null, which gives an empty list.
  m_candidates.assign(passwords && count > 0 ? passwords : nullptr,
                      passwords && count > 0 ? passwords + count : nullptr);

  const std::string name = FileName(path);
  if (!m_formatFlag) {
    if (!name.empty() && (name[0] == 'H' || name[0] == 'I' || name[0] == 'T')) m_formatFlag = true;
    int parts = 1;
    for (char ch : name) parts += ch == '_';
    if (parts == 5 && name.rfind("02_", 0) == 0) m_formatFlag = true;
  }

  // Terminal texts and IO names from the short header.
  bool anyText = false;
  // Covers the five texts of 20 bytes. The IO names are taken over only when at least one of these
  // bytes is set.
  for (int i = 0; i < 100; ++i) anyText |= m_shortHeader[8 + i] != 0;
  if (anyText) {
    m_bHasTerminalInfo = 1;
    for (int i = 0; i < 4; ++i) CopyText(m_terminalInfo.szText[i], 20, m_shortHeader + 8 + 20 * i, 19);
    // The fifth text has a smaller target and keeps at most 9 characters.
    CopyText(m_terminalInfo.szText[4], 10, m_shortHeader + 88, 9);
    m_ioName.nCount = 8;
    for (int i = 0; i < 8; ++i) {
      const uint8_t* slot = m_shortHeader + 108 + 20 * i;
      if (slot[0]) CopyText(m_ioName.szName[i], 20, slot, 16);
    }
    m_bHasIOName = 1;
  }

  // Start, duration and end.
  const int64_t begin = FirstFrameTime();
  lunoq::SystemTime start{};
  int64_t beginUs = begin;
  if (begin > kEpochFloorUs) {
    start = lunoq::MicrosToUtc(begin);
  } else if (m_search && m_search->GetFileTime(path, &start)) {
    if (beginUs == 0) beginUs = lunoq::UtcToMicros(start);
  }
  m_fileInfo.stStart = start;
  const int seconds = checkPassword ? m_library->GetTotalTimeSimple(m_handle) : m_library->GetTotalTime(m_handle, 0);
  // The clamp keeps the milliseconds within 32 bits and turns a negative answer into 0.
  m_fileInfo.nDuration = std::clamp(seconds, 0, INT32_MAX / 1000) * 1000;
  m_fileInfo.llFirstTime = beginUs;
  // The end is the begin plus whole seconds in microseconds: 90 seconds are stored as 90000 and
  // add 90000000.
  m_fileInfo.llLastTime = beginUs + static_cast<int64_t>(m_fileInfo.nDuration / 1000) * 1000000;

  SetAudioEnc();
  // Has to follow SetAudioEnc, since for the normal library the header's bit rate replaces any
  // subtype.
  if (m_libraryType == kAviLibraryNormal) m_nAudioSubType = m_header.info.bitRate;
  m_fileInfo.dFrameRate = m_header.info.fps;
  // A header without a frame rate falls back to an estimate, and then to the search object if the
  // estimate fails.
  if (m_fileInfo.dFrameRate <= 0) {
    double rate = 0;
    if (EstimateFrameRate(&rate, 1500) && rate > 0) {
      m_fileInfo.dFrameRate = rate;
    } else if (m_search) {
      m_search->GetFileFrameRate(path, &m_fileInfo.dFrameRate);
    }
  }
  m_lastVideoTime = 0;
  if (m_search) {
    std::vector<int> channels;
    if (m_search->GetFileChannels(path, &channels) && !channels.empty()) m_fileInfo.nChannel = channels.front();
  }
  // Undoes the reads made above, so the first ReadFrame starts at the beginning of the recording.
  SeekBegin();
  return result;
}

// Finds the first nonzero video time, or returns 0. The library's first key frame is tried before
// reading from the start.
int64_t CFileAvi::FirstFrameTime() {
  int64_t time = 0, second = 0;
  if (m_library->ReadFirstIFrame(m_handle, m_frame.get(), &time, &second) > 0 && time != 0) return time;
  m_library->SeekBegin(m_handle);
  int failures = 0, zeros = 0;
  // Gives up after 10 empty reads or 100 video frames without a time. Both counts run over the
  // whole search and are not reset by a good read; frames of other kinds count towards neither.
  while (failures < 10 && zeros < 100) {
    int type = -1, key = 0;
    time = 0;
    const int n = m_library->ReadFrame(m_handle, m_frame.get(), &type, &key, &time, &second);
    if (n < 0) break;
    if (n == 0) {
      ++failures;
      continue;
    }
    if (type != kAviReadVideo && type != 4) continue;
    if (time != 0) return time;
    ++zeros;
  }
  return 0;
}

// Maps the header's wave format to the reader's audio type. Formats 6 and 7 are treated alike for
// both libraries, while 1 and 8 depend on the library; what matches no branch becomes the AVI
// type.
void CFileAvi::SetAudioEnc() {
  const int format = m_header.info.format;
  const int bitrate = m_header.info.bitRate;
  if (format == 1 && m_libraryType == kAviLibraryNormal) {
    m_nAudioType = AVFILE_AUDIO_TYPE_PCM;
  } else if (format == 6) {
    m_nAudioType = AVFILE_AUDIO_TYPE_G711A;
    GetLogFile()->WriteLog(kLogInfo, "CFileAvi::SetAudioEnc nFormatType = %x , AVFILE_AUDIO_TYPE_G711A, file:%s",
                           format, m_szPath);
  } else if (format == 7) {
    m_nAudioType = AVFILE_AUDIO_TYPE_G711U;
    GetLogFile()->WriteLog(kLogInfo, "CFileAvi::SetAudioEnc nFormatType = %x , AVFILE_AUDIO_TYPE_G711U, file:%s",
                           format, m_szPath);
  } else if (format == 8 && m_libraryType == kAviLibraryNormal) {
    // unchanged
  } else if (format == 8) {
    m_nAudioType = AVFILE_AUDIO_TYPE_G726;
    // The subtype is a code and not the rate: 16, 24 and 32 become 2, 3 and 4, 40 becomes 1, and
    // 64 stays 64. Other rates leave the old subtype.
    switch (bitrate) {
      case 16:
        m_nAudioSubType = 2;
        break;
      case 24:
        m_nAudioSubType = 3;
        break;
      case 32:
        m_nAudioSubType = 4;
        break;
      case 40:
        m_nAudioSubType = 1;
        break;
      case 64:
        m_nAudioSubType = 64;
        break;
      default:
        break;
    }
  } else {
    m_nAudioType = AVFILE_AUDIO_TYPE_AVI;
    GetLogFile()->WriteLog(kLogInfo, "CFileAvi::SetAudioEnc nFormatType = %x , AVFILE_AUDIO_TYPE_G726, file:%s", format,
                           m_szPath);
  }
}

bool CFileAvi::ConvertSideData(const uint8_t* payload, int length, bool formatFlag, uint8_t* out, int capacity,
                               int* outLength) {
  size_t n = 0;
  // Zeroed before the checks, so a failed conversion reports length 0. BuildFrame relies on this,
  // as it does not look at the result.
  if (outLength) *outLength = 0;
  if (!payload || length <= 0 || !out || capacity <= 0) return false;
  // The recorders' AVI side data inverts the two unit flags only in the
  // recordings of the "format flag" family.
  if (!BuildSideDataFrame(payload, static_cast<size_t>(length), out, static_cast<size_t>(capacity), &n, formatFlag))
    return false;
  if (outLength) *outLength = static_cast<int>(n);
  return true;
}

// Describes the data now in m_frame. The caller must hold the lock, since the buffer and the last
// video time are shared.
void CFileAvi::BuildFrame(int length, int type, int key, int64_t time, AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  if (!m_handle || !frame) return;
  if (second) {
    // The second frame is emptied and not filled by any type.
    second->nLength = 0;
    second->pData = nullptr;
  }
  switch (type) {
    case kAviReadVideo:
      frame->nLength = length;
      frame->pData = m_frame.get();
      frame->llTime = time;
      frame->nFrameType = key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      // Side data, and frames that carry no time, borrow this value below.
      m_lastVideoTime = time;
      // Deciphers in place, and only for a key frame of an encrypted file that was opened with the
      // check and has a matched password. A frame shorter than the enciphered part is handled to
      // its end only.
      if (m_encrypted && key && m_checkPassword && m_matched[0])
        DecryptWithPassword(m_frame.get(), std::min(length, kCipherBytes), m_matched);
      break;
    case kAviReadAudio:
      frame->nLength = length;
      frame->pData = m_frame.get();
      frame->llTime = time;
      frame->nAudioCodec = AVFILE_DAT_AUDIO_CODEC;
      frame->nFrameType = AVFILE_FRAME_AUDIO;
      frame->nAudioSubFlag = m_libraryType == kAviLibraryNormal ? 1 : 0;
      break;
    case kAviReadSideData: {
      // GPS side data marks the recording as one of the format flag family. This must happen
      // before the conversion, so that this very frame is already read the right way.
      if (length >= 2 && (m_frame[0] & SIDEDATA_GPS)) m_formatFlag = true;
      int converted = 0;
      ConvertSideData(m_frame.get(), length, m_formatFlag, m_side.get(), kSideBufferBytes, &converted);
      // The converted data needs its own buffer, as the conversion still reads from m_frame while
      // writing. A failed conversion yields a frame of length 0.
      frame->pData = m_side.get();
      frame->nLength = converted;
      frame->nFrameType = AVFILE_FRAME_SIDEDATA;
      frame->llTime = m_lastVideoTime;
      break;
    }
    default:
      frame->nLength = length;
      frame->pData = m_frame.get();
      frame->llTime = time;
      break;
  }
  // A time of 0 means unknown, so the frame is placed at the last video frame.
  if (frame->llTime == 0) frame->llTime = m_lastVideoTime;
}

int CFileAvi::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (!m_handle || !frame) return AVFILE_FAIL;
  // Empty reads are skipped and a negative result ends the reading. The limit stops a library that
  // keeps answering 0 from holding the lock forever.
  for (int guard = 0; guard < 1000000; ++guard) {
    int type = -1, key = 0;
    int64_t time = 0, secondTime = 0;
    const int n = m_library->ReadFrame(m_handle, m_frame.get(), &type, &key, &time, &secondTime);
    if (n < 0) return AVFILE_FAIL;
    if (n == 0) continue;
    BuildFrame(n, type, key, time, frame, second);
    return AVFILE_OK;
  }
  return AVFILE_FAIL;
}

int CFileAvi::ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (!m_handle || !frame) return AVFILE_FAIL;
  int type = -1, key = 0;
  int64_t time = 0, secondTime = 0;
  const int n = m_library->ForwardIFrame(m_handle, m_frame.get(), &type, &key, &time, &secondTime);
  // One attempt only: unlike ReadFrame, an empty answer counts as failure here.
  if (n <= 0) return AVFILE_FAIL;
  BuildFrame(n, type, key, time, frame, second);
  return AVFILE_OK;
}

int CFileAvi::BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (!m_handle || !frame) return AVFILE_FAIL;
  int type = -1, key = 0;
  int64_t time = 0, secondTime = 0;
  const int n = m_library->BackwardIFrame(m_handle, m_frame.get(), &type, &key, &time, &secondTime);
  if (n <= 0) return AVFILE_FAIL;
  BuildFrame(n, type, key, time, frame, second);
  return AVFILE_OK;
}

// The second argument is ignored. The time actually reached is dropped; SeekIFrameAndGetPts is the
// call that returns it.
int CFileAvi::SeekIFrame(int64_t time, int) {
  CAutoLock lock(&m_lock);
  if (!m_handle) return AVFILE_FAIL;
  int64_t reached = 0;
  // The library's answer: a file without a key index cannot seek.
  return m_library->SeekIFrame(m_handle, time, &reached) == 0 ? AVFILE_OK : AVFILE_FAIL;
}

// Returns the time the library reached. If it cannot seek, the fallback reads forward and returns
// the target itself; if that finds nothing either, the result is what the library left in the
// answer, starting from 0.
int64_t CFileAvi::SeekIFrameAndGetPts(int64_t target) {
  int64_t answer = 0;
  {
    // Held for the library's own seek only; the fallback below locks again for each read.
    CAutoLock lock(&m_lock);
    if (!m_handle) return 0;
    if (m_library->SeekIFrame(m_handle, target, &answer) == 0) return answer;
  }
  // Without a key index: read forward to the first video frame at or after the time.
  AVFILEFrame_S frame{}, side{};
  bool first = true;
  for (int guard = 0; guard < 1000000 && ReadFrame(&frame, &side) == AVFILE_OK; ++guard) {
    if (frame.nFrameType != AVFILE_FRAME_VIDEO_KEY && frame.nFrameType != AVFILE_FRAME_VIDEO) continue;
    if (first) {
      first = false;
      // When the first video frame is already past the target, the reader stands too far on and
      // restarts from the beginning, once. With frames from 50 s on and a target of 20 s, it
      // rewinds and then stops at the first frame at 20 s or later.
      if (frame.llTime > target) {
        CAutoLock lock(&m_lock);
        m_library->SeekBegin(m_handle);
        continue;
      }
    }
    if (frame.llTime >= target) {
      m_lastVideoTime = frame.llTime;
      // The frame that ended the search has been consumed, so the next ReadFrame delivers the one
      // behind it.
      return target;
    }
  }
  return answer;
}

// Prefers the first key frame, where decoding can start, and falls back to the plain beginning of
// the file.
int CFileAvi::SeekBegin() {
  CAutoLock lock(&m_lock);
  if (!m_handle) return AVFILE_FAIL;
  m_lastVideoTime = 0;
  if (m_library->SeekFirstIFrame(m_handle) == 0) return AVFILE_OK;
  const int rc = m_library->SeekBegin(m_handle);
  if (rc == 0) return AVFILE_OK;
  // A reader that can do neither is closed, so later calls find no handle and fail. The library's
  // own code is returned in that case.
  m_library->CloseRead(m_handle);
  m_handle = nullptr;
  return rc;
}

int CFileAvi::CloseFile() {
  CAutoLock lock(&m_lock);
  // Does nothing when no file is open, so OpenFile and the destructor can call it without
  // checking.
  if (m_handle) {
    GetLogFile()->WriteLog(kLogError, "CFileAvi::CloseFile fileName:%s", m_szPath);
    m_library->CloseRead(m_handle);
    m_handle = nullptr;
  }
  return AVFILE_OK;
}

int CFileAvi::HasGPS() {
  // Both headers are tested because a file with only a short header leaves the extended one
  // zeroed.
  return ((m_shortHeader[kAviRecFlagsOffset] | m_extendHeader[kAviRecFlagsOffset]) & kAviRecFlagGps) ? 1 : 0;
}

void CFileAvi::GetVideoParam(AVFILEVideoParam_S* param) {
  if (!param) return;
  param->nWidth = m_header.info.width;
  param->nHeight = m_header.info.height;
  // This is the header's rate; an estimate made in OpenFile is found only in m_fileInfo.
  param->dFrameRate = m_header.info.fps;
  // The codec field is handled as fixed width, so it needs no terminator of its own.
  CopyText(param->szCodec, sizeof param->szCodec, reinterpret_cast<const uint8_t*>(m_header.info.compressor),
           sizeof m_header.info.compressor);
}

void CFileAvi::GetAudioParam(AVFILEAudioParam_S* param) {
  if (!param) return;
  param->nBitsPerSample = m_header.info.bits;
  param->nFormat = m_header.info.format;
  param->nChannels = m_header.info.channels;
  param->nSampleRate = m_header.info.rate;
  param->nExtra = m_header.info.bitRate;
}

// ---- Passwords ---------------------------------------------------------------------------------

int CFileAvi::CheckPassword(const char* path, const AVFILEPassword_S* passwords, int count, uint8_t flags,
                            uint32_t passwordIndex) {
  if (!(flags & kAviRecFlagEncrypted)) return AVFILE_OK;
  GetLogFile()->WriteLog(kLogInfo, "CFileAvi::OpenFile end...avType %d", m_libraryType);
  if (flags & kAviRecFlagPasswordIndex) {
    m_formatFlag = true;
    if (CheckPasswordIndex(path, passwords, count, passwordIndex)) return AVFILE_OK;
    GetLogFile()->WriteLog(kLogError, " Check Password index failed.");
    return AVFILE_NEED_PASSWORD;
  }
  if (CheckStoredPassword(path, passwords, count)) return AVFILE_OK;
  GetLogFile()->WriteLog(kLogError, " Check Password failed.");
  return AVFILE_NEED_PASSWORD;
}

// Returns 1 and remembers the password when a candidate equals the stored one, otherwise 0. The
// first match ends the search.
int CFileAvi::CheckStoredPassword(const char* path, const AVFILEPassword_S* passwords, int count) {
  char stored[17] = {};
  if (!AviFileReadStoredPassword(path, stored)) return 0;
  int match = -1;
  for (int i = 0; passwords && i < count && match < 0; ++i) {
    // Zero padding lets the comparison cover the full 16 bytes, so "abc" does not match "abcd".
    char candidate[16] = {};
    std::memcpy(candidate, passwords[i].szPassword, strnlen(passwords[i].szPassword, 16));
    // A candidate of more than 16 characters is no key and never matches.
    if (strnlen(passwords[i].szPassword, sizeof passwords[i].szPassword) > 16) continue;
    // Compares in constant time, so the duration does not tell how many bytes agree.
    if (CRYPTO_memcmp(candidate, stored, 16) == 0) match = i;
    OPENSSL_cleanse(candidate, sizeof candidate);
  }
  if (match >= 0)
    CopyText(m_matched, sizeof m_matched, reinterpret_cast<const uint8_t*>(passwords[match].szPassword), 16);
  OPENSSL_cleanse(stored, sizeof stored);
  return match >= 0 ? 1 : 0;
}

int CFileAvi::CheckPasswordIndex(const char* path, const AVFILEPassword_S* passwords, int count, uint32_t index) {
  // The first key frames as stored, for the shared index check: the index's
  // password from "PwdIdx.dat" first, then the candidates.
  std::vector<std::vector<uint8_t>> keyFrames;
  ReadStoredKeyFrames(path, &keyFrames);
  char matched[AVFILE_PASSWORD_MAX + 1] = {};
  // The helper gets the candidates and the frames as stored, and names the password that fits. An
  // empty frame list is passed on as it is.
  if (!MatchIndexedPassword(index, passwords, count, keyFrames, matched)) return 0;
  CopyText(m_matched, sizeof m_matched, reinterpret_cast<const uint8_t*>(matched), 16);
  AVFILEPassword_S fromIndex{};
  // Notes whether the match equals the index file's own password; AcceptsCandidates then accepts
  // any caller.
  m_matchedFromIndex = LookupPwdIdx(index, &fromIndex) && std::strcmp(fromIndex.szPassword, matched) == 0;
  OPENSSL_cleanse(&fromIndex, sizeof fromIndex);
  OPENSSL_cleanse(matched, sizeof matched);
  for (auto& frame : keyFrames) OPENSSL_cleanse(frame.data(), frame.size());
  return 1;
}

// Uses a second reader on the same path, so the position of m_handle does not change. If no reader
// can be opened, the list stays empty.
void CFileAvi::ReadStoredKeyFrames(const char* path, std::vector<std::vector<uint8_t>>* keyFrames) {
  CLibAvi* library = m_library.get();
  std::unique_ptr<CLibAviPlugin> normal;
  AVIHandle_S* reader = library->OpenRead(path);
  if (!reader && m_libraryType != kAviLibraryNormal) {
    // This plug-in is local, so its reader must be closed before the function returns and unloads
    // it; the CloseRead at the end does that.
    normal = std::make_unique<CLibAviPlugin>(CLibAviPlugin::OwnFolder(), AviLibraryFileName(kAviLibraryNormal));
    library = normal.get();
    reader = library->OpenRead(path);
  }
  if (!reader) return;
  std::vector<uint8_t> buffer(kFrameCheckBufferBytes);
  for (int guard = 0; guard < 1000000 && static_cast<int>(keyFrames->size()) < kFrameCheckKeyFrames; ++guard) {
    int type = -1, key = 0;
    int64_t time = 0, second = 0;
    const int n = library->ReadFrame(reader, buffer.data(), &type, &key, &time, &second);
    if (n < 0) break;
    // Only video key frames are collected. Each is copied, because the next read reuses the
    // buffer.
    if (n == 0 || type != kAviReadVideo || !key) continue;
    keyFrames->emplace_back(buffer.begin(), buffer.begin() + n);
  }
  library->CloseRead(reader);
}

// Tells whether a caller with these passwords may use the file as it was opened. That holds for
// unencrypted files, for a match from the index file, and when a candidate equals the matched
// password.
bool CFileAvi::AcceptsCandidates(const AVFILEPassword_S* passwords, int count, int) const {
  if (!m_encrypted) return true;
  if (!m_matched[0]) return true;  // nothing is deciphered for anyone
  if (m_matchedFromIndex) return true;
  for (int i = 0; passwords && i < count; ++i) {
    // Skipped as in CheckStoredPassword; cutting it to 16 characters could otherwise make a longer
    // text look equal.
    if (strnlen(passwords[i].szPassword, sizeof passwords[i].szPassword) > 16) continue;
    char candidate[17] = {};
    CopyText(candidate, sizeof candidate, reinterpret_cast<const uint8_t*>(passwords[i].szPassword), 16);
    const bool same = std::strcmp(candidate, m_matched) == 0;
    OPENSSL_cleanse(candidate, sizeof candidate);
    if (same) return true;
  }
  return false;
}

// ---- CFileWav ----------------------------------------------------------------------------------

CFileWav::CFileWav(CFileSearchAvi* search) : m_search(search), m_buffer(kReadBytes) {
  m_nAudioType = AVFILE_AUDIO_TYPE_AVI;
  m_nAudioSubType = 0;
}

CFileWav::~CFileWav() { CloseFile(); }

// The channel and password arguments are ignored. The header bytes are kept in m_header, because
// SeekIFrame reads the byte rate from them again.
int CFileWav::OpenFile(const char* path, int, const AVFILEPassword_S*, int, int) {
  if (!path) return AVFILE_FAIL;
  CAutoLock lock(&m_lock);
  CloseFile();
  m_fd = open(path, O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return AVFILE_FAIL;
  // Reads at a fixed offset without moving the file position; the lseek at the end sets where
  // ReadFrame starts.
  const ssize_t got = pread(m_fd, m_header, sizeof m_header, 0);
  if (got <= 0) {
    CloseFile();
    return AVFILE_FAIL;
  }
  CopyBounded(m_szPath, sizeof m_szPath, path);
  uint32_t riff = 0, byteRate = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  // Fixed offsets of the plain 44-byte WAV header: the RIFF size at 4, channels at 22, sample rate
  // at 24 and byte rate at 28.
  std::memcpy(&riff, m_header + 4, 4);
  std::memcpy(&channels, m_header + 22, 2);
  std::memcpy(&rate, m_header + 24, 4);
  std::memcpy(&byteRate, m_header + 28, 4);
  // The duration follows the byte rate the file declares (the recorders' 5200 when it declares none).
  const int64_t perSecond = byteRate ? byteRate : kBytesPerSecond;
  // In that layout the RIFF size counts 36 header bytes besides the data. A size of 32036 leaves
  // 32000 bytes, which at 16000 bytes per second last 2000 ms; sizes up to 36 give a duration of
  // 0.
  const int64_t data = riff > 36 ? static_cast<int64_t>(riff) - 36 : 0;
  m_fileInfo.nDuration = static_cast<int32_t>(std::min<int64_t>(data * 1000 / perSecond, INT32_MAX));
  m_fileInfo.stStart = {};
  if (m_search) m_search->GetFileTime(path, &m_fileInfo.stStart);
  // Only the channel count and the sample rate come from the file; the other fields are constants.
  m_waveFormat.format.wFormatTag = 1;
  m_waveFormat.format.nChannels = channels;
  m_waveFormat.format.nSamplesPerSec = rate;
  m_waveFormat.format.nAvgBytesPerSec = 16000;
  m_waveFormat.format.nBlockAlign = 2;
  m_waveFormat.format.wBitsPerSample = 16;
  m_waveFormat.format.cbSize = 0;
  lseek(m_fd, kHeaderBytes, SEEK_SET);
  return AVFILE_OK;
}

int CFileWav::ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || !frame) return AVFILE_FAIL;
  ssize_t n;
  // A read interrupted by a signal is repeated. End of file and errors both end in AVFILE_FAIL,
  // and the last block may be shorter than kReadBytes.
  do {
    n = read(m_fd, m_buffer.data(), kReadBytes);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return AVFILE_FAIL;
  frame->pData = m_buffer.data();
  frame->nLength = static_cast<int32_t>(n);
  frame->nAudioCodec = static_cast<int32_t>(n);
  // No time is derived from the position, so each block reports 0.
  frame->llTime = 0;
  frame->nFrameType = AVFILE_FRAME_AUDIO;
  if (second) {
    second->nLength = 0;
    second->pData = nullptr;
  }
  return AVFILE_OK;
}

int CFileWav::SeekBegin() {
  CAutoLock lock(&m_lock);
  if (m_fd < 0) return AVFILE_FAIL;
  lseek(m_fd, kHeaderBytes, SEEK_SET);
  return AVFILE_OK;
}

// Works in whole seconds: 2500000 microseconds at 16000 bytes per second lead to byte 32000 behind
// the header. A target past the end still succeeds, and the next ReadFrame then fails.
int CFileWav::SeekIFrame(int64_t time, int) {
  CAutoLock lock(&m_lock);
  if (m_fd < 0 || time < 0) return AVFILE_FAIL;
  uint32_t byteRate = 0;
  std::memcpy(&byteRate, m_header + 28, 4);
  const int64_t perSecond = byteRate ? byteRate : kBytesPerSecond;
  const off_t at = static_cast<off_t>((time / 1000000) * perSecond + kHeaderBytes);
  return lseek(m_fd, at, SEEK_SET) == at ? AVFILE_OK : AVFILE_FAIL;
}

int CFileWav::CloseFile() {
  CAutoLock lock(&m_lock);
  if (m_fd >= 0) close(m_fd);
  // Marks the file as closed, so a second call does not close a descriptor number that may have
  // been reused.
  m_fd = -1;
  return AVFILE_OK;
}
