/*
 * Converts one segment of up to kMaxSegmentFiles recordings into one output. One file is the
 * timeline: each frame read from it gives the output time, and the other files are read forward to
 * that time. When re-encoding, the latest pictures are scaled into tiles of one picture, encoded
 * on a pool thread while the next is read, and written in order. Otherwise the timeline's frames
 * are copied, or GPS sections go to a track writer. The order of calls is OpenFile, SetLayout and
 * SetRanges, InitConvert, ConvertFrame or ExportFrame until false, then EndConvert.
 */
#include "playcore/convert/SrcDataMulti.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "helper/LogFile.h"
#include "playcore/convert/GpsTrackWriters.h"

namespace {

constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackChroma = 128;

bool IsVideoKind(int kind) {
  return kind == AVFILE_FRAME_VIDEO_KEY || kind == AVFILE_FRAME_VIDEO || kind == AVFILE_FRAME_PICTURE_KEY ||
         kind == AVFILE_FRAME_PICTURE;
}

// Fills a YUV 4:2:0 buffer of w x h with black.
void FillBlack(std::vector<uint8_t>& buffer, int w, int h) {
  // The two chroma planes follow the luma plane, so everything after the first w x h bytes is
  // chroma.
  const size_t luma = static_cast<size_t>(w) * h;
  std::fill(buffer.begin(), buffer.begin() + luma, kBlackY);
  std::fill(buffer.begin() + luma, buffer.end(), kBlackChroma);
}

}  // namespace

CSrcDataMulti::CSrcDataMulti() = default;

CSrcDataMulti::~CSrcDataMulti() {
  // The tasks use the files, pictures and encoders, so they are stopped before any of these is
  // released.
  StopTasks();
  CloseFiles();
  for (SwsContext*& scaler : m_scalers) {
    sws_freeContext(scaler);
    scaler = nullptr;
  }
  m_ffmpeg.Close();
  m_xvid.Close();
}

void CSrcDataMulti::CloseFiles() {
  for (auto& file : m_files) file.reset();
  m_count = 0;
}

