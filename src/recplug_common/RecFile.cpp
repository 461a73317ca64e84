/*
 * Holds what the recording formats have in common: default facts, a frame-rate estimate built on
 * ReadFrame, and the table of open files. The cache keeps two maps, path to entry and file to
 * path, which must change together under its lock. Acquire either shares an open object or opens a
 * new one, Release gives a reference back, and EraseLocked closes and deletes. The clock and the
 * memory reading are replaceable functions.
 */
#include "recplug_common/RecFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "helper/LogFile.h"
#include "platform/SystemTime.h"

CRecFile::CRecFile() {
  // The default is mono 16-bit PCM at 8000 samples a second: 2 bytes a sample, hence 16000 bytes a
  // second.
  m_waveFormat.format.wFormatTag = 1;
  m_waveFormat.format.nChannels = 1;
  m_waveFormat.format.nSamplesPerSec = 8000;
  m_waveFormat.format.nAvgBytesPerSec = 16000;
  m_waveFormat.format.nBlockAlign = 2;
  m_waveFormat.format.wBitsPerSample = 16;
  m_waveFormat.format.cbSize = 0;
  m_fileInfo.dFrameRate = 25.0;
}

CRecFile::~CRecFile() = default;

// Reading starts at the current position and leaves the file wherever the last ReadFrame ended, so
// a caller that needs the beginning has to rewind.
bool CRecFile::EstimateFrameRate(double* rate, int frameCount) {
  // The set sorts the rates and drops equal ones, so the middle is taken among distinct values:
  // 12.5, 25 and 30 give position 3 / 2 = 1, which is 25. With two rates the higher one wins.
  std::set<double> rates;
  bool haveReference = false;
  int64_t referenceTime = 0;
  int referenceCount = 0;
  int count = 0;
  while (count < frameCount) {
    AVFILEFrame_S frame{};
    AVFILEFrame_S second{};
    if (ReadFrame(&frame, &second) != 0) break;
    if (frame.nFrameType != AVFILE_FRAME_VIDEO_KEY && frame.nFrameType != AVFILE_FRAME_VIDEO) continue;
    ++count;
    if (!haveReference) {
      haveReference = true;
      referenceTime = frame.llTime;
      referenceCount = count;
      continue;
    }
    // A frame that is not later than the reference is still counted but cannot end a span, which
    // also rules out a division by zero.
    if (frame.llTime <= referenceTime) continue;
    // The 128-bit subtraction cannot overflow, even for times at opposite ends of the 64-bit
    // range.
    const double seconds = static_cast<double>(static_cast<__int128>(frame.llTime) - referenceTime) / 1000000.0;
    if (seconds > 1.0 || frame.nFrameType == AVFILE_FRAME_VIDEO_KEY) {
      // With the reference at frame 1 and time 0, a key frame that is number 26 at 1000000
      // microseconds gives 25 / 1.0 = 25 frames a second.
      rates.insert(static_cast<double>(count - referenceCount) / seconds);
      referenceTime = frame.llTime;
      referenceCount = count;
    }
  }
  if (rates.empty()) return false;
  auto middle = rates.begin();
  std::advance(middle, rates.size() / 2);
  if (rate) *rate = *middle;
  return true;
}

void CRecFile::GetWaveFormat(void* waveFormat, int32_t* frameSize, int32_t* audioType, int32_t* audioSubType) const {
  if (waveFormat) std::memcpy(waveFormat, &m_waveFormat, sizeof m_waveFormat);
  if (frameSize) *frameSize = m_nAudioFrameSize;
  if (audioType) *audioType = m_nAudioType;
  if (audioSubType) *audioSubType = m_nAudioSubType;
}

void CRecFile::GetFileInfo(AVFILEFileInfo_S* info) const {
  if (info) std::memcpy(info, &m_fileInfo, sizeof m_fileInfo);
}

int CRecFile::GetTerminalInfo(AVFILETerminalInfo_S* info) const {
  if (info) std::memcpy(info, &m_terminalInfo, sizeof m_terminalInfo);
  return m_bHasTerminalInfo ? AVFILE_OK : AVFILE_FAIL;
}

int CRecFile::GetIOName(AVFILEIOName_S* names) const {
  if (!m_bHasIOName) return AVFILE_FAIL;
  if (names) std::memcpy(names, &m_ioName, sizeof m_ioName);
  return AVFILE_OK;
}

void CRecFile::GetEncryptInfo(AVFILEEncryptInfo_S* info) const {
  if (info) std::memcpy(info, &m_encryptInfo, sizeof m_encryptInfo);
}

// ---- CRecFileCache --------------------------------------------------------------------------

uint64_t ProcessWorkingSetBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  // The first two fields of statm are total and resident size in pages, hence the multiplication
  // by the page size.
  const int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<uint64_t>(page > 0 ? page : 4096);
}

CRecFileCache::CRecFileCache() : m_ticks(&lunoq::UpTimeMs), m_memory(&ProcessWorkingSetBytes) {}

