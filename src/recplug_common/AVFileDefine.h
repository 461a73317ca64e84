// The records of the AVFILE_ plug-in interface: what every format plug-in
// fills and the engine reads, and the side-data frame that plug-ins deliver
// as frames of kind 3. Every plug-in and the engine include this one header.
//
// Records without pointers keep their 32-bit byte layout exactly (and their
// packing where it is stated); the frame record carries a pointer and so has
// its 64-bit layout (40 bytes). The static_asserts below pin every size and
// the offsets readers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SystemTime.h"
#include "platform/WaveFormat.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian byte layouts");

// ---- Results of the interface -------------------------------------------------------------

inline constexpr int AVFILE_OK = 0;             // success, "found", "mine"
inline constexpr int AVFILE_FAIL = 1;           // null handle, failure, not this plug-in's
inline constexpr int AVFILE_NEED_PASSWORD = 2;  // this plug-in's, but no given password opens it

inline constexpr int AVFILE_MAX_PATH = 260;
inline constexpr int AVFILE_MAX_GROUP_FILES = 16;

// ---- Frame record -------------------------------------------------------------------------

// Frame kinds.
inline constexpr int32_t AVFILE_FRAME_VIDEO_KEY = 0;
inline constexpr int32_t AVFILE_FRAME_VIDEO = 1;
inline constexpr int32_t AVFILE_FRAME_AUDIO = 2;
inline constexpr int32_t AVFILE_FRAME_SIDEDATA = 3;
inline constexpr int32_t AVFILE_FRAME_PICTURE_KEY = 4;  // readers take it as a key video frame
inline constexpr int32_t AVFILE_FRAME_PICTURE = 5;      // readers take it as another video frame

// Audio codec code of .dat audio frames.
inline constexpr int32_t AVFILE_DAT_AUDIO_CODEC = 104;

struct _tagAVFILEFrame_S {
  int64_t llTime;         // presentation time, microseconds since 1970-01-01 UTC
  uint8_t* pData;         // owned by the open file until the next read, seek or close
  uint32_t uReserved;     // the picture width of kinds 4 and 5, else untouched
  int32_t nLength;        // data length in bytes
  int32_t nAudioCodec;    // audio codec code of an audio frame
  int32_t nFrameType;     // AVFILE_FRAME_*
  int32_t nAudioSubFlag;  // .dat: 0 when the payload begins with 00 01, else 1
};
typedef _tagAVFILEFrame_S AVFILEFrame_S;
static_assert(sizeof(_tagAVFILEFrame_S) == 40);
static_assert(offsetof(_tagAVFILEFrame_S, llTime) == 0);
static_assert(offsetof(_tagAVFILEFrame_S, pData) == 8);
static_assert(offsetof(_tagAVFILEFrame_S, uReserved) == 16);
static_assert(offsetof(_tagAVFILEFrame_S, nLength) == 20);
static_assert(offsetof(_tagAVFILEFrame_S, nAudioCodec) == 24);
static_assert(offsetof(_tagAVFILEFrame_S, nFrameType) == 28);
static_assert(offsetof(_tagAVFILEFrame_S, nAudioSubFlag) == 32);

// A decoded picture (kinds 4 and 5) is an I420 picture of
// width * height * 3 / 2 bytes: its width travels in uReserved (the
// 32-bit word after the data pointer) and its height in nAudioCodec.
inline void AVFILE_SetPictureSize(AVFILEFrame_S* frame, int32_t width, int32_t height) {
  frame->uReserved = static_cast<uint32_t>(width);
  frame->nAudioCodec = height;
}
inline int32_t AVFILE_PictureWidth(const AVFILEFrame_S& frame) { return static_cast<int32_t>(frame.uReserved); }
inline int32_t AVFILE_PictureHeight(const AVFILEFrame_S& frame) { return frame.nAudioCodec; }

// ---- Passwords ----------------------------------------------------------------------------