// Opens what can be opened and packs it to the front of m_files; m_inputIndex keeps each file's
// place in the caller's arrays. Returns 0 when at least one file opened, else the result of the
// first one that failed, or 1 for an empty request.
int CSrcDataMulti::OpenFile(const char* pluginName, const char (*paths)[260], const int* channels, int count, int mp4,
                            int audioFile, SegmentAudioCallback audioFn, AVFILEPassword_S* passwords, int passwordCount,
                            void* user, int* widths, int* heights) {
  CloseFiles();
  m_skipped.clear();
  if (!paths || count < 1) return 1;
  count = std::min(count, kMaxSegmentFiles);
  m_mp4 = mp4;
  m_timeline = -1;
  m_frameRate = 0;
  m_referenceTime = 0;
  m_audioFile = audioFile;
  // Several files have to be decoded and tiled, and MP4 is encoded anew; a single file for AVI can
  // be copied.
  m_reencode = mp4 || count > 1 ? 1 : 0;
  int fastest = -1;
  for (int i = 0; i < count; ++i) {
    char path[261] = {};
    // A path may fill all 260 characters; the zeroed extra byte ends the string.
    memcpy(path, paths[i], 260);
    auto file = std::make_unique<CSrcFile>();
    const int channel = channels ? channels[i] : 0;
    int result = 1;
    if (passwordCount < 1 || !passwords) {
      result = file->OpenFile(pluginName, path, channel, m_reencode, passwords, passwordCount);
    } else {
      for (int p = 0; p < passwordCount; ++p) {
        // Passwords are tried one at a time, so the index of the one that fits is known and can be
        // kept with the file.
        result = file->OpenFile(pluginName, path, channel, m_reencode, passwords + p, 1);
        if (result == 0) {
          file->SetMatchedPassword(p);
          break;
        }
      }
    }
    if (widths) widths[i] = 0;
    if (heights) heights[i] = 0;
    if (result != 0) {
      // Like playback, which opens the channels it can: the others convert.
      GetLogFile()->WriteLog(kLogError, "CSrcDataMulti::OpenFile: %s (channel %d) not opened (%d), left out", path,
                             channel, result);
      m_skipped.push_back({i, channel, path, result});
      continue;
    }
    const int k = m_count;
    if (file->FrameRate() > m_frameRate) {
      m_frameRate = file->FrameRate();
      fastest = k;
    }
    const int w = file->DecodedWidth() > 0 ? file->DecodedWidth() : file->VideoParam().nWidth;
    const int h = file->DecodedHeight() > 0 ? file->DecodedHeight() : file->VideoParam().nHeight;
    if (widths) widths[i] = w;
    if (heights) heights[i] = h;
    // The file that begins first leads for now. This comparison reads the new file through its
    // local pointer, so it stands before the move into m_files.
    if (m_timeline < 0 || file->FileBegin() < m_files[m_timeline]->FileBegin()) m_timeline = k;
    m_files[k] = std::move(file);
    m_inputIndex[k] = i;
    m_count = k + 1;
  }
  if (m_count == 0) return m_skipped.empty() ? 1 : m_skipped.front().result;
  // One output picture is made per timeline picture, so a slower timeline would drop pictures of
  // the faster files. With an early file at 15 and a later one at 25 pictures a second, the second
  // one leads.
  if (m_files[m_timeline]->FrameRate() < m_frameRate && fastest >= 0) m_timeline = fastest;
  // A file that cannot be copied (MPEG-4, found in the stream) makes the segment re-encode.
  for (int i = 0; i < m_count; ++i)
    if (m_files[i]->Reencode()) m_reencode = 1;
  // The audio file by its place among the opened files (none when it was left out).
  int audio = -1;
  // The caller counts its own list, in which files may have been left out: if input 0 failed and
  // sound is wanted from input 1, the index becomes 0.
  for (int k = 0; k < m_count; ++k)
    if (m_inputIndex[k] == audioFile) audio = k;
  m_audioFile = audio;
  if (m_audioFile >= 0) m_files[m_audioFile]->SetAudioCallback(audioFn, user);
  CSrcFile* timeline = m_files[m_timeline].get();
  m_referenceTime = timeline->FileBegin();
  m_timelineDuration = timeline->DurationMs();
  // Each range runs to the end of the timeline until SetRanges narrows it. Calling SetRanges
  // before OpenFile would therefore lose its end values.
  for (int i = 0; i < 16; ++i) m_end[i] = m_timelineDuration;
  GetLogFile()->WriteLog(kLogError, "[%s] nBitRate=%d", timeline->Path().c_str(), m_bitRate);
  return 0;
}

int CSrcDataMulti::SetLayout(int rows, int perRow, int width, int height, int maxKeyInterval) {
  if (rows < 1 || perRow < 1 || width < 1 || height < 1 || maxKeyInterval < 1) return 0;
  CSrcFile* timeline = Timeline();
  // A single file that would be enlarged beyond its stated size is converted at its decoded size
  // instead.
  if (rows == 1 && perRow == 1 && timeline && m_files[0] &&
      (timeline->VideoParam().nWidth < width || timeline->VideoParam().nHeight < height) &&
      m_files[0]->DecodedWidth() > 0 && m_files[0]->DecodedHeight() > 0) {
    width = m_files[0]->DecodedWidth();
    height = m_files[0]->DecodedHeight();
  }
  m_rows = rows;
  m_perRow = perRow;
  m_width = width;
  m_height = height;
  m_tileWidth = width / perRow;
  m_tileHeight = height / rows;
  // Chroma planes have half the size in each direction, so tiles need even sides. 1000 pixels over
  // 3 tiles give 333, rounded up to 334; the tiled picture is 1002 wide and EncoderPicture cuts it
  // to 1000.
  if (m_tileWidth & 1) ++m_tileWidth;
  if (m_tileHeight & 1) ++m_tileHeight;
  m_maxKeyInterval = maxKeyInterval;
  int64_t total = 0;
  for (int i = 0; i < m_count; ++i) {
    const CSrcFile* f = m_files[i].get();
    const int w = f->DecodedWidth() > 0 ? f->DecodedWidth() : f->VideoParam().nWidth;
    const int h = f->DecodedHeight() > 0 ? f->DecodedHeight() : f->VideoParam().nHeight;
    if (w <= 0 || h <= 0) continue;
    // Each file adds its bit rate scaled by the area it keeps. Four 1920x1080 files of 4 Mbit/s in
    // tiles of 960x540 add 1 Mbit/s each, 4 Mbit/s together, before the upper limit below.
    total += static_cast<int64_t>(f->BitRate()) * m_tileWidth * m_tileHeight / (static_cast<int64_t>(w) * h);
  }
  m_defaultBitRate = static_cast<int>(std::min<int64_t>(total, kDefaultBitRate));
  // When no file tells a bit rate, the value set before stays.
  if (m_defaultBitRate > 0) m_bitRate = m_defaultBitRate;
  return 1;
}

