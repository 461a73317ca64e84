/*
 * Reads channel, start time, alarm mark and frame rate out of fixed character positions in a
 * recording's name. Each query first reduces the path to the text the rules apply to, then picks
 * its characters from there, so a change to that reduction shifts the answers of them all. The
 * file itself is not read for these answers. Opening a recording and listing folders go through
 * the base class, which is given the reader to create or the name pattern.
 */
#include "recplug_ttx/FileSearchTTX.h"

#include <cstring>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "recplug_ttx/FileTTX.h"

namespace {

bool DashesAt(const std::string& text, std::initializer_list<size_t> positions) {
  for (size_t p : positions) {
    if (p >= text.size() || text[p] != '-') return false;
  }
  return true;
}

// The number of a digit run: false when it holds anything else or is empty.
bool Number(const std::string& text, int* value) {
  // Nine digits at most keep the value within an int: 999,999,999 fits, while ten digits might
  // not.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// The number after the last "-" without its extension.
bool TrailingNumber(const std::string& text, int* value) {
  // Without a "-", rfind gives npos and npos + 1 wraps to 0, so the whole text is taken.
  // "...-0012.grec" gives 12.
  std::string last = text.substr(text.rfind('-') + 1);
  const size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  return last.size() <= 4 && Number(last, value);
}

}  // namespace

CFileSearchTTX::CFileSearchTTX()
    : CRecSearch([] {
        // The base class takes its rules before this constructor's body runs, so they are
        // completed in a lambda.
        RecSearchRules rules = RecSearchRules::BuildA();
        rules.openFailureCaller = "FILESearchIns()";
        rules.logWaveFormatCalls = true;
        return rules;
      }()) {
  GetLogFile()->SetModuleName("recplug_ttx");
}

// The last dash at 29 leaves eight characters at 30 to 37 and then ".grec": 38 + 5 = 43. Those
// eight hold the frame-rate digit at 32, the alarm mark at 33 and the channel digit at 35.
bool CFileSearchTTX::IsShortForm(const std::string& text) {
  return text.size() == kShortName && DashesAt(text, {8, 15, 22, 29});
}

// Same layout as the short form up to 37, then a dash at 38 and a four-character channel number:
// 39 + 4 + 5 = 48. The positions below 38 can thus be read alike in both forms.
bool CFileSearchTTX::IsLongForm(const std::string& text) {
  return text.size() == kLongName && DashesAt(text, {8, 15, 22, 29, 38});
}

std::string CFileSearchTTX::NameText(const char* path) {
  if (!path) return {};
  const std::string full = path;
  size_t slash = full.rfind('/');
  if (slash == std::string::npos) slash = full.rfind('\\');
  if (slash == std::string::npos) return {};
  const std::string name = full.substr(slash + 1);
  if (IsShortForm(name) || IsLongForm(name)) return name;
  std::vector<std::string> pieces;
  SplitString(name, '-', pieces);
  // More than five pieces means that something precedes the recorder's own name. The text from the
  // third piece on is taken if it has exactly the short form; otherwise the text from the fifth
  // piece counted from the end.
  if (pieces.size() > 5) {
    const size_t third = full.find(pieces[2]);
    if (third != std::string::npos && IsShortForm(full.substr(third))) return full.substr(third);
    const size_t fifthFromEnd = full.find(pieces[pieces.size() - 5]);
    if (fifthFromEnd != std::string::npos) return full.substr(fifthFromEnd);
  }
  return name;
}

CRecFile* CFileSearchTTX::CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                                        int checkPassword, int* result) {
  return OpenCachedRecFile(
      "CFileSearchTTX::CreateRecFile", path, channel, passwords, count, checkPassword,
      [this]() -> CRecFile* { return new CFileTTX(this); }, result);
}

bool CFileSearchTTX::CheckFileName(const char* path) {
  if (!path) return false;
  GetLogFile()->WriteLog(kLogInfo, "CFileSearchTTX::CheckFileName(p=%s)", lunoq::FileNamePart(path).c_str());
  // Only ".grec" files: a name rule that takes every name made this plug-in
  // claim the folders and files of every other format.
  return lunoq::LowerExtension(path) == kExtension;
}

bool CFileSearchTTX::GetFileChannels(const char* path, std::vector<int>* channels) {
  const std::string text = NameText(path);
  if (text.empty() || !channels) return false;
  int channel = 0;
  if (IsShortForm(text)) {
    // Channels are numbered from 1 in the name and from 0 here: '3' gives 2.
    channel = text[35] - '1';
  } else if (IsLongForm(text)) {
    // A long name ending in "0000" is refused, as it would give channel -1.
    if (!TrailingNumber(text, &channel) || channel - 1 < 0) return false;
    channel -= 1;
  } else {
    std::vector<std::string> pieces;
    SplitString(text, '-', pieces);
    if (pieces.size() < 5) return false;
    std::string last = pieces.back();
    const size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) last.resize(dot);
    if (last.size() == 4) {
      if (!Number(last, &channel)) return false;
      channel -= 1;
    } else if (last.size() == 8) {
      // Same digit as in the short form, counted within the last piece: 30 + 5 = 35.
      channel = last[5] - '1';
    } else {
      return false;
    }
  }
  channels->push_back(channel);
  return true;
}

bool CFileSearchTTX::IsAlarmFile(const char* path) {
  const std::string text = NameText(path);
  // The form test comes first because it guarantees the 43 characters that reading position 33
  // needs.
  return (IsShortForm(text) || IsLongForm(text)) && text[33] != '0' && text[33] != '1';
}

bool CFileSearchTTX::GetFileTime(const char* path, lunoq::SystemTime* time) {
  const std::string text = NameText(path);
  if (text.empty() || !time) return false;
  // Two-digit numbers at fixed places; one that cannot be read takes the one before.
  const size_t at[6] = {9, 11, 13, 16, 18, 20};
  int values[6] = {};
  int previous = 0;
  for (int i = 0; i < 6; ++i) {
    int v = 0;
    // With "230514-101530" from position 9 on, the six pairs are 23, 05, 14, 10, 15 and 30, giving
    // 2023-05-14 10:15:30. If the hour pair were "1x", the hour would take the day's 14.
    if (at[i] + 2 <= text.size() && Number(text.substr(at[i], 2), &v)) previous = v;
    values[i] = previous;
  }
  time->wYear = static_cast<uint16_t>(2000 + values[0]);
  time->wMonth = static_cast<uint16_t>(values[1]);
  time->wDay = static_cast<uint16_t>(values[2]);
  time->wHour = static_cast<uint16_t>(values[3]);
  time->wMinute = static_cast<uint16_t>(values[4]);
  time->wSecond = static_cast<uint16_t>(values[5]);
  return true;
}

bool CFileSearchTTX::GetFileFrameRate(const char* path, double* rate) {
  const std::string text = NameText(path);
  // The length test covers position 32 for names in neither form; the digit '8' gives 8 frames a
  // second.
  if (text.size() <= 32 || !rate) return false;
  *rate = text[32] - '0';
  return true;
}

int CFileSearchTTX::ExportSearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack callback) {
  return ReportFolderFiles(folder, kPattern, user, callback);
}

int CFileSearchTTX::ExportSearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack callback) {
  return ReportMatchingFile(path, kPattern, user, callback);
}
