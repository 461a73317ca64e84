/*
 * Writes a text crash report when a fatal signal arrives, then lets that signal end the process.
 * The constructor fills the file-level buffers with folder, program name, level and UTC offset,
 * sets up an alternate stack and installs one handler for the listed signals. On a crash the
 * handler goes through WriteDumpFile, which builds a file name from those buffers and the clock,
 * then writes signal data, registers, stack and loaded libraries. WriteDump takes the same path on
 * request. The constructor must have run first, since an empty folder or name means no dump.
 */
#include "LunoqPlayer/services/MiniDumper.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "LunoqPlayer/services/UtilityEx.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

// Everything the handler needs is prepared at installation: it runs in a
// signal context, where only async-signal-safe calls may be made (no
// allocation, no locks, no stdio).
namespace {

constexpr size_t kPathBytes = 4096;
constexpr int kMaxAttempts = 100;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
constexpr size_t kAltStackBytes = 64 * 1024;

char g_folder[kPathBytes];  // program folder + "Mdump/"
char g_name[512];           // program name [+ "_" + instance index]
char g_exePath[kPathBytes];
int g_level = 2;
long g_utcOffsetSeconds = 0;  // local offset when the handler was installed
volatile sig_atomic_t g_inHandler = 0;
alignas(16) char g_altStack[kAltStackBytes];
// Filled by the first installation only and indexed like kFatalSignals, so both loops over the
// signals must keep the same order.
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
bool g_installed = false;

// Cuts the text when the buffer is full and keeps it terminated. The returned position stops at
// size - 1, which is how FormatDumpPath recognises a full buffer.
size_t Append(char* out, size_t size, size_t at, const char* text) {
  while (*text && at + 1 < size) out[at++] = *text++;
  out[at < size ? at : size - 1] = '\0';
  return at;
}

// Digits come out lowest first, are padded with zeros up to width and then reversed: 7 in base 10
// with width 2 is stored as "7", "0" and appended as "07".
size_t AppendNumber(char* out, size_t size, size_t at, unsigned long long value, int base, int width) {
  char digits[32];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value && n < 32);
  while (n < width && n < 32) digits[n++] = '0';
  char text[33];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return Append(out, size, at, text);
}

