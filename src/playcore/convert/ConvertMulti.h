// A conversion job: one or more segments (groups of up to 16 recordings
// that play side by side) converted one after the other into one output:
// an AVI file (plain, or still encrypted), an MP4 file (an intermediate
// Xvid AVI re-encoded by FFmpeg) or a GPS track file. The job runs on one
// worker thread of its own and reports through the caller's callback on
// that thread:
//   type 0  position in ms (every 20th frame; during a post-pass as it grows)
//   type 1  once at the end: 0 finished, 1 stopped, 2 failed
//   type 2  percent, whenever it grows
//   type 3  progress in 1/10000, whenever it grows
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helper/ThreadBase.h"
#include "platform/Event.h"
#include "playcore/output/AviWriters.h"
#include "playcore/ConvertApi.h"
#include "playcore/capture/FilterVideoScale.h"
#include "playcore/convert/GpsTrackWriters.h"
#include "playcore/convert/SrcDataMulti.h"

inline constexpr int kConvertReportPosition = 0;
inline constexpr int kConvertReportEnd = 1;
inline constexpr int kConvertReportPercent = 2;
inline constexpr int kConvertReportProgress = 3;
inline constexpr int kConvertEndFinished = 0;
inline constexpr int kConvertEndStopped = 1;
inline constexpr int kConvertEndFailed = 2;

// Rows and pictures per row of a segment of count files.
void GetChannelGrid(int count, int* rows, int* perRow);
// The side-by-side size of the first pictures (at most 1920 wide, multiples
// of 4): 0 for no count, 2 when it was scaled down, else 1.
int ComputeSideBySideSize(int count, int perRow, const int* widths, const int* heights, int* width, int* height);
// A 8-character date "%04d%02d%02d" (or "?-%02d%02d%02d"/"?_..." of 2000 on)
// in a file name; a 6-digit time.
bool ParseNameDate(const char* text, size_t length);
bool ParseNameTime(const char* text, size_t length);
// Moves from to to unless to exists (never replaces a file).
int RenameNoReplace(const std::string& from, const std::string& to);

struct ConvertSegment {
  std::unique_ptr<CSrcDataMulti> source;
  std::unique_ptr<CADEC> audioDecoder;
  int fz = 0;
  int begin[16] = {};
  int end[16] = {};
  int fileCount = 0;
  int widths[16] = {};
  int heights[16] = {};
  int audioFile = -1;
  char paths[16][260] = {};
  int channels[16] = {};
  int inputIndex[16] = {};  // each file's place among the files given to OpenFile
  std::vector<AVFILEPassword_S> passwords;
  int rows = 1;
  int perRow = 1;
};

class CAVConvertMulti {
 public:
  static constexpr uint32_t kSplitBytes = 2097152000u;
  static constexpr int kAudioBlockBytes = 640;

  CAVConvertMulti();
  virtual ~CAVConvertMulti();
  CAVConvertMulti(const CAVConvertMulti&) = delete;
  CAVConvertMulti& operator=(const CAVConvertMulti&) = delete;

  int OpenFile(const char* pluginName, const char (*files)[260], const int* channels, int count, int mp4, int audioFile,
               AVFILEPassword_S* passwords, int passwordCount, int* widths, int* heights, int* segment);
  void SetRange(int segment, int beginMs, int endMs);
  void SetRanges(int segment, const int begin[16], const int end[16]);
  void SetFZ(int segment, int value);
  void SetMaxFrame(int value) { m_maxFrame = value; }
  void SetBitRate(int value) {
    if (value != 0) m_bitRate = value;
  }
  void SetOutputQuality(unsigned value) {
    if (value >= 1 && value <= 8) m_quality = static_cast<int>(value);
  }
  void SetKeepEncrypted(int value) { m_keepEncrypted = value; }
  int SetAutoSplitByFps(double threshold) {
    m_splitThreshold = threshold;
    return 0;
  }
  void SetCallBack(void* user, ConvertCallback fn) {
    m_callbackUser = user;
    m_callback = fn;
  }
  int SetUserName(const char* name);
  void SetExportType(int type) { m_exportType = type; }
  void EnableLogoFliter(int value);
  void EnableTextFliter(int value);
  int SetLogoFliterInfo(const char* path, int x, int y);
  int SetTextFliterInfo(const char* text, int x, int y);
  int Start(const char* outputPath);
  int StartExport(const char* outputPath);
  int Stop();
  int StopExport();
  void Close();
  void CloseExport();

