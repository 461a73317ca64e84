/*
 * Turns the writer interface's calls into calls on one open handle of an AVI container library.
 * CreateAviWriter picks the library from the file name, checks that it loaded and opens the file
 * before it hands out the writer; parameters, header and frames then all go to that handle.
 * Without a handle these calls do nothing and still answer AVFILE_OK, so the caller of
 * CreateAviWriter learns of a failed open from the null writer. The handle lives until Close,
 * which the destructor also runs.
 */
#include "recplug_avi/FileAviWrite.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "helper/LogFile.h"
#include "recplug_avi/FileAvi.h"

CFileAviWrite::CFileAviWrite(int libraryType)
    : m_library(std::make_unique<CLibAviPlugin>(CLibAviPlugin::OwnFolder(), AviLibraryFileName(libraryType))),
      m_libraryType(libraryType) {}

CFileAviWrite::~CFileAviWrite() { Close(); }

bool CFileAviWrite::Open(const char* path) {
  m_handle = m_library->OpenWrite(path);
  m_library->SetIndex(m_handle, 1, path);
  return m_handle != nullptr;
}

// The frame rate ends at byte 20, hence the minimum size; a shorter record is ignored, still with
// AVFILE_OK.
int CFileAviWrite::SetVideoParam(const void* param, int size) {
  // The record is read only as far as the caller says it reaches.
  if (!param || !m_handle || size < 20) return AVFILE_OK;
  const auto* p = static_cast<const uint8_t*>(param);
  int32_t width = 0, height = 0;
  uint32_t fps = 0;
  std::memcpy(&width, p, 4);
  std::memcpy(&height, p + 4, 4);
  std::memcpy(&fps, p + 16, 4);
  char compressor[32] = {};
  // At most 31 bytes are copied, so the zeroed buffer keeps its terminator; a 48-byte record gives
  // min(31, 20) = 20 bytes.
  if (size > 28) std::memcpy(compressor, p + 28, std::min(31, size - 28));
  m_library->SetVideo(m_handle, width, height, static_cast<double>(fps), compressor);
  return AVFILE_OK;
}

int CFileAviWrite::SetAudioParam(const void* param, int size) {
  if (!param || !m_handle || size < 16) return AVFILE_OK;
  const auto* p = static_cast<const uint8_t*>(param);
  int32_t channels = 0, rate = 0;
  uint16_t bitrate = 0, bits = 0;
  std::memcpy(&channels, p, 4);
  std::memcpy(&rate, p + 4, 4);
  std::memcpy(&bitrate, p + 12, 2);
  std::memcpy(&bits, p + 14, 2);
  m_library->SetAudio(m_handle, channels, rate, bits, kAudioFormat, bitrate);
  return AVFILE_OK;
}

int CFileAviWrite::WriteHead(int a, int b) {
  if (m_handle) m_library->WriteHeader(m_handle, a, b);
  return AVFILE_OK;
}

int CFileAviWrite::WriteFrame(const uint8_t* data, int length, int frameType, int64_t time) {
  if (!m_handle || !data || length <= 0) return AVFILE_OK;
  switch (frameType) {
    case AVFILE_FRAME_VIDEO_KEY:
      m_library->WriteFrame(m_handle, data, length, kAviWriteVideo, 1, time, time);
      break;
    case AVFILE_FRAME_VIDEO:
      m_library->WriteFrame(m_handle, data, length, kAviWriteVideo, 0, time, time);
      break;
    case AVFILE_FRAME_AUDIO:
      // The interface gives no packet size: the frame is written whole.
      m_library->WriteFrame(m_handle, data, length, kAviWriteAudio, 0, time, time);
      break;
    // A frame type that is neither video nor audio is stored as side data, not refused.
    default:
      m_library->WriteFrame(m_handle, data, length, kAviWriteSideData, 0, time, time);
      break;
  }
  return AVFILE_OK;
}

int CFileAviWrite::Close() {
  if (m_handle) m_library->CloseWrite(m_handle);
  // Clearing the handle lets the destructor run Close again after an explicit call without closing
  // twice.
  m_handle = nullptr;
  return AVFILE_OK;
}

CRecFileWriter* CreateAviWriter(const char* path) {
  if (!path) return nullptr;
  const std::string text = path;
  const size_t slash = text.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || strncasecmp(name.c_str() + dot, ".avi", 4) != 0) return nullptr;
  const int type = !name.empty() && name[0] == 'I' ? kAviLibraryNormal : kAviLibrarySpecial;
  auto writer = std::make_unique<CFileAviWrite>(type);
  if (!writer->IsLoaded()) {
    GetLogFile()->WriteLog(kLogError, "CreateAviWriter: %s not loaded", AviLibraryFileName(type));
    return nullptr;
  }
  if (!writer->Open(path)) return nullptr;
  // Ownership passes to the caller; on the earlier returns the unique_ptr frees the writer.
  return writer.release();
}
