// The simple player's logger: the level comes from "LOG.ini" in the host's
// program folder at the first line and stays for the process; lines go to
// log/<host executable>/miniplayer.txt there when that folder exists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "miniplayer/MiniPlayer.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "platform/WideFormat.h"

namespace miniplayer {

namespace {

constexpr size_t kMaxLine = 4096;  // characters of one formatted line
constexpr int kDefaultLevel = 2;

struct LogTarget {
  int level = kDefaultLevel;
  std::string file;
};

std::mutex g_mutex;
bool g_ready = false;
LogTarget g_target;

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Read once, under g_mutex.
void Prepare() {
  if (g_ready) return;
  g_ready = true;
  const std::string folder = lunoq::ProgramDir();
  std::string ini = folder + "LOG.ini";
  struct stat st;
  if (stat(ini.c_str(), &st) != 0) ini = folder + "LOG.INI";  // the suite's own spelling
  g_target.level = lunoq::profile::GetInt("LOG", "LEVEL", kDefaultLevel, ini);
  g_target.file = folder + "log/" + FileNameOf(lunoq::ExecutablePath()) + "/miniplayer.txt";
}

}  // namespace

void Log(const wchar_t* format, ...) {
  std::lock_guard<std::mutex> guard(g_mutex);
  Prepare();
  if (g_target.level >= 2) return;
  std::wstring text;
  va_list args;
  va_start(args, format);
  lunoq::VFormatWide(&text, format, args);
  va_end(args);
  if (text.size() > kMaxLine) text.resize(kMaxLine);
  const std::string line = lunoq::WideToUtf8(text) + "\r\n";
  // Appended and closed again; a missing folder means no file output.
  // Created for the user alone: the lines name the user's recordings.
  const int fd = open(g_target.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

void ResetLogForTests() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_ready = false;
  g_target = LogTarget{};
}

}  // namespace miniplayer
