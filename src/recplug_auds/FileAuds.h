// CFileAuds: one open AUDS recording of the recplug_auds plug-in. A 64 KiB
// header (start time, data end, identification "QVN_DVR_10XX", terminal
// texts) is followed by tagged chunks: key and other video frames with an
// extension (GPS fix, acceleration, the distance back to the previous key
// chunk) and audio frames. Frames are read through one buffer without being
// copied; key chunks are found by scanning 32 KiB blocks forward and back.
//
// CFileH264: one open raw Annex-B stream of H.264 or H.265, behind 3- or
// 4-byte start codes; every access unit (a picture with the parameter sets,
// SEI and delimiters before it) is a frame of 40 ms, a key frame when it
// holds an IDR or IRAP picture or a sequence parameter set. The open walks
// the stream once and keeps where its key frames are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "recplug_common/RecFile.h"

class CFileAuds : public CRecFile {
 public:
  static constexpr const char* kIdentification = "QVN_DVR_10XX";
  static constexpr uint64_t kFirstChunk = 0x10000;  // chunks begin behind the header block
  static constexpr size_t kHeaderRead = 592;        // header bytes the reader uses
  static constexpr size_t kReadBuffer = 512000;     // a larger chunk ends the reading
  static constexpr size_t kScanBlock = 0x8000;      // key-chunk searches read blocks this large
  static constexpr size_t kEndBlock = 4096;         // the end-time search reads blocks this large
  static constexpr size_t kKeyCopy = 72;            // head and the first 48 extension bytes
  static constexpr size_t kSideBuffer = 10240;
  static constexpr int64_t kRefineMicros = 1000000;  // seeks settle within a second of the target

  CFileAuds();
  ~CFileAuds() override;

  int HasGPS() override { return 1; }
  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int64_t SeekIFrameAndGetPts(int64_t time) override;

 private:
  // A key chunk found by a search: its offset and the head fields.
  struct KeyChunk {
    uint64_t offset = 0;
    int64_t time = 0;
    uint32_t payload = 0;
    uint16_t extension = 0;
    uint32_t backDistance = 0;
    uint64_t Size() const { return 24ull + extension + payload; }
  };
  enum class Want { kKey, kVideo };

  size_t ReadAt(uint64_t offset, uint8_t* out, size_t bytes) const;
  bool NextKey(uint64_t from, KeyChunk* key, uint64_t* stopped) const;
  bool PreviousChunk(uint64_t before, Want want, size_t block, KeyChunk* key) const;
  bool Refill();
  void EmptyBuffer(uint64_t position);
  int StepTo(uint64_t offset, AVFILEFrame_S* frame, AVFILEFrame_S* second);
  int Seek(int64_t time, int64_t* firstKeyTime);
  void FillSideData(const uint8_t* extension, size_t length, AVFILEFrame_S* second);
  void Close();

  int m_fd = -1;
  uint64_t m_fileSize = 0;
  uint64_t m_dataEnd = 0;  // the header's data end, within the file
  uint8_t m_header[kHeaderRead] = {};
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_capacity = 0;                 // kReadBuffer, or less for a smaller file
  uint64_t m_bufferStart = kFirstChunk;  // file offset of m_buffer[0]
  size_t m_buffered = 0;
  size_t m_consumed = 0;
  bool m_backwardMode = false;
  uint64_t m_chunkOffset = kFirstChunk;
  bool m_forwardMode = false;
  int64_t m_currentTime = 0;
  KeyChunk m_lastKey;
  std::unique_ptr<uint8_t[]> m_sideBuffer;
  mutable std::vector<uint8_t> m_scanBuffer;  // the blocks of the key-chunk searches
};

class CFileH264 : public CRecFile {
 public:
  static constexpr size_t kFrameBuffer = 4194304;  // a longer NAL unit run ends the reading
  static constexpr int64_t kFrameMicros = 40000;   // a fixed 25 frames a second

  CFileH264();
  ~CFileH264() override;

  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int64_t SeekIFrameAndGetPts(int64_t time) override;
  void GetVideoParam(AVFILEVideoParam_S* param) override;

  bool IsH265() const { return m_h265; }

 private:
  struct KeyFrame {
    uint64_t offset;
    int64_t time;
  };
  // The key frame at or before time; null when there is none.
  const KeyFrame* KeyAtOrBefore(int64_t time) const;
  int ReadKeyAt(const KeyFrame& key, AVFILEFrame_S* frame, AVFILEFrame_S* second);

  int m_fd = -1;
  bool m_h265 = false;
  std::vector<KeyFrame> m_keys;  // in file order
  uint64_t m_lastOffset = 0;     // where the frame delivered last began; behind a seek's key frame after a seek
  uint64_t m_fileSize = 0;
  uint64_t m_position = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_capacity = 0;  // kFrameBuffer, or less for a smaller file
  int64_t m_currentTime = 0;
};
