// The shared memory of a conversion group: the one section through which
// the main program hands a job to a LunoqConvert worker and the worker
// reports back. Both sides include this header; every size and offset is
// part of the inter-process format.
//
//   header (ST_ConvertShareHeader)           0                          1076
//   job slot i (ST_ConvertJobSlot)           1076 + i * 69968           69968
//   status entry i (ST_ConvertJobStatus)     1076 + n * 69968 + i * 20  20
//
// Integers are 32-bit little-endian, texts 8-bit (UTF-8) NUL-terminated in
// their buffers, the one double (offset 1068, not 8-byte aligned) is read
// and written through memcpy. The flags that cross the processes (nState,
// bFinished, bNewMsg) are read with acquire and written with release
// ordering; a message's fields and bFinished are stored before bNewMsg.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace lunoq::convert {

inline constexpr int kMaxPasswords = 16;
inline constexpr int kPasswordBytes = 40;
inline constexpr int kPathBytes = 260;
inline constexpr int kPluginNameBytes = 48;
inline constexpr int kMaxSegments = 16;
inline constexpr int kMaxSegmentFiles = 16;
inline constexpr int kMaxChannel = 15;

struct ST_ConvertShareHeader {
  int32_t nVideoParam[16];
  int32_t nSaturation;
  int32_t nHue;
  int32_t nBrightness;
  int32_t nContrast;
  int32_t nMaxIFrame;
  int32_t nTwoFrameDiffTime;
  int32_t nPwdNum;
  char szPwd[kMaxPasswords][kPasswordBytes];
  char szUserName[kPathBytes];
  char szPluginName[kPluginNameBytes];
  int32_t bXml;
  int32_t bVideoParamEnable;
  int32_t bKeepEncrypted;
  int32_t nOutputFormat;  // 0 AVI, 1 MP4
  int32_t nBitRate;
  int32_t nOutputQuality;
  int32_t bAutoSplitByFps;
  unsigned char dFpsThreshold[8];  // a double; FpsThreshold()/SetFpsThreshold()
};

struct ST_ConvertJobSegment {
  int32_t nFileNum;
  int32_t nEndMs[kMaxSegmentFiles];  // the ends come before the begins
  int32_t nBeginMs[kMaxSegmentFiles];
  int32_t nChannel[kMaxSegmentFiles];
  char szFile[kMaxSegmentFiles][kPathBytes];
};

struct ST_ConvertJobSlot {
  int32_t nState;  // 0 free, 1 running
  int32_t nAudioFile;
  int32_t nSegmentNum;
  ST_ConvertJobSegment stSegment[kMaxSegments];
  char szOutputFile[kPathBytes];
};

// nMsgType is the engine's report type (ConvertReport, 0..3), or
// kLeftOutMessage: a recording of the job left out because it does not
// open, nMsgValue LeftOutValue(segment, channel). The worker posts those
// before its job starts, each once the main program took the one before.
struct ST_ConvertJobStatus {
  int32_t bFinished;
  int32_t bNewMsg;
  int32_t nMsgType;
  int32_t nMsgValue;
  int32_t nUser;
};

inline constexpr int32_t kLeftOutMessage = 4;
inline constexpr int32_t LeftOutValue(int segment, int channel) { return (segment & 0xFF) << 8 | (channel & 0xFF); }
inline constexpr int LeftOutSegment(int32_t value) { return (value >> 8) & 0xFF; }
inline constexpr int LeftOutChannel(int32_t value) { return value & 0xFF; }

inline constexpr size_t kHeaderSize = 1076;
inline constexpr size_t kSlotSize = 69968;
inline constexpr size_t kSegmentSize = 4356;
inline constexpr size_t kStatusSize = 20;