CRecFileCache::~CRecFileCache() { CloseAll(); }

void CRecFileCache::SetTickSource(TickSource ticks) {
  CAutoLock lock(&m_lock);
  // An empty function falls back to the default, because calling an empty std::function would
  // throw.
  m_ticks = ticks ? std::move(ticks) : TickSource(&lunoq::UpTimeMs);
}

void CRecFileCache::SetMemoryProbe(MemoryProbe probe) {
  CAutoLock lock(&m_lock);
  m_memory = probe ? std::move(probe) : MemoryProbe(&ProcessWorkingSetBytes);
}

CRecFile* CRecFileCache::Acquire(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                 int checkPassword, const Factory& create, int* result) {
  if (result) *result = AVFILE_FAIL;
  if (!path || !create) return nullptr;
  // The lock is held through the whole open, so two threads asking for one path cannot both create
  // an object; other cache calls wait meanwhile.
  CAutoLock lock(&m_lock);
  auto found = m_byPath.find(path);
  if (found != m_byPath.end()) {
    const int shared = found->second.pFile->CheckSharedOpen(passwords, count, checkPassword);
    if (shared != AVFILE_OK) {
      if (result) *result = shared;
      return nullptr;
    }
    // All holders of a path share one object and therefore one read position, which this moves for
    // each of them.
    found->second.pFile->SeekBegin();
    ++found->second.nRefs;
    if (result) *result = AVFILE_OK;
    return found->second.pFile;
  }
  // Until release() below, the unique_ptr deletes the object when the open fails or throws.
  std::unique_ptr<CRecFile> file(create());
  if (!file) return nullptr;
  const int opened = file->OpenFile(path, channel, passwords, count, checkPassword);
  if (result) *result = opened;
  if (opened != AVFILE_OK) return nullptr;
  m_byPath[path] = Entry{file.get(), 1, m_ticks()};
  m_byFile[file.get()] = path;
  return file.release();
}

// The caller must hold m_lock. The path entry goes first because its key is read from the m_byFile
// node erased next. CloseFile is called before delete, since a base destructor can no longer reach
// the format's override.
void CRecFileCache::EraseLocked(CRecFile* file) {
  auto back = m_byFile.find(file);
  if (back != m_byFile.end()) {
    m_byPath.erase(back->second);
    m_byFile.erase(back);
  }
  file->CloseFile();
  delete file;
}

void CRecFileCache::Release(CRecFile* file) {
  if (!file) return;
  {
    CAutoLock lock(&m_lock);
    auto back = m_byFile.find(file);
    if (back == m_byFile.end()) {
      delete file;
    } else {
      auto entry = m_byPath.find(back->second);
      if (entry != m_byPath.end() && --entry->second.nRefs <= 0) EraseLocked(file);
    }
  }
  // The block above has ended the lock, as both calls here take it themselves.
  Purge(IsMemoryUsageHigh() ? 0 : kIdleAgeMs);
}

void CRecFileCache::Remove(CRecFile* file) {
  if (!file) return;
  CAutoLock lock(&m_lock);
  if (m_byFile.count(file)) EraseLocked(file);
}

void CRecFileCache::Purge(uint64_t ageMs) {
  CAutoLock lock(&m_lock);
  const uint64_t now = m_ticks();
  for (auto it = m_byPath.begin(); it != m_byPath.end();) {
    // The entry is copied and the iterator advanced first, because EraseLocked removes this very
    // node.
    const Entry e = it->second;
    ++it;
    if (e.nRefs <= 0 && now >= e.llEntered && now - e.llEntered >= ageMs) EraseLocked(e.pFile);
  }
}

void CRecFileCache::CloseAll() {
  CAutoLock lock(&m_lock);
  for (auto& [path, entry] : m_byPath) {
    // Files are closed here directly, because EraseLocked would erase from the map being walked.
    // References are ignored, so handles still held become invalid.
    entry.pFile->CloseFile();
    delete entry.pFile;
  }
  m_byPath.clear();
  m_byFile.clear();
}

bool CRecFileCache::IsMemoryUsageHigh() const {
  MemoryProbe probe;
  {
    // Only the copy is made under the lock; the probe itself runs outside it and does not hold up
    // other threads.
    CAutoLock lock(&m_lock);
    probe = m_memory;
  }
  return probe() > kHighMemoryBytes;
}

size_t CRecFileCache::Size() {
  CAutoLock lock(&m_lock);
  return m_byPath.size();
}

bool CRecFileCache::Contains(CRecFile* file) {
  CAutoLock lock(&m_lock);
  return m_byFile.count(file) != 0;
}

int CRecFileCache::References(const std::string& path) {
  CAutoLock lock(&m_lock);
  auto it = m_byPath.find(path);
  return it == m_byPath.end() ? 0 : it->second.nRefs;
}

CRecFileCache* GetRecFileCache() {
  static CRecFileCache cache;
  return &cache;
}
