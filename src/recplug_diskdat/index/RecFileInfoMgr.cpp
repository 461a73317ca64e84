/*
 * Scans the attached disks for a recorder index and keeps the first one that loads.
 * FindPhysicalDiskno picks one volume per disk, opens the disk, checks its sector size and length,
 * reads the header, and passes that header to the three table readers. These draw raw sectors
 * through ReadTable, and the file and section tables are cut into records by CRecordAssembler. The
 * file table has to come before the section table, whose blocks carry no path and are joined by
 * number to the files already accepted. m_scanLock covers a whole scan and is taken before m_lock,
 * which guards the results, so lookups do not wait for disk reads.
 */
#include "recplug_diskdat/index/RecFileInfoMgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"
#include "recplug_diskdat/index/DiskRecReader.h"

namespace {

// What a sector-wise table read came to.
enum TableRead { kTableOk, kTableFailed, kTableShort };

// A failed stat counts as no, so a missing file, an unreachable path and a folder all give the
// same answer.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Rounds up, so a partly used last sector counts in full: at 512 bytes per sector, 512 bytes need
// 1 sector and 513 need 2, while 0 bytes need none.
uint64_t SectorsFor(uint64_t bytes, uint32_t bytesPerSector) { return (bytes + bytesPerSector - 1) / bytesPerSector; }

// Reads `bytes` of a table from `firstSector` on, one sector per read, and
// hands each sector's share to `consume`. A sector that cannot be read ends
// the read as failed, or, with `zeroFailed`, is handed on as zeros and the
// read goes on. A sector the device delivers only in part ends the read as short.
TableRead ReadTable(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector, uint64_t bytes,
                    bool zeroFailed, const char* failLine, const std::function<void(const uint8_t*, size_t)>& consume) {
  std::vector<uint8_t> sector(bytesPerSector);
  uint64_t remaining = bytes;
  // With 512-byte sectors a table of 1200 bytes takes three passes, with shares of 512, 512 and
  // 176 bytes.
  for (uint64_t s = firstSector; remaining > 0; ++s) {
    const size_t share = static_cast<size_t>(std::min<uint64_t>(remaining, bytesPerSector));
    int error = 0;
    // The whole sector is asked for even when the share is smaller, which keeps both offset and
    // length at multiples of the sector size, as raw devices may require.
    const int64_t n = device->ReadAt(s * bytesPerSector, sector.data(), bytesPerSector, &error);
    if (n < 0) {
      GetLogFile()->WriteLog(kLogError, failLine, error);
      if (!zeroFailed) return kTableFailed;
      // The buffer may still hold the sector before, so it is cleared. Handing on zeros instead of
      // skipping the sector keeps later records at their right positions, and position is what
      // numbers them.
      std::memset(sector.data(), 0, sector.size());
    } else if (static_cast<uint64_t>(n) < bytesPerSector) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadTable: sector %llu gave %lld of %u bytes",
                             static_cast<unsigned long long>(s), static_cast<long long>(n), bytesPerSector);
      // This ends the read even with `zeroFailed`, and even if the bytes delivered would have
      // covered the share. A read that starts at the end of the device and gives 0 bytes lands
      // here too.
      return kTableShort;
    }
    consume(sector.data(), share);
    remaining -= share;
  }
  // With `zeroFailed` this result means that the table was walked to its end, not that each sector
  // could be read.
  return kTableOk;
}

// Collects fixed-size records from sector shares that cut them anywhere.
template <size_t N>
class CRecordAssembler {
 public:
  // The callback gets a pointer into the assembler's own buffer, which the next record overwrites,
  // so it must copy what it wants to keep.
  explicit CRecordAssembler(std::function<void(const uint8_t*)> onRecord) : m_onRecord(std::move(onRecord)) {}
  void Feed(const uint8_t* data, size_t n) {
    while (n > 0) {
      // Takes what the current record still lacks, or less if the share runs out. With N = 20 and
      // a share of 512 bytes, 25 records are completed and 12 bytes wait in the buffer; the next
      // share then gives its first 8 bytes to finish that record.
      const size_t take = std::min(n, N - m_fill);
      std::memcpy(m_buffer + m_fill, data, take);
      m_fill += take;
      data += take;
      n -= take;
      if (m_fill == N) {
        m_onRecord(m_buffer);
        m_fill = 0;
      }
    }
  }

