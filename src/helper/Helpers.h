// Program folder and name, folder creation and deletion, text helpers, and
// the date, time and elapsed-time arithmetic of the engine, the plug-ins and
// the thread pools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AnsiString.h"
#include "platform/SystemTime.h"

using lunoq::SystemTime;

// Folder of the running executable (or LUNOQ_PROGRAM_DIR), ending in "/";
// computed once.
const char* GetModuleFolder();
// The executable's file name without its extension; computed once.
const char* GetModuleBaseName();
// The per-user application-data folder (the XDG config folder), not created
// when missing, without a trailing "/". False when it cannot be determined.
bool GetAppDataFolder(char out[260]);

// True when the path exists as a file or a folder.
bool FileExists(const char* path);
// Creates the folder and every missing parent with `mode` (before the
// umask); "\" and "/" both separate.
void CreateDirectoryTree(const char* path, unsigned mode = 0755);
// Deletes everything below path, then path itself. Symbolic links are
// removed, never followed. False only when path cannot be listed.
bool DeleteFolder(const char* path);

// Appends the pieces of text between separators; k separators give k + 1 pieces.
void SplitString(const std::string& text, char separator, std::vector<std::string>& pieces);
// True when every character is a decimal digit (also for an empty text).
bool IsAllDigits(const char* text);
// A new random GUID as 32 upper-case hexadecimal digits.
void MakeGuidText(char out[33]);
// Writes a trace line to standard error when LUNOQ_TRACE is set.
void TraceOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%4d-%02d-%02d %02d:%02d:%02d".
CAnsiString FormatDateTimeText(const SystemTime& t);
// Whole seconds of a - b, truncated toward zero.
int32_t DiffTimeSeconds(const SystemTime& a, const SystemTime& b);
// Seconds from 1970-01-01 00:00:00 by the calendar, milliseconds ignored.
int32_t DateTimeToSeconds(const SystemTime& t);
// 1 when a is later, -1 when earlier, 0 when equal (to the second).
int32_t CompareDateTime(const SystemTime& a, const SystemTime& b);
// t moved by seconds; a t with year 0 is a duration whose fields are replaced.
SystemTime AddSecondsToTime(const SystemTime& t, int32_t seconds);

// True when at least ms milliseconds have passed since the 32-bit tick
// `last`, counting across the counter's wrap.
bool IsTickElapsed(uint32_t last, uint32_t ms);
bool IsTickElapsedAt(uint32_t last, uint32_t ms, uint32_t now);
// Milliseconds since the system started.
uint64_t GetUpTimeMs();
// True when GetUpTimeMs() - start >= ms; false when start lies in the future.
bool IsUpTimeElapsed(uint64_t start, uint32_t ms);
