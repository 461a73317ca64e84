// CFileDiskDat: one open recording of a recorder disk. It reads the file
// with the disk variant of the .dat reader and takes its channel and alarm
// kind from the disk index; frames come out as in the .dat plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "recplug_common/RecFile.h"
#include "recplug_diskdat/libdat/DiskRecReader.h"

class CFileSearchDiskDat;

class CFileDiskDat : public CRecFile {
 public:
  static constexpr uint32_t kFrameBufferBytes = dat::kMaxPayload;  // the largest payload a chunk may carry
  static constexpr size_t kPasswordChars = AVFILE_PASSWORD_MAX;
  // "Player.ini" [CONFIG] FILE_ENCRYPT_FLAG_VALUES.
  static constexpr int kEncryptFlagNever = 1;
  static constexpr int kEncryptFlagAlways = 2;

  // The search object answers channels and the disk index; it outlives every file.
  explicit CFileDiskDat(CFileSearchDiskDat* search);
  ~CFileDiskDat() override;

  int HasGPS() override;
  void GetVideoParam(AVFILEVideoParam_S* param) override;
  void GetAudioParam(AVFILEAudioParam_S* param) override;
  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
               int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int64_t SeekIFrameAndGetPts(int64_t time) override;

  bool IsOpened() const { return m_bOpened != 0; }
  bool PasswordMatched() const { return m_bPasswordMatched != 0; }

 private:
  bool ReadChunk();
  int Deliver(AVFILEFrame_S* frame);

  CFileSearchDiskDat* m_pSearch;
  CDiskRecReader m_reader;
  int32_t m_bOpened = 0;
  std::unique_ptr<uint8_t[]> m_pFrameBuffer;
  std::unique_ptr<uint8_t[]> m_pSideBuffer;
  size_t m_nSideCapacity = 0;
  DatChunk m_chunk;
  char m_szPassword[kPasswordChars + 1] = {};
  int32_t m_bPasswordMatched = 0;
};