 private:
  std::function<void(const uint8_t*)> m_onRecord;
  uint8_t m_buffer[N];
  // Bytes held from earlier shares, below N between calls. A fragment left after the last share is
  // not reported, so callers feed a whole number of records.
  size_t m_fill = 0;
};

// Widened to 64 bits before multiplying, since microseconds since 1970 do not fit in 32 bits.
lunoq::SystemTime UtcOfSeconds(uint32_t seconds) { return lunoq::MicrosToUtc(int64_t{seconds} * 1000000); }

}  // namespace

// Number 7 gives "00000007.dat". The scan builds its table keys here, so a lookup path must match
// this spelling exactly.
std::string RecDiskFilePath(const std::string& root, uint32_t fileIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "%08u.dat", fileIndex);
  return RecDiskRoot(root) + name;
}

CRecFileInfoMgr::CRecFileInfoMgr(std::unique_ptr<CRecDiskBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_unique<CRecLinuxDiskBackend>()) {}

CRecFileInfoMgr::~CRecFileInfoMgr() = default;

// Waits for a running scan to end, because the scan goes on using the backend between its reads
// and must not have it replaced underneath.
void CRecFileInfoMgr::SetBackend(std::unique_ptr<CRecDiskBackend> backend) {
  CAutoLock scan(&m_scanLock);
  m_backend = backend ? std::move(backend) : std::make_unique<CRecLinuxDiskBackend>();
}

int CRecFileInfoMgr::GetPhysicalDriveFromPartitionLetter(const std::string& root) {
  CAutoLock scan(&m_scanLock);  // the backend serves one caller at a time
  const int disk = m_backend->GetPhysicalDiskNumber(root);
  // Disk 0 is a valid answer and is returned without an error; leaving out the system disk is up
  // to GetUSBPhysicalDisk.
  if (disk < 0) {
    GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::GetPhysicalDriveFromPartitionLetter: no physical disk holds %s",
                           root.c_str());
  }
  return disk;
}

int64_t CRecFileInfoMgr::GetPartitionLength(const std::string& root) {
  CAutoLock scan(&m_scanLock);
  const int64_t length = m_backend->GetPartitionLength(root);
  // A negative length is turned into 0, so callers have one value for unknown.
  return length > 0 ? length : 0;
}

void CRecFileInfoMgr::GetUSBPhysicalDisk(RecDiskCandidateMap* candidates) {
  // The two lookups in the loop take m_scanLock again, and FindPhysicalDiskno already holds it
  // when it calls here, so this works only with a lock that its owning thread can take repeatedly.
  CAutoLock scan(&m_scanLock);
  candidates->clear();
  for (const RecDiskDrive& drive : m_backend->ListDrives()) {
    GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::GetUSBPhysicalDisk, curDisk:%s, diskType:%d", drive.root.c_str(),
                           drive.type);
    if (drive.type != kRecDriveRemovable && drive.type != kRecDriveFixed) continue;
    const int disk = GetPhysicalDriveFromPartitionLetter(drive.root);
    // Drops volumes without a known disk (-1) in the same test.
    if (disk <= 0) continue;  // disk 0 is the system's own
    const int64_t length = GetPartitionLength(drive.root);
    auto found = candidates->find(disk);
    if (found == candidates->end()) {
      (*candidates)[disk] = {drive.root, length};
      if (drive.type == kRecDriveRemovable) {
        GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::GetUSBPhysicalDisk, add num:%d, curDisk:%s, diskType:%d",
                               disk, drive.root.c_str(), kRecDriveRemovable);
      }
    } else if (length > found->second.length) {
      // A volume of unknown length enters as 0 and gives way to one with a known length. If disk 2
      // has volumes of 4 GB and then 60 GB, the 60 GB root replaces the first and is where the
      // recordings are looked for.
      found->second = {drive.root, length};
    }
  }
}