void CSrcDataMulti::SetBitRate(int bitRate) {
  m_bitRate = bitRate;
  GetLogFile()->WriteLog(kLogError, "CSrcDataMulti::SetBitRate(%d)", bitRate);
}

// Ranges are in milliseconds, one per opened file, and are cut to 0 and the timeline's length;
// OpenFile must have set that length.
void CSrcDataMulti::SetRanges(const int begin[16], const int end[16]) {
  for (int i = 0; i < 16; ++i) {
    m_begin[i] = std::max(0, begin[i]);
    m_end[i] = std::min(end[i], m_timelineDuration);
  }
}

void CSrcDataMulti::SetOutputAudioFormat(int format) {
  for (int i = 0; i < m_count; ++i) m_files[i]->SetOutputAudioFormat(format);
}

// Places every file at its start, decides who reads on which thread, and sets up buffers and
// encoder. The buffers come from the layout, so SetLayout has to come first.
void CSrcDataMulti::InitConvert() {
  // A track comes from one file, the timeline's when it has one: the same
  // points recorded on every channel are written once.
  m_trackFile = -1;
  if (m_trackWriter) {
    bool gps[kMaxSegmentFiles] = {};
    for (int i = 0; i < m_count; ++i) gps[i] = m_files[i]->ProbeTrack();
    if (m_timeline >= 0 && gps[m_timeline]) m_trackFile = m_timeline;
    for (int i = 0; i < m_count && m_trackFile < 0; ++i)
      if (gps[i]) m_trackFile = i;
  }
  for (int i = 0; i < m_count; ++i) {
    CSrcFile* f = m_files[i].get();
    f->SetBegin(m_begin[i]);
    f->SetEnd(m_end[i]);
    int64_t start = m_begin[i];
    if (m_timeBase && f->FileBegin() != 0 && *m_timeBase > f->FileBegin()) {
      // A segment that starts where the previous one ended continues without a gap.
      const int64_t reached = (*m_timeBase - f->FileBegin()) / 1000;
      if (std::llabs(reached - start) < kSyncWindowMs) start = reached;
    }
    const int64_t at = f->SeekTo(static_cast<int>(std::min<int64_t>(start, INT32_MAX)));
    m_referenceTime = at;
    GetLogFile()->WriteLog(
        kLogInfo, "CSrcDataMulti::InitConvert, FileIndex:%d, BeginPts:%" PRId64 ", difPts;%" PRId64 ", CurPts:%" PRId64,
        i, f->FileBegin(), start, at);
  }
  // The loop left the time of the last file here; positions are measured from the timeline's.
  if (Timeline()) m_referenceTime = Timeline()->CurrentTime();
  // A conversion that decodes reads its files side by side; an export and a
  // copy read one file after another on the job's thread.
  StopTasks();
  m_syncGroups.clear();
  if (m_reencode && !m_trackWriter) {
    m_tasks = std::make_unique<CConvertTasks>(ConvertThreads());
    // Entries that read the same path form one group and are read one after another, while groups
    // run side by side. The timeline is in none of them, as ConvertFrame reads it first.
    for (int i = 0; i < m_count; ++i) {
      if (i == m_timeline) continue;
      auto same = std::find_if(m_syncGroups.begin(), m_syncGroups.end(), [&](const std::vector<int>& g) {
        return m_files[g.front()]->Path() == m_files[i]->Path();
      });
      if (same != m_syncGroups.end()) same->push_back(i);
      else m_syncGroups.push_back({i});
    }
  }
  const bool sideBySide = m_tasks && m_tasks->Threads() > 1 && m_syncGroups.size() > 1;
  // Files that may be read on a pool thread hold their sound back; SyncOthers passes it on from
  // the job's thread.
  for (int i = 0; i < m_count; ++i) m_files[i]->SetHoldAudio(sideBySide && i != m_timeline);
  m_encodePending = false;
  m_firstStep = true;
  m_lastTimelineTime = 0;
  m_lastStamp = 0;
  m_inputStamps.clear();
  m_stampOffset = m_timeBase && *m_timeBase != 0 ? *m_timeBase - m_referenceTime : 0;
  AllocBuffers();
  InitEncoder();
}

