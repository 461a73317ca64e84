// Writers of the H.264 recorder containers, for test fixtures and benchmarks:
//   CAudsWriter     an AUDS file: the 64 KiB header, then tagged video and
//                   audio chunks, video chunks with their 48-byte extension
//   WriteRawH264    a bare Annex-B stream, every NAL unit behind a 4-byte start code
//   CGrecWriter     a GREC file: the 456-byte header, then tagged video,
//                   audio and side-data chunks; key frames optionally enciphered
//   GrecGpsOnlyBlock / SideDataPayload  the side-data payload shapes of GREC files
// Damaged variants are made from the written files (see the tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "tools/DatWriter.h"

namespace lunoq::datgen {

// ---- AUDS ----

inline constexpr uint32_t kAudsHeaderBytes = 0x10000;
inline constexpr const char* kAudsIdentification = "QVN_DVR_10XX";
inline constexpr uint16_t kAudsExtensionBytes = 48;

struct AudsHeaderSpec {
  lunoq::SystemTime start{};  // year 2000..2255
  std::string texts[4];       // terminal texts 1..4, at most 19 characters
  std::string identification = kAudsIdentification;
};

// The extension of a video chunk: the GPS fix and the acceleration.
struct AudsExtension {
  bool present = true;  // false: extension length 0
  bool fix = false;     // "A"
  int8_t speedUnit = 0;
  uint16_t speed = 0;
  uint8_t latDegrees = 0, latMinutes = 0;
  int32_t latFraction = 0;  // the decimal digits after the point of the minutes
  uint8_t lngDegrees = 0, lngMinutes = 0;
  int32_t lngFraction = 0;
  uint16_t direction = 0;
  bool hasAcceleration = false;
  int8_t accel[3] = {};
};

class CAudsWriter {
 public:
  CAudsWriter() = default;
  ~CAudsWriter();
  CAudsWriter(const CAudsWriter&) = delete;
  CAudsWriter& operator=(const CAudsWriter&) = delete;

  bool Open(const std::string& path, const AudsHeaderSpec& header);
  // Key chunks carry the distance back to the previous key chunk.
  bool WriteVideo(const uint8_t* data, size_t length, int64_t time, bool key, const AudsExtension& extension);
  bool WriteAudio(const uint8_t* data, size_t length);
  // Bytes as given between chunks (for damaged variants).
  bool WriteRaw(const uint8_t* data, size_t length);
  // With `dataEnd` the header's data-end field gets the end of the last chunk (raw bytes after it stay outside).
  bool Close(bool dataEnd = false);
  uint64_t Offset() const { return m_offset; }

 private:
  bool Append(const void* data, size_t length);
  int m_fd = -1;
  uint64_t m_offset = 0;
  uint64_t m_chunkEnd = 0;
  uint64_t m_lastKey = 0;
};

// ---- Raw Annex-B ----

// Splits an Annex-B access unit at its start codes (3 or 4 bytes) into NAL units.
std::vector<std::vector<uint8_t>> SplitNalUnits(const uint8_t* data, size_t length);
// Writes the frames' NAL units, each behind 00 00 00 01.
bool WriteRawH264(const std::string& path, const std::vector<EncodedFrame>& frames);

// ---- GREC ----

inline constexpr uint32_t kGrecHeaderBytes = 456;
inline constexpr uint32_t kGrecMagic = 0x12345678;

struct GrecSpec {
  uint32_t videoCodec = 0;  // 2, 3, 256, 265: H.265
  uint32_t audioType = 1;
  uint8_t resolution = 1;  // 1 = 176x144 ... 6 = 1920x1080
  uint8_t resolutionAt94 = 0;
  uint32_t extraHeaderBytes = 0;
  std::string texts[4];         // terminal texts 1..4
  uint8_t encryptionFlags = 0;  // AVFILE_ENCRYPT_FLAG_*
  uint32_t passwordIndex = 0;   // stored in the password block in password-index mode
  std::string password;         // non-empty: key frames are enciphered with it
  bool shortTags = false;       // "\0" "0dc" instead of "00dc" and so on
};

class CGrecWriter {
 public:
  CGrecWriter() = default;
  ~CGrecWriter();
  CGrecWriter(const CGrecWriter&) = delete;
  CGrecWriter& operator=(const CGrecWriter&) = delete;

  bool Open(const std::string& path, const GrecSpec& spec);
  bool WriteVideo(const uint8_t* data, size_t length, int64_t time, bool key);
  bool WriteAudio(const uint8_t* data, size_t length, int64_t time);
  bool WriteSideData(const uint8_t* payload, size_t length);
  // A chunk with any 4-byte tag and head size (for damaged variants and
  // "02dc", whose head size 0 puts its tag and length inside its length).
  bool WriteChunk(const char tag[4], size_t headBytes, const uint8_t* payload, size_t length, int64_t time);
  bool WriteRaw(const uint8_t* data, size_t length);
  // With `dataEnd` the header's data-end field gets the end of the last chunk (raw bytes after it stay outside).
  bool Close(bool dataEnd = false);
  uint64_t Offset() const { return m_offset; }

 private:
  bool Append(const void* data, size_t length);
  int m_fd = -1;
  uint64_t m_offset = 0;
  uint64_t m_chunkEnd = 0;
  GrecSpec m_spec;
};

// The GPS-only payload: flags 0x08, the value 4, then the recorder's GPS
// bytes (signed degrees and minutes, signed fractions in 1/10,000,000 of
// an arc-second).
struct GrecGpsSample {
  char fix = 'A';
  int8_t speedUnit = 0;
  uint16_t speed = 0;
  int8_t latDegrees = 0, latMinutes = 0, lngDegrees = 0, lngMinutes = 0;
  int32_t latFraction = 0, lngFraction = 0;
  uint16_t direction = 0;
  char ns = 'N', ew = 'E';
};
std::vector<uint8_t> GrecGpsOnlyBlock(const GrecGpsSample& sample);
// A payload that already is a side-data frame (its first byte must be 1:
// the G-sensor section, then the others given).
std::vector<uint8_t> SideDataPayload(const SideDataSections& sections);

// A recorder folder name of the GREC short (43 characters) or long (48)
// form: date YYMMDD, time, frame-rate digit, alarm mark and channel.
std::string GrecName(const lunoq::SystemTime& start, int frameRateDigit, char alarmMark, int channel, bool longForm);
// An AUDS name (32 characters): channel digit, time of day, rate letter, alarm mark.
std::string AudsName(const lunoq::SystemTime& start, int channel, int frameRate, bool alarm);

}  // namespace lunoq::datgen
