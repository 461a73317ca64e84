// The channel's mosaic output and decoded pictures, and the group's mosaic
// settings.
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "playcore/players/MulPlay.h"
#include "playcore/players/Player.h"

namespace {

// Mosaic files carry an audio stream description of 8 kHz 16-bit mono PCM.
constexpr int32_t kMosaicAudioFormat = 1;
// The builder itself passes pictures only, so these five values go into the stream description
// unchanged for every recording.
constexpr int32_t kMosaicAudioChannels = 1;
constexpr int32_t kMosaicAudioRate = 8000;
constexpr int32_t kMosaicAudioBits = 16;
constexpr int32_t kMosaicAudioFifth = 128;
// Serves both as the lower limit and as the fallback: a stream at 15 fps is described as 25 fps,
// and so is one whose rate reads 1000 or more.
constexpr int kMinMosaicFps = 25;
// Names tried when another writer takes the chosen name first.
constexpr int kRenameAttempts = 100;

// stat follows symbolic links, so a link to a folder counts as a folder. Any failure, such as a
// missing path, gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as a taken
// name.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The file name of path without its extension, and the extension with its dot.
void SplitName(const std::string& path, std::string* base, std::string* extension) {
  // The folder part is cut off first, so a dot in a folder name is never taken for the start of an
  // extension.
  const std::string name = lunoq::FileNamePart(lunoq::NormalizePath(path));
  const size_t dot = name.rfind('.');
  // A leading dot belongs to the name: ".dat" gives the base ".dat" and no extension, while
  // "a.b.mp4" splits into "a.b" and ".mp4".
  if (dot == std::string::npos || dot == 0) {
    *base = name;
    extension->clear();
  } else {
    *base = name.substr(0, dot);
    *extension = name.substr(dot);
  }
  // An empty path would otherwise produce an output file with nothing before its extension.
  if (base->empty()) *base = "mosaic";
}

// Moves from to to unless to exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
  // The test for an existing target and the move are one step in the kernel, so two channels that
  // picked the same name cannot overwrite each other; the later one gets EEXIST.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only "flag not supported" and "call not supported" lead to the fallback. Every other errno,
  // EEXIST included, goes back to the caller, which acts on it.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace move: the name was free a moment ago.
  if (PathExists(to)) {
    // Set by hand so that the caller sees the same failure as from renameat2 and goes on to
    // another name.
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

}  // namespace

void CPlayer::ConnectPictures() {
  // The player travels as an integer and PictureEntry casts it back, so the output must not
  // deliver pictures once this object is gone.
  if (m_output) m_output->SetPictureCallback(reinterpret_cast<intptr_t>(this), &CPlayer::PictureEntry);
}

void CPlayer::PictureEntry(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width,
                           int height, uint32_t ptsLow, uint32_t ptsHigh, int kind, intptr_t user) {
  reinterpret_cast<CPlayer*>(user)->OnDecodedPicture(y, yStride, u, v, uvStride, width, height, ptsLow, ptsHigh, kind);
}

void CPlayer::SetDecCallBack(void* user, DecCallBack fn) { m_decSlot.Set(fn, user); }

void CPlayer::OnDecodedPicture(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                               int width, int height, uint32_t ptsLow, uint32_t ptsHigh, int kind) {
  // The host's callback runs before the mosaic builder, and both get the same plane pointers. The
  // group's switch is read for each picture, so turning it off stops the feeding but does not
  // close a file that is already open.
  m_decSlot.Call(m_channel, y, yStride, u, v, uvStride, width, height, ptsLow, ptsHigh, kind);
  if (m_group->MosaicEnabled())
    m_mosaicBuilder.OnPicture(y, yStride, u, v, uvStride, width, height, ptsLow, ptsHigh, kind);
}

void CPlayer::MosaicMessageEntry(int message, void* param, void* user) {
  auto* self = static_cast<CPlayer*>(user);
  // Messages of all channels meet in the group's one callback; window and channel number tell them
  // apart. The window is null while the channel has no output.
  self->m_group->OnMosaicMsg(self->m_output ? self->m_output->Window() : nullptr, self->m_channel, message, param);
}

void CPlayer::InitMosaicBuilder() {
  // This stands before the enabled test, so a file left open from an earlier run is finished even
  // if the mosaic has been switched off since.
  if (MosaicOpen()) FinishMosaic();
  if (!m_group->MosaicEnabled()) return;
  const std::string folder = m_group->MosaicFolder();
  if (folder.empty()) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: GetMosaicVideoOutputPath is empty");
    return;
  }
  AviStreamDesc desc{};
  desc.width = m_videoParam.nWidth;
  desc.height = m_videoParam.nHeight;
  const double fps = m_videoParam.dFrameRate;
  // The fraction is cut off, so 29.97 becomes 29. A NaN fails both comparisons and ends up as 25.
  desc.fps = fps >= kMinMosaicFps && fps < 1000 ? static_cast<int32_t>(fps) : kMinMosaicFps;
  // The plug-in's codec text, but H.265 channels are written as H.264.
  std::string codec(m_videoParam.szCodec, strnlen(m_videoParam.szCodec, sizeof(m_videoParam.szCodec)));
  if (lunoq::EqualsNoCase(codec, "H265")) codec = "H264";
  // The copy leaves the last byte of the zeroed array alone, so the codec text stays terminated
  // however long it was.
  const size_t codecBytes = std::min(codec.size(), sizeof(desc.compressor) - 1);
  memcpy(desc.compressor, codec.data(), codecBytes);
  desc.audioFormat = kMosaicAudioFormat;
  desc.channels = kMosaicAudioChannels;
  desc.sampleRate = kMosaicAudioRate;
  desc.bitsPerSample = kMosaicAudioBits;
  desc.audioFifth = kMosaicAudioFifth;

