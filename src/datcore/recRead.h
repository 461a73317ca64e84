// CRecReader: the low-level reader of .dat recordings. Opens a file, loads
// its key-frame index (or rebuilds it for a file the recorder did not close),
// positions on key frames by index or by time, and reads chunk headers and
// payloads. The static Repair closes the header of an unclosed file on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datcore/DatFormat.h"
#include "platform/ReadAhead.h"

// Chunk kinds of a read payload.
enum DatChunkKind : int { kDatChunkOther = 0, kDatChunkVideo = 1, kDatChunkAudio = 2, kDatChunkSideData = 3 };

// The caller's buffer for one payload and what was read into it.
struct DatChunk {
  uint8_t* pData = nullptr;  // in: the buffer
  uint32_t nCapacity = 0;    // in: its size
  int nKind = kDatChunkOther;
  bool bKey = false;  // "00db"
  uint32_t nLength = 0;
  int64_t llTime = 0;
};

// Result codes.
enum DatReadResult : int {
  kDatOk = 0,
  kDatNoFile = 1,
  kDatOutsideIndex = 2,  // also: a time after the end (positioned on the last key frame)
  kDatNoEarlier = 3,     // also: a time before the start (positioned on the first key frame)
  kDatBadMode = 4,
  kDatSeekFailed = 5,
  kDatReadFailed = 6,  // read failed or invalid chunk
  kDatPayloadTooLong = 7,
  kDatEndOfData = 8,  // the chain has no further chunk
  kDatInvalidKeyChunk = 9,
};

enum DatPosition : int { kDatPositionBegin = 0, kDatPositionPrevKey = 1, kDatPositionNextKey = 2 };

// The header facts of a file, read without opening it as a recording.
struct DatFileFacts {
  dat::DatFileHeader header{};
  bool bHasExtInfo = false;
  dat::DatExtInfo ext{};
};

class CRecReader {
 public:
  static constexpr size_t kPathChars = 127;   // of the path kept for log lines
  static constexpr int kOpenFileRetries = 2;  // header reads of a file still being written
  static constexpr int kOpenFileSeekRetries = 255;

  CRecReader() = default;
  ~CRecReader();
  CRecReader(const CRecReader&) = delete;
  CRecReader& operator=(const CRecReader&) = delete;

  // True when the file opened, its header and blocks were read, its index
  // loaded or rebuilt, and the reader stands on the first key frame.
  bool Open(const char* path);
  // Idempotent; logs the close of an open file unless told not to.
  void Close();
  // The disk variant closes its files without a log line.
  void SetCloseLogged(bool logged) { m_bCloseLogged = logged; }
  bool IsOpen() const { return m_fd >= 0; }

  // Reads the payload of the chunk the reader stands on into chunk->pData:
  // kDatOk, kDatPayloadTooLong (over 1,048,576 bytes or the buffer),
  // kDatReadFailed, or kDatEndOfData once ReadNextHeader has found the end of
  // the chain (until the next positioning).
  int ReadPayload(DatChunk* chunk);
  // Moves to the chunk the current header names as next: kDatOk on a valid
  // header; kDatEndOfData when nothing can be read there; kDatReadFailed on an
  // invalid code or a link that does not lead forward (a damaged chain).
  int ReadNextHeader();
  // Positions on a key frame by index: kDatOk, kDatNoFile, kDatOutsideIndex,
  // kDatNoEarlier, kDatBadMode, kDatReadFailed.
  int Position(int mode);
  // Positions on the key frame for a time: kDatOk, kDatNoFile, kDatOutsideIndex
  // (after the end, on the last key frame), kDatNoEarlier (before the start, on
  // the first), kDatReadFailed, kDatInvalidKeyChunk. Does not move the cursor.
  int SeekKeyFrameToTime(int64_t time);

  // Rebuilds and writes the header of a file that was not closed. True with
  // its end time when the end is known or could be rebuilt; the file is
  // written only then, and only its header.
  static bool Repair(const char* path, int64_t* endTime);
  // Reads the header and, when present, the extended block.
  static bool ReadFileFacts(const char* path, DatFileFacts* facts);

  const dat::DatFileHeader& Header() const { return m_header; }
  const dat::DatVideoBlock& VideoBlock() const { return m_video; }
  const dat::DatAudioBlock& AudioBlock() const { return m_audio; }
  bool HasExtInfo() const { return m_bHasExtInfo; }
  const dat::DatExtInfo& ExtInfo() const { return m_ext; }
  bool IsClosed() const { return m_bClosed; }
  bool IsEncrypted() const { return m_bEncrypted; }
  void SetEncrypted(bool encrypted) { m_bEncrypted = encrypted; }
  int IndexCount() const { return static_cast<int>(m_index.size()); }
  const dat::DatIndexEntry& IndexEntry(int i) const { return m_index[static_cast<size_t>(i)]; }
  int Cursor() const { return m_nCursor; }
  const dat::DatFrameHeader& CurrentHeader() const { return m_current; }
  uint32_t CurrentOffset() const { return m_currentOffset; }
  const char* Path() const { return m_szPath; }

 private:
  bool ReadAt(uint64_t offset, void* buffer, size_t bytes) const;
  int ReadHeaderAt(uint32_t offset, int attempts);
  bool RebuildIndex();

  int m_fd = -1;
  uint64_t m_nFileSize = 0;
  bool m_bClosed = false;
  bool m_bCloseLogged = true;
  dat::DatFileHeader m_header{};
  dat::DatVideoBlock m_video{};
  dat::DatAudioBlock m_audio{};
  dat::DatThirdBlock m_third{};
  bool m_bHasExtInfo = false;
  dat::DatExtInfo m_ext{};
  std::vector<dat::DatIndexEntry> m_index;
  int m_nCursor = 0;
  dat::DatFrameHeader m_current{};
  uint32_t m_currentOffset = 0;
  // What was read behind the payload or header last read, in the same call:
  // the chunks that follow come from here. Dropped at every positioning.
  lunoq::ReadAhead m_ahead;
  bool m_bAtEnd = false;  // the chain ended after the current chunk
  char m_szPath[kPathChars + 1] = {};
  bool m_bEncrypted = false;
};