// Each candidate is read into local tables, and a failed check moves on to the next disk, so a
// half-read index does not reach the members.
bool CRecFileInfoMgr::FindPhysicalDiskno() {
  CAutoLock scan(&m_scanLock);
  RecDiskCandidateMap candidates;
  GetUSBPhysicalDisk(&candidates);
  if (candidates.empty()) {
    GetLogFile()->WriteLog(kLogError, "no _usb disk dat..");
    CAutoLock lock(&m_lock);
    m_lastError = "no removable or fixed disk besides the system disk";
    return false;
  }

  // Keeps only the message of the last disk that could not be opened. If disk 1 is refused and
  // disk 2 opens but has no valid header, LastError gives disk 1's message.
  std::string problem;
  for (const auto& [disk, candidate] : candidates) {
    const std::string name = m_backend->PhysicalDiskName(disk);
    GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::FindPhysicalDiskno start bufPhysical:%s", name.c_str());
    int error = 0;
    std::string message;
    std::unique_ptr<CRecDiskDevice> device = m_backend->OpenPhysicalDisk(disk, &error, &message);
    if (!device) {
      GetLogFile()->WriteLog(kLogError,
                             "CRecFileInfoMgr::FindPhysicalDiskno  can't open physical disk %s, GetLastError:%d",
                             name.c_str(), error);
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::FindPhysicalDiskno: %s", message.c_str());
      problem = message;
      continue;
    }
    uint32_t bytesPerSector = 0;
    if (!device->GetBytesPerSector(&bytesPerSector, &error)) {
      GetLogFile()->WriteLog(kLogError,
                             "CRecFileInfoMgr::FindPhysicalDiskno  GET_DRIVE_GEOMETRY error %s, GetLastError:%d",
                             name.c_str(), error);
      continue;
    }
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 520 & 519 is
    // 512 and is refused. The range test also rules out 0 before the division further down.
    if (bytesPerSector < kMinSectorBytes || bytesPerSector > kMaxSectorBytes ||
        (bytesPerSector & (bytesPerSector - 1)) != 0) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::FindPhysicalDiskno: %s reports %u bytes per sector",
                             name.c_str(), bytesPerSector);
      continue;
    }
    int64_t diskBytes = 0;
    if (!device->GetDiskSize(&diskBytes, &error)) {
      GetLogFile()->WriteLog(
          kLogError, "CRecFileInfoMgr::FindPhysicalDiskno  IOCTL_DISK_GET_PARTITION_INFO error %s, GetLastError:%d",
          name.c_str(), error);
      continue;
    }
    const int64_t sectors = diskBytes / static_cast<int64_t>(bytesPerSector);
    // Sectors count from 0, so reading sector 132 takes at least 133 of them, or 68096 bytes at
    // 512 each. A size of zero or less fails here too, which makes the later cast to unsigned
    // sound.
    if (sectors <= static_cast<int64_t>(kHeaderSector)) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::FindPhysicalDiskno  disk is out of memeory");
      continue;
    }
    RecIndexHeader header{};
    if (!ReadRecVidoeIndexFileHeaderInfo(device.get(), bytesPerSector, static_cast<uint64_t>(sectors), &header)) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo  error, sector:%d, shanqu:%d",
                             static_cast<int>(bytesPerSector), 132);
      continue;
    }
    RecDiskFileTable files;
    // A failed read and a short one both give up the disk here, because without the file table
    // nothing can be named.
    if (ReadFileInfoIndex(device.get(), header.fileInfoOffset, bytesPerSector, candidate.root, header, &files) != 1) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadFileInfoIndex  error, sector:%d, shanqu:%d",
                             static_cast<int>(bytesPerSector), 136);
      continue;
    }
    RecDiskSectionTable sections;
    const int sectionResult =
        ReadSectionInfo(device.get(), header.sectionInfoOffset, bytesPerSector, header, files, &sections);
    if (sectionResult != 1) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadSectionInfo  error sector:%d, shanqu:%d",
                             static_cast<int>(bytesPerSector), 140);
      // Unreadable sectors do not lead here, since ReadSectionInfo takes them as zeros and still
      // answers 1.
      if (sectionResult < 0) continue;  // the device ended inside the table
    }
    // Nothing is kept from this table, but the read still decides: a device that ends inside it is
    // passed over.
    const int eventResult = ReadEventInfo(device.get(), header.eventInfoOffset, bytesPerSector, header);
    if (eventResult != 1) {
      GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadEventInfo  error sector:%d, shanqu:%d",
                             static_cast<int>(bytesPerSector), 144);
      if (eventResult < 0) continue;
    }

    // All disk reading is done by now, so m_lock is held just for the exchange. A disk whose file
    // table was readable but held no usable recording also gets this far and counts as found.
    CAutoLock lock(&m_lock);
    m_headInfo = header;
    m_files = std::move(files);
    m_sections = std::move(sections);
    m_root = candidate.root;
    m_nFound = 1;
    m_lastError.clear();
    return true;
  }
  // Only the error text changes, so it can be set while the tables of an earlier scan are still
  // being served.
  CAutoLock lock(&m_lock);
  m_lastError = problem.empty() ? "no recorder disk found" : problem;
  return false;
}