  // Test seams: the size at which a part is split, and the bindings.
  void SetSplitBytes(uint32_t bytes) { m_splitBytes = bytes; }
  void SetBindings(CLibAvi* normal, CLibAvi* special) {
    m_normalBinding = normal;
    m_specialBinding = special;
  }

  int SegmentCount() const { return static_cast<int>(m_segments.size()); }
  const ConvertSegment* Segment(int i) const {
    return i >= 0 && i < SegmentCount() ? &m_segments[static_cast<size_t>(i)] : nullptr;
  }
  const char* CodecText() const { return m_codec; }
  int OutputWidth() const { return m_outputWidth; }
  int OutputHeight() const { return m_outputHeight; }
  int64_t TotalDuration() const { return m_totalDuration; }
  const char* OutputPath() const { return m_outputPath; }
  const char* UserName() const { return m_userName; }
  int OverlayOn() const { return m_overlayOn; }
  const std::string& LogoName() const { return m_logoName; }
  const char* OverlayText() const { return m_text; }
  // The overlay pass's filter description ("" for none).
  std::string OverlayFilter() const;
  // Every file this job wrote, in order (parts of a split included); the
  // part a failed job was writing is removed and not listed.
  const std::vector<std::string>& Outputs() const { return m_outputs; }
  // The files that did not open and were left out of their segments.
  struct LeftOutFile {
    int segment;
    int index;  // among the segment's files given
    int channel;
    std::string path;
    int result;
  };
  const std::vector<LeftOutFile>& LeftOut() const { return m_leftOut; }
  // Why the last start or run failed ("" when none did).
  const std::string& FailureText() const { return m_failure; }
  // The name a split gives the next part (and renames the finished one).
  bool MakeTimedFileName(int64_t timeStamp, std::string* name);
  bool NextSplitFileName(std::string* name);
  void ApplyBitRate();
  bool ComputeOutputSize();
  bool IsRunning() const { return m_thread.IsThreadHeld() && !m_thread.HasEnded(); }
  // How long Stop waits for the worker (it checks for a stop at every
  // frame and packet, so it normally ends at once).
  static constexpr uint32_t kStopWaitMs = 30000;
  // The least bits per pixel and frame of a post-pass whose rate comes
  // from the sources: a text or logo moving over a flat picture stays legible.
  static constexpr double kPostPassMinBitsPerPixel = 0.1;
  // How often the job reports the progress of a post-pass it waits for.
  static constexpr uint32_t kPostPassReportMs = 50;