static_assert(sizeof(ST_ConvertShareHeader) == kHeaderSize);
static_assert(offsetof(ST_ConvertShareHeader, nSaturation) == 64);
static_assert(offsetof(ST_ConvertShareHeader, nHue) == 68);
static_assert(offsetof(ST_ConvertShareHeader, nBrightness) == 72);
static_assert(offsetof(ST_ConvertShareHeader, nContrast) == 76);
static_assert(offsetof(ST_ConvertShareHeader, nMaxIFrame) == 80);
static_assert(offsetof(ST_ConvertShareHeader, nTwoFrameDiffTime) == 84);
static_assert(offsetof(ST_ConvertShareHeader, nPwdNum) == 88);
static_assert(offsetof(ST_ConvertShareHeader, szPwd) == 92);
static_assert(offsetof(ST_ConvertShareHeader, szUserName) == 732);
static_assert(offsetof(ST_ConvertShareHeader, szPluginName) == 992);
static_assert(offsetof(ST_ConvertShareHeader, bXml) == 1040);
static_assert(offsetof(ST_ConvertShareHeader, bVideoParamEnable) == 1044);
static_assert(offsetof(ST_ConvertShareHeader, bKeepEncrypted) == 1048);
static_assert(offsetof(ST_ConvertShareHeader, nOutputFormat) == 1052);
static_assert(offsetof(ST_ConvertShareHeader, nBitRate) == 1056);
static_assert(offsetof(ST_ConvertShareHeader, nOutputQuality) == 1060);
static_assert(offsetof(ST_ConvertShareHeader, bAutoSplitByFps) == 1064);
static_assert(offsetof(ST_ConvertShareHeader, dFpsThreshold) == 1068);

static_assert(sizeof(ST_ConvertJobSegment) == kSegmentSize);
static_assert(offsetof(ST_ConvertJobSegment, nEndMs) == 4);
static_assert(offsetof(ST_ConvertJobSegment, nBeginMs) == 68);
static_assert(offsetof(ST_ConvertJobSegment, nChannel) == 132);
static_assert(offsetof(ST_ConvertJobSegment, szFile) == 196);

static_assert(sizeof(ST_ConvertJobSlot) == kSlotSize);
static_assert(offsetof(ST_ConvertJobSlot, nAudioFile) == 4);
static_assert(offsetof(ST_ConvertJobSlot, nSegmentNum) == 8);
static_assert(offsetof(ST_ConvertJobSlot, stSegment) == 12);
static_assert(offsetof(ST_ConvertJobSlot, szOutputFile) == 69708);

static_assert(sizeof(ST_ConvertJobStatus) == kStatusSize);
static_assert(offsetof(ST_ConvertJobStatus, bNewMsg) == 4);
static_assert(offsetof(ST_ConvertJobStatus, nMsgType) == 8);
static_assert(offsetof(ST_ConvertJobStatus, nMsgValue) == 12);
static_assert(offsetof(ST_ConvertJobStatus, nUser) == 16);

static_assert(alignof(ST_ConvertShareHeader) == 4 && alignof(ST_ConvertJobSlot) == 4 &&
              alignof(ST_ConvertJobStatus) == 4);

// ---- Places in the section of n slots --------------------------------------

inline constexpr size_t SlotOffset(int slot) { return kHeaderSize + static_cast<size_t>(slot) * kSlotSize; }
// The worker's read size: header and slots, also where the status area begins.
inline constexpr size_t ReadSize(int slots) { return kHeaderSize + static_cast<size_t>(slots) * kSlotSize; }
// Relative to the status area.
inline constexpr size_t StatusOffset(int slot) { return static_cast<size_t>(slot) * kStatusSize; }
inline constexpr size_t WriteSize(int slots) { return static_cast<size_t>(slots) * kStatusSize; }
inline constexpr size_t SectionSize(int slots) { return ReadSize(slots) + WriteSize(slots); }
static_assert(SectionSize(1) == 71064);

// The four numbers of a worker's command line after the section name.
struct WorkerPlaces {
  long long paramOffset = 0;
  long long readSize = 0;
  long long statusOffset = 0;
  long long writeSize = 0;
};

inline constexpr WorkerPlaces PlacesOf(int slot, int slots) {
  return {static_cast<long long>(SlotOffset(slot)), static_cast<long long>(ReadSize(slots)),
          static_cast<long long>(StatusOffset(slot)), static_cast<long long>(WriteSize(slots))};
}