// Writes `out` only after the flag, the counts and the extent of all three tables have passed, so
// the table readers can size their reads by fileNum.
int CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo(CRecDiskDevice* device, uint32_t bytesPerSector, uint64_t sectors,
                                                     RecIndexHeader* out) {
  if (bytesPerSector < sizeof(RecIndexHeader)) return 0;
  std::vector<uint8_t> sector(bytesPerSector);
  int error = 0;
  const int64_t n = device->ReadAt(kHeaderSector * bytesPerSector, sector.data(), bytesPerSector, &error);
  // The sector size is cast to signed so that a result of -1 compares as less; compared as
  // unsigned it would pass for a huge count.
  if (n < static_cast<int64_t>(bytesPerSector)) {
    GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo ReadFile recVideo error...");
    return 0;
  }
  RecIndexHeader h;
  // Copied instead of cast in place, which avoids alignment trouble. The fields are taken in the
  // machine's own byte order.
  std::memcpy(&h, sector.data(), sizeof h);
  const char* prefix = "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo ReadFile";
  // The fields are logged before they are checked, so the log also shows what a refused sector
  // held.
  GetLogFile()->WriteLog(kLogInfo, "%s headFlag:%d", prefix, h.headFlag);
  GetLogFile()->WriteLog(kLogInfo, "%s isNormalClose:%d", prefix, h.isNormalClose);
  GetLogFile()->WriteLog(kLogInfo, "%s chnnNum:%d", prefix, h.chnnNum);
  GetLogFile()->WriteLog(kLogInfo, "%s sectionNum:%d", prefix, h.sectionNum);
  GetLogFile()->WriteLog(kLogInfo, "%s eventNum:%d", prefix, h.eventNum);
  GetLogFile()->WriteLog(kLogInfo, "%s fileNum:%d", prefix, static_cast<int>(h.fileNum));
  GetLogFile()->WriteLog(kLogInfo, "%s fileInfoOffset:%d", prefix, static_cast<int>(h.fileInfoOffset));
  GetLogFile()->WriteLog(kLogInfo, "%s sectionInfoOffset:%d", prefix, static_cast<int>(h.sectionInfoOffset));
  GetLogFile()->WriteLog(kLogInfo, "%s eventInfoOffset:%d", prefix, static_cast<int>(h.eventInfoOffset));
  if (h.headFlag != kRecIndexHeadFlag) {
    GetLogFile()->WriteLog(
        kLogError,
        "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo ReadFile recVideo error...,headFlag:%d, dwBytes:%d",
        h.headFlag, static_cast<int>(n));
    return 0;
  }
  // chnnNum is the upper limit for channel numbers in the file table, and fileNum sizes every
  // table, so neither may be zero.
  if (h.fileNum == 0 || h.chnnNum == 0) {
    GetLogFile()->WriteLog(
        kLogError,
        "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo ReadFile recVideo error...1111, fileNum:%d, chnNUm:%d",
        static_cast<int>(h.fileNum), h.chnnNum);
    return 0;
  }
  // The count comes from the disk: it must be one that eight-digit names can
  // number, and every table it sizes must lie on the disk.
  if (h.fileNum > kMaxIndexFiles) {
    GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo: fileNum %u above %u",
                           h.fileNum, kMaxIndexFiles);
    return 0;
  }
  // All three tables are sized by fileNum, with a fixed share per file; sectionNum and eventNum
  // play no part.
  const struct {
    const char* name;
    uint32_t first;
    size_t entryBytes;
  } tables[] = {{"file", h.fileInfoOffset, sizeof(RecFileIndexEntry)},
                {"section", h.sectionInfoOffset, kSectionBlockBytes},
                {"event", h.eventInfoOffset, kEventBlockBytes}};
  for (const auto& t : tables) {
    // `end` is the sector after the last one used, so a table may finish exactly at the end of the
    // disk. For 1000 files the section table has 240000 bytes, or 469 sectors of 512; starting at
    // sector 200 it ends at 669. The 64-bit sums cannot overflow with fileNum capped above.
    const uint64_t end = uint64_t{t.first} + SectorsFor(uint64_t{h.fileNum} * t.entryBytes, bytesPerSector);
    if (end > sectors) {
      GetLogFile()->WriteLog(kLogError,
                             "CRecFileInfoMgr::ReadRecVidoeIndexFileHeaderInfo: %s table of %u entries at sector %u "
                             "ends at sector %llu, past the disk's %llu",
                             t.name, h.fileNum, t.first, static_cast<unsigned long long>(end),
                             static_cast<unsigned long long>(sectors));
      return 0;
    }
  }
  *out = h;
  return 1;
}

