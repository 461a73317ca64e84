/*
 * Gives the conversion dialogs their surroundings: one process-wide host pointer with a built-in
 * fallback, and the desktop's ways to choose folders and pictures, show files and play a sound.
 * ConvertHost() reads the pointer at each call, so a host set later is used from the next call on.
 * For a sound, ReadWaveFile first loads and checks the whole file, then FeedWave hands out its
 * samples as the output library asks for them, while the calling thread sleeps for the computed
 * length.
 */
#include "LunoqPlayer/convert/ConvertHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "avrender/avrender.h"
#include "helper/LogFile.h"

namespace {

// A process without a player (a tool, a test that sets no host): nothing
// plays that could be stopped, and no source has chosen a plug-in.
class CNoPlayerConvertHost : public CDesktopConvertHost {
 public:
  void StopPlaying() override {}
  std::string GetPluginName() override { return {}; }
};

CNoPlayerConvertHost g_defaultHost;
// Not owned: SetConvertHost only stores the pointer, so an installed host must outlive its use or
// be replaced by null first.
std::atomic<IConvertHost*> g_host{nullptr};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The bytes pass through uint8_t because a plain char may be negative and would spread its sign
// into the higher bytes. The bytes 10 27 00 00 (hex) give 10000.
uint32_t Le32(const char* p) {
  return static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 | static_cast<uint8_t>(p[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}
uint16_t Le16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

struct Playback {
  const WaveData* wave;
  size_t at = 0;
};

// Copies what is left, up to `bytes`, and returns the count: with 1000 bytes left and 1600 asked
// for it returns 1000, then 0.
int FeedWave(uint8_t* buffer, int bytes, intptr_t user) {
  auto* p = reinterpret_cast<Playback*>(user);
  const size_t left = p->wave->samples.size() - p->at;
  const size_t n = std::min(left, static_cast<size_t>(bytes));
  std::memcpy(buffer, p->wave->samples.data() + p->at, n);
  p->at += n;
  return static_cast<int>(n);
}

}  // namespace

IConvertHost* ConvertHost() {
  IConvertHost* host = g_host.load();
  return host ? host : &g_defaultHost;
}

void SetConvertHost(IConvertHost* host) { g_host = host; }

std::string CDesktopConvertHost::BrowseFolder(QWidget* parent, const std::string& initial) {
  return QFileDialog::getExistingDirectory(parent, QString(), Q(initial)).toStdString();
}

std::string CDesktopConvertHost::ChoosePngFile(QWidget* parent, const std::string& folder) {
  return QFileDialog::getOpenFileName(parent, QString(), Q(folder), QStringLiteral("Png Files (*.png)")).toStdString();
}

void CDesktopConvertHost::ShowInFileManager(const std::string& path, bool selectFile) {
  const QUrl url = QUrl::fromLocalFile(Q(path));
  if (selectFile) {
    // Opening the file's own URL would start the program for its type, so the file manager is
    // asked to highlight it instead.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    // Blocks the caller for 3 seconds at most; an error or a timeout leads to opening the
    // containing folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Q(path)).absolutePath()));
    return;
  }
  QDesktopServices::openUrl(url);
}

void CDesktopConvertHost::PlaySoundSync(const std::string& path) {
  WaveData wave;
  if (!ReadWaveFile(path, &wave)) {
    GetLogFile()->WriteLog(kLogError, "IConvertHost::PlaySoundSync: %s is not a PCM wave file", path.c_str());
    return;
  }
  void* handle = nullptr;
  if (AVSHOW_WVOpenWave(&handle) != 0 || !handle) return;
  WAVEFORMATEX format = {};
  format.wFormatTag = 1;
  format.nChannels = static_cast<uint16_t>(wave.channels);
  format.nSamplesPerSec = static_cast<uint32_t>(wave.sampleRate);
  format.wBitsPerSample = static_cast<uint16_t>(wave.bitsPerSample);
  format.nBlockAlign = static_cast<uint16_t>(wave.channels * wave.bitsPerSample / 8);
  // Not 0, since ReadWaveFile demands at least 1000 Hz, one channel and 8 bits; the playing time
  // below divides by it.
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  // The callback gets this local's address, so it and `wave` must last until the handle is closed.
  Playback playback{&wave};
  AVSHOW_WVSetWaveFormat(handle, &format, static_cast<int>(format.nAvgBytesPerSec / 10));
  AVSHOW_WVSetWriteWaveCB(handle, reinterpret_cast<intptr_t>(&playback), &FeedWave);
  if (AVSHOW_WVPlayWave(handle) == 0) {
    // The sound's own length, and a little for the device's buffer.
    const int ms = static_cast<int>(wave.samples.size() * 1000 / format.nAvgBytesPerSec) + 300;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    AVSHOW_WVStopWave(handle);
  }
  AVSHOW_WVCloseWave(handle);
}

bool ReadWaveFile(const std::string& path, WaveData* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kMaxWaveBytes = 16u << 20;  // a notification sound, not a recording
  if (data.size() < 12 || data.size() > kMaxWaveBytes || data.compare(0, 4, "RIFF") != 0 ||
      data.compare(8, 4, "WAVE") != 0)
    return false;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= data.size();) {
    const std::string id = data.substr(at, 4);
    const uint32_t size = Le32(data.data() + at + 4);
    // The loop condition keeps this subtraction from wrapping; a chunk longer than the rest of the
    // file is refused, not cut.
    if (size > data.size() - at - 8) return false;
    const char* body = data.data() + at + 8;
    if (id == "fmt ") {
      if (size < 16 || Le16(body) != 1) return false;
      out->channels = Le16(body + 2);
      out->sampleRate = static_cast<int>(Le32(body + 4));
      out->bitsPerSample = Le16(body + 14);
      if (out->channels < 1 || out->channels > 2 || out->sampleRate < 1000 || out->sampleRate > 192000 ||
          (out->bitsPerSample != 8 && out->bitsPerSample != 16))
        return false;
      haveFormat = true;
    } else if (id == "data") {
      // The samples mean nothing without their format, so "fmt " has to come first.
      if (!haveFormat) return false;
      out->samples.assign(body, size);
      return true;
    }
    // RIFF pads chunks to even length: one of 5 bytes takes 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return false;
}
