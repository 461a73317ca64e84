// CFileDat: one open .dat recording of the recplug_dat plug-in. It wraps a
// CRecReader and turns chunks into frames: video key and other frames,
// audio frames and side-data frames, with key frames of a matched
// encrypted recording decrypted before they are delivered. The disk plug-in's
// file class derives from it and changes only how the file is opened and
// where its record comes from.
#pragma once

#include <cstdint>
#include <memory>

#include "recplug_common/RecFile.h"
#include "datcore/recRead.h"

class CFileSearchDat;
class CRecSearch;

class CFileDat : public CRecFile {
 public:
  static constexpr uint32_t kFrameBufferBytes = dat::kMaxPayload;  // the largest payload a chunk may carry
  static constexpr size_t kPasswordChars = AVFILE_PASSWORD_MAX;
  // "Player.ini" [CONFIG] FILE_ENCRYPT_FLAG_VALUES.
  static constexpr int kEncryptFlagNever = 1;
  static constexpr int kEncryptFlagAlways = 2;

  // The search object answers channels and the recorder folder log; it
  // outlives every file.
  explicit CFileDat(CFileSearchDat* search);
  ~CFileDat() override;

  int HasGPS() override;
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
  // Reads the chunk the reader stands on without looking ahead.
  virtual int ReadCurrentFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second);

  bool IsOpened() const { return m_bOpened != 0; }
  bool PasswordMatched() const { return m_bPasswordMatched != 0; }

 protected:
  // `search` answers the settings path and file channels (it may be null);
  // `className` names the class in the file's log lines.
  CFileDat(CRecSearch* search, const char* className);

  // Opens `reader` on the file; false when it cannot be read.
  virtual bool OpenReader(CRecReader* reader, const char* path);
  // The channel and alarm kind the recorder keeps for the file, or false
  // when it keeps no record of it.
  virtual bool LookUpRecord(const char* path, uint32_t* channel, bool* alarm);

  CRecSearch* Search() const { return m_pSearch; }

 private:
  bool ReadChunk();
  int Deliver(AVFILEFrame_S* frame);

  CRecSearch* m_pSearch;
  const char* m_pszClassName;
  int32_t m_bOpened = 0;
  CRecReader m_reader;
  std::unique_ptr<uint8_t[]> m_pFrameBuffer;
  std::unique_ptr<uint8_t[]> m_pSideBuffer;
  size_t m_nSideCapacity = 0;
  DatChunk m_chunk;
  char m_szPassword[kPasswordChars + 1] = {};
  int32_t m_bPasswordMatched = 0;
};