// Answers 1 when the whole table was read, 0 on a read error and -1 when the device ended inside
// it. Entries that fail a check are left out without failing the table.
int CRecFileInfoMgr::ReadFileInfoIndex(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector,
                                       const std::string& root, const RecIndexHeader& header, RecDiskFileTable* files) {
  files->clear();
  GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadFileInfoIndex analye file info === size:%d",
                         static_cast<int>(header.fileNum));
  uint32_t i = 0;
  CRecordAssembler<sizeof(RecFileIndexEntry)> entries([&](const uint8_t* bytes) {
    RecFileIndexEntry e;
    std::memcpy(&e, bytes, sizeof e);
    // Counted before any check, because an entry's position is its file number. If the first two
    // entries are dropped, the third still stands for 00000002.dat.
    const uint32_t index = i++;
    const bool anyKind = e.typeMask[0] || e.typeMask[1] || e.typeMask[2] || e.typeMask[3];
    // Entries of zeros, such as unused slots, stop here. For those that pass, start lies below
    // end, which the unsigned subtraction further down relies on.
    if (!anyKind || e.startTime >= e.endTime) {
      GetLogFile()->WriteLog(kLogInfo,
                             "CRecFileInfoMgr::ReadFileInfoIndex analye error iIndex:%08u $$$$$ 11111, "
                             "pData[i].startTime %u,pData[i].endTime: %u ",
                             index, e.startTime, e.endTime);
      return;
    }
    const std::string path = RecDiskFilePath(root, index);
    const bool exists = IsRegularFile(path);
    if (e.fileState == kRecFileRecording && exists) {
      // A file the recorder did not close: its header is mended and its end taken.
      int64_t endTime = 0;
      // Repair gives microseconds and the table holds seconds, so 1700000000500000 becomes
      // 1700000000. If the repair fails, the end from the table stands.
      if (CRecReader::Repair(path.c_str(), &endTime)) e.endTime = static_cast<uint32_t>(endTime / 1000000);
    }
    if (e.typeMask[0] & kRecKindNotUsable) {
      GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadFileInfoIndex analye error iIndex:%08u $$$$$ 2222", index);
      return;
    }
    // Exactly 86400 seconds still passes and 86401 does not. Entries in other states are not held
    // to this limit.
    if (e.fileState == kRecFileFinished && e.endTime - e.startTime > kMaxDaySeconds) {
      GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadFileInfoIndex analye error iIndex:%08u $$$$$ 3333", index);
      return;
    }
    // The channel may equal the count: with chnnNum 8, channel 8 is kept and 9 is dropped.
    if (e.chnn > header.chnnNum) {
      GetLogFile()->WriteLog(kLogInfo,
                             "CRecFileInfoMgr::ReadFileInfoIndex analye error iIndex:%u $$$$$ 4444 , "
                             "pData[i].chnn:%u, m_headInfo.chnnnUM:%d",
                             index, e.chnn, header.chnnNum);
      return;
    }
    // An entry whose file is missing is not stored but is still logged below, so a log line alone
    // does not prove that the file is in the table.
    if (exists) {
      RecDiskFile file;
      file.fileIndex = index;
      // Cut to 16 bits: file 70000 is stored as 4464. fileIndex keeps the full number.
      file.record.number = static_cast<uint16_t>(index);
      std::memcpy(file.record.typeMask, e.typeMask, sizeof file.record.typeMask);
      file.record.channel = e.chnn;
      file.record.start = e.startTime;
      file.record.end = e.endTime;
      file.record.flags = ReadFileEncryptFlag(path);
      files->emplace(path, file);
    }
    const lunoq::SystemTime s = UtcOfSeconds(e.startTime);
    const lunoq::SystemTime t = UtcOfSeconds(e.endTime);
    GetLogFile()->WriteLog(kLogInfo,
                           "CRecFileInfoMgr::ReadFileInfoIndex szFilePath: %s, filetype:%u, fileInfo.chnn:%u, "
                           "startTime: %u (%04d-%02d-%02d %02d:%02d:%02d), endTime:%u (%04d-%02d-%02d %02d:%02d:%02d)",
                           path.c_str(), e.filetype, e.chnn, e.startTime, s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                           s.wSecond, e.endTime, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  });
  // Unreadable sectors fail this table instead of being zeroed, since zeros would pass for unused
  // slots and recordings would vanish without an error.
  const TableRead read =
      ReadTable(device, firstSector, bytesPerSector, uint64_t{header.fileNum} * sizeof(RecFileIndexEntry), false,
                "CRecFileInfoMgr::ReadFileInfoIndex read sector error %d",
                [&](const uint8_t* data, size_t n) { entries.Feed(data, n); });
  if (read != kTableOk) {
    // Entries from the sectors before the failure are already stored and must not be taken for a
    // whole table.
    files->clear();
    return read == kTableShort ? -1 : 0;
  }
  GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadFileInfoIndex read suc === size:%d",
                         static_cast<int>(files->size()));
  return 1;
}

