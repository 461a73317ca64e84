// CFileTTX: one open GREC recording of the recplug_ttx plug-in. A 456-byte
// header (magic, terminal texts, data end, codec, audio type, resolution,
// encryption flags and password block) is followed by tagged chunks that are
// found by scanning: key and other video frames, audio frames, side-data
// blocks in three shapes and untyped "02dc" chunks. Key frames of an
// encrypted recording are deciphered with the password its check found.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "recplug_common/RecFile.h"

class CRecSearch;

class CFileTTX : public CRecFile {
 public:
  static constexpr uint32_t kMagic = 0x12345678;
  static constexpr size_t kHeaderBytes = 456;
  static constexpr size_t kBufferBytes = 1048576;  // a chunk larger than this ends the reading
  static constexpr size_t kMinBufferBytes = 64;
  static constexpr uint32_t kMinChunkLength = 9;
  static constexpr uint32_t kMaxChunkLength = 0xFFFFF;
  static constexpr int64_t kEarliestTime = 100000000000000LL;  // 3 March 1973
  static constexpr int64_t kLatestTime = 6000000000000000LL;
  static constexpr int kBeginCandidates = 10;          // video chunks tried for the begin time
  static constexpr int32_t kMaxDurationMs = 72000000;  // 20 hours
  static constexpr uint64_t kFirstMiB = 1048577;       // backward steps and seeks stop below this
  static constexpr uint64_t kStepBack = 4096;
  static constexpr int kFrameRateFrames = 50;

  // The search object answers the file's channel; it outlives every file.
  explicit CFileTTX(CRecSearch* search);
  ~CFileTTX() override;

  int HasGPS() override { return 1; }
  void GetVideoParam(AVFILEVideoParam_S* param) override;
  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int64_t SeekIFrameAndGetPts(int64_t time) override;
  // A later open of this shared object must pass the same password check.
  int CheckSharedOpen(const AVFILEPassword_S* passwords, int count, int checkPassword) override;

  bool Decrypting() const { return m_decrypt; }

 private:
  enum class Kind { kNone, kKey, kOther, kUntyped, kAudio, kSide };
  enum class Want { kKey, kVideo, kAny };
  struct Chunk {
    Kind kind = Kind::kNone;
    uint64_t offset = 0;
    size_t head = 0;
    uint32_t length = 0;
    int64_t time = 0;
    uint64_t End() const { return offset + head + length; }
  };

  size_t ReadAt(uint64_t offset, uint8_t* out, size_t bytes) const;
  const uint8_t* At(uint64_t offset, size_t need, size_t* have);
  static bool Recognise(const uint8_t* p, Chunk* chunk);
  static bool Wanted(Kind kind, Want want);
  bool ForwardScan(uint64_t from, Want want, Chunk* chunk);
  bool BackwardScan(uint64_t before, Want want, Chunk* chunk);
  // The chunk's time from its head: `head` holds its first `have` bytes.
  bool ReadTime(Chunk* chunk, const uint8_t* head, size_t have);
  int Deliver(AVFILEFrame_S* frame);
  void ConvertSideData(const uint8_t* payload, size_t length, AVFILEFrame_S* frame);
  int CheckPassword(const AVFILEPassword_S* passwords, int count);
  // The password of the password-index mode that unlocks the first key frame.
  bool MatchPassword(const AVFILEPassword_S* passwords, int count, char password[AVFILE_PASSWORD_MAX + 1]);
  bool FindTimes(int64_t* begin, int64_t* end);
  uint64_t FirstChunk() const;
  int Seek(int64_t time);
  void Close();

  CRecSearch* m_pSearch;
  uint8_t m_header[kHeaderBytes] = {};
  int m_fd = -1;
  uint64_t m_fileSize = 0;
  uint64_t m_dataEnd = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_capacity = 0;  // the read buffer's size: 1 MiB, or less for a smaller file
  uint64_t m_bufferStart = 0;
  size_t m_buffered = 0;
  uint64_t m_position = 0;
  int64_t m_latestTime = 0;
  std::vector<uint8_t> m_sideBuffer;
  std::vector<uint8_t> m_keyFrame;  // a deciphered key frame, apart from the file's bytes
  bool m_decrypt = false;
  char m_password[AVFILE_PASSWORD_MAX + 1] = {};
};