// One candidate password: NUL-terminated text in a 40-byte field. Only texts
// of 1 to 16 characters (or, for the stored-block check, 0 to 16) take part.
struct AVFILEPassword_S {
  char szPassword[40];
};
static_assert(sizeof(AVFILEPassword_S) == 40);

inline constexpr size_t AVFILE_PASSWORD_MAX = 16;

// ---- Search records -----------------------------------------------------------------------

struct AVFILEDayItem_S {
  int32_t nYear;   // 1970 to 2050
  int32_t nMonth;  // 1 to 12
  int32_t nDay;    // 1 to 31
  char szPath[AVFILE_MAX_PATH];
};
static_assert(sizeof(AVFILEDayItem_S) == 272);
static_assert(offsetof(AVFILEDayItem_S, szPath) == 12);

struct AVFILEFileItem_S {
  lunoq::SystemTime stStart;
  int32_t nChannel;
  int32_t nFlags;  // 1 alarm or event recording
  char szPath[AVFILE_MAX_PATH];
};
static_assert(sizeof(AVFILEFileItem_S) == 284);
static_assert(offsetof(AVFILEFileItem_S, nChannel) == 16);
static_assert(offsetof(AVFILEFileItem_S, szPath) == 24);

struct AVFILEIOName_S {
  char szName[17][20];
  int32_t nCount;
};
static_assert(sizeof(AVFILEIOName_S) == 344);
static_assert(offsetof(AVFILEIOName_S, nCount) == 340);

// Kind flags of a group member.
inline constexpr int32_t AVFILE_GROUP_FLAG_ALARM = 0x1;
inline constexpr int32_t AVFILE_GROUP_FLAG_ENCRYPTED = 0x2;

struct AVFILEGroupItem_S {
  char szFiles[AVFILE_MAX_GROUP_FILES][AVFILE_MAX_PATH];     // channel order
  char szPictures[AVFILE_MAX_GROUP_FILES][AVFILE_MAX_PATH];  // ".jpg" files of the group start
  int32_t nChannels[AVFILE_MAX_GROUP_FILES];
  int32_t nFlags[AVFILE_MAX_GROUP_FILES];  // AVFILE_GROUP_FLAG_*
  int32_t nCount;                          // at most 16
  lunoq::SystemTime stStart;
  int32_t nDuration;  // milliseconds, the longest file
  AVFILEIOName_S ioName;
};
static_assert(sizeof(AVFILEGroupItem_S) == 8816);
static_assert(offsetof(AVFILEGroupItem_S, szPictures) == 4160);
static_assert(offsetof(AVFILEGroupItem_S, nChannels) == 8320);
static_assert(offsetof(AVFILEGroupItem_S, nFlags) == 8384);
static_assert(offsetof(AVFILEGroupItem_S, nCount) == 8448);
static_assert(offsetof(AVFILEGroupItem_S, stStart) == 8452);
static_assert(offsetof(AVFILEGroupItem_S, nDuration) == 8468);
static_assert(offsetof(AVFILEGroupItem_S, ioName) == 8472);

// Event kinds and states.
inline constexpr int32_t AVFILE_EVENT_OPERATION = 1;
inline constexpr int32_t AVFILE_EVENT_ALARM = 2;
inline constexpr int32_t AVFILE_EVENT_SYSTEM = 3;
inline constexpr int32_t AVFILE_EVENT_STATE_START = 1;
inline constexpr int32_t AVFILE_EVENT_STATE_END = 0;
inline constexpr int32_t AVFILE_EVENT_STATE_NONE = -1;

struct AVFILEEventItem_S {
  lunoq::SystemTime stTime;
  int32_t nKind;      // AVFILE_EVENT_*
  int32_t nCode;      // event code of the recorder's log tables
  int32_t nReserved;  // 0
  int32_t nState;     // 1 start, 0 end, -1 neither; binary logs put a channel here
};
static_assert(sizeof(AVFILEEventItem_S) == 32);
static_assert(offsetof(AVFILEEventItem_S, nKind) == 16);
static_assert(offsetof(AVFILEEventItem_S, nState) == 28);