// Joins section blocks to files by position: each file number owns 30 entries in a row, whether or
// not its file was accepted. Answers 1, or -1 when the device ends inside the table.
int CRecFileInfoMgr::ReadSectionInfo(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector,
                                     const RecIndexHeader& header, const RecDiskFileTable& files,
                                     RecDiskSectionTable* sections) {
  sections->clear();
  // Points at the keys inside `files`, which must stay unchanged until the read is done.
  std::map<uint32_t, const std::string*> pathOfIndex;
  for (const auto& [path, file] : files) pathOfIndex.emplace(file.fileIndex, &path);

  uint32_t fileIndex = 0;
  uint32_t inBlock = 0;
  RecDiskSectionList collected;
  // Runs for each block, including those of files that were not accepted; their sections are
  // thrown away so that they do not leak into the next file. An accepted file without sections
  // gets an empty list.
  auto finishFile = [&] {
    auto found = pathOfIndex.find(fileIndex);
    if (found != pathOfIndex.end()) sections->emplace(*found->second, collected);
    collected.clear();
  };
  CRecordAssembler<sizeof(RecSectionEntry)> entries([&](const uint8_t* bytes) {
    RecSectionEntry e;
    std::memcpy(&e, bytes, sizeof e);
    // Leaves out empty slots and the entries of a zeroed sector, whose start and end are both 0.
    if (e.start < e.end) collected.emplace_back(e.start, e.end);
    // Skipped entries count as well, or every later block would slip to the wrong file. Counting
    // from 0, entries 60 to 89 belong to file 2.
    if (++inBlock == kSectionsPerFile) {
      finishFile();
      inBlock = 0;
      ++fileIndex;
    }
  });
  // Here unreadable sectors are zeroed and the read goes on: a bad 512-byte sector costs 64
  // entries, which touch the sections of at most four files.
  const TableRead read = ReadTable(device, firstSector, bytesPerSector, uint64_t{header.fileNum} * kSectionBlockBytes,
                                   true, "CRecFileInfoMgr::ReadSectionInfo read sector error %d",
                                   [&](const uint8_t* data, size_t n) { entries.Feed(data, n); });
  if (read == kTableShort) {
    sections->clear();
    return -1;
  }
  GetLogFile()->WriteLog(kLogError, "CRecFileInfoMgr::ReadSectionInfo read suc, Section size:%d",
                         static_cast<int>(sections->size()));
  return 1;
}

