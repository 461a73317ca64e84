/*
 * Passes a channel's decoded pictures to the host's callback and, while the mosaic is enabled, to
 * a builder that writes them to an AVI file. Connect routes the output's pictures here; Start
 * opens a temporary file in the mosaic folder and sets up the builder with it. Finish closes that
 * file and moves it to a free final name if pictures were produced, otherwise deletes it. The
 * builder borrows the writer owned here, so the two are joined in Start and parted in Finish.
 */
#include "playcore/capture/ChannelMosaic.h"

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

namespace {

// Mosaic files carry an audio stream description of 8 kHz 16-bit mono PCM.
constexpr int32_t kMosaicAudioFormat = 1;
constexpr int32_t kMosaicAudioChannels = 1;
constexpr int32_t kMosaicAudioRate = 8000;
constexpr int32_t kMosaicAudioBits = 16;
constexpr int32_t kMosaicAudioFifth = 128;
constexpr int kMinMosaicFps = 25;
// Names tried when another writer takes the chosen name first.
constexpr int kRenameAttempts = 100;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a link to a missing file also counts as a taken name.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The file name of path without its extension, and the extension with its dot.
void SplitName(const std::string& path, std::string* base, std::string* extension) {
  const std::string name = lunoq::FileNamePart(lunoq::NormalizePath(path));
  const size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".dat" stays whole as the base, while "a.b.dat" splits into
  // "a.b" and ".dat".
  if (dot == std::string::npos || dot == 0) {
    *base = name;
    extension->clear();
  } else {
    *base = name.substr(0, dot);
    *extension = name.substr(dot);
  }
  if (base->empty()) *base = "mosaic";
}

// Moves from to to unless to exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel tests the target and moves in one step, so a file another writer has just created
  // is not overwritten; that case fails with EEXIST, which Finish takes as a reason to try another
  // name.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two codes mean that the flag or the call is not supported. Other errors go back to the
  // caller with errno untouched.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace move: the name was free a moment ago.
  if (PathExists(to)) {
    // errno is set by hand so that the fallback reports a taken name just as renameat2 does.
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

}  // namespace

void CChannelMosaic::Connect(IChannelOutput* output) {
  // The output keeps this object's address as a plain integer, so the object has to stay alive and
  // in place for as long as the output may deliver pictures.
  if (output) output->SetPictureCallback(reinterpret_cast<intptr_t>(this), &CChannelMosaic::PictureEntry);
}

void CChannelMosaic::PictureEntry(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                  int width, int height, uint32_t ptsLow, uint32_t ptsHigh, int kind, intptr_t user) {
  reinterpret_cast<CChannelMosaic*>(user)->OnDecodedPicture(y, yStride, u, v, uvStride, width, height, ptsLow, ptsHigh,
                                                            kind);
}

void CChannelMosaic::OnDecodedPicture(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                      int width, int height, uint32_t ptsLow, uint32_t ptsHigh, int kind) {
  // The host's callback comes first and does not depend on the mosaic being enabled.
  m_decSlot.Call(m_channel.ChannelNumber(), y, yStride, u, v, uvStride, width, height, ptsLow, ptsHigh, kind);
  if (m_channel.MosaicEnabled()) m_builder.OnPicture(y, yStride, u, v, uvStride, width, height, ptsLow, ptsHigh, kind);
}

void CChannelMosaic::MessageEntry(int message, void* param, void* user) {
  static_cast<CChannelMosaic*>(user)->m_channel.PostMosaicMessage(message, param);
}

void CChannelMosaic::Start() {
  // A file still open from an earlier start is completed first, even if the mosaic has been
  // disabled since.
  if (IsOpen()) Finish();
  if (!m_channel.MosaicEnabled()) return;
  const std::string folder = m_channel.MosaicFolder();
  if (folder.empty()) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: GetMosaicVideoOutputPath is empty");
    return;
  }
  const AVFILEVideoParam_S& video = m_channel.VideoParam();
  AviStreamDesc desc{};
  desc.width = video.nWidth;
  desc.height = video.nHeight;
  const double fps = video.dFrameRate;
  // The rate is cut to a whole number and kept within 25 to 999: 29.97 gives 29, while 12.5 and
  // 1000 both give 25. A rate that is not a number fails both comparisons and gives 25 too.
  desc.fps = fps >= kMinMosaicFps && fps < 1000 ? static_cast<int32_t>(fps) : kMinMosaicFps;
  // The plug-in's codec text, but H.265 channels are written as H.264.
  std::string codec(video.szCodec, strnlen(video.szCodec, sizeof(video.szCodec)));
  if (lunoq::EqualsNoCase(codec, "H265")) codec = "H264";
  // One byte is held back so that the text stays terminated; desc was zeroed above.
  const size_t codecBytes = std::min(codec.size(), sizeof(desc.compressor) - 1);
  memcpy(desc.compressor, codec.data(), codecBytes);
  desc.audioFormat = kMosaicAudioFormat;
  desc.channels = kMosaicAudioChannels;
  desc.sampleRate = kMosaicAudioRate;
  desc.bitsPerSample = kMosaicAudioBits;
  desc.audioFifth = kMosaicAudioFifth;