// The group number a worker shows: the slot index plus one.
inline constexpr int GroupIndexOf(long long paramOffset) {
  return static_cast<int>(static_cast<unsigned long long>(paramOffset - static_cast<long long>(kHeaderSize)) /
                          kSlotSize) +
         1;
}

// True when the places describe slot and status entry of one section of
// whole areas that fits in sectionBytes: the worker checks its command line
// with this before it touches the view. *slots gets the slot count.
inline bool PlacesFit(const WorkerPlaces& p, unsigned long long sectionBytes, int* slots = nullptr) {
  if (p.readSize < static_cast<long long>(ReadSize(1)) || p.writeSize < static_cast<long long>(WriteSize(1)))
    return false;
  if ((p.readSize - static_cast<long long>(kHeaderSize)) % static_cast<long long>(kSlotSize) != 0) return false;
  const long long n = (p.readSize - static_cast<long long>(kHeaderSize)) / static_cast<long long>(kSlotSize);
  if (n > 4096 || p.writeSize != n * static_cast<long long>(kStatusSize)) return false;
  if (p.paramOffset < static_cast<long long>(kHeaderSize) ||
      (p.paramOffset - static_cast<long long>(kHeaderSize)) % static_cast<long long>(kSlotSize) != 0 ||
      p.paramOffset + static_cast<long long>(kSlotSize) > p.readSize)
    return false;
  if (p.statusOffset < 0 || p.statusOffset % static_cast<long long>(kStatusSize) != 0 ||
      p.statusOffset + static_cast<long long>(kStatusSize) > p.writeSize)
    return false;
  if (static_cast<unsigned long long>(p.readSize + p.writeSize) > sectionBytes) return false;
  if (slots) *slots = static_cast<int>(n);
  return true;
}

// ---- Field access ------------------------------------------------------------

inline int32_t LoadAcquire(const int32_t& field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_acquire);
}
inline void StoreRelease(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

inline double FpsThreshold(const ST_ConvertShareHeader& h) {
  double d;
  std::memcpy(&d, h.dFpsThreshold, sizeof d);
  return d;
}
inline void SetFpsThreshold(ST_ConvertShareHeader& h, double d) { std::memcpy(h.dFpsThreshold, &d, sizeof d); }

// A text field as a string, never reading past its buffer.
template <size_t N>
inline std::string TextOf(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
template <size_t N>
inline bool Terminated(const char (&field)[N]) {
  return strnlen(field, N) < N;
}

// True when a slot and its header hold only what fits their fields: counts
// within their limits, channels 0..15, ranges from 0 on and not inverted,
// every text used NUL-terminated. The worker checks this before it uses
// either.
inline bool SlotFits(const ST_ConvertShareHeader& h, const ST_ConvertJobSlot& s) {
  if (h.nPwdNum < 0 || h.nPwdNum > kMaxPasswords) return false;
  for (int i = 0; i < h.nPwdNum; ++i)
    if (!Terminated(h.szPwd[i])) return false;
  if (!Terminated(h.szUserName)) return false;
  if (s.nSegmentNum < 0 || s.nSegmentNum > kMaxSegments) return false;
  if (s.nAudioFile < -1 || s.nAudioFile >= kMaxSegmentFiles) return false;
  if (!Terminated(s.szOutputFile)) return false;
  for (int k = 0; k < s.nSegmentNum; ++k) {
    const ST_ConvertJobSegment& seg = s.stSegment[k];
    if (seg.nFileNum < 0 || seg.nFileNum > kMaxSegmentFiles) return false;
    for (int l = 0; l < seg.nFileNum; ++l) {
      if (!Terminated(seg.szFile[l]) || seg.nChannel[l] < 0 || seg.nChannel[l] > kMaxChannel) return false;
      // A range starts within its file and does not end before it starts.
      if (seg.nBeginMs[l] < 0 || seg.nEndMs[l] < seg.nBeginMs[l]) return false;
    }
  }
  return true;
}

}  // namespace lunoq::convert
