/*
 * Drives the recording library's AviFile calls to write a recorder AVI, and derives altered copies
 * by loading a finished file into memory and patching its bytes. The writer first sets up video,
 * audio tracks, extended header and the idx1 choice, then writes for each video frame the audio,
 * side data and alarm chunks that share its time. Payloads go into an optional list in the same
 * order and before encryption, so a reader's output can be compared with them. The copying
 * functions rely on the library's fixed header size and offsets.
 */
#include "tools/AviFixtureWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "recplug_avi/AviRecFile.h"

namespace lunoq::avigen {

namespace {

// Copies at most field - 1 bytes: a 20-byte field keeps 19 characters. The terminating zero comes
// from the block having been zeroed beforehand.
void PutText(std::vector<uint8_t>& h, size_t at, size_t field, const std::string& text) {
  std::memcpy(h.data() + at, text.data(), std::min(text.size(), field - 1));
}

// An unreadable file gives an empty string, which the copying functions turn away by their size
// checks.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Copies the bytes because the offset need not be aligned; the caller makes sure that four bytes
// remain there.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void SetU32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

std::vector<uint8_t> BuildExtendHeader(const AviFixtureOptions& o) {
  std::vector<uint8_t> h(kAviRecExtendHeaderBytes, 0);
  h[0] = 'L';
  h[1] = 'Q';
  uint8_t flags = o.gpsFlag ? kAviRecFlagGps : 0;
  // Index mode sets both flags, and index 0 counts as set because -1 means off.
  if (!o.password.empty() || o.passwordIndex >= 0) flags |= kAviRecFlagEncrypted;
  if (o.passwordIndex >= 0) flags |= kAviRecFlagPasswordIndex;
  h[kAviRecFlagsOffset] = flags;
  PutText(h, 8, 36, o.texts[0]);
  PutText(h, 44, 20, o.texts[1]);
  PutText(h, 64, 20, o.texts[2]);
  PutText(h, 84, 20, o.texts[3]);
  PutText(h, 104, 40, o.texts[4]);
  for (int i = 0; i < 8; ++i) {
    // Each slot takes 24 bytes and a name at most 17, which leaves byte 17 for the value i & 1.
    // Slot 3 starts at 144 + 72 = 216 and has its 1 at 233.
    PutText(h, 144 + 24 * static_cast<size_t>(i), 18, o.ioNames[i]);
    h[144 + 24 * static_cast<size_t>(i) + 17] = static_cast<uint8_t>(i & 1);
  }
  // The index wins when both are given: the block then holds only the index, while key frames are
  // still enciphered with the password.
  if (o.passwordIndex >= 0) {
    const uint32_t index = static_cast<uint32_t>(o.passwordIndex);
    std::memcpy(h.data() + kAviRecPasswordBlockOffset, &index, 4);
  } else if (!o.password.empty()) {
    MakeStoredPasswordBlock(o.password.c_str(), o.passwordBlockKey, h.data() + kAviRecPasswordBlockOffset);
  }
  return h;
}

bool WriteRecorderAvi(const std::string& path, const AviFixtureOptions& o, std::vector<AviWrittenFrame>* written,
                      std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::vector<datgen::EncodedFrame> own;
  const std::vector<datgen::EncodedFrame>* frames = o.encoded;
  if (!frames || frames->empty()) {
    std::string why;
    // Encodes two GOPs at most and lets the write loop repeat them: 500 frames at a GOP of 25 use
    // 50 encoded frames ten times, each turn beginning at a GOP boundary.
    if (!datgen::EncodeH264Frames(o.width, o.height, o.fps, o.gop, std::min(o.frames, 2 * o.gop), &own, &why))
      return fail(why);
    frames = &own;
  }
  const bool unfinished = o.close == AviClose::kUnfinished;
  const std::string target = unfinished ? path + ".writing" : path;
  AviFileContext* c = AviFileOpenOutput(target.c_str());
  if (!c) return fail(std::string("open: ") + AviFileStrError());
  AviFileSetVideo(c, o.width, o.height, o.fps, "H264");
  for (int t = 0; t < o.audioTracks; ++t) {
    if (AviFileSetAudio(c, 1, 8000, 16, o.audioFormat, o.audioBitrate) != 0) {
      AviFileClose(c);
      return fail("audio track refused");
    }
  }
  AviFileSelectTrack(c, 0);
  if (o.extendHeader) {
    const std::vector<uint8_t> h = BuildExtendHeader(o);
    if (AviFileSetExtendHeader(c, h.data(), static_cast<int>(h.size())) != 0) {
      AviFileClose(c);
      return fail("extended header refused");
    }
  }
  AviFileSetWriteIdx1(c, o.close == AviClose::kIdx1 ? 1 : 0);
  const std::string& password = o.password;
  // Microseconds per frame, rounded down: 40000 at 25 fps, 33333 at 30 fps.
  const int64_t step = 1000000 / (o.fps > 0 ? o.fps : 25);
  std::vector<uint8_t> scratch;
  bool ok = true;
  for (int i = 0; ok && i < o.frames; ++i) {
    const datgen::EncodedFrame& f = (*frames)[static_cast<size_t>(i) % frames->size()];
    const int64_t t = o.startTime + i * step;
    // Encryption works in place, so it gets a copy; the source frame is used again on later turns
    // and is listed in its plain form.
    scratch = f.data;
    if (f.key && !password.empty())
      EncryptWithPassword(scratch.data(), static_cast<int>(scratch.size()), password.c_str());
    ok = AviFileWriteFrame(c, scratch.data(), static_cast<int>(scratch.size()), kAviRecVideo, f.key, t) == 0;
    if (written) written->push_back({kAviRecVideo, f.key, t, f.data, 0});
    for (int track = 0; ok && track < o.audioTracks; ++track) {
      // Packets grow by 8 samples per track, 320, 328, 336 by default, so tracks differ in packet
      // size.
      std::vector<uint8_t> a = datgen::MakeG711Frame(o.audioFormat == 7 ? dat::kAudioG711U : dat::kAudioG711A,
                                                     o.audioSamples + 8 * track, i, false);
      AviFileSelectTrack(c, track);
      ok = AviFileWriteFrame(c, a.data(), static_cast<int>(a.size()), kAviRecAudio, 0, t) == 0;
      // Only the first track is listed, and with time 0, although the chunk itself was written
      // with t.
      if (written && track == 0) written->push_back({kAviRecAudio, false, 0, a, track});
    }
    if (ok && o.sideData && i % o.fps == 0) {
      const datgen::RecorderSideSample s = datgen::SampleSideData(i / o.fps, t);
      const std::vector<uint8_t> block = datgen::BuildRecorderSideBlock(s);
      ok = AviFileWriteFrame(c, block.data(), static_cast<int>(block.size()), kAviRecSideData, 0, t) == 0;
      if (written) written->push_back({kAviRecSideData, false, 0, block, 0});
    }
    if (ok && o.alarms && i % o.fps == 0) {
      // The payload repeats the second's number plus one: frame 0 gives 24 bytes of 1, frame 25 at
      // 25 fps gives 2.
      std::vector<uint8_t> alarm(24, static_cast<uint8_t>(i / o.fps + 1));
      ok = AviFileWriteFrame(c, alarm.data(), static_cast<int>(alarm.size()), kAviRecAlarm, 0, t) == 0;
      if (written) written->push_back({kAviRecAlarm, false, 0, alarm, 0});
    }
  }
  if (!ok) {
    AviFileClose(c);
    return fail(std::string("write: ") + AviFileStrError());
  }
  if (unfinished) {
    // The file as a recorder leaves it when it stops without closing.
    const bool copied = WriteAll(path, ReadAll(target));
    // Closing comes after the copy, so whatever it changes stays in the working file, which is
    // then removed.
    AviFileClose(c);
    std::remove(target.c_str());
    return copied ? true : fail("copy failed");
  }
  if (AviFileClose(c) != 0) return fail(std::string("close: ") + AviFileStrError());
  return true;
}

// Returns false without touching the target when the source is too short or lacks the chunk to be
// damaged.
bool DamageCopy(const std::string& from, const std::string& to, AviDamage damage) {
  std::string b = ReadAll(from);
  if (b.size() < kAviRecHeaderBytes + 64) return false;
  switch (damage) {
    case AviDamage::kTruncateHalf:
      // The cut keeps half the data plus 3 bytes: of 100000 bytes after the header, 50003 remain.
      b.resize(kAviRecHeaderBytes + (b.size() - kAviRecHeaderBytes) / 2 + 3);
      break;
    case AviDamage::kBadStateTag:
      std::memcpy(b.data() + 88, "JUNK", 4);
      break;
    case AviDamage::kHugeHdrl:
      SetU32(b, 16, 0x7FFFFFF0u);
      break;
    case AviDamage::kPageTableGarbage:
      for (size_t i = 0; i < 350; ++i)
        SetU32(b, kAviRecPageTableOffset + 4 * i, 0xFFFFFF00u - static_cast<uint32_t>(i));
      // The unfinished tag is set whatever way the source was closed.
      std::memcpy(b.data() + 88, "wkp1", 4);
      break;
    case AviDamage::kBadKeyIndex: {
      // Searches from the end, since the same four bytes may also occur in earlier payload. Only
      // the first two fields of each 16-byte entry are overwritten.
      const size_t at = b.rfind("kidx");
      if (at == std::string::npos) return false;
      const uint32_t n = U32(b, at + 4) / 16;
      for (uint32_t i = 0; i < n; ++i) {
        SetU32(b, at + 8 + 16 * i, 0xFFFFFFF0u);
        SetU32(b, at + 12 + 16 * i, 0x7FFFFFFFu);
      }
      break;
    }
    case AviDamage::kZeroedHeader:
      std::memset(b.data(), 0, kAviRecHeaderBytes);
      break;
    case AviDamage::kHugeChunkLength: {
      const size_t at = b.find("00db", kAviRecHeaderBytes + (b.size() - kAviRecHeaderBytes) / 2);
      if (at == std::string::npos) return false;
      SetU32(b, at + 4, 0xFFFFFFFFu);
      break;
    }
  }
  return WriteAll(to, b);
}

// Only tags at chunk boundaries are renamed, so lengths and offsets stay as they were and equal
// bytes inside a payload are left alone.
bool CopyWithPagesAsJunk(const std::string& from, const std::string& to) {
  std::string b = ReadAll(from);
  if (b.size() < kAviRecHeaderBytes) return false;
  size_t pos = kAviRecHeaderBytes;
  while (pos + 8 <= b.size()) {
    const uint32_t length = U32(b, pos + 4);
    if (std::memcmp(b.data() + pos, "06tp", 4) == 0) std::memcpy(b.data() + pos, "JUNK", 4);
    // Chunks are padded to an even size: a length of 5 advances 8 + 5 + 1 = 14 bytes.
    pos += 8 + static_cast<size_t>(length) + (length & 1);
  }
  return WriteAll(to, b);
}

}  // namespace lunoq::avigen
