// Crash dumps: a handler of the fatal signals writes a small text dump into
// "Mdump/" of the program folder — signal, fault address, registers, stack
// trace and loaded libraries, never the memory of the process — and then lets
// the signal end the process as before. The file is named
// "<program>[_<instance>]_YYYY_MM_DD hh-mm-ss.dmp" after the local time of
// the crash; a second crash within the same second gets "_2", "_3", ...
// before ".dmp" instead of replacing the first. [LOG] DUMP_LEVEL of the
// program folder's "LOG.INI" (default 2) is recorded in the dump.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include "platform/SystemTime.h"

class xMiniDumper {
 public:
  // Stores the name, reads the instance index and the dump level, and
  // installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
  // SIGSYS (replacing any earlier one).
  explicit xMiniDumper(const std::wstring& name);
  virtual ~xMiniDumper();
  xMiniDumper(const xMiniDumper&) = delete;
  xMiniDumper& operator=(const xMiniDumper&) = delete;

  // The handler: writes the dump, then re-raises the signal with its default action.
  static void TopLevelExceptionFilter(int signal, siginfo_t* info, void* context);
  // Writes a dump as the handler would, without ending the process; the
  // path written is returned (empty when none was written).
  static std::string WriteDump(int signal, siginfo_t* info, void* context);
  // The dump path for a local time and an attempt number (1 for the plain name).
  static bool FormatDumpPath(char* out, size_t size, const char* folder, const char* name,
                             const lunoq::SystemTime& local, int attempt);
  static int DumpLevel();
  // Puts back the handlers that were in place before the first installation
  // (for a host that embeds the dumper only for a while, such as a test).
  static void RestorePreviousHandlers();
};