void CSrcDataMulti::AllocBuffers() {
  const int w = m_tileWidth * m_perRow;
  const int h = m_tileHeight * m_rows;
  const size_t size = static_cast<size_t>(w) * h * 3;
  // Tiling starts with picture 0; EncodeAndWrite then swaps between the two.
  m_tileTo = m_lastTiled = 0;
  try {
    for (std::vector<uint8_t>& picture : m_pictures) picture.assign(static_cast<size_t>(w) * h * 3 / 2, 0);
    m_output.assign(std::max<size_t>(size, CSrcFile::kRawFrameBytes), 0);
  } catch (const std::bad_alloc&) {
    // Empty buffers are the sign of failure: TilePictures and EncodeAndWrite check for them and do
    // nothing.
    for (std::vector<uint8_t>& picture : m_pictures) picture.clear();
    m_output.clear();
    return;
  }
  // Tiles without a picture stay black.
  for (std::vector<uint8_t>& picture : m_pictures) FillBlack(picture, w, h);
}

void CSrcDataMulti::InitEncoder() {
  GetLogFile()->WriteLog(kLogError,
                         "CSrcDataMulti::InitEncoder: bEncMp4=%d, nWidth=%d, nHeight=%d, nMaxIFrame=%d, fps=%.3f, "
                         "nBitRate=%d",
                         m_mp4, m_width, m_height, m_maxKeyInterval, m_frameRate, m_bitRate);
  if (!m_reencode) return;
  if (m_mp4) {
    m_xvid.Close();
    const int lanes = m_tasks ? XvidLanesFor(m_width, m_height, m_tasks->Threads()) : 1;
    // Several encoders share the work in runs of pictures; with one lane, or when the runs do not
    // start, the single encoder below is used.
    if (lanes > 1) {
      const int run = XvidRunFor(XvidRateFor(m_frameRate, m_maxKeyInterval).maxKeyInterval);
      m_runs = std::make_unique<CXvidRuns>();
      // Kept when it fails (its pool may still name its tasks), but not used.
      if (m_runs->Start(m_tasks.get(), lanes, run, kXvidRunWindow, m_width, m_height, m_maxKeyInterval, m_frameRate,
                        m_bitRate))
        return;
    }
    // No threads of Xvid's own: they wait for each other by yielding, which costs more
    // than it gains on a busy machine; the encoder runs beside the decoding instead.
    m_xvid.SetThreads(1);
    if (!m_xvid.Create(m_width, m_height, m_maxKeyInterval, m_frameRate, m_bitRate))
      GetLogFile()->WriteLog(kLogError, "CSrcDataMulti::InitEncoder: Xvid encoder not created");
  } else {
    m_ffmpeg.Close();
    m_ffmpeg.SetThreads(ConvertEncoderThreads());
    // The encoder takes whole pictures per second: 29.97 becomes 30, and an unknown rate becomes
    // 25.
    const int fps = static_cast<int>(std::lround(m_frameRate > 0 ? m_frameRate : 25.0));
    if (!m_ffmpeg.Open(m_width, m_height, m_maxKeyInterval, fps, kEncoderCodecH264, m_bitRate))
      GetLogFile()->WriteLog(kLogError, "CSrcDataMulti::InitEncoder: H.264 encoder not opened");
  }
}

