// Writers of recorder files, for test fixtures and sample data:
//   CDatWriter            a .dat recording, chunk by chunk, in the recorder's layout
//   EncodeH264Frames      H.264 frames (Annex B, headers on every key frame) from libavcodec
//   BuildRecorderSideBlock the recorder's side-data block (G-sensor, status, GPS, ...)
//   WriteSampleRecording  a whole recording: video, G.711 audio and side data
//   Write* log writers    "reclog.bin", the text logs and the two binary log formats
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SystemTime.h"
#include "recplug_common/PasswordBlock.h"
#include "datcore/RecFolderLog.h"
#include "datcore/DatFormat.h"

namespace lunoq::datgen {

struct DatWriterOptions {
  uint32_t width = 320;
  uint32_t height = 240;
  uint32_t frameRate = 25;
  uint32_t videoCodec = 0;                 // 0 H.264; 2, 3, 256 or 265 H.265
  uint32_t audioCodec = dat::kAudioG711A;  // dat::kAudio*
  uint32_t audioRate = 8000;
  bool extInfo = true;  // write the extended block
  uint8_t channel = 0;
  std::string texts[5];  // terminal texts
  std::string password;  // non-empty: an encrypted recording
  std::string passwordBlockKey = kDefaultPasswordBlockKey;
  // Entries the index area holds. A smaller area packs the chunks right
  // after it (small fixtures); it needs extInfo off, since the extended
  // block has a fixed place past a full index area.
  uint32_t indexCapacity = dat::kIndexCapacity;
  bool leaveUnclosed = false;  // close marker 0x5A5A, no end time, index count 0
  uint64_t truncateTo = 0;     // non-zero: cut the finished file to this many bytes
};

// One chunk as written, for checks.
struct WrittenChunk {
  uint32_t offset = 0;
  char code[4] = {};
  int64_t time = 0;
  uint32_t length = 0;
};

class CDatWriter {
 public:
  CDatWriter() = default;
  ~CDatWriter();
  CDatWriter(const CDatWriter&) = delete;
  CDatWriter& operator=(const CDatWriter&) = delete;

  bool Open(const std::string& path, const DatWriterOptions& options);
  // Key frames enter the index (up to 8192) and, in an encrypted recording,
  // have their first 32 bytes encrypted with the password.
  bool WriteVideo(const uint8_t* data, size_t length, int64_t time, bool key);
  bool WriteAudio(const uint8_t* data, size_t length, int64_t time);
  bool WriteSideData(const uint8_t* block, size_t length, int64_t time);
  // Any chunk code, written as given.
  bool WriteChunk(const char code[4], const uint8_t* data, size_t length, int64_t time);
  // Finishes the file as the options say. Safe to call twice.
  bool Close();

  const std::vector<WrittenChunk>& Chunks() const { return m_chunks; }
  const std::vector<dat::DatIndexEntry>& Index() const { return m_index; }
  const dat::DatFileHeader& Header() const { return m_header; }

 private:
  bool WriteAt(uint64_t offset, const void* data, size_t bytes);

