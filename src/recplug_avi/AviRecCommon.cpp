// The recording library's shared parts: error code and texts, file access,
// the header region, closing, the stored password and the accessors.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "recplug_avi/AviRecInternal.h"
#include "recplug_common/Aes.h"

namespace {

// One code shared by all open files, not one per context. It keeps the last value set until
// another replaces it.
int g_error = AVI_ERR_NONE;
bool g_trace = true;
char g_errorText[512];

// Indexed directly by error code, so the order must follow the AVI_ERR_ values from 0 to
// AVI_ERR_NO_IDX.
const char* const kErrorTexts[] = {
    "avicore_special - No Error",
    "avicore_special - AVI file size limit reached",
    "avicore_special - Error opening AVI file",
    "avicore_special - Error reading from AVI file",
    "avicore_special - Error writing to AVI file",
    "avicore_special - Error writing index (file may still be useable)",
    "avicore_special - Error closing AVI file",
    "avicore_special - Operation (read/write) not permitted",
    "avicore_special - Out of memory (malloc failed)",
    "avicore_special - Not an AVI file",
    "avicore_special - AVI file has no header list (corrupted?)",
    "avicore_special - AVI file has no MOVI list (corrupted?)",
    "avicore_special - AVI file has no video data",
    "avicore_special - operation needs an index",
};

// Bytes of the header parts that come before the page table.
constexpr uint32_t kVideoListEnd = 348;
constexpr uint32_t kAudioListBytes = 100;
constexpr uint32_t kInfoListBytes = 84;

}  // namespace

int AviFileError() { return g_error; }
void AviFileSetError(int code) { g_error = code; }
void AviFileSetTrace(bool on) { g_trace = on; }

// For the codes from AVI_ERR_OPEN to AVI_ERR_CLOSE the system's reason is added from errno, so
// call this before anything else can change errno. That text lives in one static buffer, which the
// next such call overwrites.
const char* AviFileStrError() {
  const int code = g_error;
  const char* text = code >= 0 && code <= AVI_ERR_NO_IDX ? kErrorTexts[code] : "avicore_special - Unkown Error";
  if (code >= AVI_ERR_OPEN && code <= AVI_ERR_CLOSE) {
    std::snprintf(g_errorText, sizeof g_errorText, "%s - %s", text, std::strerror(errno));
    return g_errorText;
  }
  return text;
}

void AviFilePrintError(const char* text) {
  // Printing can change errno, so it is kept for the REASON line below.
  const int savedErrno = errno;
  std::fprintf(stderr, "%s: %s\n", text ? text : "", AviFileStrError());
  if (g_error >= AVI_ERR_OPEN && g_error <= AVI_ERR_CLOSE)
    std::fprintf(stderr, "REASON: %s\n", std::strerror(savedErrno));
}

// The table must not move when the file is closed, so room for the INFO list is counted from the
// start. Two tracks give 348 + 200 + 84 + 8 = 640.
uint32_t AviFilePageTableOffset(int audioTracks) {
  if (audioTracks <= 1) return kAviRecPageTableOffset;
  // Behind the stream lists, the INFO list written at close and the JUNK
  // chunk's header.
  return kVideoListEnd + kAudioListBytes * static_cast<uint32_t>(audioTracks) + kInfoListBytes + 8;
}

int AviFilePageTableSlots(int audioTracks) {
  const uint32_t offset = AviFilePageTableOffset(audioTracks);
  // Each slot is a 32-bit value, and the table must end before the movi list. Beyond the first two
  // tracks, each further track takes 100 bytes and so 25 slots, before the cap is applied.
  const int slots = static_cast<int>((kAviRecMoviListOffset - offset) / 4);
  return slots < kAviRecMaxPages ? slots : kAviRecMaxPages;
}

