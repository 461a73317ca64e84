/*
 * Opens a .dat file for a given reader, but first probes it with a plain open so that a missing
 * file never reaches the base reader's error log.
 */
#include "recplug_diskdat/index/DiskRecReader.h"

#include <fcntl.h>
#include <unistd.h>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"

bool CDiskRecReader::Open(CRecReader* reader, const char* path) {
  // Must come before Close, which would otherwise log its line.
  reader->SetCloseLogged(false);
  reader->Close();
  if (!path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The probe's descriptor has done its work; the reader opens the file again itself.
  close(fd);
  // Names the base open explicitly, so the call can't come back to this one.
  if (!reader->CRecReader::Open(path)) return false;
  const int64_t start = reader->Header().llStartTime;
  const int64_t end = reader->Header().llEndTime;
  const lunoq::SystemTime s = lunoq::MicrosToUtc(start);
  const lunoq::SystemTime e = lunoq::MicrosToUtc(end);
  GetLogFile()->WriteLog(kLogInfo,
                         "CDiskRecReader::Open: file:%s, startTime:%lld (%04d-%02d-%02d %02d:%02d:%02d), "
                         "endTime:%lld (%04d-%02d-%02d %02d:%02d:%02d)",
                         reader->Path(), static_cast<long long>(start), s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                         s.wSecond, static_cast<long long>(end), e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute,
                         e.wSecond);
  return true;
}