void WriteText(int fd, const char* text) {
  size_t len = std::strlen(text);
  while (len > 0) {
    // A write may take only part of the text or be interrupted by a signal, so the loop advances
    // by what was accepted and repeats on EINTR. Other failures drop the rest silently, and the
    // dump goes on with its next part.
    ssize_t n = write(fd, text, len);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void WriteLine(int fd, const char* label, unsigned long long value, int base) {
  char line[128];
  size_t at = Append(line, sizeof line, 0, label);
  if (base == 16) at = Append(line, sizeof line, at, "0x");
  at = AppendNumber(line, sizeof line, at, value, base, base == 16 ? 16 : 1);
  Append(line, sizeof line, at, "\n");
  WriteText(fd, line);
}

// Creates every folder of the path (async-signal-safe).
void MakeFolders(const char* path) {
  char partial[kPathBytes];
  size_t len = std::strlen(path);
  if (len >= sizeof partial) return;
  // Starting at 1 skips a leading slash: "/a/b/" tries "/a", "/a/b" and "/a/b/". The mkdir results
  // are ignored because folders that already exist fail too; a folder that is really absent shows
  // up later when the dump file is opened.
  for (size_t i = 1; i <= len; ++i) {
    if (path[i] == '/' || path[i] == '\0') {
      std::memcpy(partial, path, i);
      partial[i] = '\0';
      mkdir(partial, 0755);
    }
  }
}

// The local calendar time from the wall clock and the offset taken at installation.
lunoq::SystemTime LocalCrashTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long t = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
  // Rounds down for times before 1970 too: t = -1 gives day -1 and second 86399, so secs stays
  // within 0 to 86399.
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long long secs = t - days * 86400;
  // Civil date from days since 1970-01-01.
  long long z = days + 719468;
  // Works in 400-year blocks of 146097 days, with years that start on 1 March so that the leap day
  // comes last. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1
  // January.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  lunoq::SystemTime st{};
  // January and February still count to the year that began the March before, hence the added 1:
  // day 0 has y = 1969 and becomes 1970.
  st.wYear = static_cast<uint16_t>(y + (m <= 2));
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  st.wHour = static_cast<uint16_t>(secs / 3600);
  st.wMinute = static_cast<uint16_t>(secs % 3600 / 60);
  st.wSecond = static_cast<uint16_t>(secs % 60);
  st.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return st;
}

// Writes nothing without a context or on processors other than x86-64; the rest of the dump does
// not depend on it.
void WriteRegisters(int fd, void* context) {
  if (!context) return;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  const greg_t* r = uc->uc_mcontext.gregs;
  struct Reg {
    const char* name;
    int index;
  };
  static const Reg kRegs[] = {
      {"rip    ", REG_RIP}, {"rsp    ", REG_RSP}, {"rbp    ", REG_RBP}, {"rax    ", REG_RAX}, {"rbx    ", REG_RBX},
      {"rcx    ", REG_RCX}, {"rdx    ", REG_RDX}, {"rsi    ", REG_RSI}, {"rdi    ", REG_RDI}, {"r8     ", REG_R8},
      {"r9     ", REG_R9},  {"r10    ", REG_R10}, {"r11    ", REG_R11}, {"r12    ", REG_R12}, {"r13    ", REG_R13},
      {"r14    ", REG_R14}, {"r15    ", REG_R15}, {"eflags ", REG_EFL}, {"err    ", REG_ERR}, {"trapno ", REG_TRAPNO}};
  WriteText(fd, "registers:\n");
  for (const Reg& reg : kRegs) WriteLine(fd, reg.name, static_cast<unsigned long long>(r[reg.index]), 16);
#else
  (void)fd;
#endif
}

// The file-backed lines of /proc/self/maps: which libraries were loaded where.
void WriteLibraries(int fd) {
  WriteText(fd, "libraries:\n");
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  char buffer[4096];
  char line[1024];
  size_t len = 0;
  ssize_t n;
  while ((n = read(maps, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[i];
      if (c != '\n') {
        // Text beyond 1023 characters of a line is dropped, but reading goes on to the newline.
        // Since len lives outside the read loop, a line split between two reads is joined again.
        if (len + 1 < sizeof line) line[len++] = c;
        continue;
      }
      line[len] = '\0';
      if (std::strchr(line, '/')) {
        WriteText(fd, line);
        WriteText(fd, "\n");
      }
      len = 0;
    }
  }
  close(maps);
}

}  // namespace

xMiniDumper::xMiniDumper(const std::wstring& name) {
  std::string exe = lunoq::ExecutablePath();
  std::string program = lunoq::ProgramName();
  if (program.empty()) program = lunoq::WideToUtf8(name);
  int index = GetInstanceIndex();
  // Instance 2 of "player" gets "player_2", which keeps the dumps of parallel instances apart.
  if (index != 0) {
    program += '_';
    program += std::to_string(index);
  }
  std::string dir = lunoq::ProgramDir();
  // Without a program folder the name stays empty, and WriteDumpFile then refuses to write instead
  // of using the current directory.
  std::string folder = dir.empty() ? std::string() : dir + "Mdump/";
  std::snprintf(g_folder, sizeof g_folder, "%s", folder.c_str());
  std::snprintf(g_name, sizeof g_name, "%s", program.c_str());
  std::snprintf(g_exePath, sizeof g_exePath, "%s", exe.c_str());
  // The logger's settings file; the older spelling "LOG.ini" is read when it is the one present.
  std::string logIni = dir + "LOG.INI";
  if (access(logIni.c_str(), F_OK) != 0 && access((dir + "LOG.ini").c_str(), F_OK) == 0) logIni = dir + "LOG.ini";
  g_level = dir.empty() ? 2 : lunoq::profile::GetInt("LOG", "DUMP_LEVEL", 2, logIni);

  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The offset is taken here because the handler cannot call localtime_r, which may take locks.
  if (localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;

  // Loads the unwinder now, so the handler never has to.
  void* frames[4];
  backtrace(frames, 4);

  // Lets the handler run even when the crash was a stack overflow. The setting holds for the
  // calling thread only. The 4096-byte arrays in the handler's call chain have to fit into
  // kAltStackBytes together, so enlarge them with care.
  stack_t alt{};
  alt.ss_sp = g_altStack;
  alt.ss_size = sizeof g_altStack;
  sigaltstack(&alt, nullptr);

  struct sigaction action {};
  action.sa_sigaction = &xMiniDumper::TopLevelExceptionFilter;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // With an empty mask a different fatal signal can interrupt the handler while it is dumping;
  // g_inHandler covers that case.
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    // A second construction must not save the old actions again: it would store this handler as
    // the previous one, and RestorePreviousHandlers would then restore nothing.
    sigaction(kFatalSignals[i], &action, g_installed ? nullptr : &g_previous[i]);
  }
  g_installed = true;
}

void xMiniDumper::RestorePreviousHandlers() {
  if (!g_installed) return;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  }
  g_installed = false;
}