namespace avirec {

// Replaces any earlier code, even when tracing is off. The step number only shows in the trace,
// where it tells apart places that report the same code.
void Fail(int code, int step) {
  g_error = code;
  if (g_trace) std::printf("qamo----AVI err No----------:%d--line--:%d\n", code, step);
}

void Trace(const char* format, ...) {
  if (!g_trace) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// All or nothing: short reads are continued and interrupted ones repeated, while the end of the
// file before length bytes counts as failure. The buffer may then be partly filled. The
// descriptor's own position is neither used nor moved.
bool ReadAt(int fd, void* data, size_t length, uint64_t offset) {
  auto* p = static_cast<unsigned char*>(data);
  while (length > 0) {
    const ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAt(int fd, const void* data, size_t length, uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t n = pwrite(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is a failure too; otherwise the loop might never end.
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

namespace {

// Bytes of one sample over all channels, with bits rounded up to whole bytes: 16-bit stereo gives
// 4, 8-bit mono gives 1 and is raised to 4. BuildHeader divides by this value and uses a quarter
// of it as the scale, so anything below 4 would put a zero there.
uint32_t SampleSize(const AviTrack& t) {
  const uint32_t size = static_cast<uint32_t>((t.bits + 7) / 8 * t.channels);
  return size < 4 ? 4 : size;
}

}  // namespace

// Lays out the whole header region in memory, first with provisional sizes while recording and
// again with the real ones at close. Both forms keep the stream lists, page table and movi list at
// the same offsets, so the second can overwrite the first without moving any data.
void BuildHeader(const AviFileContext* c, bool closed, unsigned char h[kAviRecHeaderBytes]) {
  std::memset(h, 0, kAviRecHeaderBytes);
  // A RIFF length leaves out its own 8 bytes of code and length, hence pos - 8.
  PutChunk(h, "RIFF", closed ? static_cast<uint32_t>(c->pos - 8) : kAviRecProvisionalSize);
  PutCode(h + 8, "AVI ");
  PutCode(h + 12, "LIST");
  const uint32_t listsEnd = kVideoListEnd + kAudioListBytes * static_cast<uint32_t>(c->trackCount);
  // The length counts from byte 20, behind the LIST code and length, to the end of the last audio
  // list.
  Put32(h + 16, listsEnd - 20);
  PutCode(h + 20, "hdrl");
  PutChunk(h + 24, "avih", closed ? 72 : 56);
  // Microseconds per frame, rounded: 25 frames a second give 40000. A rate near zero gives 0
  // instead of a huge quotient.
  Put32(h + 32, c->fps >= 0.001 ? static_cast<uint32_t>(1000000.0 / c->fps + 0.5) : 0);
  // In AVI terms 0x10 says that there is an index, 0x20 that it must be used and 0x100 that the
  // data is interleaved. After a failed index write only the last remains, so the shared error
  // code must still hold AVI_ERR_WRITE_INDEX when the closed header is built.
  uint32_t flags = c->repeated ? 0x130 : 0x110;
  if (closed && g_error == AVI_ERR_WRITE_INDEX) flags = 0x100;
  Put32(h + 44, flags);
  Put32(h + 48, closed ? static_cast<uint32_t>(c->videoFrames) : 0);
  // The video stream is counted along with the audio tracks.
  Put32(h + 56, static_cast<uint32_t>(c->trackCount + 1));
  Put32(h + 64, static_cast<uint32_t>(c->width));
  Put32(h + 68, static_cast<uint32_t>(c->height));
  // The chunk code itself carries the state: wkp1 marks a recording still being written, wkp2 and
  // wkp3 tell how it was closed.
  const char* state = c->mode == 0 && !closed ? "wkp1" : (c->closeMode == 1 ? "wkp2" : "wkp3");
  PutChunk(h + 88, state, static_cast<uint32_t>(c->extendLength));
  std::memcpy(h + 96, c->extendBlock, kAviRecExtendBlockBytes);

  // Video stream list.
  PutList(h + 224, 116, "strl");
  avicore::StreamHeader video;
  video.type = "vids";
  video.handler = c->compressor;
  video.scale = 1000000;
  // Rate over scale is the frame rate, so a scale of a million keeps six decimals: 29.97 becomes
  // 29970000 / 1000000.
  video.rate = static_cast<uint32_t>(c->fps * 1000000.0 + 0.5);
  video.length = closed ? static_cast<uint32_t>(c->videoFrames) : 0;
  video.quality = 0xFFFFFFFFu;
  const uint32_t videoStrf = 236 + PutStreamHeader(h + 236, 56, video);
  avicore::BitmapFormat bitmap;
  bitmap.width = static_cast<uint32_t>(c->width);
  bitmap.height = static_cast<uint32_t>(c->height);
  bitmap.compression = c->compressor;
  bitmap.imageSize = static_cast<uint32_t>(c->width) * static_cast<uint32_t>(c->height) * 3;
  PutBitmapFormat(h + videoStrf, bitmap);

  // One list per audio track.
  unsigned char* p = h + kVideoListEnd;
  for (int j = 0; j < c->trackCount; ++j, p += kAudioListBytes) {
    const AviTrack& t = c->tracks[j];
    const uint32_t sample = SampleSize(t);
    // The bitrate is in kilobits a second: 128 gives 16000 bytes a second. Multiplying before
    // dividing keeps rates that are no multiple of 8 exact.
    const uint32_t byteRate = static_cast<uint32_t>(t.bitrate) * 1000 / 8;
    PutList(p, 92, "strl");
    avicore::StreamHeader audio;
    audio.type = "auds";
    audio.scale = sample / 4;
    audio.rate = byteRate;
    // Counted in units of the scale, a quarter sample: 16000 bytes of 16-bit stereo give 16000
    // units.
    audio.length = static_cast<uint32_t>(4 * t.audioBytes / sample);
    audio.quality = 0xFFFFFFFFu;
    audio.sampleSize = sample / 4;
    const uint32_t audioStrf = 12 + PutStreamHeader(p + 12, 56, audio);
    avicore::WaveFormat wave;
    wave.format = static_cast<uint32_t>(t.format);
    wave.channels = static_cast<uint32_t>(t.channels);
    wave.sampleRate = static_cast<uint32_t>(t.sampleRate);
    wave.byteRate = byteRate;
    wave.blockAlign = sample / 4;
    wave.bits = static_cast<uint32_t>(t.bits);
    PutWaveFormat(p + audioStrf, 16, wave);
  }
  // The INFO list takes the first 84 bytes of what was JUNK while recording. With two tracks it
  // starts at 548 and the JUNK header at 632, so the JUNK data begins at 640, just where
  // AviFilePageTableOffset puts the table.
  if (closed) {
    PutList(p, 76, "INFO");
    PutChunk(p + 12, "ISFT", 64);
    p += kInfoListBytes;
  }
  const uint32_t junk = static_cast<uint32_t>(p - h);
  PutChunk(p, "JUNK", kAviRecMoviListOffset - junk - 8);
  // The page table lies inside the JUNK chunk's data, so ordinary AVI readers skip it.
  for (int i = 0; i < c->tableSlots; ++i) Put32(h + c->tableOffset + 4 * static_cast<uint32_t>(i), c->pageTable[i]);
  PutList(h + kAviRecMoviListOffset, closed ? c->pos - 2044 : kAviRecProvisionalSize, "movi");
}

int WriteHeader(AviFileContext* c, bool closed) {
  unsigned char header[kAviRecHeaderBytes];
  BuildHeader(c, closed, header);
  // Written at offset 0 by position, so c->pos, where the recording goes on, is not disturbed.
  if (!WriteAt(c->fd, header, sizeof header, 0)) {
    Fail(closed ? AVI_ERR_CLOSE : AVI_ERR_WRITE, 101);
    return -1;
  }
  return 0;
}

// Releases the descriptor and the memory without writing anything; an output file has to go
// through CloseOutput first.
void FreeContext(AviFileContext* c) {
  if (!c) return;
  if (c->fd >= 0) close(c->fd);
  delete c;
}

}  // namespace avirec

using namespace avirec;

int AviFileClose(AviFileContext* context) {
  if (!context) return 0;
  int result = 0;
  // Only mode 0, an output file, has something to finish, and that needs the descriptor still
  // open. The context is gone afterwards even when the result reports a failure.
  if (context->mode == 0) result = CloseOutput(context);
  FreeContext(context);
  return result;
}

namespace {

// The 352-byte extended header of a recording: false when the file is no
// recording or carries none.
bool ReadExtendedHeader(const char* path, unsigned char header[kAviRecExtendHeaderBytes]) {
  AviFileContext* c = AviFileOpenInput(path, 1);
  if (!c) return false;
  // Cleared first, so that bytes the read does not fill are zero. Whether a header was found is
  // told by the offset, which stays 0 when there is none.
  std::memset(header, 0, kAviRecExtendHeaderBytes);
  AviFileInfo info{};
  int32_t offset = 0;
  AviFileReadExtendHeader(c, &info, header, kAviRecExtendHeaderBytes, &offset);
  AviFileClose(c);
  return offset != 0;
}

}  // namespace

// False also covers a file that cannot be opened or has no extended header, so it does not prove
// that the content is plain.
bool AviFileIsEncrypted(const char* path) {
  unsigned char header[kAviRecExtendHeaderBytes];
  if (!ReadExtendedHeader(path, header)) return false;
  return (header[kAviRecFlagsOffset] & kAviRecFlagEncrypted) != 0;
}

// The buffer needs 17 bytes and is written only on success.
bool AviFileReadStoredPassword(const char* path, char password[17]) {
  if (!password) return false;
  unsigned char header[kAviRecExtendHeaderBytes];
  if (!ReadExtendedHeader(path, header) || !(header[kAviRecFlagsOffset] & kAviRecFlagEncrypted)) return false;
  const std::string key = PasswordBlockKey();
  AES aes(reinterpret_cast<const uint8_t*>(key.data()));
  if (!aes.IsValid()) return false;
  unsigned char block[16];
  std::memcpy(block, header + kAviRecPasswordBlockOffset, 16);
  aes.InvCipher(block, 16);
  // '/' is the padding of a short password: "abc" followed by thirteen slashes comes back as
  // "abc". As a C string the result ends at the first slash.
  for (int i = 0; i < 16; ++i) password[i] = block[i] == '/' ? '\0' : static_cast<char>(block[i]);
  password[16] = '\0';
  std::memset(block, 0, sizeof block);
  return true;
}

// ---- Accessors ----

namespace {
// Checks the range on every use, so a context without tracks gives null and the audio accessors
// below answer 0.
const AviTrack* Selected(const AviFileContext* c) {
  if (!c || c->selectedTrack < 0 || c->selectedTrack >= c->trackCount) return nullptr;
  return &c->tracks[c->selectedTrack];
}
}  // namespace

int AviFileWidth(const AviFileContext* c) { return c ? c->width : 0; }
int AviFileHeight(const AviFileContext* c) { return c ? c->height : 0; }
double AviFileFps(const AviFileContext* c) { return c ? c->fps : 0; }
const char* AviFileCompressor(const AviFileContext* c) { return c ? c->bitmapCompressor : ""; }
int AviFileState(const AviFileContext* c) { return c ? c->state : 0; }
int AviFileCloseMode(const AviFileContext* c) { return c ? c->closeMode : 0; }
int AviFileVideoFrames(const AviFileContext* c) { return c ? c->videoFrames : 0; }
int AviFileMaxVideoChunk(const AviFileContext* c) { return c ? c->maxVideoChunk : 0; }
int AviFileSideDataCount(const AviFileContext* c) { return c ? c->sideDataCount : 0; }
int AviFileAudioTracks(const AviFileContext* c) { return c ? c->trackCount : 0; }
int AviFileSelectedTrack(const AviFileContext* c) { return c ? c->selectedTrack : -1; }
// A refused track leaves the earlier selection in place.
int AviFileSelectTrack(AviFileContext* c, int track) {
  if (!c || track < 0 || track >= c->trackCount) return -1;
  c->selectedTrack = track;
  return 0;
}
int AviFileAudioChannels(const AviFileContext* c) { return Selected(c) ? Selected(c)->channels : 0; }
int AviFileAudioRate(const AviFileContext* c) { return Selected(c) ? Selected(c)->sampleRate : 0; }
int AviFileAudioBits(const AviFileContext* c) { return Selected(c) ? Selected(c)->bits : 0; }
int AviFileAudioFormat(const AviFileContext* c) { return Selected(c) ? Selected(c)->format : 0; }
int AviFileAudioBitrate(const AviFileContext* c) { return Selected(c) ? Selected(c)->bitrate : 0; }
int64_t AviFileAudioBytes(const AviFileContext* c) { return Selected(c) ? Selected(c)->audioBytes : 0; }
int AviFileAudioChunks(const AviFileContext* c) { return Selected(c) ? Selected(c)->chunks : 0; }
int AviFileDuration(const AviFileContext* c) { return c ? c->duration : 0; }
int AviFileKeyCount(const AviFileContext* c) { return c ? static_cast<int>(c->keys.size()) : 0; }
// Points into the context's own vector: valid until the keys change or the file is closed, with
// AviFileKeyCount giving its length.
const AviKeyEntry* AviFileKeyIndex(const AviFileContext* c) { return c && !c->keys.empty() ? c->keys.data() : nullptr; }
int AviFileAlarmCount(const AviFileContext* c) { return c ? static_cast<int>(c->alarms.size()) : 0; }
int AviFileTailEntries(const AviFileContext* c) { return c ? c->tailEntries : 0; }
// The size the file would have if closed now: 16 bytes for each entry held in page and 8 for a
// chunk header are added to the position. At position 100000 with 50 entries that is 100808.
int64_t AviFileBytesWritten(const AviFileContext* c) {
  if (!c || c->mode != 0) return 0;
  return static_cast<int64_t>(c->pos) + 16 * static_cast<int64_t>(c->page.size()) + 8;
}
// The counterpart of AviFileBytesWritten: for an output file the two add up to kAviRecMaxBytes, so
// a change to one needs the same change in the other.
int64_t AviFileBytesLeft(const AviFileContext* c) {
  if (!c || c->mode != 0) return 0;
  return static_cast<int64_t>(kAviRecMaxBytes) - 8 - c->pos - 16 * static_cast<int64_t>(c->page.size());
}
int64_t AviFileLastChunkOffset(const AviFileContext* c) { return c ? c->lastChunkOffset : 0; }
