/*
 * Ties the shared .dat file class to the recorder disk: files are opened through CDiskRecReader,
 * and channel and alarm kind are looked up in the search object's index.
 */
#include "recplug_diskdat/FileDiskDat.h"

#include "recplug_diskdat/FileSearchDiskDat.h"
#include "recplug_diskdat/index/DiskRecReader.h"

CFileDiskDat::CFileDiskDat(CFileSearchDiskDat* search) : CFileDat(search, "CFileDiskDat"), m_pDiskSearch(search) {}

CFileDiskDat::~CFileDiskDat() = default;

bool CFileDiskDat::OpenReader(CRecReader* reader, const char* path) { return CDiskRecReader::Open(reader, path); }

bool CFileDiskDat::LookUpRecord(const char* path, uint32_t* channel, bool* alarm) {
  RecLogRecord record{};
  // On failure both outputs stay unwritten.
  if (!m_pDiskSearch || !m_pDiskSearch->Index()->GetRecFileInfo(path, &record)) return false;
  *channel = record.channel;
  *alarm = CRecFileInfoMgr::IsAlarmRecordType(record.typeMask[0]);
  return true;
}
