/*
 * Plays the host's sound by passing two buffer indexes round a loop between the player thread and
 * SDL's audio thread. FillStream consumes the front of m_queued, moves each finished index to
 * m_done and wakes ThreadProc, which has RefillBuffer fill that buffer from the host's callback
 * and queue it again. m_queueMutex guards both lists and the play position, while an index held in
 * neither list belongs to the player thread. PlayWave starts the thread and waits for its open
 * result; StopWave raises m_bStopped and joins, and the thread closes the device itself.
 */
#include "avrender/CAudio.h"

#include <SDL.h>

#include <chrono>
#include <cstring>

#include "helper/LogFile.h"

namespace avrender {

namespace {

constexpr int kPollMs = 10;        // the thread's wait for a played buffer
constexpr int kMaxBackOffMs = 10;  // longest pause between refill calls that gave nothing
constexpr int kYieldsBeforeSleep = 4;
constexpr uint32_t kOpenWaitMs = 10000;

// SDL counts the starts of a subsystem, so several players can share it as long as each successful
// start is matched by one stop.
std::mutex g_audioInitMutex;

bool StartAudioSubsystem() {
  std::lock_guard<std::mutex> guard(g_audioInitMutex);
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopAudioSubsystem() {
  std::lock_guard<std::mutex> guard(g_audioInitMutex);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

CAudio::~CAudio() { StopWave(); }

// A null format keeps the previous one, but the buffer size is stored either way; OpenDevice
// checks both values.
void CAudio::SetWaveFormat(const WAVEFORMATEX* format, int bufferBytes) {
  if (format) memcpy(&m_format, format, sizeof m_format);
  m_bufferBytes = bufferBytes;
}

void CAudio::SetWriteWaveCB(intptr_t user, AVSHOW_WriteWaveCB fn) { m_writeSlot.Set(fn, user); }

int CAudio::PlayWave() {
  std::lock_guard<std::recursive_mutex> control(m_controlMutex);
  if (!m_bStopped.load()) return kAlreadyPlaying;
  // Assigning to a thread object that is still joinable would end the process, so the old thread
  // is joined even when it has already run out.
  if (m_thread.joinable()) m_thread.join();  // a thread that ended by itself
  m_bStopped = false;
  m_bPaused = false;
  {
    std::lock_guard<std::mutex> guard(m_openMutex);
    m_openState = 0;
  }
  try {
    m_thread = std::thread(&CAudio::ThreadProc, this);
  } catch (...) {
    // No device is open yet; the call is made because it sets m_bStopped again, which lets a later
    // PlayWave try once more.
    CloseDevice();
    return kFailed;
  }
  std::unique_lock<std::mutex> lock(m_openMutex);
  m_openCond.wait_for(lock, std::chrono::milliseconds(kOpenWaitMs), [this] { return m_openState != 0; });
  if (m_openState == 1) return kStarted;
  // StopWave joins the thread, and the thread needs this mutex to report its result, so joining
  // with it held would deadlock.
  lock.unlock();
  if (m_openState == 0) GetLogFile()->WriteLog(kLogError, "CAudio::PlayWave: the device did not open in time");
  StopWave();
  return kFailed;
}

// PlayWave calls this with m_controlMutex already held, hence the recursive mutex. It must not be
// called from the refill callback, which runs on the very thread being joined.
void CAudio::StopWave() {
  std::lock_guard<std::recursive_mutex> control(m_controlMutex);
  m_bStopped = true;
  m_queueCond.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CAudio::SetVolume(unsigned volume) {
  if (!m_device.load()) return;
  if (volume > 100) volume = 100;
  // 50 becomes 50 * 65535 / 100 = 32767. Every successful open goes back to full volume, so a
  // level has to be set again after each PlayWave.
  m_volume = volume * 65535u / 100u;
}

bool CAudio::OpenDevice() {
  const WAVEFORMATEX f = m_format;
  const int size = m_bufferBytes;
  if (f.nChannels < 1 || f.nSamplesPerSec < 1 || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || size < 1) {
    GetLogFile()->WriteLog(kLogError, "CAudio::OpenDevice: unusable format channels=%d rate=%u bits=%d buffer=%d",
                           f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, size);
    return false;
  }
  m_bytesPerSample = f.wBitsPerSample / 8;
  // Silence: 0 for signed 16-bit samples, the middle value for unsigned 8-bit ones.
  m_silence = f.wBitsPerSample == 8 ? 0x80 : 0x00;
  for (auto& b : m_buffers) b.assign(static_cast<size_t>(size), m_silence);
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    m_queued.clear();
    m_done.clear();
    m_playPos = 0;
  }
  if (!StartAudioSubsystem()) {
    GetLogFile()->WriteLog(kLogError, "CAudio::OpenDevice: SDL audio: %s", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = static_cast<int>(f.nSamplesPerSec);
  want.format = f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(f.nChannels);
  want.samples = 512;
  want.callback = &CAudio::DeviceCallback;
  want.userdata = this;
  // With no changes allowed, SDL converts to the hardware's format itself and the callback can
  // rely on the format asked for.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!dev) {
    GetLogFile()->WriteLog(kLogError, "CAudio::OpenDevice: SDL_OpenAudioDevice: %s", SDL_GetError());
    StopAudioSubsystem();
    return false;
  }
  m_volume = 65535;
  m_device = dev;
  // Both buffers go to the device first: the first thing played is silence.
  QueueBuffer(0);
  QueueBuffer(1);
  // SDL opens a device paused; it is released only now, when both buffers are queued and the
  // callback's fields are set.
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

void CAudio::CloseDevice() {
  m_bStopped = true;
  // The exchange hands the device to one caller only, so a second call or a failed open does not
  // close it or stop the subsystem twice.
  const SDL_AudioDeviceID dev = m_device.exchange(0);
  if (dev) {
    SDL_CloseAudioDevice(dev);
    StopAudioSubsystem();
  }
  // Locked only after the device is closed: SDL waits for a running callback, and that callback
  // may itself be waiting for this mutex.
  std::lock_guard<std::mutex> guard(m_queueMutex);
  m_queued.clear();
  m_done.clear();
  for (auto& b : m_buffers) std::vector<uint8_t>().swap(b);
}

void CAudio::QueueBuffer(int index) {
  std::lock_guard<std::mutex> guard(m_queueMutex);
  m_queued.push_back(index);
}

void CAudio::DeviceCallback(void* user, uint8_t* stream, int len) {
  static_cast<CAudio*>(user)->FillStream(stream, len);
}

// Requests and buffers need not match in size. With 1280-byte buffers and 1024-byte requests, the
// second request takes the last 256 bytes of one buffer and 768 of the next.
void CAudio::FillStream(uint8_t* stream, int len) {
  const uint32_t vol = m_volume.load();
  bool played = false;
  {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    while (len > 0 && !m_queued.empty()) {
      const std::vector<uint8_t>& buf = m_buffers[m_queued.front()];
      const size_t n = std::min(buf.size() - m_playPos, static_cast<size_t>(len));
      uint8_t* out = stream;
      memcpy(out, buf.data() + m_playPos, n);
      if (vol < 65535) {
        if (m_bytesPerSample == 2) {
          for (size_t i = 0; i + 1 < n; i += 2) {
            int16_t s;
            memcpy(&s, out + i, 2);
            // vol is unsigned, so without the signed 64-bit step a negative sample would turn into
            // a huge positive product. At volume word 32767, -1000 becomes -499.
            s = static_cast<int16_t>(static_cast<int64_t>(s) * vol / 65535);
            memcpy(out + i, &s, 2);
          }
        } else {
          // Unsigned 8-bit samples swing around 128, so only the distance from it is scaled: 228
          // at volume word 32767 gives 49 + 128 = 177.
          for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>((static_cast<int>(out[i]) - 128) * static_cast<int64_t>(vol) / 65535 + 128);
        }
      }
      stream += n;
      len -= static_cast<int>(n);
      m_playPos += n;
      if (m_playPos >= buf.size()) {
        m_done.push_back(m_queued.front());
        m_queued.pop_front();
        m_playPos = 0;
        played = true;
      }
    }
  }
  // Nothing queued: the device plays silence until a buffer comes back.
  if (len > 0) memset(stream, m_silence, static_cast<size_t>(len));
  if (played) m_queueCond.notify_all();
}

// The index is in neither list here, so the buffer is written without the lock and a slow host
// does not block SDL's thread.
void CAudio::RefillBuffer(int index) {
  std::vector<uint8_t>& buf = m_buffers[index];
  const int size = static_cast<int>(buf.size());
  int filled = 0;
  AVSHOW_WriteWaveCB fn = nullptr;
  intptr_t user = 0;
  if (!m_bPaused.load() && !m_bStopped.load() && m_writeSlot.Copy(&fn, &user)) {
    int misses = 0;
    while (filled < size && !m_bStopped.load()) {
      ++m_callbackCalls;
      const int got = fn(buf.data() + filled, size - filled, user);
      if (got > 0) {
        // A host that claims more than it was offered is cut to the space left, which keeps filled
        // within the buffer.
        filled += got > size - filled ? size - filled : got;
        misses = 0;
        continue;
      }
      // Nothing came: yield a few times, then back off up to kMaxBackOffMs
      // between calls instead of spinning.
      ++misses;
      // The fifth miss in a row sleeps 1 ms, the sixth 2 ms, and from the fourteenth on it is 10
      // ms.
      if (misses <= kYieldsBeforeSleep) std::this_thread::yield();
      else std::this_thread::sleep_for(std::chrono::milliseconds(std::min(misses - kYieldsBeforeSleep, kMaxBackOffMs)));
      if (m_bPaused.load()) break;
    }
  }
  // A pause silences the whole buffer, including what the host has already delivered into it.
  if (m_bPaused.load() || filled == 0) memset(buf.data(), m_silence, buf.size());
  if (!m_bStopped.load()) QueueBuffer(index);
}

void CAudio::ThreadProc() {
  const bool open = OpenDevice();
  {
    std::lock_guard<std::mutex> guard(m_openMutex);
    m_openState = open ? 1 : -1;
  }
  m_openCond.notify_all();
  if (!open) {
    // Sets m_bStopped again, so IsPlaying turns false and PlayWave can be called anew.
    CloseDevice();
    return;
  }
  while (!m_bStopped.load()) {
    int index = -1;
    {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      m_queueCond.wait_for(lock, std::chrono::milliseconds(kPollMs),
                           [this] { return !m_done.empty() || m_bStopped.load(); });
      if (m_bStopped.load()) break;
      // The wait timed out with nothing played; going round again also limits a missed stop signal
      // to one kPollMs.
      if (m_done.empty()) continue;
      index = m_done.front();
      m_done.pop_front();
    }
    RefillBuffer(index);
  }
  CloseDevice();
}

}  // namespace avrender
