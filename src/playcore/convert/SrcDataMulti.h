// The input side of one segment of a conversion job: up to 16 recordings
// that play side by side. One of them (the timeline file) drives the frame
// steps, the others keep up with it; their pictures are decoded, tiled into
// one picture and encoded (H.264 for AVI outputs, Xvid MPEG-4 for MP4
// outputs), or, for a single H.264 or H.265 file converted to AVI, copied
// without decoding. Side data of the timeline file becomes the recorder's
// side-data record in the AVI file, or goes to a GPS track writer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playcore/output/AviSideRecord.h"
#include "playcore/output/AviWriters.h"
#include "playcore/convert/ConvertTasks.h"
#include "playcore/convert/SrcFile.h"
#include "playcore/convert/XvidRuns.h"
#include "playcore/codecs/VideoEncoders.h"

class CFileWriter;
struct SwsContext;

inline constexpr int kMaxSegmentFiles = 16;

class CSrcDataMulti {
 public:
  static constexpr int kDefaultBitRate = 2000000;
  static constexpr int kSyncWindowMs = 3000;

  CSrcDataMulti();
  virtual ~CSrcDataMulti();
  CSrcDataMulti(const CSrcDataMulti&) = delete;
  CSrcDataMulti& operator=(const CSrcDataMulti&) = delete;

  // A file that did not open: left out of the segment, the others convert.
  struct SkippedFile {
    int index;  // among the files given
    int channel;
    std::string path;
    int result;  // the open's result
  };
  // 0 when at least one file opened (the others are left out and listed in
  // Skipped()), else the first file's open result. The opened files keep
  // their order; widths and heights are written at the given files'
  // places (0 for one left out).
  int OpenFile(const char* pluginName, const char (*paths)[260], const int* channels, int count, int mp4, int audioFile,
               SegmentAudioCallback audioFn, AVFILEPassword_S* passwords, int passwordCount, void* user, int* widths,
               int* heights);
  // 1, or 0 when any value is below 1.
  int SetLayout(int rows, int perRow, int width, int height, int maxKeyInterval);
  void SetBitRate(int bitRate);
  void SetRanges(const int begin[16], const int end[16]);
  void SetWriter(CLibAviWriter* writer) { m_writer = writer; }
  void SetTrackWriter(CFileWriter* writer) { m_trackWriter = writer; }
  void SetTimeBase(int64_t* timeBase) { m_timeBase = timeBase; }
  // Called before each video key frame is written: the job may start a new
  // part there (and hand the source its new writer), so that every part
  // begins with a key frame and no picture is lost at a split.
  void SetKeyFrameHook(std::function<void()> hook) { m_beforeKey = std::move(hook); }
  void SetOutputAudioFormat(int format);
  void InitConvert();
  bool ConvertFrame(int* positionMs);
  bool ExportFrame(int* positionMs);
  // Flushes the encoder into the writer, then frees the buffers.
  void EndConvert();
  double GetProgress() const;
  int AllFilesEnded() const;
  int HasAudio() const;
  void CloseFiles();

  double FrameRate() const { return m_frameRate; }
  int TimelineDuration() const { return m_timelineDuration; }
  int FileCount() const { return m_count; }
  // The place among the files given of opened file i.
  int InputIndex(int i) const { return i >= 0 && i < m_count ? m_inputIndex[i] : -1; }
  const std::vector<SkippedFile>& Skipped() const { return m_skipped; }
  int TimelineIndex() const { return m_timeline; }
  // The opened file whose audio is converted (-1 none).
  int AudioFile() const { return m_audioFile; }
  int DefaultBitRate() const { return m_defaultBitRate; }
  int BitRate() const { return m_bitRate; }
  int Reencode() const { return m_reencode; }
  int TileWidth() const { return m_tileWidth; }
  int TileHeight() const { return m_tileHeight; }
  CSrcFile* File(int i) const { return i >= 0 && i < m_count ? m_files[i].get() : nullptr; }
  CSrcFile* Timeline() const { return File(m_timeline); }
  bool FileEncrypted(int i) const { return File(i) && File(i)->Encrypted(); }
  // The tiled picture of the last step (Y, then U and V), for checks.
  const std::vector<uint8_t>& Picture() const { return m_pictures[m_lastTiled]; }
  int PictureWidth() const { return m_tileWidth * m_perRow; }
  int PictureHeight() const { return m_tileHeight * m_rows; }
  // The time stamp of the last video frame written, and what is added to a
  // source time to give the output's time stamp.
  int64_t LastVideoStamp() const { return m_lastStamp; }
  int64_t StampOffset() const { return m_stampOffset; }