// Gives the output time of the frame just read. Without a shared time base it is the timeline's
// own time. With one, only the steps between frames are added, so times run on across segments: a
// base of 100,000,000 and a step of 40,000 give 100,040,000.
int64_t CSrcDataMulti::OutputTimeStamp() {
  const int64_t now = Timeline()->CurrentTime();
  // The first frame of a segment has no predecessor, so it adds nothing to the base.
  const int64_t d = m_firstStep ? 0 : now - m_lastTimelineTime;
  m_firstStep = false;
  m_lastTimelineTime = now;
  if (!m_timeBase) return now;
  if (*m_timeBase == 0)
    *m_timeBase = now != 0 ? now : m_referenceTime + static_cast<int64_t>(m_begin[m_timeline]) * 1000;
  else *m_timeBase += d;
  m_stampOffset = *m_timeBase - now;
  return *m_timeBase;
}

void CSrcDataMulti::TilePictures() {
  std::vector<uint8_t>& picture = m_pictures[m_tileTo];
  if (picture.empty()) return;
  // Files beyond the number of cells are read but not shown.
  const int tiles = std::min(m_count, m_rows * m_perRow);
  // Tiles can be scaled side by side because each index has its own file, scaler and target
  // rectangle.
  if (m_tasks) m_tasks->ForEach(tiles, [&](int i) { TileOne(picture, i); });
  else
    for (int i = 0; i < tiles; ++i) TileOne(picture, i);
  m_lastTiled = m_tileTo;
}

