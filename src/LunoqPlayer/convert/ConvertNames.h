// Names and texts of the conversion dialogs: the time texts of the lists,
// the timestamped output folder of a run, the output names of a group
// ("DAT-..." for .dat recordings, else the source's title), the counter that
// keeps an output from replacing a file, the start-of-range renaming of an
// input path, and the file sizes of the lists. Paths use "/"; folders end
// in "/". Recording times are the recorder's clock, taken as they stand.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemTime.h"

namespace lunoq::convert {

// "%04u-%02u-%02u %02u:%02u:%02u" back to a time (a zero time for an empty
// or unreadable text); the text itself is FormatSystemTime's.
lunoq::SystemTime ParseSystemTime(const std::string& text);
// Whole seconds since 1970 of a recorder time (calendar arithmetic, no time
// zone), and back.
int64_t TimeSeconds(const lunoq::SystemTime& t);
lunoq::SystemTime SecondsTime(int64_t seconds);
lunoq::SystemTime AddSeconds(const lunoq::SystemTime& t, int64_t seconds);

// The file name without its folder, with or without its extension.
std::string GetFileTitle(const std::string& path, bool withExtension);
// path itself when no such file exists, else "NAME-#N.EXT" with N from 2.
std::string MakeUniqueFileName(const std::string& path);
std::string MakeOutputPath(const std::string& folder, const std::string& name, const std::string& extension);
// "DAT-%04d%02d%02d-%02d%02d%02d-%02d%02d%02d-%d-%d-%d": begin date and
// time, end time, a, b and the file title as a number (0 unless all digits).
std::string MakeDatOutputName(const lunoq::SystemTime& begin, const lunoq::SystemTime& end, const std::string& path,
                              int a, int b);
// The output of a converted group in folder: the DAT- name for ".dat"
// sources, else the source's title; made unique. Empty for an empty source.
std::string MakeGroupOutputPath(const std::string& folder, const lunoq::SystemTime& begin, const lunoq::SystemTime& end,
                                const std::string& source, int fileType, int channel, const std::string& extension);
// "OUTPUT/YYYY-MM-DD/hhmmss/" of the local date and time `now` (seconds
// since 1970), created; empty when it cannot be made.
std::string MakeTimestampedOutputFolder(const std::string& outputFolder, int64_t now);
// The first occurrence of the group start's "hhmmss" in path replaced by
// the range start's; path unchanged when the range starts at the group.
std::string RenameForRangeStart(const std::string& path, const lunoq::SystemTime& groupBegin,
                                const lunoq::SystemTime& rangeBegin);

}  // namespace lunoq::convert
