// The ASF plug-in: CFileAsf reads the recorder's ".264" recordings through
// asfcore (frames 10 s late by the file's preroll, the private header block
// with its start time, texts, input names and password check data, key
// frames whose scrambled start is restored with the matched password);
// CFileAsfWrite writes such files; CFileSearchAsf names and times them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asfcore/asfcore.h"
#include "recplug_common/RecSearchCached.h"

// The password check data of a private header block (68 bytes): the number
// of compared bytes N, the check block, the scrambled block, a last word.
struct AsfPasswordCheck {
  int32_t nCompared;
  uint8_t byCheck[32];
  uint8_t byScrambled[28];
  int32_t nLast;
};
static_assert(sizeof(AsfPasswordCheck) == 68);

// True when the password opens the check data: N within the 32-byte
// blocks, a non-empty password, a check block that is not all zero, and
// the scrambled bytes less the password's characters equal to the check
// block's first N bytes. (The scrambled block runs on into the last word
// for N above 28.)
bool AsfPasswordMatches(const AsfPasswordCheck& check, const char* password);

class CFileAsf : public CRecFile {
 public:
  static constexpr size_t kFrameBufferBytes = 512000;
  static constexpr int64_t kOffsetMicros = 10000000;  // the frames' 10-second offset
  static constexpr int kPrivateTextBytes = 108;       // the texts and start time need this much
  static constexpr int kPrivateSectionBytes = 116;    // the sections need this much
  static constexpr int kMaxSkippedFrames = 1000000;   // frames too large for the buffer passed over

  explicit CFileAsf(CRecSearch* search);
  ~CFileAsf() override;

  int HasGPS() override { return 1; }
  void GetVideoParam(AVFILEVideoParam_S* param) override;
  void GetAudioParam(AVFILEAudioParam_S* param) override;
  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int64_t SeekIFrameAndGetPts(int64_t time) override;
  int CheckSharedOpen(const AVFILEPassword_S* passwords, int count, int checkPassword) override;

  // The frame's time in the engine's microseconds: without the offset, never negative.
  static int64_t FrameMicros(int64_t asfMs);
  bool Matched() const { return m_bMatched != 0; }
  const char* MatchedPassword() const { return m_password.szPassword; }

 private:
  void ReadPrivateHeader(const char* path);
  // The first candidate that opens the check data (its index), else -1.
  int MatchPassword(const AVFILEPassword_S* passwords, int count) const;
  // Turns asfcore's frame into the record; false when it is too large to deliver.
  bool Convert(const ASF_Frame& in, AVFILEFrame_S* out);
  int64_t SeekTarget(int64_t time) const;

  CRecSearch* m_search;
  int32_t m_reader = 0;
  ASF_FileInfo m_info{};
  AsfPasswordCheck m_check{};
  int32_t m_bHasCheck = 0;
  int32_t m_bMatched = 1;
  AVFILEPassword_S m_password{};
  std::vector<uint8_t> m_buffer;
  std::vector<uint8_t> m_header;
};

class CFileAsfWrite : public CRecFileWriter {
 public:
  static constexpr int kAudioBlock16 = 84;
  static constexpr int kAudioBlock32 = 164;

  CFileAsfWrite() = default;
  ~CFileAsfWrite() override;
  // True when asfcore created the file.
  bool Open(const char* path);
  int BeginWriting();
  int SetVideoParam(const void* param, int size) override;
  int SetAudioParam(const void* param, int size) override;
  int WriteHead(int a, int b) override;
  int WriteFrame(const uint8_t* data, int length, int frameType, int64_t time) override;
  int Close() override;

 private:
  int32_t m_writer = 0;
  int32_t m_video = -1;
  int32_t m_audio = -1;
  int32_t m_binary = -1;
  int32_t m_audioBits = 16;
};

class CFileSearchAsf : public CCachedRecSearch {
 public:
  CFileSearchAsf() : CCachedRecSearch("*.264") {}

  bool CheckFileName(const char* path) override;
  bool GetFileChannels(const char* path, std::vector<int>* channels) override;
  bool IsAlarmFile(const char* path) override;
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override;
  bool CanWrite() const override { return true; }
  CRecFileWriter* CreateWriter(const char* path) override;

 protected:
  CRecFile* NewRecFile() override { return new CFileAsf(this); }
};
