// The AVI plug-in's file objects: CFileAvi reads an AVI recording through an
// AVI container library (avicore_special first, avicore when that cannot
// open the file), converts its side data and checks its password;
// CFileWav reads the PCM sound files found beside recordings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avicore/avicore.h"
#include "playcore/output/LibAvi.h"
#include "recplug_common/RecFile.h"

class CFileSearchAvi;

// Library types of the container-library binding.
inline constexpr int kAviLibraryNormal = 1;   // avicore.so
inline constexpr int kAviLibrarySpecial = 2;  // avicore_special.so
const char* AviLibraryFileName(int type);

// The 268-byte short recording header and the fields CFileAvi reads of the
// 352-byte extended one.
inline constexpr int kShortHeaderBytes = 268;
inline constexpr int kExtendHeaderBytes = 352;

class CFileAvi : public CRecFile {
 public:
  static constexpr int kFrameBufferBytes = 512000;
  static constexpr int kSideBufferBytes = 204800;
  static constexpr int kExtendedBufferBytes = 4096;

  // Binds the container library of the given type from the plug-in's
  // folder; throws std::runtime_error when it cannot be bound.
  CFileAvi(CFileSearchAvi* search, int libraryType);
  ~CFileAvi() override;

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
  bool IsNormalLibrary() const { return m_libraryType == kAviLibraryNormal; }

  // A second opener of the cached object: true when it may share it, that
  // is the recording is not deciphered for it or one of its candidates is
  // the matched password (or the match came from the password index).
  bool AcceptsCandidates(const AVFILEPassword_S* passwords, int count, int checkPassword) const;
  bool IsEncrypted() const { return m_encrypted; }
  const char* MatchedPassword() const { return m_matched; }
  bool FormatFlag() const { return m_formatFlag; }

  // The password check of an encrypted recording (0 unlocked, 2 not).
  int CheckPassword(const char* path, const AVFILEPassword_S* passwords, int count, uint8_t flags,
                    uint32_t passwordIndex);

  // Converts an "02bt" payload into AVFILESideData_S: false when no section was produced.
  static bool ConvertSideData(const uint8_t* payload, int length, bool formatFlag, uint8_t* out, int capacity,
                              int* outLength);

 private:
  int BindLibrary(int type);
  void ReleaseLibrary();
  void SetAudioEnc();
  void BuildFrame(int length, int type, int key, int64_t time, AVFILEFrame_S* frame, AVFILEFrame_S* second);
  int64_t FirstFrameTime();
  int CheckStoredPassword(const char* path, const AVFILEPassword_S* passwords, int count);
  int CheckPasswordIndex(const char* path, const AVFILEPassword_S* passwords, int count, uint32_t index);
  // Up to five key frames of the recording as stored (still enciphered).
  void ReadStoredKeyFrames(const char* path, std::vector<std::vector<uint8_t>>* keyFrames);

  CFileSearchAvi* m_search;
  std::unique_ptr<CLibAviPlugin> m_library;
  int m_libraryType = 0;
  AVIHandle_S* m_handle = nullptr;
  // Allocated once and not cleared: only the pages a read touches are used.
  std::unique_ptr<uint8_t[]> m_frame;
  std::unique_ptr<uint8_t[]> m_side;
  int64_t m_lastVideoTime = 0;
  struct HeaderWithLength {
    AVIReadInfo_S info;
    int32_t extendedLength;
  } m_header{};
  uint8_t m_shortHeader[kShortHeaderBytes] = {};
  uint8_t m_extendHeader[kExtendHeaderBytes] = {};
  bool m_encrypted = false;
  bool m_formatFlag = false;
  bool m_checkPassword = false;
  bool m_matchedFromIndex = false;
  char m_matched[17] = {};
  int m_channel = 0;
  std::vector<AVFILEPassword_S> m_candidates;
};

class CFileWav : public CRecFile {
 public:
  static constexpr int kReadBytes = 208;
  static constexpr int kHeaderBytes = 44;
  static constexpr int64_t kBytesPerSecond = 5200;  // the recorders' rate: 5200 bytes a second

  explicit CFileWav(CFileSearchAvi* search);
  ~CFileWav() override;

  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return AVFILE_FAIL; }
  int ForwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return AVFILE_FAIL; }
  int64_t SeekIFrameAndGetPts(int64_t) override { return 0; }

 private:
  CFileSearchAvi* m_search;
  int m_fd = -1;
  uint8_t m_header[kHeaderBytes] = {};
  std::vector<uint8_t> m_buffer;
};