// ---- Facts of an open recording -----------------------------------------------------------

#pragma pack(push, 4)
struct AVFILEFileInfo_S {
  lunoq::SystemTime stStart;  // UTC, whole seconds
  int32_t nDuration;          // milliseconds
  int32_t nChannel;
  int32_t nAlarm;       // 1 alarm recording, 0 normal
  int64_t llFirstTime;  // microseconds (whole seconds)
  int64_t llLastTime;   // microseconds (whole seconds)
  double dFrameRate;    // 25.0 until the plug-in knows better
};
#pragma pack(pop)
static_assert(sizeof(AVFILEFileInfo_S) == 52);
static_assert(offsetof(AVFILEFileInfo_S, nDuration) == 16);
static_assert(offsetof(AVFILEFileInfo_S, nAlarm) == 24);
static_assert(offsetof(AVFILEFileInfo_S, llFirstTime) == 28);
static_assert(offsetof(AVFILEFileInfo_S, llLastTime) == 36);
static_assert(offsetof(AVFILEFileInfo_S, dFrameRate) == 44);

struct AVFILEVideoParam_S {
  int32_t nWidth;
  int32_t nHeight;
  double dFrameRate;
  char szCodec[392];  // "H264", "H265", "h264", "mpeg4", ...
};
static_assert(sizeof(AVFILEVideoParam_S) == 408);
static_assert(offsetof(AVFILEVideoParam_S, dFrameRate) == 8);
static_assert(offsetof(AVFILEVideoParam_S, szCodec) == 16);

struct AVFILEAudioParam_S {
  int32_t nBitsPerSample;
  int32_t nFormat;  // sample format or codec code
  int32_t nChannels;
  int32_t nSampleRate;
  int32_t nExtra;  // filled by some plug-ins only
};
static_assert(sizeof(AVFILEAudioParam_S) == 20);

// The platform wave format record (18 bytes, packed), carried in a 20-byte field.
using AVFILEWaveFormat_S = WAVEFORMATEX;
inline constexpr size_t AVFILE_WAVE_FORMAT_FIELD = 20;

// Audio type codes returned with the wave format.
inline constexpr int32_t AVFILE_AUDIO_TYPE_ADPCM = 1;
inline constexpr int32_t AVFILE_AUDIO_TYPE_AVI = 2;
inline constexpr int32_t AVFILE_AUDIO_TYPE_G726 = 3;
inline constexpr int32_t AVFILE_AUDIO_TYPE_G711A = 10;
inline constexpr int32_t AVFILE_AUDIO_TYPE_G711U = 11;
inline constexpr int32_t AVFILE_AUDIO_TYPE_GENERAL = 12;
inline constexpr int32_t AVFILE_AUDIO_TYPE_PCM = 22;

struct AVFILETerminalInfo_S {
  char szText[5][20];  // each at most 19 characters and a NUL
};
static_assert(sizeof(AVFILETerminalInfo_S) == 100);

inline constexpr uint8_t AVFILE_ENCRYPT_FLAG_ENCRYPTED = 0x80;
inline constexpr uint8_t AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX = 0x40;
inline constexpr uint8_t AVFILE_ENCRYPT_FLAG_GPS = 0x02;

struct AVFILEEncryptInfo_S {
  uint8_t byFlags;
  uint8_t byPasswordBlock[16];  // as the recording stores it
  uint8_t byReserved[15];       // zero
};
static_assert(sizeof(AVFILEEncryptInfo_S) == 32);
static_assert(offsetof(AVFILEEncryptInfo_S, byPasswordBlock) == 1);

// ---- Callbacks ----------------------------------------------------------------------------

typedef void (*AVFILESearchDayCallBack)(const AVFILEDayItem_S* item, intptr_t user);
typedef int32_t (*AVFILESearchFileCallBack)(const AVFILEGroupItem_S* group, intptr_t user);
typedef void (*AVFILESearchEventCallBack)(const AVFILEEventItem_S* event, intptr_t user);

