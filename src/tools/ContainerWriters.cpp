/*
 * Writes synthetic AUDS and GREC recordings and raw H.264 files, and builds side-data blocks and
 * file names to go with them. Both recording writers work alike: Open writes a zeroed header with
 * its fields filled in, the chunk methods append at the end of the file, and Close may patch the
 * data end into the header at offset 68. They track the bytes written and, separately, the end of
 * the last regular chunk. Raw bytes advance only the former, so a raw tail lies beyond the
 * recorded data end.
 */
#include "tools/ContainerWriters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "recplug_common/PasswordBlock.h"

namespace lunoq::datgen {

namespace {

// T sets the field's width, so callers name it where the value's own type could differ. The buffer
// must already reach past the field.
template <typename T>
void Put(std::vector<uint8_t>* buffer, size_t offset, T value) {
  std::memcpy(buffer->data() + offset, &value, sizeof value);
}

// Writes no terminator; a limit one below the field's size leaves a zero from the cleared buffer.
void PutText(std::vector<uint8_t>* buffer, size_t offset, const std::string& text, size_t limit) {
  std::memcpy(buffer->data() + offset, text.data(), std::min(text.size(), limit));
}

// write may take fewer bytes than asked, so the rest is offered again; a result of 0 counts as
// failure and cannot loop for ever.
bool WriteAll(int fd, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Writes at a fixed offset without moving the file position used for appending.
bool PatchU32(int fd, off_t offset, uint32_t value) {
  return pwrite(fd, &value, sizeof value, offset) == static_cast<ssize_t>(sizeof value);
}

// Keeps the last two digits: 2023 gives "23", 5 gives "05".
std::string Digits2(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

}  // namespace

// ---- AUDS ----

CAudsWriter::~CAudsWriter() { Close(); }

// m_offset grows only after a complete write, and is the position at which the next chunk starts.
bool CAudsWriter::Append(const void* data, size_t length) {
  if (m_fd < 0 || !WriteAll(m_fd, data, length)) return false;
  m_offset += length;
  return true;
}

bool CAudsWriter::Open(const std::string& path, const AudsHeaderSpec& header) {
  Close();
  m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (m_fd < 0) return false;
  m_offset = 0;
  m_lastKey = 0;
  std::vector<uint8_t> block(kAudsHeaderBytes, 0);
  // The year is one byte counted from 2000, so 2023 is stored as 23.
  block[37] = static_cast<uint8_t>(header.start.wYear - 2000);
  block[38] = static_cast<uint8_t>(header.start.wMonth);
  block[39] = static_cast<uint8_t>(header.start.wDay);
  block[40] = static_cast<uint8_t>(header.start.wHour);
  block[41] = static_cast<uint8_t>(header.start.wMinute);
  block[42] = static_cast<uint8_t>(header.start.wSecond);
  PutText(&block, 80, header.identification, 12);
  // Text 1 and text 4 lie 16 bytes apart: each keeps 15 characters.
  const size_t offsets[4] = {372, 532, 512, 388};
  for (int i = 0; i < 4; ++i) PutText(&block, offsets[i], header.texts[i], 15);
  const bool ok = Append(block.data(), block.size());
  // With no chunks written, the data end is the end of the header.
  m_chunkEnd = m_offset;
  return ok;
}

// Writes a 24-byte head, the optional extension and the payload. The length at offset 8 counts the
// payload alone; the extension's size stands apart at offset 12, and is 0 without one.
bool CAudsWriter::WriteVideo(const uint8_t* data, size_t length, int64_t time, bool key, const AudsExtension& ext) {
  std::vector<uint8_t> head(24 + (ext.present ? kAudsExtensionBytes : 0), 0);
  const char tag[4] = {'0', key ? '0' : '1', 'i', 'p'};
  std::memcpy(head.data(), tag, 4);
  Put<uint32_t>(&head, 8, static_cast<uint32_t>(length));
  Put<uint16_t>(&head, 12, ext.present ? kAudsExtensionBytes : 0);
  Put<int64_t>(&head, 16, time);
  if (ext.present) {
    const size_t e = 24;
    head[e + 8] = ext.fix ? 'A' : 'V';
    head[e + 9] = static_cast<uint8_t>(ext.speedUnit);
    Put<uint16_t>(&head, e + 10, ext.speed);
    head[e + 12] = ext.latDegrees;
    head[e + 13] = ext.latMinutes;
    head[e + 14] = ext.lngDegrees;
    head[e + 15] = ext.lngMinutes;
    Put<int32_t>(&head, e + 16, ext.latFraction);
    Put<int32_t>(&head, e + 20, ext.lngFraction);
    Put<uint16_t>(&head, e + 24, ext.direction);
    // Distance back to the previous key chunk: keys at 1000 and 51000 store 50000. The first key
    // frame stores 0, and 0 can mean "none" because the header occupies the start of the file.
    if (key && m_lastKey) Put<uint32_t>(&head, e + 32, static_cast<uint32_t>(m_offset - m_lastKey));
    for (int i = 0; i < 3; ++i) head[e + 40 + i] = static_cast<uint8_t>(ext.accel[i]);
    head[e + 43] = ext.hasAcceleration ? 1 : 0;
  }
  // Must follow the distance above, which needs the old value, and precede Append, while m_offset
  // is still this chunk's start.
  if (key) m_lastKey = m_offset;
  const bool ok = Append(head.data(), head.size()) && Append(data, length);
  m_chunkEnd = m_offset;
  return ok;
}

bool CAudsWriter::WriteAudio(const uint8_t* data, size_t length) {
  // The length field has 16 bits, so a longer payload is refused rather than cut.
  if (length > 0xFFFF) return false;
  std::vector<uint8_t> head(8, 0);
  const char tag[4] = {'0', '3', 'a', 'a'};
  std::memcpy(head.data(), tag, 4);
  Put<uint16_t>(&head, 4, static_cast<uint16_t>(length));
  const bool ok = Append(head.data(), head.size()) && Append(data, length);
  m_chunkEnd = m_offset;
  return ok;
}

// Leaves m_chunkEnd alone; a regular chunk written afterwards moves the data end past these bytes
// too.
bool CAudsWriter::WriteRaw(const uint8_t* data, size_t length) { return Append(data, length); }

bool CAudsWriter::Close(bool dataEnd) {
  if (m_fd < 0) return true;
  bool ok = !dataEnd || PatchU32(m_fd, 68, static_cast<uint32_t>(m_chunkEnd));
  // close stands first in the condition so that the descriptor is released even when the patch
  // failed.
  ok = close(m_fd) == 0 && ok;
  m_fd = -1;
  return ok;
}

// ---- Raw Annex-B ----

std::vector<std::vector<uint8_t>> SplitNalUnits(const uint8_t* data, size_t length) {
  // Accepts start codes of 3 and 4 bytes and returns the units without them. Bytes before the
  // first start code are dropped, and data without one gives an empty list.
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0;
  size_t start = std::string::npos;
  while (i + 3 <= length) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        // The zero belongs to a 4-byte start code. In 00 00 00 01 67 AA 00 00 00 01 68 the second
        // match is at 7; byte 6 is zero, so the first unit ends at 6 and is 67 AA.
        if (end > start && data[end - 1] == 0) --end;
        units.emplace_back(data + start, data + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != std::string::npos && start < length) units.emplace_back(data + start, data + length);
  return units;
}

// Gives every unit a 4-byte start code, whichever length it had in the frame.
bool WriteRawH264(const std::string& path, const std::vector<EncodedFrame>& frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  bool ok = true;
  for (const EncodedFrame& frame : frames) {
    for (const std::vector<uint8_t>& nal : SplitNalUnits(frame.data.data(), frame.data.size())) {
      ok = ok && std::fwrite(kStart, 1, 4, f) == 4 && std::fwrite(nal.data(), 1, nal.size(), f) == nal.size();
    }
  }
  return std::fclose(f) == 0 && ok;
}

// ---- GREC ----

CGrecWriter::~CGrecWriter() { Close(); }

bool CGrecWriter::Append(const void* data, size_t length) {
  if (m_fd < 0 || !WriteAll(m_fd, data, length)) return false;
  m_offset += length;
  return true;
}

bool CGrecWriter::Open(const std::string& path, const GrecSpec& spec) {
  Close();
  m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (m_fd < 0) return false;
  m_offset = 0;
  // Kept because later chunk writes need the short-tag setting and the password.
  m_spec = spec;
  // The extra bytes stay zero and push the first chunk back by their number, which is stored at
  // offset 72.
  std::vector<uint8_t> header(kGrecHeaderBytes + spec.extraHeaderBytes, 0);
  Put<uint32_t>(&header, 0, kGrecMagic);
  Put<uint32_t>(&header, 72, spec.extraHeaderBytes);
  header[94] = spec.resolutionAt94;
  const size_t offsets[4] = {8, 132, 152, 112};
  for (int i = 0; i < 4; ++i) PutText(&header, offsets[i], spec.texts[i], 19);
  Put<uint32_t>(&header, 176, spec.videoCodec);
  Put<uint32_t>(&header, 180, spec.audioType);
  header[272] = spec.resolution;
  header[273] = spec.encryptionFlags;
  // The index is stored only in index mode; the password itself is not put into the header.
  if (spec.encryptionFlags & AVFILE_ENCRYPT_FLAG_PASSWORD_INDEX) Put<uint32_t>(&header, 274, spec.passwordIndex);
  const bool ok = Append(header.data(), header.size());
  m_chunkEnd = m_offset;
  return ok;
}

// The head size decides where the time goes: offset 16 in a 32-byte head, offset 8 in a 16-byte
// head whose tag has 'w' third. Other chunks store no time.
bool CGrecWriter::WriteChunk(const char tag[4], size_t headBytes, const uint8_t* payload, size_t length, int64_t time) {
  // A chunk without a head of its own still begins with its tag and length,
  // which count to its length.
  std::vector<uint8_t> head(std::max<size_t>(headBytes, 8), 0);
  std::memcpy(head.data(), tag, 4);
  // With headBytes 0, 100 payload bytes store 108; with a head of 16 or 32 they store 100.
  Put<uint32_t>(&head, 4, static_cast<uint32_t>(headBytes == 0 ? length + 8 : length));
  if (headBytes == 32) Put<int64_t>(&head, 16, time);
  if (headBytes == 16 && tag[2] == 'w') Put<int64_t>(&head, 8, time);
  const bool ok = Append(head.data(), head.size()) && Append(payload, length);
  m_chunkEnd = m_offset;
  return ok;
}

bool CGrecWriter::WriteVideo(const uint8_t* data, size_t length, int64_t time, bool key) {
  char tag[4] = {'0', key ? '0' : '1', 'd', 'c'};
  if (m_spec.shortTags) tag[0] = 0;
  if (!key || m_spec.password.empty()) return WriteChunk(tag, 32, data, length, time);
  // Encryption works in place and the caller's data is const, so a key frame is enciphered in a
  // copy.
  std::vector<uint8_t> copy(data, data + length);
  if (EncryptWithPassword(copy.data(), static_cast<int>(copy.size()), m_spec.password.c_str()) != 0) return false;
  return WriteChunk(tag, 32, copy.data(), copy.size(), time);
}

bool CGrecWriter::WriteAudio(const uint8_t* data, size_t length, int64_t time) {
  const char tag[4] = {0, '1', 'w', 'b'};
  return WriteChunk(tag, 16, data, length, time);
}

bool CGrecWriter::WriteSideData(const uint8_t* payload, size_t length) {
  char tag[4] = {'9', '9', 'd', 'c'};
  if (m_spec.shortTags) tag[0] = 0;
  // The time is a mere filler: a 16-byte head with a "dc" tag stores none.
  return WriteChunk(tag, 16, payload, length, 0);
}

bool CGrecWriter::WriteRaw(const uint8_t* data, size_t length) { return Append(data, length); }

bool CGrecWriter::Close(bool dataEnd) {
  if (m_fd < 0) return true;
  bool ok = !dataEnd || PatchU32(m_fd, 68, static_cast<uint32_t>(m_chunkEnd));
  ok = close(m_fd) == 0 && ok;
  m_fd = -1;
  return ok;
}

// A 4-byte head followed by a 24-byte sample, of which the last four bytes stay zero.
std::vector<uint8_t> GrecGpsOnlyBlock(const GrecGpsSample& s) {
  std::vector<uint8_t> b(4 + 24, 0);
  Put<uint16_t>(&b, 0, SIDEDATA_GPS);
  Put<uint16_t>(&b, 2, 4);
  const size_t g = 4;
  b[g + 0] = static_cast<uint8_t>(s.fix);
  b[g + 1] = static_cast<uint8_t>(s.speedUnit);
  Put<uint16_t>(&b, g + 2, s.speed);
  b[g + 4] = static_cast<uint8_t>(s.latDegrees);
  b[g + 5] = static_cast<uint8_t>(s.latMinutes);
  b[g + 6] = static_cast<uint8_t>(s.lngDegrees);
  b[g + 7] = static_cast<uint8_t>(s.lngMinutes);
  Put<int32_t>(&b, g + 8, s.latFraction);
  Put<int32_t>(&b, g + 12, s.lngFraction);
  Put<uint16_t>(&b, g + 16, s.direction);
  b[g + 18] = static_cast<uint8_t>(s.ns);
  b[g + 19] = static_cast<uint8_t>(s.ew);
  return b;
}

std::vector<uint8_t> SideDataPayload(const SideDataSections& sections) {
  std::vector<uint8_t> frame(4 + 24 * 2 + 28 + 44 + 16 + 194);
  // The buffer starts with room for 334 bytes and is then cut to the length the builder returns.
  frame.resize(BuildSideDataFrame(sections, frame.data(), frame.size()));
  return frame;
}

// For 2023-09-15 10:20:30, digit 5, mark 'N' and channel 0 the long form is
// GRECDEV0-230915-102030-000000-005N0000-0001.grec; the short form ends in 005N0100.grec.
std::string GrecName(const lunoq::SystemTime& t, int frameRateDigit, char alarmMark, int channel, bool longForm) {
  std::string name = "GRECDEV0-" + Digits2(t.wYear) + Digits2(t.wMonth) + Digits2(t.wDay) + "-" + Digits2(t.wHour) +
                     Digits2(t.wMinute) + Digits2(t.wSecond) + "-000000-00";
  name += static_cast<char>('0' + frameRateDigit % 10);
  name += alarmMark;
  if (longForm) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "0000-%04d", (channel + 1) % 10000);
    name += tail;
  } else {
    name += '0';
    // Channels count from 0 and names from 1; one digit holds channels 0 to 8, and higher ones
    // need the long form.
    name += static_cast<char>('1' + channel);
    name += "00";
  }
  return name + ".grec";
}

// Here the time precedes the date: channel 2 at 25 fps without alarm gives
// CAM-A3-102030-230915-ABCy0Z.h264.
std::string AudsName(const lunoq::SystemTime& t, int channel, int frameRate, bool alarm) {
  std::string name = "CAM-A";
  name += static_cast<char>('1' + channel);
  name += "-" + Digits2(t.wHour) + Digits2(t.wMinute) + Digits2(t.wSecond) + "-" + Digits2(t.wYear) +
          Digits2(t.wMonth) + Digits2(t.wDay) + "-ABC";
  // The rate becomes a letter, 1 as 'a' to 26 as 'z'; 25 gives 96 + 25 = 121, 'y'.
  name += static_cast<char>(96 + frameRate);
  name += alarm ? '1' : '0';
  name += "Z.h264";
  return name;
}

}  // namespace lunoq::datgen