  int m_fd = -1;
  std::string m_path;
  DatWriterOptions m_options;
  dat::DatFileHeader m_header{};
  std::vector<dat::DatIndexEntry> m_index;
  std::vector<WrittenChunk> m_chunks;
  uint64_t m_offset = dat::kFirstChunkOffset;
  uint32_t m_indexCapacity = dat::kIndexCapacity;
  uint32_t m_prevChunk = 0;
  uint32_t m_videoFrames = 0;
  int64_t m_lastVideoTime = 0;
  std::vector<uint8_t> m_scratch;
};

struct EncodedFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

// Encodes `count` frames of a moving test picture with libx264: constant
// frame rate, a key frame every `gop` frames, no B-frames, SPS and PPS before
// every key frame. False (with a reason) when the encoder is unavailable.
bool EncodeH264Frames(int width, int height, int fps, int gop, int count, std::vector<EncodedFrame>* frames,
                      std::string* error);
// The same over a flat picture of one colour (Y, U, V) with a black moving
// bar: recordings whose channels can be told apart by their colour.
bool EncodeH264ColourFrames(int width, int height, int fps, int gop, int count, uint8_t y, uint8_t u, uint8_t v,
                            std::vector<EncodedFrame>* frames, std::string* error);

// One sample of the recorder's side data.
struct RecorderSideSample {
  int64_t time = 0;  // 0: the block carries no time
  bool hasGSensor = false;
  int16_t gsensor[4] = {};  // X, Y, Z, unit
  bool hasSkipped = false;  // the 4-byte section of flag 0x02
  bool hasStatus = false;
  uint8_t status[6] = {};  // ignition, brake, turn signals, temperature valid/unit, speed valid
  uint8_t statusSpeedUnitCode = 0;
  uint8_t alarmIn = 0;
  int16_t temperature = 0;
  int16_t statusSpeed = 0;
  bool hasGps = false;
  char fix = 'A';
  uint8_t gpsSpeedUnitCode = 0;
  uint16_t gpsSpeed = 0;
  double latitude = 0;   // degrees, negative in the south
  double longitude = 0;  // degrees, negative in the west
  uint16_t direction = 0;
  uint16_t engineSpeed = 0;
  bool hasMileage = false;  // written 96 bytes after the position section; not with gyro or boxes
  int32_t mileage = 0;
  bool hasGyro = false;
  uint8_t gyro[16] = {};
  bool hasBoxes = false;
  uint8_t boxes[194] = {};
};

std::vector<uint8_t> BuildRecorderSideBlock(const RecorderSideSample& sample);

// A G.711 audio frame of `samples` samples of a tone, A-law or u-law by the
// audio codec code; with `hisiHeader` the 4-byte frame head 00 01 len/2 00
// comes first.
std::vector<uint8_t> MakeG711Frame(uint32_t audioCodec, int samples, int frameIndex, bool hisiHeader);

struct SampleRecording {
  int64_t startTime = 1694773230LL * 1000000;  // 2023-09-15 10:20:30 UTC
  int seconds = 4;
  int gop = 25;
  bool audio = true;  // one G.711 frame per video frame
  bool hisiAudioHeader = true;
  bool sideData = true;  // one side-data block per second
  DatWriterOptions options;
  // Frames to use, repeated in turn; when empty, frames are encoded.
  const std::vector<EncodedFrame>* frames = nullptr;
};

// The side data a sample recording carries at second `second` of the file
// (written at time `time`): G-sensor, status, GPS and mileage.
RecorderSideSample SampleSideData(int second, int64_t time);

bool WriteSampleRecording(const std::string& path, const SampleRecording& sample, std::string* error);

// ---- Recorder folder log and log files ----

struct RecLogEntrySpec {
  uint32_t filetype = 0;
  uint32_t startTime = 0;
  uint32_t endTime = 0;
  uint32_t typeMask[4] = {1, 0, 0, 0};
  uint32_t channel = 0;
  uint32_t fileState = kRecFileFinished;
};

// "reclog.bin": the header, then the entries at byte offset `fileInfoOffset` (at least 60).
bool WriteRecLogBin(const std::string& path, uint16_t channels, const std::vector<RecLogEntrySpec>& entries,
                    uint32_t fileInfoOffset = sizeof(RecIndexHeader));

struct TextLogLine {
  lunoq::SystemTime time{};
  std::string message;
  bool debugPrefix = true;  // false writes a line the readers must ignore
};
// "DEBUG: YYYY-MM-DD hh:mm:ss message" lines.
bool WriteTextLog(const std::string& path, const std::vector<TextLogLine>& lines);

struct Log3512Record {
  lunoq::SystemTime time{};
  uint32_t type = 0;  // 10000 system, 10001 operation, 10002 alarm
  uint32_t sub = 0;   // sub-code or alarm bits
};
// A 32-byte header with the record count, then 48-byte records. A count of
// -1 writes the number of records.
bool Write3512Log(const std::string& path, const std::vector<Log3512Record>& records, int64_t count = -1);

struct Log3515Record {
  lunoq::SystemTime time{};
  uint32_t type = 0;
  uint8_t channel = 0;  // alarm records only
};
// "Alarm_" (100-byte records) and "Operate_" (32-byte records) logs after a 768-byte header.
bool Write3515AlarmLog(const std::string& path, const std::vector<Log3515Record>& records);
bool Write3515OperateLog(const std::string& path, const std::vector<Log3515Record>& records);

// A formatted recorder folder: "%08d.dat" recordings, their "reclog.bin"
// and the two text logs.
struct RecorderFolderSpec {
  int files = 2;
  int channels = 2;
  int seconds = 2;
  int width = 320;
  int height = 240;
  int frameRate = 25;
  int64_t startTime = 1694773230LL * 1000000;
  const std::vector<EncodedFrame>* frames = nullptr;
  std::string password;  // non-empty: every recording encrypted with it
  std::string passwordBlockKey = kDefaultPasswordBlockKey;
};
bool WriteRecorderFolder(const std::string& folder, const RecorderFolderSpec& spec, std::string* error);

}  // namespace lunoq::datgen