  if (!IsFolder(folder)) CreateDirectoryTree(folder.c_str());
  // The folder is looked at again instead of relying on the creation call, which also covers a
  // folder made by someone else in between.
  if (!IsFolder(folder)) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: folder %s cannot be created, chn=%d", folder.c_str(),
                           m_channel.ChannelNumber());
    return;
  }
  std::string base, extension;
  SplitName(m_channel.Path(), &base, &extension);
  char name[512];
  // The channel's address keeps the temporary names apart when two channels play the same file
  // into one folder.
  snprintf(name, sizeof(name), "%s-%p.tmp", base.c_str(), m_channel.ChannelId());
  const std::string temp = lunoq::JoinPath(folder, name);
  if (!m_writer) m_writer = std::make_unique<CAviFileWriter>(m_channel.MosaicAviBinding());
  if (!m_writer->Open(temp.c_str(), desc)) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: %s not opened, chn=%d", temp.c_str(),
                           m_channel.ChannelNumber());
    return;
  }
  // The builder is cleared before it gets the new writer and settings, and started once all of
  // them are in place.
  m_builder.Reset();
  m_builder.SetWriter(m_writer.get());
  m_builder.SetMessageFn(&CChannelMosaic::MessageEntry, this);
  m_builder.SetFrameRate(desc.fps);
  m_builder.SetCodec(desc.compressor);
  m_builder.SetBitRate(m_channel.MosaicBitRate());
  m_builder.Start();
}

void CChannelMosaic::Finish() {
  if (IsOpen()) {
    // The builder finishes while the file is still open, and the file is closed before it is
    // renamed.
    m_builder.Finish();
    m_writer->Close();
    if (m_builder.Produced()) {
      const std::string& temp = m_writer->Path();
      bool moved = false;
      for (int attempt = 0; attempt < kRenameAttempts && !moved; ++attempt) {
        // The name is chosen anew on each attempt, since a failure with EEXIST means the previous
        // choice was taken after it was looked up. Other errors end the loop.
        const std::string target = OutputFilePath();
        if (target.empty()) break;
        if (RenameNoReplace(temp, target) == 0) {
          moved = true;
          GetLogFile()->WriteLog(kLogInfo, "CPlayer::FinishMosaic: %s written, %lld frames, chn=%d", target.c_str(),
                                 static_cast<long long>(m_writer->FrameCount()), m_channel.ChannelNumber());
        } else if (errno != EEXIST) {
          GetLogFile()->WriteLog(kLogError, "CPlayer::FinishMosaic: %s not moved to %s (errno %d)", temp.c_str(),
                                 target.c_str(), errno);
          break;
        }
      }
    }
    // Whatever was not moved is not kept.
    m_writer->DeleteFile();
  }
  // Done even when no file was open, so that the builder is left without a pointer to the writer.
  m_builder.Reset();
  m_builder.SetWriter(nullptr);
}

std::string CChannelMosaic::OutputFilePath() {
  const std::string folder = m_channel.MosaicFolder();
  if (folder.empty()) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::InitMosaicBuilder: GetMosaicVideoOutputPath is empty");
    return {};
  }
  std::string base, extension;
  SplitName(m_channel.Path(), &base, &extension);
  const std::string stem = lunoq::JoinPath(folder, base);
  GetLogFile()->WriteLog(kLogInfo, "CPlayer::GetMosaicOutputFilePath: strDir = %s", stem.c_str());
  if (extension.empty() || lunoq::EqualsNoCase(extension, ".dat")) extension = ".avi";
  std::string candidate = stem + ".avi";
  // For clip.dat the names tried are clip.avi, clip-2.avi, clip-3.avi and so on. The name is free
  // only at the moment of the test; the move in Finish deals with one that is taken afterwards.
  for (int n = 2; PathExists(candidate); ++n) candidate = stem + "-" + std::to_string(n) + extension;
  return candidate;
}