// ---- Side-data frame ----------------------------------------------------------------------
//
// The payload of a frame of kind 3: a 4-byte head (section flags, total
// length including the head) followed by the sections the flags announce,
// packed without gaps in ascending flag order. Sections may therefore start
// at any byte offset: copy them out with memcpy rather than casting.

inline constexpr uint16_t SIDEDATA_GSENSOR = 0x01;
// The AUDS recorder's acceleration: X, Y, Z in the layout of the G-sensor section.
inline constexpr uint16_t SIDEDATA_ACCEL = 0x02;
inline constexpr uint16_t SIDEDATA_STATUS = 0x04;
inline constexpr uint16_t SIDEDATA_GPS = 0x08;
inline constexpr uint16_t SIDEDATA_GYRO = 0x40;
inline constexpr uint16_t SIDEDATA_AIBOXES = 0x80;

#pragma pack(push, 1)
struct AVFILESideData_S {
  uint16_t usDataType;  // section flags
  uint16_t usDataLen;   // total length in bytes, this head included
};

struct ST_BFrameGSensor {
  int16_t AccelerateX;
  int16_t AccelerateY;
  int16_t AccelerateZ;
  int16_t Unit;
  uint8_t reserved[16];
};

struct ST_BFrameStatus {
  uint8_t AccStatus;
  uint8_t Brake;
  uint8_t Winker;
  uint8_t TempValid;
  uint8_t TempUnit;
  uint8_t SpeedValid;
  uint8_t SpeedUnit;
  uint8_t AlarmIn;
  int16_t Temperature;
  int16_t speed;  // tenths of the speed unit
  uint8_t reserved[16];
};

struct ST_BFrameGps {
  int32_t bGpsValid;
  int32_t cSpeedUnit;
  uint16_t usGpsAngle;
  uint16_t usSpeed;
  double lng;  // degrees, negative in the west
  double lat;  // degrees, negative in the south
  uint16_t nSpinHz;
  uint8_t reserved1[2];
  int32_t drivenDistance;
  uint8_t reserved2[8];
};

struct ST_BFrameGyro {
  int16_t GyroX;
  int16_t GyroY;
  int16_t GyroZ;
  int16_t Unit;
  uint8_t reserved[8];
};

inline constexpr int ST_BFRAME_MAX_BOXES = 12;

struct ST_BFrameAiBoxes {
  int16_t left[ST_BFRAME_MAX_BOXES];
  int16_t top[ST_BFRAME_MAX_BOXES];
  int16_t right[ST_BFRAME_MAX_BOXES];
  int16_t bottom[ST_BFRAME_MAX_BOXES];
  int16_t nType[ST_BFRAME_MAX_BOXES];
  int16_t Dist[ST_BFRAME_MAX_BOXES];
  int16_t NFVelo[ST_BFRAME_MAX_BOXES];
  int16_t NDangerLevel[ST_BFRAME_MAX_BOXES];
  int16_t count;  // a reader takes at most 12 boxes
};
#pragma pack(pop)

static_assert(sizeof(AVFILESideData_S) == 4);
static_assert(sizeof(ST_BFrameGSensor) == 24);
static_assert(sizeof(ST_BFrameStatus) == 28);
static_assert(offsetof(ST_BFrameStatus, Temperature) == 8);
static_assert(offsetof(ST_BFrameStatus, speed) == 10);
static_assert(sizeof(ST_BFrameGps) == 44);
static_assert(offsetof(ST_BFrameGps, usGpsAngle) == 8);
static_assert(offsetof(ST_BFrameGps, usSpeed) == 10);
static_assert(offsetof(ST_BFrameGps, lng) == 12);
static_assert(offsetof(ST_BFrameGps, lat) == 20);
static_assert(offsetof(ST_BFrameGps, nSpinHz) == 28);
static_assert(offsetof(ST_BFrameGps, drivenDistance) == 32);
static_assert(sizeof(ST_BFrameGyro) == 16);
static_assert(sizeof(ST_BFrameAiBoxes) == 194);
static_assert(offsetof(ST_BFrameAiBoxes, top) == 24);
static_assert(offsetof(ST_BFrameAiBoxes, NDangerLevel) == 168);
static_assert(offsetof(ST_BFrameAiBoxes, count) == 192);

