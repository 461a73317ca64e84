// CFileDiskDat: one open recording of a recorder disk. It reads the file
// with the disk variant of the .dat reader and takes its channel and alarm
// kind from the disk index; frames come out as in the .dat plug-in.
#pragma once

#include <cstdint>

#include "datcore/FileDat.h"

class CFileSearchDiskDat;

class CFileDiskDat : public CFileDat {
 public:
  // The search object answers channels and the disk index; it outlives every file.
  explicit CFileDiskDat(CFileSearchDiskDat* search);
  ~CFileDiskDat() override;

 protected:
  // Opens the file quietly when it is missing (the disk index probes many numbered files).
  bool OpenReader(CRecReader* reader, const char* path) override;
  bool LookUpRecord(const char* path, uint32_t* channel, bool* alarm) override;

 private:
  CFileSearchDiskDat* m_pDiskSearch;
};
