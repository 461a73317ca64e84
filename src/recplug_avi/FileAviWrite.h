// CFileAviWrite: the AVI plug-in's writer sub-interface. It forwards to the
// AW_ functions of an AVI container library loaded from the plug-in's own
// folder: avicore for file names beginning with 'I', avicore_special for
// the others.
#pragma once

#include <memory>

#include "playcore/output/LibAvi.h"
#include "recplug_common/RecSearch.h"

class CFileAviWrite : public CRecFileWriter {
 public:
  // Caller's records across the plug-in boundary (read no further than the size the caller gives).
  static constexpr int kVideoRecordBytes = 48;
  static constexpr int kAudioRecordBytes = 20;
  static constexpr int kAudioFormat = 0x45;

  explicit CFileAviWrite(int libraryType);
  ~CFileAviWrite() override;

  bool IsLoaded() const { return m_library && m_library->Loaded(); }
  bool Open(const char* path);
  int SetVideoParam(const void* param, int size) override;
  int SetAudioParam(const void* param, int size) override;
  int WriteHead(int a, int b) override;
  int WriteFrame(const uint8_t* data, int length, int frameType, int64_t time) override;
  int Close() override;
  bool IsNormalLibrary() const { return m_libraryType == 1; }

 private:
  std::unique_ptr<CLibAviPlugin> m_library;
  int m_libraryType;
  AVIHandle_S* m_handle = nullptr;
};

// AVFILE_InitWriteFile: a writer for an ".avi" path (any case), or null.
CRecFileWriter* CreateAviWriter(const char* path);