// The largest side-data frame the recorder's block converts to: the head
// and its five sections.
inline constexpr size_t SIDEDATA_MAX_FRAME = 4 + 24 + 28 + 44 + 16 + 194;

// Size of the section of one flag bit (0 for bits that carry none).
size_t SideDataSectionSize(uint16_t flag);

// Offset of a flag's section inside a frame with the given flags, or -1 when
// the flag is not set or carries no section: the sizes of the lower set
// flags added up.
int SideDataSectionOffset(uint16_t flags, uint16_t flag);

// Copies one section out of a side-data frame of `length` bytes. False when
// the flag is not set, or the frame (by its own length field and by
// `length`) is too short to hold the section.
bool GetSideDataSection(const uint8_t* frame, size_t length, uint16_t flag, void* out, size_t outSize);

// Number of detection boxes a reader takes from a boxes section: the count,
// at most 12, never negative.
int SideDataBoxCount(const ST_BFrameAiBoxes& boxes);

// ---- The recorder's side-data block --------------------------------------------------------
//
// The payload of a "00tx" chunk of a .dat recording: flags (u16), block length
// (u16), a 64-bit time (0 when absent), then the recorder's sections in
// ascending flag order.

inline constexpr size_t RECSIDE_HEAD_BYTES = 12;
inline constexpr uint16_t RECSIDE_SKIPPED = 0x02;  // carried by the recorder, not carried over
inline constexpr size_t RECSIDE_GSENSOR_BYTES = 8;
inline constexpr size_t RECSIDE_SKIPPED_BYTES = 4;
inline constexpr size_t RECSIDE_STATUS_BYTES = 12;
inline constexpr size_t RECSIDE_GPS_BYTES = 48;
inline constexpr size_t RECSIDE_GYRO_BYTES = 16;
inline constexpr size_t RECSIDE_AIBOXES_BYTES = 194;
// The mileage (int32) lies this far after the start of the position section.
inline constexpr size_t RECSIDE_MILEAGE_OFFSET = 96;

// The 64-bit time of a recorder block, 0 when absent or the block is too short.
int64_t RecorderSideDataTime(const uint8_t* block, size_t length);

// Builds an AVFILESideData_S from a recorder block of `length` bytes (the
// chunk's payload) into `out` (capacity at least SIDEDATA_MAX_FRAME bytes).
// Nothing past `length` is read: a section that does not fit ends the
// conversion, and the sections before it are kept. Returns true with the
// frame's length when at least one section was converted.
// invertUnits: the two speed-unit codes are inverted (0 becomes 1, anything
// else 0), as the .dat recorders need; the AVI plug-in inverts them only for
// the recordings that need it and otherwise copies them.
bool BuildSideDataFrame(const uint8_t* block, size_t length, uint8_t* out, size_t capacity, size_t* outLength,
                        bool invertUnits = true);

// The sections of one side-data frame before they are packed; readers of
// every format fill the ones their recording carries and set their flags.
struct SideDataSections {
  uint16_t flags = 0;  // SIDEDATA_* of the sections present
  ST_BFrameGSensor gsensor{};
  ST_BFrameGSensor accel{};
  ST_BFrameStatus status{};
  ST_BFrameGps gps{};
  ST_BFrameGyro gyro{};
  ST_BFrameAiBoxes boxes{};
};

// Packs the present sections behind the head in ascending flag order, with
// the head's length field set; the frame's length, or 0 when it does not
// fit the capacity. Flags without a section are dropped.
size_t BuildSideDataFrame(const SideDataSections& sections, uint8_t* out, size_t capacity);