int CRecFileInfoMgr::ReadEventInfo(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector,
                                   const RecIndexHeader& header) {
  GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadEventInfo read suc 111, eventNum:%d", header.eventNum);
  // The event blocks are read and not interpreted: no event is taken from them.
  const TableRead read =
      ReadTable(device, firstSector, bytesPerSector, uint64_t{header.fileNum} * kEventBlockBytes, true,
                "CRecFileInfoMgr::ReadEventInfo read sector error %d", [](const uint8_t*, size_t) {});
  // The only way this reader reports failure; sectors that cannot be read are logged and passed
  // over.
  if (read == kTableShort) return -1;
  GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadEventInfo read suc 222");
  GetLogFile()->WriteLog(kLogInfo, "CRecFileInfoMgr::ReadEventInfo read suc 333");
  return 1;
}

// Gives 0 alike for a file that will not open, one without an extended block and one with no flag
// set, so callers cannot tell these apart. It touches no members and needs no lock.
uint8_t CRecFileInfoMgr::ReadFileEncryptFlag(const std::string& path) {
  CDiskRecReader reader;
  if (!reader.Open(path.c_str())) return 0;
  const uint8_t flags = reader.HasExtInfo() ? reader.ExtInfo().byFlags : 0;
  reader.Close();
  return flags;
}

bool CRecFileInfoMgr::GetRecFileInfo(const std::string& path, RecLogRecord* record) {
  if (path.empty()) return false;
  CAutoLock lock(&m_lock);
  auto found = m_files.find(path);
  if (found == m_files.end()) return false;
  // A null `record` turns the call into a plain test for presence. On a miss the caller's record
  // is left untouched.
  if (record) *record = found->second.record;
  return true;
}

bool CRecFileInfoMgr::GetRecFileIndex(const std::string& path, uint32_t* fileIndex) {
  CAutoLock lock(&m_lock);
  auto found = m_files.find(path);
  if (found == m_files.end()) return false;
  // Use this rather than record.number to name a file, since that field repeats from file 65536
  // on.
  if (fileIndex) *fileIndex = found->second.fileIndex;
  return true;
}

// Becomes 1 with the first successful scan and stays so, even if a later scan finds nothing.
int CRecFileInfoMgr::IsFound() {
  CAutoLock lock(&m_lock);
  return m_nFound;
}

// Returned by value, so the text outlives the lock. Each getter locks for itself, and two calls in
// a row may therefore see the results of different scans.
std::string CRecFileInfoMgr::Root() {
  CAutoLock lock(&m_lock);
  return m_root;
}

uint16_t CRecFileInfoMgr::ChannelCount() {
  CAutoLock lock(&m_lock);
  return m_headInfo.chnnNum;
}

RecIndexHeader CRecFileInfoMgr::HeadInfo() {
  CAutoLock lock(&m_lock);
  return m_headInfo;
}

// Copies the whole table while holding m_lock, so for a single path GetRecFileInfo is much
// cheaper.
RecDiskFileTable CRecFileInfoMgr::FileTable() {
  CAutoLock lock(&m_lock);
  return m_files;
}

// Has the same keys as the file table of the same scan.
RecDiskSectionTable CRecFileInfoMgr::SectionTable() {
  CAutoLock lock(&m_lock);
  return m_sections;
}

std::string CRecFileInfoMgr::LastError() {
  CAutoLock lock(&m_lock);
  return m_lastError;
}
