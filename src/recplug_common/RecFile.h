// CRecFile: the base of one open recording in every format plug-in. The
// handle of the AVFILE_FE exports is a pointer to one. It holds the facts
// every format reports (wave format, file information, terminal information,
// input names, encryption information), declares the operations a format
// implements, and estimates the frame rate from them.
//
// CRecFileCache: the plug-in's process-wide table of open file objects;
// every handle is released through it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "helper/Lock.h"
#include "recplug_common/AVFileDefine.h"

class CRecFile {
 public:
  CRecFile();
  virtual ~CRecFile();
  CRecFile(const CRecFile&) = delete;
  CRecFile& operator=(const CRecFile&) = delete;

  virtual int HasGPS() { return 0; }
  virtual int HasWaterMark() { return 0; }
  // Key (16 bytes) and user (32 bytes) of a watermarked recording.
  virtual void GetWaterMarkKeyUser(char* key, char* user) { (void)key, (void)user; }
  virtual void GetVideoParam(AVFILEVideoParam_S* param) { (void)param; }
  virtual void GetAudioParam(AVFILEAudioParam_S* param) { (void)param; }
  // AVFILE_OK, AVFILE_FAIL, or AVFILE_NEED_PASSWORD.
  virtual int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                       int checkPassword) = 0;
  virtual int CloseFile() = 0;
  virtual int SeekBegin() = 0;
  // 0 when a frame was delivered; non-zero at the end of the file or on error.
  virtual int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) = 0;
  virtual int SeekIFrame(int64_t time, int flag) = 0;
  virtual int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) = 0;
  virtual int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) = 0;
  virtual int64_t SeekIFrameAndGetPts(int64_t time) = 0;
  // Reads frames until `frameCount` video frames were seen and answers the
  // median of the rates measured between key frames (or over more than a
  // second). False, and `rate` unchanged, when no rate could be measured.
  virtual bool EstimateFrameRate(double* rate, int frameCount);
  // Whether a later open of this already open file, with its own
  // passwords, may share it: AVFILE_OK, or AVFILE_NEED_PASSWORD when the
  // recording is protected, the check flag is set and no candidate opens it.
  virtual int CheckSharedOpen(const AVFILEPassword_S* passwords, int count, int checkPassword) {
    (void)passwords, (void)count, (void)checkPassword;
    return AVFILE_OK;
  }

  // Copies of the stored facts; null outputs are passed over.
  void GetWaveFormat(void* waveFormat, int32_t* frameSize, int32_t* audioType, int32_t* audioSubType) const;
  void GetFileInfo(AVFILEFileInfo_S* info) const;
  // 0 when the recording carried terminal texts, 1 when not (100 bytes are copied either way).
  int GetTerminalInfo(AVFILETerminalInfo_S* info) const;
  // 0 and a copy when the recording carried input names, 1 otherwise.
  int GetIOName(AVFILEIOName_S* names) const;
  void GetEncryptInfo(AVFILEEncryptInfo_S* info) const;
  const char* Path() const { return m_szPath; }

 protected:
  // The platform wave format in its 20-byte field.
  struct WaveFormatField {
    AVFILEWaveFormat_S format;
    uint8_t pad[2];
  };
  static_assert(sizeof(WaveFormatField) == AVFILE_WAVE_FORMAT_FIELD);

  CMutexLock m_lock;
  char m_szPath[AVFILE_MAX_PATH] = {};
  WaveFormatField m_waveFormat{};
  int32_t m_nAudioFrameSize = 1280;
  int32_t m_nAudioType = 0;
  int32_t m_nAudioSubType = 1;
  AVFILEFileInfo_S m_fileInfo{};
  int32_t m_bHasTerminalInfo = 0;
  AVFILETerminalInfo_S m_terminalInfo{};
  int32_t m_bHasIOName = 0;
  AVFILEIOName_S m_ioName{};
  int32_t m_nReserved[3] = {};
  AVFILEEncryptInfo_S m_encryptInfo{};
};

class CRecFileCache {
 public:
  static constexpr uint64_t kIdleAgeMs = 3600000;           // idle files are closed after an hour
  static constexpr uint64_t kHighMemoryBytes = 1073741824;  // above this working set, at once
  using Factory = std::function<CRecFile*()>;
  using TickSource = std::function<uint64_t()>;   // 64-bit millisecond ticks
  using MemoryProbe = std::function<uint64_t()>;  // working set in bytes

  CRecFileCache();
  ~CRecFileCache();
  CRecFileCache(const CRecFileCache&) = delete;
  CRecFileCache& operator=(const CRecFileCache&) = delete;

  // The cached file of the path, rewound and with one more reference (when
  // its CheckSharedOpen lets this call's passwords share it); or a new
  // object from the factory, opened and entered with one reference.
  // Null (and the open's result) when the open does not answer 0.
  CRecFile* Acquire(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword,
                    const Factory& create, int* result);
  // Drops one reference (a file the cache does not hold is deleted at
  // once), then purges idle files.
  void Release(CRecFile* file);
  // Closes and deletes a cached file at once, whatever its references.
  void Remove(CRecFile* file);
  // Closes and deletes every unreferenced file entered at least ageMs ago.
  void Purge(uint64_t ageMs);
  void CloseAll();
  bool IsMemoryUsageHigh() const;
  size_t Size();
  bool Contains(CRecFile* file);
  int References(const std::string& path);

  // Clock and memory reading, replaceable by tests.
  void SetTickSource(TickSource ticks);
  void SetMemoryProbe(MemoryProbe probe);

 private:
  struct Entry {
    CRecFile* pFile = nullptr;
    int nRefs = 0;
    uint64_t llEntered = 0;
  };
  void EraseLocked(CRecFile* file);

  mutable CMutexLock m_lock;
  std::map<std::string, Entry> m_byPath;
  std::map<CRecFile*, std::string> m_byFile;
  TickSource m_ticks;
  MemoryProbe m_memory;
};

// The plug-in library's cache, created on first use; it closes what it still
// holds when the library unloads.
CRecFileCache* GetRecFileCache();

// The resident set of the process in bytes (0 when it cannot be read).
uint64_t ProcessWorkingSetBytes();
