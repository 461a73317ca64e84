/*
 * Writes AVI files in layers over a library binding. CLibAviWriter holds the library handle from
 * Open to Close, and its calls into the library do nothing without one, so streams can be
 * described only after Open. MyEncryptAviWriter overrides WriteFrame alone and hands an enciphered
 * copy down to the base. CAviFileWriter contains a plain CLibAviWriter, feeds it video only, and
 * keeps its own times and count to work out the total time that has to be set before the file is
 * closed.
 */
#include "playcore/output/AviWriters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "recplug_common/PasswordBlock.h"

// In a destructor the virtual call reaches this class's own Close, so a subclass that overrides
// Close must do its closing work in its own destructor.
CLibAviWriter::~CLibAviWriter() { Close(); }

bool CLibAviWriter::Open(const char* path) {
  // A second Open is refused while a handle is held, since replacing the handle would lose the
  // file unclosed.
  if (!m_binding || !path || m_handle) return false;
  m_handle = m_binding->OpenWrite(path);
  if (!m_handle) return false;
  // Counts, times and the measurement start over with each file.
  m_started = false;
  m_byteCount = 0;
  m_frameCount = m_videoFrameCount = 0;
  m_firstTime = m_lastTime = 0;
  m_measuredFps = 0;
  m_stamps.clear();
  return true;
}

void CLibAviWriter::SetVideo(int width, int height, double fps, const char* compressor) {
  if (!m_binding || !m_handle) return;
  m_width = width;
  m_height = height;
  m_compressor = compressor ? compressor : "";
  m_binding->SetVideo(m_handle, width, height, fps, m_compressor.c_str());
}

void CLibAviWriter::SetAudio(int channels, int sampleRate, int bits, int format, int fifth) {
  if (!m_binding || !m_handle) return;
  m_binding->SetAudio(m_handle, channels, sampleRate, bits, format, fifth);
}

void CLibAviWriter::WriteFrame(const void* data, int length, int type, int key, int64_t time, int64_t secondTime) {
  if (!data || length <= 0) return;
  // Zero means that no time is set yet, so a first stamp of 0 gives way to the next frame's. Both
  // times are taken before the key-frame gate below and so cover dropped frames too.
  if (m_firstTime == 0) m_firstTime = time;
  m_lastTime = time;
  if (!m_started) {
    if (type != kAviWriteVideo || !key) return;
    m_started = true;
  }
  if (!m_binding || !m_handle) return;
  if (type == kAviWriteVideo) {
    MeasureFrameRate(time);
    ++m_videoFrameCount;
  }
  m_byteCount += static_cast<uint32_t>(length);
  ++m_frameCount;
  m_binding->WriteFrame(m_handle, data, length, type, key, time, secondTime);
}

// Collects stamps in sorted order, so frames that arrive out of order still give the right span.
// Each full batch of 20 replaces the rate and empties the set; until then the last rate stands. A
// stamp of 0 counts as unknown and is left out.
void CLibAviWriter::MeasureFrameRate(int64_t time) {
  if (time == 0) return;
  m_stamps.insert(time);
  if (m_stamps.size() < kRateSamples) return;
  int64_t span = *m_stamps.rbegin() - *m_stamps.begin();
  if (span > kRateOutlierUs) {
    // The median is the 11th of the 20 stamps. With 19 stamps near 10 s and one at 1 s, the span
    // of about 9 s is over the limit and the stamp at 1 s is erased. The median itself is never
    // erased, so the set is not empty when the span is taken again.
    const int64_t median = *std::next(m_stamps.begin(), static_cast<std::ptrdiff_t>(m_stamps.size() / 2));
    for (auto it = m_stamps.begin(); it != m_stamps.end();) {
      const int64_t away = *it > median ? *it - median : median - *it;
      it = away > kRateOutlierUs ? m_stamps.erase(it) : std::next(it);
    }
    span = *m_stamps.rbegin() - *m_stamps.begin();
  }
  // Equal stamps give no span to measure over; the set starts over either way.
  if (span > 0) m_measuredFps = static_cast<double>(m_stamps.size()) / (static_cast<double>(span) / 1000000.0);
  m_stamps.clear();
}

bool CLibAviWriter::MeasuredFrameRate(double* fps) const {
  // A rate of 0 stands for none measured; fps may be null when the caller only wants to know
  // whether there is one.
  if (m_measuredFps == 0) return false;
  if (fps) *fps = m_measuredFps;
  return true;
}

void CLibAviWriter::Close() {
  if (!m_binding || !m_handle) return;
  m_binding->CloseWrite(m_handle);
  // Clearing the handle makes a repeated Close harmless and lets Open accept a new file. The
  // counts and times stay readable until then.
  m_handle = nullptr;
}

void CLibAviWriter::SetTotalTime(int ms) {
  if (!m_binding || !m_handle) return;
  m_binding->SetTotalTime(m_handle, ms);
}

void CLibAviWriter::SetIndex(int mode, const char* path) {
  if (!m_binding || !m_handle) return;
  m_binding->SetIndex(m_handle, mode, path);
}

void CLibAviWriter::WriteHeader(int value, int length) {
  if (!m_binding || !m_handle) return;
  m_binding->WriteHeader(m_handle, value, length);
  if (length > 0) m_byteCount += static_cast<uint32_t>(length);
}

void CLibAviWriter::SetHeaderBits(const void* data, int length) {
  if (!m_binding || !m_handle || !data || length <= 0) return;
  m_binding->SetBit(m_handle, data, length);
  m_byteCount += static_cast<uint32_t>(length);
}