 private:
  bool PrepareConvert(const char* outputPath);
  bool PrepareExport(const char* outputPath);
  // Keeps the reason of a failure (and logs it); false.
  bool Fail(const std::string& reason);
  // Every segment's ranges: none before its file, none inverted, one that
  // begins before the segment's end.
  bool CheckRanges();
  // Removes the part a failed job was writing (and its intermediate file)
  // and takes it off the outputs; parts finished before a split stay.
  void DiscardOutputs();
  // The video bit rate of the post-passes.
  int64_t PostPassBitRate() const;
  void FindEncryptedSource(int* segment, std::string* password, const AviExtendHeader** header);
  static uint32_t ConvertEntry(void* self);
  static uint32_t ExportEntry(void* self);
  struct ProgressState {
    int64_t frames = 0;
    int bestPercent = 0;
    double lastFine = 0;
  };
  // The reports of one frame step (scale: the share of the whole job the pass is).
  void ReportStep(ProgressState* state, CSrcDataMulti* source, int positionMs, double scale);
  void ConvertProcess();
  void ExportProcess();
  bool SplitOutput(CSrcDataMulti* source);
  void CloseWriter();
  // Whether the part needs a post-pass, and its filter description.
  bool PostPassWanted(std::string* filter) const;
  // Starts the post-pass of the part being written on a thread of its own:
  // growing, it reads the intermediate file while the first pass still
  // writes it. False when none started.
  bool StartPostPass(bool growing, const std::string& filter);
  // Ends the post-pass under way: keep waits for it (reporting its progress
  // on the job's thread) and moves its result to the part's name; otherwise
  // it is cancelled and its file removed. True when the part is the result.
  bool EndPostPass(bool keep);
  void ReportPostPassProgress();
  // Where the AVI pass writes a part whose output is path.
  std::string WorkPath(const std::string& path) const;
  bool NeedsPostPass() const { return m_overlayOn || m_mp4; }
  // The post-pass of a finished part, and the move to its name; false when
  // it failed or was stopped (the part is then removed or kept as the rules say).
  bool FinishPart();
  static void SegmentAudioEntry(const uint8_t* data, int length, uint32_t low, uint32_t high, void* user);
  void OnSegmentAudio(const uint8_t* data, int length, int64_t time);
  // Writes the audio blocks held back (all: the last rest too).
  void WritePendingAudio(bool all);
  static void PostPassEntry(uint32_t low, uint32_t high, void* user);
  void Notify(int type, int value);
  bool StopRequested() const { return m_thread.WaitForStop(0); }

  ConvertCallback m_callback = nullptr;
  void* m_callbackUser = nullptr;
  CThreadBase m_thread;
  std::vector<ConvertSegment> m_segments;
  int m_maxFrame = -1;
  std::unique_ptr<CLibAviWriter> m_writer;
  int64_t m_totalDuration = 0;
  char m_userName[256] = {};
  char m_codec[12] = "xvid";
  int m_currentSegment = -1;
  int m_outputWidth = 0;
  int m_outputHeight = 0;
  char m_outputPath[260] = {};
  int m_bitRate = 0;
  int m_quality = 0;
  int m_keepEncrypted = 0;
  int m_outputAudioFormat = 0;
  double m_splitThreshold = 0;
  int m_overlayOn = 0;
  int m_logoEnabled = 0;
  char m_logoPath[260] = {};
  std::string m_logoName;
  int m_logoX = 0, m_logoY = 0;
  int m_textEnabled = 0;
  char m_text[260] = {};
  int m_textX = 0, m_textY = 0;
  double m_postLastPosition = 0;
  std::unique_ptr<FilterVideoScale> m_reencoder;
  int m_mp4 = 0;
  int m_exportType = -1;
  std::unique_ptr<CFileWriter> m_trackWriter;

  uint32_t m_splitBytes = kSplitBytes;
  CLibAvi* m_normalBinding = nullptr;
  CLibAvi* m_specialBinding = nullptr;
  std::string m_password;  // of the encrypted source, for the encrypting writer
  std::vector<std::string> m_outputs;
  bool m_partWritten = false;  // the last output's file is in place (an MP4 only after its pass)
  bool m_partOpen = false;     // the last output is still being made (its pass not done)
  std::string m_failure;
  std::vector<LeftOutFile> m_leftOut;
  std::vector<uint8_t> m_audioRest;  // audio shorter than a block, kept for the next data
  struct PendingAudio {
    int64_t time;
    std::vector<uint8_t> data;
  };
  std::vector<PendingAudio> m_audioPending;
  std::atomic<bool> m_postPassRunning{false};
  std::thread m_postPass;
  lunoq::Event m_postPassDone{true, false};
  std::atomic<int> m_postPassResult{0};
  // The first and the last packet time the pass reported (ms; -1 none yet).
  std::atomic<int64_t> m_postPassFirstMs{-1};
  std::atomic<int64_t> m_postPassMs{-1};
  std::string m_postPassTemp;
  // The header the pass read was rewritten with another frame rate (a split):
  // its result is not the finished part's.
  bool m_postPassStale = false;
  double m_partFps = 0;  // the frame rate the part's header was opened with
  bool m_splitWanted = false;
  double m_lastRate = 0;
};
