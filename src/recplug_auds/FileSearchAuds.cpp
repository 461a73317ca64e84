/*
 * Decides from a path which reader a recording gets, and works out its channel, time, alarm mark
 * and frame rate from the name alone. AudsName is the gate: a non-empty result means the container
 * form, whose fixed character positions can then be indexed without a length check. On an empty
 * result, channel and time fall back to the shared name helpers, and CreateRecFile looks at the
 * first bytes before it picks the raw stream reader.
 */
#include "recplug_auds/FileSearchAuds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "helper/LogFile.h"
#include "recplug_auds/FileAuds.h"

namespace {

// Both at and at + 1 must lie inside the string; the callers go no further than 12 in a
// 32-character name. On failure *value is left untouched.
bool TwoDigits(const std::string& s, size_t at, int* value) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  *value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// Whether the file begins as an Annex-B stream: two or more zero bytes, then
// 01, then a unit header whose forbidden bit is clear.
bool StartsAsAnnexB(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[256];
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  // A failed read gives -1, so the loop does not run and the answer is false. The 01 and the unit
  // header must both lie in the 256 bytes read, so at most 254 leading zeros pass.
  ssize_t zeros = 0;
  while (zeros < got && head[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros + 1 < got && head[zeros] == 1 && (head[zeros + 1] & 0x80) == 0;
}

}  // namespace

CFileSearchAuds::CFileSearchAuds() : CRecSearch(RecSearchRules::BuildA()) {
  GetLogFile()->SetModuleName("recplug_auds");
}

std::string CFileSearchAuds::AudsName(const char* path) {
  if (!path) return {};
  const char* slash = std::strrchr(path, '/');
  if (!slash) slash = std::strrchr(path, '\\');
  if (!slash) return {};
  const std::string name = slash + 1;
  if (name.size() != kAudsNameLength || name[3] != '-' || name[6] != '-' || name[13] != '-' || name[20] != '-') {
    return {};
  }
  return name;
}

CRecFile* CFileSearchAuds::CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                         int checkPassword, int* result) {
  const bool container = !AudsName(path).empty();
  // The raw stream reader would take any bytes: a file is a raw stream only
  // when it begins as one.
  if (!container && (!path || !StartsAsAnnexB(path))) {
    if (result) *result = AVFILE_FAIL;
    return nullptr;
  }
  return OpenCachedRecFile(
      "CFileSearchAuds::CreateRecFile", path, channel, passwords, count, checkPassword,
      [container]() -> CRecFile* {
        if (container) return new CFileAuds();
        return new CFileH264();
      },
      result);
}

bool CFileSearchAuds::CheckFileName(const char* path) {
  if (!path) return false;
  // A container name passes on its form alone; the ".h264" text is asked only of other names.
  return !AudsName(path).empty() || std::strstr(path, ".h264") != nullptr;
}

bool CFileSearchAuds::GetFileChannels(const char* path, std::vector<int>* channels) {
  if (!channels) return false;
  const std::string name = AudsName(path);
  UnderscoreName fields;
  if (!name.empty()) {
    // Channels count from 0: the digit '1' gives 0 and '4' gives 3.
    channels->push_back(name[5] - '1');
  } else if (path && ParseUnderscoreName(path, &fields, nullptr)) {
    channels->push_back(fields.second);
  } else {
    channels->push_back(0);
  }
  return true;
}

bool CFileSearchAuds::IsAlarmFile(const char* path) {
  const std::string name = AudsName(path);
  return !name.empty() && name[25] != '0';
}

bool CFileSearchAuds::GetFileTime(const char* path, lunoq::SystemTime* time) {
  if (!path || !time) return false;
  const std::string name = AudsName(path);
  if (name.empty()) return GetDefaultFileTime(path, time);
  int h = 0, m = 0, s = 0;
  // The digits 093015 from position 7 on give 09:30:15; a value out of range fails before *time is
  // written.
  if (!TwoDigits(name, 7, &h) || !TwoDigits(name, 9, &m) || !TwoDigits(name, 11, &s) || h > 23 || m > 59 || s > 59) {
    return false;
  }
  *time = lunoq::SystemTime{};
  time->wYear = 2012;
  time->wMonth = 1;
  time->wDay = 1;
  time->wHour = static_cast<uint16_t>(h);
  time->wMinute = static_cast<uint16_t>(m);
  time->wSecond = static_cast<uint16_t>(s);
  return true;
}

bool CFileSearchAuds::GetFileFrameRate(const char* path, double* rate) {
  const std::string name = AudsName(path);
  if (name.empty() || !rate) return false;
  // 'a' stands for 1 and 'y' for 25. Characters that sort below the backquote, such as digits,
  // give a negative number and so the default of 25.
  const int letter = static_cast<unsigned char>(name[24]) - 96;
  *rate = letter < 0 ? 25 : letter > 30 ? 30 : letter;
  return true;
}

int CFileSearchAuds::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  return ReportFolderFiles(folder, kPattern, user, callback);
}

int CFileSearchAuds::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  return ReportMatchingFile(path, kPattern, user, callback);
}
