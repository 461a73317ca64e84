// Recording file names, event texts and output paths: what the windows read
// out of a recording's path (the event recording names that carry the
// recorder's event code, the number of a recorder file), the texts of event
// codes, sizes, the keys and order of groups, and the names of what the
// program writes (converted files, time-stamped output folders). No state;
// any thread.
//
// Paths and texts are UTF-8 and "/"-separated inside the program; a "\" in
// a given path is read as "/". The default mosaic folder is the settings' GetDefaultMosaicFolder
// (a folder in the user's videos folder).
#pragma once

#include <cstdint>
#include <string>

#include "LunoqPlayer/services/RecordLayouts.h"
#include "platform/SystemTime.h"

// The parts of an event recording name "F1_F2_F3_F4_F5.mp4|.flv": field 1
// exactly "02", F2 and F4 decimal, F3 the event code in hexadecimal, F5
// "x-YYYYMMDDhhmmss-y" (else the begin time comes from a holding folder
// named "a_YYMMDDhhmmss_c_d").
struct RecordFileNameParts {
  int field1 = 0;
  int field2 = 0;
  int code = 0;
  int field4 = 0;
  lunoq::SystemTime begin{};  // year 0 when neither the name nor the folder gives it
  std::string extension;      // with its dot, as written
};
// True when the path is an event recording name; the parts when asked.
bool ParseRecordFileName(const char* path, RecordFileNameParts* parts);
bool IsRecordFileName(const char* path);

// The open-file dialog's filter (Qt's form): the catalog's formats offered
// by the dialog, each in lower and upper case, then all files.
std::string RecordingFileFilter();

// The text of a recorder event code (low 16 bits: category byte, detail
// byte): the detail's text, else the category's, else "".
std::string GetDeviceEventText(uint32_t code);

// The file system's size; 0 for a missing file.
uint64_t GetFileSize64(const std::string& path);
// For a ".dat" recording the size of its recorded data (header field at
// byte 12), else the file system's size.
uint64_t GetRecordFileSize(const std::string& path);

// The group's kind bits and time range are the group record's
// (GetGroupFileTypeFlags, GetRecordTimeRange in GroupInfo.h).
// Strictly earlier; sort predicates.
bool CompareSystemTime(const lunoq::SystemTime& a, const lunoq::SystemTime& b);
bool CompareRecordBeginTime(const ST_GroupInfo& a, const ST_GroupInfo& b);
// "<folder of the first file>/YYYY-MM-DD hh:mm:ss"; "" without a file or folder.
std::string GetRecordFolderKey(const ST_GroupInfo& group);
bool IsSameRecordFolder(const ST_GroupInfo& a, const ST_GroupInfo& b);

// The decimal number that is the whole file title ("00001234.dat" gives
// 1234); 0 for a path without folder, a name without '.' or any non-digit.
int GetFileTitleNumber(const char* path);
// "DAT-YYYYMMDD-hhmmss-hhmmss-<kind>-<channel>-<file number>".
std::string MakeDatOutputName(lunoq::SystemTime begin, lunoq::SystemTime end, const char* source, int kind,
                              int channel);
// The path, or "<base>-#N<ext>" with the first N from 2 that does not exist.
std::string MakeUniqueFileName(const std::string& path);
std::string MakeOutputPath(const std::string& folder, const std::string& name, const std::string& extension);
// The output path of one converted file of a group ("" for an empty source).
std::string MakeGroupOutputPath(const std::string& folder, const lunoq::SystemTime& begin, const lunoq::SystemTime& end,
                                const char* source, int kind, int channel, const std::string& extension);
// "<output folder>YYYY-MM-DD/hhmmss/" of the local time now, created.
std::string MakeTimestampedOutputFolder(const std::string& outputFolder);
std::string MakeTimestampedOutputFolder();

// The name without folder, without or with its extension.
std::string GetFileTitle(const std::string& path, bool withExtension);
// The part after the last separator; "" without one.
std::string GetFileNameA(const char* path);
// Creates every missing folder of the path; the number created.
int CreateFolderPathW(const std::string& path);
// Separators made "/", and a "/" appended when missing ("" becomes "/").
void AddTrailingBackslash(std::string& path);
bool FileExistsW(const std::string& path);
// Sets the given times (null ones stay); true when the file's times were set.
// The creation time has no place on Linux file systems and is not kept.
bool SetFileTimes(const std::string& path, const lunoq::SystemTime* creation, const lunoq::SystemTime* access,
                  const lunoq::SystemTime* write);