// The handler stays installed until the process ends.
xMiniDumper::~xMiniDumper() = default;

int xMiniDumper::DumpLevel() { return g_level; }

// Name "player" at 2024-03-05 07:08:09 gives "player_2024_03_05 07-08-09.dmp" after the folder,
// and attempt 2 adds "_2" before the extension. The folder must bring its own trailing slash.
bool xMiniDumper::FormatDumpPath(char* out, size_t size, const char* folder, const char* name,
                                 const lunoq::SystemTime& t, int attempt) {
  if (!out || size == 0 || !folder || !*folder || !name) return false;
  size_t at = Append(out, size, 0, folder);
  at = Append(out, size, at, name);
  at = Append(out, size, at, "_");
  at = AppendNumber(out, size, at, t.wYear, 10, 4);
  at = Append(out, size, at, "_");
  at = AppendNumber(out, size, at, t.wMonth, 10, 2);
  at = Append(out, size, at, "_");
  at = AppendNumber(out, size, at, t.wDay, 10, 2);
  at = Append(out, size, at, " ");
  at = AppendNumber(out, size, at, t.wHour, 10, 2);
  at = Append(out, size, at, "-");
  at = AppendNumber(out, size, at, t.wMinute, 10, 2);
  at = Append(out, size, at, "-");
  at = AppendNumber(out, size, at, t.wSecond, 10, 2);
  if (attempt > 1) {
    at = Append(out, size, at, "_");
    at = AppendNumber(out, size, at, static_cast<unsigned>(attempt), 10, 1);
  }
  at = Append(out, size, at, ".dmp");
  // A completely filled buffer counts as failure, because a cut path cannot be told from one that
  // just fits.
  return at + 1 < size;
}

// Writes the dump into a new file; the path goes to `path`. Async-signal-safe.
static bool WriteDumpFile(int signal, siginfo_t* info, void* context, char* path, size_t size) {
  if (!g_folder[0] || !g_name[0]) return false;
  MakeFolders(g_folder);
  lunoq::SystemTime when = LocalCrashTime();
  int fd = -1;
  for (int attempt = 1; attempt <= kMaxAttempts && fd < 0; ++attempt) {
    if (!xMiniDumper::FormatDumpPath(path, size, g_folder, g_name, when, attempt)) return false;
    // O_EXCL keeps an earlier dump from the same second from being overwritten: EEXIST moves on to
    // the next suffix, up to kMaxAttempts, while another error gives up at once. The file is
    // readable by its owner only.
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  WriteText(fd, "crash dump\nprogram: ");
  WriteText(fd, g_exePath);
  WriteText(fd, "\n");
  WriteLine(fd, "signal: ", static_cast<unsigned>(signal), 10);
  if (info) {
    WriteLine(fd, "code: ", static_cast<unsigned>(info->si_code), 10);
    WriteLine(fd, "address: ", reinterpret_cast<uintptr_t>(info->si_addr), 16);
  }
  WriteLine(fd, "pid: ", static_cast<unsigned>(getpid()), 10);
  WriteLine(fd, "thread: ", static_cast<unsigned long long>(syscall(SYS_gettid)), 10);
  WriteLine(fd, "level: ", static_cast<unsigned>(g_level), 10);
  WriteText(fd, "memory: not included\n");
  WriteRegisters(fd, context);
  WriteText(fd, "stack:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  // Writes straight to the descriptor, unlike backtrace_symbols, which allocates its result.
  backtrace_symbols_fd(frames, count, fd);
  WriteLibraries(fd);
  fsync(fd);
  close(fd);
  return true;
}

// For callers outside the signal handler, as the returned string may allocate; the handler calls
// WriteDumpFile directly. An empty result means no file was created.
std::string xMiniDumper::WriteDump(int signal, siginfo_t* info, void* context) {
  char path[kPathBytes];
  if (!WriteDumpFile(signal, info, context, path, sizeof path)) return {};
  return path;
}

void xMiniDumper::TopLevelExceptionFilter(int signal, siginfo_t* info, void* context) {
  // The flag is never cleared, so a crash during dumping skips a second dump and goes straight to
  // the default action.
  if (!g_inHandler) {
    g_inHandler = 1;
    char path[kPathBytes];
    WriteDumpFile(signal, info, context, path, sizeof path);
  }
  // The default action ends the process as the signal would have.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // The signal is blocked while its own handler runs, so the raised one stays pending and takes
  // effect, with the default action, once the handler returns.
  raise(signal);
}