MyEncryptAviWriter::MyEncryptAviWriter(CLibAvi* binding, const char* password) : CLibAviWriter(binding) {
  // The array starts out zeroed and its last byte is not written, so the text stays NUL-terminated
  // even when it is cut to 31 characters.
  if (password) std::strncpy(m_password, password, sizeof m_password - 1);
}

MyEncryptAviWriter::~MyEncryptAviWriter() {
  // OPENSSL_cleanse is used because a plain memset on memory about to go away may be optimised
  // out.
  OPENSSL_cleanse(m_password, sizeof m_password);
  if (m_scratch) OPENSSL_cleanse(m_scratch, m_scratchCapacity);
  std::free(m_scratch);
}

void MyEncryptAviWriter::WriteFrame(const void* data, int length, int type, int key, int64_t time, int64_t secondTime) {
  if (!data || length <= 0 || type != kAviWriteVideo || !key || m_password[0] == '\0') {
    CLibAviWriter::WriteFrame(data, length, type, key, time, secondTime);
    return;
  }
  const size_t need = static_cast<size_t>(length);
  if (need > m_scratchCapacity) {
    const size_t capacity = (need + 4095) / 4096 * 4096;
    auto* grown = static_cast<unsigned char*>(std::malloc(capacity));
    if (!grown) {
      GetLogFile()->WriteLog(kLogError, "MyEncryptAviWriter::WriteFrame: no memory for a key frame of %d bytes",
                             length);
      return;
    }
    // The old buffer may hold data of an earlier frame, so it is wiped before it is freed. Its
    // content need not be carried over, as the whole new frame is copied in below. It is released
    // only once the new block exists, so a failed allocation costs one frame and leaves the writer
    // usable.
    if (m_scratch) OPENSSL_cleanse(m_scratch, m_scratchCapacity);
    std::free(m_scratch);
    m_scratch = grown;
    m_scratchCapacity = capacity;
  }
  std::memcpy(m_scratch, data, need);
  const int rc = EncryptWithPassword(m_scratch, length, m_password);
  if (rc != 0) {
    // A password the cipher refuses must not let the frame out in the clear.
    GetLogFile()->WriteLog(kLogError, "MyEncryptAviWriter::WriteFrame: key frame not enciphered (0x%X), dropped", rc);
    return;
  }
  CLibAviWriter::WriteFrame(m_scratch, length, type, key, time, secondTime);
}

CAviFileWriter::CAviFileWriter(CLibAvi* binding)
    : m_writer(binding ? binding : &CLibAviNormal::Instance()), m_tick(&GetUpTimeMs) {}

CAviFileWriter::~CAviFileWriter() { Close(); }

bool CAviFileWriter::Open(const char* path, const AviStreamDesc& desc) {
  if (!path || m_writer.IsOpen()) return false;
  if (!m_writer.Open(path)) {
    GetLogFile()->WriteLog(kLogError, "CAviFileWriter::Open: %s not opened", path);
    return false;
  }
  m_desc = desc;
  // The caller fills this array; without a forced end, 64 characters and no NUL would let SetVideo
  // read on into the next fields.
  m_desc.compressor[sizeof(m_desc.compressor) - 1] = '\0';
  m_path = path;
  // -1 marks that no frame has come yet, because 0 is a valid first stamp here.
  m_firstTime = -1;
  m_lastTime = 0;
  m_firstTick = m_lastTick = 0;
  m_frameCount = 0;
  m_writer.SetVideo(m_desc.width, m_desc.height, static_cast<double>(m_desc.fps), m_desc.compressor);
  m_writer.SetAudio(m_desc.channels, m_desc.sampleRate, m_desc.bitsPerSample, m_desc.audioFormat, m_desc.audioFifth);
  return true;
}

bool CAviFileWriter::WriteFrame(const void* data, int length, int key, int64_t time) {
  if (!data || length < 1 || !m_writer.IsOpen()) return false;
  const uint64_t now = m_tick();
  if (m_firstTime < 0) {
    m_firstTime = time;
    m_firstTick = now;
  }
  m_lastTick = now;
  m_lastTime = time;
  // The count and times include frames that m_writer still drops while it waits for its first key
  // frame; true means accepted, not stored.
  ++m_frameCount;
  m_writer.WriteFrame(data, length, kAviWriteVideo, key, time, time);
  return true;
}

// Stamps are in microseconds: 1000000 and 3500000 give 2500 ms. When they do not advance, the tick
// source is read afresh, so the result then runs up to this call and not to the last frame. The
// total is capped to fit the int returned.
int CAviFileWriter::TotalTimeMs() const {
  if (m_firstTime < 0) return 0;
  int64_t total = (m_lastTime - m_firstTime) / 1000;
  if (total < 1) total = static_cast<uint32_t>(m_tick() - m_firstTick);
  if (total > INT32_MAX) total = INT32_MAX;
  return static_cast<int>(total);
}

void CAviFileWriter::Close() {
  if (!m_writer.IsOpen()) return;
  // The total time needs the open handle, so it has to be set before the writer closes.
  m_writer.SetTotalTime(TotalTimeMs());
  m_writer.Close();
}

bool CAviFileWriter::DeleteFile() {
  if (m_path.empty()) return false;
  struct stat st {};
  // lstat looks at the path itself, as unlink does, so a symbolic link is removed and its target
  // left alone. The test comes before Close: when the file is gone, the writer stays open and
  // false is returned. The path outlives Close, so a closed file can still be deleted.
  if (lstat(m_path.c_str(), &st) != 0) return false;
  Close();
  if (unlink(m_path.c_str()) != 0) {
    GetLogFile()->WriteLog(kLogError, "CAviFileWriter::DeleteFile: %s not deleted (errno %d)", m_path.c_str(), errno);
    return false;
  }
  return true;
}
