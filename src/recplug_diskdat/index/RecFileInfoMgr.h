// CRecFileInfoMgr: finds a vehicle recorder's disk or SD card among the
// machine's drives and reads its raw index sector by sector: the header at
// sector 132, then the file table, the section table and the event table at
// the sectors the header names. The usable recordings are the "%08d.dat"
// files in the root of the disk's volume that the file table describes.
//
// Devices are reached through a CRecDiskBackend (Linux block devices by
// default) and only ever opened for reading. A scan builds new tables aside
// and puts them in place at once under the manager's lock, so lookups from
// other threads always see the tables of one whole scan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "helper/Lock.h"
#include "datcore/RecFolderLog.h"
#include "recplug_diskdat/index/RecDiskBackend.h"

// One usable recording of the disk.
struct RecDiskFile {
  uint32_t fileIndex = 0;  // the file's full number: its name is "%08u.dat"
  RecLogRecord record{};   // record.number holds the low 16 bits of fileIndex
};

// Full path -> recording, ordered by byte-wise comparison of the paths.
using RecDiskFileTable = std::map<std::string, RecDiskFile>;
// One file's non-empty sections: (start, end) in the unit of the file table.
using RecDiskSectionList = std::vector<std::pair<uint32_t, uint32_t>>;
using RecDiskSectionTable = std::map<std::string, RecDiskSectionList>;

// A physical disk that may be a recorder's: its largest volume and that volume's length.
struct RecDiskCandidate {
  std::string root;
  int64_t length = 0;
};
using RecDiskCandidateMap = std::map<int, RecDiskCandidate>;

// One section-table entry.
struct RecSectionEntry {
  uint32_t start;
  uint32_t end;
};
static_assert(sizeof(RecSectionEntry) == 8);

class CRecFileInfoMgr {
 public:
  static constexpr uint64_t kHeaderSector = 132;
  static constexpr uint32_t kSectionsPerFile = 30;
  static constexpr size_t kSectionBlockBytes = kSectionsPerFile * sizeof(RecSectionEntry);  // 240
  static constexpr size_t kEventBlockBytes = 1200;
  // Sector sizes outside this range are not those of a disk.
  static constexpr uint32_t kMinSectorBytes = 512;
  static constexpr uint32_t kMaxSectorBytes = 65536;
  // Names of eight decimal digits number at most this many files.
  static constexpr uint32_t kMaxIndexFiles = 100000000;
  static constexpr uint32_t kMaxDaySeconds = 86400;

  // Null: Linux block devices.
  explicit CRecFileInfoMgr(std::unique_ptr<CRecDiskBackend> backend = nullptr);
  ~CRecFileInfoMgr();
  CRecFileInfoMgr(const CRecFileInfoMgr&) = delete;
  CRecFileInfoMgr& operator=(const CRecFileInfoMgr&) = delete;

  // Replaces the backend (tests); the tables stay.
  void SetBackend(std::unique_ptr<CRecDiskBackend> backend);

  // The physical disk that holds a volume (mount point), or -1.
  int GetPhysicalDriveFromPartitionLetter(const std::string& root);
  // The length in bytes of a volume, or 0.
  int64_t GetPartitionLength(const std::string& root);
  // Fills the candidates afresh: the removable and fixed volumes of every
  // physical disk but disk 0; of two volumes on one disk the larger is kept
  // (the first on equal lengths).
  void GetUSBPhysicalDisk(RecDiskCandidateMap* candidates);
  // Scans the candidates in ascending disk number and loads the index of the
  // first that carries a readable one. A scan that finds nothing leaves the
  // found flag, the root and the tables of an earlier success as they were.
  bool FindPhysicalDiskno();

  // A copy of the record of a full path (exact match).
  bool GetRecFileInfo(const std::string& path, RecLogRecord* record);
  // The full file number of a path in the table.
  bool GetRecFileIndex(const std::string& path, uint32_t* fileIndex);
  static bool IsAlarmRecordType(uint32_t typeMask) { return (typeMask & kRecKindAlarmMask) != 0; }
  // The flag byte of a file's extended block (bit 7 encrypted); 0 without
  // one or when the file cannot be opened.
  static uint8_t ReadFileEncryptFlag(const std::string& path);

  int IsFound();
  // The root ("mount point/") of the recorder volume; empty until a disk was found.
  std::string Root();
  uint16_t ChannelCount();
  RecIndexHeader HeadInfo();
  RecDiskFileTable FileTable();
  RecDiskSectionTable SectionTable();
  // Why the last scan found no disk, in words fit for the user (empty after a success).
  std::string LastError();

  // Index parsing over one open device; public for the tests and the fuzzer.
  // Each answers 1 on success and 0 on failure, as the scan expects.
  int ReadRecVidoeIndexFileHeaderInfo(CRecDiskDevice* device, uint32_t bytesPerSector, uint64_t sectors,
                                      RecIndexHeader* header);
  int ReadFileInfoIndex(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector, const std::string& root,
                        const RecIndexHeader& header, RecDiskFileTable* files);
  int ReadSectionInfo(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector,
                      const RecIndexHeader& header, const RecDiskFileTable& files, RecDiskSectionTable* sections);
  int ReadEventInfo(CRecDiskDevice* device, uint64_t firstSector, uint32_t bytesPerSector,
                    const RecIndexHeader& header);

 private:
  CMutexLock m_scanLock;  // one scan (and one use of the backend) at a time
  CMutexLock m_lock;      // the tables and the found state
  std::unique_ptr<CRecDiskBackend> m_backend;
  RecDiskFileTable m_files;
  RecIndexHeader m_headInfo{};
  std::string m_root;
  int m_nFound = 0;
  RecDiskSectionTable m_sections;
  std::string m_lastError;
};

// The full path of file number i under a root: root + "%08u.dat".
std::string RecDiskFilePath(const std::string& root, uint32_t fileIndex);