  // Tiles the files' last pictures into the picture buffer (the tiles side
  // by side on the conversion's task pool).
  void TilePictures();

  // The Xvid encoders a picture of width x height gets from a share of
  // threads: below 2 one encoder on the job's own pipeline, else runs on
  // that many encoders at once (see XvidRuns.h).
  static int XvidLanesFor(int width, int height, int threads);
  // Pictures per run: a key frame starts each, never further apart than
  // the design's longest key interval.
  static int XvidRunFor(int maxKeyInterval);
  // One a second at 25 fps: the extra key frames cost about 0.1 dB, and
  // the window below keeps two or three encoders busy on runs this short.
  static constexpr int kXvidRunPictures = 25;
  // Pictures waiting for an encoder at most, 3.1 MB each at 1080p (with the
  // encoders' own 45 MB each, three take about 130 MB more than one).
  static constexpr int kXvidRunWindow = 16;

 private:
  int64_t OutputTimeStamp();
  void AllocBuffers();
  void InitEncoder();
  // The files other than the timeline catch up with t, side by side (files
  // of one path one after another: they share the plug-in's file object).
  void SyncOthers(int64_t t);
  void TileOne(std::vector<uint8_t>& picture, int i);
  // Tiles the pictures, writes the picture encoded before and starts the
  // encoding of this one, which runs while the next frames are read.
  void EncodeAndWrite(int64_t stamp);
  // The encoding of one tiled picture (on the task pool).
  void EncodeOne(const std::vector<uint8_t>& picture);
  // Waits for the encoding under way and writes what came out.
  void FinishEncode();
  // Writes the frames the Xvid runs handed out so far (all: every frame,
  // waiting for those still encoded).
  void WriteRuns(bool all);
  // Stops the encoders of the runs, then the task pool they run on.
  void StopTasks();
  bool UsesRuns() const { return m_runs && m_runs->Running(); }
  void WriteEncoded(int length, int key, int64_t stamp);
  // The tiled picture at the encoder's size (cropped when the tiles are larger).
  const uint8_t* EncoderPicture(const std::vector<uint8_t>& picture);

  std::unique_ptr<CSrcFile> m_files[kMaxSegmentFiles];
  int m_inputIndex[kMaxSegmentFiles] = {};
  std::vector<SkippedFile> m_skipped;
  int m_begin[16] = {};
  int m_end[16] = {};
  int m_timelineDuration = 0;
  int m_audioFile = -1;
  int m_timeline = -1;
  int m_count = 0;
  int m_reencode = 0;
  int64_t m_referenceTime = 0;
  double m_frameRate = 0;
  int m_rows = 1;
  int m_perRow = 1;
  int m_width = 0;
  int m_height = 0;
  int m_tileWidth = 0;
  int m_tileHeight = 0;
  // Two picture buffers: one is tiled while the encoder reads the other.
  std::vector<uint8_t> m_pictures[2];
  int m_tileTo = 0;
  int m_lastTiled = 0;
  std::vector<uint8_t> m_output;
  std::vector<uint8_t> m_cropped;
  // Before m_tasks: the runs outlive the pool their encoders run on.
  std::unique_ptr<CXvidRuns> m_runs;
  std::unique_ptr<CConvertTasks> m_tasks;
  std::vector<std::vector<int>> m_syncGroups;
  bool m_encodePending = false;
  int m_encodedLength = 0;
  int m_encodedKey = 0;
  SwsContext* m_scalers[kMaxSegmentFiles] = {};
  int m_scalerWidth[kMaxSegmentFiles] = {};
  int m_scalerHeight[kMaxSegmentFiles] = {};
  CXvidEncore m_xvid;
  int m_mp4 = 0;
  int m_maxKeyInterval = 0;
  CLibAviWriter* m_writer = nullptr;
  int m_bitRate = kDefaultBitRate;
  int m_defaultBitRate = 0;
  CFfmpegEncore m_ffmpeg;
  int64_t* m_timeBase = nullptr;
  int64_t m_lastTimelineTime = 0;
  bool m_firstStep = true;
  int64_t m_lastStamp = 0;
  int64_t m_stampOffset = 0;
  std::deque<int64_t> m_inputStamps;  // of the pictures the encoder still holds
  CFileWriter* m_trackWriter = nullptr;
  int m_trackFile = -1;  // the file whose side data an export writes
  std::function<void()> m_beforeKey;
};