// Scales the current picture of file i into its cell; cells are filled from left to right, then
// row by row.
void CSrcDataMulti::TileOne(std::vector<uint8_t>& picture, int i) {
  const int stride = m_tileWidth * m_perRow;
  const int pictureHeight = m_tileHeight * m_rows;
  uint8_t* y = picture.data();
  uint8_t* u = y + static_cast<size_t>(stride) * pictureHeight;
  uint8_t* v = u + static_cast<size_t>(stride / 2) * (pictureHeight / 2);
  const int r = i / m_perRow;
  const int c = i % m_perRow;
  // The decoder's own picture is scaled into the tile (its lock held), no copy between.
  m_files[i]->UsePicture([&](const uint8_t* sy, int syStride, const uint8_t* su, const uint8_t* sv, int suvStride,
                             int width, int height) {
    // An odd last column or row is left out, so that the chroma planes are exactly half the size.
    const int w = width & ~1;
    const int h = height & ~1;
    if (w <= 0 || h <= 0) return;
    // A picture of another size gets a scaler of its own.
    if (!m_scalers[i] || m_scalerWidth[i] != w || m_scalerHeight[i] != h) {
      sws_freeContext(m_scalers[i]);
      m_scalers[i] = sws_getContext(w, h, AV_PIX_FMT_YUV420P, m_tileWidth, m_tileHeight, AV_PIX_FMT_YUV420P,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
      m_scalerWidth[i] = w;
      m_scalerHeight[i] = h;
    }
    if (!m_scalers[i]) return;
    const uint8_t* src[4] = {sy, su, sv, nullptr};
    const int srcStride[4] = {syStride, suvStride, suvStride, 0};
    // With tiles of 960x540, two per row, file 3 is in row 1, column 1: its luma starts at 540 x
    // 1920 + 960 = 1037760, and its chroma at 270 x 960 + 480 = 259680 in each plane.
    uint8_t* dst[4] = {
        y + static_cast<size_t>(r) * m_tileHeight * stride + static_cast<size_t>(c) * m_tileWidth,
        u + static_cast<size_t>(r) * (m_tileHeight / 2) * (stride / 2) + static_cast<size_t>(c) * (m_tileWidth / 2),
        v + static_cast<size_t>(r) * (m_tileHeight / 2) * (stride / 2) + static_cast<size_t>(c) * (m_tileWidth / 2),
        nullptr};
    const int dstStride[4] = {stride, stride / 2, stride / 2, 0};
    sws_scale(m_scalers[i], src, srcStride, 0, h, dst, dstStride);
  });
}

// Returns the tiled picture itself when the sizes agree, else a copy cut to the output size. The
// copy lives in m_cropped, which the next call overwrites.
const uint8_t* CSrcDataMulti::EncoderPicture(const std::vector<uint8_t>& picture) {
  const int stride = m_tileWidth * m_perRow;
  const int pictureHeight = m_tileHeight * m_rows;
  if (stride == m_width && pictureHeight == m_height) return picture.data();
  // Tiles rounded up to even sizes reach past the output: the encoder gets
  // the output's part of the picture.
  const size_t luma = static_cast<size_t>(m_width) * m_height;
  m_cropped.resize(luma * 3 / 2);
  const uint8_t* y = picture.data();
  const uint8_t* u = y + static_cast<size_t>(stride) * pictureHeight;
  const uint8_t* v = u + static_cast<size_t>(stride / 2) * (pictureHeight / 2);
  uint8_t* cy = m_cropped.data();
  uint8_t* cu = cy + luma;
  uint8_t* cv = cu + luma / 4;
  for (int row = 0; row < m_height; ++row)
    memcpy(cy + static_cast<size_t>(row) * m_width, y + static_cast<size_t>(row) * stride, m_width);
  // The chroma planes have their own, halved strides, so they are cut row by row as the luma is.
  for (int row = 0; row < m_height / 2; ++row) {
    memcpy(cu + static_cast<size_t>(row) * (m_width / 2), u + static_cast<size_t>(row) * (stride / 2), m_width / 2);
    memcpy(cv + static_cast<size_t>(row) * (m_width / 2), v + static_cast<size_t>(row) * (stride / 2), m_width / 2);
  }
  return m_cropped.data();
}

void CSrcDataMulti::WriteEncoded(int length, int key, int64_t stamp) {
  // Nothing came out, so no stamp is taken from the queue; the picture may still be held and its
  // time is needed later.
  if (length <= 0) return;
  // A packet carries the time of the oldest picture the encoder held.
  if (!m_inputStamps.empty()) {
    stamp = m_inputStamps.front();
    m_inputStamps.pop_front();
  }
  // This runs before m_writer is read, so a callback that exchanges the writer takes effect for
  // this very key frame.
  if (key && m_beforeKey) m_beforeKey();
  if (!m_writer) return;
  m_writer->WriteFrame(m_output.data(), length, kAviWriteVideo, key, stamp, stamp);
  m_lastStamp = stamp;
}

// May run on a pool thread. It writes m_output, m_encodedLength and m_encodedKey, which other code
// must leave alone until FinishEncode has joined the task. A failed encode is recorded as length
// 0, which WriteEncoded ignores.
void CSrcDataMulti::EncodeOne(const std::vector<uint8_t>& picture) {
  const uint8_t* tiled = EncoderPicture(picture);
  int key = 0;
  int length = 0;
  const int capacity = static_cast<int>(m_output.size());
  bool ok = false;
  if (m_mp4) ok = m_xvid.Encode(tiled, m_width, m_output.data(), capacity, &key, &length, 0) && length > 0;
  else ok = m_ffmpeg.EncFrame(tiled, m_width, m_output.data(), capacity, &key, &length, 0) != 0;
  m_encodedLength = ok ? length : 0;
  m_encodedKey = key;
}

// Brings the output up to date: afterwards no encoding runs and finished frames have been written.
// Call it before anything else that must follow those frames in the file.
void CSrcDataMulti::FinishEncode() {
  if (UsesRuns()) WriteRuns(true);
  if (!m_encodePending) return;
  // The wait comes before the result is read, as the task fills in length and key.
  if (m_tasks) m_tasks->Join();
  m_encodePending = false;
  WriteEncoded(m_encodedLength, m_encodedKey, m_lastStamp);
}

void CSrcDataMulti::WriteRuns(bool all) {
  const int capacity = static_cast<int>(m_output.size());
  int length = 0;
  int key = 0;
  while (m_runs->Next(m_output.data(), capacity, &length, &key, all)) WriteEncoded(length, key, m_lastStamp);
}

void CSrcDataMulti::StopTasks() {
  // The pool is destroyed between stopping the runs and freeing them, because their tasks must
  // outlive the threads that may still refer to them.
  if (m_runs) m_runs->Stop();
  m_tasks.reset();
  m_runs.reset();
}

int CSrcDataMulti::XvidLanesFor(int width, int height, int threads) {
  // Below 720p one encoder keeps up with the H.264 pass after it, and so
  // does it on a share of four or less (a worker beside others). From five
  // processors on one encoder (26 ms a 1080p picture) holds the H.264 pass
  // back: two on five cores take 0.6 of its time; three from twelve on.
  if (static_cast<int64_t>(width) * height < 1280 * 720 || threads <= 4) return 1;
  // 5 to 11 threads give two encoders and 12 or more give three: 8 / 4 = 2, while 16 / 4 = 4 is
  // cut to 3.
  return std::clamp(threads / 4, 2, 3);
}

int CSrcDataMulti::XvidRunFor(int maxKeyInterval) { return std::clamp(maxKeyInterval, 1, kXvidRunPictures); }

// Tiles the current pictures and starts their encoding. The frame of the picture before is written
// during this call, so output trails input by at least one picture until FinishEncode.
void CSrcDataMulti::EncodeAndWrite(int64_t stamp) {
  std::vector<uint8_t>& picture = m_pictures[m_tileTo];
  if (picture.empty() || m_output.empty()) return;
  // Tiling comes before the wait for the last encode, so both overlap; they use different
  // pictures.
  TilePictures();
  if (UsesRuns()) {
    // The runs keep their own copy: the frames encoded so far are written in order.
    m_inputStamps.push_back(stamp);
    m_runs->Encode(EncoderPicture(picture));
    WriteRuns(false);
    return;
  }
  // The picture before is written first: packets keep their order, and a
  // split before a key frame happens while no encoding runs.
  FinishEncode();
  // Queued before the encoder starts, so a packet finds its time whenever it comes out.
  m_inputStamps.push_back(stamp);
  m_encodePending = true;
  // picture refers to an element of m_pictures and not to a local object, so it stays valid after
  // this function returns.
  if (m_tasks) m_tasks->Start([this, &picture] { EncodeOne(picture); });
  else EncodeOne(picture);
  // The next tiling goes to the other picture while the encoder still reads this one.
  m_tileTo ^= 1;
}

// Reads all files but the timeline forward to time t. ForEach returns when all groups are done, so
// the tiling that follows sees no file in motion.
void CSrcDataMulti::SyncOthers(int64_t t) {
  auto syncGroup = [&](const std::vector<int>& group) {
    for (int i : group) m_files[i]->SyncTo(t, true, kAnyFrameKind);
  };
  if (m_tasks && m_syncGroups.size() > 1) {
    m_tasks->ForEach(static_cast<int>(m_syncGroups.size()),
                     [&](int g) { syncGroup(m_syncGroups[static_cast<size_t>(g)]); });
    // The audio read meanwhile goes to the job on its own thread.
    if (m_audioFile >= 0 && m_audioFile != m_timeline) m_files[m_audioFile]->FlushAudio();
    return;
  }
  for (int i = 0; i < m_count; ++i)
    if (i != m_timeline) m_files[i]->SyncTo(t, true, kAnyFrameKind);
}

// One step: read a timeline frame, bring the others to its time, then encode, copy or write it.
// False means that the timeline has no more frames; the position is filled in even then, and
// pending pictures are left to EndConvert.
bool CSrcDataMulti::ConvertFrame(int* positionMs) {
  CSrcFile* timeline = Timeline();
  if (!timeline) return false;
  if (!timeline->ReadNext(true, kAnyFrameKind)) {
    if (positionMs) *positionMs = static_cast<int>((timeline->CurrentTime() - m_referenceTime) / 1000);
    return false;
  }
  const int64_t t = timeline->CurrentTime();
  SyncOthers(t);
  const int64_t stamp = OutputTimeStamp();
  const int kind = timeline->LastKind();
  if (!m_mp4) {
    if (IsVideoKind(kind) && m_reencode) {
      EncodeAndWrite(stamp);
    } else if (kind == AVFILE_FRAME_SIDEDATA) {
      // The side record goes into the same file as the pictures, so the frame still being encoded
      // is written first to keep the order.
      FinishEncode();
      uint8_t record[128];
      const int n = BuildAviSideRecord(timeline->RawFrame(), timeline->RawLength(), record, sizeof(record));
      if (n > 0 && m_writer) m_writer->WriteFrame(record, n, kAviWriteSideData, 0, stamp, stamp);
    } else if (IsVideoKind(kind) && timeline->RawLength() > 0 && m_writer) {
      const int key = kind == AVFILE_FRAME_VIDEO_KEY || kind == AVFILE_FRAME_PICTURE_KEY ? 1 : 0;
      if (key && m_beforeKey) m_beforeKey();
      // Checked after m_beforeKey, which may have changed the writer.
      if (m_writer)
        m_writer->WriteFrame(timeline->RawFrame(), timeline->RawLength(), kAviWriteVideo, key, stamp, stamp);
      m_lastStamp = stamp;
    }
  } else if (IsVideoKind(kind)) {
    EncodeAndWrite(stamp);
  }
  if (positionMs) *positionMs = static_cast<int>((t - m_referenceTime) / 1000);
  return true;
}

// One step of a track export. The files all move along, but only m_trackFile is given the writer,
// so points recorded on several channels do not appear twice. The others are still moved when the
// timeline has just ended.
bool CSrcDataMulti::ExportFrame(int* positionMs) {
  CSrcFile* timeline = Timeline();
  if (!timeline || !m_trackWriter) return false;
  auto writerOf = [this](int i) { return i == m_trackFile ? m_trackWriter : nullptr; };
  const bool more = timeline->ReadNextSide(writerOf(m_timeline), m_trackWriter->FrameKind());
  const int64_t t = timeline->CurrentTime();
  for (int i = 0; i < m_count; ++i)
    if (i != m_timeline) m_files[i]->SyncToSide(t, writerOf(i), kAnyFrameKind);
  if (positionMs) *positionMs = static_cast<int>((t - m_referenceTime) / 1000);
  return more;
}

void CSrcDataMulti::EndConvert() {
  // The pictures the encoder still holds belong to the range: they are
  // written before the file closes.
  FinishEncode();
  // One picture's duration in microseconds, 40000 at 25 pictures a second. It serves as the step
  // for late packets that find no queued time.
  const int64_t step = m_frameRate > 0 ? static_cast<int64_t>(1000000.0 / m_frameRate) : 40000;
  const int capacity = static_cast<int>(m_output.size());
  if (!m_output.empty() && m_writer) {
    int key = 0;
    int length = 0;
    if (m_ffmpeg.IsOpen()) {
      while (m_ffmpeg.Flush(m_output.data(), capacity, &key, &length)) WriteEncoded(length, key, m_lastStamp + step);
    } else if (m_xvid.IsCreated()) {
      // (Runs of Xvid encoders hold nothing back: without B-frames every picture gives its frame at once.)
      for (int i = 0;
           i < 8 && m_xvid.Encode(nullptr, m_width, m_output.data(), capacity, &key, &length, 0) && length > 0; ++i)
        WriteEncoded(length, key, m_lastStamp + step);
    }
  }
  // Raises the shared base to the last written time, so that the next segment starts from there;
  // it is never moved back.
  if (m_timeBase && m_timeBase[0] != 0 && m_lastStamp > *m_timeBase) *m_timeBase = m_lastStamp;
  for (std::vector<uint8_t>& picture : m_pictures) {
    // clear alone keeps the memory reserved; shrink_to_fit asks for it to be given back between
    // segments.
    picture.clear();
    picture.shrink_to_fit();
  }
  m_output.clear();
  m_output.shrink_to_fit();
  m_ffmpeg.Close();
  m_xvid.Close();
  StopTasks();
  for (int i = 0; i < m_count; ++i) m_files[i]->SetHoldAudio(false);
}

// A plain mean over the opened files, so a short file counts as much as a long one; 0 when none is
// open.
double CSrcDataMulti::GetProgress() const {
  if (m_count == 0) return 0;
  double sum = 0;
  for (int i = 0; i < m_count; ++i) sum += m_files[i]->GetProgress();
  return sum / m_count;
}

// Without any opened file the answer is 1.
int CSrcDataMulti::AllFilesEnded() const {
  for (int i = 0; i < m_count; ++i)
    if (!m_files[i]->Ended()) return 0;
  return 1;
}

// m_audioFile is a place among the opened files and -1 when the wanted one was left out, so the
// range is checked before it is used.
int CSrcDataMulti::HasAudio() const {
  return m_audioFile >= 0 && m_audioFile < m_count && m_files[m_audioFile]->HasAudio() ? 1 : 0;
}