  if (!IsFolder(folder)) CreateDirectoryTree(folder.c_str());
  // The second look at the folder decides, not the result of creating it, so a folder made by
  // someone else in the meantime is accepted too.
  if (!IsFolder(folder)) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: folder %s cannot be created, chn=%d", folder.c_str(),
                           m_channel);
    return;
  }
  std::string base, extension;
  SplitName(m_path, &base, &extension);
  char name[512];
  // The object's address keeps the temporary files of two channels playing the same recording
  // apart.
  snprintf(name, sizeof(name), "%s-%p.tmp", base.c_str(), static_cast<void*>(this));
  const std::string temp = lunoq::JoinPath(folder, name);
  if (!m_mosaicWriter) m_mosaicWriter = std::make_unique<CAviFileWriter>(m_group->MosaicAviBinding());
  if (!m_mosaicWriter->Open(temp.c_str(), desc)) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: %s not opened, chn=%d", temp.c_str(), m_channel);
    return;
  }
  // Reset clears what the last recording left behind, so it has to come before the setters, and
  // Start comes after all of them. The rate and codec are taken from desc so that the builder
  // agrees with the file's description.
  m_mosaicBuilder.Reset();
  m_mosaicBuilder.SetWriter(m_mosaicWriter.get());
  m_mosaicBuilder.SetMessageFn(&CPlayer::MosaicMessageEntry, this);
  m_mosaicBuilder.SetFrameRate(desc.fps);
  m_mosaicBuilder.SetCodec(desc.compressor);
  m_mosaicBuilder.SetBitRate(m_group->MosaicBitRate());
  m_mosaicBuilder.Start();
}

