/*
 * Writes synthetic recordings of the recorder's chunked container, with the logs and index that
 * lie beside them. The container writer lays down a provisional header, appends chunks linked in
 * both directions, records key frames in a fixed-size index, and completes the header when it is
 * closed, so the calls must run open, write, close. Above it, the sample functions generate video,
 * a test tone and side data and push them through that writer frame by frame. The folder function
 * repeats this over several channels and adds matching logs. Multi-byte fields are copied in the
 * byte order of the host.
 */
#include "tools/DatWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "recplug_common/AVFileDefine.h"

namespace lunoq::datgen {

using namespace dat;

namespace {

// Clears the whole field first, so a shorter text is followed by zeros. A text as long as the
// field or longer is cut to the field size and fills it without a terminating zero: in an 8-byte
// field, "abc" leaves five zeros and "abcdefghij" is stored as "abcdefgh".
void CopyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

}  // namespace

// Finishes a recording that is still open, but the result of Close is lost here. Call Close
// explicitly where a failed header write or truncation has to be noticed.
CDatWriter::~CDatWriter() { Close(); }

// Writes at an absolute position without moving a file pointer, so header and index updates can be
// mixed with appended chunks. The append position is kept only in m_offset, and this method
// doesn't change it.
bool CDatWriter::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = pwrite(m_fd, p + done, bytes - done, static_cast<off_t>(offset + done));
    // A signal may interrupt the write before any byte is stored, so that case is repeated; a
    // short write continues from the bytes already done. A return of zero counts as failure,
    // otherwise the loop might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Finishes the previous recording, if there is one, and resets all state for the new file. The
// header written here is provisional: Close fills in the totals.
bool CDatWriter::Open(const std::string& path, const DatWriterOptions& options) {
  Close();
  // Checked before the file is opened, because O_TRUNC would already have emptied an existing
  // file. The extended block is accepted only together with the full-size index.
  if (options.indexCapacity == 0 || options.indexCapacity > kIndexCapacity ||
      (options.extInfo && options.indexCapacity != kIndexCapacity)) {
    return false;
  }
  m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (m_fd < 0) return false;
  m_path = path;
  m_options = options;
  m_index.clear();
  m_chunks.clear();
  m_indexCapacity = options.indexCapacity;
  // A smaller index moves the first chunk forward to the end of the index area. With a capacity of
  // 10, chunks start at kIndexOffset + 10 * kIndexEntryBytes; the full capacity uses the fixed
  // offset.
  const uint32_t firstChunk = m_indexCapacity == kIndexCapacity
                                  ? kFirstChunkOffset
                                  : kIndexOffset + m_indexCapacity * static_cast<uint32_t>(kIndexEntryBytes);
  m_offset = firstChunk;
  m_prevChunk = 0;
  m_videoFrames = 0;
  m_lastVideoTime = 0;

  m_header = DatFileHeader{};
  std::memcpy(m_header.reserved0, "LUNOQDAT", 8);
  m_header.dwExtMagic = options.extInfo ? kExtInfoMagic : 0;
  // Stays in the file until Close replaces it, so an interrupted recording, or one with
  // leaveUnclosed set, still carries the open marker.
  m_header.dwCloseMarker = kCloseMarkerOpen;
  m_header.dwVideoOffset = kVideoBlockOffset;
  m_header.dwAudioOffset = kAudioBlockOffset;
  m_header.dwThirdOffset = kThirdBlockOffset;
  m_header.dwIndexOffset = kIndexOffset;
  m_header.dwFirstChunk = firstChunk;

  DatVideoBlock video{};
  video.dwWidth = options.width;
  video.dwHeight = options.height;
  video.dwFrameRate = options.frameRate;
  video.dwCodec = options.videoCodec;
  DatAudioBlock audio{};
  audio.dwCodec = options.audioCodec;
  audio.dwRate = options.audioRate;
  DatThirdBlock third{};
  // Zeros up to the first chunk, then the header, the blocks and the extended block in place.
  const std::vector<uint8_t> zeros(firstChunk, 0);
  bool ok = WriteAt(0, zeros.data(), zeros.size()) && WriteAt(0, &m_header, sizeof m_header) &&
            WriteAt(kVideoBlockOffset, &video, sizeof video) && WriteAt(kAudioBlockOffset, &audio, sizeof audio) &&
            WriteAt(kThirdBlockOffset, &third, sizeof third);
  if (ok && options.extInfo) {
    DatExtInfo ext{};
    CopyText(ext.szText1, sizeof ext.szText1, options.texts[0]);
    CopyText(ext.szText2, sizeof ext.szText2, options.texts[1]);
    CopyText(ext.szText3, sizeof ext.szText3, options.texts[2]);
    CopyText(ext.szText4, sizeof ext.szText4, options.texts[3]);
    CopyText(ext.szText5, sizeof ext.szText5, options.texts[4]);
    ext.byChannel = options.channel;
    if (!options.password.empty()) {
      // The flag is set in memory before the password block is made; if making the block fails,
      // the extended block isn't written and Open fails.
      ext.byFlags |= kExtFlagEncrypted;
      ok = MakeStoredPasswordBlock(options.password.c_str(), options.passwordBlockKey, ext.byPasswordBlock);
    }
    ok = ok && WriteAt(kExtInfoOffset, &ext, sizeof ext);
  }
  if (!ok) {
    m_options.leaveUnclosed = true;  // nothing more to write into a failed file
    Close();
    return false;
  }
  return true;
}

// Appends one chunk and keeps the chain, the index and the counters in step. m_prevChunk and
// m_offset move only at the very end, so a chunk that failed part way isn't linked to by a later
// one.
bool CDatWriter::WriteChunk(const char code[4], const uint8_t* data, size_t length, int64_t time) {
  // File offsets are stored in 32 bits, so the end of the chunk must fit as well as its start.
  // m_offset is 64 bits wide, which keeps the sum from wrapping before the comparison.
  if (m_fd < 0 || length > kMaxPayload || m_offset + sizeof(DatFrameHeader) + length > UINT32_MAX) return false;
  DatFrameHeader h{};
  std::memcpy(h.code, code, 4);
  // Zero for the first chunk, otherwise the offset of the chunk just before, whatever its type.
  h.dwBackLink = m_prevChunk;
  // Points just behind this payload, where the next header will go; the last chunk therefore
  // points to the end of the data. If a header takes H bytes, a chunk at P with 100 bytes of
  // payload stores P + H + 100.
  h.dwNext = static_cast<uint32_t>(m_offset + sizeof h + length);
  h.dwLength = static_cast<uint32_t>(length);
  h.llTime = time;
  const uint32_t at = static_cast<uint32_t>(m_offset);
  if (!WriteAt(at, &h, sizeof h) || (length && !WriteAt(at + sizeof h, data, length))) return false;

  if (m_chunks.empty()) {
    // Kept in the header copy too, because Close rewrites the whole header from it and would
    // otherwise put back a zero start time. The first chunk sets this time whatever its type.
    m_header.llStartTime = time;
    // The recorder writes the start time as soon as it writes the first frame.
    if (!WriteAt(offsetof(DatFileHeader, llStartTime), &time, sizeof time)) return false;
  }
  WrittenChunk w;
  w.offset = at;
  std::memcpy(w.code, code, 4);
  w.time = time;
  w.length = h.dwLength;
  m_chunks.push_back(w);

  if (IsVideoCode(code)) {
    // Once the index is full, further key frames are still written and counted, just without an
    // entry.
    if (CodeIs(code, kCodeKeyVideo) && m_index.size() < m_indexCapacity) {
      DatIndexEntry e{};
      std::memcpy(e.code, kCodeKeyVideo, 4);
      // The zero-based number among all video frames, taken before the counter goes up. With a key
      // frame every 25 frames the entries hold 0, 25, 50 and so on; audio and side-data chunks
      // don't count.
      e.dwFrameNo = m_videoFrames;
      e.dwOffset = at;
      e.llTime = time;
      // Entries go to the index area as the recorder writes them.
      if (!WriteAt(kIndexOffset + m_index.size() * sizeof e, &e, sizeof e)) return false;
      m_index.push_back(e);
    }
    ++m_videoFrames;
    m_lastVideoTime = time;
  }
  m_prevChunk = at;
  m_offset = h.dwNext;
  return true;
}

// Only key frames are enciphered, and only when a password is set. The work is done in m_scratch
// because the caller's data is const and may be written again, as WriteSampleRecording does when
// it cycles through its frames. The payload keeps its length.
bool CDatWriter::WriteVideo(const uint8_t* data, size_t length, int64_t time, bool key) {
  if (key && !m_options.password.empty()) {
    m_scratch.assign(data, data + length);
    if (EncryptWithPassword(m_scratch.data(), static_cast<int>(length), m_options.password.c_str()) != 0) {
      return false;
    }
    return WriteChunk(kCodeKeyVideo, m_scratch.data(), length, time);
  }
  return WriteChunk(key ? kCodeKeyVideo : kCodeVideo, data, length, time);
}

bool CDatWriter::WriteAudio(const uint8_t* data, size_t length, int64_t time) {
  return WriteChunk(kCodeAudio, data, length, time);
}

bool CDatWriter::WriteSideData(const uint8_t* block, size_t length, int64_t time) {
  return WriteChunk(kCodeSideData, block, length, time);
}

// May be called repeatedly: without an open file it succeeds and does nothing. The descriptor is
// closed and forgotten even when an earlier step failed, and the result combines all the steps.
bool CDatWriter::Close() {
  if (m_fd < 0) return true;
  bool ok = true;
  if (!m_options.leaveUnclosed) {
    m_header.dwCloseMarker = kCloseMarkerClosed;
    // m_offset is the end of the last complete chunk, so this equals that chunk's dwNext.
    m_header.dwDataEnd = static_cast<uint32_t>(m_offset);
    m_header.dwIndexCount = static_cast<uint32_t>(m_index.size());
    m_header.dwFrameCount = m_videoFrames;
    const uint32_t audioFlag = m_options.audioCodec != kAudioNone ? kAudioPresentFlag : 0;
    m_header.dwAudioFlag1 = audioFlag;
    m_header.dwAudioFlag2 = audioFlag;
    // The time of the last video frame; later audio or side-data chunks don't extend it.
    m_header.llEndTime = m_lastVideoTime;
    ok = WriteAt(0, &m_header, sizeof m_header);
  }
  // Runs after the header update, so a shortened file still has a header that describes the full
  // recording. Zero means no truncation. This step also applies to files left unclosed.
  if (ok && m_options.truncateTo) ok = ftruncate(m_fd, static_cast<off_t>(m_options.truncateTo)) == 0;
  ok = close(m_fd) == 0 && ok;
  m_fd = -1;
  return ok;
}

// ---- Side data ----

std::vector<uint8_t> BuildRecorderSideBlock(const RecorderSideSample& s) {
  // The head is reserved as zeros and filled last, when the flags and the total length are known.
  // The sections follow in a fixed order and carry no tags of their own, so the order of the
  // blocks below is part of the format.
  std::vector<uint8_t> b(RECSIDE_HEAD_BYTES, 0);
  uint16_t flags = 0;
  auto put = [&b](const void* p, size_t n) {
    const size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
  };
  if (s.hasGSensor) {
    flags |= SIDEDATA_GSENSOR;
    put(s.gsensor, 8);
  }
  if (s.hasSkipped) {
    flags |= RECSIDE_SKIPPED;
    const uint8_t skipped[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    put(skipped, 4);
  }
  if (s.hasStatus) {
    flags |= SIDEDATA_STATUS;
    // Layout: six status bytes, speed unit, alarm inputs, then temperature and speed with two
    // bytes each, 12 in all.
    uint8_t st[12] = {};
    std::memcpy(st, s.status, 6);
    st[6] = s.statusSpeedUnitCode;
    st[7] = s.alarmIn;
    std::memcpy(st + 8, &s.temperature, 2);
    std::memcpy(st + 10, &s.statusSpeed, 2);
    put(st, sizeof st);
  }
  // Kept as an offset and not as a pointer, since each later resize may move the buffer.
  size_t gpsAt = 0;
  if (s.hasGps) {
    flags |= SIDEDATA_GPS;
    gpsAt = b.size();
    uint8_t g[48] = {};
    g[0] = static_cast<uint8_t>(s.fix);
    g[1] = s.gpsSpeedUnitCode;
    std::memcpy(g + 2, &s.gpsSpeed, 2);
    // Splits the absolute value into whole degrees, whole minutes and a rest in 1/10,000,000
    // arc-second. For 22.5125 the minutes are 0.5125 * 60 = 30.75, giving 22, 30 and 0.75 * 60 *
    // 10,000,000 = 450,000,000, which is 45 seconds. The sign is dropped here and survives only in
    // the hemisphere letters below.
    auto split = [](double value, uint8_t* deg, uint8_t* min, uint32_t* fraction) {
      const double a = std::fabs(value);
      const double d = std::floor(a);
      const double minutes = (a - d) * 60.0;
      const double m = std::floor(minutes);
      *deg = static_cast<uint8_t>(d);
      *min = static_cast<uint8_t>(m);
      *fraction = static_cast<uint32_t>(std::llround((minutes - m) * 60.0 * 10000000.0));
    };
    uint32_t latFraction = 0, lngFraction = 0;
    split(s.latitude, &g[4], &g[5], &latFraction);
    split(s.longitude, &g[6], &g[7], &lngFraction);
    std::memcpy(g + 8, &latFraction, 4);
    std::memcpy(g + 12, &lngFraction, 4);
    std::memcpy(g + 16, &s.direction, 2);
    g[18] = s.latitude < 0 ? 'S' : 'N';
    g[19] = s.longitude < 0 ? 'W' : 'E';
    std::memcpy(g + 20, &s.engineSpeed, 2);
    put(g, sizeof g);
  }
  if (s.hasGyro) {
    flags |= SIDEDATA_GYRO;
    put(s.gyro, sizeof s.gyro);
  }
  if (s.hasBoxes) {
    flags |= SIDEDATA_AIBOXES;
    put(s.boxes, sizeof s.boxes);
  }
  // The mileage has a fixed place counted from the start of the GPS section, and the block is
  // resized to end right behind it. That works only while GPS is the last section, so with gyro
  // data or boxes present the mileage is left out.
  if (s.hasGps && s.hasMileage && !s.hasGyro && !s.hasBoxes) {
    b.resize(gpsAt + RECSIDE_MILEAGE_OFFSET + 4, 0);
    std::memcpy(b.data() + gpsAt + RECSIDE_MILEAGE_OFFSET, &s.mileage, 4);
  }
  // Taken after the mileage was added, and it includes the head. The field has 16 bits.
  const uint16_t length = static_cast<uint16_t>(b.size());
  std::memcpy(b.data(), &flags, 2);
  std::memcpy(b.data() + 2, &length, 2);
  std::memcpy(b.data() + 4, &s.time, 8);
  return b;
}

// ---- Audio ----

namespace {

// G.711 companding of 16-bit samples (the ITU-T reference segment method).
int Segment(int value, const int* ends) {
  // Returns the first segment whose upper end is not below the value, or 8 when the value lies
  // above all of them.
  int seg = 0;
  while (seg < 8 && value > ends[seg]) ++seg;
  return seg;
}

// Reduces the sample to 13 bits, then stores sign, segment and four step bits, with alternate bits
// inverted by the mask. For 1000: 1000 >> 3 = 125 falls into segment 2, the step bits are (125 >>
// 2) & 15 = 15, so 0x2F ^ 0xD5 gives 0xFA.
uint8_t LinearToALaw(int pcm) {
  static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  pcm >>= 3;
  int mask = 0xD5;
  if (pcm < 0) {
    mask = 0x55;
    // The extra -1 mirrors the negative range onto 0 and up: -1 becomes 0 and -4096 becomes 4095,
    // which still fits segment 7.
    pcm = -pcm - 1;
  }
  const int seg = Segment(pcm, kEnds);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int a = seg << 4;
  // The two lowest segments have the same step size, so both shift by 1; from segment 2 on the
  // step doubles each time.
  a |= seg < 2 ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F;
  return static_cast<uint8_t>(a ^ mask);
}

// Works on 14 bits with a bias of 33, which makes the segment limits powers of two. For 1000: 250
// + 33 = 283 falls into segment 3, the step bits are (283 >> 4) & 15 = 1, so 0x31 ^ 0xFF gives
// 0xCE.
uint8_t LinearToULaw(int pcm) {
  static const int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  pcm >>= 2;
  int mask = 0xFF;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  }
  if (pcm > 8159) pcm = 8159;
  pcm += 0x84 >> 2;
  const int seg = Segment(pcm, kEnds);
  // Reached by the loudest samples: a value clipped to 8159 becomes 8192 with the bias, one above
  // the last segment end, and gets the code of greatest magnitude, 0x80 for positive and 0x00 for
  // negative.
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int u = (seg << 4) | ((pcm >> (seg + 1)) & 0x0F);
  return static_cast<uint8_t>(u ^ mask);
}

}  // namespace

std::vector<uint8_t> MakeG711Frame(uint32_t audioCodec, int samples, int frameIndex, bool hisiHeader) {
  std::vector<uint8_t> out;
  if (hisiHeader) {
    // The third byte is the payload length in 16-bit units, as each sample takes one byte: 320
    // samples give 160. It fits the byte up to 511 samples.
    out = {0x00, 0x01, static_cast<uint8_t>(samples / 2), 0x00};
  }
  for (int i = 0; i < samples; ++i) {
    // Time runs on from frame to frame, so the 440 Hz tone has no phase jump at frame borders.
    // With 320 samples at 8000 Hz, frame 1 starts at 0.04 s.
    const double t = static_cast<double>(frameIndex * samples + i) / 8000.0;
    const int16_t pcm = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
    // Any codec value other than kAudioG711U gets A-law.
    out.push_back(audioCodec == kAudioG711U ? LinearToULaw(pcm) : LinearToALaw(pcm));
  }
  return out;
}

// ---- Whole recordings ----

RecorderSideSample SampleSideData(int second, int64_t time) {
  // The result depends only on the arguments, so expected values can be recomputed from the
  // second. Second 5, for example, gives x = 300, a status speed of 505, a latitude of 22.5005 and
  // a mileage of 12350.
  RecorderSideSample s;
  s.time = time;
  // In hundredths of a G: x swings from 2 to 5 G, y stays at -5 G, z at the
  // 1 G of gravity (three lines apart on a -15..+15 G scale).
  s.hasGSensor = true;
  s.gsensor[0] = static_cast<int16_t>(200 + 100 * (second % 4));
  s.gsensor[1] = -500;
  s.gsensor[2] = 100;
  s.gsensor[3] = 100;
  s.hasStatus = true;
  s.status[0] = 1;
  s.statusSpeed = static_cast<int16_t>(500 + second);
  s.hasGps = true;
  s.latitude = 22.5 + second * 0.0001;
  s.longitude = 114.05 + second * 0.0001;
  s.gpsSpeed = 50;
  s.direction = 90;
  s.engineSpeed = 2000;
  s.hasMileage = true;
  s.mileage = 12345 + second;
  return s;
}

bool WriteSampleRecording(const std::string& path, const SampleRecording& sample, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // A frame rate of 0 falls back to 25 for timing and encoding only; the header still stores the 0
  // from the options.
  const int fps = static_cast<int>(sample.options.frameRate ? sample.options.frameRate : 25);
  const int count = sample.seconds * fps;
  std::vector<EncodedFrame> encoded;
  const std::vector<EncodedFrame>* frames = sample.frames;
  // Given frames are used as they are; encoding runs only when there are none. A caller that
  // writes many files can thus encode once and share the result.
  if (!frames || frames->empty()) {
    std::string why;
    if (!EncodeH264Frames(static_cast<int>(sample.options.width), static_cast<int>(sample.options.height), fps,
                          sample.gop, count, &encoded, &why)) {
      return fail(why);
    }
    frames = &encoded;
  }

  CDatWriter writer;
  if (!writer.Open(path, sample.options)) return fail("cannot create " + path);
  // Whole microseconds, rounded down. 25 fps gives exactly 40000, but 30 fps gives 33333, so frame
  // 30 lies at 999,990 and not at a full second.
  const int64_t frameMicros = 1000000 / fps;
  for (int i = 0; i < count; ++i) {
    const int64_t t = sample.startTime + i * frameMicros;
    // Starts again from the first frame when the supply runs out, so the supply should begin with
    // a key frame. With 25 frames, frame 25 of the recording is frame 0 again.
    const EncodedFrame& f = (*frames)[static_cast<size_t>(i) % frames->size()];
    if (!writer.WriteVideo(f.data.data(), f.data.size(), t, f.key)) return fail("video write failed");
    if (sample.audio && sample.options.audioCodec != kAudioNone) {
      const std::vector<uint8_t> a = MakeG711Frame(sample.options.audioCodec, 320, i, sample.hisiAudioHeader);
      if (!writer.WriteAudio(a.data(), a.size(), t)) return fail("audio write failed");
    }
    // Once per recorded second, after the first video frame of that second and its audio, and with
    // the same time as that frame.
    if (sample.sideData && i % fps == 0) {
      const RecorderSideSample s = SampleSideData(i / fps, t);
      const std::vector<uint8_t> block = BuildRecorderSideBlock(s);
      if (!writer.WriteSideData(block.data(), block.size(), t)) return fail("side-data write failed");
    }
  }
  if (!writer.Close()) return fail("close failed");
  return true;
}

// ---- Logs ----

namespace {

// Year - 2000, month, day, hour, minute, second as six bytes.
void PutShortTime(uint8_t* at, const lunoq::SystemTime& t) {
  // The year fits its byte for 2000 to 2255.
  at[0] = static_cast<uint8_t>(t.wYear - 2000);
  at[1] = static_cast<uint8_t>(t.wMonth);
  at[2] = static_cast<uint8_t>(t.wDay);
  at[3] = static_cast<uint8_t>(t.wHour);
  at[4] = static_cast<uint8_t>(t.wMinute);
  at[5] = static_cast<uint8_t>(t.wSecond);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failure that appears only when buffered
  // data is flushed also makes the result false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WriteRecLogBin(const std::string& path, uint16_t channels, const std::vector<RecLogEntrySpec>& entries,
                    uint32_t fileInfoOffset) {
  // A smaller offset would let the entries overwrite the header. A larger one is allowed and
  // leaves a gap of zeros.
  if (fileInfoOffset < sizeof(RecIndexHeader)) return false;
  RecIndexHeader h{};
  h.headFlag = kRecIndexHeadFlag;
  h.isNormalClose = 1;
  h.chnnNum = channels;
  h.fileNum = static_cast<uint32_t>(entries.size());
  h.fileInfoOffset = fileInfoOffset;
  std::vector<uint8_t> bytes(fileInfoOffset + entries.size() * sizeof(RecFileIndexEntry), 0);
  std::memcpy(bytes.data(), &h, sizeof h);
  for (size_t i = 0; i < entries.size(); ++i) {
    RecFileIndexEntry e{};
    e.filetype = entries[i].filetype;
    e.startTime = entries[i].startTime;
    e.endTime = entries[i].endTime;
    std::memcpy(e.typeMask, entries[i].typeMask, sizeof e.typeMask);
    e.chnn = entries[i].channel;
    e.fileState = entries[i].fileState;
    std::memcpy(bytes.data() + fileInfoOffset + i * sizeof e, &e, sizeof e);
  }
  return WriteBytes(path, bytes);
}

bool WriteTextLog(const std::string& path, const std::vector<TextLogLine>& lines) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (const TextLogLine& l : lines) {
    // Both prefixes are seven characters wide, so the time starts in the same column on every
    // line.
    std::fprintf(f, "%s%04u-%02u-%02u %02u:%02u:%02u %s\n", l.debugPrefix ? "DEBUG: " : "INFO:  ", l.time.wYear,
                 l.time.wMonth, l.time.wDay, l.time.wHour, l.time.wMinute, l.time.wSecond, l.message.c_str());
  }
  return std::fclose(f) == 0;
}

// A 32-byte head with the record count at byte 4, then 48-byte records: the third record starts at
// 32 + 2 * 48 = 128. A negative count stores the true number; any other value is stored as given,
// even if it doesn't match the records.
bool Write3512Log(const std::string& path, const std::vector<Log3512Record>& records, int64_t count) {
  std::vector<uint8_t> bytes(32, 0);
  const uint32_t n = count < 0 ? static_cast<uint32_t>(records.size()) : static_cast<uint32_t>(count);
  std::memcpy(bytes.data() + 4, &n, 4);
  for (const Log3512Record& r : records) {
    uint8_t rec[48] = {};
    PutShortTime(rec, r.time);
    std::memcpy(rec + 8, &r.type, 4);
    std::memcpy(rec + 12, &r.sub, 4);
    bytes.insert(bytes.end(), rec, rec + sizeof rec);
  }
  return WriteBytes(path, bytes);
}

// 768 zero bytes, then 100-byte records without a stored count, so the number of records follows
// from the file size. The second record starts at 868.
bool Write3515AlarmLog(const std::string& path, const std::vector<Log3515Record>& records) {
  std::vector<uint8_t> bytes(768, 0);
  for (const Log3515Record& r : records) {
    uint8_t rec[100] = {};
    std::memcpy(rec + 4, &r.type, 4);
    PutShortTime(rec + 8, r.time);
    rec[33] = r.channel;
    bytes.insert(bytes.end(), rec, rec + sizeof rec);
  }
  return WriteBytes(path, bytes);
}

// The same 768-byte head as the alarm log, but 32-byte records with the time before the type; the
// channel of the record isn't stored.
bool Write3515OperateLog(const std::string& path, const std::vector<Log3515Record>& records) {
  std::vector<uint8_t> bytes(768, 0);
  for (const Log3515Record& r : records) {
    uint8_t rec[32] = {};
    PutShortTime(rec + 4, r.time);
    std::memcpy(rec + 12, &r.type, 4);
    bytes.insert(bytes.end(), rec, rec + sizeof rec);
  }
  return WriteBytes(path, bytes);
}

// Stops at the first failure and leaves the files written so far in place. spec.channels must not
// be zero when files are requested, as it is used as a divisor.
bool WriteRecorderFolder(const std::string& folderIn, const RecorderFolderSpec& spec, std::string* error) {
  std::string folder = folderIn;
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  std::error_code ec;
  // A failure isn't reported here; it shows when the first file can't be created.
  std::filesystem::create_directories(folder, ec);
  std::vector<EncodedFrame> encoded;
  const std::vector<EncodedFrame>* frames = spec.frames;
  if (!frames || frames->empty()) {
    // One second of video with a single key-frame interval, shared by all files, so each second of
    // each recording starts with a key frame.
    if (!EncodeH264Frames(spec.width, spec.height, spec.frameRate, spec.frameRate, spec.frameRate, &encoded, error))
      return false;
    frames = &encoded;
  }
  std::vector<RecLogEntrySpec> entries;
  for (int i = 0; i < spec.files; ++i) {
    SampleRecording sample;
    // Files go round the channels, and the start time moves on after each full round. With 4
    // channels and 60 seconds, file 5 belongs to channel 1 and starts 60 seconds after file 0.
    sample.startTime = spec.startTime + static_cast<int64_t>(i / spec.channels) * spec.seconds * 1000000;
    sample.seconds = spec.seconds;
    sample.frames = frames;
    sample.options.channel = static_cast<uint8_t>(i % spec.channels);
    sample.options.password = spec.password;
    sample.options.passwordBlockKey = spec.passwordBlockKey;
    sample.options.width = static_cast<uint32_t>(spec.width);
    sample.options.height = static_cast<uint32_t>(spec.height);
    sample.options.frameRate = static_cast<uint32_t>(spec.frameRate);
    sample.gop = spec.frameRate;
    char name[32];
    std::snprintf(name, sizeof name, "%08d.dat", i);
    if (!WriteSampleRecording(folder + name, sample, error)) return false;
    // The entry holds no file name, only channel and times in whole seconds. Entries must
    // therefore be added in the order of the file numbers, so that entry i describes file i.
    RecLogEntrySpec e;
    e.startTime = static_cast<uint32_t>(sample.startTime / 1000000);
    e.endTime = e.startTime + static_cast<uint32_t>(spec.seconds);
    e.channel = sample.options.channel;
    entries.push_back(e);
  }
  if (!WriteRecLogBin(folder + "reclog.bin", static_cast<uint16_t>(spec.channels), entries)) {
    if (error) *error = "cannot write reclog.bin";
    return false;
  }
  // All four text lines carry the start time of the first recording.
  const lunoq::SystemTime t = lunoq::MicrosToUtc(spec.startTime);
  if (!WriteTextLog(folder + "guilog1.txt", {{t, "IO_IN_1 alarm start"}, {t, "IO_IN_1 alarm end"}}) ||
      !WriteTextLog(folder + "operate1.txt", {{t, "system start"}, {t, "admin-Login"}})) {
    if (error) *error = "cannot write the text logs";
    return false;
  }
  return true;
}

}  // namespace lunoq::datgen