void CPlayer::FinishMosaic() {
  if (m_mosaicWriter && m_mosaicWriter->IsOpen()) {
    // The builder finishes while the file can still take frames; the file is closed before it is
    // moved to its final name.
    m_mosaicBuilder.Finish();
    m_mosaicWriter->Close();
    if (m_mosaicBuilder.Produced()) {
      const std::string& temp = m_mosaicWriter->Path();
      bool moved = false;
      // Each pass searches for a free name again. Only EEXIST leads to another pass, as it means
      // that the name was taken between the search and the move.
      for (int attempt = 0; attempt < kRenameAttempts && !moved; ++attempt) {
        const std::string target = GetMosaicOutputFilePath();
        if (target.empty()) break;
        if (RenameNoReplace(temp, target) == 0) {
          moved = true;
          GetLogFile()->WriteLog(kLogInfo, "CPlayer::FinishMosaic: %s written, %lld frames, chn=%d", target.c_str(),
                                 static_cast<long long>(m_mosaicWriter->FrameCount()), m_channel);
        } else if (errno != EEXIST) {
          GetLogFile()->WriteLog(kLogError, "CPlayer::FinishMosaic: %s not moved to %s (errno %d)", temp.c_str(),
                                 target.c_str(), errno);
          break;
        }
      }
    }
    // Whatever was not moved is not kept.
    m_mosaicWriter->DeleteFile();
  }
  m_mosaicBuilder.Reset();
  // The builder holds a plain pointer to a writer it does not own, so the pointer is dropped until
  // InitMosaicBuilder sets it again.
  m_mosaicBuilder.SetWriter(nullptr);
}

std::string CPlayer::GetMosaicOutputFilePath() {
  // The folder is read anew, so a change made during the recording applies to the finished file.
  const std::string folder = m_group->MosaicFolder();
  if (folder.empty()) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: GetMosaicVideoOutputPath is empty");
    return {};
  }
  std::string base, extension;
  SplitName(m_path, &base, &extension);
  const std::string stem = lunoq::JoinPath(folder, base);
  GetLogFile()->WriteLog(kLogInfo, "CPlayer::GetMosaicOutputFilePath: strDir = %s", stem.c_str());
  if (extension.empty() || lunoq::EqualsNoCase(extension, ".dat")) extension = ".avi";
  std::string candidate = stem + ".avi";
  // Numbering starts at 2 because the plain name counts as the first. The result was free only at
  // the moment of the check, which is why the move itself must refuse to replace.
  for (int n = 2; PathExists(candidate); ++n) candidate = stem + "-" + std::to_string(n) + extension;
  return candidate;
}

// ---- The group's mosaic settings ----------------------------------------------------------

int CMulPlay::SetMosaicFolder(const char* folder) {
  // Null is refused with 1 and keeps the old folder. An empty string is stored and makes
  // InitMosaicBuilder stop with a log entry.
  if (!folder) return 1;
  CAutoLock guard(&m_mosaicLock);
  m_mosaicFolder = folder;
  return 0;
}

std::string CMulPlay::MosaicFolder() {
  // The caller gets its own string, built under the lock, so a later SetMosaicFolder cannot change
  // it while it is in use.
  CAutoLock guard(&m_mosaicLock);
  // Hosts may give the folder with "\" separators.
  return lunoq::NormalizePath(m_mosaicFolder);
}

int CMulPlay::MosaicBitRate() const {
  // Read once into a local, so both limits apply to the same value even if the setting changes
  // meanwhile. A quality of 3 gives 3000000.
  int quality = m_mosaicQuality.load();
  if (quality < 1) quality = kDefaultMosaicQuality;
  quality = std::min(quality, kMaxMosaicQuality);
  return quality * 1000000;
}

void CMulPlay::SetMosaicMsgCallback(MosaicMsgCallBack fn, void* user) { m_mosaicSlot.Set(fn, user); }

void CMulPlay::OnMosaicMsg(HWND window, int channel, int message, void* param) {
  m_mosaicSlot.Call(window, channel, message, param);
}

void CMulPlay::SetDecCallBack(void* user, DecCallBack fn) {
  // The lock keeps the channel table steady during the walk. Only channels that exist now get the
  // callback, since the group does not keep it here.
  CAutoLock guard(&m_channelLock);
  for (int i = 0; i < m_count; ++i)
    if (m_channels[i]) m_channels[i]->SetDecCallBack(user, fn);
}
